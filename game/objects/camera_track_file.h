// Camera-track files of the data checks ("CameraTracks\\*.trc"), the
// game view's track format as far as the checks read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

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
