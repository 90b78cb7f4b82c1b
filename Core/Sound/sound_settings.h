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

// Starts sound with the "Sound" settings ("EnableSound", "Frequency",
// "Enable3DSound": user key, then machine key, defaults written back).
void InitSound(void* mainWindow);
void ShutdownGameSound();

// Registers the sound system's console items (once).
void RegisterSoundConsoleItems();
// 1 for each console group whose items all registered.
extern int g_SoundConsoleGroups[4];
