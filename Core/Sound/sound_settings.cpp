// Sound settings: volume classes, the "Sound" registry values, InitSound and
// ShutdownGameSound.
#include "Core/Sound/sound_settings.h"

#include "Core/Sound/game_sound.h"
#include "Core/Sound/sound_capture.h"

#include "Core/Sound/dxsound.h"
#include "engine/Misc/registry.h"
#include "platform/audio/audio_device.h"

// These volumes act as factors, not device levels: UpdateLoopedSounds scales a loop's percentage
// by FXVolume / 100 and then by GenericVolume / 256.
int GenericVolume = 178;
int MusicVolume = 178;
int FXVolume = 178;
int UnitsVolume = 178;
int MessagesVolume = 178;
int EnviromentVolume = 178;
int ScriptMusicVolume = 178;
int MenuMusicVolume = 178;
int ControlMusicVolume = 178;
int InterfaceVolume = 178;
int VideoVolume = 178;
int BackgroundSceneFactor = 80;
int MusicType = 1;
int SoundRunning = 0;

int ProfileGenericVolume = 200;
int ProfileMusicVolume = 100;
int ProfileFXVolume = 180;
int ProfileUnitsVolume = 215;
int ProfileMessagesVolume = 180;

int g_HearingRange = 30;
// Must stay the square of g_HearingRange (30 * 30 = 900): loops are cut off by this value but
// faded with distance by the plain one.
int g_HearingRangeSquare = 900;
int g_AmbientMinDistance = 4;
int g_SoundDebug = 0;

float g_Sound2DPanScale = 0.03125f;
float g_Sound3DDynamicFactor = 1.0f;
float g_Sound3DLoopFactor = 1.0f;
float g_Sound3DOtherFactor = 1.0f;
float g_Sound3DScale = 1.0f;
float g_Sound3DFrontFactor = 2.0f;
float g_Sound3DXFactor = 1.0f;
float g_Sound3DHeightFactor = 1.0f;
// The negative sign turns a distance ahead of the listener into a negative depth coordinate.
float g_Sound3DDepthFactor = -1.0f;
float g_ListenerLerpFactor = 0.3f;
float g_ListenerHeightFactor = 0.5f;

namespace {
void GameSoundTick(int) { UpdateEffectSounds(); }
void GameSoundRemoved(int) {}
}  // namespace

// Console items are registered even when sound is disabled. With "EnableSound" at 0 the function
// returns before the engine starts, so SoundRunning keeps its value.
void InitSound(void* mainWindow) {
  RegisterSoundConsoleItems();
  CRegistryKeyPair key("Sound");
  if (key.ReadDword("EnableSound", 1) == 0) return;
  int frequency = static_cast<int>(key.ReadDword("Frequency", 22050));
  g_SoundEffectLimit = 13;
  g_SoundLoopLimit = 15;
  g_HearingRange = 30;
  g_HearingRangeSquare = 900;
  ProbeSoundDevice(mainWindow, audio::kLevelPriority, frequency);
  // Both callbacks are in place before the engine starts, so its first update already reaches the
  // game layer.
  SetSoundTickCallback(GameSoundTick);
  SetSoundRemovedCallback(GameSoundRemoved);
  g_SoundCurrentScene = 10;
  int want3D = key.ReadDword("Enable3DSound", 1) != 0 ? 1 : 0;
  SoundRunning = RestartSoundEngine(mainWindow, frequency, want3D);
  EnableHardwareBuffers();
  SetListenerRolloffFactor(2.0f);
  if (SoundRunning) InitSoundCapture();
}

// The sound lists are emptied and the engine stopped before the samples go, because sounds point
// at their sample.
void ShutdownGameSound() {
  ShutdownSoundCapture();
  ClearGameSoundLists(0);
  if (SoundRunning == 1) ShutdownSoundIfRunning();
  SoundRunning = 0;
  ReleaseSoundSamples();
  ReleaseWavePacks();
}
