// What a playing camera track shows besides the camera: models and effects
// (CCameraTrackObject), sounds without position, texts on message lines 2
// and 3, and day-time changes; saved with the camera. The verification of a
// track's content for the data checks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "game/objects/camera_track_file.h"
#include "game/objects/game_services.h"

class CStream;

// One shown model or effect of a playing track.
struct CCameraTrackObject {
  CString path;
  CObjectVisual visual;
  int32_t isSubObject = 0, parentIsEffect = 0, slot = -1, parent = -1, animateForChildren = 0;
  uint16_t x = 0, y = 0, z = 0;
  uint8_t direction = 0, pitch = 0, roll = 0;
  int32_t start = 0, startAnimation = 0, end = 0, side = 0, animationTime = 0;

  // Builds the visual and the placement from an element; parentIndex is the
  // index of the parent in the content's object list, -1 for none.
  void Create(const CCameraTrackElement& element, const CString& modelFolder, int32_t parentIndex);
  void ApplyPlacement();
  void Step(int32_t tick);
  void Save(CStream* stream) const;
  bool Load(CStream* stream);
  void Destroy();
  CCameraTrackObject* GetParent() const;
  bool InLevel() const;
};

struct CCameraTrackSound {
  CString path;
  int32_t tick = 0;
};
struct CCameraTrackText {
  CWString text;
  int32_t start = 0, end = 0, line = 0;
};
struct CCameraTrackDayTime {
  int32_t dayTime = -1, tick = 0;
};

// What the content reaches outside the view: message lines 2 and 3 of the
// in-game message window (value -1: shown without time limit) and the
// sounds. Unset entries: the lines are kept here, sounds are silent.
struct CameraTrackContentHooks {
  CWString (*getMessageLine)(int32_t line, int32_t* value) = nullptr;
  void (*setMessageLine)(int32_t line, const CWString& text, int32_t value, int32_t fade) = nullptr;
  // A sound's tick and the track's remaining ticks decide preloading and
  // the music path.
  void (*preloadSound)(const char* path, int32_t tick, int32_t remaining) = nullptr;
  void (*playSound)(const char* path, int32_t tick, int32_t remaining) = nullptr;
  // Every sound without position stops and the music comes back.
  void (*stopSounds)() = nullptr;
};
void SetCameraTrackContentHooks(const CameraTrackContentHooks& hooks);
const CameraTrackContentHooks& GetCameraTrackContentHooks();
CWString GetCameraTrackMessageLine(int32_t line, int32_t* value);

extern int32_t g_CameraTrackKeepTextures, g_CameraTrackStreamSounds, g_CameraTrackForceMusic;

void CameraTrackContentStart(const CCameraTrackContent& track, int32_t remainingTicks, int32_t soundsOn, int32_t textsOn);
void CameraTrackContentStep(int32_t tick, int32_t withSoundsAndTexts);
void CameraTrackContentStop();
void CameraTrackContentOnActiveWorldChanged(void* oldWorld, void* newWorld, int32_t keep);
void CameraTrackContentReloadVisuals(int32_t on);
void CameraTrackContentSave(CStream* stream);
// Replaces the lists; 0 (and the stream in error) when the block is damaged.
int32_t CameraTrackContentLoad(CStream* stream);

// The running content, for tests and the data check.
const std::vector<CCameraTrackObject>& CameraTrackContentObjects();
int32_t CameraTrackContentTick();

// Checks every element against the track length and the data; report gets
// one block per faulty element, or the all-OK text.
void VerifyCameraTrack(const CCameraTrackContent& track, CWString& report, int32_t trackLength);
void VerifyCameraTrackObject(const CCameraTrackContent& track, int32_t index, int32_t parentIndex, CWString& report,
                             int32_t trackLength);
