// Data checks: console commands that load every asset of a kind, or scan
// compiled scripts, the program file and the object tables, and list what is
// broken, missing or untranslated in the trace-error log. They run inside a
// game and share the developer commands' guard (dev_commands.h); each returns
// 1 when it ran, 0 when refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Camera-track files ("CameraTracks\*.trc"): two 32-bit values (format
// version 1, length in ticks), the key list (four 32-bit values each, the
// first the key's tick), the event list (bytes), two texts (name, music).
struct CameraTrackFile {
  uint32_t nVersion = 1, nTicks = 0;
  std::vector<std::array<uint32_t, 4>> keys;
  std::vector<uint8_t> events;
  CString strName, strMusic;
};
std::vector<uint8_t> WriteCameraTrackFile(const CameraTrackFile& track);
// False when a count or length runs past the bytes (at most 65536 keys and
// events, texts of at most 4096 bytes).
bool ReadCameraTrackFile(const uint8_t* data, size_t size, CameraTrackFile* track);
// The track's verification message: the translation of
// "translateEditorConfigureMeshesVerifyAllOK" when it is sound.
CWString VerifyCameraTrack(const CameraTrackFile& track);
