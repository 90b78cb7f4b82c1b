// Sound settings of the game layer: volume classes, the "Sound" registry
// values, tuning values of the engine, start-up and shutdown.
#pragma once

#include <cstdint>

extern int GenericVolume;
extern int MusicVolume;
extern int FXVolume;
extern int UnitsVolume;
extern int MessagesVolume;
extern int EnviromentVolume;
extern int ScriptMusicVolume;
extern int MenuMusicVolume;
extern int ControlMusicVolume;
extern int InterfaceVolume;
extern int VideoVolume;
extern int BackgroundSceneFactor;
extern int MusicType;
extern int SoundRunning;

// Values a new player profile starts with.
extern int ProfileGenericVolume;
extern int ProfileMusicVolume;
extern int ProfileFXVolume;
extern int ProfileUnitsVolume;
extern int ProfileMessagesVolume;
constexpr int kProfileEnviromentVolume = 160;

extern int g_HearingRange;         // cells
extern int g_HearingRangeSquare;   // cells squared
extern int g_AmbientMinDistance;   // cells
extern int g_SoundDebug;

extern float g_Sound2DPanScale;
extern float g_Sound3DDynamicFactor;
extern float g_Sound3DLoopFactor;
extern float g_Sound3DOtherFactor;
extern float g_Sound3DScale;
extern float g_Sound3DFrontFactor;
extern float g_Sound3DXFactor;
extern float g_Sound3DHeightFactor;
extern float g_Sound3DDepthFactor;
extern float g_ListenerLerpFactor;
extern float g_ListenerHeightFactor;

// The registry as InitSound reads it: the "Sound" subkey of the user key
// (writable) and of the machine key (read-only).
class SoundSettingsStore {
 public:
  virtual ~SoundSettingsStore() = default;
  virtual bool ReadUser(const char* name, uint32_t* value) = 0;
  virtual bool ReadMachine(const char* name, uint32_t* value) = 0;
  virtual bool WriteUser(const char* name, uint32_t value) = 0;
};

// Reads a DWORD from the user key, then the machine key; a value missing
// from both is written into the user key with its default.
uint32_t ReadSoundSetting(SoundSettingsStore* store, const char* name, uint32_t defaultValue);

// Starts sound with the "Sound" settings. Without a store the defaults apply.
void InitSound(void* mainWindow, SoundSettingsStore* store);
void ShutdownGameSound();
