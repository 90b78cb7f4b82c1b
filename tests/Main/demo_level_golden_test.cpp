// The demo test level through the level view with a test camera, on OpenGL (headless): the demo
// data's level file with its terrain, water reflecting the sky cube map, the
// lava pool, rain and a trail, compared with a kept image within a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "view/game_view.h"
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
#include "tests/support/kept_image.h"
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
    InstallGameView();
    g_SkySettings = c_SKY_SETTINGS{};
    g_WaterAndSky = 0;  // reflections read the sky cube map
    g_WaterRandomState = 1;  // the same waves and drops whatever ran before
    g_WaterGaussian = WaterGaussian{};
    c_WATER_WAVES_MANAGER::Create();
    TrailManagerCreate();
  }
  void TearDown() override {
    GameViewShowWorld(nullptr);
    LevelManagerDestroy();
    TrailManagerDestroy();
    c_WATER_WAVES_MANAGER::Destroy();
    g_SkySettings = c_SKY_SETTINGS{};
    g_WaterAndSky = 1;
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
};

TEST_F(DemoLevelGL, PondLavaRainAndTrailMatchTheKeptImage) {
  CWorld world;
  ASSERT_EQ(world.LoadLevelFile((DemoFolder() / "Levels" / "test64.lnd").string().c_str()), 1);
  GameViewShowWorld(&world);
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

  kept_image::ExpectMatches(frame, kSize, "demo_level.png", "tests/Main/golden/demo_level.png", 3.0, 50, true);
}

}  // namespace demo_level_golden_test
