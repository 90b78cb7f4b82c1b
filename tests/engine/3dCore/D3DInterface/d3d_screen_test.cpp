// Screen-space drawing, the render-target switch, the default states, the
// texture registry, screenshots, read-back, gamma and statistics, recorded
// on the null backend.
#include <cstring>
#include <filesystem>

#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3dtest;

// Gives each test a windowed 64 x 64 device on the null backend and a state manager. Tests that
// need other creation settings shut this device down and call Create again, after which the device
// member must not be used.
class D3DScreenTest : public EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    // A fatal failure in SetUp makes the test framework skip the test body, so the bodies can use
    // the device without checking it.
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    D3DStateManager::Create();
    device = D3DInterface::GetDevice();
    // Setting up leaves events of its own in the recording; without them the draws a test finds
    // are its own.
    D3D9_ClearRecording(device);
  }
  IDirect3DDevice9* device = nullptr;
};

// Mirrors the vertex bytes for format 0x104, a transformed position and one texture coordinate
// pair: six floats, 24 bytes. It is filled by memcpy, so field order and size must match that
// format.
struct QuadVertex {
  float x, y, z, rhw, u, v;
};

TEST_F(D3DScreenTest, QuadIsTwoIndexedTrianglesWithTheScreenStates) {
  D3DTexture* opaque = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
  // The bounds come in pairs: x from 10 to 20, y from 30 to 40, u from 0.1 to 0.9 and v from 0.2
  // to 0.8.
  D3DInterface::DrawScreenQuad(opaque, 10, 20, 30, 40, 0.1f, 0.9f, 0.2f, 0.8f, 0x80FF0000, 0, 1, 0, 0, 0);
  const D3D9Event* draw = LastDraw();
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->primitiveType, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw->primitiveCount, 2u);
  // The vertices run top left, top right, bottom left, bottom right. The two triangles share the
  // edge between 1 and 2 and wind the same way.
  EXPECT_EQ(draw->indexList, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  ASSERT_EQ(draw->vertices.size(), 4 * sizeof(QuadVertex));
  QuadVertex v[4];
  memcpy(v, draw->vertices.data(), sizeof(v));
  const QuadVertex expected[4] = {{10, 30, 0.5f, 1, 0.1f, 0.2f}, {20, 30, 0.5f, 1, 0.9f, 0.2f},
                                  {10, 40, 0.5f, 1, 0.1f, 0.8f}, {20, 40, 0.5f, 1, 0.9f, 0.8f}};
  // Compares the bytes, so the coordinates must arrive exactly as passed in, without a half-pixel
  // shift: 10 stays 10.
  EXPECT_EQ(memcmp(v, expected, sizeof(v)), 0);
  // The snapshot belongs to the draw itself, so states changed after it do not affect these
  // checks.
  const D3D9StateSnapshot& s = *draw->state;
  EXPECT_EQ(s.fvf, 0x104u);
  struct Case {
    DWORD state, value;
  } rs[] = {{D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, 0},           {D3DRS_ZWRITEENABLE, 0},
            {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0},
            {D3DRS_TEXTUREFACTOR, 0x80FF0000}};
  for (const Case& c : rs) EXPECT_EQ(s.renderStates[c.state], c.value) << "render state " << c.state;
  EXPECT_EQ(s.textures[0], opaque->GetD3DTexture());
  EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG2], (DWORD)D3DTA_TFACTOR);
  EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(s.samplerStates[0][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_POINT);
  EXPECT_EQ(s.samplerStates[0][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(s.material.Emissive.a, 1.0f);

  // Far quads go to z 0.999 and always pass; an alpha format or the flag blends.
  D3DTexture* dxt5 = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_DXT5, 0, 0);
  // The blend flag after the colour is 0 here, so the blending found below must come from the
  // alpha in the DXT5 format. The 2 after it selects linear filtering, where the 1 of the first
  // quad selected point.
  D3DInterface::DrawScreenQuad(dxt5, 0, 1, 0, 1, 0, 1, 0, 1, 0xFFFFFFFF, 0, 2, 1, 1, 0);
  draw = LastDraw();
  memcpy(v, draw->vertices.data(), sizeof(v));
  EXPECT_EQ(v[0].z, 0.999f);
  EXPECT_EQ(draw->state->renderStates[D3DRS_ZFUNC], (DWORD)D3DCMP_ALWAYS);
  EXPECT_EQ(draw->state->renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(draw->state->renderStates[D3DRS_SRCBLEND], (DWORD)D3DBLEND_SRCALPHA);
  EXPECT_EQ(draw->state->samplerStates[0][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_LINEAR);
  // Without a texture the colour can only come from the texture factor. Filter type 7 sets no
  // filter, so the linear filter found below is left over from the quad before and depends on this
  // order.
  D3DInterface::DrawScreenQuad(nullptr, 0, 1, 0, 1, 0, 1, 0, 1, 0xFFFFFFFF, 1, 7, 1, 0, 0);
  draw = LastDraw();
  EXPECT_EQ(draw->state->renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  EXPECT_EQ(draw->state->textures[0], nullptr);
  EXPECT_EQ(draw->state->stageStates[0][D3DTSS_COLORARG1], (DWORD)D3DTA_TFACTOR);
  EXPECT_EQ(draw->state->samplerStates[0][D3DSAMP_MINFILTER], (DWORD)D3DTEXF_LINEAR);  // type 7 leaves filters
  opaque->Release();
  dxt5->Release();
}

TEST_F(D3DScreenTest, LinesDrawStripsAndListsAndTooManyPointsDrawNothing) {
  float points[64 * 2] = {};
  for (int i = 0; i < 64; ++i) points[i * 2] = (float)i;
  // A strip of n points gives n - 1 lines and a list gives n / 2, rounded down: 5 points make 4
  // lines or 2, with the fifth point unused. One point draws nothing, 63 is the largest count
  // accepted and 64 is refused as a whole, not cut short.
  struct Case {
    int count, strip;
    size_t draws;
    D3DPRIMITIVETYPE type;
    UINT lines;
  } cases[] = {{1, 1, 0, D3DPT_LINESTRIP, 0}, {5, 0, 1, D3DPT_LINELIST, 2}, {5, 1, 1, D3DPT_LINESTRIP, 4},
               {63, 1, 1, D3DPT_LINESTRIP, 62}, {64, 1, 0, D3DPT_LINESTRIP, 0}};
  for (const Case& c : cases) {
    D3D9_ClearRecording(device);
    D3DInterface::DrawScreenLines(points, c.count, c.strip, 0xFFFFFFFF, 0, 1, 0, 0);
    ASSERT_EQ(D3D9_CountDraws(device), c.draws) << c.count;
    // Nothing was recorded for this case, so there is no last draw to look at.
    if (!c.draws) continue;
    EXPECT_EQ(LastDraw()->primitiveType, c.type);
    EXPECT_EQ(LastDraw()->primitiveCount, c.lines);
    EXPECT_EQ(LastDraw()->state->fvf, (DWORD)D3DFVF_XYZRHW);
  }
  uint16_t idx[3] = {0, 1, 2};
  D3D9_ClearRecording(device);
  // The limit applies to the number of points passed, not to those the indices use: this triangle
  // needs only three, yet 64 points are refused. The same array serves as positions and texture
  // coordinates, as only the draw count matters here.
  D3DInterface::DrawScreenPolygon(nullptr, points, points, 64, 1, idx, 0xFFFFFFFF, 0, 1, 0, 0);
  EXPECT_EQ(D3D9_CountDraws(device), 0u);
  D3DInterface::DrawScreenPolygon(nullptr, points, points, 3, 1, idx, 0xFFFFFFFF, 0, 1, 0, 0);
  EXPECT_EQ(D3D9_CountDraws(device), 1u);
}

TEST_F(D3DScreenTest, MaskedPolygonPutsTheMaskOnStageOne) {
  D3DTexture* tex = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
  D3DTexture* mask = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  // The mask coordinates are half the texture coordinates, so that the two sets can be told apart
  // in the recorded vertices.
  float pos[6] = {0, 0, 10, 0, 0, 10}, uv[6] = {0, 0, 1, 0, 0, 1}, muv[6] = {0, 0, 0.5f, 0, 0, 0.5f};
  uint16_t idx[3] = {0, 1, 2};
  D3DInterface::DrawScreenPolygonMasked(tex, mask, pos, uv, muv, 3, 1, idx, 0xFFFFFFFF, 0, 1, 0, 0);
  const D3D9Event* draw = LastDraw();
  ASSERT_NE(draw, nullptr);
  const D3D9StateSnapshot& s = *draw->state;
  EXPECT_EQ(s.fvf, 0x204u);  // two sets of (u, v): 32 bytes
  EXPECT_EQ(draw->stride, 32u);
  EXPECT_EQ(s.textures[1], mask->GetD3DTexture());
  EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], (DWORD)D3DTOP_DISABLE);
  // Stage 1 passes on the colour of stage 0 unchanged and multiplies alpha with that of the mask,
  // so the mask decides only how transparent the result is.
  EXPECT_EQ(s.stageStates[1][D3DTSS_COLOROP], (DWORD)D3DTOP_SELECTARG1);
  EXPECT_EQ(s.stageStates[1][D3DTSS_COLORARG1], (DWORD)D3DTA_CURRENT);
  EXPECT_EQ(s.stageStates[1][D3DTSS_ALPHAOP], (DWORD)D3DTOP_MODULATE);
  EXPECT_EQ(s.stageStates[1][D3DTSS_ALPHAARG1], (DWORD)D3DTA_TEXTURE);
  float v[8];
  memcpy(v, draw->vertices.data() + 32, sizeof(v));  // the second vertex
  // After the four position floats, v[4] and v[5] are the texture coordinates and v[6] and v[7]
  // those of the mask.
  EXPECT_EQ(v[4], 1.0f);
  EXPECT_EQ(v[6], 0.5f);
  IDirect3DBaseTexture9* after = nullptr;
  device->GetTexture(1, &after);
  EXPECT_EQ(after, nullptr);  // stage 1 is emptied afterwards
  tex->Release();
  mask->Release();
}

TEST_F(D3DScreenTest, RenderTextureSavesTheFirstTargetOnly) {
  D3DTexture* a = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, 1, 0);
  D3DTexture* b = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, 1, 0);
  IDirect3DSurface9* back = nullptr;
  // GetRenderTarget adds a reference to the surface it returns, so each call in this test is
  // paired with a Release.
  device->GetRenderTarget(0, &back);
  D3DInterface::SetRenderTexture(a, 1, 0xFF00FF00);
  // A second switch without a restore in between. It must not replace the saved back buffer with
  // the surface of the first texture, or the restore below would end up there.
  D3DInterface::SetRenderTexture(b, 0, 0);
  IDirect3DSurface9* current = nullptr;
  device->GetRenderTarget(0, &current);
  EXPECT_EQ(current->m_texture, b->GetD3DTexture());
  current->Release();
  D3DInterface::RestoreRenderTarget();
  device->GetRenderTarget(0, &current);
  EXPECT_EQ(current, back);
  current->Release();
  back->Release();
  EXPECT_TRUE(Errors().empty());
  // The alternative restore uses a slot of its own, so the back buffer saved earlier does not help
  // it and the call reports an error.
  D3DInterface::RestoreRenderTargetAlt();  // nothing saved in the second slot
  EXPECT_EQ(Errors().size(), 1u);
  a->Release();
  b->Release();
}

TEST_F(D3DScreenTest, RestoreDefaultStatesKeepsTheViewportAndOptionallyTransforms) {
  D3DMATRIX world{};
  // A scale of 2 is easy to tell from the 1 that an identity matrix has in this place.
  world.m[0][0] = 2;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  D3DVIEWPORT9 vp{4, 4, 20, 20, 0, 1};
  device->SetViewport(&vp);
  device->SetTransform(D3DTS_WORLD, &world);
  // With 1 the transforms survive the call, while the call with 0 further down puts the world
  // matrix back to identity.
  D3DStateManager::RestoreDefaultStates(1);
  DWORD v;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  device->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, (DWORD)D3DZB_TRUE);
  D3DVIEWPORT9 now;
  device->GetViewport(&now);
  EXPECT_EQ(now.X, 4u);
  EXPECT_EQ(now.Width, 20u);
  D3DMATRIX m;
  device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[0][0], 2.0f);
  D3DStateManager::RestoreDefaultStates(0);
  device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[0][0], 1.0f);
  // After a reset the block holds the states right after the reset.
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  D3D9_SimulateDeviceLoss(device, 0);
  D3DInterface::BeginScene(0);
  D3DInterface::EndScene(1);
  D3DInterface::BeginFrame(1);
  ASSERT_EQ(D3DInterface::BeginFrame(2) + D3DInterface::IsDeviceLost(), 1);
  // Fog is switched on again on the reset device, so the 0 read below shows that
  // RestoreDefaultStates works there too and brings back the states from right after the reset.
  device->SetRenderState(D3DRS_FOGENABLE, 1);
  D3DStateManager::RestoreDefaultStates(0);
  device->GetRenderState(D3DRS_FOGENABLE, &v);
  EXPECT_EQ(v, 0u);
}

int32_t g_loads = 0;
// Stands in for reading a file: it makes a real 4 x 4 managed texture, so that LoadTexture gets a
// usable result, and counts how often the registry had to load.
int32_t CountingLoader(D3DTexture* t) {
  ++g_loads;
  return SUCCEEDED(D3DInterface::GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t->texture,
                                                            nullptr));
}

// Follows the registry through sharing, separate entries, release, reloading, long names, unknown
// pointers and the list printed at shutdown. The steps build on each other, since the counts
// expected later depend on what is still alive.
TEST_F(D3DScreenTest, RegistrySharesByNameAndOptionsAndDeletesAtTheLastRelease) {
  g_loads = 0;
  D3DTexture::s_fileLoader = CountingLoader;
  D3DTexture* a = D3DInterface::LoadTexture("Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  // The string holds two backslashes in a row and different upper and lower case. It must still
  // match the first name, so case, kind of slash and doubled separators do not count.
  D3DTexture* b = D3DInterface::LoadTexture("textures\\\\rock.DDS", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->referenceCount, 2);
  EXPECT_EQ(g_loads, 1);
  // Each row differs from the first load in one respect, either the name or a single option, and
  // any such difference must give a separate texture.
  struct Case {
    const char* name;
    int32_t mip, comp;
    D3DFORMAT format;
    int32_t unique, reducible, terrain;
  } others[] = {{"other", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0},         {"Textures/Rock.dds", 0, 0, D3DFMT_UNKNOWN, 0, 0, 0},
                {"Textures/Rock.dds", 1, 1, D3DFMT_UNKNOWN, 0, 0, 0}, {"Textures/Rock.dds", 1, 0, D3DFMT_DXT1, 0, 0, 0},
                {"Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 1, 0, 0}, {"Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 0, 1, 0},
                {"Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 0, 0, 1}};
  std::vector<D3DTexture*> made;
  for (const Case& c : others) {
    D3DTexture* t = D3DInterface::LoadTexture(c.name, c.mip, c.comp, c.format, c.unique, c.reducible, c.terrain);
    EXPECT_NE(t, a) << c.name;
    made.push_back(t);
  }
  // A unique texture is never shared later either.
  D3DTexture* again = D3DInterface::LoadTexture("Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  EXPECT_EQ(again, a);
  // Two loads at the start and this one make three references, matched by the three releases
  // below.
  EXPECT_EQ(a->referenceCount, 3);
  // Gives 0 while references remain and -1 when the last one goes. After that the pointer must not
  // be used again.
  EXPECT_EQ(D3DInterface::ReleaseTexture(a), 0);
  EXPECT_EQ(D3DInterface::ReleaseTexture(a), 0);
  EXPECT_EQ(D3DInterface::ReleaseTexture(a), -1);  // deleted
  for (D3DTexture* t : made) t->Release();
  EXPECT_TRUE(D3DInterface::GetTextureList().empty());
  // The rows of the table went through the loader as well, so the reload is measured against the
  // current count.
  int loadsBefore = g_loads;
  D3DTexture* third = D3DInterface::LoadTexture("Textures/Rock.dds", 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  EXPECT_EQ(g_loads, loadsBefore + 1);  // read again
  // Longer than a stored name may be: of the 600 characters the first 511 are kept.
  std::string longName(600, 'x');
  D3DTexture* cut = D3DInterface::LoadTexture(longName.c_str(), 0, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  EXPECT_EQ(strlen(cut->GetName()), 511u);
  // Lives on the stack and was never registered. ReleaseTexture must find that it is not in the
  // list and must not delete it; both this and the null pointer give an error and -1.
  D3DTexture stranger{};
  Errors().clear();
  EXPECT_EQ(D3DInterface::ReleaseTexture(&stranger), -1);
  EXPECT_EQ(D3DInterface::ReleaseTexture(nullptr), -1);
  EXPECT_EQ(Errors().size(), 2u);
  // Only the reloaded rock texture and the one with the long name are left.
  EXPECT_EQ(D3DInterface::GetTextureList().size(), 2u);
  // Shutdown with the list flag names each living texture once, under one heading.
  D3DInterface::CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, 0, 0);  // created textures have no name
  DebugLines().clear();
  D3DInterface::Shutdown(1);
  // Heading first, then each name followed by a line break. Three textures are alive, but the
  // created one has no name and leaves no line; the long name appears in its cut form.
  std::vector<std::string> expected = {"Unreleased textures\n", "Textures/Rock.dds", "\n", longName.substr(0, 511), "\n"};
  EXPECT_EQ(DebugLines(), expected);
  // The loader is a static member and would otherwise stay in place for the tests that follow.
  D3DTexture::s_fileLoader = nullptr;
  (void)third;
}

// Reports success without making a cubemap, which is enough for checking how entries are shared.
int32_t CountingCubeLoader(D3DCubemap*) { return 1; }

TEST_F(D3DScreenTest, CubemapsShareAndReleaseLikeTextures) {
  D3DCubemap::s_fileLoader = CountingCubeLoader;
  D3DCubemap* a = D3DInterface::LoadCubemap("sky/Day.dds", 1, 0, D3DFMT_UNKNOWN, 0);
  D3DCubemap* b = D3DInterface::LoadCubemap("SKY/day.dds", 1, 0, D3DFMT_UNKNOWN, 0);
  // Differs from the first name only in case, but asks for another mip setting, and so must get an
  // entry of its own.
  D3DCubemap* c = D3DInterface::LoadCubemap("sky/day.dds", 0, 0, D3DFMT_UNKNOWN, 0);
  D3DCubemap* made = D3DInterface::CreateCubemap(16, 0, 0, D3DFMT_A8R8G8B8, 1);
  D3DCubemap::s_fileLoader = nullptr;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(made->GetD3DCubemap(), nullptr);
  D3DInterface::ReleaseCubemap(a);
  // The first release only lowers the shared count from 2 to 1, so all three entries are still
  // listed.
  EXPECT_EQ(D3DInterface::GetCubemapList().size(), 3u);
  D3DInterface::ReleaseCubemap(a);
  D3DInterface::ReleaseCubemap(c);
  D3DInterface::ReleaseCubemap(made);
  EXPECT_TRUE(D3DInterface::GetCubemapList().empty());
  D3DInterface::ReleaseCubemap(made);  // not in the list any more
  EXPECT_EQ(Errors().size(), 1u);
}

// The service hands out a bare pointer, so the text has to outlive the call; it stays valid until
// the next call replaces it. The slash at the end lets a file name be added directly.
const char* TempOutput() {
  static std::string dir;
  dir = ztest::TempDir() + "/";
  return dir.c_str();
}

// A screenshot is only requested by RequestScreenshot and taken while a frame is drawn, so the
// tests below follow each request with DrawFrames(1).
void DrawFrames(int n) {
  for (int i = 0; i < n; ++i) {
    D3DInterface::BeginFrame(i);
    D3DInterface::BeginScene(1);
    D3DInterface::EndScene(1);
  }
}

TEST_F(D3DScreenTest, NumberedScreenshotsTakeTheFirstFreeNumbers) {
  g_D3DServices.outputDir = TempOutput;
  // Takes number 0, so the first screenshot has to move on to 1. Each file written then blocks its
  // own number for the next request.
  ztest::WriteTextFile("SCREEN_0.BMP", "taken");
  std::vector<std::string> printed;
  // A lambda without captures cannot reach the local vector, so a static pointer leads it there.
  static std::vector<std::string>* sink;
  sink = &printed;
  g_D3DServices.print = [](const char* t) { sink->push_back(t); };
  for (int i = 0; i < 3; ++i) {
    D3DInterface::RequestScreenshot(nullptr);
    DrawFrames(1);
  }
  EXPECT_EQ(printed, (std::vector<std::string>{"Creating screenshot [SCREEN_1.BMP]", "Creating screenshot [SCREEN_2.BMP]",
                                               "Creating screenshot [SCREEN_3.BMP]"}));
  auto bmp = ztest::ReadFile(ztest::TempDir() + "/SCREEN_2.BMP");
  // A 54-byte header and 64 * 64 pixels of 3 bytes make 12342 bytes. Rows of 192 bytes are already
  // a multiple of 4 and need no padding.
  ASSERT_EQ(bmp.size(), 54u + 64u * 64u * 3u);
  EXPECT_EQ(bmp[0], 'B');
  DrawFrames(1);  // no request: nothing more
  EXPECT_EQ(printed.size(), 3u);
  g_ScreenshotJpeg = 1;
  D3DInterface::RequestScreenshot(nullptr);
  DrawFrames(1);
  // Numbers are searched for each extension separately: JPG starts at 0 although the BMP numbers 0
  // to 3 are taken.
  EXPECT_EQ(printed.back(), "Creating screenshot [SCREEN_0.JPG]");
  EXPECT_TRUE(std::filesystem::exists(ztest::TempDir() + "/SCREEN_0.JPG"));
}

// Without folders of their own, screenshots go through the file index into
// its output folder, numbered past the names the index already knows.
TEST_F(D3DScreenTest, ScreenshotsGoToTheIndexOutputFolder) {
  // Other tests may leave screenshots in the temporary folder, and the check that nothing was
  // written there would then find them.
  for (const auto& entry : std::filesystem::directory_iterator(ztest::TempDir()))
    if (entry.path().filename().string().rfind("SCREEN_", 0) == 0) std::filesystem::remove(entry.path());
  std::filesystem::create_directories(ztest::TempDir() + "/game");
  std::filesystem::create_directories(ztest::TempDir() + "/out");
  // Written before the index is built, so that the index knows the name and numbering starts at 1.
  ztest::WriteTextFile("out/SCREEN_0.BMP", "taken");
  // Kept so that the settings reader can be put back after the index is shut down, as it is shared
  // with other tests.
  FileSettingsReader savedReader = CFileManager::GetSettingsReader();
  zfix::InitIndex(zfix::RootForm(ztest::TempDir() + "/game") + "/");
  ASSERT_TRUE(CFileManager::IsActive());
  for (int i = 0; i < 2; ++i) {
    D3DInterface::RequestScreenshot(nullptr);
    DrawFrames(1);
  }
  g_ScreenshotJpeg = 1;
  for (int i = 0; i < 2; ++i) {
    D3DInterface::RequestScreenshot(nullptr);
    DrawFrames(1);
  }
  CFileManager::Shutdown();
  CFileManager::SetSettingsReader(savedReader);
  std::string out = ztest::TempDir() + "/out/";
  for (const char* name : {"SCREEN_1.BMP", "SCREEN_2.BMP", "SCREEN_0.JPG", "SCREEN_1.JPG"}) {
    // Each file must be in the output folder and must not also turn up in the temporary folder
    // above it.
    EXPECT_TRUE(std::filesystem::exists(out + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(ztest::TempDir() + "/" + name)) << name;
  }
  EXPECT_EQ(ztest::ReadFile(out + "SCREEN_1.BMP").size(), 54u + 64u * 64u * 3u);
  std::filesystem::remove_all(ztest::TempDir() + "/out");
  std::filesystem::remove_all(ztest::TempDir() + "/game");
}

TEST_F(D3DScreenTest, NamedScreenshotsPickTheFormatFromTheExtension) {
  g_D3DServices.outputDir = TempOutput;
  // The rows pin the rule down: .jpg counts in any case and even with letters after it, as in
  // c.jpgx, while .jpeg does not. Other names, with or without an extension, give a bitmap.
  struct Case {
    const char* name;
    bool jpeg;
  } cases[] = {{"a.jpg", true}, {"b.JpG", true}, {"c.jpgx", true}, {"d.jpeg", false}, {"e.png", false}, {"f", false}};
  for (const Case& c : cases) {
    D3DInterface::RequestScreenshot(c.name);
    DrawFrames(1);
    auto bytes = ztest::ReadFile(ztest::TempDir() + "/" + c.name);
    ASSERT_GT(bytes.size(), 2u) << c.name;
    // Looks at the content and not the name: JPEG data starts with FF D8, a bitmap with the
    // letters BM.
    EXPECT_EQ(bytes[0] == 0xFF && bytes[1] == 0xD8, c.jpeg) << c.name;
    EXPECT_EQ(bytes[0] == 'B' && bytes[1] == 'M', !c.jpeg) << c.name;
  }
}

TEST_F(D3DScreenTest, GetPixelsCopiesAnInclusiveRectangle) {
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF111111, 1.0f, 0);
  // Right and bottom of a clear rectangle are exclusive, so this fills x 2 to 3 and y 3 to 4.
  D3DRECT r{2, 3, 4, 5};
  device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  uint32_t px[3 * 3];
  // Here right and bottom are included: x 1 to 3 and y 2 to 4 give 3 x 3 pixels, row by row. Pixel
  // (x, y) is at (y - 2) * 3 + (x - 1), so (2, 3) is px[4].
  ASSERT_EQ(D3DInterface::GetPixels(1, 2, 3, 4, px), 1);
  EXPECT_EQ(px[0], 0xFF111111u);  // (1, 2)
  EXPECT_EQ(px[4], 0xFF00FF00u);  // (2, 3)
  EXPECT_EQ(px[8], 0xFF00FF00u);  // (3, 4)
  // The last valid coordinate on a 64 x 64 surface is 63, so 64 is refused.
  EXPECT_EQ(D3DInterface::GetPixels(60, 60, 64, 64, px), 0);  // right and bottom past the surface
}

TEST_F(D3DScreenTest, GetPixelsWithMultisamplingInAWindowFails) {
  // The multisample level is settled at creation, so the device from SetUp has to go before the
  // new profile and level can take effect.
  D3DInterface::Shutdown(0);
  D3D9AdapterProfile p = D3D9_DefaultAdapterProfile();
  p.multisampleTypes = 1u << 2;
  D3D9_SetAdapterProfile(&p);
  g_MultisampleLevel = 2;
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  static std::vector<std::string> printed;
  printed.clear();
  g_D3DServices.print = [](const char* t) { printed.push_back(t); };
  uint32_t px[4];
  EXPECT_EQ(D3DInterface::GetPixels(0, 0, 1, 1, px), 0);
  EXPECT_EQ(printed, std::vector<std::string>{"Get pixels for FSAA works ONLY in fullscreen mode !"});
}

TEST_F(D3DScreenTest, GammaRampOnlyInFullScreen) {
  // The device from SetUp is windowed, so both calls must refuse.
  EXPECT_EQ(D3DInterface::CanSetGamma(), 0);
  EXPECT_EQ(D3DInterface::SetGamma(1, 1, 1), 0);
  D3DInterface::Shutdown(0);
  ASSERT_EQ(Create(D3D9_BACKEND_NULL, 64, 64, 1), 1);
  ASSERT_EQ(D3DInterface::CanSetGamma(), 1);
  D3DInterface::SetGamma(1.0f, 2.2f, 0.5f);
  D3DGAMMARAMP ramp;
  D3DInterface::GetDevice()->GetGammaRamp(0, &ramp);
  // With gamma 1 the ramp is a straight line in steps of 256. It ends at 255 * 256 = 65280, and
  // the other curves share that end whatever their gamma.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(ramp.red[i], i * 256) << i;
  EXPECT_EQ(ramp.green[0], 0);
  EXPECT_EQ(ramp.green[255], 65280);
  EXPECT_EQ(ramp.blue[255], 65280);
  EXPECT_LT(ramp.blue[128], ramp.red[128]);  // gamma 0.5 darkens the middle
}

TEST_F(D3DScreenTest, StatisticsWithoutElapsedTimeAverageZero) {
  D3DInterface::StartStatistics();
  DrawFrames(3);
  D3DInterface::StopStatistics();
  int32_t frames = 0, elapsed = -1;
  float average = -1, lowest, highest, draws, switches;
  D3DInterface::GetStatistics(&frames, &elapsed, &average, &lowest, &highest, &draws, &switches);
  EXPECT_EQ(frames, 3);
  // On the null backend three frames can finish within the same millisecond, and the average must
  // then be 0 and not a division by zero. When time has passed, the average depends on the machine
  // and is not checked.
  if (elapsed == 0) {
    EXPECT_EQ(average, 0.0f);
  }
  // A new run with no frames must read 0, so starting again drops the three frames counted before.
  D3DInterface::StartStatistics();
  D3DInterface::StopStatistics();
  D3DInterface::GetStatistics(&frames, &elapsed, &average, &lowest, &highest, &draws, &switches);
  EXPECT_EQ(frames, 0);
  if (elapsed == 0) {
    EXPECT_EQ(average, 0.0f);
  }
  // Filled beforehand, so an empty result shows that the call replaces what the caller's vector
  // held.
  std::vector<std::pair<int32_t, int32_t>> history{{1, 2}};
  D3DInterface::GetStatisticsHistory(&history);
  EXPECT_TRUE(history.empty());
}

TEST_F(D3DScreenTest, MultisampleSwitchOnlyActsWithMultisampling) {
  D3DInterface::SetMultisample(0);
  DWORD v;
  device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &v);
  // This state is on by default in Direct3D, so a 1 shows that the request to switch it off was
  // ignored.
  EXPECT_EQ(v, 1u);  // no multisampling in use: nothing changes
}

}  // namespace
