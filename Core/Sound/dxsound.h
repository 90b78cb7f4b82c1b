// The sound engine: device and listener, sound objects and their lists,
// samples, wave packs, effect and loop sounds, streamed music, the per-update
// step and the saved sound state. Free functions over one set of statics;
// everything but the music thread runs on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Sound/sound_sample.h"
#include "Core/Sound/wave_pack.h"
#include "engine/Misc/refobject.h"

namespace audio {
class Buffer;
}
class CSound;
class CObjectStream;

// ---- Services the engine needs of higher layers, installed at start-up ----

// Sounds hold counted references to game objects; the game layer answers
// what the engine asks about them.
struct SoundObjectServices {
  int (*isAudible)(CRefObject* object) = nullptr;   // object still exists and can be heard
  int (*isDynamic)(CRefObject* object) = nullptr;   // a moving object
  int (*soundX)(CRefObject* object) = nullptr;      // game units
  int (*soundY)(CRefObject* object) = nullptr;
  int (*soundZ)(CRefObject* object) = nullptr;
  uint32_t (*takeSoundEvents)(CRefObject* object) = nullptr;  // pending sound-event bits, cleared by the call
  int (*isBackgroundScene)() = nullptr;
  int (*viewFrameNumber)() = nullptr;         // frame counter of the game view
  int (*elapsedTicks)() = nullptr;            // main loop time in 1/30 s
};
void SetSoundObjectServices(const SoundObjectServices& services);

// Whole files through the file index (folders and archives).
int SoundFileExists(const std::string& path);
int SoundReadFile(const std::string& path, std::vector<uint8_t>* out);

// ---- Engine state (start-up, device, shutdown) ----

enum : uint32_t { SOUND_RUNNING = 1, SOUND_HW_BUFFERS = 2, SOUND_3D = 4 };

extern uint32_t g_SoundFlags;
extern int g_SoundMixingRate;
extern int g_Sound3DPossible;
extern int g_SoundEffectLimit;
extern int g_SoundLoopLimit;
extern int g_SoundHwMixingBuffers;
extern int g_SoundCablePreference;
extern int g_SoundCurrentTick;
extern int g_SoundCurrentScene;
extern float g_ListenerX, g_ListenerY, g_ListenerHeight;
extern uint8_t g_ListenerDirection;
extern int g_SoundMirror;
extern CSound* g_RainLoop;
extern CSound* g_WindLoop;

extern int32_t g_VolumeTable[256];
extern uint8_t g_VolumeReverse[8001];

int ProbeSoundDevice(void* window, int cooperativeLevel, int mixingRate);
int StartSoundEngine(void* window, int cooperativeLevel, int mixingRate, int want3D);
int RestartSoundEngine(void* window, int mixingRate, int want3D);
void ShutdownSoundEngine();
void ShutdownSoundIfRunning();
void EnableHardwareBuffers();
void DisableHardwareBuffers();
int IsSoundEnabled();
void SetSoundEnabled(int value);
int IsSoundRunning();
int IsListenerInUse();
void BuildVolumeTable();
int CreateListener(int rate);

int SetListenerDistanceFactor(float f);
int SetListenerDopplerFactor(float f);
int SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz);
int SetListenerPosition(float x, float y, float z);
int SetListenerRolloffFactor(float f);
int SetListenerVelocity(float x, float y, float z);

int GetSoundDeviceCount();
const char* GetSoundDeviceName(int index);
int SetSpeakerConfigSurround();
int SetSpeakerConfigQuad();
int SetSpeakerConfig51();
int SetSpeakerConfigDefault();
int GetSpeakerConfig(uint32_t* out);

// ---- Sound objects (CSound) ----

// A playing sound: one output buffer and what the play calls compare. Records
// come from the sound pool; at the last release the buffer goes to the
// released-buffer cache.
class CSound : public CRefObject {
 public:
  static CSound* Create();  // null when the pool is exhausted
  uint32_t GetClassID() const override { return 0; }

  int SetBufferFromSample(CSoundSample* sample);
  int SetHalfBufferFromSample(CSoundSample* sample);
  int FillFirstHalf(CSoundSample* sample) { return FillHalf(1, sample); }
  int FillSecondHalf(CSoundSample* sample) { return FillHalf(2, sample); }
  int FillHalf(int half, CSoundSample* sample);
  int CreateBuffer(int frequency, int channels, int bits, int seconds, uint32_t bufferFlags);

  int Play(uint32_t playFlags);
  int ResumeLooping();
  int ResumeOnce();
  int Pause();
  int StopAndRewind();
  int RestoreIfLost();
  uint32_t GetPlayPosition();
  void SetPlayPosition(uint32_t bytes);
  void SetLoopStart(uint32_t bytes);
  void SetLoopEnd(uint32_t bytes);
  void SetVolumeIndex(int index);
  int GetVolumeIndex();
  void SetPan(int value);
  void SetFrequency(int value);
  void ResetFrequency();
  int GetFrequency() const { return frequency; }
  void GetTimeInfo(uint32_t* bytes, int* minutes, int* seconds, int* tenths);
  void GetTotalTimeInfo(uint32_t* bytes, int* minutes, int* seconds, int* tenths);
  int IsPlaying();

  int Get3DBuffer();
  void SetConeAngles(uint32_t inside, uint32_t outside);
  void SetConeOrientation(float x, float y, float z);
  void SetConeOutsideVolume(int32_t value);
  void SetMinDistance(float d);
  void SetMaxDistance(float d);
  void SetMode(int mode);
  void SetBufferPosition(float x, float y, float z);
  void SetVelocity(float x, float y, float z);
  void SetPositionValues(int x, int y, int z);
  void GetPosition(int* x, int* y, int* z);

  void SetOwner(CRefObject* object);
  CRefObject* GetOwner() const { return owner; }
  void SetEventObject(CRefObject* object);
  CRefObject* GetEventObject() const { return eventObject; }
  void SetSample(CSoundSample* sample);
  CSoundSample* GetSample() const { return sample; }
  void ClearSample() { SetSample(nullptr); }
  int32_t GetUserValue() const { return userValue; }
  void SetEventMask(uint32_t mask) { eventMask = mask; }
  uint32_t GetEventMask() const { return eventMask; }

  uint32_t playPosition = 0;
  int32_t frequency = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;
  int32_t volume = -4000;
  uint32_t bufferSize = 0;
  int32_t bufferFrequency = 0;
  uint16_t channels = 0;
  int32_t bytesPerSecond = 0;
  uint16_t bitsPerSample = 16;
  int32_t paused = 0;
  int32_t userValue = 0;
  int32_t positionFrame = -1;
  int32_t startTick = 0;
  int32_t scene = 0;
  int32_t x = 0, y = 0, z = 0;
  int32_t fading = 0;
  int32_t fadeStep = 0;
  audio::Buffer* buffer = nullptr;
  audio::Buffer* buffer3D = nullptr;  // the same buffer when its 3D control is in use
  CRefObject* owner = nullptr;
  CRefObject* eventObject = nullptr;
  CSoundSample* sample = nullptr;
  uint32_t eventMask = 0;
  int32_t volumePercent = 0;
  const CWavePack* pack = nullptr;
  uint8_t priority = 255;
  uint8_t secondaryPriority = 255;
  uint32_t minDistance = 0;
  uint32_t maxDistance = 0;
  uint32_t flags = 0;
  int32_t halfState = 0;

 private:
  CSound() = default;
  ~CSound() override;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
  int FillFromSample(CSoundSample* sample, int doubled);
};

int CreateSoundBufferCached(audio::Buffer** out, uint32_t bytes, int frequency, int bits, int blockAlign, int stereo);
void TrimBufferCache();
void FlushBufferCache();
int GetBufferCacheCount();
void SetSound3DPosition(CSound* sound);
int GetSoundPoolUsed();

// ---- Samples: see sound_sample.h; wave packs: see wave_pack.h ----

// ---- Effect and loop sounds ----

struct SoundEntryParams {
  const CWavePack* pack = nullptr;
  uint8_t priority = 255;
  uint8_t secondaryPriority = 255;
  int32_t minDistance = 0;
  int32_t maxDistance = 0;
  uint32_t flags = 0;
};

enum : uint32_t {
  SOUND_FLAG_STOP_WITH_OWNER = 0x1,
  SOUND_FLAG_SHARED_LOOP = 0x2,
  SOUND_FLAG_HALF_BUFFER = 0x4,
  SOUND_FLAG_LOOP_ONCE = 0x10,
  SOUND_FLAG_FORCED = 0x80,
};

int PlaySoundEffect(CRefObject* owner, CSoundSample* sample, const CWavePack* pack, uint32_t priorityWord,
                    int32_t minDistance, int32_t maxDistance, uint32_t flags, int leftLevel, int rightLevel,
                    int volume, int32_t userValue, int startOffsetMs, int doNotStart);
int PlayLoopedSound(CRefObject* owner, CRefObject* eventObject, uint32_t eventMask, CSoundSample* sample,
                    const CWavePack* pack, uint32_t priorityWord, int32_t minDistance, int32_t maxDistance,
                    uint32_t flags, int volume, int volumePercent);
int PlayUISound(CSoundSample* sample);
int CreateEffectSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance,
                      int32_t userValue);
int CreateLoopedSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance);
int CreateHalfLoopedSound(CRefObject* owner, CSoundSample* sample, int32_t minDistance, int32_t maxDistance);

using SoundRemovedCallback = void (*)(int index);
using SoundTickCallback = void (*)(int arg);
void SetSoundRemovedCallback(SoundRemovedCallback cb);
void SetSoundTickCallback(SoundTickCallback cb);

// ---- Updating, pausing, stopping, saving ----

void UpdateSounds();
void UpdateEffectSounds();
void UpdateLoopedSounds();
void PauseSounds(int pause);
int IsSoundPaused();
int StopEffectSounds();
int StopLoopedSounds();
int StopSoundEffects();
int StopAllSounds();
void StopSoundsOfSample(CSoundSample* sample);
void StopSoundsByName(const char* text);
void StopUnownedSounds();
int GetEffectSoundCount();
int GetLoopedSoundCount();
CSound* GetEffectSound(int index);
CSound* GetLoopedSound(int index);
int FindEffectSound(CRefObject* owner, CSoundSample* sample);
// Debug text of the engine, shown by the game layer at a text-grid cell while
// the sound debug switch is set.
using SoundDebugTextCallback = void (*)(int column, int row, const char* text);
void SetSoundDebugTextCallback(SoundDebugTextCallback cb);
void SoundDebugLine(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// A debug message of the engine for the game's message list, under the same switch.
using SoundDebugMessageCallback = void (*)(const char* text);
void SetSoundDebugMessageCallback(SoundDebugMessageCallback cb);
void SoundDebugNote(const char* text);
int SaveSoundState(CObjectStream* stream);
int LoadSoundState(CObjectStream* stream);

// ---- Streamed music ----

int PlayMusicFile(const char* path, void* repeatToken, int musicType);
int StopMusic(int stopNow);
void StopMusicNow();
int SetMusicVolume(int volume);
int IsMusicPlaying();
int IsMusicFading();
void* GetMusicRepeatToken();
int CreateMusicBuffer(int seconds);
void MusicCommand(const char* text);
// The music thread, started by StartSoundEngine and joined by shutdown.
void StartMusicThread();
void StopMusicThread();
void ResetMusicState();
// Passes the music thread has completed; lets a caller wait for a refill.
uint32_t MusicThreadPasses();
void ReleaseMusic();
