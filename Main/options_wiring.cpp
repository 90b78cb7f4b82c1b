/*
 * Carries option records into the engine's settings. Each apply pass compares the new record with
 * the previous one and touches only what differs, or everything when there is no previous record.
 * The low-quality profile writes some of the same renderer globals directly and leaves one shared
 * flag, g_ShadowsForcedOff, which later passes respect when they switch shadows.
 * InstallOptionsWiring hands these functions out as callbacks, so it has to run before the device,
 * the options, the session or the in-game windows call them.
 */
#include "Main/options_wiring.h"
#include "Main/voice_wiring.h"

#include <algorithm>

#include "Core/Sound/music_select.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/Misc/error.h"
#include "frontend/options_record.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "ingame/windows/ingame_services.h"
#include "ui/interface_input.h"
#include "view/camera.h"
#include "view/cursors.h"
#include "view/graphics_settings.h"
#include "view/marker_effects.h"

namespace options_wiring_cpp {

// One row per model detail; the first column feeds g_ModelLodDistance1 and the second
// g_ModelLodDistance2.
const float kLodDistances[3][2] = {{200.0f, 500.0f}, {400.0f, 800.0f}, {500.0f, 1000.0f}};
const float kShadowRanges[3] = {600.0f, 800.0f, 1200.0f};

// Keeps a record's value inside the three-row tables: -1 reads row 0 and 7 reads row 2.
int32_t Row(int32_t v) { return std::clamp(v, 0, 2); }

// Set by the low-quality profile on a card that cannot draw shadows: applied
// options then keep them off.
bool g_ShadowsForcedOff = false;

}  // namespace options_wiring_cpp

using namespace options_wiring_cpp;

// Any non-zero which takes the second column: detail 1 gives 400 for which 0 and 800 for which 1.
float OptionLodDistance(int32_t modelDetail, int32_t which) { return kLodDistances[Row(modelDetail)][which ? 1 : 0]; }
float OptionShadowRange(int32_t shadowRange) { return kShadowRanges[Row(shadowRange)]; }

void ApplyRenderOptions(const COptions& r, const COptions* previous, bool log) {
  // Option offsets count bytes while the record is compared in 4-byte words, so offset 12 looks at
  // words[3].
  const auto changed = [&](uint32_t offset) { return !previous || previous->words[offset / 4] != r.words[offset / 4]; };
  bool graphics = false;
  if (changed(OPT_WATER_REFLECTIONS)) {
    g_RendererSettings.reflections = r.Int(OPT_WATER_REFLECTIONS) != 0;
    graphics = true;
  }
  if (changed(OPT_MODEL_DETAIL)) {
    g_ModelLodDistance1 = OptionLodDistance(r.Int(OPT_MODEL_DETAIL), 0);
    g_ModelLodDistance2 = OptionLodDistance(r.Int(OPT_MODEL_DETAIL), 1);
    // Below the highest model detail the ground is drawn from its coarse
    // cells too (a quarter of the triangles, full shading).
    g_TerrainCoarseCells = Row(r.Int(OPT_MODEL_DETAIL)) < 2;
    graphics = true;
  }
  if (changed(OPT_SHADOWS)) {
    // The record keeps the player's choice; only the engine's switch is held off while the flag is
    // set.
    g_ShadowsEnabled = r.Int(OPT_SHADOWS) != 0 && !g_ShadowsForcedOff;
    graphics = true;
  }
  if (changed(OPT_SHADOW_RANGE)) {
    g_RendererSettings.shadowDistance = OptionShadowRange(r.Int(OPT_SHADOW_RANGE));
    graphics = true;
  }
  if (changed(OPT_PARTICLE_DETAIL)) {
    ParticlesSetDetailLevel(r.Int(OPT_PARTICLE_DETAIL));
    graphics = true;
  }
  if (changed(OPT_RENDERER_SWITCH)) {
    g_RendererSettings.dynamicLights = r.Int(OPT_RENDERER_SWITCH) != 0;
    graphics = true;
  }
  if (changed(OPT_TRACK_MARKS)) {
    g_TrailsEnabled = r.Int(OPT_TRACK_MARKS) != 0;
    graphics = true;
  }
  // The values are read back from the engine, so the line shows clamped distances and forced-off
  // shadows, not the record's raw numbers.
  if (graphics && log)
    LogWarning("options: water reflections %d, model detail %.0f/%.0f, shadows %d, shadow range %.0f, particles %d, "
               "dynamic lights %d, track marks %d, ground cells %s",
               g_RendererSettings.reflections, double(g_ModelLodDistance1), double(g_ModelLodDistance2),
               g_ShadowsEnabled, double(g_RendererSettings.shadowDistance), ParticlesGetDetailLevel(), g_RendererSettings.dynamicLights,
               g_TrailsEnabled, TerrainDrawsCoarse() ? "coarse" : "full");
}

// Works on a local record, so the player's current options are not replaced. The render part is
// applied without a previous record and so writes every render option; the device values take the
// separate route through SetGraphicsOverrides, because ApplyRenderOptions does not handle them.
void ApplyBenchmarkRenderSettings(int32_t level, int32_t multisample, int32_t lowShader, int32_t water,
                                  int32_t shadows) {
  COptions r;
  ApplyDetailPreset(std::clamp(level, 0, 2), &r);
  // Below 0 the preset's value stays; 0 switches off and any positive value is stored as 1.
  if (lowShader >= 0) r.SetInt(OPT_LOW_SHADER, lowShader != 0);
  if (water >= 0) r.SetInt(OPT_WATER_REFLECTIONS, water != 0);
  if (shadows >= 0) r.SetInt(OPT_SHADOWS, shadows != 0);
  // Before the device is made (the start-up) the log has no folder yet: the
  // line waits for the script's start, which applies the level again.
  ApplyRenderOptions(r, nullptr, D3DInterface::Exists());
  // The device's values, neither the profile's nor the settings file's.
  SetGraphicsOverrides(multisample, DetailIndexToEngine(r.Int(OPT_TEXTURE_DETAIL), false),
                       DetailIndexToEngine(r.Int(OPT_TERRAIN_DETAIL), false),
                       DetailIndexToEngine(r.Int(OPT_SHADOW_BUFFER), true), r.Int(OPT_OBJECT_SHADOWS) != 0,
                       r.Int(OPT_LOW_QUALITY) != 0, r.Int(OPT_LOW_SHADER) != 0);
}

// The render part and the voice part get the same previous record and make their own comparison.
// Music needs more than a changed word: a step from 1 to 2 still means on, so SetPlayMusic is
// called only when the on/off state differs from PlayMusic.
void ApplyOptionsToProgram(const COptions& r, const COptions* previous) {
  const auto changed = [&](uint32_t offset) { return !previous || previous->words[offset / 4] != r.words[offset / 4]; };
  ApplyRenderOptions(r, previous);
  if (changed(OPT_MOUSE_SENSITIVITY)) SetPointerSensitivity(r.Float(OPT_MOUSE_SENSITIVITY));
  if (changed(OPT_REVERSE_MOUSE)) SetSwapButtons(r.Int(OPT_REVERSE_MOUSE));
  if (changed(OPT_HARDWARE_CURSOR)) SetHardwareCursorMode(r.Int(OPT_HARDWARE_CURSOR));
  if (changed(OPT_AUTO_ZOOM)) SelectCameraSettings(r.Int(OPT_AUTO_ZOOM) ? 1 : 0);
  if (changed(OPT_RACE_SYMBOLS)) SetSideMarkers(r.Int(OPT_RACE_SYMBOLS));
  if (changed(OPT_SWAP_CHANNELS)) SetGameSoundChannelSwap(r.Int(OPT_SWAP_CHANNELS));
  // Music that already plays goes on when the switch stays on.
  if (changed(OPT_PLAY_MUSIC) && (r.Int(OPT_PLAY_MUSIC) != 0) != (PlayMusic != 0)) SetPlayMusic(r.Int(OPT_PLAY_MUSIC) != 0);
  ApplyVoiceOptions(r, previous);
}

void ApplyQualityProfile(int32_t lowQuality, int32_t xgiDetected, int32_t shaderModel2) {
  // Cleared before the early return, so a device made later without the low-quality profile does
  // not inherit the block on shadows.
  g_ShadowsForcedOff = false;
  if (!lowQuality) return;
  c_RENDERER_SETTINGS& r = g_RendererSettings;
  // Holds until an option pass writes the shadow range, whose lowest row is 600; dynamicLights
  // below can be replaced the same way.
  r.shadowDistance = 500.0f;
  r.shadowStrength = 0.5f;
  r.dynamicLights = 1;
  r.lowQualityClass = 0;
  r.todoShadowMode = 0;
  r.shadowMapSize = 512;
  r.lightmapSize = 256;
  g_ObjectLights = 1;
  g_WaterAndSky = 0;
  g_ModelNearFade = 0;
  g_ModelFade = 0;
  // Only an XGI card with shader model 2 skips this block and keeps the 512 shadow map. Other
  // cards get a 32 map and shadows off, but a later option pass may switch them on again unless
  // the card is an XGI one, where the flag blocks it.
  if (!(xgiDetected && shaderModel2)) {
    g_EffectSecondObject = 1;
    r.shadowMapSize = 32;
    g_ShadowsEnabled = 0;
    g_ShadowsForcedOff = xgiDetected != 0;
  }
  LogWarning("low-quality renderer: shadow range %.0f, shadow map %d, lightmap %d, shadows %d", double(r.shadowDistance),
             r.shadowMapSize, r.lightmapSize, g_ShadowsEnabled);
}

void InstallOptionsWiring() {
  g_D3DServices.applyQualityProfile = ApplyQualityProfile;
  OptionsApplyHooks hooks;
  hooks.apply = ApplyOptionsToProgram;
  SetOptionsApplyHooks(hooks);
  InstallVoiceWiring();
  // Fetched, changed and stored back, so entries other code has set survive; the session hooks
  // below are handled the same way.
  IngameServices s = GetIngameServices();
  // These answers read the current options at each call, so a changed option needs no new
  // installation.
  s.toolTipsDisabled = [] { return int32_t(GetCurrentOptions().Int(OPT_NO_TOOLTIPS) != 0); };
  s.showResearchIcons = [] { return int32_t(GetCurrentOptions().Int(OPT_SHOW_RESEARCHED) != 0); };
  // A stored 300 answers 204 and a negative speed answers 0.
  s.consoleScrollSpeed = [] { return std::clamp(GetCurrentOptions().Int(OPT_CONSOLE_SCROLL), 0, 204); };
  SetIngameServices(s);
  SessionHooks session = GetSessionHooks();
  session.applyBenchmarkRenderSettings = ApplyBenchmarkRenderSettings;
  SetSessionHooks(session);
}
