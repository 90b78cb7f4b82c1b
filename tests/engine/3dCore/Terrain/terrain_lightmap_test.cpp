// The terrain lightmap: light-shape and glow geometry, the effect holder,
// the generation steps on the null device and the drawn pools on OpenGL.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/D3DInterface/Noise.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"
#include "tests/support/test_support.h"

namespace terrain_lightmap_test {

using terraintest::MapArrays;

// A light placed in the world (flat test maps lie at height 0).
std::unique_ptr<c_ENTITY_LIGHT> MakeLight(int32_t type, c_VECTOR4 position, c_VECTOR4 direction, float range,
                                          float cone = 0.3f) {
  auto light = std::make_unique<c_ENTITY_LIGHT>(type);
  light->SetPosition(position);
  light->SetDirection(direction);
  light->SetRange(range);
  // The inner angle is half the outer one, 0.15 for the default cone of 0.3.
  light->SetTheta(cone * 0.5f);
  light->SetPhi(cone);
  light->SetDiffuse(Vec4(1.0f, 0.5f, 0.25f, 1));
  light->SetAmbient(Vec4(0, 0, 0, 1));
  // Runs after the setters so that the light's derived state follows them. A test that changes the
  // light later calls it again.
  light->Update();
  return light;
}

// World x, y of a clip-space vertex.
c_VECTOR4 World(const LightmapArea& a, const LightmapLightVertex& v) {
  // Undoes the mapping from world to clip space. Clip y points up while world y grows downwards in
  // the lightmap, hence the flipped sign: y = 1 is minY and y = -1 is the far edge.
  return Vec4((v.x + 1.0f) * 0.5f / a.invWidth + a.minX, (1.0f - v.y) * 0.5f / a.invHeight + a.minY, 0);
}

// Covers -500 to 500 on both axes, so one clip unit is 500 world units and clip x = 0.2 is world x
// = 0.6 * 1000 - 500 = 100.
const LightmapArea kArea{-500.0f, -500.0f, 1.0f / 1000.0f, 1.0f / 1000.0f, 1000.0f};

TEST(TerrainLightmap, PointLightPoolShrinksWithHeight) {
  MapArrays map(8, 8);
  auto terrain = map.Make();
  // The half size is the range less the height: 40 - 10 = 30. At or above its range, below the
  // ground or with range 0 the light has no pool. A range of 5000 counts as 1000, which gives 1000
  // - 10 = 990.
  struct Case {
    float z, range, half;  // half < 0: no pool
  } cases[] = {{10, 40, 30}, {40, 40, -1}, {60, 40, -1}, {-5, 40, -1}, {10, 0, -1}, {10, 5000, 990}};
  for (const Case& c : cases) {
    auto light = MakeLight(LIGHT_READ_POINT, Vec4(100, 80, c.z), Vec4(0, 0, -1), c.range);
    std::vector<LightmapLightVertex> out;
    LightmapAppendLight(*terrain, kArea, *light, &out);
    if (c.half < 0) {
      EXPECT_TRUE(out.empty()) << c.z << " " << c.range;
      continue;
    }
    ASSERT_EQ(out.size(), 6u) << c.z;
    // Each row holds the corner's side in x and y, then its u and v. The six rows are two
    // triangles sharing the diagonal from (-1, 1) to (1, -1).
    const float expect[6][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};
    for (int i = 0; i < 6; ++i) {
      const c_VECTOR4 w = World(kArea, out[i]);
      EXPECT_NEAR(w.x, 100 + expect[i][0] * c.half, 0.05f) << c.z << " vertex " << i;
      EXPECT_NEAR(w.y, 80 + expect[i][1] * c.half, 0.05f) << c.z << " vertex " << i;
      EXPECT_EQ(out[i].u, expect[i][2]);
      EXPECT_EQ(out[i].v, expect[i][3]);
      EXPECT_EQ(out[i].z, 0.5f);
      // Channels are cut down, not rounded: 0.5 * 255 = 127.5 becomes 7F and 0.25 * 255 = 63.75
      // becomes 3F.
      EXPECT_EQ(out[i].colour, 0x00FF7F3Fu);   // diffuse, alpha 0
      EXPECT_EQ(out[i].ambient, 0xFF000000u);  // ambient, alpha 1
    }
  }
  // Lights of another type add nothing.
  ErrorHandler = d3dtest::RecordError;
  auto odd = MakeLight(5, Vec4(100, 80, 10), Vec4(0, 0, -1), 40);
  std::vector<LightmapLightVertex> out;
  LightmapAppendLight(*terrain, kArea, *odd, &out);
  EXPECT_TRUE(out.empty());
  // The handler is global, so it is taken off again before other tests run.
  ErrorHandler = nullptr;
}

TEST(TerrainLightmap, SpotWeightsFollowTiltHeightAndReach) {
  MapArrays map(16, 16);
  auto terrain = map.Make();
  const float s = std::sqrt(0.5f);
  struct Case {
    c_VECTOR4 direction;
    float z, range;
    int vertices;
    // The omni weight travels in the alpha of colour and the spot weight in the alpha of ambient.
    // They need not add up to 255: the high light gives 151 and 84, together 235, so each is
    // checked on its own.
    uint32_t omni, spot;  // alpha bytes of the two colours
  } cases[] = {
      {Vec4(s, 0, -s), 10, 100, 9, 127, 127},                            // 45 degrees: half and half
      {Vec4(std::sin(0.349f), 0, -std::cos(0.349f)), 10, 100, 9, 0, 255},  // 20 degrees from straight down
      {Vec4(0.2f, 0.3f, -0.2f), 10, 100, 9, 255, 0},                     // flat: omni only
      {Vec4(0, 0.05f, -1), 500, 100, 0, 0, 0},                           // every ray misses
      {Vec4(s, 0, -s), 60, 100, 9, 151, 84},  // high: spot faded, nearest hit beyond half the range
  };
  for (const Case& c : cases) {
    auto light = MakeLight(LIGHT_READ_SPOT, Vec4(150, 150, c.z), c.direction, c.range);
    std::vector<LightmapLightVertex> out;
    LightmapAppendLight(*terrain, kArea, *light, &out);
    ASSERT_EQ(static_cast<int>(out.size()), c.vertices) << c.direction.x;
    // With no vertices there is no out[0] to look at.
    if (!c.vertices) continue;
    EXPECT_EQ(out[0].colour >> 24, c.omni) << c.direction.x;
    EXPECT_EQ(out[0].ambient >> 24, c.spot) << c.direction.x;
    EXPECT_EQ(out[0].colour & 0xFFFFFF, 0xFF7F3Fu);
    // Three triangles that all share the point (0.5, 0) in the middle of the top edge, so nine
    // vertices cover five different points. Vertices 0 and 2 are the two corners on the u = 0
    // side.
    const float uv[9][2] = {{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(out[i].u, uv[i][0]);
      EXPECT_EQ(out[i].v, uv[i][1]);
    }
  }
}

TEST(TerrainLightmap, SpotCornersThatMissSitAtFullRange) {
  MapArrays map(16, 16);
  auto terrain = map.Make();
  const float s = std::sqrt(0.5f), range = 15.0f;
  auto light = MakeLight(LIGHT_READ_SPOT, Vec4(150, 150, 10), Vec4(s, 0, -s), range);
  std::vector<LightmapLightVertex> out;
  LightmapAppendLight(*terrain, kArea, *light, &out);
  ASSERT_EQ(out.size(), 9u);
  // Corner rays K1 and K3 point steeply down and hit the ground 10 below;
  // K0 and K2 would hit beyond the range and end at it.
  const c_VECTOR4 dir = light->GetWorldDirection();
  // The corner rays are built by hand here to check the engine's. With a cone of 0.3, sc is about
  // 0.296 and cc about 0.913.
  const float sc = std::sin(0.3f), cc = std::cos(0.3f) * std::cos(0.3f);
  const c_VECTOR4 row1 = Vec4(s, 0, s);
  auto corner = [&](float a, float b) {
    return Vec4(b * row1.x + cc * dir.x, a, b * row1.z + cc * dir.z);  // row 0 is (0, 1, 0)
  };
  // k0 falls by 0.436 per unit, so it would need 10 / 0.436 = 22.9 to reach the ground and stops
  // at 15. k1 falls by 0.854 and lands after 11.7, inside the range.
  const c_VECTOR4 k0 = corner(sc, sc), k1 = corner(sc, -sc);
  const c_VECTOR4 h0 = World(kArea, out[0]), h1 = World(kArea, out[2]);
  EXPECT_NEAR(h0.x, 150 + range * k0.x, 0.05f);
  EXPECT_NEAR(h0.y, 150 + range * k0.y, 0.05f);
  const float t1 = -10.0f / k1.z;  // hit on the ground plane
  EXPECT_NEAR(h1.x, 150 + t1 * k1.x, 0.2f);
  EXPECT_NEAR(h1.y, 150 + t1 * k1.y, 0.2f);
}

TEST(TerrainLightmap, GlowsOverLavaSurfacesAndLavaLayers) {
  MapArrays map(8, 8);
  auto terrain = map.Make();
  c_WATER_PARAMS params{};
  params.field[WATER_FIELD_LAVA_TYPE].i = 1;
  params.field[WATER_FIELD_COLOUR2].f = 1.0f;
  params.field[WATER_FIELD_COLOUR2 + 1].f = 0.5f;
  params.field[WATER_FIELD_COLOUR2 + 2].f = 0.0f;
  terrain->SetCellWater(2, 3, 4200, nullptr, nullptr, 1, 1, 1, 1, 0, 0, &params, 1, 0);
  terrain->SetCellWater(4, 3, 4200, nullptr, nullptr, 1, 1, 1, 1, 0, 0, &params, 1, 1);  // reflective lava: no glow
  TerrainSurfaceLayer layer{};
  layer.lava = 1;
  layer.lavaColourB = 0x00336699;
  terrain->SetCellSurfaceLayer(2, 3, &layer);
  // A layer without lava must add no glow, so cell (5, 5) is there to be skipped.
  layer.lava = 0;
  terrain->SetCellSurfaceLayer(5, 5, &layer);

  const float t = 3.25f;
  std::vector<LightmapGlowVertex> out;
  for (auto* cell : terrain->Cells()) LightmapAppendGlows(*cell, kArea, t, &out);
  // Each glow is a quad of six vertices: 0 to 5 belong to the surface and 6 to 11 to the layer.
  ASSERT_EQ(out.size(), 12u);  // surface then layer, both over cell (2, 3)
  const c_AABB box = terrain->GetCell(2, 3)->box;
  // The brightness comes from noise at the corner of the cell box grown by 32, moved by the time.
  // It is shifted from -1..1 to 0..1 and clamped: noise of 0.2 gives a pulse of 0.6, and a channel
  // of 0.5 then becomes 0.5 * 0.6 * 255 = 76.
  float pulse = NoiseFractal((box.min.x - 32 + t) * 0.1f, (box.min.y - 32 + t) * 0.1f, t) * 0.5f + 0.5f;
  pulse = std::fmin(std::fmax(pulse, 0.0f), 1.0f);
  auto byte = [&](float v) { return static_cast<uint32_t>(v * pulse * 255.0f); };
  EXPECT_EQ(out[0].colour, 0xFF000000u | byte(1.0f) << 16 | byte(0.5f) << 8);
  // The layer colour keeps red in its lowest byte, so 0x00336699 glows with red 0x99, green 0x66
  // and blue 0x33. The vertex colour has red and blue the other way round.
  EXPECT_EQ(out[6].colour, 0xFF000000u | byte(0x99 / 255.0f) << 16 | byte(0x66 / 255.0f) << 8 | byte(0x33 / 255.0f));
  EXPECT_NEAR((out[0].x + 1) * 500 - 500, box.min.x - 32, 0.01f);
  EXPECT_NEAR((1 - out[4].y) * 500 - 500, box.max.y + 32, 0.01f);
  EXPECT_EQ(out[4].u, 1.0f);
  EXPECT_EQ(out[4].v, 1.0f);
}

class LightmapDevice : public d3dtest::EngineDeviceTest {
 protected:
  // The lightmap switches and views are globals, so each test starts from the same values whatever
  // ran before. The device and the settings are left to the test, which picks its own backend.
  void SetUp() override {
    EngineDeviceTest::SetUp();
    demo = std::string(Z_TOOLS_DIR) + "/../demo";
    g_TerrainView.viewProjection = terraintest::TopView(400);
    g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
    g_TerrainLightmapView = TerrainLightmapView{};
    g_TerrainLightmapEnabled = 1;
    g_TerrainLightmapExtraViews = 0;
  }
  void TearDown() override {
    // The texture belongs to the test, so the global must not keep pointing at it.
    g_TerrainView.terrainLightmap = nullptr;
    g_TerrainView.viewProjection.SetIdentity();
    g_TerrainView.worldViewProjection.SetIdentity();
    g_TerrainLightmapView = TerrainLightmapView{};
    g_TerrainLightmapEnabled = 1;
    // One test points the holder at other effect files; the usual name has to be back before the
    // next terrain loads the effect.
    c_SHADER_LIGHTGEN::s_fileName = "lightgen.efx";
    EngineSettings::Destroy();
    EngineDeviceTest::TearDown();
  }
  void Settings() {
    EngineSettings::Create();
    EngineSettings::SetDataPath(demo.c_str());
  }
  // Keeps the recorded order, so back() is the latest event. The pointers lead into the recording
  // and must not be used after it is cleared or grows.
  std::vector<const D3D9Event*> Events(D3D9EventKind kind) {
    std::vector<const D3D9Event*> out;
    for (const auto& e : Record().events)
      if (e.kind == kind) out.push_back(&e);
    return out;
  }
  std::string demo;
};

TEST_F(LightmapDevice, HolderIsSharedAndReportsWhatIsMissing) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  Settings();
  MapArrays map(4, 4);
  {
    auto first = map.Make();
    auto second = map.Make();
    // Each terrain counts as one user of the shared effect, so two terrains give 2.
    EXPECT_EQ(c_SHADER_LIGHTGEN::Count(), 2);
    ASSERT_NE(c_SHADER_LIGHTGEN::Effect(), nullptr);
    EXPECT_NE(c_SHADER_LIGHTGEN::BaseTechnique(), nullptr);
    EXPECT_NE(c_SHADER_LIGHTGEN::RestoreTechnique(), nullptr);
    for (int p = 0; p < c_SHADER_LIGHTGEN::PARAM_COUNT; ++p)
      EXPECT_NE(c_SHADER_LIGHTGEN::Parameter(static_cast<c_SHADER_LIGHTGEN::Param>(p)), nullptr) << p;
    ASSERT_NE(c_SHADER_LIGHTGEN::SpotTexture(), nullptr);
    EXPECT_NE(c_SHADER_LIGHTGEN::SpotTexture()->GetCurrentFrame(), nullptr);
    // A reload replaces the effect but must leave the number of users alone, or the last terrain
    // would free it too early or not at all.
    first->ReloadEffects();
    EXPECT_EQ(c_SHADER_LIGHTGEN::Count(), 2);
    EXPECT_NE(c_SHADER_LIGHTGEN::Effect(), nullptr);
    first->OnLostDevice();
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "c_SHADER_LIGHTGEN=>m_Effect->OnLostDevice();"));
    first->OnResetDevice();
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "c_SHADER_LIGHTGEN=>m_Effect->OnResetDevice();"));
  }
  // Both terrains are gone here, and the last one to go frees the effect and the spot texture.
  EXPECT_EQ(c_SHADER_LIGHTGEN::Count(), 0);
  EXPECT_EQ(c_SHADER_LIGHTGEN::Effect(), nullptr);
  EXPECT_EQ(c_SHADER_LIGHTGEN::SpotTexture(), nullptr);

  // An effect without the base technique or a parameter.
  const std::string bare =
      "texture IN_SpotTexture;\ntexture IN_OmniTexture;\nfloat4 IN_LightColor;\nfloat4 IN_LightAmbient;\n"
      "float4 IN_SpotFactor;\ntechnique Other { pass { ZEnable = false; } }\n";
  // The effect is looked up in the efx folder below the data path, which is why the settings are
  // created anew with lm as their path.
  ztest::WriteFile("lm/efx/bare.efx", std::vector<uint8_t>(bare.begin(), bare.end()));
  EngineSettings::Destroy();
  EngineSettings::Create();
  EngineSettings::SetDataPath((ztest::TempDir() + "/lm").c_str());
  c_SHADER_LIGHTGEN::s_fileName = "bare.efx";
  // Drops earlier messages so that the checks below see only what this Create reports. The
  // expected texts must match the engine's spelling letter for letter.
  d3dtest::Errors().clear();
  c_SHADER_LIGHTGEN::Create();
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "FXShader: Base technique must be present !"));
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "FXShadcer: Requied parameter not found [IN_OmniFactor] !"));
  EXPECT_EQ(c_SHADER_LIGHTGEN::BaseTechnique(), nullptr);
  // Pairs with the Create above, since no terrain holds the effect here.
  c_SHADER_LIGHTGEN::Release();
}

TEST_F(LightmapDevice, GenerationClearsStoresTheScalerAndDrawsLightsThenGlows) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  Settings();
  MapArrays map(8, 8);
  auto terrain = map.Make();
  D3DTexture* lightmap = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  ASSERT_NE(lightmap->GetD3DTexture(), nullptr);
  g_TerrainView.terrainLightmap = lightmap;
  c_WATER_PARAMS lava{};
  lava.field[WATER_FIELD_LAVA_TYPE].i = 1;
  lava.field[WATER_FIELD_COLOUR2].f = 1.0f;
  terrain->SetCellWater(1, 1, 4200, nullptr, nullptr, 1, 1, 1, 1, 0, 0, &lava, 1, 0);
  auto point = MakeLight(LIGHT_READ_POINT, Vec4(96, 96, 10), Vec4(0, 0, -1), 40);
  // At height 100 with a range of 40 this light is out of reach of the ground and gives no pool.
  auto high = MakeLight(LIGHT_READ_POINT, Vec4(96, 96, 100), Vec4(0, 0, -1), 40);
  c_ENTITY_LIGHT* lights[2] = {point.get(), high.get()};
  g_TerrainLightmapView.lights = lights;
  g_TerrainLightmapView.lightCount = 2;
  IDirect3DSurface9* surface = nullptr;
  lightmap->GetD3DTexture()->GetSurfaceLevel(0, &surface);
  surface->Release();  // the texture keeps it

  struct Case {
    const char* name;
    int32_t enabled, extraView, extraSwitch, lightCount;
    // Whether a scale other than zero is expected; it goes with the lightmap being generated in
    // this case.
    bool scaler;
    int lightDraws, glowDraws;
  } cases[] = {
      {"main view", 1, 0, 0, 2, true, 1, 1},
      {"no lights", 1, 0, 0, 0, true, 0, 1},
      {"switched off", 0, 0, 0, 2, false, 0, 0},
      {"extra view", 1, 1, 0, 2, false, 0, 0},
      {"extra view allowed", 1, 1, 1, 2, true, 1, 1},
  };
  for (const Case& c : cases) {
    g_TerrainLightmapEnabled = c.enabled;
    g_TerrainLightmapView.extraView = c.extraView;
    g_TerrainLightmapExtraViews = c.extraSwitch;
    g_TerrainLightmapView.lightCount = c.lightCount;
    // Starts an empty recording so that the events counted below come from this case alone.
    D3D9_ClearRecording(D3DInterface::GetDevice());
    ASSERT_EQ(terrain->CollectVisibleNodes(), 1) << c.name;
    const float* k = terrain->GetLightmapScale();
    if (c.scaler) {
      // The scale holds the area's corner and the inverse of its size. The area runs from -72 to
      // 264 on both axes, so x = 96 gives (96 + 72) / 336 = 0.5, the middle of the lightmap.
      EXPECT_NEAR(k[0], -72.0f, 0.01f) << c.name;
      EXPECT_NEAR(k[1], -72.0f, 0.01f) << c.name;
      EXPECT_NEAR(k[2], 1.0f / 336.0f, 1e-6f) << c.name;
      EXPECT_NEAR(k[3], 1.0f / 336.0f, 1e-6f) << c.name;
    } else {
      EXPECT_EQ(k[0] + k[1] + k[2] + k[3], 0.0f) << c.name;
    }
    EXPECT_EQ(g_ShaderScene.lightmapScale[2], k[2]) << c.name;
    auto clears = Events(D3D9_EVENT_CLEAR);
    // One clear is expected even when generation is off, so light from an earlier frame does not
    // stay in the texture.
    ASSERT_EQ(clears.size(), 1u) << c.name;
    EXPECT_EQ(clears[0]->target, surface) << c.name;
    EXPECT_EQ(clears[0]->clearColor, 0xFF000000u) << c.name;
    int lightDraws = 0, glowDraws = 0;
    for (const D3D9Event* d : Events(D3D9_EVENT_DRAW)) {
      EXPECT_EQ(d->target, surface);
      // Light and glow draws are told apart by vertex size, which works only while the two structs
      // differ in size.
      if (d->stride == sizeof(LightmapLightVertex)) {
        ++lightDraws;
        EXPECT_EQ(d->primitiveCount, 2u);  // the high light adds nothing
      } else if (d->stride == sizeof(LightmapGlowVertex)) {
        ++glowDraws;
        EXPECT_EQ(d->primitiveCount, 2u);
        // A destination factor of one adds the glow to the light pools already drawn instead of
        // replacing them.
        EXPECT_EQ(d->state->renderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
      }
    }
    EXPECT_EQ(lightDraws, c.lightDraws) << c.name;
    EXPECT_EQ(glowDraws, c.glowDraws) << c.name;
    auto targets = Events(D3D9_EVENT_SETRENDERTARGET);
    ASSERT_FALSE(targets.empty());
    EXPECT_NE(targets.back()->target, surface) << c.name << ": the previous target is put back";
  }

  // Nothing visible: no drawing and a zero scaler.
  g_TerrainLightmapEnabled = 1;
  g_TerrainLightmapView.extraView = 0;
  g_TerrainView.viewProjection.SetIdentity();
  // Shifts everything far out of the clip range, so no node is visible.
  g_TerrainView.viewProjection.m[3][0] = 1e6f;
  D3D9_ClearRecording(D3DInterface::GetDevice());
  EXPECT_EQ(terrain->CollectVisibleNodes(), 0);
  EXPECT_TRUE(Events(D3D9_EVENT_CLEAR).empty());
  EXPECT_EQ(terrain->GetLightmapScale()[2], 0.0f);

  // A missing effect skips the light shapes but still clears and draws glows.
  g_TerrainView.viewProjection = terraintest::TopView(400);
  c_SHADER_LIGHTGEN::s_fileName = "missing.efx";
  // The holder reads s_fileName when it loads, so the new name takes effect only with this reload.
  c_SHADER_LIGHTGEN::Reload();
  D3D9_ClearRecording(D3DInterface::GetDevice());
  EXPECT_EQ(terrain->CollectVisibleNodes(), 1);
  for (const D3D9Event* d : Events(D3D9_EVENT_DRAW)) EXPECT_EQ(d->stride, sizeof(LightmapGlowVertex));
  EXPECT_EQ(Events(D3D9_EVENT_DRAW).size(), 1u);
  g_TerrainView.terrainLightmap = nullptr;
  lightmap->Release();
}

// Reads level 0 of a render-target texture back.
std::vector<uint32_t> ReadBack(D3DTexture* texture) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  const UINT w = static_cast<UINT>(texture->width), h = static_cast<UINT>(texture->height);
  std::vector<uint32_t> out;
  IDirect3DTexture9* copy = nullptr;
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  // A render target texture cannot be locked, so its data goes through a system memory texture of
  // the same size and format. On failure the result stays empty, and the caller checks the size.
  if (FAILED(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr))) return out;
  texture->GetD3DTexture()->GetSurfaceLevel(0, &from);
  copy->GetSurfaceLevel(0, &to);
  D3DLOCKED_RECT locked{};
  if (SUCCEEDED(device->GetRenderTargetData(from, to)) && SUCCEEDED(copy->LockRect(0, &locked, nullptr, 0))) {
    for (UINT y = 0; y < h; ++y) {
      // Rows are Pitch bytes apart, which can be more than w * 4, so they are copied one at a
      // time.
      const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
      out.insert(out.end(), row, row + w);
    }
    copy->UnlockRect(0);
  }
  from->Release();
  to->Release();
  copy->Release();
  return out;
}

TEST_F(LightmapDevice, PoolLandsWhereTheTerrainSamplesIt) {
  if (Create(D3D9_BACKEND_OPENGL, 64, 64) != 1) GTEST_SKIP() << "no OpenGL device";
  Settings();
  MapArrays map(8, 8);
  for (uint32_t& c : map.colours) c = 0x00FFFFFF;
  TerrainTextureSet set;
  set.names = {"terrain/ground.dds"};
  // No level, so no sun: the terrain is lit by the lightmap alone.
  auto terrain = std::make_unique<c_TERRAIN>(nullptr, 8, 8, set, map.Arrays());
  D3DTexture* lightmap = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  g_TerrainView.terrainLightmap = lightmap;
  // A white point light low over (96, 40): pool of half size 30.
  auto light = MakeLight(LIGHT_READ_POINT, Vec4(96, 40, 10), Vec4(0, 0, -1), 40);
  // MakeLight gives a coloured light; white makes the red channel checked below follow the pool's
  // full strength.
  light->SetDiffuse(Vec4(1, 1, 1, 1));
  light->Update();
  c_ENTITY_LIGHT* lights[1] = {light.get()};
  g_TerrainLightmapView.lights = lights;
  g_TerrainLightmapView.lightCount = 1;
  // Straight down on the map, its depth well inside the clip range.
  c_MATRIX view, projection;
  view.SetLookAt(96, 96, 3000, 96, 96, 0, 0, 1, 0);
  // Shows 240 units on 64 pixels, 3.75 units a pixel, centred on (96, 96).
  projection.SetOrtho(-120, 120, -120, 120, 1, 4000);
  g_TerrainView.viewProjection.Multiply(projection, view);
  g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // Draws the lightmap and then puts the previous target back, so Render can read the finished
  // lightmap while drawing to the screen.
  ASSERT_EQ(terrain->CollectVisibleNodes(), 1);
  terrain->Render();
  D3DInterface::EndScene(0);
  std::vector<uint32_t> screen(64 * 64);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, 63, 63, screen.data()), 1);
  const std::vector<uint32_t> texels = ReadBack(lightmap);
  ASSERT_EQ(texels.size(), 64u * 64u);
  // The texel a world point falls on, as the terrain effect reads it.
  const float* k = terrain->GetLightmapScale();
  auto at = [&](float x, float y) {
    // Takes the corner off, scales to 0..1 and then to texels. For (96, 40) this is about column
    // 32 and row (40 + 72) / 336 * 64 = 21. Rows grow with world y.
    const int u = static_cast<int>((x - k[0]) * k[2] * 64), v = static_cast<int>((y - k[1]) * k[3] * 64);
    return texels[static_cast<size_t>(v) * 64 + u];
  };
  auto red = [](uint32_t t) { return static_cast<int>((t >> 16) & 0xFF); };
  EXPECT_GT(red(at(96, 40)), 200) << std::hex << at(96, 40);
  EXPECT_LT(red(at(96, 140)), 8) << "the pool lies at small y";
  EXPECT_LT(red(at(96 + 40, 40)), 8) << "outside the pool";
  // The point is 12 units off the centre on both axes, well inside the half size of 30, where the
  // light has faded but not gone out.
  EXPECT_GT(red(at(96 + 12, 40 - 12)), 16) << "soft but lit inside";
  // The drawn terrain is lit under the pool and dark elsewhere.
  auto pixel = [&](float x, float y) {
    c_VECTOR4 clip;
    g_TerrainView.viewProjection.TransformPoint(Vec4(x, y, 0), clip);
    // Clip -1..1 becomes 0..64, with y flipped because screen rows run downwards. No division by w
    // is needed with an orthographic view. For (96, 40), clip y is -56 / 120 = -0.467, which lands
    // in row 46.
    const int sx = static_cast<int>((clip.x + 1.0f) * 32.0f), sy = static_cast<int>((1.0f - clip.y) * 32.0f);
    return screen[static_cast<size_t>(sy) * 64 + sx];
  };
  EXPECT_GT(red(pixel(96, 40)), 24) << std::hex << pixel(96, 40);
  EXPECT_LT(red(pixel(96, 140)), 4) << std::hex << pixel(96, 140);
  lightmap->Release();
}

}  // namespace terrain_lightmap_test
