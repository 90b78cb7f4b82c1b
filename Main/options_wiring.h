// The player's options in the running program: what an applied options
// record switches in the renderer, the trails, the particles, the input, the
// camera and the sound, and the in-game windows' option answers.
#pragma once

#include <cstdint>

struct COptions;

// The engine values a detail record gives (model detail distances, shadow
// range), 0..2 each; values outside take the nearest row.
float OptionLodDistance(int32_t modelDetail, int32_t which);
float OptionShadowRange(int32_t shadowRange);

// Writes the record's values that differ from previous (all without one).
void ApplyOptionsToProgram(const COptions& record, const COptions* previous);

// Sets the options' apply hook and the in-game windows' option answers.
void InstallOptionsWiring();
