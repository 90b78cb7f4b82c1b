/*
 * Holds tunable values of the engine and publishes them, along with some commands, as console
 * items. Each section function builds a list of item descriptions that point at globals, at cells
 * and functions the caller binds, or at small wrappers calling through g_EngineConsoleHooks.
 * RegisterEngineConsoleItems walks the sections once, registers them group by group and remembers
 * how many went in whole. EngineConsoleItemNames walks the same lists just for their names, so a
 * new item needs adding in one place. Variable items are bound by address, so what they point at
 * has to outlive the console's use of it.
 */
#include "engine/3dCore/Console/engine_console.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Entity/entity.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/Misc/console.h"

// Starts with null hooks. The commands below look at them when they run, not when they are
// registered, so the hooks may be filled in later.
EngineConsoleHooks g_EngineConsoleHooks = {};

// Changing a component through the console only stores it here. The sky receives both vectors when
// sky_set_vectors runs.
float g_SkyVectorA[3] = {0, 0, 0}, g_SkyVectorB[3] = {0, 0, 0};
// Element i belongs to the item part_build followed by i + 1, so part_build1 is element 0.
int32_t g_ParticleBuildSwitches[6] = {1, 1, 1, 1, 1, 1};
float g_ParticleWindWeight1 = 1.0f, g_ParticleWindWeight2 = 0.5f;

int32_t g_TrailsEnabled = 1;
float g_TerrainDetailNear = 150, g_TerrainDetailFar = 160;
int32_t g_TerrainDraw = 1, g_TerrainTextureSelect = 1, g_NoisePass = 1;
float g_ModelFadeDistance = 75;
int32_t g_ModelFade = 1;
int32_t g_RippleDampingShift = 4, g_RippleDropBase = 0, g_RippleDropModulus = 1000, g_RippleDropInterval = 1,
        g_RippleStepsPerSecond = 16;
float g_RippleParameter = 33, g_RippleNormalStrength = 1;
int32_t g_BlendMapFrozen = 0, g_RendererDefaultStates = 0;
float g_ModelDetailNear = 350, g_ModelDetailFar = 700;
int32_t g_SkyCreateSwitch = 0, g_SkySecondAlways = 0, g_SingleBoneWeights = 1, g_SkyDraw = 0, g_WaterAndSky = 1;
int32_t g_RendererKind4 = 1, g_EffectSecondObject = 0, g_RendererPathA = 0, g_ObjectLights = 1;
int32_t g_RendererPathB = 0;
// In the order r, g, b, speed, scale, as the fx_forcefield_ items bind them.
float g_ForceField[5] = {1, 1, 1, 0.06f, 0.19f};
float g_MainPassConstants[2] = {5, 6};
int32_t g_SkySecondSwitch = 0;
// In the order x, y, strength, as the fx_wind_ items bind them.
float g_EffectWind[3] = {0.3f, 0.2f, 1.5f};
float g_UnusedTunable = 0;
int32_t g_SkyFirstSwitch = 1;
uint32_t g_EffectBeginFlags = 0;

// Both arrays follow the order of kNames in PrecipitationSection: height, spread, update1,
// update2, draw1, draw2, random, base, colour. Reordering one without the other would put values
// under the wrong names.
float g_RainParameters[9] = {100, 40, 0.05f, 1.5f, 0.1f, 666, 0.1f, 0.15f, 10};
float g_SnowParameters[9] = {100, 40, 0.05f, 1.5f, 0.1f, 666, 0.1f, 0.15f, 10};
float g_SkyCubemapValues[3] = {1, 5, 4}, g_SkyFrameValues[4] = {5, 3, 0.5f, 1.5f};
int32_t g_SkyForceBlend = 0;

namespace engine_console_cpp {

using Desc = CConsoleItemDesc;

// Items registered together: a group stops at its first name already
// taken. A section is counted whole when all its groups registered whole.
using Group = std::vector<Desc>;
using Section = std::vector<Group>;

// Registers a copy of each description, so the group itself stays unchanged. On a failure the
// items before it are not taken back and those after it are not tried.
bool RegisterGroup(const Group& items) {
  for (const Desc& d : items)
    if (!Desc(d).Register()) return false;
  return true;
}

// Does nothing while no hook is set, so the command can be typed at any time; SetSnow works the
// same way.
void SetRain(float v) {
  if (g_EngineConsoleHooks.setRain) g_EngineConsoleHooks.setRain(v);
}
void SetSnow(float v) {
  if (g_EngineConsoleHooks.setSnow) g_EngineConsoleHooks.setSnow(v);
}
// Hands over both vectors in one call with w set to 0, so the components can be typed one at a
// time without the sky seeing a half-changed vector.
void SetSkyVectors() {
  if (!g_EngineConsoleHooks.setSkyVectors) return;
  c_VECTOR4 a, b;
  a.x = g_SkyVectorA[0], a.y = g_SkyVectorA[1], a.z = g_SkyVectorA[2], a.w = 0;
  b.x = g_SkyVectorB[0], b.y = g_SkyVectorB[1], b.z = g_SkyVectorB[2], b.w = 0;
  g_EngineConsoleHooks.setSkyVectors(a, b);
}
// Needs both hooks, since it compares before it sets. Counts below 1 are ignored, a negative
// current count means there is nothing to change, and asking for the count already in force skips
// the setter.
void SetPrecipitationCount(int32_t count) {
  if (count < 1 || !g_EngineConsoleHooks.getPrecipitationCount || !g_EngineConsoleHooks.setPrecipitationCount) return;
  int32_t current = g_EngineConsoleHooks.getPrecipitationCount();
  if (current < 0 || current == count) return;
  g_EngineConsoleHooks.setPrecipitationCount(count);
}
void ReloadShaders() {
  if (g_EngineConsoleHooks.reloadShaders) g_EngineConsoleHooks.reloadShaders();
}
void ReloadTextures() { D3DInterface::ReloadTextures(); }

// Cells and a no-op command for bindings the caller left out, so each item
// still has somewhere to read and write.
int32_t s_spareTerrainBakeOff = 0, s_spareParticlesDraw = 1, s_spareParticlesEnabled = 1;
// Stands in for a command the caller left unbound: the item exists and takes its number, but
// nothing happens.
void IgnoreInt(int32_t) {}
// The spare cells are globals, so the address given to the console stays valid. A value typed into
// one is kept and can be read back, but reaches nothing else.
int32_t* Var(int32_t* bound, int32_t* spare) { return bound ? bound : spare; }
// Takes a pointer to a function of one int32_t and returns a pointer of the same type: the bound
// one, or IgnoreInt for null.
void (*Cmd(void (*bound)(int32_t)))(int32_t) { return bound ? bound : IgnoreInt; }

// The outer braces make the section and the inner ones its single group, so a name already taken
// keeps the items below it out as well.
Section LevelSection() {
  return {{
      Desc().BuildCmdIntString("atm_enable", LevelAtmosphereEnabledCommand),
      Desc().BuildCmdVoidFloat("atm_rain", SetRain),
      Desc().BuildCmdVoidFloat("atm_snow", SetSnow),
      Desc().BuildCmdVoidFloat("sky_value1", LevelSetSkyValue1),
      Desc().BuildCmdVoidFloat("sky_value2", LevelSetSkyValue2),
      Desc().BuildCmdVoidVoid("sky_set_vectors", SetSkyVectors),
      Desc().BuildVarFloat("sky_vector1_x", &g_SkyVectorA[0]),
      Desc().BuildVarFloat("sky_vector1_y", &g_SkyVectorA[1]),
      Desc().BuildVarFloat("sky_vector1_z", &g_SkyVectorA[2]),
      Desc().BuildVarFloat("sky_vector2_x", &g_SkyVectorB[0]),
      Desc().BuildVarFloat("sky_vector2_y", &g_SkyVectorB[1]),
      Desc().BuildVarFloat("sky_vector2_z", &g_SkyVectorB[2]),
      Desc().BuildCmdVoidVoid("terrain_rebuild_blend", LevelMarkTerrainDirty),
  }};
}

// One group per item: each stands alone.
Section ParticleSection(const EngineConsoleBindings& b) {
  Section s;
  s.push_back({Desc().BuildVarInt("part_draw", Var(b.particlesDraw, &s_spareParticlesDraw))});
  // The number goes into the name through the format string, giving part_build1 to part_build6.
  for (int32_t i = 0; i < 6; ++i) s.push_back({Desc().BuildVarInt("part_build%d", &g_ParticleBuildSwitches[i], i + 1)});
  s.push_back({Desc().BuildVarFloat("part_wind_weight1", &g_ParticleWindWeight1)});
  s.push_back({Desc().BuildVarFloat("part_wind_weight2", &g_ParticleWindWeight2)});
  s.push_back({Desc().BuildCmdVoidInt("part_thinning", Cmd(b.particlesSetAutoThrottle))});
  s.push_back({Desc().BuildCmdVoidInt("part_budget", Cmd(b.particlesSetBudget))});
  s.push_back({Desc().BuildCmdVoidInt("part_budget_low", Cmd(b.particlesSetBudgetLow))});
  s.push_back({Desc().BuildCmdVoidInt("part_budget_medium", Cmd(b.particlesSetBudgetMedium))});
  s.push_back({Desc().BuildCmdVoidInt("part_budget_high", Cmd(b.particlesSetBudgetHigh))});
  s.push_back({Desc().BuildVarInt("part_enable", Var(b.particlesEnabled, &s_spareParticlesEnabled))});
  return s;
}

// One long group, so the order matters: a clash at terrain_draw, for instance, would leave
// everything from there to d3d_screenshot_jpeg unregistered. Most items bind globals directly;
// terrain_bake_skip goes through Var because its cell belongs to the caller.
Section RenderSection(const EngineConsoleBindings& b) {
  return {{
      Desc().BuildVarInt("r_trails", &g_TrailsEnabled),
      Desc().BuildVarFloat("terrain_detail_near", &g_TerrainDetailNear),
      Desc().BuildVarFloat("terrain_detail_far", &g_TerrainDetailFar),
      Desc().BuildVarInt("terrain_draw", &g_TerrainDraw),
      Desc().BuildVarInt("terrain_texture", &g_TerrainTextureSelect),
      Desc().BuildVarInt("r_noise", &g_NoisePass),
      Desc().BuildVarFloat("r_fade_distance", &g_ModelFadeDistance),
      Desc().BuildVarInt("r_fade", &g_ModelFade),
      Desc().BuildVarInt("ripple_damping", &g_RippleDampingShift),
      Desc().BuildVarInt("ripple_drop_base", &g_RippleDropBase),
      Desc().BuildVarInt("ripple_drop_modulus", &g_RippleDropModulus),
      Desc().BuildVarInt("ripple_drop_interval", &g_RippleDropInterval),
      Desc().BuildVarInt("ripple_steps", &g_RippleStepsPerSecond),
      Desc().BuildVarFloat("ripple_parameter", &g_RippleParameter),
      Desc().BuildVarFloat("ripple_normals", &g_RippleNormalStrength),
      Desc().BuildVarInt("terrain_blend_frozen", &g_BlendMapFrozen),
      Desc().BuildVarInt("r_default_states", &g_RendererDefaultStates),
      Desc().BuildVarInt("r_model_detail", &g_ModelDetailLevels),
      Desc().BuildVarFloat("r_detail_near", &g_ModelDetailNear),
      Desc().BuildVarFloat("r_detail_far", &g_ModelDetailFar),
      Desc().BuildVarInt("sky_create_switch", &g_SkyCreateSwitch),
      Desc().BuildVarInt("sky_second_always", &g_SkySecondAlways),
      Desc().BuildVarInt("mesh_single_bone", &g_SingleBoneWeights),
      Desc().BuildVarInt("sky_draw", &g_SkyDraw),
      Desc().BuildVarFloat("entity_value_a", &g_EntityEffectValueA),
      Desc().BuildVarInt("r_water_sky", &g_WaterAndSky),
      Desc().BuildVarInt("r_kind4", &g_RendererKind4),
      Desc().BuildVarInt("fx_second_object", &g_EffectSecondObject),
      Desc().BuildVarInt("r_path_a", &g_RendererPathA),
      Desc().BuildVarInt("r_object_lights", &g_ObjectLights),
      Desc().BuildVarInt("terrain_bake_skip", Var(b.terrainBakeOff, &s_spareTerrainBakeOff)),
      Desc().BuildVarInt("r_path_b", &g_RendererPathB),
      Desc().BuildVarFloat("entity_value_b", &g_EntityEffectValueB),
      Desc().BuildVarInt("entity_preset", &g_EntityEffectPreset),
      Desc().BuildVarFloat("fx_forcefield_r", &g_ForceField[0]),
      Desc().BuildVarFloat("fx_forcefield_g", &g_ForceField[1]),
      Desc().BuildVarFloat("fx_forcefield_b", &g_ForceField[2]),
      Desc().BuildVarFloat("fx_forcefield_speed", &g_ForceField[3]),
      Desc().BuildVarFloat("fx_forcefield_scale", &g_ForceField[4]),
      Desc().BuildVarFloat("r_main_const1", &g_MainPassConstants[0]),
      Desc().BuildVarFloat("r_main_const2", &g_MainPassConstants[1]),
      Desc().BuildVarInt("tex_first_mip", &g_FirstLoadableMipLevel),
      Desc().BuildVarInt("tex_first_mip_terrain", &g_FirstLoadableMipLevelTerrain),
      Desc().BuildVarInt("sky_second_switch", &g_SkySecondSwitch),
      Desc().BuildVarFloat("fx_wind_x", &g_EffectWind[0]),
      Desc().BuildVarFloat("fx_wind_y", &g_EffectWind[1]),
      Desc().BuildVarFloat("fx_wind_strength", &g_EffectWind[2]),
      Desc().BuildVarFloat("r_unused", &g_UnusedTunable),
      Desc().BuildVarInt("sky_first_switch", &g_SkyFirstSwitch),
      Desc().BuildVarInt("d3d_sky_flags", &g_ShowSkyFlags),
      Desc().BuildVarDword("fx_begin_flags", &g_EffectBeginFlags),
      Desc().BuildVarInt("d3d_no_preshader", &g_NoPreShader),
      Desc().BuildVarInt("d3d_screenshot_jpeg", &g_ScreenshotJpeg),
  }};
}

Section DeviceSection() {
  return {{
      Desc().BuildCmdVoidVoid("d3d_reload_textures", ReloadTextures),
      Desc().BuildVarInt("d3d_multisample", &g_MultisampleSwitch),
  }};
}

// Builds rain_height to rain_colour, then the same nine names for snow, then atm_drops, all in one
// group. A clash among the rain names therefore also costs the snow items and the command.
Section PrecipitationSection() {
  static const char* const kNames[9] = {"height", "spread", "update1", "update2", "draw1",
                                        "draw2",  "random", "base",    "colour"};
  std::vector<Desc> items;
  for (int32_t i = 0; i < 9; ++i) items.push_back(Desc().BuildVarFloat("rain_%s", &g_RainParameters[i], kNames[i]));
  for (int32_t i = 0; i < 9; ++i) items.push_back(Desc().BuildVarFloat("snow_%s", &g_SnowParameters[i], kNames[i]));
  items.push_back(Desc().BuildCmdVoidInt("atm_drops", SetPrecipitationCount));
  return {items};
}

Section SkySection() {
  // Item numbers start at 1 and array elements at 0, so sky_cube1 is element 0 of
  // g_SkyCubemapValues.
  return {{
      Desc().BuildVarFloat("sky_cube1", &g_SkyCubemapValues[0]),
      Desc().BuildVarFloat("sky_cube2", &g_SkyCubemapValues[1]),
      Desc().BuildVarFloat("sky_cube3", &g_SkyCubemapValues[2]),
      Desc().BuildVarFloat("sky_frame1", &g_SkyFrameValues[0]),
      Desc().BuildVarFloat("sky_frame2", &g_SkyFrameValues[1]),
      Desc().BuildVarFloat("sky_frame3", &g_SkyFrameValues[2]),
      Desc().BuildVarFloat("sky_frame4", &g_SkyFrameValues[3]),
      Desc().BuildVarInt("sky_force_blend", &g_SkyForceBlend),
  }};
}

Section MaterialSection() { return {{Desc().BuildCmdVoidVoid("mat_reload_shaders", ReloadShaders)}}; }

// Every item, in registration order, by section.
std::vector<Section> Sections(const EngineConsoleBindings& b) {
  // When two items share a name, the one in the earlier section gets it and the later one fails,
  // so moving a section can change the outcome.
  return {LevelSection(),         ParticleSection(b), RenderSection(b), DeviceSection(),
          PrecipitationSection(), SkySection(),       MaterialSection()};
}

}  // namespace engine_console_cpp

// Returns how many sections registered whole, at most 7. The first call does the work; later calls
// return the stored number and ignore their bindings, so the first caller has to pass the real
// ones.
int32_t RegisterEngineConsoleItems(const EngineConsoleBindings& bindings) {
  using namespace engine_console_cpp;
  // -1 means not registered yet. 0 is a valid result, so it cannot serve as the marker.
  static int32_t s_whole = -1;
  if (s_whole >= 0) return s_whole;
  int32_t whole = 0;
  for (const Section& section : Sections(bindings)) {
    int32_t failed = 0;
    // Adds 1 for each group that failed and still tries the rest. If only part_budget is taken,
    // the other particle items register, but the section does not count and the result is 6.
    for (const Group& group : section) failed += !RegisterGroup(group);
    whole += failed == 0;
  }
  s_whole = whole;
  return whole;
}

// Lists the names in registration order without registering anything. Default bindings are enough
// because no name depends on them. A name that lost a clash during registration is listed all the
// same.
std::vector<std::string> EngineConsoleItemNames() {
  using namespace engine_console_cpp;
  std::vector<std::string> names;
  for (const Section& section : Sections(EngineConsoleBindings{}))
    for (const Group& group : section)
      for (const Desc& d : group) names.emplace_back(d.m_Name.c_str());
  return names;
}
