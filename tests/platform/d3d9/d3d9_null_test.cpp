// The device front end on the null backend: state, records, state blocks,
// and the checks every call makes on what it is given.
#include "tests/platform/d3d9/d3d9_test_support.h"

using namespace d3d9test;

namespace {

// Every test gets a new 64 x 64 device, so states set by one test cannot reach the next. The
// pointer d is borrowed from dev and must not be released by a test.
class D3D9Null : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_NULL);
    ASSERT_NE(dev->device, nullptr);
    d = dev->device;
  }
  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
};

TEST_F(D3D9Null, StartsWithTheDefaultStates) {
  struct Case {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } cases[] = {{D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_CULLMODE, D3DCULL_CCW},
               {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRS_SRCBLEND, D3DBLEND_ONE},
               {D3DRS_DESTBLEND, D3DBLEND_ZERO},     {D3DRS_LIGHTING, 1},
               {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},    {D3DRS_COLORWRITEENABLE, 0xF},
               {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},     {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}};
  for (const Case& c : cases) {
    // A value that no case expects, so a call that fails without writing shows up as a mismatch.
    DWORD v = 0xDEAD;
    d->GetRenderState(c.state, &v);
    EXPECT_EQ(v, c.value) << "render state " << c.state;
  }
  DWORD v;
  // The stages differ in their defaults: stage 0 modulates, the later ones are disabled, and each
  // stage takes the texture coordinate set of its own number, hence 5 for stage 5.
  d->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_MODULATE);
  d->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
  d->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 5u);
  d->GetSamplerState(3, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, (DWORD)D3DTADDRESS_WRAP);
  // Sizes add up from the parts in bytes: a position with rhw is 16 and a coordinate pair 8,
  // giving 24 and 32. The last one is 12 for position, 12 for normal, 4 for diffuse and 12 for
  // three coordinates, which is 40.
  EXPECT_EQ(D3D9_FVFSize(D3DFVF_XYZRHW | D3DFVF_TEX1), 24u);
  EXPECT_EQ(D3D9_FVFSize(D3DFVF_XYZRHW | D3DFVF_TEX2), 32u);
  EXPECT_EQ(D3D9_FVFSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), 40u);
}

TEST_F(D3D9Null, RecordsEachDrawWithItsStatesAndVertices) {
  TexturedVertex q[4] = {{0, 0, 0.5f, 1, 0, 0}, {8, 0, 0.5f, 1, 1, 0}, {0, 8, 0.5f, 1, 0, 1}, {8, 8, 0.5f, 1, 1, 1}};
  // Two triangles that share the edge between corners 1 and 2. The recorded list must hold these
  // six indices in the same order, widened to 32 bits.
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  D3D9_ClearRecording(d);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->BeginScene();
  ASSERT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, q, sizeof(q[0])), D3D_OK);
  // Changed after the draw on purpose: the recorded draw must keep the value 1 it was made with,
  // so it cannot simply refer to the live state.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->EndScene();
  const D3D9Recording& rec = D3D9_GetRecording(d);
  // Six calls were made since the recording was cleared, but three events are expected, with the
  // draw in the middle. Setting a state does not add an event; its value is found through the
  // draw's state.
  ASSERT_EQ(rec.events.size(), 3u);
  const D3D9Event& draw = rec.events[1];
  EXPECT_EQ(draw.kind, D3D9_EVENT_DRAW);
  EXPECT_EQ(draw.primitiveCount, 2u);
  EXPECT_TRUE(draw.indexed && draw.userPointer);
  EXPECT_EQ(draw.indexList, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  ASSERT_EQ(draw.vertices.size(), sizeof(q));
  EXPECT_EQ(memcmp(draw.vertices.data(), q, sizeof(q)), 0);
  EXPECT_EQ(draw.state->fvf, (DWORD)(D3DFVF_XYZRHW | D3DFVF_TEX1));
  EXPECT_EQ(draw.state->renderStates[D3DRS_ALPHABLENDENABLE], 1u);  // the state at the draw, not after
  EXPECT_EQ(D3D9_CountDraws(d), 1u);
}

// The default of the depth test is on, so the first of ten calls changes it and the other nine
// repeat it, which counts as 1. With filtering off the next ten all count, and as the recording is
// not cleared in between the total is 11.
TEST_F(D3D9Null, RedundantStatesAreFilteredUnlessFilteringIsOff) {
  D3D9_ClearRecording(d);
  for (int i = 0; i < 10; ++i) d->SetRenderState(D3DRS_ZENABLE, 0);
  EXPECT_EQ(D3D9_GetRecording(d).stateCalls, 1u);
  D3D9_SetRedundantStateFiltering(d, false);
  for (int i = 0; i < 10; ++i) d->SetRenderState(D3DRS_ZENABLE, 0);
  EXPECT_EQ(D3D9_GetRecording(d).stateCalls, 11u);
}

TEST_F(D3D9Null, StateBlocksCaptureAndApply) {
  IDirect3DStateBlock9* all = nullptr;
  // The block takes the device's values when it is created, so at this point it holds the
  // defaults, which the first Apply brings back.
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  // Reused for reading back below. Its width of 3 must have become 64, the width of the fixture's
  // back buffer.
  D3DVIEWPORT9 vp{1, 2, 3, 4, 0, 1};
  d->SetViewport(&vp);
  all->Apply();
  DWORD v;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  d->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, (DWORD)D3DTOP_DISABLE);
  d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 64u);
  // Capture takes the current values; a recorded block holds only what was set.
  d->SetRenderState(D3DRS_FOGENABLE, 1);
  // Replaces the defaults in the block with the current values, so the next Apply turns fog on
  // again although it was switched off in between.
  all->Capture();
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  all->Apply();
  d->GetRenderState(D3DRS_FOGENABLE, &v);
  EXPECT_EQ(v, 1u);
  // From here to EndStateBlock, set calls go into the new block, while get calls still answer from
  // the device.
  ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->GetRenderState(D3DRS_ZFUNC, &v);
  EXPECT_EQ(v, (DWORD)D3DCMP_LESSEQUAL);  // recording does not change the device
  IDirect3DStateBlock9* recorded = nullptr;
  ASSERT_EQ(d->EndStateBlock(&recorded), D3D_OK);
  // Not part of the recorded block, so it must survive the Apply that follows, while the depth
  // function changes.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  recorded->Apply();
  d->GetRenderState(D3DRS_ZFUNC, &v);
  EXPECT_EQ(v, (DWORD)D3DCMP_ALWAYS);
  d->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, (DWORD)D3DCULL_NONE);
  recorded->Release();
  all->Release();
}

// The buffer holds four vertices of 20 bytes and the index buffer six indices. A refused draw must
// return an error and leave nothing in the recording, which is why the draws are counted at the
// end.
TEST_F(D3D9Null, DrawsReadingOutsideTheirDataAreRefused) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  d->CreateVertexBuffer(4 * sizeof(ScreenVertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
  d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
  uint16_t* idx;
  ib->Lock(0, 0, (void**)&idx, 0);
  const uint16_t values[6] = {0, 1, 2, 2, 1, 9};  // 9 lies past the four vertices
  memcpy(idx, values, sizeof(values));
  ib->Unlock();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  d->SetIndices(ib);
  D3D9_ClearRecording(d);
  // The numbers after the type are base vertex, lowest index, vertex count, first index and
  // triangle count. One triangle reads indices 0, 1, 2; a second one reaches the 9. Base vertex 2
  // turns index 2 into vertex 4, one past the last. Starting at index 3, two triangles need
  // indices 3 to 8 of six. The strip of two triangles from vertex 1 reads vertices 1 to 4.
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  } cases[] = {
      {"first triangle", D3D_OK, [&] { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1); }},
      {"index past the buffer's vertices", D3DERR_INVALIDCALL,
       [&] { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2); }},
      {"base vertex pushes past the end", D3DERR_INVALIDCALL,
       [&] { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 1); }},
      {"negative base vertex", D3DERR_INVALIDCALL,
       [&] { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 1); }},
      {"indices past the index buffer", D3DERR_INVALIDCALL,
       [&] { return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2); }},
      {"vertices past the vertex buffer", D3DERR_INVALIDCALL,
       [&] { return d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2); }},
      {"stride smaller than the format", D3DERR_INVALIDCALL,
       [&] {
         // A stride of 8 cannot hold the 20 bytes that the current vertex format describes.
         ScreenVertex v[3] = {};
         return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 8);
       }},
      {"bad primitive type", D3DERR_INVALIDCALL, [&] { return d->DrawPrimitive((D3DPRIMITIVETYPE)9, 0, 1); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
  // The first case is the one draw that was accepted.
  EXPECT_EQ(D3D9_CountDraws(d), 1u);
  vb->Release();
  ib->Release();
}

TEST_F(D3D9Null, LocksStayInsideTheirResource) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetLevelCount(), 5u);  // 16x8, 8x4, 4x2, 2x1, 1x1
  D3DLOCKED_RECT lr;
  // Right and bottom are exclusive. The second rectangle ends at 17 in a texture 16 wide, and the
  // third has equal left and right sides.
  RECT inside{4, 2, 8, 4}, outside{4, 2, 17, 4}, empty{4, 4, 4, 8};
  ASSERT_EQ(t->LockRect(0, &lr, &inside, 0), D3D_OK);
  // The pitch belongs to the whole level, 16 texels of 4 bytes, and not to the 4 texels of the
  // locked rectangle.
  EXPECT_EQ(lr.Pitch, 64);
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  t->UnlockRect(0);
  EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(t->LockRect(0, &lr, &empty, 0), D3DERR_INVALIDCALL);
  // Levels run from 0 to 4. The refused locks must also leave level 0 unlocked, so the unlock
  // after this has nothing to release.
  EXPECT_EQ(t->LockRect(5, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
  t->Release();
  IDirect3DVertexBuffer9* vb = nullptr;
  d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
  void* p;
  // 60 + 8 = 68 runs past the 64 bytes. An offset of 65 is refused as well, even with size 0.
  EXPECT_EQ(vb->Lock(60, 8, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Lock(65, 0, &p, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(vb->Lock(60, 0, &p, 0), D3D_OK);  // size 0: to the end
  vb->Unlock();
  vb->Release();
  IDirect3DSurface9* s = nullptr;
  // A surface without width is refused, and so is a render target in the managed pool, which
  // Direct3D 9 does not allow.
  EXPECT_EQ(d->CreateRenderTarget(0, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr),
            D3DERR_INVALIDCALL);
}

TEST_F(D3D9Null, ClearAndReadBackWorkWithoutAGpu) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
  auto px = dev->ReadTarget();
  ASSERT_EQ(px.size(), 64u * 64u);
  // The last pixel of the bottom row, index 4095, shows that the clear reached the far corner.
  EXPECT_EQ(px[63 * 64 + 63], 0xFF123456u);
  // A loss on the null backend behaves as on the real one.
  D3D9_SimulateDeviceLoss(d, 0);
  // Present reports the loss, after which the device answers that it can be reset. It stays
  // unusable until a Reset succeeds.
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // The forced result is good for one Reset. The second call, with the same parameters, goes
  // through and Present works again.
  D3D9_SetNextResetResult(d, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(d->Reset(&dev->params), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(d->Reset(&dev->params), D3D_OK);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Null, AdapterProfileStandsInForOtherCards) {
  D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
  // Bit n allows n samples, so 2 and 4 are offered and the query for 6 below is refused.
  p.multisampleTypes = (1u << 2) | (1u << 4);
  p.multisampleQualityLevels = 3;
  strcpy(p.identifier.Description, "Some Card");
  D3D9_SetAdapterProfile(&p);
  IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
  // Taken back right after creation, yet the object still answers from the profile: it is read
  // when the object is made, so the setting must come first.
  D3D9_SetAdapterProfile(nullptr);
  ASSERT_NE(other, nullptr);
  DWORD q = 0;
  EXPECT_EQ(other->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, (D3DMULTISAMPLE_TYPE)4, &q), D3D_OK);
  EXPECT_EQ(q, 3u);
  EXPECT_EQ(other->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, (D3DMULTISAMPLE_TYPE)6, &q),
            D3DERR_NOTAVAILABLE);
  D3DADAPTER_IDENTIFIER9 id;
  other->GetAdapterIdentifier(0, 0, &id);
  EXPECT_STREQ(id.Description, "Some Card");
  other->Release();
  // A version number other than D3D_SDK_VERSION yields no object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

}  // namespace
