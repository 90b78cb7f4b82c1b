// The OpenGL backend on the headless driver: the pictures the layer draws.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/d3d9/d3dx9.h"
#include "tests/platform/d3d9/d3d9_test_support.h"
#include "tests/support/test_support.h"

using namespace d3d9test;

namespace {

// Draws small scenes through the Direct3D 9 layer on its OpenGL backend and compares the pixels
// read back, along with the locks, resets and presents around them. Each test gets a new device
// with a 64 x 64 target from the fixture, whose helpers set plain states and draw textured quads.
// ReadTarget returns 0xAARRGGBB words with the top row first, so pixel (x, y) is px[y * 64 + x].
// Some tests also look at m_memory and m_storagePending to see where a surface's bytes live.
// States last from one step to the next within a test, so the order of calls matters.
class D3D9GL : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_OPENGL);
    ASSERT_NE(dev->device, nullptr) << "no OpenGL 3.3 device on this machine";
    d = dev->device;
  }
  void TearDown() override { dev.reset(); }

  // Direct3D starts with lighting on and counter-clockwise culling. Pre-transformed quads need
  // both off, and no depth test, for their colours to arrive unchanged whatever their winding.
  void ScreenStates() {
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 0);
  }

  // Makes a one-level managed texture that the caller releases. texels holds w * h words, row
  // after row, so the format must have 32 bits a pixel. Rows are copied one by one because Pitch
  // may be larger than w * 4.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, D3DFORMAT format, const std::vector<uint32_t>& texels) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < h; ++y) memcpy((uint8_t*)lr.pBits + (size_t)y * lr.Pitch, &texels[(size_t)y * w], w * 4);
    t->UnlockRect(0);
    return t;
  }

  // One textured quad drawn with t on stage 0.
  void DrawWith(IDirect3DBaseTexture9* t) {
    ScreenStates();
    d->SetTexture(0, t);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Edges at -0.5 and 3.5 enclose the pixel centres 0 to 3, so the quad covers a 4 x 4 corner
    // and shows the whole texture there, whatever its size.
    TexturedVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {3.5f, -0.5f, 0.5f, 1, 1, 0},
                           {-0.5f, 3.5f, 0.5f, 1, 0, 1}, {3.5f, 3.5f, 0.5f, 1, 1, 1}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexturedVertex));
    d->EndScene();
    // Taken off the stage so that later draws do not sample it.
    d->SetTexture(0, nullptr);
  }

  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
};

TEST_F(D3D9GL, CreatesWithTheCapabilitiesTheEngineRequires) {
  D3DCAPS9 caps;
  ASSERT_EQ(d->GetDeviceCaps(&caps), D3D_OK);
  // Lower bounds only, so a driver that offers more passes as well.
  EXPECT_GE(caps.NumSimultaneousRTs, 1u);
  EXPECT_GE(caps.MaxSimultaneousTextures, 4u);
  EXPECT_GE(caps.MaxTextureWidth, 512u);
  EXPECT_TRUE(caps.VertexProcessingCaps & D3DVTXPCAPS_POSITIONALLIGHTS);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE);
  EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc;
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  // The pixel indices used throughout these tests rest on this width.
  EXPECT_EQ(desc.Width, 64u);
  bb->Release();
}

TEST_F(D3D9GL, ClearFillsTheViewportOnly) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
  // The viewport covers columns 8 to 23 and rows 4 to 11, and a clear without rectangles is cut to
  // it. The checks below sit on both sides of its edges: (23, 11) is the last red pixel, while
  // (23, 12) and (24, 11) keep the first colour.
  D3DVIEWPORT9 vp{8, 4, 16, 8, 0, 1};
  d->SetViewport(&vp);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  auto px = dev->ReadTarget();
  ASSERT_EQ(px.size(), 64u * 64u);
  EXPECT_EQ(px[0], 0xFF102030u);
  EXPECT_EQ(px[4 * 64 + 8], 0xFFFF0000u);
  EXPECT_EQ(px[11 * 64 + 23], 0xFFFF0000u);
  EXPECT_EQ(px[12 * 64 + 23], 0xFF102030u);
  EXPECT_EQ(px[11 * 64 + 24], 0xFF102030u);
}

TEST_F(D3D9GL, ScreenTriangleCoversTheExpectedPixels) {
  ScreenStates();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Right triangle over the top-left half of a 32 x 32 square.
  ScreenVertex tri[3] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {32, 0, 0.5f, 1, 0xFF00FF00}, {0, 32, 0.5f, 1, 0xFF00FF00}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->BeginScene();
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(ScreenVertex)), D3D_OK);
  d->EndScene();
  // The long edge runs along x + y = 32. Pixel (28, 2) sums to 30 and is covered; (28, 28) sums to
  // 56 and stays black.
  auto px = dev->ReadTarget();
  EXPECT_EQ(px[0], 0xFF00FF00u);             // top-left corner pixel
  EXPECT_EQ(px[2 * 64 + 28], 0xFF00FF00u);   // inside, near the top edge
  EXPECT_EQ(px[28 * 64 + 28], 0xFF000000u);  // the other half
  EXPECT_EQ(px[0 * 64 + 32], 0xFF000000u);   // right of the square
}

// Frames far longer than the software rasterizer's queued chunk (the backend
// waits on the chunk before after every 16,384 vertices): every draw lands,
// in order, whether its vertices come from the caller or a vertex buffer
// rewritten between draws.
TEST_F(D3D9GL, LongFramesDrawEveryDrawInOrder) {
  ScreenStates();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // One column quad padded with degenerate triangles to 1,500 vertices.
  std::vector<ScreenVertex> draw(1500, ScreenVertex{0, 0, 0.5f, 1, 0});
  // Replaces only the first six vertices. The other 1,494 share one point, so their triangles
  // cover no pixel and serve to fill the queue.
  auto column = [&](int x, D3DCOLOR c) {
    const float l = float(x), r = float(x + 1);
    const ScreenVertex q[6] = {{l, 0, 0.5f, 1, c}, {r, 0, 0.5f, 1, c},  {l, 64, 0.5f, 1, c},
                               {r, 0, 0.5f, 1, c}, {r, 64, 0.5f, 1, c}, {l, 64, 0.5f, 1, c}};
    std::copy(q, q + 6, draw.begin());
  };
  // Green rises and blue falls by 4 a column, so x = 10 gives 0xFF0028D7. Red is 0 throughout,
  // which tells a finished column from one still showing the first pass.
  auto colourOf = [](int x) { return D3DCOLOR(0xFF000000u | uint32_t(x * 4) << 8 | uint32_t(255 - x * 4)); };
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(UINT(draw.size() * sizeof(ScreenVertex)), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                  D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  // Two passes of 64 draws with 1,500 vertices each make 192,000 vertices in one scene, enough to
  // fill more than eleven chunks.
  d->BeginScene();
  for (int x = 0; x < 64; ++x) {  // first every column red, from the caller's memory
    column(x, 0xFFFF0000);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(draw.size() / 3), draw.data(), sizeof(ScreenVertex)),
              D3D_OK);
  }
  d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  for (int x = 0; x < 64; ++x) {  // then its own colour over it, through the buffer
    column(x, colourOf(x));
    void* p = nullptr;
    // Draws issued earlier may still be queued when the buffer is written again. The discard must
    // leave their vertices intact: if a queued draw saw the next column's data instead, its own
    // column would stay red.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    memcpy(p, draw.data(), draw.size() * sizeof(ScreenVertex));
    vb->Unlock();
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(draw.size() / 3)), D3D_OK);
  }
  d->EndScene();
  d->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  const auto px = dev->ReadTarget();
  // Checks the first and last row of each column, so both triangles of its quad must have landed.
  for (int x = 0; x < 64; ++x)
    for (int y : {0, 63}) EXPECT_EQ(px[size_t(y) * 64 + size_t(x)], colourOf(x)) << x << "," << y;
}

TEST_F(D3D9GL, PointSampledQuadReproducesItsTextureWithTheHalfPixelRule) {
  std::vector<uint32_t> texels(16);
  // Red grows by 16 and blue falls by 16 per texel, so all sixteen colours differ and any shift,
  // flip or filtering shows.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (uint32_t)(i * 16) << 16 | (uint32_t)(255 - i * 16);
  IDirect3DTexture9* t = MakeTexture(4, 4, D3DFMT_A8R8G8B8, texels);
  ScreenStates();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetTexture(0, t);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Integer coordinates are pixel centres, so the quad's edges lie half a pixel before them.
  TexturedVertex q[4] = {{9.5f, 9.5f, 0.5f, 1, 0, 0}, {13.5f, 9.5f, 0.5f, 1, 1, 0},
                         {9.5f, 13.5f, 0.5f, 1, 0, 1}, {13.5f, 13.5f, 0.5f, 1, 1, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexturedVertex));
  d->EndScene();
  auto px = dev->ReadTarget();
  // The quad is four pixels wide and high, one pixel per texel, and covers columns and rows 10 to
  // 13.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[(10 + y) * 64 + 10 + x], texels[y * 4 + x]) << x << "," << y;
  // The pixel just above the quad and the one just right of it stay black. A half-pixel error in
  // placing the quad would spill into one of them or lose a row or column.
  EXPECT_EQ(px[9 * 64 + 10], 0xFF000000u);
  EXPECT_EQ(px[10 * 64 + 14], 0xFF000000u);
  t->Release();
}

// One row of the table below. The operation and its arguments go to stage 0, diffuse arrives
// through the vertices, factor through the texture factor state, and expected is the colour of the
// finished pixel.
struct StageCase {
  const char* name;
  DWORD colorOp, arg1, arg2;
  D3DCOLOR diffuse, factor, expected;
};

TEST_F(D3D9GL, TextureStageOperationsCombineTheirArguments) {
  // Channels are worked out separately on a 0..255 scale. Modulate gives 0x80 * 0x80 / 255 = 0x40,
  // and modulate 2x doubles 0x80 * 0x40 / 255 = 0x20 to 0x40. Add stops at 0xFF, as 0xC0 + 0x80
  // would pass it, and subtract stops at 0, as in 0x80 - 0xFF. Complement inverts its argument
  // first: 0x40 becomes 0xBF.
  const StageCase cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF808080, 0xFFFF8000, 0xFF804000},
      {"add", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF404040, 0xFF102030, 0xFF506070},
      {"add saturates", D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFFC0C0C0, 0xFF808080, 0xFFFFFFFF},
      {"select second", D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF123456, 0xFF654321, 0xFF654321},
      {"complement", D3DTOP_SELECTARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_TFACTOR, 0xFF00FF40, 0, 0xFFFF00BF},
      {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF808080, 0xFF404040, 0xFF404040},
      {"subtract", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF808080, 0xFF20FF00, 0xFF600080},
  };
  ScreenStates();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  for (const StageCase& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
    ScreenVertex q[4] = {{0, 0, 0.5f, 1, c.diffuse}, {64, 0, 0.5f, 1, c.diffuse}, {0, 64, 0.5f, 1, c.diffuse},
                         {64, 64, 0.5f, 1, c.diffuse}};
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex));
    d->EndScene();
    auto px = dev->ReadTarget();
    // Two steps of slack per channel absorb the driver's rounding.
    EXPECT_TRUE(Near(px[32 * 64 + 32], c.expected, 2)) << c.name << ": " << std::hex << px[32 * 64 + 32];
  }
}

TEST_F(D3D9GL, AlphaTestAndBlendingFollowTheirStates) {
  ScreenStates();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Alpha has its own operation, separate from colour. It is taken from the vertices too, since
  // both the blend and the alpha test below depend on it.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  auto drawFull = [&](D3DCOLOR c) {
    ScreenVertex q[4] = {{0, 0, 0.5f, 1, c}, {64, 0, 0.5f, 1, c}, {0, 64, 0.5f, 1, c}, {64, 64, 0.5f, 1, c}};
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex));
    d->EndScene();
  };
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  drawFull(0x80FF0000);
  // Alpha 0x80 is 128 / 255, so red keeps 255 * 128 / 255 = 0x80 and the blue underneath keeps the
  // remaining 127 / 255, or 0x7F.
  EXPECT_TRUE(Near(dev->ReadTarget()[0], 0xFF80007F, 2));
  // Blending goes off so that a pixel which passes the alpha test shows its full colour, not a
  // mix.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d->SetRenderState(D3DRS_ALPHAREF, 0x80);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  drawFull(0x80FF0000);  // 0x80 is not greater than 0x80: discarded
  EXPECT_EQ(dev->ReadTarget()[0], 0xFF0000FFu);
  // One step above the reference passes, which pins the comparison as strictly greater.
  drawFull(0x81FF0000);
  EXPECT_EQ(dev->ReadTarget()[0], 0xFFFF0000u);
}

TEST_F(D3D9GL, TransformedLitTriangleAndCulling) {
  struct LitVertex {
    float x, y, z, nx, ny, nz;
  };
  // Identity world and view; an orthographic projection of [-1, 1] to the screen.
  D3DMATRIX proj{};
  proj.m[0][0] = proj.m[1][1] = proj.m[2][2] = proj.m[3][3] = 1.0f;
  d->SetTransform(D3DTS_PROJECTION, &proj);
  // Only depth is switched off. Lighting and culling keep their defaults, because they are what
  // this test checks, so ScreenStates must not be called here.
  d->SetRenderState(D3DRS_ZENABLE, 0);
  D3DMATERIAL9 mat{};
  mat.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  d->SetMaterial(&mat);
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};  // toward +z, the normals face -z
  d->SetLight(0, &light);
  d->LightEnable(0, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  // Clockwise on screen: kept by the default cull mode (counter-clockwise culled).
  LitVertex cw[3] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}};
  // Swapping the last two corners reverses the winding and leaves the covered area the same, so
  // culling alone can account for the black pixel at the end.
  LitVertex ccw[3] = {cw[0], cw[2], cw[1]};
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(LitVertex));
  d->EndScene();
  auto px = dev->ReadTarget();
  // Light and normal point straight at each other, so the full diffuse material comes out: 1, 0.5
  // and 0.25 become 0xFF, 0x7F and 0x3F. The tolerance also admits 0x80 and 0x40.
  EXPECT_TRUE(Near(px[4 * 64 + 4], 0xFFFF7F3F, 2)) << std::hex << px[4 * 64 + 4];
  EXPECT_EQ(px[60 * 64 + 60], 0xFF000000u);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(LitVertex));
  d->EndScene();
  EXPECT_EQ(dev->ReadTarget()[4 * 64 + 4], 0xFF000000u);
}

TEST_F(D3D9GL, IndexedDrawsUseTheBaseVertexAndDiscardLocksAndWrites) {
  ScreenStates();
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                  D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  uint16_t* idx;
  ib->Lock(0, 0, (void**)&idx, 0);
  // Two triangles that share the edge between corners 1 and 2. The draws below add a base vertex
  // to pick which four vertices these indices mean.
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  memcpy(idx, quad, sizeof(quad));
  ib->Unlock();
  auto fill = [&](D3DCOLOR c) {
    // Vertices 0-3: a red quad on the left half; 4-7: the colour c on the right half.
    ScreenVertex all[8] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {32, 0, 0.5f, 1, 0xFFFF0000}, {0, 64, 0.5f, 1, 0xFFFF0000},
                           {32, 64, 0.5f, 1, 0xFFFF0000}, {32, 0, 0.5f, 1, c}, {64, 0, 0.5f, 1, c},
                           {32, 64, 0.5f, 1, c}, {64, 64, 0.5f, 1, c}};
    // White, the last colour of the loop below, selects the path through Write, so the same
    // picture is tested for both ways of filling the buffer.
    if (c == 0xFFFFFFFFu) {  // written in one call, without a lock
      ASSERT_EQ(vb->Write(0, sizeof(all), all, D3DLOCK_DISCARD), D3D_OK);
      return;
    }
    ScreenVertex* v;
    ASSERT_EQ(vb->Lock(0, 0, (void**)&v, D3DLOCK_DISCARD), D3D_OK);
    memcpy(v, all, sizeof(all));
    // A write past the end or into a locked buffer is refused.
    EXPECT_EQ(vb->Write(0, sizeof(all), all, 0), D3DERR_INVALIDCALL);
    vb->Unlock();
    // The buffer holds exactly eight vertices, so eight more from vertex 1 would run one vertex
    // past its end.
    EXPECT_EQ(vb->Write(sizeof(ScreenVertex), sizeof(all), all, 0), D3DERR_INVALIDCALL);
  };
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  d->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
  d->SetIndices(ib);
  for (D3DCOLOR c : {0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}) {
    fill(c);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // A base of 4 turns indices 0 to 3 into vertices 4 to 7, so only the right quad appears. If
    // the base were ignored, the left half would be red and the right black.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    d->EndScene();
    auto px = dev->ReadTarget();
    EXPECT_EQ(px[32 * 64 + 48], c);
    EXPECT_EQ(px[32 * 64 + 16], 0xFF000000u);
  }
  // The layer keeps no copy of a write-only buffer: a lock that writes part of
  // what it locks (a range, or one model's vertices in a whole-buffer lock)
  // leaves the rest as it was, and a read-only lock sees the buffer's bytes.
  const ScreenVertex cyan[4] = {{32, 0, 0.5f, 1, 0xFF00FFFF}, {64, 0, 0.5f, 1, 0xFF00FFFF},
                                {32, 64, 0.5f, 1, 0xFF00FFFF}, {64, 64, 0.5f, 1, 0xFF00FFFF}};
  const ScreenVertex yellow[4] = {{32, 0, 0.5f, 1, 0xFFFFFF00}, {64, 0, 0.5f, 1, 0xFFFFFF00},
                                  {32, 64, 0.5f, 1, 0xFFFFFF00}, {64, 64, 0.5f, 1, 0xFFFFFF00}};
  // The left quad turns green without a lock, so a lock's block that merely
  // reuses freed memory from an earlier lock would still hold it red.
  const ScreenVertex green[4] = {{0, 0, 0.5f, 1, 0xFF00FF00}, {32, 0, 0.5f, 1, 0xFF00FF00},
                                 {0, 64, 0.5f, 1, 0xFF00FF00}, {32, 64, 0.5f, 1, 0xFF00FF00}};
  ASSERT_EQ(vb->Write(0, sizeof(green), green, 0), D3D_OK);
  struct PartialLock {
    UINT offset, size;
    const ScreenVertex* right;
  };
  // The first lock spans vertices 4 to 7 only. The second gives offset 0 and size 0, which locks
  // the whole buffer, yet still writes just those four.
  for (const PartialLock& lock : {PartialLock{4 * sizeof(ScreenVertex), 4 * sizeof(ScreenVertex), cyan},
                                  PartialLock{0, 0, yellow}}) {
    uint8_t* part = nullptr;
    ASSERT_EQ(vb->Lock(lock.offset, lock.size, (void**)&part, 0), D3D_OK);
    // part points at the locked offset, not at the start of the buffer. The distance to vertex 4
    // is therefore 0 in the first lock and four vertices in the second.
    memcpy(part + (4 * sizeof(ScreenVertex) - lock.offset), lock.right, sizeof(cyan));
    vb->Unlock();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // Both quads are drawn this time: the left one to show that unwritten vertices survived the
    // lock, the right one to show that the written ones arrived.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    d->EndScene();
    auto px = dev->ReadTarget();
    EXPECT_EQ(px[32 * 64 + 16], 0xFF00FF00u) << lock.offset;
    EXPECT_EQ(px[32 * 64 + 48], lock.right[0].color) << lock.offset;
  }
  ScreenVertex* read = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, (void**)&read, D3DLOCK_READONLY), D3D_OK);
  // Vertex 0 still comes from the green write, and vertex 7 from the second of the two locks.
  EXPECT_EQ(read[0].color, 0xFF00FF00u);
  EXPECT_EQ(read[7].color, 0xFFFFFF00u);
  vb->Unlock();
  vb->Release();
  ib->Release();
}

TEST_F(D3D9GL, RenderToTextureThenDrawTheTexture) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
  IDirect3DSurface9 *level = nullptr, *back = nullptr;
  rt->GetSurfaceLevel(0, &level);
  // This reference is kept so that the window's target can be put back after drawing into the
  // texture.
  d->GetRenderTarget(0, &back);
  ASSERT_EQ(d->SetRenderTarget(0, level), D3D_OK);
  D3DVIEWPORT9 vp;
  d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);  // a new render target 0 resets the viewport
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ScreenStates();
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // The quad ends at y = 8, so it fills rows 0 to 7 of the 16 and leaves rows 8 to 15 black.
  ScreenVertex top[4] = {{0, 0, 0.5f, 1, 0xFFFFFF00}, {16, 0, 0.5f, 1, 0xFFFFFF00}, {0, 8, 0.5f, 1, 0xFFFFFF00},
                         {16, 8, 0.5f, 1, 0xFFFFFF00}};
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, top, sizeof(ScreenVertex));
  d->EndScene();
  auto inTexture = dev->ReadTarget(level);
  EXPECT_EQ(inTexture[2 * 16 + 3], 0xFFFFFF00u);
  EXPECT_EQ(inTexture[12 * 16 + 3], 0xFF000000u);
  // The texture must stop being the target before the next draw samples it.
  d->SetRenderTarget(0, back);
  // The texture's top half is yellow; drawn 1:1 at (20, 20) it stays on top.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetTexture(0, rt);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Covers pixels 20 to 35, one texel each: (25, 22) shows texel (5, 2) and (25, 32) shows texel
  // (5, 12). A texture stored bottom-up by the driver and not corrected for would swap the two
  // colours checked below.
  TexturedVertex q[4] = {{19.5f, 19.5f, 0.5f, 1, 0, 0}, {35.5f, 19.5f, 0.5f, 1, 1, 0},
                         {19.5f, 35.5f, 0.5f, 1, 0, 1}, {35.5f, 35.5f, 0.5f, 1, 1, 1}};
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexturedVertex));
  d->EndScene();
  auto px = dev->ReadTarget();
  EXPECT_EQ(px[22 * 64 + 25], 0xFFFFFF00u);
  EXPECT_EQ(px[32 * 64 + 25], 0xFF000000u);
  d->SetTexture(0, nullptr);
  level->Release();
  back->Release();
  rt->Release();
}

// An R5G6B5 target keeps 8 bits a channel in the driver unless asked to be
// stored packed: a dark grey cleared into it samples back as cleared only then.
TEST_F(D3D9GL, PackedStorageKeepsR5G6B5TargetsAtSixteenBits) {
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);
  uint32_t sampled[2] = {};
  // The first pass creates the target without the flag and the second with it; the sampled colours
  // are compared after the loop.
  for (int packed = 0; packed < 2; ++packed) {
    const DWORD usage = D3DUSAGE_RENDERTARGET | (packed ? (DWORD)D3DUSAGE_PACKEDSTORAGE : 0u);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, usage, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
    D3DSURFACE_DESC desc;
    rt->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage, usage);
    IDirect3DSurface9* level = nullptr;
    rt->GetSurfaceLevel(0, &level);
    d->SetRenderTarget(0, level);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF070707u, 1.0f, 0);
    d->SetRenderTarget(0, back);
    // A white background keeps a draw that missed its pixel from being taken for a nearly black
    // result.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    DrawWith(rt);
    sampled[packed] = dev->ReadTarget()[1 * 64 + 1];
    level->Release();
    rt->Release();
  }
  EXPECT_EQ(sampled[0], 0xFF070707u);
  // 7/255 is no 5- or 6-bit value: the packed target holds the nearest one.
  EXPECT_NE(sampled[1], 0xFF070707u);
  // On 0..255 the nearest 5-bit step is 1 / 31, about 8, and the nearest 6-bit step 2 / 63, also
  // about 8. So no channel may exceed 8.
  for (int shift : {0, 8, 16}) EXPECT_LE((sampled[1] >> shift) & 0xFF, 8u) << shift;
  back->Release();
}

TEST_F(D3D9GL, RenderTargetLocksKeepNoCopyAndReadTheDriversPixels) {
  IDirect3DSurface9* rt = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &rt, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(rt->LockRect(&lr, nullptr, 0), D3D_OK);
  // Each pixel stores its own position, y in the green byte and x in the blue, so (9, 5) has to
  // read back as 0xFF000509. Mixed-up rows or a wrong pitch would show at once.
  for (UINT y = 0; y < 8; ++y)
    for (UINT x = 0; x < 16; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF000000u | (y << 8) | x;
  ASSERT_EQ(rt->UnlockRect(), D3D_OK);
  // m_memory is the surface's copy in system memory. Empty after the unlock means that the pixels
  // now live in the driver alone.
  EXPECT_TRUE(rt->m_memory.empty());
  // A read-back lock, a partial lock that writes, then a clear drawn over part of it.
  ASSERT_EQ(rt->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(((uint32_t*)((uint8_t*)lr.pBits + 5 * lr.Pitch))[9], 0xFF000509u);
  rt->UnlockRect();
  // Two pixels of row 2, columns 4 and 5. pBits points at the rectangle's corner, so index 1 below
  // is (5, 2).
  RECT part{4, 2, 6, 3};
  ASSERT_EQ(rt->LockRect(&lr, &part, 0), D3D_OK);
  ((uint32_t*)lr.pBits)[1] = 0xFFABCDEFu;
  rt->UnlockRect();
  d->SetRenderTarget(0, rt);
  D3DRECT corner{0, 0, 2, 2};
  d->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0);
  auto px = dev->ReadTarget(rt);
  ASSERT_EQ(px.size(), 16u * 8u);
  EXPECT_EQ(px[1 * 16 + 1], 0xFF112233u);
  EXPECT_EQ(px[2 * 16 + 5], 0xFFABCDEFu);
  // This pixel lay inside the partial lock but was not written. It keeps its first value only if
  // the lock read the old pixels back before handing them out.
  EXPECT_EQ(px[2 * 16 + 4], 0xFF000204u);
  EXPECT_EQ(px[7 * 16 + 15], 0xFF00070Fu);
  IDirect3DSurface9* back = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  d->SetRenderTarget(0, back);
  back->Release();
  rt->Release();
}

TEST_F(D3D9GL, RenderTargetDataHandsTheReadBackToTheSystemSurface) {
  IDirect3DSurface9 *rt = nullptr, *sys = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &rt, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  d->SetRenderTarget(0, rt);
  D3DLOCKED_RECT lr;
  // Read twice into the same surface, then once more while it is locked (its
  // pointer must stay valid and show the new pixels).
  const D3DCOLOR colours[] = {0xFF102030u, 0xFF405060u, 0xFF708090u};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, colours[i], 1.0f, 0);
    // The first two passes copy and then lock. The third locks first, so the copy has to write
    // into the memory that lr already points to; swapping in another block would leave the old
    // colour visible there.
    if (i < 2) {
      ASSERT_EQ(d->GetRenderTargetData(rt, sys), D3D_OK);
      ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    } else {
      ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      ASSERT_EQ(d->GetRenderTargetData(rt, sys), D3D_OK);
    }
    EXPECT_TRUE(rt->m_memory.empty()) << "the target keeps no copy";
    EXPECT_EQ(((const uint32_t*)lr.pBits)[0], colours[i]);
    // The last pixel of the last row, so a copy that stops short is noticed.
    EXPECT_EQ(((const uint32_t*)((const uint8_t*)lr.pBits + 7 * lr.Pitch))[15], colours[i]);
    sys->UnlockRect();
  }
  IDirect3DSurface9* back = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  d->SetRenderTarget(0, back);
  back->Release();
  sys->Release();
  rt->Release();
}

TEST_F(D3D9GL, StretchRectFrontBufferAndOcclusionQuery) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0);
  IDirect3DSurface9 *back = nullptr, *copy = nullptr;
  d->GetRenderTarget(0, &back);
  ASSERT_EQ(d->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &copy, nullptr), D3D_OK);
  // The source is 64 x 64 and the copy 32 x 32, so this shrinks the whole picture to half its
  // size. The colour is uniform and comes through unchanged.
  ASSERT_EQ(d->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_POINT), D3D_OK);
  EXPECT_EQ(dev->ReadTarget(copy)[31 * 32 + 31], 0xFF336699u);
  // The right edge reaches one column beyond the 64-pixel source. Such a rectangle is refused, not
  // clipped.
  RECT outside{0, 0, 65, 64};
  EXPECT_EQ(d->StretchRect(back, &outside, copy, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  IDirect3DSurface9* front = nullptr;
  // Larger than the 64 x 64 picture on purpose. The picture goes to the top-left corner, and pixel
  // (79, 69), outside it, must read 0.
  ASSERT_EQ(d->CreateOffscreenPlainSurface(80, 70, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  ASSERT_EQ(d->GetFrontBufferData(0, front), D3D_OK);
  D3DLOCKED_RECT lr;
  front->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  EXPECT_EQ(((uint32_t*)lr.pBits)[0], 0xFF336699u);
  EXPECT_EQ(((uint32_t*)((uint8_t*)lr.pBits + 69 * lr.Pitch))[79], 0u);  // beyond the picture
  front->UnlockRect();

  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(d->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
  ScreenStates();
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // Ten pixels by ten, which gives the 100 samples expected from the query, with nothing in front
  // to hide them.
  ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {10, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 10, 0.5f, 1, 0xFFFFFFFF},
                          {10, 10, 0.5f, 1, 0xFFFFFFFF}};
  d->BeginScene();
  q->Issue(D3DISSUE_BEGIN);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  q->Issue(D3DISSUE_END);
  d->EndScene();
  DWORD samples = 0;
  // S_FALSE means that the count is not ready yet. The flush flag sends the queued draws to the
  // driver, so waiting here can come to an end.
  while (q->GetData(&samples, 4, D3DGETDATA_FLUSH) == S_FALSE) {
  }
  EXPECT_EQ(samples, 100u);
  q->Release();
  front->Release();
  copy->Release();
  back->Release();
}

// The front picture is the last one presented: the back buffer holds it
// until it is written again; from the first read on, a copy is kept before
// each such write. One asked for first only after the back buffer was
// written again is gone, and the read says so.
void ExpectFrontIsTheLastPresentedPicture(IDirect3DDevice9* d, bool draws) {
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  // Returns the front picture's colour if its first and last pixels agree, 0 if the read fails and
  // 1 if they differ. None of the colours presented below is 0 or 1, so either failure breaks the
  // comparison.
  auto shown = [&]() -> uint32_t {
    if (d->GetFrontBufferData(0, front) != D3D_OK) return 0;
    D3DLOCKED_RECT lr;
    front->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    const uint32_t corners = ((const uint32_t*)lr.pBits)[0];
    const uint32_t other = ((const uint32_t*)((const uint8_t*)lr.pBits + 63 * lr.Pitch))[63];
    front->UnlockRect();
    return corners == other ? corners : 1;
  };
  IDirect3DSurface9* back = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  // Source for the copy case. It is filled before the first present, since the cases themselves
  // may touch only the back buffer.
  IDirect3DSurface9* grey = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &grey, nullptr), D3D_OK);
  d->ColorFill(grey, nullptr, 0xFF808080);

  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  EXPECT_EQ(d->GetFrontBufferData(0, front), D3DERR_NOTAVAILABLE) << "red was overwritten before any was asked for";
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(shown(), 0xFF00FF00u) << "straight from the back buffer";
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  // The successful read above makes the layer save the picture ahead of the next write. So green
  // is still returned, although the back buffer is blue by now.
  EXPECT_EQ(shown(), 0xFF00FF00u) << "kept before the clear";
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(shown(), 0xFF0000FFu);
  // Every way into the back buffer keeps the picture first: a copy, a fill,
  // a draw and a lock.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"copy", [&] { d->StretchRect(grey, nullptr, back, nullptr, D3DTEXF_POINT); }},
      {"fill", [&] { d->ColorFill(back, nullptr, 0xFF123456); }},
      {"draw", [&] {
         d->SetRenderState(D3DRS_LIGHTING, 0);
         d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         d->SetRenderState(D3DRS_ZENABLE, 0);
         d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
         const ScreenVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {64, 0, 0.5f, 1, 0xFFFFFFFF},
                                    {0, 64, 0.5f, 1, 0xFFFFFFFF}, {64, 64, 0.5f, 1, 0xFFFFFFFF}};
         d->BeginScene();
         d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
         d->EndScene();
       }},
      {"lock", [&] {
         D3DLOCKED_RECT lr;
         ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
         for (int y = 0; y < 64; ++y)
           for (int x = 0; x < 64; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF654321;
         back->UnlockRect();
       }}};
  // Matches the blue picture presented just above, the starting point for each way of writing.
  uint32_t presented = 0xFF0000FF;
  for (const auto& [how, write] : writes) {
    write();
    // The write has changed the back buffer but nothing was presented, so the front must still
    // show the previous picture.
    EXPECT_EQ(shown(), presented) << how;
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    presented = shown();
    // Where draws leave no pixels, the draw case ends on the same blue as before, so the check for
    // a new colour is left out for it.
    if (draws || std::string(how) != "draw") {
      EXPECT_NE(presented, 0xFF0000FFu) << how << " reached the back buffer";
    }
    // Presents blue again, so that each case starts from the same picture and the check for a
    // colour other than blue keeps its meaning.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    presented = 0xFF0000FF;
  }
  grey->Release();
  back->Release();
  front->Release();
}

TEST_F(D3D9GL, FrontBufferDataIsTheLastPresentedPicture) { ExpectFrontIsTheLastPresentedPicture(d, true); }

// The null backend has to follow the same rules for clears, copies, fills and locks.
TEST(D3D9NullFront, FrontBufferDataIsTheLastPresentedPicture) {
  TestDevice null(D3D9_BACKEND_NULL);
  ASSERT_NE(null.device, nullptr);
  ExpectFrontIsTheLastPresentedPicture(null.device, false);  // its draws only leave the record
}

// A target texture gets its driver storage when first drawn into, drawn
// with, copied or written; until then it reads back as a new one would.
TEST_F(D3D9GL, TargetTexturesGetTheirDriverStorageWhenFirstUsed) {
  // Each texture starts out with no storage in the driver, and the steps below go through what
  // does and does not create it. The caller releases the texture.
  auto make = [&]() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    EXPECT_TRUE(t->m_storagePending);
    return t;
  };
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(d->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  // Reads the bottom-right pixel, (7, 7), by way of the shared system surface. This has to work
  // for a texture that has no driver storage as well.
  auto corner = [&](IDirect3DTexture9* t) -> uint32_t {
    IDirect3DSurface9* level = nullptr;
    t->GetSurfaceLevel(0, &level);
    EXPECT_EQ(d->GetRenderTargetData(level, sys), D3D_OK);
    level->Release();
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    const uint32_t word = ((const uint32_t*)((const uint8_t*)lr.pBits + 7 * lr.Pitch))[7];
    sys->UnlockRect();
    return word;
  };
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);

  IDirect3DTexture9* unused = make();
  EXPECT_EQ(corner(unused), 0xFF000000u) << "black, as a new target reads";
  EXPECT_TRUE(unused->m_storagePending) << "reading it back makes no storage";

  IDirect3DTexture9* drawn = make();
  IDirect3DSurface9* level = nullptr;
  drawn->GetSurfaceLevel(0, &level);
  d->SetRenderTarget(0, level);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
  EXPECT_TRUE(drawn->m_storagePending) << "a whole clear is kept until the storage is made";
  D3DRECT part{0, 0, 4, 8};
  // A clear of the left half cannot be remembered as one colour for the whole level, so this one
  // creates the storage.
  d->Clear(1, &part, D3DCLEAR_TARGET, 0xFF104080, 1.0f, 0);
  d->SetRenderTarget(0, back);
  level->Release();
  EXPECT_FALSE(drawn->m_storagePending);
  // Pixel (7, 7) is outside the partial clear. It shows the first colour only if the remembered
  // clear was carried out when the storage was made.
  EXPECT_EQ(corner(drawn), 0xFF20C040u);

  IDirect3DTexture9* written = make();
  D3DLOCKED_RECT lr;
  ASSERT_EQ(written->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = 0xFF8040A0;
  ASSERT_EQ(written->UnlockRect(0), D3D_OK);
  EXPECT_FALSE(written->m_storagePending);
  // Black first, so the colour read at (0, 0) can only have come from the texture.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWith(written);
  EXPECT_EQ(dev->ReadTarget()[0], 0xFF8040A0u) << "the lock's pixels reached the driver";

  IDirect3DTexture9* copied = make();
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  written->GetSurfaceLevel(0, &from);
  copied->GetSurfaceLevel(0, &to);
  // Being the destination of a copy also creates storage, and the copied colour proves that the
  // source's pixels went into it.
  ASSERT_EQ(d->StretchRect(from, nullptr, to, nullptr, D3DTEXF_POINT), D3D_OK);
  from->Release();
  to->Release();
  EXPECT_FALSE(copied->m_storagePending);
  EXPECT_EQ(corner(copied), 0xFF8040A0u);

  for (IDirect3DTexture9* t : {unused, drawn, written, copied}) t->Release();
  back->Release();
  sys->Release();
}

// A target texture cleared whole and drawn into without colour (a depth-only
// pass) gets no storage; its clear and the depth drawn show once it is used.
TEST_F(D3D9GL, TargetsClearedAndDrawnWithoutColourGetStorageWhenTheirColourIsUsed) {
  IDirect3DSurface9 *back = nullptr, *depth = nullptr;
  d->GetRenderTarget(0, &back);
  ASSERT_EQ(d->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr), D3D_OK);
  EXPECT_EQ(depth->m_gpu, 0u) << "a depth surface gets its image when first drawn with";
  // Binds a new texture over the shared depth surface and clears both. The colour clear is only
  // remembered while the depth clear needs the depth image, so the two part ways here. The caller
  // releases the texture and *level, which stays bound as the target on return.
  auto make = [&](IDirect3DSurface9** level) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
    t->GetSurfaceLevel(0, level);
    d->SetRenderTarget(0, *level);
    d->SetDepthStencilSurface(depth);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF20C040, 1.0f, 0);
    EXPECT_TRUE(t->m_storagePending);
    EXPECT_NE(depth->m_gpu, 0u);
    return t;
  };
  // Fills columns 0 to x2 over all eight rows at depth z. It relies on the scene opened by the
  // test and on the depth states set below.
  auto quad = [&](float x2, float z, D3DCOLOR c) {
    ScreenVertex q[4] = {{0, 0, z, 1, c}, {x2, 0, z, 1, c}, {0, 8, z, 1, c}, {x2, 8, z, 1, c}};
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex));
  };
  ScreenStates();
  // ScreenStates switched depth off; this test needs it back, with writes on and the nearer pixel
  // winning.
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->BeginScene();

  // Depth only into the left half, then colour over all of it behind that.
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* shadowed = make(&level);
  // A mask of 0 writes no colour channel, so the next quad leaves nothing but its depth of 0.25.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  quad(4, 0.25f, 0xFFFFFFFF);
  EXPECT_TRUE(shadowed->m_storagePending) << "a draw without colour makes no storage";
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // Depth 0.5 fails against 0.25 in the left half and passes against the cleared 1.0 in the right.
  // The left therefore shows the remembered clear and the right turns blue, provided the earlier
  // depth-only draw really took place.
  quad(8, 0.5f, 0xFF0000FF);
  EXPECT_FALSE(shadowed->m_storagePending);
  auto px = dev->ReadTarget(level);
  ASSERT_EQ(px.size(), 64u);
  EXPECT_EQ(px[3 * 8 + 1], 0xFF20C040u) << "the kept clear, in front of which the depth-only quad lies";
  EXPECT_EQ(px[3 * 8 + 6], 0xFF0000FFu);
  level->Release();

  // Only cleared: read back, and sampled, it holds the clear.
  IDirect3DTexture9* read = make(&level);
  px = dev->ReadTarget(level);
  ASSERT_EQ(px.size(), 64u);
  EXPECT_EQ(px[0], 0xFF20C040u);
  EXPECT_EQ(px[63], 0xFF20C040u);
  level->Release();
  IDirect3DTexture9* sampled = make(&level);
  level->Release();
  d->EndScene();
  // The texture is still the bound target here and has to be replaced before it is sampled.
  d->SetRenderTarget(0, back);
  d->SetDepthStencilSurface(nullptr);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);  // the draw that makes its clear keeps its own states
  // The remembered clear is carried out during a draw that has a 2 x 2 scissor, and must still
  // fill the whole texture. Pixel (1, 1) samples at 1.5 / 4 of 8 texels, around texel 3, which a
  // clear cut to the scissor would have missed. Pixel (3, 3) shows that the draw itself was still
  // cut.
  RECT scissor{0, 0, 2, 2};
  d->SetScissorRect(&scissor);
  DrawWith(sampled);
  d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  EXPECT_FALSE(sampled->m_storagePending);
  px = dev->ReadTarget();
  EXPECT_EQ(px[1 * 64 + 1], 0xFF20C040u);
  EXPECT_EQ(px[3 * 64 + 3], 0xFF000000u) << "outside the scissor";

  for (IDirect3DTexture9* t : {shadowed, read, sampled}) t->Release();
  depth->Release();
  back->Release();
}

TEST_F(D3D9GL, SimulatedLossNeedsEveryDefaultPoolObjectReleasedBeforeReset) {
  IDirect3DTexture9* rt = nullptr;
  d->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr);
  IDirect3DSurface9* held = nullptr;
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &held);
  D3D9_SimulateDeviceLoss(d, 1);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);  // not yet: Present reports it
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // The first query after the failed present reports the loss, the next one that a reset is due.
  // Both are needed to reach the point where Reset is tried.
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(d->Reset(&dev->params), D3DERR_INVALIDCALL);  // the texture still lives
  rt->Release();
  // A refused Reset must leave the device able to try again, so the second object is tested after
  // the first has been released.
  EXPECT_EQ(d->Reset(&dev->params), D3DERR_INVALIDCALL);  // the back buffer is still held
  held->Release();
  ASSERT_EQ(d->Reset(&dev->params), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  // After the reset the device has to draw and present as before, not merely report success.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  EXPECT_EQ(dev->ReadTarget()[0], 0xFF00FF00u);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9GL, CompressedTexturesKeepEarlierBlocksAcrossLocks) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  // A DXT1 block of one colour: both end points equal, every index 0.
  auto fillBlock = [&](LONG left, uint16_t rgb565) {
    // Compressed formats are locked by whole 4 x 4 blocks, so left has to be a multiple of 4.
    RECT r{left, 0, left + 4, 4};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
    // End points are little-endian words: 0xF800 is stored as 00 F8, twice, and the four zero
    // bytes select the first end point for all sixteen texels.
    uint8_t block[8] = {(uint8_t)rgb565, (uint8_t)(rgb565 >> 8), (uint8_t)rgb565, (uint8_t)(rgb565 >> 8), 0, 0, 0, 0};
    memcpy(lr.pBits, block, 8);
    t->UnlockRect(0);
  };
  fillBlock(0, 0xF800);  // red
  fillBlock(4, 0x001F);  // blue, in a second lock
  ScreenStates();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetTexture(0, t);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // One pixel per texel: (1, 1) falls in the first block and (6, 1) in the second. Red survives
  // only if the second lock kept the block written by the first.
  TexturedVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {7.5f, -0.5f, 0.5f, 1, 1, 0},
                         {-0.5f, 3.5f, 0.5f, 1, 0, 1}, {7.5f, 3.5f, 0.5f, 1, 1, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->BeginScene();
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexturedVertex));
  d->EndScene();
  auto px = dev->ReadTarget();
  EXPECT_EQ(px[1 * 64 + 1], 0xFFFF0000u);
  EXPECT_EQ(px[1 * 64 + 6], 0xFF0000FFu);
  d->SetTexture(0, nullptr);
  t->Release();
}

// Loaded pictures reach the driver when first drawn and keep no system copy
// after; a later lock reads the driver's bytes back unchanged, and a level
// written again keeps its copy.
TEST_F(D3D9GL, TextureLevelsWrittenOnceKeepNoCopyAndReadBackTheirBytes) {
  struct Case {
    D3DFORMAT format;
    UINT width, height;
  };
  // Several sizes give rows that are no multiple of 4 bytes, such as 3 bytes for L8 or 5 for A8.
  // OpenGL aligns rows to 4 by default when it moves pixels, so a mistake there would garble the
  // bytes.
  const Case cases[] = {{D3DFMT_A8R8G8B8, 5, 3}, {D3DFMT_X8R8G8B8, 4, 4}, {D3DFMT_R5G6B5, 3, 3},
                        {D3DFMT_A4R4G4B4, 6, 2}, {D3DFMT_A1R5G5B5, 2, 5}, {D3DFMT_L8, 3, 1},
                        {D3DFMT_A8L8, 7, 2},     {D3DFMT_A8, 5, 5},       {D3DFMT_R32F, 2, 2},
                        {D3DFMT_DXT1, 8, 8},     {D3DFMT_DXT3, 8, 4},     {D3DFMT_DXT5, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    IDirect3DTexture9* t = nullptr;
    // A level count of 0 asks for the full chain: 5 x 3 also gets 2 x 1 and 1 x 1.
    ASSERT_EQ(d->CreateTexture(c.width, c.height, 0, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    std::vector<std::vector<uint8_t>> written;
    for (UINT l = 0; l < t->GetLevelCount(); ++l) {
      IDirect3DSurface9* s = t->m_surfaces[l];
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
      std::vector<uint8_t> bytes(s->ByteSize());
      // The pattern depends on both byte and level, so swapped rows or levels do not compare
      // equal. Level 0 starts 5, 42, 79.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 37 + l * 11 + 5);
      // 0x3F as the top byte of each little-endian float keeps the exponent from being all ones. A
      // NaN might not come back from the driver bit for bit.
      if (c.format == D3DFMT_R32F)  // finite floats only
        for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0x3F;
      memcpy(lr.pBits, bytes.data(), bytes.size());
      ASSERT_EQ(t->UnlockRect(l), D3D_OK);
      written.push_back(bytes);
    }
    // Not drawn yet: the driver holds no levels and the copies stay.
    EXPECT_TRUE(t->m_storagePending);
    EXPECT_FALSE(t->m_surfaces[0]->m_memory.empty());
    // One draw has to send every level to the driver and drop every copy, not just the level it
    // samples.
    DrawWith(t);
    EXPECT_FALSE(t->m_storagePending);
    for (UINT l = 0; l < t->GetLevelCount(); ++l) EXPECT_TRUE(t->m_surfaces[l]->m_memory.empty()) << "level " << l;
    // Starts at 1 so that level 0 still has no copy when the partial lock below needs one.
    for (UINT l = 1; l < t->GetLevelCount(); ++l) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockRect(l, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
      EXPECT_EQ(memcmp(lr.pBits, written[l].data(), written[l].size()), 0) << "level " << l;
      t->UnlockRect(l);
      EXPECT_FALSE(t->m_surfaces[l]->m_memory.empty()) << "level " << l;  // read again: kept
    }
    // A second lock, writing part of level 0, reads the rest back and keeps the copy.
    D3DLOCKED_RECT lr;
    // The smallest piece that can be locked: one 4 x 4 block, or one pixel for uncompressed
    // formats.
    RECT part{0, 0, D3D9_IsCompressedFormat(c.format) ? 4 : 1, D3D9_IsCompressedFormat(c.format) ? 4 : 1};
    ASSERT_EQ(t->LockRect(0, &lr, &part, 0), D3D_OK);
    // How many bytes to overwrite: 8, which is a full DXT1 block or half of a DXT3 or DXT5 one, or
    // otherwise a single pixel.
    const size_t head = D3D9_IsCompressedFormat(c.format) ? 8 : D3D9_FormatBitsPerPixel(c.format) / 8;
    memset(lr.pBits, 0x3C, head);
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_FALSE(t->m_surfaces[0]->m_memory.empty());
    memset(written[0].data(), 0x3C, head);
    t->m_surfaces[0]->m_memory.assign(written[0].size(), 0);  // a wrong copy would show below
    // Marks the zeroed copy as out of date, so the next lock has to fetch the driver's bytes. If
    // it trusted the copy, the comparison would meet zeros.
    t->m_surfaces[0]->m_memoryStale = true;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(memcmp(lr.pBits, written[0].data(), written[0].size()), 0);
    t->UnlockRect(0);
    // A whole lock with D3DLOCK_DISCARD rewrites the level: nothing is read
    // back, and again no copy is kept (the terrain's border map is written so
    // each time it changes).
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
      // Adds 1 in the first pass and 2 in the second, so each pass writes new bytes and leftovers
      // from the previous one would be noticed.
      for (uint8_t& b : written[0]) b = (uint8_t)(b + 1 + pass);
      if (c.format == D3DFMT_R32F)
        for (size_t i = 3; i < written[0].size(); i += 4) written[0][i] = 0x3F;
      memcpy(lr.pBits, written[0].data(), written[0].size());
      ASSERT_EQ(t->UnlockRect(0), D3D_OK);
      EXPECT_TRUE(t->m_surfaces[0]->m_memory.empty()) << "pass " << pass;
    }
    // With no copy left, this lock has to read from the driver, which proves that the second
    // discard write arrived there.
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(memcmp(lr.pBits, written[0].data(), written[0].size()), 0);
    t->UnlockRect(0);
    t->Release();
  }
}

TEST_F(D3D9GL, SavesSurfacesAsBmpAndJpeg) {
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0080FF, 1.0f, 0);
  D3DRECT r{0, 0, 64, 1};
  d->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);  // top row red
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);
  ASSERT_EQ(D3DXSaveSurfaceToFileA("shot.bmp", D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
  auto bmp = ztest::ReadFile("shot.bmp");
  // The headers take 14 + 40 = 54 bytes. Each row is 64 * 3 = 192 bytes, already a multiple of 4,
  // so the format adds no padding.
  ASSERT_EQ(bmp.size(), 54u + 64u * 64u * 3u);
  EXPECT_EQ(bmp[0], 'B');
  // The width is stored at byte 18, low byte first.
  EXPECT_EQ(bmp[18] | bmp[19] << 8, 64);
  // Rows are stored bottom up: the last row in the file is the red top row (B, G, R order).
  size_t last = 54 + 63 * 64 * 3;
  EXPECT_EQ(bmp[last + 0], 0x00);
  EXPECT_EQ(bmp[last + 2], 0xFF);
  // The first pixel after the headers is the bottom-left one, 0x0080FF, so its blue byte 0xFF
  // comes first and its green 0x80 second.
  EXPECT_EQ(bmp[54 + 0], 0xFF);
  EXPECT_EQ(bmp[54 + 1], 0x80);
  ASSERT_EQ(D3DXSaveSurfaceToFileA("shot.jpg", D3DXIFF_JPG, back, nullptr, nullptr), D3D_OK);
  auto jpg = ztest::ReadFile("shot.jpg");
  ASSERT_GT(jpg.size(), 4u);
  // A JPEG stream opens with the bytes FF D8, its start-of-image marker.
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  EXPECT_EQ(D3DXSaveSurfaceToFileA("shot.png", D3DXIFF_PNG, back, nullptr, nullptr), D3DERR_INVALIDCALL);
  back->Release();
}

}  // namespace

namespace {

TEST_F(D3D9GL, FullScreenDeviceTakesTheDesktopUntilWindowedAgain) {
  EXPECT_FALSE(Window_IsFullScreen(dev->window));
  // Copied from the device's own parameters, so Windowed is the only thing that changes from one
  // reset to the next.
  D3DPRESENT_PARAMETERS p = dev->params;
  p.Windowed = 0;
  ASSERT_EQ(d->Reset(&p), D3D_OK);
  EXPECT_TRUE(Window_IsFullScreen(dev->window));
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // scaled onto the desktop
  p.Windowed = 1;
  ASSERT_EQ(d->Reset(&p), D3D_OK);
  EXPECT_FALSE(Window_IsFullScreen(dev->window));
  p.Windowed = 0;
  ASSERT_EQ(d->Reset(&p), D3D_OK);
  d->Release();  // a full-screen device gives the desktop back when it goes
  // The test has released the device itself, so the wrapper's pointer is cleared before TearDown
  // destroys the wrapper. The window still exists, which allows the last check.
  dev->device = nullptr;
  EXPECT_FALSE(Window_IsFullScreen(dev->window));
}

}  // namespace

namespace {

// The headless driver has no retrace: presents are still held to the display
// rate (60 Hz when it reports none).
TEST_F(D3D9GL, PresentsWaitForTheDisplayRate) {
  using Clock = std::chrono::steady_clock;
  // Timed from before the present that starts the schedule, so a thread
  // held up between presents can only make the figure larger.
  auto timePresents = [&](int count) {
    Clock::time_point start = Clock::now();
    // The <= makes count + 1 presents: the first starts the schedule and each of the others waits
    // one interval, so count intervals are timed.
    for (int i = 0; i <= count; ++i) EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  int rate = Window_RefreshRate(dev->window);
  ASSERT_EQ(dev->params.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
  // Six intervals should last 6 / rate. Half an interval is given away for timer rounding, which
  // leaves about 92 ms at 60 Hz.
  EXPECT_GE(timePresents(6), 5.5 / rate);

  D3DPRESENT_PARAMETERS p = dev->params;
  p.PresentationInterval = 2;  // every second refresh
  ASSERT_EQ(d->Reset(&p), D3D_OK);
  // Three presents at two refreshes each also span six refreshes, so the same bound applies. With
  // the interval ignored they could finish in about 3 / rate and fail.
  EXPECT_GE(timePresents(3), 5.5 / rate);
}

}  // namespace
