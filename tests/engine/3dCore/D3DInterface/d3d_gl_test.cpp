// The device object on OpenGL (headless): calibration, pixel-exact quads,
// render-to-texture through the engine, and drawing after a simulated loss.
#include <cstring>

#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"

namespace {

using namespace d3dtest;

// Checks rendered pixels by reading them back from the back buffer. Calibration fills
// g_QuadOffsets, DrawCalibrated applies one row of it to a quad, and ExpectCalibratedQuadsExact
// compares the quad with the texels it was made from. The other tests draw into a render texture
// and then put that texture on screen, once in normal running and once after a simulated device
// loss. Each test has to create the device first, and the calibrated draws need the offsets
// measured before them.
class D3DOnGL : public EngineDeviceTest {
 protected:
  // Draws a texture with the measured offsets of a filter row at (x, y), 1:1.
  void DrawCalibrated(D3DTexture* t, int row, float x, float y, float size) {
    // With x = 100, size = 32 and a corner offset of -0.5, the left edge goes to 99.5; the right
    // edge is 132 plus farCorner.
    const QuadOffset& q = g_QuadOffsets[row];
    D3DInterface::DrawScreenQuad(t, x + q.corner, x + size + q.farCorner, y + q.corner, y + size + q.farCorner,
                                 q.textureStart, 1 + q.textureEnd, q.textureStart, 1 + q.textureEnd, 0xFFFFFFFF, 0,
                                 row == 0 ? 1 : 2, 1, 0, 0);
  }

  // Neighbouring texels differ clearly: one step right adds 37 to red and 91 to green, modulo 256,
  // so a quad shifted by a texel cannot pass a tolerance of 1. The caller releases the texture.
  D3DTexture* Pattern(int size, std::vector<uint32_t>* texels) {
    texels->resize((size_t)size * size);
    for (int i = 0; i < size * size; ++i)
      (*texels)[i] = 0xFF000000u | ((uint32_t)(i * 37) & 0xFF) << 16 | ((uint32_t)(i * 91) & 0xFF) << 8 | (uint32_t)(i & 0xFF);
    D3DTexture* t = D3DInterface::CreateTexture(size, size, 0, 0, D3DFMT_X8R8G8B8, 0, 0);
    t->CopyPixels(texels->data(), nullptr);
    return t;
  }

  void ExpectCalibratedQuadsExact() {
    std::vector<uint32_t> texels;
    D3DTexture* t = Pattern(32, &texels);
    for (int row = 0; row < 2; ++row) {
      D3DInterface::BeginFrame(1);
      D3DInterface::BeginScene(1);
      DrawCalibrated(t, row, 100, 60, 32);
      D3DInterface::EndScene(0);
      std::vector<uint32_t> px(34 * 34);
      // Both corners are inclusive: 99 to 132 is 34 pixels, the 32 of the quad plus one on each
      // side. The quad's first pixel is therefore px[35].
      ASSERT_EQ(D3DInterface::GetPixels(99, 59, 132, 92, px.data()), 1);
      int wrong = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) wrong += !Near(px[(size_t)(y + 1) * 34 + x + 1], texels[(size_t)y * 32 + x], 1);
      EXPECT_EQ(wrong, 0) << "filter row " << row;
      // The first and last rows of the block lie just outside the quad and must be opaque black,
      // which catches a quad that spills over vertically.
      for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(px[i], 0xFF000000u) << "row above, " << i;
        EXPECT_EQ(px[(size_t)33 * 34 + i], 0xFF000000u) << "row below, " << i;
      }
    }
    t->Release();
  }

  // Compares blue, green and red separately and ignores alpha, as the shift stops at 16.
  static bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
      int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }
};

TEST_F(D3DOnGL, CalibrationInTheBackBufferGivesPixelExactQuads) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 800, 600), 1);
  // Cleared so that offsets left by an earlier test cannot make the quads pass.
  memset(g_QuadOffsets, 0, sizeof(g_QuadOffsets));
  D3DInterface::CreateManagers(window);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ExpectCalibratedQuadsExact();
}

TEST_F(D3DOnGL, SmallBackBufferIsCalibratedOffScreen) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 640, 400), 1);
  // All bits set is a NaN, which equals nothing, so a checked field that calibration leaves
  // untouched fails below.
  memset(g_QuadOffsets, 0xFF, sizeof(g_QuadOffsets));  // not a candidate value
  D3DStateManager::Create();
  InitializeFaceAdjust();
  EXPECT_TRUE(Errors().empty());
  for (const QuadOffset& q : g_QuadOffsets) {
    EXPECT_TRUE(q.corner == 0.5f || q.corner == -0.5f || q.corner == 0.0f);
    // The two non-zero values are 1/64 and -1/64, each plus 1/65536. A float holds both exactly,
    // so == is sound here.
    EXPECT_TRUE(q.textureEnd == 0.0f || q.textureEnd == 0.0156402587890625f || q.textureEnd == -0.0156097412109375f);
  }
  // The back buffer was not drawn into.
  D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ExpectCalibratedQuadsExact();
}

TEST_F(D3DOnGL, RenderTextureThroughTheEngineThenDrawsIt) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 128, 128), 1);
  D3DInterface::CreateManagers(window);
  D3DTexture* target = D3DInterface::CreateTexture(32, 32, 0, 0, D3DFMT_X8R8G8B8, 1, 0);
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  D3DInterface::SetRenderTexture(target, 1, 0xFF0000FF);
  D3DInterface::DrawScreenQuad(nullptr, 0, 16, 0, 32, 0, 1, 0, 1, 0xFFFF0000, 0, 1, 0, 0, 0);  // left half red
  // The target has to be unbound before the next line samples it; Direct3D 9 does not define
  // reading a texture that is still being rendered to.
  D3DInterface::RestoreRenderTarget();
  DrawCalibrated(target, 0, 10, 20, 32);
  D3DInterface::EndScene(1);
  uint32_t px[32];
  // The texture sits at (10, 20), so this reads its row 10 and px[i] is its column i: 15 is the
  // last red column and 16 the first that keeps the blue clear colour.
  ASSERT_EQ(D3DInterface::GetPixels(10, 30, 41, 30, px), 1);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[15], 0xFFFF0000u);
  EXPECT_EQ(px[16], 0xFF0000FFu);
  EXPECT_EQ(px[31], 0xFF0000FFu);
  target->Release();
}

TEST_F(D3DOnGL, SimulatedLossRunsBothOrdersOnceAndDrawingResumes) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 64, 64), 1);
  D3DInterface::CreateManagers(window);
  // Static so that the captureless callbacks can reach them, and therefore reset by hand.
  static int lost, restored;
  lost = restored = 0;
  D3DInterface::SetDeviceLostCallback([] { ++lost; });
  D3DInterface::SetDeviceRestoredCallback([] { ++restored; });
  D3DTexture* target = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, 1, 0);
  D3D9_SimulateDeviceLoss(D3DInterface::GetDevice(), 2);
  ASSERT_EQ(D3DInterface::BeginFrame(1), 1);
  D3DInterface::BeginScene(1);
  D3DInterface::EndScene(1);
  int frames = 0, skipped = 0;
  // Ticks 2 and 3 are skipped, ticks 4 and 5 draw, and the loop ends. The limit of 10 stops it if
  // the device never comes back.
  for (int tick = 2; tick < 10 && frames < 2; ++tick) {
    if (!D3DInterface::BeginFrame(tick)) {
      ++skipped;
      continue;
    }
    ++frames;
    D3DInterface::BeginScene(1);
    // Filled again in every frame, because a render target's contents do not survive a device
    // reset. The same target pointer is used before and after the loss.
    D3DInterface::SetRenderTexture(target, 1, 0xFF00FF00);
    D3DInterface::RestoreRenderTarget();
    // The half-pixel shift lines texel centres up with pixel centres, so the quad covers pixels 0
    // to 15 and (8, 8) lies inside it.
    D3DInterface::DrawScreenQuad(target, -0.5f, 15.5f, -0.5f, 15.5f, 0, 1, 0, 1, 0xFFFFFFFF, 0, 1, 0, 0, 0);
    D3DInterface::EndScene(1);
  }
  EXPECT_EQ(skipped, 2);  // two tests report the loss, the third resets
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(restored, 1);
  uint32_t px[1];
  ASSERT_EQ(D3DInterface::GetPixels(8, 8, 8, 8, px), 1);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  target->Release();
}

}  // namespace
