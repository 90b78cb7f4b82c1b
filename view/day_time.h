// The time of day and the view environment: the world's day-time keys
// interpolated for its clock, handed to the level's light, sky and fog, the
// world's wind, rain and snow handed to the atmosphere, and the noise value
// of a view over a disturbed area. docs/game-view.md lists the key's floats.
#pragma once

#include <cstdint>
#include <vector>

class CWorld;
struct CWorldConfig;

// One day-time key: float 0 the time in 1/256 of a day, then the colours,
// sun angles, fog range and atmosphere values.
struct CDayTimeKey {
  float v[40] = {};
  float Time() const { return v[0]; }
};

// The world configuration's records read as keys (their words are floats).
std::vector<CDayTimeKey> DayTimeKeysOf(const CWorldConfig& config);

// The first pair with before.time <= time <= after.time: 0, else -1.
int32_t FindDayTimeKeys(const std::vector<CDayTimeKey>& keys, float time, CDayTimeKey* before, CDayTimeKey* after);
// Floats 1..39 interpolated linearly; float 0 stays.
void InterpolateDayTimeKey(CDayTimeKey* out, const CDayTimeKey& before, const CDayTimeKey& after, float time);
// 0 with the interpolated key; -1 with a copy of the first key (time before
// it) or the last; an empty list leaves the key as it was.
int32_t GetDayTimeKey(const std::vector<CDayTimeKey>& keys, float time, CDayTimeKey* key);
// The day position (0..256) of a world: its fixed day time, else its clock.
float DayPosition(const CWorld& world);
// The sky morph factor between the two sky switch times for a switch width.
float SkyMorphFactor(float position, float switchA, float switchB, float width);

// Everything of one view's environment step that goes to the level: the
// interpolated key, the sky morph factor, wind and precipitation.
struct ViewEnvironment {
  CDayTimeKey key;
  float skyMorph = 0.0f;
  float windAngle = 0.0f, windSpeed = 0.0f;
  float rain = 0.0f, snow = 0.0f;
  bool wind = true;  // false in the playback state, where wind is left alone
};
ViewEnvironment ComputeViewEnvironment(const CWorld& world, int32_t gameState);
// Hands it to the current level and its atmosphere (each setter skipped
// without them).
void ApplyViewEnvironment(const ViewEnvironment& environment);

// The per-pass step of the main (0) or picture-in-picture (1) view.
void UpdateViewEnvironment(int32_t pipView);

// The view's noise (0..maximum), faded towards its target.
float GetViewNoise(int32_t pipView);
void ResetViewNoiseTime(int32_t pipView);
void ResetViewNoise();
// One noise step at a time stamp in seconds (tests; the view uses the clock).
void StepViewNoise(int32_t pipView, bool disturbed, double now);
// 1 when the local player's bit is set in the camera's target block and
// every block within the zoom's radius.
int32_t IsCameraAreaDisturbed();

// Console values: sky switch width, noise rise and fall time and maximum,
// wind speed factor.
struct ViewEnvironmentSettings {
  float skySwitchWidth = 6.0f, noiseRise = 2.0f, noiseFall = 1.0f, noiseMaximum = 1.0f, windFactor = 0.2f;
};
ViewEnvironmentSettings& GetViewEnvironmentSettings();

// The console's fog, atmosphere-colour and sky commands: what each sets
// holds over the day-time keys' values until the view is reset for the next
// game. Each parses its text and answers 1, or 0 (nothing changed).
struct ViewEnvironmentOverrides {
  bool fog = false;
  float fogStart = 0.0f, fogEnd = 0.0f;  // in 1/500 of the view distance; start -1: no fog
  bool colour = false;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  bool sky = false;
  int32_t skyFrom = 0, skyTo = 1;
  float skyFactor = 0.0f;
};
const ViewEnvironmentOverrides& GetViewEnvironmentOverrides();
void ResetViewEnvironmentOverrides();
// "START END": start -1..500, end 0..500 (0 when start is -1).
int32_t SetViewFogCommand(const char* text);
// "R G B", each 0..255.
int32_t SetViewAtmosphereColourCommand(const char* text);
// "MODE" (0..4: the atmosphere on when above 0, above 1 the sky morph from
// sky MODE - 1 wholly), or "MODE SECOND FACTOR" (second sky 1..4, factor
// 0..255: with a mode above 0 the morph from sky MODE - 1 toward SECOND - 1).
int32_t SetViewSkyCommand(const char* text);
