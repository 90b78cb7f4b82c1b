// The viewer's scene on OpenGL (headless): a block casting its shadow on the
// ground under a tilted sun, compared with a kept image within a tolerance,
// and the post-effect compositions that keep it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/3dCore/Level/level.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tools/viewer/viewer_scene.h"

namespace render_gl_test {

constexpr int kSize = 64;

class RenderGL : public rendertest::RenderTest {
 protected:
  RenderGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(viewer_scene::Scene::WriteEffects(root));
    scene.Build();
  }
  void TearDown() override {
    scene.Destroy();
    RenderTest::TearDown();
  }
  static std::string Golden(const std::string& name) { return std::string(Z_SOURCE_DIR) + "/tests/engine/3dCore/Render/golden/" + name; }

  static std::vector<uint8_t> ToBGRA(const std::vector<uint32_t>& p) {
    std::vector<uint8_t> out(p.size() * 4);
    for (size_t i = 0; i < p.size(); ++i)
      for (int k = 0; k < 4; ++k) out[i * 4 + k] = (uint8_t)(p[i] >> (8 * k));
    return out;
  }
  static int Channel(uint32_t p, int k) { return (int)((p >> (8 * k)) & 0xFF); }
  // Mean of the absolute channel differences, and the number of pixels off by more than 48.
  static void Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, double* mean, int* bad) {
    double sum = 0;
    *bad = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int worst = 0;
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(Channel(a[i], k) - Channel(b[i], k));
        sum += d;
        worst = std::max(worst, d);
      }
      *bad += worst > 48;
    }
    *mean = sum / (double)(a.size() * 3);
  }

  // Compares a frame with the kept image `name` (written to Z4410_RENDER_OUT
  // or the temp folder first, to renew it).
  void ExpectKept(const std::vector<uint32_t>& frame, const std::string& name, double tolerance = 2.0) {
    kept_image::ExpectMatches(frame, kSize, name, "tests/engine/3dCore/Render/golden/" + name, tolerance);
  }

  viewer_scene::Scene scene;
};

TEST_F(RenderGL, ShadowedBlockMatchesTheKeptImage) { ExpectKept(scene.Render(0, kSize, kSize), "shadowed_block.png"); }

// Each shader effect has its own look, kept as an image; each also differs
// clearly from the plain picture, so a pass drawn without its shader fails.
TEST_F(RenderGL, ShaderEffectsMatchTheirKeptImages) {
  // Focus mask: bright in the middle, dark at the edges.
  std::vector<uint32_t> mask(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = (float)x - 31.5f, dy = (float)y - 31.5f;
      const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / 32.0f);
      const uint32_t v = (uint32_t)(255.0f * (1.0f - d));
      mask[(size_t)y * 64 + (size_t)x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  c_RENDERER* r = c_RENDERER::Get();
  if (r->m_radialMask) D3DInterface::ReleaseTexture(r->m_radialMask);
  r->m_radialMask = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  ASSERT_NE(r->m_radialMask, nullptr);
  r->m_radialMask->CopyPixels(mask.data(), nullptr);
  c_ENTITY_CAMERA& c = scene.camera;
  c.m_distortionJitter[0] = c.m_distortionJitter[1] = 0.0f;
  c.m_distortionStrength = 12.0f;
  c.m_distortionColour = c_VECTOR4{1.0f, 0.6f, 0.6f, 1.0f};
  c.m_distortionMix = 1.0f;  // the shader's picture alone
  const std::vector<uint32_t> plain = scene.Render(1, kSize, kSize);
  const struct {
    int32_t mode;
    const char* name;
    double unlike;  // least mean channel difference from the plain picture
  } kCases[] = {{2, "post_blur.png", 1.0},
                {3, "post_sepia.png", 20.0},
                {6, "post_distortion.png", 20.0},
                {7, "post_focus.png", 0.3}};  // blurred only where the mask is bright
  for (const auto& k : kCases) {
    const std::vector<uint32_t> frame = scene.Render(k.mode, kSize, kSize);
    ExpectKept(frame, k.name);
    double mean;
    int bad;
    Compare(frame, plain, &mean, &bad);
    EXPECT_GT(mean, k.unlike) << k.name << " looks like the plain picture";
  }
}

// The post-effect modes draw the view into the scene target: the sky drawn
// there must reach the screen (the top rows are sky in the plain picture).
TEST_F(RenderGL, PostEffectModesKeepTheSky) {
  const std::vector<uint32_t> plain = scene.Render(0, kSize, kSize);
  ASSERT_EQ(plain[kSize / 2] & 0xFFFFFFu, viewer_scene::Sky::kColour & 0xFFFFFFu);
  for (int32_t mode : {1, 2, 8}) {
    const std::vector<uint32_t> frame = scene.Render(mode, kSize, kSize);
    for (int x = 0; x < kSize; x += 8)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Channel(frame[x], k), Channel(plain[x], k), 6) << "mode " << mode << " x " << x;
  }
}

// The noise overlay lays the noise texture over the view: neighbouring
// pixels of the flat ground differ, which they do not without it.
TEST_F(RenderGL, NoiseOverlaySpeckles) {
  auto roughness = [](const std::vector<uint32_t>& p) {
    double sum = 0;
    for (int y = kSize - 12; y < kSize - 2; ++y)
      for (int x = 2; x < kSize - 2; ++x)
        sum += std::abs(Channel(p[(size_t)y * kSize + x], 1) - Channel(p[(size_t)y * kSize + x + 1], 1));
    return sum / (10.0 * (kSize - 4));
  };
  const double flat = roughness(scene.Render(0, kSize, kSize));
  scene.camera.m_noiseColour = c_VECTOR4{1, 1, 1, 0.8f};
  scene.camera.m_noiseRepeat[0] = scene.camera.m_noiseRepeat[1] = 1.0f;
  const double noisy = roughness(scene.Render(0, kSize, kSize));
  // Every frame: a new texture and offset.
  for (int i = 0; i < 4; ++i) EXPECT_GT(roughness(scene.Render(0, kSize, kSize)), flat + 4.0) << i;
  EXPECT_LT(flat, 1.0);
  EXPECT_GT(noisy, flat + 4.0);
}

class BorderTerrain : public c_LEVEL_TERRAIN {
 public:
  void PrepareFrame() override {}
  c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX&) override { return out = c_AABB{}; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  D3DTexture* map = nullptr;
};

// The debug switch lays the terrain's border-line map over the view's
// top-left quarter, blended by its alpha; the rest keeps the picture.
TEST_F(RenderGL, BorderMapViewCoversTheTopLeftQuarter) {
  const std::vector<uint32_t> plain = scene.Render(0, kSize, kSize);
  LevelManagerNewLevel("border");
  ASSERT_NE(LevelGetCurrent(), nullptr);
  auto* terrain = new BorderTerrain;  // the level owns it
  LevelGetCurrent()->SetTerrain(terrain);
  std::vector<uint32_t> texels(16 * 16, 0xFF2040C0u);
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) texels[(size_t)y * 16 + x] = 0x00FFFFFFu;  // clear lower-right quarter
  terrain->map = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  ASSERT_NE(terrain->map, nullptr);
  terrain->map->CopyPixels(texels.data(), nullptr);
  g_RendererTerrainHooks.borderLineMap = [](c_LEVEL_TERRAIN* t) { return static_cast<BorderTerrain*>(t)->map; };
  g_RendererSettings.borderMapView = 1;
  const std::vector<uint32_t> shown = scene.Render(0, kSize, kSize);
  g_RendererSettings.borderMapView = 0;
  g_RendererTerrainHooks.borderLineMap = nullptr;
  D3DInterface::ReleaseTexture(terrain->map);
  terrain->map = nullptr;
  EXPECT_EQ(c_RENDERER::Get()->GetPassLog().back(), "border map");
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[(size_t)y * kSize + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(shown, 12, 4), 0x2040C0u);
  EXPECT_EQ(at(shown, 4, 20), 0x2040C0u);
  EXPECT_EQ(at(shown, 28, 28), at(plain, 28, 28));  // under the clear texels
  EXPECT_EQ(at(shown, 40, 40), at(plain, 40, 40));
  EXPECT_EQ(at(shown, 12, 40), at(plain, 12, 40));
}

TEST_F(RenderGL, PostEffectCompositionsKeepThePicture) {
  const std::vector<uint32_t> plain = scene.Render(0, kSize, kSize);
  if (const char* out = getenv("Z4410_RENDER_OUT"))
    for (int mode : {1, 2, 3, 6, 7}) {
      std::vector<uint8_t> png;
      d3dximg::EncodePNG(ToBGRA(scene.Render(mode, kSize, kSize)).data(), kSize, kSize, &png);
      std::ofstream(std::string(out) + "/mode" + std::to_string(mode) + ".png", std::ios::binary)
          .write((const char*)png.data(), (std::streamsize)png.size());
    }
  double mean;
  int bad;
  // The off-screen modes draw into the scene target, which is not cleared
  // (the sky draws there): compare the ground, the lower three quarters.
  auto ground = [](const std::vector<uint32_t>& p) {
    return std::vector<uint32_t>(p.begin() + kSize * kSize / 4, p.end());
  };
  // Mode 1 shows the same picture through the scene target.
  const std::vector<uint32_t> composed = scene.Render(1, kSize, kSize);
  Compare(ground(composed), ground(plain), &mean, &bad);
  EXPECT_LT(mean, 6.0);  // 512 x 512 R5G6B5 stretched back to 64 x 64
  EXPECT_LT(bad, kSize * kSize / 20);
  // Sepia at strength 0 lays the plain scene fully over it: mode 1 again.
  scene.camera.m_sepiaStrength = 0.0f;
  Compare(scene.Render(3, kSize, kSize), composed, &mean, &bad);
  EXPECT_LT(mean, 1.0);
  // Distortion with mix 0 shows the plain scene too.
  scene.camera.m_distortionMix = 0.0f;
  Compare(scene.Render(6, kSize, kSize), composed, &mean, &bad);
  EXPECT_LT(mean, 1.0);
}

}  // namespace render_gl_test
