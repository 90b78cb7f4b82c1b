// Visual names: a model or particle-effect file with an optional variant
// range "[lo-hi]" and an optional scale range after "@" ("Tree[1-4].std@1-2").
// docs/object-visuals.md describes the rules.
#pragma once

#include <cstdint>
#include <string>

// The model shown for a file that does not exist.
constexpr const char kDefaultModelFile[] = "XXDefault.std";

// Where a random draw for variants and scales comes from: the C runtime's
// generator while a game runs (game state 4), 0 otherwise. Tests replace it.
extern int32_t (*g_VisualNameRandom)();

// The file to load for a visual name: "Particles\" + name for an existing
// particle effect, the bare name of an existing model (the model manager
// looks in "Models\"), else kDefaultModelFile with *exists 0. *variant (-1:
// not chosen) is chosen or clamped and written back. *path gets the folder
// path that was looked up. A range whose high end is below its low end is no
// range: the name is looked up as written.
std::string ResolveModelFile(const char* name, int32_t* variant, int32_t* exists = nullptr,
                             std::string* path = nullptr);
// Whether a name names a particle effect (".prt" anywhere, any case).
bool IsParticleName(const char* name);
// The scale range after the first "@": two numbers, one (both ends) or none
// (1.0, 1.0).
void ParseScaleRange(const char* name, float* minimum, float* maximum);
// The scale a name gives a new visual; false when the range is exactly 1..1.
bool ScaleFromName(const char* name, float* scale);
// A stored scale clamped to the name's range.
float ClampScaleToName(const char* name, float scale);
