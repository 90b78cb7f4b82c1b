// Applied options reach the renderer, trails, particles, input, the view's
// side markers, sound and the in-game windows; an unchanged value is not written again.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "Main/options_wiring.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "frontend/options_record.h"
#include "frontend/player_profile.h"
#include "ingame/windows/ingame_services.h"
#include "view/graphics_settings.h"
#include "view/marker_effects.h"

namespace options_wiring_test {

// Checks that a changed or preset options record ends up in the engine's globals, the graphics
// overrides, the side markers and the in-game windows. The fixture saves the engine values and
// installs the wiring before each test and puts both back afterwards. Most tests first write
// values no preset yields, then apply a record or preset and compare what the engine holds. The
// engine state is global and shared, so whatever the fixture does not save has to be restored by
// the test that changes it.
struct EngineValues {
  int32_t reflections, shadows, particles, lights, trails;
  float lod1, lod2, shadowRange;
  // The default lets a list of eight values stand for a full set; such a list writes 0 to the
  // coarse ground setting.
  int32_t coarseGround = 0;
};

// The list is positional, so its order has to follow the members of EngineValues; two swapped
// integers would still compile.
EngineValues Read() {
  return {g_RendererSettings.reflections, g_ShadowsEnabled, ParticlesGetDetailLevel(), g_RendererSettings.dynamicLights,
          g_TrailsEnabled, g_ModelLodDistance1, g_ModelLodDistance2, g_RendererSettings.shadowDistance, g_TerrainCoarseCells};
}

// Sets the engine directly, past ApplyOptions, so the current options record does not learn of the
// change. The tests use this to make the engine and the record disagree.
void Write(const EngineValues& v) {
  g_RendererSettings.reflections = v.reflections;
  g_ShadowsEnabled = v.shadows;
  ParticlesSetDetailLevel(v.particles);
  g_RendererSettings.dynamicLights = v.lights;
  g_TrailsEnabled = v.trails;
  g_ModelLodDistance1 = v.lod1;
  g_ModelLodDistance2 = v.lod2;
  g_RendererSettings.shadowDistance = v.shadowRange;
  g_TerrainCoarseCells = v.coarseGround;
}

class OptionsWiring : public ::testing::Test {
 protected:
  // The values are read before the profile reset and the wiring, so that TearDown gives back what
  // stood before either could touch them.
  void SetUp() override {
    saved_ = Read();
    ResetCurrentProfile();
    InstallOptionsWiring();
  }
  // Default hooks take the place of the installed wiring, so a later test's applied options do not
  // run through it unless it installs it again.
  void TearDown() override {
    Write(saved_);
    SetOptionsApplyHooks(OptionsApplyHooks());
    ResetCurrentProfile();
  }
  EngineValues saved_{};
};

TEST_F(OptionsWiring, EachDetailLevelReachesTheEngine) {
  const struct {
    int32_t level;
    // Values in member order: reflections, shadows, particles, lights, trails, the two model
    // distances, the shadow range, coarse ground.
    EngineValues want;
  } rows[] = {
      {0, {0, 0, 0, 0, 0, 200.0f, 500.0f, 600.0f, 1}},
      {1, {0, 1, 1, 0, 1, 400.0f, 800.0f, 800.0f, 1}},
      {2, {1, 1, 2, 1, 1, 500.0f, 1000.0f, 1200.0f, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    // No row expects 7, 1.0, 2.0 or 3.0 in these places, so a value that ApplyOptions skips shows
    // up as a mismatch.
    Write({7, 7, 7, 7, 7, 1.0f, 2.0f, 3.0f, 7});
    COptions record;
    ApplyDetailPreset(row.level, &record);
    // The 0 asks for the whole record to be written, whether or not it differs from the current
    // one.
    ApplyOptions(record, 0);
    const EngineValues got = Read();
    EXPECT_EQ(row.want.reflections, got.reflections);
    EXPECT_EQ(row.want.shadows, got.shadows);
    EXPECT_EQ(row.want.particles, got.particles);
    EXPECT_EQ(row.want.lights, got.lights);
    EXPECT_EQ(row.want.trails, got.trails);
    EXPECT_EQ(row.want.lod1, got.lod1);
    EXPECT_EQ(row.want.lod2, got.lod2);
    EXPECT_EQ(row.want.shadowRange, got.shadowRange);
    EXPECT_EQ(row.want.coarseGround, got.coarseGround);
  }
  // Damaged indices take the nearest row instead of reading past the table.
  EXPECT_EQ(200.0f, OptionLodDistance(-5, 0));
  // Index 99 ends at the last level, 2, whose second distance is 1000; -5 above ends at level 0,
  // whose first distance is 200.
  EXPECT_EQ(1000.0f, OptionLodDistance(99, 1));
  EXPECT_EQ(1200.0f, OptionShadowRange(3));
}

TEST_F(OptionsWiring, OnlyChangedValuesAreWritten) {
  COptions record;
  ApplyDetailPreset(2, &record);
  // Makes the current record equal to the one applied next, so the comparison finds no difference.
  GetCurrentOptions() = record;
  // The engine was changed elsewhere (a console variable): an equal record
  // leaves it alone.
  Write({5, 5, 5, 5, 5, 1.0f, 2.0f, 3.0f});
  ApplyOptions(record, 1);
  EXPECT_EQ(5, g_ShadowsEnabled);
  EXPECT_EQ(1.0f, g_ModelLodDistance1);
  // One option now differs: shadows go from 5 to 0 in the engine, while the distance and the
  // reflections keep the values set by hand.
  record.SetInt(OPT_SHADOWS, 0);
  ApplyOptions(record, 1);
  EXPECT_EQ(0, g_ShadowsEnabled);
  EXPECT_EQ(1.0f, g_ModelLodDistance1);
  EXPECT_EQ(5, g_RendererSettings.reflections);
  // Applying also stores the record as the current one, which the next comparison starts from.
  EXPECT_EQ(0, GetCurrentOptions().Int(OPT_SHADOWS));
}

// A benchmark's level: the preset's render values and its device values as
// the graphics overrides; the dialog's choices win; the profile stays.
TEST_F(OptionsWiring, BenchmarkLevelReachesTheEngineAndTheDevice) {
  // The fixture does not cover the overrides, so they are kept here and set back at the end.
  const GraphicsSettings savedOverrides = GetGraphicsOverrides();
  const struct {
    // In the last three choices -1 keeps the preset's value. The fourth row shows them winning:
    // level 0 alone gives reflections 0 and shadows 0, with water 1 and shadows 1 both become 1.
    // Level 7 gives the values of level 2.
    int32_t level, multisample, lowShader, water, shadows;
    int32_t reflections, shadowsOn, lights;
    GraphicsSettings device;
  } rows[] = {
      {0, 0, -1, -1, -1, 0, 0, 0, {0, 2, 1, 512, 0, 1, 0}},
      {1, 0, -1, -1, -1, 0, 1, 0, {0, 1, 0, 1024, 0, 0, 0}},
      {2, 4, -1, -1, -1, 1, 1, 1, {4, 0, 0, 2048, 1, 0, 0}},
      {0, 0, 1, 1, 1, 1, 1, 0, {0, 2, 1, 512, 0, 1, 1}},
      {7, 0, -1, -1, -1, 1, 1, 1, {0, 0, 0, 2048, 1, 0, 0}},
  };
  // A copy, not a reference, or the comparison at the end would compare the record with itself.
  const COptions profile = GetCurrentOptions();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level * 10 + row.lowShader);
    Write({7, 7, 7, 7, 7, 1.0f, 2.0f, 3.0f});
    ApplyBenchmarkRenderSettings(row.level, row.multisample, row.lowShader, row.water, row.shadows);
    const EngineValues got = Read();
    EXPECT_EQ(row.reflections, got.reflections);
    EXPECT_EQ(row.shadowsOn, got.shadows);
    EXPECT_EQ(row.lights, got.lights);
    const GraphicsSettings o = GetGraphicsOverrides();
    EXPECT_EQ(row.device.multisample, o.multisample);
    EXPECT_EQ(row.device.mipLevel, o.mipLevel);
    EXPECT_EQ(row.device.terrainMipLevel, o.terrainMipLevel);
    EXPECT_EQ(row.device.shadowSize, o.shadowSize);
    EXPECT_EQ(row.device.perObjectShadows, o.perObjectShadows);
    EXPECT_EQ(row.device.lowQualityRenderer, o.lowQualityRenderer);
    EXPECT_EQ(row.device.lowShaderVersion, o.lowShaderVersion);
  }
  EXPECT_TRUE(std::equal(std::begin(profile.words), std::end(profile.words), GetCurrentOptions().words));
  SetGraphicsOverrides(savedOverrides.multisample, savedOverrides.mipLevel, savedOverrides.terrainMipLevel,
                       savedOverrides.shadowSize, savedOverrides.perObjectShadows, savedOverrides.lowQualityRenderer,
                       savedOverrides.lowShaderVersion);
}

// The device's low-quality profile: nothing without the setting; shadows
// off and a 32-texel map below shader model 2 and on the XGI card without
// it, where applied options then keep them off.
TEST_F(OptionsWiring, LowQualityProfileSetsTheRendererValues) {
  // These globals lie outside EngineValues, apart from a few renderer fields, so TearDown would
  // not bring them back.
  const c_RENDERER_SETTINGS savedRenderer = g_RendererSettings;
  const int32_t savedFade = g_ModelNearFade, savedConsoleFade = g_ModelFade, savedWater = g_WaterAndSky,
                savedEffect = g_EffectSecondObject, savedLights = g_ObjectLights;
  ASSERT_EQ(g_D3DServices.applyQualityProfile, &ApplyQualityProfile);
  const struct {
    int32_t low, xgi, sm2;
    // keptOff tells a lasting hold from a one-time switch: in rows two and three the profile turns
    // shadows off but the options turn them on again, in the last row they stay off.
    int32_t shadowMap, lightmap, shadows, fade, water, effect, keptOff;
    float range;
  } rows[] = {
      {0, 0, 1, 2048, 512, 1, 1, 1, 0, 0, 600.0f},
      {1, 0, 1, 32, 256, 0, 0, 0, 1, 0, 500.0f},
      {1, 0, 0, 32, 256, 0, 0, 0, 1, 0, 500.0f},
      {1, 1, 1, 512, 256, 1, 0, 0, 0, 0, 500.0f},
      {1, 1, 0, 32, 256, 0, 0, 0, 1, 1, 500.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.low * 100 + row.xgi * 10 + row.sm2);
    // Each row starts from the same values, so nothing the previous row's profile wrote can pass
    // for a result of this one.
    g_RendererSettings = c_RENDERER_SETTINGS();
    g_ShadowsEnabled = 1, g_ModelNearFade = 1, g_ModelFade = 1, g_WaterAndSky = 1, g_EffectSecondObject = 0;
    g_D3DServices.applyQualityProfile(row.low, row.xgi, row.sm2);
    EXPECT_EQ(row.shadowMap, g_RendererSettings.shadowMapSize);
    EXPECT_EQ(row.lightmap, g_RendererSettings.lightmapSize);
    EXPECT_EQ(row.range, g_RendererSettings.shadowDistance);
    EXPECT_EQ(1, g_RendererSettings.dynamicLights);
    EXPECT_EQ(row.shadows, g_ShadowsEnabled);
    EXPECT_EQ(row.fade, g_ModelNearFade);
    EXPECT_EQ(row.fade, g_ModelFade);
    EXPECT_EQ(row.water, g_WaterAndSky);
    EXPECT_EQ(row.effect, g_EffectSecondObject);
    COptions record;
    ApplyDetailPreset(2, &record);
    ASSERT_EQ(1, record.Int(OPT_SHADOWS));
    ApplyRenderOptions(record, nullptr, false);
    EXPECT_EQ(row.keptOff ? 0 : 1, g_ShadowsEnabled) << "shadows asked for by the options";
  }
  // Without this call the hold from the last row would outlast the test and keep shadows off in
  // later ones.
  g_D3DServices.applyQualityProfile(0, 0, 0);  // lifts the XGI card's hold
  g_RendererSettings = savedRenderer;
  g_ModelNearFade = savedFade, g_ModelFade = savedConsoleFade, g_WaterAndSky = savedWater;
  g_EffectSecondObject = savedEffect, g_ObjectLights = savedLights;
}

TEST_F(OptionsWiring, InGameWindowsReadTheCurrentRecord) {
  // A reference to the live record: the loop changes it without ApplyOptions, and the services
  // must pick up the new value at the next call.
  COptions& o = GetCurrentOptions();
  const IngameServices& s = GetIngameServices();
  const struct {
    int32_t tooltipsOff, researched, scroll;
    // Out-of-range values are brought into range: 3 and 2 become 1, scroll 999 becomes 204 and -4
    // becomes 0, while 175 passes unchanged.
    int32_t wantTooltipsOff, wantResearched, wantScroll;
  } rows[] = {{0, 1, 175, 0, 1, 175}, {1, 0, 0, 1, 0, 0}, {3, 2, 999, 1, 1, 204}, {0, 0, -4, 0, 0, 0}};
  for (const auto& row : rows) {
    o.SetInt(OPT_NO_TOOLTIPS, row.tooltipsOff);
    o.SetInt(OPT_SHOW_RESEARCHED, row.researched);
    o.SetInt(OPT_CONSOLE_SCROLL, row.scroll);
    EXPECT_EQ(row.wantTooltipsOff, s.toolTipsDisabled());
    EXPECT_EQ(row.wantResearched, s.showResearchIcons());
    EXPECT_EQ(row.wantScroll, s.consoleScrollSpeed());
  }
}

// The race-symbols option switches the view's side markers: a whole record
// (the profile's start) writes it, a changed one only when it differs.
TEST_F(OptionsWiring, RaceSymbolsSwitchTheSideMarkers) {
  COptions record;
  // Set to 1 first so that the 0 after the reset is seen to come from ResetOptions.
  record.SetInt(OPT_RACE_SYMBOLS, 1);
  ResetOptions(&record, 1, OPTIONS_GAME);
  EXPECT_EQ(0, record.Int(OPT_RACE_SYMBOLS));  // the interface default
  SetSideMarkers(1);
  ApplyOptions(record, 0);
  EXPECT_EQ(0, GetSideMarkers());
  record.SetInt(OPT_RACE_SYMBOLS, 1);
  ApplyOptions(record, 1);
  EXPECT_EQ(1, GetSideMarkers());
  // Switched off elsewhere, an equal record leaves the markers alone.
  SetSideMarkers(0);
  ApplyOptions(record, 1);
  EXPECT_EQ(0, GetSideMarkers());
  record.SetInt(OPT_RACE_SYMBOLS, 0);
  ApplyOptions(record, 1);
  // Any nonzero value counts as on: 7 reaches the markers as 1. The 0 applied just before makes
  // sure the record differs and the markers start from off.
  record.SetInt(OPT_RACE_SYMBOLS, 7);
  ApplyOptions(record, 1);
  EXPECT_EQ(1, GetSideMarkers());
  // The markers are not among the saved engine values, so the test itself leaves them on.
  SetSideMarkers(1);
}

}  // namespace options_wiring_test
