// Screen bitmaps on OpenGL (headless llvmpipe): each blend mode's pixels over
// a known background, from a texture loaded through the engine.
#include <algorithm>
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DBitmap.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/support/test_support.h"

namespace d3d_texture_gl_test {

using namespace d3dtest;

// Draws textured quads through the engine on an OpenGL device and reads single pixels back to
// check what reached the target. One test computes the expected colour with its own blend formula
// and compares it for three blend modes; the other loads a mipmapped file whose levels differ in
// colour and steps through them. Both create the device first, then the state manager and the
// settings, and only then write and load their file.
class D3DTexturesOnGL : public EngineDeviceTest {
 protected:
  // Runs also when a test stops at a failed assertion, so both Destroy calls can come before their
  // Create. The settings outlast the base class's teardown, while the state manager goes before
  // it.
  void TearDown() override {
    D3DStateManager::Destroy();
    EngineDeviceTest::TearDown();
    EngineSettings::Destroy();
  }
};

// The pixel a blend mode gives for source s (alpha a) over destination d, per channel in 0..255.
uint32_t Blend(int32_t mode, uint32_t source, uint32_t destination) {
  double a = (source >> 24) / 255.0;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    double s = (source >> shift & 0xFF) / 255.0, d = (destination >> shift & 0xFF) / 255.0, r;
    // With texel 0x80FF8040 over 0xFF4080C0, add gives 0xFF8080B0, multiply 0xFF404030 and blend
    // 0xFFA08080. Add weakens the destination by the source colour, not by its alpha.
    if (mode == D3DBitmap::BLEND_ADD) r = s * a + d * (1 - s);
    else if (mode == D3DBitmap::BLEND_MULTIPLY) r = s * d;
    else r = s * a + d * (1 - a);
    out |= (uint32_t)std::lround(std::clamp(r, 0.0, 1.0) * 255) << shift;
  }
  return out;
}

TEST_F(D3DTexturesOnGL, EachBlendModeGivesItsPixels) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 64, 64), 1);
  D3DStateManager::Create();
  EngineSettings::Create();
  EngineSettings::SetDataPath(ztest::TempDir().c_str());
  const uint32_t texel = 0x80FF8040u, background = 0xFF4080C0u;
  d3dximg::Image img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = 8;
  img.data.assign(1, std::vector<uint8_t>(8 * 8 * 4));
  for (size_t i = 0; i < img.data[0].size(); i += 4) memcpy(&img.data[0][i], &texel, 4);
  std::vector<uint8_t> dds;
  d3dximg::WriteDDS(img, &dds);
  std::string path = ztest::WriteFile("ui/glass.dds", dds);
  for (int32_t mode : {D3DBitmap::BLEND_ADD, D3DBitmap::BLEND_MULTIPLY, D3DBitmap::BLEND_BLEND}) {
    D3DBitmap bitmap(path.c_str(), 0, 0, mode, 0xFFFFFFFF);
    bitmap.linearFilter = 0;
    D3DInterface::BeginFrame(1);
    D3DInterface::BeginScene(1);
    D3DInterface::GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    // An 8 x 8 bitmap at (8, 8) covers pixels 8 to 15, so (12, 12) lies inside it and (20, 20)
    // still shows the cleared background.
    bitmap.Draw(8, 8, -1, nullptr, 0, 1);
    D3DInterface::EndScene(0);
    uint32_t inside[1], outside[1];
    ASSERT_EQ(D3DInterface::GetPixels(12, 12, 12, 12, inside), 1);
    ASSERT_EQ(D3DInterface::GetPixels(20, 20, 20, 20, outside), 1);
    uint32_t expected = Blend(mode, texel, background);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_NEAR((int)(inside[0] >> shift & 0xFF), (int)(expected >> shift & 0xFF), 2)
          << "mode " << mode << " channel " << shift / 8 << std::hex << " got " << inside[0] << " expected " << expected;
    EXPECT_EQ(outside[0] & 0xFFFFFF, background & 0xFFFFFF) << "mode " << mode;
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(D3DTexturesOnGL, DxtLevelsReachTheScreenAndSetLodPicksTheLevel) {
  ASSERT_EQ(Create(D3D9_BACKEND_OPENGL, 64, 64), 1);
  D3DStateManager::Create();
  EngineSettings::Create();
  EngineSettings::SetDataPath(ztest::TempDir().c_str());
  // Level 0 red, level 1 blue, level 2 green: colours DXT1 keeps exactly.
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu};
  d3dximg::Image img;
  img.format = D3DFMT_DXT1;
  img.width = img.height = 8;
  img.levels = 4;
  for (uint32_t l = 0; l < 4; ++l) {
    uint32_t edge = 8 >> l;
    // DXT1 takes 8 bytes for each started 4 x 4 block: 32 bytes for the 8 x 8 level and 8 bytes
    // for each smaller one, down to 1 x 1.
    std::vector<uint8_t> bgra((size_t)edge * edge * 4), blocks((size_t)d3dximg::LevelBytes(D3DFMT_DXT1, edge, edge));
    for (size_t i = 0; i < bgra.size(); i += 4) memcpy(&bgra[i], &colours[l], 4);
    d3dximg::CompressDXT(bgra.data(), edge, edge, edge * 4, D3DFMT_DXT1, blocks.data());
    img.data.push_back(blocks);
  }
  std::vector<uint8_t> dds;
  d3dximg::WriteDDS(img, &dds);
  std::string path = ztest::WriteFile("lod/levels.dds", dds);
  D3DTexture* t = D3DInterface::LoadTexture(path.c_str(), 1, 0, D3DFMT_UNKNOWN, 0, 0, 0);
  ASSERT_NE(t->GetD3DTexture(), nullptr);
  // Going back to 0 at the end shows that a coarser setting does not stick.
  for (int32_t lod : {0, 1, 2, 0}) {
    t->SetLOD(lod);
    D3DInterface::BeginFrame(1);
    D3DInterface::BeginScene(1);
    // The 8-pixel texture is stretched over 32 pixels, so sampling takes the most detailed level
    // allowed and SetLOD alone decides the colour.
    D3DInterface::DrawScreenQuad(t, 8, 40, 8, 40, 0, 1, 0, 1, 0xFFFFFFFF, 0, 1, 0, 0, 0);
    D3DInterface::EndScene(0);
    uint32_t px[1];
    ASSERT_EQ(D3DInterface::GetPixels(20, 20, 20, 20, px), 1);
    EXPECT_EQ(px[0], colours[lod]) << "level of detail " << lod;
  }
  t->Release();
  EXPECT_TRUE(Errors().empty());
}

}  // namespace d3d_texture_gl_test
