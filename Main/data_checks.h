// Data checks: console commands that load every asset of a kind, or scan
// compiled scripts, the program file and the object tables, and list what is
// broken, missing or untranslated in the trace-error log. They run inside a
// game and share the developer commands' guard (dev_commands.h); each returns
// 1 when it ran, 0 when refused.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"

// Set by the mesh, parameter, camera-track and all-checks commands; never
// cleared.
extern int32_t DataCheckMode;

int32_t CheckMeshes();
int32_t CheckTextures();
int32_t CheckParams();
int32_t CheckCameraTracks();
int32_t CheckScriptsID();
int32_t CheckScriptsFiles();
int32_t CheckScriptsTranslates();
int32_t CheckExecsTranslates();
int32_t CheckObjectsTranslates();
int32_t PrintCannonsAlphaAngles();
int32_t CheckAll();

// The program file CheckExecsTranslates scans (default: /proc/self/exe).
void SetCheckedProgramPath(const char* path);
