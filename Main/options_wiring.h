// The player's options in the running program: what an applied options
// record switches in the renderer, the trails, the particles, the input, the
// camera, the view's side markers and the sound, and the in-game windows'
// option answers.
#pragma once

#include <cstdint>

struct COptions;

// The engine values a detail record gives (model detail distances, shadow
// range), 0..2 each; values outside take the nearest row.
float OptionLodDistance(int32_t modelDetail, int32_t which);
float OptionShadowRange(int32_t shadowRange);

// Writes the record's values that differ from previous (all without one).
void ApplyOptionsToProgram(const COptions& record, const COptions* previous);

// The render part of the above: water, model detail (the models' detail
// distances and, below the highest, the ground's coarse cells), shadows,
// particles, dynamic lights and track marks; with log the values go to the
// debug log.
void ApplyRenderOptions(const COptions& record, const COptions* previous, bool log = true);

// A benchmark run's detail level (0..2): the preset's render values to the
// engine and its device values as the graphics overrides (the profile and
// the settings file stay); lowShader, water and shadows below 0 take the
// preset's.
void ApplyBenchmarkRenderSettings(int32_t level, int32_t multisample, int32_t lowShader, int32_t water,
                                  int32_t shadows);

// The device's low-quality profile (called when the device is made): its
// shadow, light, water, fading and target-size values when lowQuality is
// set; a card without shader model 2 draws no shadows, and on the XGI card
// applied options keep them off.
void ApplyQualityProfile(int32_t lowQuality, int32_t xgiDetected, int32_t shaderModel2);

// Sets the device's low-quality profile, the options' apply hook and the
// in-game windows' option answers.
void InstallOptionsWiring();
