// Camera-track files ("CameraTracks\<name>"): the tick counts, the camera
// keys and the track content (elements and two folders), read and written
// field by field, little-endian; and the element classification the
// content and its verification share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

using CameraTrackVec = std::array<float, 4>;

// One key: per-tick eye positions (engine units) and rotations (yaw, pitch,
// roll, unused) up to the next key, a flag bit per tick (game pause), and
// the screen-effect values.
struct CCameraKey {
  float time = 0;
  std::vector<CameraTrackVec> positions, rotations;
  std::vector<uint8_t> flags;
  int32_t hold = 0, cut = 0;
  float blend = 0;
  int32_t postEffect = 0;
  CameraTrackVec vectorA{}, fadeColour{}, mode6Vector{};
  float mode6Value = 0, mode6Weight = 0, mode6Strength = 0;
  CameraTrackVec mode6Colour{};
  float block[10] = {};  // C1..C4, D1..D4, E1, E2
  float overlayStrength[2] = {0, 0};
  CameraTrackVec vectorF{}, vectorG{};
  CString overlay1, overlay2;
  float fieldOfViewOffset = 0, farPlane = 1200.0f, shakeChance = 0, shakeAmplitude = 0;
};

// One content element (a model or effect, a sound, a text, a day-time
// event or a comment).
struct CCameraTrackElement {
  CString name;
  int32_t flag = 0;
  CString slot;
  int32_t startTick = 0, startAnimTick = 0, endTick = 0;
  int32_t xCell = 0, xFine = 0, yCell = 0, yFine = 0, heightCells = 0, heightFine = 0;
  int32_t direction = 0, pitch = 0, roll = 0, side = 0;
};

struct CCameraTrackContent {
  std::vector<CCameraTrackElement> elements;
  int32_t growBy = 0;
  CString modelFolder, soundFolder;
};

struct CameraTrackFile {
  int32_t ticks = 0;   // ticks played (main track) or loop length (effect track)
  int32_t length = 0;  // the length reported to callers
  int32_t keyGrowBy = -1;
  std::vector<CCameraKey> keys;
  CCameraTrackContent content;
};

std::vector<uint8_t> WriteCameraTrackFile(const CameraTrackFile& track);
// False when a count or length runs past the bytes (at most 65536 keys and
// elements, 1 << 20 samples a key, texts of at most 4096 bytes). Without
// withContent the file ends after the keys (effect tracks).
bool ReadCameraTrackFile(const uint8_t* data, size_t size, CameraTrackFile* track, bool withContent = true);

enum CameraTrackElementKind : int32_t {
  TRACK_ELEMENT_IGNORED = 0,
  TRACK_ELEMENT_SOUND,
  TRACK_ELEMENT_TEXT,
  TRACK_ELEMENT_DAYTIME,
  TRACK_ELEMENT_OBJECT,
};
// Empty and comment names, and names without an extension, are ignored;
// then sounds (".wav", ".ogg"), texts ("translate..."), "daytime %d", and
// objects (models and effects).
CameraTrackElementKind ClassifyCameraTrackElement(const char* name);
bool IsCameraTrackElementIgnored(const char* name);
bool IsCameraTrackSoundElement(const char* name);
// "daytime %d": true and the number.
bool ParseCameraTrackDayTime(const char* name, int32_t* value);
// A name starting with '\' is taken without it; otherwise the folder, a
// separator when needed, and the name.
CString GetCameraTrackModelPath(const CCameraTrackElement& element, const CString& modelFolder);
CString GetCameraTrackSoundPath(const CCameraTrackElement& element, const CString& soundFolder);
