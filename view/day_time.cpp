/*
 * Turns the active world's time of day, wind and weather into settings for the current level's
 * atmosphere, and maintains a noise level for each view. UpdateViewEnvironment drives it:
 * ComputeViewEnvironment blends the two day keys around the current time, ApplyViewEnvironment
 * writes the result to the level, and StepViewNoise raises or lowers the noise depending on the
 * blocks around the camera's target. The console commands store their values in
 * g_environmentOverrides and apply them at once. ApplyViewEnvironment consults the same overrides,
 * so a later update does not undo them.
 */
#include "view/day_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "platform/system/time_source.h"
#include "view/game_view.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Terrain/terrain.h"

namespace day_time {

struct Noise {
  float value = 0.0f;
  double stamp = 0.0;  // seconds; 0: none
};
// Entry 0 serves the main view, entry 1 any call with a nonzero pipView.
Noise g_noise[2];

ViewEnvironmentSettings g_environmentSettings;
ViewEnvironmentOverrides g_environmentOverrides;

// Takes three neighbouring key values starting at `first`, with alpha fixed at 1.
c_VECTOR4 Colour(const CDayTimeKey& k, int first) { return Vec4(k.v[first], k.v[first + 1], k.v[first + 2], 1.0f); }

// What a console command set, applied to the current level.
c_VECTOR4 OverrideColour() {
  const ViewEnvironmentOverrides& o = g_environmentOverrides;
  return Vec4(o.rgb[0], o.rgb[1], o.rgb[2], 1.0f);
}
void ApplySkyOverride(c_LEVEL_ATMOSPHERE* a) {
  const ViewEnvironmentOverrides& o = g_environmentOverrides;
  if (a && o.sky) a->SetSkyMorph(o.skyFrom, o.skyTo, o.skyFactor);
}

double NowSeconds() {
  return static_cast<double>(SysPerformanceCounter()) / static_cast<double>(SysPerformanceFrequency());
}

}  // namespace day_time

using namespace day_time;

ViewEnvironmentSettings& GetViewEnvironmentSettings() { return g_environmentSettings; }

std::vector<CDayTimeKey> DayTimeKeysOf(const CWorldConfig& config) {
  std::vector<CDayTimeKey> keys(config.records.size());
  // Copies as many bytes as the key's array holds, so a config record's v must be at least that
  // large and laid out alike.
  for (size_t i = 0; i < keys.size(); ++i) std::memcpy(keys[i].v, config.records[i].v, sizeof keys[i].v);
  return keys;
}

// Expects keys in ascending time order. Both ends of a pair count as inside, so with keys at 0, 64
// and 128 the time 64 returns the pair 0 and 64. There is no wrap from the last key to the first.
int32_t FindDayTimeKeys(const std::vector<CDayTimeKey>& keys, float time, CDayTimeKey* before, CDayTimeKey* after) {
  if (keys.size() < 2) return -1;
  for (size_t i = 0; i + 1 < keys.size(); ++i)
    if (keys[i].Time() <= time && time <= keys[i + 1].Time()) {
      *before = keys[i];
      *after = keys[i + 1];
      return 0;
    }
  return -1;
}

void InterpolateDayTimeKey(CDayTimeKey* out, const CDayTimeKey& before, const CDayTimeKey& after, float time) {
  const float span = after.Time() - before.Time();
  // Two keys at one time: the first key's values.
  const float a = span != 0.0f ? (time - before.Time()) / span : 0.0f;
  // Starts at 1, so out->v[0] keeps its old value. With keys at 64 and 128, time 80 gives a =
  // 0.25: three quarters of the first key and one quarter of the second.
  for (int i = 1; i < 40; ++i) out->v[i] = before.v[i] * (1.0f - a) + after.v[i] * a;
}

int32_t GetDayTimeKey(const std::vector<CDayTimeKey>& keys, float time, CDayTimeKey* key) {
  CDayTimeKey before, after;
  if (FindDayTimeKeys(keys, time, &before, &after) == 0) {
    InterpolateDayTimeKey(key, before, after, time);
    return 0;
  }
  // Outside the keys the nearest end is used as it is, although the result is still -1. With no
  // keys at all *key stays unchanged, so the caller must have initialised it.
  if (!keys.empty()) *key = time < keys.front().Time() ? keys.front() : keys.back();
  return -1;
}

float DayPosition(const CWorld& world) { return world.GetDayPhase() * 256.0f; }

// Gives 0 outside the span S1 to S2, 1 well inside it, and a ramp about w wide centred on each
// end. With S1 = 64, S2 = 192 and w = 16, B is 8: T = 60 gives (60 - 56) / 16 = 0.25 and T = 196
// gives 1 - (196 - 184) / 16 = 0.25.
float SkyMorphFactor(float T, float S1, float S2, float w) {
  const float B = std::floor(w / 2.0f);
  if (T < S1 - B || T > S2 + B) return 0.0f;
  if (S1 + B < T && T < S2 - B) return 1.0f;
  if (std::fabs(T - S1) <= B) return std::clamp((T - (S1 - B)) / w, 0.0f, 1.0f);
  if (std::fabs(T - S2) <= B) return std::clamp(1.0f - (T - (S2 - B)) / w, 0.0f, 1.0f);
  return 1.0f;
}

ViewEnvironment ComputeViewEnvironment(const CWorld& world, int32_t gameState) {
  ViewEnvironment e;
  const float T = DayPosition(world);
  GetDayTimeKey(DayTimeKeysOf(world.m_Config), T, &e.key);
  e.skyMorph = SkyMorphFactor(T, static_cast<float>(world.m_Config.nDayStart),
                              static_cast<float>(world.m_Config.nDayEnd), g_environmentSettings.skySwitchWidth);
  // When this is false, ApplyViewEnvironment leaves the atmosphere's wind as it stands.
  e.wind = gameState != GAME_STATE_EDITOR;
  if (world.m_nWindStrength >= 1) {
    // Maps 0..255 onto a full turn, negated and offset by a quarter: 0 gives -pi/2, and 255 gives
    // the same heading one turn further on.
    e.windAngle = -(static_cast<float>(world.m_byWindDirection) / 255.0f * 2.0f * static_cast<float>(M_PI) +
                    static_cast<float>(M_PI) / 2.0f);
    e.windSpeed = static_cast<float>(world.m_nWindStrength) * g_environmentSettings.windFactor;
  }
  // Rain takes precedence: with m_nWeatherA at 50 and m_nWeatherB at 30, rain becomes 0.5 and snow
  // is not set.
  if (world.m_nWeatherA >= 1)
    e.rain = static_cast<float>(world.m_nWeatherA) * 0.01f;
  else if (world.m_nWeatherB > 0)
    e.snow = static_cast<float>(world.m_nWeatherB) * 0.01f;
  return e;
}

void ApplyViewEnvironment(const ViewEnvironment& e) {
  c_LEVEL* level = LevelGetCurrent();
  if (!level) return;
  const CDayTimeKey& k = e.key;
  if (c_LEVEL_ATMOSPHERE* a = level->GetAtmosphere()) {
    a->SetSunAmbient(Colour(k, 1));
    a->SetSunDiffuse(Colour(k, 4));
    // The override has to be checked on each update, or the computed morph would replace what the
    // console command set.
    if (g_environmentOverrides.sky) ApplySkyOverride(a);
    else a->SetSkyMorph(0, 1, e.skyMorph);
  }
  LevelSetSkyColours(Colour(k, 10), Colour(k, 7));
  LevelSetSunDirection(k.v[13], k.v[14], 0);
  if (g_environmentOverrides.fog) LevelSetFogRange(g_environmentOverrides.fogStart, g_environmentOverrides.fogEnd);
  else LevelSetFogRange(k.v[19], k.v[20]);
  // The calls below need the concrete class. The cast of a null atmosphere is null as well, so a
  // level without one stops here.
  auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere());
  if (!atmosphere) return;
  atmosphere->fogColour = g_environmentOverrides.colour ? OverrideColour() : Colour(k, 16);
  atmosphere->SetWaterTint(k.v[21], k.v[22], k.v[23], 1.0f);
  atmosphere->SetPrecipitationColours(k.v[24], k.v[25], k.v[26], k.v[27], k.v[28], k.v[29], k.v[30], k.v[31]);
  atmosphere->SetExtraColours(Vec4(k.v[32], k.v[33], k.v[34], k.v[35]), Vec4(k.v[36], k.v[37], k.v[38], k.v[39]));
  if (e.wind) {
    atmosphere->windDirection = e.windAngle;
    atmosphere->windStrength = e.windSpeed;
  }
  // Written on every call, so that intensities from an earlier weather state do not linger.
  atmosphere->rainIntensity = e.rain;
  atmosphere->snowIntensity = e.snow;
}

float GetViewNoise(int32_t pipView) { return g_noise[pipView ? 1 : 0].value; }

// Keeps the value but makes the next StepViewNoise jump straight to the maximum or to 0 instead of
// ramping.
void ResetViewNoiseTime(int32_t pipView) { g_noise[pipView ? 1 : 0].stamp = 0.0; }

void ResetViewNoise() {
  for (Noise& n : g_noise) n = Noise{};
}

void StepViewNoise(int32_t pipView, bool disturbed, double now) {
  Noise& n = g_noise[pipView ? 1 : 0];
  const float maximum = g_environmentSettings.noiseMaximum;
  if (n.stamp == 0.0) {
    n.value = disturbed ? maximum : 0.0f;
  } else {
    const float dt = static_cast<float>(now - n.stamp);
    // noiseRise and noiseFall are the seconds for a change of 1.0: with a rise of 2, half a second
    // adds 0.25. Zero or less means an immediate change and avoids the division.
    if (disturbed)
      n.value = g_environmentSettings.noiseRise <= 0.0f ? maximum : std::clamp(n.value + dt / g_environmentSettings.noiseRise, 0.0f, maximum);
    else
      n.value = g_environmentSettings.noiseFall <= 0.0f ? 0.0f : std::clamp(n.value - dt / g_environmentSettings.noiseFall, 0.0f, maximum);
  }
  // A stamp of exactly 0 means none.
  n.stamp = now != 0.0 ? now : 1e-9;
}

// Returns 1 only if the local player's bit is set in every block of a square around the camera's
// look-at point. The centre block is tested first as a cheap early exit.
int32_t IsCameraAreaDisturbed() {
  CWorld* w = CGame::m_pActiveWorld;
  c_ENTITY_CAMERA* camera = GetViewCamera();
  // The size test also protects the clamps below, whose upper bound would otherwise fall under 0.
  if (!w || !camera || w->m_nWidth <= 0 || w->m_nHeight <= 0) return 0;
  c_VECTOR4 target;
  camera->GetLookAtPoint(target);
  const int32_t cx = std::clamp(static_cast<int32_t>(target.x / TERRAIN_CELL_SIZE), 0, w->m_nWidth - 1);
  const int32_t cy = std::clamp(static_cast<int32_t>(target.y / TERRAIN_CELL_SIZE), 0, w->m_nHeight - 1);
  const int32_t bx = cx / 4, by = cy / 4;
  const uint16_t bit = static_cast<uint16_t>(1u << (CGame::m_nLocalPlayer & 15));
  if (!(w->GetBlockPresence(bx, by) & bit)) return 0;
  c_VECTOR4 eye;
  camera->GetPosition(eye);
  const float zoom = std::fabs(eye.z - target.z) / TERRAIN_CELL_SIZE;
  // The radius in blocks is 1 below a height of 32 cells and 2 from there on: 31 / 4 = 7 and 7 >>
  // 2 = 1, while 32 / 4 = 8 and 8 >> 2 = 2. The loops cut the square at the map's edge, so blocks
  // outside do not count against it.
  const int32_t r = std::clamp((static_cast<int32_t>(zoom) / 4) >> 2, 1, 2);
  for (int32_t y = std::max(0, by - r); y <= std::min(w->m_nBlocksY - 1, by + r); ++y)
    for (int32_t x = std::max(0, bx - r); x <= std::min(w->m_nBlocksX - 1, bx + r); ++x)
      if (!(w->GetBlockPresence(x, y) & bit)) return 0;
  return 1;
}

void UpdateViewEnvironment(int32_t pipView) {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w) return;
  ApplyViewEnvironment(ComputeViewEnvironment(*w, CGame::m_nGameState));
  const double now = NowSeconds();
  if (CGame::m_nGameState == GAME_STATE_EDITOR) {
    // Holds the noise value but keeps the stamp current; otherwise the first step after the editor
    // would count all the time spent there as one interval.
    g_noise[pipView ? 1 : 0].stamp = now;
    return;
  }
  if (CGame::m_bReplayPlaying) {
    // Replays show no noise, and clearing the stamp makes the first step afterwards start afresh.
    g_noise[pipView ? 1 : 0] = Noise{};
    return;
  }
  StepViewNoise(pipView, IsCameraAreaDisturbed() != 0, now);
}

// --- console commands --------------------------------------------------------------

const ViewEnvironmentOverrides& GetViewEnvironmentOverrides() { return g_environmentOverrides; }

void ResetViewEnvironmentOverrides() { g_environmentOverrides = ViewEnvironmentOverrides{}; }

int32_t SetViewFogCommand(const char* text) {
  int32_t start = 0, end = 0;
  if (!text || std::sscanf(text, "%d %d", &start, &end) != 2) return 0;
  constexpr int32_t kFarPlane = 500;  // the range's unit is 1/500 of the view distance
  start = std::clamp(start, -1, kFarPlane);
  // A start of -1 forces the end to 0. "-5 900" becomes -1 and 0, while "100 900" becomes 100 and
  // 500.
  end = start == -1 ? 0 : std::clamp(end, 0, kFarPlane);
  g_environmentOverrides.fog = true;
  g_environmentOverrides.fogStart = static_cast<float>(start);
  g_environmentOverrides.fogEnd = static_cast<float>(end);
  LevelSetFogRange(g_environmentOverrides.fogStart, g_environmentOverrides.fogEnd);
  return 1;
}

int32_t SetViewAtmosphereColourCommand(const char* text) {
  int32_t rgb[3] = {0, 0, 0};
  if (!text || std::sscanf(text, "%d %d %d", &rgb[0], &rgb[1], &rgb[2]) != 3) return 0;
  // Stored even when no level is loaded, so ApplyViewEnvironment can use it once there is one.
  g_environmentOverrides.colour = true;
  for (int32_t i = 0; i < 3; ++i) g_environmentOverrides.rgb[i] = static_cast<float>(std::clamp(rgb[i], 0, 255)) / 255.0f;
  c_LEVEL* level = LevelGetCurrent();
  if (auto* atmosphere = level ? dynamic_cast<c_ATMOSPHERE*>(level->GetAtmosphere()) : nullptr)
    atmosphere->fogColour = OverrideColour();
  return 1;
}

int32_t SetViewSkyCommand(const char* text) {
  int32_t mode = 0, second = 1, factor = 0;
  const int32_t read = text ? std::sscanf(text, "%d %d %d", &mode, &second, &factor) : 0;
  // One or three numbers are accepted; two are refused because the factor would be missing.
  if (read != 1 && read != 3) return 0;
  mode = std::clamp(mode, 0, 4);
  ViewEnvironmentOverrides& o = g_environmentOverrides;
  if (read == 1) {
    // A single 1 only enables the atmosphere; a single 3 also fixes the sky at index 2 with factor
    // 1. "3 2 51" morphs from 2 to 1 with factor 0.2 and does not enable anything. A mode of 0
    // leaves the stored override as it was.
    if (mode > 0) LevelSetAtmosphereEnabled(1);
    if (mode > 1) o.sky = true, o.skyFrom = mode - 1, o.skyTo = 0, o.skyFactor = 1.0f;
  } else if (mode > 0) {
    o.sky = true;
    o.skyFrom = mode - 1;
    o.skyTo = std::clamp(second, 1, 4) - 1;
    o.skyFactor = static_cast<float>(std::clamp(factor, 0, 255)) / 255.0f;
  }
  c_LEVEL* level = LevelGetCurrent();
  ApplySkyOverride(level ? level->GetAtmosphere() : nullptr);
  return 1;
}
