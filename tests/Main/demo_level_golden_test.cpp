// The demo level as the level view shows it, on OpenGL (headless): the demo
// data's level file with its terrain, water reflecting the sky cube map, the
// lava pool, rain and a trail, compared with a kept image within a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Main/level_view.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Atmosphere/skybox.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Trails/trails.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/Water/water_random.h"
#include "engine/3dCore/Water/water_waves.h"
#include "game/world/world.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/Render/render_support.h"

namespace demo_level_golden_test {

constexpr int kSize = 64;  // the test device's back buffer

std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

class DemoLevelGL : public rendertest::RenderTest {
 protected:
  DemoLevelGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    if (!std::filesystem::exists(DemoFolder() / "Levels" / "test64.lnd")) GTEST_SKIP() << "demo data not built";
    EngineSettings::SetDataPath(DemoFolder().string().c_str());
    AtmosphereInstallHooks();
    InstallLevelView();
    g_SkySettings = c_SKY_SETTINGS{};
    g_SkySettings.fullReflection = 0;  // reflections read the sky cube map
    g_WaterRandomState = 1;  // the same waves and drops whatever ran before
    g_WaterGaussian = WaterGaussian{};
    c_WATER_WAVES_MANAGER::Create();
    TrailManagerCreate();
  }
  void TearDown() override {
    LevelViewShowWorld(nullptr);
    LevelManagerDestroy();
    TrailManagerDestroy();
    c_WATER_WAVES_MANAGER::Destroy();
    g_SkySettings = c_SKY_SETTINGS{};
    g_RendererTerrainHooks = RendererTerrainHooks{};
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_RendererEffectHooks = RendererEffectHooks{};
    g_WaterMaterialHooks = WaterMaterialHooks{};
    g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{};
    g_LevelPartHooks = LevelPartHooks{};
    g_EngineConsoleHooks = EngineConsoleHooks{};
    g_WaterShaderHooks = WaterShaderHooks{};
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { m->Draw(); };
    g_D3DServices.waterWavesCreate = nullptr;
    g_D3DServices.waterWavesDestroy = nullptr;
    g_D3DServices.waterWavesInvalidate = nullptr;
    g_D3DServices.waterWavesRestore = nullptr;
    g_D3DServices.waterWavesBeginFrame = nullptr;
    RenderTest::TearDown();
  }
  static int Channel(uint32_t p, int k) { return (int)((p >> (8 * k)) & 0xFF); }
};

TEST_F(DemoLevelGL, PondLavaRainAndTrailMatchTheKeptImage) {
  CWorld world;
  ASSERT_EQ(world.LoadLevelFile((DemoFolder() / "Levels" / "test64.lnd").string().c_str()), 1);
  LevelViewShowWorld(&world);
  c_LEVEL* level = LevelGetCurrent();
  ASSERT_NE(level, nullptr);
  auto* terrain = dynamic_cast<c_TERRAIN*>(level->GetTerrain());
  ASSERT_NE(terrain, nullptr);
  ASSERT_EQ(terrain->HasCellWater(30, 30), 1);
  ASSERT_EQ(terrain->GetCell(39, 23)->water->params.field[WATER_FIELD_LAVA_TYPE].i, 1);
  auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere());
  ASSERT_NE(atmosphere, nullptr);
  ASSERT_NE(atmosphere->GetSky(), nullptr);
  atmosphere->rainIntensity = 0.1f;
  // Drops wide and long enough to cover pixels of the small frame.
  const float savedRain[2] = {g_RainSettings[PRECIP_WIDTH], g_RainSettings[PRECIP_LENGTH]};
  g_RainSettings[PRECIP_WIDTH] = 0.2f;
  g_RainSettings[PRECIP_LENGTH] = 3.0f;

  // Over the pond towards the lava pool, seeing the sky.
  c_ENTITY_CAMERA view;
  view.Setup(Vec4(600, 400, 270), Vec4(0, 1, 0), Vec4(0, 0, 1), 1.0f, 60.0f, 4.0f, 2400.0f, 0);
  view.SetUseTarget(1);
  view.SetTarget(850, 660, 160, 0);
  LevelSetCamera(&view);
  c_TRAIL* trail = TrailManagerCreateTrail(0, 10.0f);
  ASSERT_NE(trail, nullptr);
  for (int k = 0; k <= 10; ++k) trail->AddPoint(660.0f + 12.0f * k, 500.0f + 4.0f * k, 1);

  // A second of rain before the pictured frames spreads the drops through their box.
  for (uint32_t ms = 33; ms < 1000; ms += 33) atmosphere->UpdatePrecipitation(ms, g_RainSettings, 0);
  r->SetViewport(0, 0, kSize, kSize);
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  for (int32_t tick = 30; tick <= 33; ++tick) {  // fixed engine times; later frames have the cube map and waves
    D3DInterface::BeginFrame(tick);
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    LevelUpdateFrame(0);
    LevelPrepareFrame(1);
    LevelRender();
    d->EndScene();
  }
  std::vector<uint32_t> frame(kSize * kSize);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, frame.data()), 1);
  TrailManagerDeleteTrail(trail);
  g_RainSettings[PRECIP_WIDTH] = savedRain[0];
  g_RainSettings[PRECIP_LENGTH] = savedRain[1];

  std::vector<uint8_t> bgra(frame.size() * 4), png;
  for (size_t i = 0; i < frame.size(); ++i) {
    for (int k = 0; k < 3; ++k) bgra[i * 4 + k] = (uint8_t)(frame[i] >> (8 * k));
    bgra[i * 4 + 3] = 0xFF;
  }
  ASSERT_TRUE(d3dximg::EncodePNG(bgra.data(), kSize, kSize, &png));
  // Z4410_RENDER_OUT names a folder to keep this frame in (to renew the kept image).
  const char* out = std::getenv("Z4410_RENDER_OUT");
  std::ofstream(std::string(out ? out : ztest::TempDir().c_str()) + "/demo_level.png", std::ios::binary)
      .write((const char*)png.data(), (std::streamsize)png.size());
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/tests/Main/golden/demo_level.png", std::ios::binary);
  ASSERT_TRUE(in.good()) << "no kept image; this frame is in " << ztest::TempDir();
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), S_OK);
  ASSERT_EQ(image.width, (uint32_t)kSize);
  std::vector<uint32_t> golden(kSize * kSize);
  std::memcpy(golden.data(), image.Level(0, 0).data(), golden.size() * 4);
  double sum = 0;
  int bad = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int diff = std::abs(Channel(frame[i], k) - Channel(golden[i], k));
      sum += diff;
      worst = std::max(worst, diff);
    }
    bad += worst > 48;
  }
  EXPECT_LT(sum / (double)(frame.size() * 3), 3.0);
  EXPECT_LT(bad, kSize * kSize / 50);
}

}  // namespace demo_level_golden_test
