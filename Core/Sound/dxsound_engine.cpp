// Sound engine start-up, device choice, listener and shutdown.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_internal.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/file_stream.h"

// Both start and shutdown assign the whole word, so a SOUND_HW_BUFFERS bit set before a fresh
// StartSoundEngine is lost and has to be set again afterwards.
uint32_t g_SoundFlags = 0;
int g_SoundMixingRate = 0;
// Written by ProbeSoundDevice and read by StartSoundEngine, so without an earlier successful probe
// the engine starts without 3D even when want3D is set.
int g_Sound3DPossible = 0;
int g_SoundEffectLimit = 13;
int g_SoundLoopLimit = 15;
int g_SoundHwMixingBuffers = 0;
int g_SoundCablePreference = 0;
int g_SoundCurrentTick = 0;
int g_SoundCurrentScene = 0;
float g_ListenerX = 0, g_ListenerY = 0, g_ListenerHeight = 0;
uint8_t g_ListenerDirection = 0;
int g_SoundMirror = 0;
CSound* g_RainLoop = nullptr;
CSound* g_WindLoop = nullptr;
int32_t g_VolumeTable[256];
// Indexed by the negated volume, 0 to 8000, which is why it has 8001 entries.
uint8_t g_VolumeReverse[8001];

SoundEngineState g_SoundEngine;
SoundObjectServices g_SoundObjects;

namespace {

uint32_t g_soundRandState = 1;

// Has to stay lower case, because ChooseSoundDevice lowers each device name before searching it
// for this text.
constexpr char kCableName[] = "virtual cable 1 out";
// Sound files above this size are refused rather than read whole.
constexpr size_t kMaxSoundFileBytes = 256u << 20;

bool IsAcceptedRate(int rate) { return rate == 22050 || rate == 44100; }

// Lists up to 10 devices with a GUID; the entry without GUID (the primary
// driver) is skipped.
int EnumerateSoundDevices() {
  SoundEngineState& e = g_SoundEngine;
  e.devices.clear();
  e.deviceNames.clear();
  std::vector<audio::DeviceInfo> all;
  if (!audio::EnumerateDevices(&all)) return 0;
  for (const audio::DeviceInfo& d : all) {
    if (!d.hasGuid || e.devices.size() >= 10) continue;
    e.devices.push_back(d);
    // Names are pushed in step with the devices, so one index serves both lists.
    e.deviceNames.push_back(d.description + " (" + d.module + ")");
  }
  return static_cast<int>(e.devices.size());
}

// Device 0 unless the cable preference finds the cable output.
int ChooseSoundDevice() {
  // Expects a filled device list; both callers give up first when the enumeration finds nothing.
  SoundEngineState& e = g_SoundEngine;
  e.cableDevice = false;
  e.chosenDevice = 0;
  if (!g_SoundCablePreference) return 0;
  for (size_t i = 0; i < e.deviceNames.size(); ++i) {
    std::string lower = e.deviceNames[i];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find(kCableName) != std::string::npos) {
      e.chosenDevice = static_cast<int>(i);
      e.cableDevice = true;
      return e.chosenDevice;
    }
  }
  return 0;
}

// Lets go of the primary buffer before the device that made it. Null checks make it usable after a
// start that stopped half way; g_SoundFlags is left to the caller.
void ReleaseDeviceObjects() {
  SoundEngineState& e = g_SoundEngine;
  e.listener = false;
  if (e.primary) {
    e.primary->Release();
    e.primary = nullptr;
  }
  if (e.device) {
    e.device->Release();
    e.device = nullptr;
  }
}

// An ambient loop made from its sample: placed head-relative around the
// listener, not started.
CSound* MakeAmbientLoop(CSoundSample* sample, float height) {
  if (!sample) return nullptr;
  CSound* s = CSound::Create();
  if (!s) return nullptr;
  if (!s->SetBufferFromSample(sample)) {
    s->Release();
    return nullptr;
  }
  // Without SOUND_3D, or when the buffer gives no 3D control, the loop is still returned and
  // simply has no placement.
  if ((g_SoundFlags & SOUND_3D) && s->Get3DBuffer()) {
    s->SetConeAngles(360, 360);
    s->SetConeOrientation(0, 0, -1);
    s->SetConeOutsideVolume(0);
    s->SetMinDistance(static_cast<float>(g_AmbientMinDistance * 256));
    s->SetMaxDistance(static_cast<float>(g_HearingRange * 256));
    s->SetVelocity(0, 0, 0);
    s->SetMode(audio::kMode3DHeadRelative);
    // Head-relative mode makes this an offset from the listener, so the loop need not be moved
    // when the listener does. Rain is placed at height 2 and wind at height 0, before the axis
    // factors are applied.
    s->SetBufferPosition(g_Sound3DXFactor * 0.0f, g_Sound3DHeightFactor * height, g_Sound3DDepthFactor * 3.0f);
  }
  // Only the filled buffer is needed from here on, so the loop is left with no sample attached.
  // The reference from Create passes to the caller.
  s->ClearSample();
  return s;
}

}  // namespace

// Linear congruential step on a 32-bit state that wraps on overflow; bits 16 to 30 are returned,
// giving 0 to 32767. From the initial state 1 the next state is 2745024, and the first result is
// 41.
int SoundRand() {
  g_soundRandState = g_soundRandState * 214013u + 2531011u;
  return static_cast<int>((g_soundRandState >> 16) & 0x7FFF);
}

void SoundSeedRand(uint32_t seed) { g_soundRandState = seed; }

void SetSoundObjectServices(const SoundObjectServices& services) { g_SoundObjects = services; }
// The path goes in as an argument of "%s", so a percent sign in a file name is not read as a
// format.
int SoundFileExists(const std::string& path) { return CFileManager::GetFileTime("%s", path.c_str()) != 0 ? 1 : 0; }

int SoundReadFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  CFileStream stream(path.c_str(), STREAM_READ, 0x4000);
  if (!stream.IsOk()) return 0;
  uint8_t chunk[0x4000];
  uint32_t got = 0;
  // A short chunk marks the end. A file whose length is an exact multiple of 16 KB takes one more
  // read, which brings 0 bytes.
  do {
    stream.ReadCount(chunk, sizeof chunk, &got);
    out->insert(out->end(), chunk, chunk + got);
    // Tested after the append, so the buffer can pass the limit by at most one chunk. On this
    // return the caller still has the bytes read so far in out and must go by the result.
    if (out->size() > kMaxSoundFileBytes) return 0;
  } while (got == sizeof chunk);
  return stream.m_State == STREAM_END || stream.m_State == STREAM_OK ? 1 : 0;
}

void SoundObjectAddRef(CRefObject* o) {
  if (o) o->AddRef();
}
void SoundObjectRelease(CRefObject* o) {
  if (o) o->Release();
}
// These wrappers accept a null object and a service that is not installed. The answer is then "not
// audible" and "not dynamic", with -1 for x and y and 0 for z.
int SoundObjectAudible(CRefObject* o) { return o && g_SoundObjects.isAudible ? g_SoundObjects.isAudible(o) : 0; }
int SoundObjectDynamic(CRefObject* o) { return o && g_SoundObjects.isDynamic ? g_SoundObjects.isDynamic(o) : 0; }
int SoundObjectX(CRefObject* o) { return o && g_SoundObjects.soundX ? g_SoundObjects.soundX(o) : -1; }
int SoundObjectY(CRefObject* o) { return o && g_SoundObjects.soundY ? g_SoundObjects.soundY(o) : -1; }
int SoundObjectZ(CRefObject* o) { return o && g_SoundObjects.soundZ ? g_SoundObjects.soundZ(o) : 0; }
int SoundIsBackgroundScene() { return g_SoundObjects.isBackgroundScene ? g_SoundObjects.isBackgroundScene() : 0; }

bool SoundStartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Accepts only relative names that do not climb out of their folder: no leading separator, no
// colon, and no path component equal to "..". Whole components are compared, so "a..b.wav" passes
// while "a\\..\\b.wav" is refused. Both kinds of slash separate components.
bool SoundNameIsConfined(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Maps a volume index to an attenuation in three pieces: 0 gives -8000, 1 to 49 rise by 61 from
// -4939 to -2011, and 50 to 250 rise by 10 from -2000 to 0. Higher indexes stay at 0.
void BuildVolumeTable() {
  for (int i = 0; i < 256; ++i) {
    int32_t v;
    if (i == 0) v = -8000;
    else if (i < 50) v = -4939 + 61 * (i - 1);
    else if (i <= 250) v = -2000 + 10 * (i - 50);
    else v = 0;
    g_VolumeTable[i] = v;
  }
  std::memset(g_VolumeReverse, 0, sizeof(g_VolumeReverse));
  // Only values that occur in the table map back; the slots between them read 0. Indexes 250 to
  // 255 share volume 0 and the last write wins, so full volume maps back to 255.
  for (int i = 0; i < 256; ++i) g_VolumeReverse[-g_VolumeTable[i]] = static_cast<uint8_t>(i);
}

// The primary buffer is made once and reused by later calls, so rate matters only on the first
// call for a device. At 22050 the format comes to 88200 bytes per second. The listener flag set
// here is what the SetListener functions test.
int CreateListener(int rate) {
  SoundEngineState& e = g_SoundEngine;
  if (!e.device) return 0;
  e.listener = false;
  if (!e.primary) {
    audio::BufferDesc desc;
    desc.flags = audio::kBufferPrimary | audio::kBufferCtrl3D;
    e.primary = e.device->CreateBuffer(desc);
    if (!e.primary) return 0;
    audio::WaveFormat f;
    f.channels = 2;
    f.samplesPerSec = static_cast<uint32_t>(rate);
    f.bitsPerSample = 16;
    f.blockAlign = 4;
    f.avgBytesPerSec = 4u * static_cast<uint32_t>(rate);
    e.primary->SetFormat(f);
  }
  e.listener = e.device->HasListener();
  return e.listener ? 1 : 0;
}

// Meant to run before StartSoundEngine: it clears g_SoundFlags, takes over the shared device
// pointer, and has released the device again when it returns.
int ProbeSoundDevice(void* window, int cooperativeLevel, int mixingRate) {
  SoundEngineState& e = g_SoundEngine;
  g_Sound3DPossible = 0;
  g_SoundFlags = 0;
  if (!IsAcceptedRate(mixingRate)) return 0;
  if (EnumerateSoundDevices() == 0) return 0;
  ChooseSoundDevice();
  // The cable output is accepted untested. g_Sound3DPossible stays 0 here, so a later start will
  // not use 3D on it.
  if (e.cableDevice) return 1;
  // The probe only asks which buffers the device takes: no output is opened
  // (closing one waits for the output thread's period, tens of milliseconds).
  e.device = audio::Device::Create(&e.devices[0].guid, false);
  if (!e.device) return 0;
  if (!e.device->SetCooperativeLevel(window, cooperativeLevel) || !e.device->GetCaps(&e.caps)) {
    ReleaseDeviceObjects();
    return 0;
  }
  if (CreateListener(22050)) {
    CSound* test = CSound::Create();
    if (test) {
      // 3D counts as possible only when a real one-second buffer can be made and hands out its 3D
      // control; having a listener is not enough.
      if (test->CreateBuffer(22050, 1, 16, 1, 0x20090) && test->Get3DBuffer()) g_Sound3DPossible = 1;
      test->Release();
    }
  }
  // Releasing the test sound puts its buffer into the cache, so the cache is emptied while the
  // device still exists.
  FlushBufferCache();
  ReleaseDeviceObjects();
  return g_Sound3DPossible;
}

// Calling it while running changes nothing and returns 1, even with another rate or want3D value;
// RestartSoundEngine is the way to change those.
int StartSoundEngine(void* window, int cooperativeLevel, int mixingRate, int want3D) {
  SoundEngineState& e = g_SoundEngine;
  if (g_SoundFlags & SOUND_RUNNING) return 1;
  ResetMusicState();
  g_SoundFlags = 0;
  g_SoundMixingRate = 0;
  g_SoundPaused = 0;
  g_SoundResumeCountdown = 0;
  if (!IsAcceptedRate(mixingRate)) return 0;
  g_SoundMixingRate = mixingRate;
  if (EnumerateSoundDevices() == 0) return 0;
  int chosen = ChooseSoundDevice();
  e.device = audio::Device::Create(&e.devices[chosen].guid);
  if (!e.device) return 0;
  if (!e.device->SetCooperativeLevel(window, cooperativeLevel) || !e.device->GetCaps(&e.caps)) {
    ReleaseDeviceObjects();
    return 0;
  }
  // The output must do 16-bit stereo. An emulated driver is turned down unless it is the cable
  // output the user asked for.
  if (!(e.caps.flags & audio::kCapsPrimaryStereo) || !(e.caps.flags & audio::kCapsPrimary16Bit) ||
      ((e.caps.flags & audio::kCapsEmulatedDriver) && !e.cableDevice)) {
    ReleaseDeviceObjects();
    g_SoundFlags = 0;
    return 0;
  }
  g_SoundFlags = SOUND_RUNNING;
  g_SoundHwMixingBuffers = static_cast<int>(e.caps.maxHwMixingAllBuffers);
  // When any of these conditions fails the engine still starts, only without SOUND_3D.
  if (g_Sound3DPossible && want3D && CreateListener(22050)) {
    g_SoundFlags |= SOUND_3D;
    SetListenerOrientation(0, 0, 1, 0, 1, 0);
    SetListenerPosition(0, 0, 0);
    SetListenerRolloffFactor(1.0f);
    // A factor of 0 keeps movement from changing the pitch.
    SetListenerDopplerFactor(0.0f);
    SetListenerVelocity(0, 0, 0);
    SetListenerDistanceFactor(1.0f);
  }
  g_SoundCurrentTick = 0;
  CSoundSample* rain = GetSoundSample("special\\rain.wav", 1, 0);
  CSoundSample* wind = GetSoundSample("special\\wind.wav", 1, 0);
  // A sample that could not be loaded gives a null loop, not a failed start, so users of
  // g_RainLoop and g_WindLoop have to test for null.
  g_RainLoop = MakeAmbientLoop(rain, 2.0f);
  g_WindLoop = MakeAmbientLoop(wind, 0.0f);
  BuildVolumeTable();
  // The music buffer is made before the thread that works with it is started.
  CreateMusicBuffer(3);
  StartMusicThread();
  if (rain) rain->Release();
  if (wind) wind->Release();
  return 1;
}

// Asks for the priority level whatever cooperative level the first start used.
int RestartSoundEngine(void* window, int mixingRate, int want3D) {
  if (g_SoundFlags & SOUND_RUNNING) ShutdownSoundEngine();
  return StartSoundEngine(window, audio::kLevelPriority, mixingRate, want3D);
}

// Playback is stopped first, then the music thread is joined, so nothing runs beside the releases
// that follow. Pointers to sounds in the two lists must not be used afterwards unless the holder
// has its own reference.
void ShutdownSoundEngine() {
  if (g_SoundFlags & SOUND_RUNNING) {
    StopEffectSounds();
    StopLoopedSounds();
    StopMusicNow();
  }
  StopMusicThread();
  for (CSound* s : g_EffectList) s->Release();
  for (CSound* s : g_LoopList) s->Release();
  g_EffectList.clear();
  g_EffectList.shrink_to_fit();
  g_LoopList.clear();
  g_LoopList.shrink_to_fit();
  ReleaseMusic();
  if (g_RainLoop) g_RainLoop->Release();
  if (g_WindLoop) g_WindLoop->Release();
  g_RainLoop = g_WindLoop = nullptr;
  // The sounds released above leave their buffers in the cache, so it is flushed after them and
  // before the device goes.
  FlushBufferCache();
  ReleaseDeviceObjects();
  g_SoundFlags = 0;
}

void ShutdownSoundIfRunning() {
  if (g_SoundFlags & SOUND_RUNNING) ShutdownSoundEngine();
}

void EnableHardwareBuffers() { g_SoundFlags |= SOUND_HW_BUFFERS; }
void DisableHardwareBuffers() { g_SoundFlags &= ~SOUND_HW_BUFFERS; }
// A switch separate from SOUND_RUNNING: the engine can be running while game sounds are disabled,
// and neither start nor shutdown here changes it.
int IsSoundEnabled() { return g_SoundEngine.soundEnabled; }
void SetSoundEnabled(int value) { g_SoundEngine.soundEnabled = value; }
int IsSoundRunning() { return (g_SoundFlags & SOUND_RUNNING) ? 1 : 0; }
int IsListenerInUse() { return g_SoundEngine.listener ? 1 : 0; }

// Without a listener this and the other listener setters return 1, so callers need no separate
// path for 2D output; 0 means the device refused the value.
int SetListenerDistanceFactor(float f) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerDistanceFactor(f) ? 1 : 0;
}
int SetListenerDopplerFactor(float f) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerDopplerFactor(f) ? 1 : 0;
}
int SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerOrientation(fx, fy, fz, tx, ty, tz) ? 1 : 0;
}
int SetListenerPosition(float x, float y, float z) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerPosition(x, y, z) ? 1 : 0;
}
int SetListenerRolloffFactor(float f) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerRolloffFactor(f) ? 1 : 0;
}
int SetListenerVelocity(float x, float y, float z) {
  if (!g_SoundEngine.listener) return 1;
  return g_SoundEngine.device->SetListenerVelocity(x, y, z) ? 1 : 0;
}

int GetSoundDeviceCount() { return static_cast<int>(g_SoundEngine.devices.size()); }

// The pointer is good only until the next probe or start, which rebuilds the name list. An index
// out of range gives an empty string.
const char* GetSoundDeviceName(int index) {
  if (index < 0 || index >= static_cast<int>(g_SoundEngine.deviceNames.size())) return "";
  return g_SoundEngine.deviceNames[index].c_str();
}

namespace {
// Returns 0 when there is no device, so speaker settings can be changed only between start and
// shutdown.
int SetSpeakerConfigValue(uint32_t config) {
  return g_SoundEngine.device && g_SoundEngine.device->SetSpeakerConfig(config) ? 1 : 0;
}
}  // namespace

int SetSpeakerConfigSurround() { return SetSpeakerConfigValue(5); }
int SetSpeakerConfigQuad() { return SetSpeakerConfigValue(3); }
int SetSpeakerConfig51() { return SetSpeakerConfigValue(6); }
int SetSpeakerConfigDefault() { return SetSpeakerConfigValue(g_SoundEngine.defaultSpeakerConfig); }
int GetSpeakerConfig(uint32_t* out) {
  return g_SoundEngine.device && g_SoundEngine.device->GetSpeakerConfig(out) ? 1 : 0;
}
