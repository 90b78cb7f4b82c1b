// The viewer's scene on OpenGL (headless): a block casting its shadow on the
// ground under a tilted sun, compared with a kept image within a tolerance,
// and the post-effect compositions that keep it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/d3d9/d3dx9_image.h"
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

  viewer_scene::Scene scene;
};

TEST_F(RenderGL, ShadowedBlockMatchesTheKeptImage) {
  const std::vector<uint32_t> frame = scene.Render(0, kSize, kSize);
  std::vector<uint8_t> png;
  ASSERT_TRUE(d3dximg::EncodePNG(ToBGRA(frame).data(), kSize, kSize, &png));
  // Z4410_RENDER_OUT names a folder to keep this frame in (to renew the kept image).
  const char* out = getenv("Z4410_RENDER_OUT");
  std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/shadowed_block.png", std::ios::binary)
      .write((const char*)png.data(), (std::streamsize)png.size());
  std::ifstream in(Golden("shadowed_block.png"), std::ios::binary);
  ASSERT_TRUE(in.good()) << "no kept image; this frame is in " << ztest::TempDir();
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), S_OK);
  ASSERT_EQ(image.width, (uint32_t)kSize);
  std::vector<uint32_t> golden(kSize * kSize);
  std::memcpy(golden.data(), image.Level(0, 0).data(), golden.size() * 4);
  double mean;
  int bad;
  Compare(frame, golden, &mean, &bad);
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(bad, kSize * kSize / 100);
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
