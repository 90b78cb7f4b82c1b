#include "engine/3dCore/D3DInterface/EngineSettings.h"

#include <cstdio>
#include <cstring>

#include "engine/Misc/error.h"

namespace {

struct EngineSettingsObject {
  char folders[EngineSettings::PATH_KIND_COUNT][512];
};

EngineSettingsObject* g_engineSettings = nullptr;

const char* const kFolderFormats[EngineSettings::PATH_KIND_COUNT] = {
    "%s/textures/", "%s/levels/",           "%s/efx/",      "%s/interface/", "%s/models/",
    "%s/editor/terrains/", "%s/material/", "%s/vs/", "%s/ps/",
};

bool SettingsPresent() {
  if (g_engineSettings) return true;
  ReportError(nullptr);
  return false;
}

// A path asked for before the folders exist, or of an unknown kind, is an
// empty text; each case is reported once (until the next Create) so a frame
// loop does not flood the log.
void FailPath(char* target, bool* reported, const char* what, const char* name) {
  if (target) target[0] = 0;
  if (*reported) return;
  *reported = true;
  ReportError("Engine path of [%s] asked for %s !", name ? name : "", what);
}
bool g_reportedNoSettings = false;
bool g_reportedBadKind = false;

}  // namespace

namespace EngineSettings {

void Create() {
  Destroy();
  g_reportedNoSettings = g_reportedBadKind = false;
  g_engineSettings = new EngineSettingsObject();
}

void Destroy() {
  delete g_engineSettings;
  g_engineSettings = nullptr;
}

bool Exists() { return g_engineSettings != nullptr; }

void SetDataPath(const char* root) {
  if (!SettingsPresent()) return;
  for (int k = 0; k < PATH_KIND_COUNT; ++k)
    snprintf(g_engineSettings->folders[k], sizeof(g_engineSettings->folders[k]), kFolderFormats[k], root ? root : "");
}

void MakePath(const char* name, const char* subFolder, int32_t kind, char* target) {
  if (!g_engineSettings) return FailPath(target, &g_reportedNoSettings, "before the engine folders exist", name);
  if (kind < 0 || kind >= PATH_KIND_COUNT) return FailPath(target, &g_reportedBadKind, "with an unknown kind", name);
  const char* folder = g_engineSettings->folders[kind];
  if (subFolder)
    snprintf(target, 512, "%s%s%s", folder, subFolder, name ? name : "");
  else
    snprintf(target, 512, "%s%s", folder, name ? name : "");
}

int32_t GetKeyIndex(int32_t code) {
  if (code < 1 || code > 211) return KEY_OTHER;
  if (code >= 16 && code <= 25) return 6 + (code - 16);   // Q .. P
  if (code >= 30 && code <= 38) return 16 + (code - 30);  // A .. L
  if (code >= 44 && code <= 50) return 25 + (code - 44);  // Z .. M
  if (code >= 2 && code <= 10) return 33 + (code - 2);    // 1 .. 9
  if (code >= 59 && code <= 68) return 57 + (code - 59);  // F1 .. F10
  switch (code) {
    case 88: return 0;    // F12
    case 203: return 1;   // Left
    case 205: return 2;   // Right
    case 200: return 3;   // Up
    case 208: return 4;   // Down
    case 57: return 5;    // Space
    case 11: return 32;   // 0
    case 78: return 42;   // pad plus
    case 74: return 43;   // pad minus
    case 55: return 44;   // pad multiply
    case 13: return 45;   // equals
    case 12: return 46;   // minus
    case 28: return 47;   // Return
    case 156: return 48;  // pad Enter
    case 14: return 49;   // Backspace
    case 201: return 50;  // Page Up
    case 209: return 51;  // Page Down
    case 199: return 52;  // Home
    case 207: return 53;  // End
    case 210: return 54;  // Insert
    case 211: return 55;  // Delete
    case 1: return 56;    // Escape
    case 183: return 67;  // Print Screen
    default: return KEY_OTHER;
  }
}

}  // namespace EngineSettings
