// Sound output: devices, secondary buffers with play and write cursors, 3D
// buffers and the listener, mixed in software into one stereo stream.
//
// The mixer runs in SDL's audio callback (or is pulled by AudioPullMix in pull
// mode). Every buffer and listener operation takes the device's one lock, the
// same lock the mixer holds while it mixes, so a streaming thread may write
// and reposition buffers while the main thread plays others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

// Rate and layout of the mixed output stream.
constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;

// Buffer creation flags (the values callers store and compare).
constexpr uint32_t kBufferPrimary = 0x1;
constexpr uint32_t kBufferCtrlFrequency = 0x20;  // frequency is always adjustable here
constexpr uint32_t kBufferLocSoftware = 0x8;
constexpr uint32_t kBufferCtrl3D = 0x10;
constexpr uint32_t kBufferCtrlPan = 0x40;
constexpr uint32_t kBufferCtrlVolume = 0x80;
constexpr uint32_t kBufferGetCurrentPosition2 = 0x10000;
constexpr uint32_t kBufferMute3DAtMaxDistance = 0x20000;

// Play flags, status bits and lock flags.
constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusBufferLost = 0x2;
constexpr uint32_t kStatusLooping = 0x4;
constexpr uint32_t kLockFromWriteCursor = 0x1;
constexpr uint32_t kLockEntireBuffer = 0x2;

// Capability bits.
constexpr uint32_t kCapsPrimaryMono = 0x1;
constexpr uint32_t kCapsPrimaryStereo = 0x2;
constexpr uint32_t kCapsPrimary8Bit = 0x4;
constexpr uint32_t kCapsPrimary16Bit = 0x8;
constexpr uint32_t kCapsContinuousRate = 0x10;
constexpr uint32_t kCapsEmulatedDriver = 0x20;
constexpr uint32_t kCapsSecondaryMono = 0x100;
constexpr uint32_t kCapsSecondaryStereo = 0x200;
constexpr uint32_t kCapsSecondary8Bit = 0x400;
constexpr uint32_t kCapsSecondary16Bit = 0x800;

// Limits of the volume (1/100 dB), pan and frequency controls.
constexpr int32_t kVolumeMin = -10000;
constexpr int32_t kVolumeMax = 0;
constexpr int32_t kPanLeft = -10000;
constexpr int32_t kPanRight = 10000;
constexpr uint32_t kFrequencyMin = 1000;
constexpr uint32_t kFrequencyMax = 99000;

// 3D processing modes.
constexpr int kMode3DNormal = 0;
constexpr int kMode3DHeadRelative = 1;
constexpr int kMode3DDisable = 2;

// Cooperative levels.
constexpr int kLevelNormal = 1;
constexpr int kLevelPriority = 2;

struct Guid {
  uint8_t bytes[16];
};
inline bool operator==(const Guid& a, const Guid& b) {
  for (int i = 0; i < 16; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

struct DeviceInfo {
  bool hasGuid = false;  // false for the "primary driver" entry that heads the list
  Guid guid{};
  std::string description;
  std::string module;
};

struct Caps {
  uint32_t size = 0x60;
  uint32_t flags = 0;
  uint32_t minSecondaryRate = 0;
  uint32_t maxSecondaryRate = 0;
  uint32_t primaryBuffers = 0;
  uint32_t maxHwMixingAllBuffers = 0;
  uint32_t maxHwMixingStaticBuffers = 0;
  uint32_t maxHwMixingStreamingBuffers = 0;
  uint32_t maxHw3DAllBuffers = 0;
  uint32_t maxHw3DStaticBuffers = 0;
  uint32_t maxHw3DStreamingBuffers = 0;
};

struct WaveFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

struct BufferDesc {
  uint32_t flags = 0;
  uint32_t bytes = 0;  // 0 for the primary buffer
  WaveFormat format;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
};

// Lists the output devices: first an entry without GUID for the default
// driver, then one entry per output device. Returns false when the audio
// subsystem cannot be reached at all.
bool EnumerateDevices(std::vector<DeviceInfo>* out);

// Tests: extra device descriptions listed after the real ones (never opened:
// creating one of them opens the default output).
void SetExtraDevicesForTest(const std::vector<std::string>& descriptions);

// Pull mode: devices open no output; AudioPullMix mixes on demand. Set before
// creating a device.
void SetPullMode(bool on);
bool IsPullMode();

class Device;

class Buffer {
 public:
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Drops the buffer (it stops playing at once).
  void Release();

  bool IsPrimary() const { return primary_; }
  bool Has3D() const { return (flags_ & kBufferCtrl3D) != 0 && format_.channels == 1 && !primary_; }
  uint32_t Flags() const { return flags_; }
  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }
  const WaveFormat& Format() const { return format_; }
  bool SetFormat(const WaveFormat& format);  // primary buffer only

  // Locks bytes at offset; the range may wrap, giving two regions. The pointers
  // stay valid until Unlock.
  bool Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2,
            uint32_t flags);
  bool Unlock(void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2);

  bool Play(uint32_t flags);
  bool Stop();
  bool Restore() { return true; }
  bool GetStatus(uint32_t* status);
  bool GetCurrentPosition(uint32_t* play, uint32_t* write);
  bool SetCurrentPosition(uint32_t bytes);

  bool SetVolume(int32_t hundredthsDb);
  bool GetVolume(int32_t* hundredthsDb);
  bool SetPan(int32_t pan);
  bool GetPan(int32_t* pan);
  bool SetFrequency(uint32_t hz);  // 0 restores the format's rate
  bool GetFrequency(uint32_t* hz);

  // 3D controls (mono buffers made with kBufferCtrl3D only).
  bool SetPosition(float x, float y, float z);
  bool GetPosition(Vector3* out);
  bool SetMinDistance(float d);
  bool SetMaxDistance(float d);
  bool SetMode(int mode);
  bool SetConeAngles(uint32_t inside, uint32_t outside);
  bool SetConeOrientation(float x, float y, float z);
  bool SetConeOutsideVolume(int32_t volume);
  bool SetVelocity(float x, float y, float z);

 private:
  friend class Device;
  Buffer(Device* device, const BufferDesc& desc);
  ~Buffer() = default;

  Device* device_;
  bool primary_ = false;
  uint32_t flags_ = 0;
  WaveFormat format_;
  std::vector<uint8_t> data_;
  uint32_t frames_ = 0;

  // Mixer state, guarded by the device lock.
  bool playing_ = false;
  bool looping_ = false;
  uint64_t pos_ = 0;  // frame position, 32.32 fixed point
  uint32_t frequency_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  Vector3 position_;
  float minDistance_ = 1.0f;
  float maxDistance_ = 1e9f;
  int mode_ = kMode3DNormal;
  uint32_t coneInside_ = 360, coneOutside_ = 360;
  Vector3 coneOrientation_{0, 0, 1};
  int32_t coneOutsideVolume_ = 0;
  Vector3 velocity_;
};

class Device {
 public:
  // Opens the device with that GUID (null: the default output). Returns null
  // when no output can be opened. Without `output` nothing is opened: the
  // device holds and mixes buffers as in pull mode (a probe of what buffers
  // it takes, without starting and stopping the system's output).
  static Device* Create(const Guid* guid, bool output = true);
  void Release();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool SetCooperativeLevel(void* window, int level);
  bool GetCaps(Caps* caps) const;
  Buffer* CreateBuffer(const BufferDesc& desc);
  bool SetSpeakerConfig(uint32_t config);
  bool GetSpeakerConfig(uint32_t* config) const;

  // Listener: present once a primary buffer with kBufferCtrl3D was made.
  bool HasListener() const;
  bool SetListenerPosition(float x, float y, float z);
  bool SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz);
  bool SetListenerRolloffFactor(float f);
  bool SetListenerDopplerFactor(float f);
  bool SetListenerDistanceFactor(float f);
  bool SetListenerVelocity(float x, float y, float z);
  float ListenerRolloffFactor() const;

  // Mixes frames of interleaved stereo 16-bit output, advancing every playing
  // buffer. Called by the output callback, or by tests and benchmarks.
  void Mix(int16_t* out, int frames);

  int LiveBufferCount() const;

 private:
  friend class Buffer;
  Device() = default;
  ~Device();
  void MixLocked(int16_t* out, int frames);
  void RemoveBuffer(Buffer* b);

  mutable std::mutex lock_;
  std::vector<Buffer*> buffers_;
  std::vector<float> scratch_;
  int level_ = 0;
  uint32_t speakerConfig_ = 0;
  bool listener_ = false;
  Vector3 listenerPos_;
  Vector3 front_{0, 0, 1};
  Vector3 top_{0, 1, 0};
  float rolloff_ = 1.0f;
  float doppler_ = 1.0f;
  float distanceFactor_ = 1.0f;
  Vector3 listenerVelocity_;
  uint32_t output_ = 0;  // SDL output device id; 0 in pull mode
};

// Pull mode: mixes frames from the most recently created device into out
// (silence when none is open). Returns false when no device is open.
bool AudioPullMix(int16_t* out, int frames);

// Gain of an attenuation in 1/100 dB (0 dB = 1.0; -10000 and below = 0).
float GainFromHundredthsDb(int32_t hundredthsDb);

}  // namespace audio
