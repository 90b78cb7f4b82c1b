// The sky dome's geometry, the sky's renders and its cube-map schedule, and
// the atmosphere's sky management, fog states and precipitation draws, on the
// null device with the demo data's sky effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Atmosphere/skybox.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/shader_water.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace skybox_test {

TEST(SkyDome, DefaultStepsGiveTheFixedCounts) {
  SkyDome dome;
  SkyBuildDomeVertices(1.0f, 5.0f, 4.0f, 1.0f, 1.0f, &dome);
  EXPECT_EQ(dome.count, 6480);
  EXPECT_EQ(dome.filled, 6336);  // 22 rings of 72 quads
  ASSERT_EQ(dome.vertices.size(), 6486u);
  EXPECT_EQ(dome.count - 2, 6478);  // the strip's triangles
  // The last ring ends 88 degrees from the zenith; the unfilled rest repeats
  // its last vertex, so no triangle of the strip reaches the eye.
  EXPECT_NEAR(dome.vertices[6335].z, std::cos(88.0 * M_PI / 180.0), 1e-6);
  for (int i = 6336; i < 6480; ++i) {
    ASSERT_EQ(dome.vertices[i].x, dome.vertices[6335].x) << i;
    ASSERT_EQ(dome.vertices[i].z, dome.vertices[6335].z) << i;
  }
  // The zenith vertex and the base square.
  EXPECT_FLOAT_EQ(dome.vertices[0].z, 1.0f);
  EXPECT_FLOAT_EQ(dome.vertices[6480].x, -1.5f);
  EXPECT_FLOAT_EQ(dome.vertices[6480].y, 1.5f);
  EXPECT_FLOAT_EQ(dome.vertices[6485].y, -1.5f);
}

TEST(SkyDome, ConsoleStepsNeverOverrunOrHang) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float azimuth, elevation;
  } cases[] = {{0, 4}, {5, 0}, {0, 0}, {0.5f, 4}, {2.5f, 2.5f}, {7.3f, 4.9f}, {-5, 4}, {nan, 4}, {1000, 4}};
  for (const auto& c : cases) {
    SkyDome dome;
    SkyBuildDomeVertices(2.0f, c.azimuth, c.elevation, 1, 1, &dome);
    EXPECT_GE(dome.count, dome.filled) << c.azimuth << " " << c.elevation;
    EXPECT_EQ(dome.vertices.size(), (size_t)dome.count + 6);
    for (const SkyDomeVertex& v : dome.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.u));
  }
}

TEST(SkyColour, QuantisedThroughTheArgbWord) {
  const c_VECTOR4 q = SkyQuantiseColour(Vec4(0.5f, 2.0f, -1.0f, 1.0f));
  EXPECT_NEAR(q.x, 127.0f / 255, 1e-6);
  EXPECT_FLOAT_EQ(q.y, 1.0f);
  EXPECT_FLOAT_EQ(q.z, 0.0f);
}

std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SkyTest : public mattest::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    WriteEffect("sky.efx", ReadSource("data/sky/sky.efx"));
    g_SkySettings = c_SKY_SETTINGS{};
  }
  void TearDown() override {
    LevelManagerDestroy();
    g_SkySettings = c_SKY_SETTINGS{};
    // Put back what AtmosphereInstallHooks filled.
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_RendererRenderWaterQueue = nullptr;
    g_WaterMaterialHooks = WaterMaterialHooks{};
    g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{};
    g_LevelPartHooks.createAtmosphere = nullptr;
    g_EngineConsoleHooks = EngineConsoleHooks{};
    g_WaterShaderHooks.touchSkyCubemap = nullptr;
    g_D3DServices.waterWavesCreate = nullptr;
    g_D3DServices.waterWavesDestroy = nullptr;
    g_D3DServices.waterWavesInvalidate = nullptr;
    g_D3DServices.waterWavesRestore = nullptr;
    g_D3DServices.waterWavesBeginFrame = nullptr;
    MaterialTest::TearDown();
  }
  // A current level whose atmosphere is ours.
  c_ATMOSPHERE* MakeLevel() {
    AtmosphereInstallHooks();
    LevelManagerCreate();
    LevelManagerNewLevel(nullptr);
    return dynamic_cast<c_ATMOSPHERE*>(LevelGetCurrent()->GetAtmosphere());
  }
  std::vector<D3D9Event> Clears() {
    std::vector<D3D9Event> out;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_CLEAR) out.push_back(e);
    return out;
  }
};

TEST_F(SkyTest, EffectHasEveryTechniqueAndInput) {
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  ASSERT_NE(sky.Effect(), nullptr);
  for (int32_t i = 0; i < c_SHADER_SKYBOX::TECH_COUNT; ++i) EXPECT_NE(sky.Technique(i), nullptr) << i;
  EXPECT_FALSE(HasError("FXShadcer: Requied parameter not found"));
  for (const std::string& e : d3dtest::Errors()) EXPECT_EQ(e.find("FXShadcer"), std::string::npos) << e;
  EXPECT_EQ(sky.domeVertexCount, 6480);
  EXPECT_NE(sky.GetCubemap(), nullptr);
  EXPECT_EQ(sky.GetSunDomePosition().x, 0.0f);  // no level: the sun sits at the centre
}

TEST_F(SkyTest, CubeScheduleWithoutSpread) {
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  sky.Update();  // made dirty and wanted: all six faces
  EXPECT_EQ(sky.renderedFaces, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  sky.renderedFaces.clear();
  sky.SetMorph(0, 0, 0.5f);  // a change nobody asks for renders nothing ...
  sky.Update();
  EXPECT_TRUE(sky.renderedFaces.empty());
  EXPECT_EQ(sky.dirty, 1);
  sky.GetCubemap();  // ... until the cube map is wanted
  sky.Update();
  EXPECT_EQ(sky.renderedFaces.size(), 6u);
  sky.renderedFaces.clear();
  sky.SetMorph(2, 1, 0.5f);  // frame indices alone are not compared
  sky.GetCubemap();
  sky.Update();
  EXPECT_TRUE(sky.renderedFaces.empty());
  g_SkySettings.cubeForce = 1;
  sky.GetCubemap();
  sky.Update();
  EXPECT_EQ(sky.renderedFaces.size(), 6u);
}

TEST_F(SkyTest, CubeScheduleSpreadsFacesOverUpdates) {
  g_SkySettings.cubeSpread = 1;
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  sky.Update();  // all at once, then one run of single faces
  EXPECT_EQ(sky.renderedFaces.size(), 6u);
  sky.renderedFaces.clear();
  for (int i = 0; i < 3; ++i) sky.Update();
  EXPECT_EQ(sky.renderedFaces, (std::vector<int32_t>{1, 2, 3}));
  sky.SetMorph(0, 0, 0.5f);  // a change during the run: it finishes, one more run follows
  sky.GetCubemap();
  for (int i = 0; i < 12; ++i) sky.Update();
  EXPECT_EQ(sky.renderedFaces, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(sky.pendingFaces, 0);
  // Device loss and reset schedule everything again.
  sky.OnLostDevice();
  EXPECT_EQ(sky.pendingFaces, -1);
  EXPECT_EQ(sky.OnResetDevice(), 1);
  EXPECT_EQ(sky.cubeWanted, 1);
}

TEST_F(SkyTest, SwitchedOffSkyClearsToTheSunColour) {
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  g_SkySettings.enabled = 0;
  c_MATRIX m = mattest::Identity();
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  D3D9_ClearRecording(D3DInterface::GetDevice());
  sky.Render(m, m, 0);
  ASSERT_EQ(Clears().size(), 1u);
  EXPECT_EQ(Clears()[0].clearColor, 0xFF000000u);  // no atmosphere: opaque black
  c_ATMOSPHERE* a = MakeLevel();
  ASSERT_NE(a, nullptr);
  a->SetSunDiffuse(Vec4(1, 0.5f, 0, 0));
  D3D9_ClearRecording(D3DInterface::GetDevice());
  sky.Render(m, m, 1);
  ASSERT_EQ(Clears().size(), 1u);
  EXPECT_EQ(Clears()[0].clearColor, 0xFFFF7F00u);
}

// Drawn first, the sky's dome, sun billboard and base square; drawn behind
// the solid scene (the low-quality renderer) the base square is left out:
// below the horizon it would only fill what the ground left, which the
// frame's clear has filled.
TEST_F(SkyTest, FullRenderDrawsDomeSunAndBaseUnlessBehindTheScene) {
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  c_MATRIX m = mattest::Identity();
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  const struct {
    int32_t behind;
    std::vector<UINT> primitives;
  } rows[] = {{0, {6478, 2, 2}}, {1, {6478, 2}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.behind);
    g_RendererSkyBehindScene = row.behind;
    D3D9_ClearRecording(D3DInterface::GetDevice());
    sky.RenderFull(m, m, 0);
    g_RendererSkyBehindScene = 0;
    std::vector<UINT> primitives;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) primitives.push_back(e.primitiveCount);
    EXPECT_EQ(primitives, row.primitives);
  }
}

// The dome sits on the eye of the view it is drawn for, wherever the level's
// camera stands: seen off its centre the dome's rim grazes the line of sight
// and a star smears into a streak across the sky.
TEST_F(SkyTest, TheDomeIsCentredOnTheViewsEye) {
  ASSERT_NE(MakeLevel(), nullptr);
  static c_ENTITY_CAMERA camera;  // the level keeps the pointer until TearDown
  camera.Setup(Vec4(100, 200, 300, 1), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), 1.0f, 60.0f, 1.0f, 4000.0f, 0);
  LevelGetCurrent()->SetCamera(&camera);
  c_MATRIX view = mattest::Identity();
  view.m[3][0] = -10, view.m[3][1] = -20, view.m[3][2] = -30;  // the eye at (10, 20, 30)
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  sky.PrepareMatrices(view, mattest::Identity(), 0, 0);
  EXPECT_FLOAT_EQ(sky.objectMatrix.m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(sky.objectMatrix.m[3][1], 20.0f);
  EXPECT_FLOAT_EQ(sky.objectMatrix.m[3][2], 30.0f);
  EXPECT_FLOAT_EQ(sky.objectMatrix.m[0][0], 1000.0f);  // a quarter of the far plane
}

TEST_F(SkyTest, WindDriftWrapsAndKeepsItsSign) {
  c_ATMOSPHERE* a = MakeLevel();
  ASSERT_NE(a, nullptr);
  a->windDirection = static_cast<float>(M_PI);  // towards -x
  a->windStrength = 100.0f;
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  sky.lastUpdateTime = static_cast<uint32_t>(D3DInterface::GetTime()) - 20000;  // 20 s: -20000
  if (sky.lastUpdateTime == 0) sky.lastUpdateTime = 1;
  sky.windOffsetX = -5.0f;
  sky.Update();
  EXPECT_LT(sky.windOffsetX, 0.0f);
  EXPECT_GT(sky.windOffsetX, -10000.0f);
}

TEST_F(SkyTest, AtmosphereOwnsTheSkyAndAppliesFog) {
  c_ATMOSPHERE* a = MakeLevel();
  ASSERT_NE(a, nullptr);
  a->SetSunMoonTextures("skyboxes/sun.dds", "");
  a->CreateSky("skyboxes/demo_day.dds");
  ASSERT_NE(a->GetSky(), nullptr);
  EXPECT_EQ(a->GetSkyCubemap(), nullptr);  // sky not enabled
  a->SetEnabled(1);
  EXPECT_NE(a->GetSkyCubemap(), nullptr);
  a->CreateSky(static_cast<const char*>(nullptr));
  EXPECT_EQ(a->GetSky(), nullptr);

  IDirect3DDevice9* d = D3DInterface::GetDevice();
  DWORD on = 7;
  a->ApplyFog();  // no fog range yet: nothing
  d->GetRenderState(D3DRS_FOGENABLE, &on);
  EXPECT_EQ(on, 0u);
  a->SetFogRange(100.0f, 400.0f);
  a->ApplyFog();
  d->GetRenderState(D3DRS_FOGENABLE, &on);
  EXPECT_EQ(on, 1u);
  DWORD end = 0;
  d->GetRenderState(D3DRS_FOGEND, &end);
  float endValue;
  std::memcpy(&endValue, &end, 4);
  EXPECT_EQ(endValue, 400.0f);
  a->SetSkySuppressed(1);
  a->DisableFog();  // suppressed: untouched
  d->GetRenderState(D3DRS_FOGENABLE, &on);
  EXPECT_EQ(on, 1u);
  a->SetSkySuppressed(0);
  a->DisableFog();
  d->GetRenderState(D3DRS_FOGENABLE, &on);
  EXPECT_EQ(on, 0u);
}

TEST_F(SkyTest, PrecipitationDrawsItsShareOfTheBuffer) {
  c_ATMOSPHERE* a = MakeLevel();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->VertexBuffer(), nullptr) << "no buffer before the first rain or snow";
  g_AtmosphereHooks = AtmosphereHooks{};
  a->SetParticleCount(1000);
  a->rainIntensity = 0.75f;
  D3D9_SetRecording(D3DInterface::GetDevice(), true);  // the buffer keeps what is written
  ASSERT_GE(g_RainSettings[PRECIP_SPEED], 0.0f);
  const auto marked = [&] {  // fills the buffer with a mark no vertex has
    void* bytes = nullptr;
    if (a->VertexBuffer()->Lock(0, 0, &bytes, 0) != D3D_OK) return;
    std::memset(bytes, 0xEE, 1000 * 6 * sizeof(PrecipitationVertex));
    a->VertexBuffer()->Unlock();
  };
  // Each update moves every particle and writes the 750 drawn ones (both
  // ends of the 512-particle runs); one at the engine time of the last
  // writes nothing, as the particles stand.
  struct Step {
    uint32_t time;
    bool mark, written;
  } steps[] = {{100, false, true}, {100, true, false}, {133, false, true}};
  for (const Step& step : steps) {
    a->Update(step.time);
    ASSERT_NE(a->VertexBuffer(), nullptr);
    EXPECT_TRUE(a->Vertices().empty()) << "the buffer takes the vertices a run at a time";
    if (step.mark) marked(), a->Update(step.time);
    void* bytes = nullptr;
    ASSERT_EQ(a->VertexBuffer()->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const PrecipitationVertex*>(bytes);
    for (size_t i : {0, 511, 512, 749}) {
      const PrecipitationParticle& p = a->Particles()[i];
      EXPECT_EQ(v[6 * i].x == p.x, step.written) << step.time << " " << i;
      if (!step.written) continue;
      EXPECT_FLOAT_EQ(v[6 * i + 5].z, p.z - g_RainSettings[PRECIP_LENGTH]) << i;
      EXPECT_EQ(v[6 * i + 1].colour, p.colourB) << i;
    }
    // Past the drawn share the mark of the step before stays.
    if (step.time == 133) {
      EXPECT_NE(v[6 * 900].x, a->Particles()[900].x);
    }
    a->VertexBuffer()->Unlock();
  }
  D3D9_ClearRecording(D3DInterface::GetDevice());
  a->DrawPrecipitation(0);
  UINT drawn = 0;
  for (const D3D9Event& e : Record().events)
    if (e.kind == D3D9_EVENT_DRAW) drawn += e.primitiveCount;
  EXPECT_EQ(drawn, 1500u);  // 750 particles, two triangles each
  D3D9_ClearRecording(D3DInterface::GetDevice());
  a->DrawPrecipitation(1);  // extra views draw none
  EXPECT_EQ(D3D9_CountDraws(D3DInterface::GetDevice()), 0u);
  // The console's particle count reaches the newest atmosphere.
  ASSERT_NE(g_EngineConsoleHooks.setPrecipitationCount, nullptr);
  g_EngineConsoleHooks.setPrecipitationCount(300);
  EXPECT_EQ(g_EngineConsoleHooks.getPrecipitationCount(), 300);
}

}  // namespace skybox_test
