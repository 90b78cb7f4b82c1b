// Where the engine's data lies: nine resource folders derived from one data
// root, paths built from a kind, an optional sub-folder and a name, and the
// table of engine key indices.
#pragma once

#include <cstdint>

namespace EngineSettings {

enum PathKind {
  PATH_TEXTURES = 0,
  PATH_LEVELS = 1,
  PATH_EFX = 2,
  PATH_INTERFACE = 3,
  PATH_MODELS = 4,
  PATH_TERRAINS = 5,
  PATH_MATERIAL = 6,
  PATH_VS = 7,
  PATH_PS = 8,
  PATH_KIND_COUNT = 9,
};

// Engine key index of a key the table does not name.
constexpr int32_t KEY_OTHER = 68;

void Create();
void Destroy();
bool Exists();
void SetDataPath(const char* root);
// Writes folder + subFolder + name (or folder + name) into target, a buffer
// of 512 bytes; the result is cut to 511 characters. Before Create, or with
// another kind, target becomes an empty text and the first such call of each
// case is reported.
void MakePath(const char* name, const char* subFolder, int32_t kind, char* target);
int32_t GetKeyIndex(int32_t keyCode);

}  // namespace EngineSettings
