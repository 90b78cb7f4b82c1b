// State shared by the sound engine's units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Sound/dxsound.h"
#include "platform/audio/audio_device.h"

struct SoundEngineState {
  audio::Device* device = nullptr;
  audio::Buffer* primary = nullptr;
  bool listener = false;
  audio::Caps caps;
  std::vector<audio::DeviceInfo> devices;  // at most 10
  std::vector<std::string> deviceNames;    // "%s (%s)"
  int chosenDevice = -1;
  bool cableDevice = false;
  int soundEnabled = 1;
  uint32_t defaultSpeakerConfig = 0;
};
extern SoundEngineState g_SoundEngine;

extern std::vector<CSound*> g_EffectList;
extern std::vector<CSound*> g_LoopList;
extern SoundObjectServices g_SoundObjects;
extern SoundRemovedCallback g_SoundRemoved;
extern SoundTickCallback g_SoundTick;
extern int g_SoundPaused;
extern int g_SoundResumeCountdown;
extern int g_SoundVolumeJitter;
extern int g_SoundLastTrimTick;

// The sound's own generator (never a stream that game logic draws from).
int SoundRand();
void SoundSeedRand(uint32_t seed);

inline int SoundClampIndex(int index) { return index < 0 ? 0 : (index > 255 ? 255 : index); }

// Game object services, each safe without an installed service.
void SoundObjectAddRef(CRefObject* object);
void SoundObjectRelease(CRefObject* object);
int SoundObjectAudible(CRefObject* object);
int SoundObjectDynamic(CRefObject* object);
int SoundObjectX(CRefObject* object);
int SoundObjectY(CRefObject* object);
int SoundObjectZ(CRefObject* object);
int SoundIsBackgroundScene();

// Drops sound i of a list: stop and rewind, removal callback for the effect
// list, release, close the gap.
void DropEffectSound(int index);
void DropLoopedSound(int index);

bool SoundStartsWithNoCase(const std::string& text, const char* prefix);
void SoundSinCos(int angle, double* s, double* c);

// A name that becomes a path below its folder: no "..", no root, no drive.
bool SoundNameIsConfined(const std::string& name);
