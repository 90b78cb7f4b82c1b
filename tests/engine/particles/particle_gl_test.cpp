// The demo effects drawn by the renderer on OpenGL (headless) over the
// viewer's ground, each at two times, compared with kept images within a
// tolerance. Z4410_RENDER_OUT names a folder to keep the frames in (to renew
// the kept images).
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/Misc/file_stream.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tests/engine/particles/particle_draw_support.h"
#include "tools/viewer/viewer_scene.h"

namespace particle_gl_test {

constexpr int kSize = 64;

// A soft round spot, white, alpha falling to the rim: the stand-in for every
// texture an effect names.
D3DTexture* SpotTexture(const char*, int32_t, int32_t, int32_t) {
  D3DTexture* t = D3DInterface::CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (!t) return nullptr;
  uint32_t pixels[16 * 16];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = (x - 7.5f) / 7.5f, dy = (y - 7.5f) / 7.5f;
      const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      pixels[y * 16 + x] = (uint32_t(a * 255) << 24) | 0xFFFFFFu;
    }
  t->CopyPixels(pixels, nullptr);
  return t;
}
void ReleaseSpot(D3DTexture* t) { D3DInterface::ReleaseTexture(t); }

int SunColours(float* ambient, float* diffuse) {
  for (int i = 0; i < 4; ++i) ambient[i] = 0.6f, diffuse[i] = 0.8f;
  return 1;
}

class ParticleGL : public rendertest::RenderTest {
 protected:
  ParticleGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(viewer_scene::Scene::WriteEffects(root));
    WriteEffect("Particles.efx", particle_draw_support::ReadSource("data/particles/Particles.efx"));
    scene.Build();
    ParticleRendererInstallServices();
    ParticleRendererInit(65535);
    ParticleSetTextureHooks(SpotTexture, ReleaseSpot);
    ParticleSetSunColours(SunColours);
    ParticleSetGroundTest([](int32_t, int32_t, int32_t) { return 1; });  // the whole view is ground
  }
  void TearDown() override {
    ParticleRendererShutdown();
    ParticleSetTextureHooks(nullptr, nullptr);
    ParticleSetSunColours(nullptr);
    ParticleSetGroundTest(nullptr);
    g_RendererEffectHooks = RendererEffectHooks{};
    scene.Destroy();
    RenderTest::TearDown();
  }

  // The effect written by the prt tool from its readable description.
  std::unique_ptr<c_PARTICLE_EFFECT> LoadDemo(const std::string& name) {
    const std::string out = ztest::TempDir() + "/" + name + ".prt";
    std::string log;
    if (ztest::RunCommand(ztest::ToolPath("prt") + " write " + Z_SOURCE_DIR + "/data/particles/" + name + ".txt " +
                              out + " 2>&1",
                          &log) != 0)
      return nullptr;
    auto e = std::make_unique<c_PARTICLE_EFFECT>();
    CDiskStream s(out.c_str(), STREAM_READ, 0, -1, 4096);
    if (!e->Read(&s, 1)) return nullptr;
    e->RefCount = 1000;  // held by the test
    return e;
  }

  std::vector<uint32_t> Render(c_ENTITY_PARTICLE* entity) {
    c_RENDERER* r = c_RENDERER::Get();
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    // The camera looks along +y, 31 degrees down (view pitch 64 - 22).
    scene.camera.Setup(Vec4(0, -150, 110), Vec4(0, 1, -0.6f), Vec4(0, 0, 1), 1.0f, 45.0f, 1.0f, 1000.0f, 0);
    scene.camera.SetUseTarget(1);
    scene.camera.SetTarget(0, 0, 20, 0);
    const int32_t rect[4] = {0, 0, kSize, kSize};
    TransformSetViewport(rect, 0, 42, 0);
    LevelEntityList visible = scene.visible;
    visible.push_back(entity);
    entity->Update();
    r->SetViewport(0, 0, kSize, kSize);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF6080A0u, 1.0f, 0);
    d->BeginScene();
    r->ResetScene();
    r->SetScene(&scene.camera, nullptr, nullptr, &visible, &marks);
    r->PrepareFrame();
    r->RenderFrame();
    d->EndScene();
    ParticleRendererEndFrame();
    std::vector<uint32_t> pixels((size_t)kSize * kSize);
    D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, pixels.data());
    return pixels;
  }

  static std::vector<uint8_t> ToBGRA(const std::vector<uint32_t>& p) {
    std::vector<uint8_t> out(p.size() * 4);
    for (size_t i = 0; i < p.size(); ++i)
      for (int k = 0; k < 4; ++k) out[i * 4 + k] = (uint8_t)(p[i] >> (8 * k));
    return out;
  }

  // Mean channel difference against the kept image and pixels off by more than 48.
  void Compare(const std::string& name, const std::vector<uint32_t>& frame) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(d3dximg::EncodePNG(ToBGRA(frame).data(), kSize, kSize, &png));
    const char* out = getenv("Z4410_RENDER_OUT");
    std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/" + name, std::ios::binary)
        .write((const char*)png.data(), (std::streamsize)png.size());
    std::ifstream in(std::string(Z_SOURCE_DIR) + "/tests/engine/particles/golden/" + name, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no kept image for " << name;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d3dximg::Image image;
    ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), S_OK);
    ASSERT_EQ(image.width, (uint32_t)kSize);
    std::vector<uint32_t> golden(kSize * kSize);
    std::memcpy(golden.data(), image.Level(0, 0).data(), golden.size() * 4);
    double sum = 0;
    int bad = 0;
    for (size_t i = 0; i < golden.size(); ++i) {
      int worst = 0;
      for (int k = 0; k < 3; ++k) {
        const int diff = std::abs((int)((frame[i] >> (8 * k)) & 255) - (int)((golden[i] >> (8 * k)) & 255));
        sum += diff;
        worst = std::max(worst, diff);
      }
      bad += worst > 48;
    }
    EXPECT_LT(sum / (golden.size() * 3.0), 2.0) << name;
    EXPECT_LT(bad, kSize * kSize / 100) << name;
  }

  viewer_scene::Scene scene;
  LevelMarkList marks;
};

TEST_F(ParticleGL, DemoEffectsMatchTheKeptImagesAtTwoTimes) {
  for (const char* name : {"smoke", "fire", "sparks", "dust", "placement_ring"}) {
    auto effect = LoadDemo(name);
    ASSERT_NE(effect, nullptr) << name;
    // Particles draw from their own stream: the same seed gives the same frames.
    g_RandomStreams[kParticleRandomStream - 1] = 12345;
    c_PARTICLE_INSTANCE* inst = nullptr;
    if (std::string(name) == "placement_ring") {
      // A ring instance: one circle of markers, moved to the effect's point.
      c_PARTICLE_RING_INSTANCE* ring = ParticleRingInstanceAlloc();
      ring->StartRing(effect.get(), 256);
      const uint16_t point[3] = {0, 0, 4096 + 256};
      const int32_t area[4] = {0, 0, 256, 256};
      ring->MoveRing(point, 0, area, 4096 + 256);
      inst = ring;
    } else {
      inst = ParticleInstanceAlloc();
      inst->Start(effect.get());
    }
    inst->Position[0] = 0, inst->Position[1] = -128, inst->Position[2] = 4096 + 256;
    c_ENTITY_PARTICLE entity(inst);
    entity.SetPosition(Vec4(0, -12, 24));  // the instance's point in world units
    int frame = 0;
    for (int at : {8, 16}) {
      for (; frame < at; ++frame) inst->Update(nullptr, nullptr);
      Compare(std::string(name) + "_" + std::to_string(at) + ".png", Render(&entity));
    }
  }
}

}  // namespace particle_gl_test
