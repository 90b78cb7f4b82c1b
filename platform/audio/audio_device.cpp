// Software mixer and SDL output behind the sound device interface.
#include "platform/audio/audio_device.h"
#include "platform/audio/voice_io.h"
#include "platform/audio/audio_capture.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

// Guards the four variables below. AudioPullMix takes a device's lock while holding this one, so
// code that holds a device lock must not take it.
std::mutex g_devicesLock;
std::vector<Device*> g_devices;  // live devices, newest last
std::vector<std::string> g_extraDevices;
std::vector<std::string> g_outputNames;  // SDL output names of the last enumeration
bool g_pullMode = false;

// At 44100 Hz, 1024 frames are about 23 ms of sound per callback.
constexpr int kOutputFrames = 1024;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

// The first 15 bytes are the same for every output and the last holds the index, so just the low 8
// bits of an index survive.
Guid DeviceGuid(int index) {
  Guid g{};
  static const char tag[] = "Z4410-AUDIO-OUT";
  std::memcpy(g.bytes, tag, 15);
  g.bytes[15] = static_cast<uint8_t>(index);
  return g;
}

// Returns -1 for a GUID that DeviceGuid did not make, 0 for the default output, and from 1 up the
// place in the enumeration.
int DeviceIndexOfGuid(const Guid& g) {
  Guid base = DeviceGuid(0);
  if (std::memcmp(base.bytes, g.bytes, 15) != 0) return -1;
  return g.bytes[15];
}

// SDL gives the length in bytes, and a stereo 16-bit frame takes 4: 4096 bytes are 1024 frames.
void SdlOutputCallback(void* user, Uint8* stream, int len) {
  static_cast<Device*>(user)->Mix(reinterpret_cast<int16_t*>(stream), len / (2 * kMixChannels));
}

// Returns a sample on the 16-bit scale whatever the buffer's depth, so the mixer can add both
// kinds. Eight-bit data is unsigned around 128: 0 gives -32768 and 255 gives 32512.
inline float ReadFrameChannel(const Buffer* b, const uint8_t* data, uint32_t frame, int channel, int channels,
                              int bits) {
  if (bits == 16) {
    const uint8_t* p = data + (static_cast<size_t>(frame) * channels + channel) * 2;
    // Built byte by byte from little-endian data, which works on any host order and alignment:
    // bytes 0x00, 0x80 give -32768.
    return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8)));
  }
  const uint8_t* p = data + static_cast<size_t>(frame) * channels + channel;
  return static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Normalised(const Vector3& v) {
  float len = std::sqrt(Dot(v, v));
  // A zero vector has no direction and comes back unchanged instead of being divided by zero.
  if (len <= 0.0f) return v;
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

float GainFromHundredthsDb(int32_t hundredthsDb) {
  if (hundredthsDb <= kVolumeMin) return 0.0f;
  if (hundredthsDb >= 0) return 1.0f;
  // The divisor is 20 for amplitude decibels times 100 for the hundredths: -2000 gives 10^-1 =
  // 0.1, and -600 about 0.5.
  return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

void SetExtraDevicesForTest(const std::vector<std::string>& descriptions) {
  std::lock_guard<std::mutex> hold(g_devicesLock);
  g_extraDevices = descriptions;
}

void SetPullMode(bool on) {
  std::lock_guard<std::mutex> hold(g_devicesLock);
  g_pullMode = on;
}

bool IsPullMode() {
  std::lock_guard<std::mutex> hold(g_devicesLock);
  return g_pullMode;
}

bool EnumerateDevices(std::vector<DeviceInfo>* out) {
  out->clear();
  std::vector<std::string> names;
  // IsPullMode takes g_devicesLock itself, so it has to run before the lock is taken below;
  // std::mutex is not recursive.
  bool pull = IsPullMode();
  if (!pull) {
    // SDL counts subsystem starts, so the matching quit below does not shut down audio under a
    // device that is already open.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    int n = SDL_GetNumAudioDevices(0);
    // The cap keeps real outputs at indices 1 to 200, which fit the GUID's single index byte.
    for (int i = 0; i < n && i < 200; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      names.push_back(name ? name : "");
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  std::lock_guard<std::mutex> hold(g_devicesLock);
  // Create turns a GUID index back into a name through this list, so it must match the order of
  // the entries pushed below.
  g_outputNames = names;
  DeviceInfo primary;
  primary.description = "Primary Sound Driver";
  out->push_back(primary);
  DeviceInfo def;
  def.hasGuid = true;
  def.guid = DeviceGuid(0);
  def.description = "Default output";
  def.module = pull ? "pull" : "sdl";
  out->push_back(def);
  // Index 0 belongs to the default output above. Test entries continue after the real names, so
  // Create finds no name for them and opens the default.
  int index = 1;
  for (const std::string& name : names) {
    DeviceInfo d;
    d.hasGuid = true;
    d.guid = DeviceGuid(index++);
    d.description = name;
    d.module = "sdl";
    out->push_back(d);
  }
  for (const std::string& name : g_extraDevices) {
    DeviceInfo d;
    d.hasGuid = true;
    d.guid = DeviceGuid(index++ & 0xFF);
    d.description = name;
    d.module = "test";
    out->push_back(d);
  }
  return true;
}

// ---- Device ----

Device* Device::Create(const Guid* guid, bool output) {
  bool pull;
  std::string outputName;
  {
    // The mode and name are copied under the lock, which is then dropped before the calls into
    // SDL.
    std::lock_guard<std::mutex> hold(g_devicesLock);
    pull = g_pullMode;
    if (guid) {
      int index = DeviceIndexOfGuid(*guid);
      if (index < 0) return nullptr;
      // Index 1 is the first name. Index 0, or one past the list, leaves the name empty, which
      // becomes a null name and SDL's default output.
      if (index >= 1 && index <= static_cast<int>(g_outputNames.size())) outputName = g_outputNames[index - 1];
    }
  }
  Device* device = new Device();
  if (!pull && output) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      delete device;
      return nullptr;
    }
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = kMixChannels;
    want.samples = kOutputFrames;
    want.callback = SdlOutputCallback;
    want.userdata = device;
    // The final 0 allows no changes to the requested format, so SDL converts if the hardware
    // differs and the callback can rely on 44100 Hz stereo 16-bit.
    SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(outputName.empty() ? nullptr : outputName.c_str(), 0, &want, &have, 0);
    if (id == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      delete device;
      return nullptr;
    }
    device->output_ = id;
  }
  {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    g_devices.push_back(device);
  }
  // SDL opens devices paused; the callback starts here, once the device is complete and
  // registered.
  if (device->output_) SDL_PauseAudioDevice(device->output_, 0);
  return device;
}

void Device::Release() {
  {
    // Unlisting comes first: AudioPullMix mixes with this lock held, so past this block no pull is
    // using the device or can pick it. The output is closed next, and the object is deleted last.
    std::lock_guard<std::mutex> hold(g_devicesLock);
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
  }
  if (output_) {
    SDL_CloseAudioDevice(output_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output_ = 0;
  }
  delete this;
}

Device::~Device() {
  // Buffers not yet released die with the device, so their pointers must not be used afterwards.
  // Released ones have already left the list.
  for (Buffer* b : buffers_) delete b;
  buffers_.clear();
}

bool Device::SetCooperativeLevel(void*, int level) {
  if (level < kLevelNormal || level > 3) return false;
  std::lock_guard<std::mutex> hold(lock_);
  level_ = level;
  return true;
}

bool Device::GetCaps(Caps* caps) const {
  if (!caps) return false;
  Caps c;
  c.flags = kCapsPrimaryMono | kCapsPrimaryStereo | kCapsPrimary8Bit | kCapsPrimary16Bit | kCapsContinuousRate |
            kCapsSecondaryMono | kCapsSecondaryStereo | kCapsSecondary8Bit | kCapsSecondary16Bit;
  c.minSecondaryRate = kFrequencyMin;
  c.maxSecondaryRate = kFrequencyMax;
  c.primaryBuffers = 1;
  c.maxHwMixingAllBuffers = 64;
  c.maxHwMixingStaticBuffers = 64;
  c.maxHwMixingStreamingBuffers = 64;
  c.maxHw3DAllBuffers = 64;
  c.maxHw3DStaticBuffers = 64;
  c.maxHw3DStreamingBuffers = 64;
  *caps = c;
  return true;
}

bool Device::SetSpeakerConfig(uint32_t config) {
  std::lock_guard<std::mutex> hold(lock_);
  speakerConfig_ = config;
  return true;
}

bool Device::GetSpeakerConfig(uint32_t* config) const {
  if (!config) return false;
  std::lock_guard<std::mutex> hold(lock_);
  *config = speakerConfig_;
  return true;
}

Buffer* Device::CreateBuffer(const BufferDesc& desc) {
  if (desc.flags & kBufferPrimary) {
    // A primary buffer holds no samples. It carries a format and, with kBufferCtrl3D, brings the
    // listener into being.
    if (desc.bytes != 0) return nullptr;
    Buffer* b = new Buffer(this, desc);
    std::lock_guard<std::mutex> hold(lock_);
    b->primary_ = true;
    b->format_ = WaveFormat{1, 2, 22050, 88200, 4, 16};
    if (desc.flags & kBufferCtrl3D) listener_ = true;
    buffers_.push_back(b);
    return b;
  }
  const WaveFormat& f = desc.format;
  if (f.formatTag != 1 || (f.channels != 1 && f.channels != 2) || (f.bitsPerSample != 8 && f.bitsPerSample != 16))
    return nullptr;
  // Later code divides by blockAlign, so it must agree with the other fields: 2 channels of 16
  // bits need 4. Checking channels and bits first rules out zero.
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return nullptr;
  if (f.samplesPerSec < 100 || f.samplesPerSec > 200000) return nullptr;
  // At least one whole frame is required, so frames_ is never 0 for a secondary buffer. A trailing
  // partial frame is accepted.
  if (desc.bytes < f.blockAlign || desc.bytes > kMaxBufferBytes) return nullptr;
  // A 3D buffer gets its left and right levels from its position, so it must be mono and may not
  // ask for pan control as well.
  if ((desc.flags & kBufferCtrl3D) && (f.channels != 1 || (desc.flags & kBufferCtrlPan))) return nullptr;
  Buffer* b = new Buffer(this, desc);
  std::lock_guard<std::mutex> hold(lock_);
  buffers_.push_back(b);
  return b;
}

void Device::RemoveBuffer(Buffer* b) {
  // Taking the lock waits for a running mix, so once this returns the mixer no longer sees the
  // buffer and Release can delete it.
  std::lock_guard<std::mutex> hold(lock_);
  buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), b), buffers_.end());
  if (b->primary_ && (b->flags_ & kBufferCtrl3D)) {
    // The buffer has already left the list, so the search finds other 3D primaries; the listener
    // stays while one remains.
    bool other = false;
    for (Buffer* o : buffers_)
      if (o->primary_ && (o->flags_ & kBufferCtrl3D)) other = true;
    listener_ = other;
  }
}

int Device::LiveBufferCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(buffers_.size());
}

bool Device::HasListener() const {
  std::lock_guard<std::mutex> hold(lock_);
  return listener_;
}

bool Device::SetListenerPosition(float x, float y, float z) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!listener_) return false;
  listenerPos_ = {x, y, z};
  return true;
}

bool Device::SetListenerOrientation(float fx, float fy, float fz, float tx, float ty, float tz) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!listener_) return false;
  Vector3 f{fx, fy, fz}, t{tx, ty, tz};
  // Zero vectors are refused before either field changes, so a failed call keeps the old
  // orientation. Just the lengths are corrected below; the projections in MixLocked assume a right
  // angle between the two.
  if (Dot(f, f) <= 0.0f || Dot(t, t) <= 0.0f) return false;
  front_ = Normalised(f);
  top_ = Normalised(t);
  return true;
}

bool Device::SetListenerRolloffFactor(float f) {
  std::lock_guard<std::mutex> hold(lock_);
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!listener_ || !(f >= 0.0f && f <= 10.0f)) return false;
  rolloff_ = f;
  return true;
}

bool Device::SetListenerDopplerFactor(float f) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!listener_ || !(f >= 0.0f && f <= 10.0f)) return false;
  doppler_ = f;  // kept for read-back; the mixer applies no Doppler shift
  return true;
}

bool Device::SetListenerDistanceFactor(float f) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!listener_ || !(f > 0.0f)) return false;
  distanceFactor_ = f;
  return true;
}

bool Device::SetListenerVelocity(float x, float y, float z) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!listener_) return false;
  listenerVelocity_ = {x, y, z};
  return true;
}

float Device::ListenerRolloffFactor() const {
  std::lock_guard<std::mutex> hold(lock_);
  return rolloff_;
}

void Device::Mix(int16_t* out, int frames) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    MixLocked(out, frames);
  }
  // Runs after lock_ is released, so the device lock and the capture list lock are not nested.
  DeliverMixToCapture(out, frames);
}

// Adds every playing buffer into a float accumulator, then rounds and clips once at the end, so
// loud sounds may exceed the 16-bit range in between. The caller must hold lock_.
void Device::MixLocked(int16_t* out, int frames) {
  if (frames <= 0) return;
  // Zeroes the accumulator; the vector keeps its capacity, so blocks of the same size need no new
  // allocation.
  scratch_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  float* acc = scratch_.data();
  // With the default axes, top (0,1,0) and front (0,0,1) give right (1,0,0).
  Vector3 right = Cross(top_, front_);
  for (Buffer* b : buffers_) {
    if (b->primary_ || !b->playing_ || b->frames_ == 0) continue;
    float gain = GainFromHundredthsDb(b->volume_);
    float gl = gain, gr = gain;
    if (b->Has3D()) {
      if (listener_ && b->mode_ != kMode3DDisable) {
        // A head-relative position is used as it stands. In normal mode it is first moved to the
        // listener's origin and projected on the right, top and front axes, so x is the sideways
        // offset in both cases.
        Vector3 rel = b->position_;
        if (b->mode_ == kMode3DNormal) {
          Vector3 d{rel.x - listenerPos_.x, rel.y - listenerPos_.y, rel.z - listenerPos_.z};
          rel = {Dot(d, right), Dot(d, top_), Dot(d, front_)};
        }
        float dist = std::sqrt(Dot(rel, rel));
        float att = 1.0f;
        float d = dist;
        // Past the maximum distance the level stops falling, or drops to nothing if the buffer was
        // made with the mute flag.
        if (d > b->maxDistance_) {
          if (b->flags_ & kBufferMute3DAtMaxDistance) att = 0.0f;
          d = b->maxDistance_;
        }
        // Full level up to the minimum distance, then inverse falloff: minimum 1, rolloff 1 and
        // distance 4 give 1 / (1 + 3) = 0.25.
        if (att > 0.0f && d > b->minDistance_ && b->minDistance_ > 0.0f)
          att = b->minDistance_ / (b->minDistance_ + rolloff_ * (d - b->minDistance_));
        // Lateral pan: the far ear loses up to half its level.
        float side = dist > 1e-6f ? rel.x / dist : 0.0f;
        gl = gain * att * (side > 0.0f ? 1.0f - 0.5f * side : 1.0f);
        gr = gain * att * (side < 0.0f ? 1.0f + 0.5f * side : 1.0f);
      }
    } else if (b->format_.channels <= 2 && (b->flags_ & kBufferCtrlPan)) {
      // Pan only attenuates the opposite side: pan 2000 leaves the right alone and scales the left
      // by 0.1.
      if (b->pan_ > 0) gl *= GainFromHundredthsDb(-b->pan_);
      if (b->pan_ < 0) gr *= GainFromHundredthsDb(b->pan_);
    }
    const uint8_t* data = b->data_.data();
    const int channels = b->format_.channels;
    const int bits = b->format_.bitsPerSample;
    const uint32_t n = b->frames_;
    // Source frames per output frame in 32.32 fixed point: 22050 Hz gives 0x80000000, half a
    // frame.
    const uint64_t step = (static_cast<uint64_t>(b->frequency_) << 32) / kMixRate;
    const uint64_t end = static_cast<uint64_t>(n) << 32;
    uint64_t pos = b->pos_ < end ? b->pos_ : 0;  // never a frame past the data
    // A silent buffer skips the sample work but still advances, so it keeps its timing and ends
    // when it should.
    bool silent = gl == 0.0f && gr == 0.0f;
    for (int i = 0; i < frames; ++i) {
      if (!silent) {
        uint32_t f0 = static_cast<uint32_t>(pos >> 32);
        // The last frame blends into frame 0 when looping, for a seamless join; otherwise it is
        // blended with itself so nothing past the data is read.
        uint32_t f1 = f0 + 1 < n ? f0 + 1 : (b->looping_ ? 0 : f0);
        // The low 32 bits divided by 2^32 give the fraction between the two frames: 0x80000000
        // becomes 0.5.
        float frac = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        float l0 = ReadFrameChannel(b, data, f0, 0, channels, bits);
        float l1 = ReadFrameChannel(b, data, f1, 0, channels, bits);
        float l = frac == 0.0f ? l0 : l0 + (l1 - l0) * frac;
        float r = l;
        if (channels == 2) {
          float r0 = ReadFrameChannel(b, data, f0, 1, channels, bits);
          float r1 = ReadFrameChannel(b, data, f1, 1, channels, bits);
          r = frac == 0.0f ? r0 : r0 + (r1 - r0) * frac;
        }
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
      }
      pos += step;
      if (pos >= end) {
        if (b->looping_) {
          // The remainder keeps the overshoot, so loops do not drift: with 2 frames, 2.5 becomes
          // 0.5. It also copes with a step longer than the whole buffer.
          pos %= end;
        } else {
          // The end of a one-shot sound shows up in GetStatus as not playing, and the rewind makes
          // the next Play start from the beginning.
          b->playing_ = false;
          pos = 0;
          break;
        }
      }
    }
    b->pos_ = pos;
  }
  // Runs before rounding, so whatever it adds to the accumulator is clipped together with the
  // buffers.
  MixVoicePlayback(acc, frames, kMixRate);
  for (int i = 0; i < frames * 2; ++i) {
    float v = acc[i];
    // The cast truncates towards zero, so half is added away from zero: 2.6 becomes 3 and -2.6
    // becomes -3. The clamp must precede the cast, since converting an out-of-range float is
    // undefined.
    v = v >= 0.0f ? v + 0.5f : v - 0.5f;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    out[i] = static_cast<int16_t>(v);
  }
}

bool AudioPullMix(int16_t* out, int frames) {
  Device* device = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_devicesLock);
    if (!g_devices.empty()) device = g_devices.back();
    if (device) {
      // Mixed with g_devicesLock still held, so Release on another thread cannot delete the device
      // midway.
      device->Mix(out, frames);
      return true;
    }
  }
  std::memset(out, 0, static_cast<size_t>(frames) * kMixChannels * 2);
  return false;
}

// ---- Buffer ----

Buffer::Buffer(Device* device, const BufferDesc& desc) : device_(device), flags_(desc.flags), format_(desc.format) {
  if (!(desc.flags & kBufferPrimary)) {
    // Starts out silent: the midpoint 0x80 for unsigned 8-bit data, 0 for signed 16-bit.
    data_.assign(desc.bytes, format_.bitsPerSample == 8 ? 0x80 : 0);
    // Whole frames only: 1003 bytes at 4 per frame give 250, and the mixer ignores the last 3
    // bytes.
    frames_ = desc.bytes / format_.blockAlign;
    frequency_ = format_.samplesPerSec;
  }
}

void Buffer::Release() {
  device_->RemoveBuffer(this);
  delete this;
}

bool Buffer::SetFormat(const WaveFormat& format) {
  if (!primary_) return false;
  if (format.formatTag != 1 || format.channels < 1 || format.channels > 2 ||
      (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec < 100 ||
      format.samplesPerSec > 200000)
    return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  format_ = format;
  return true;
}

bool Buffer::Lock(uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2, uint32_t* bytes2,
                  uint32_t flags) {
  if (primary_ || !ptr1 || !bytes1) return false;
  // Takes no device lock of its own, which lets the write-cursor case call GetCurrentPosition,
  // which does. The pointers stay good because data_ is not resized after construction.
  uint32_t size = Size();
  if (flags & kLockEntireBuffer) {
    offset = 0;
    bytes = size;
  } else if (flags & kLockFromWriteCursor) {
    uint32_t play = 0;
    GetCurrentPosition(&play, &offset);
  }
  if (bytes == 0 || bytes > size || offset >= size) return false;
  // Size 1000, offset 900 and bytes 300 give 100 bytes at 900 and 200 at the start. A range that
  // wraps fails if the caller passed no ptr2.
  uint32_t first = std::min(bytes, size - offset);
  *ptr1 = data_.data() + offset;
  *bytes1 = first;
  if (ptr2) *ptr2 = first < bytes ? data_.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  if (!ptr2 && first < bytes) return false;
  return true;
}

bool Buffer::Unlock(void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2) {
  // Nothing has to be released or copied back, as callers write straight into data_. This just
  // checks that the regions could have come from Lock: the first inside the data, the second at
  // its very start.
  uint8_t* begin = data_.data();
  uint8_t* p1 = static_cast<uint8_t*>(ptr1);
  if (!p1 || p1 < begin || p1 + bytes1 > begin + data_.size()) return false;
  if (ptr2 && (static_cast<uint8_t*>(ptr2) != begin || bytes2 > data_.size())) return false;
  return true;
}

bool Buffer::Play(uint32_t flags) {
  std::lock_guard<std::mutex> hold(device_->lock_);
  if (primary_) return true;
  // The position is left alone, so Play after Stop resumes where it was; on a playing buffer it
  // just updates the loop setting.
  playing_ = true;
  looping_ = (flags & kPlayLooping) != 0;
  return true;
}

bool Buffer::Stop() {
  std::lock_guard<std::mutex> hold(device_->lock_);
  playing_ = false;
  return true;
}

// The looping bit is reported only together with the playing bit; a stopped buffer gives 0.
bool Buffer::GetStatus(uint32_t* status) {
  if (!status) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  *status = playing_ ? (kStatusPlaying | (looping_ ? kStatusLooping : 0)) : 0;
  return true;
}

bool Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (primary_) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  uint32_t align = format_.blockAlign;
  uint32_t p = static_cast<uint32_t>(pos_ >> 32) * align;
  uint32_t w = p;
  if (playing_) {
    // The mixer reads about 10 ms ahead of what is heard.
    uint32_t lead = (frequency_ / 100 + 1) * align;
    w = static_cast<uint32_t>((static_cast<uint64_t>(p) + lead) % Size());
  }
  if (play) *play = p;
  if (write) *write = w;
  return true;
}

bool Buffer::SetCurrentPosition(uint32_t bytes) {
  // A trailing partial frame (a damaged sound's data) is no place to play from.
  if (primary_ || bytes / format_.blockAlign >= frames_) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  // Rounds down to a frame start and clears the fraction: byte 7 at 4 bytes per frame is frame 1.
  pos_ = static_cast<uint64_t>(bytes / format_.blockAlign) << 32;
  return true;
}

bool Buffer::SetVolume(int32_t v) {
  if (!(flags_ & kBufferCtrlVolume) || v < kVolumeMin || v > kVolumeMax) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  volume_ = v;
  return true;
}

bool Buffer::GetVolume(int32_t* v) {
  if (!v || !(flags_ & kBufferCtrlVolume)) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  *v = volume_;
  return true;
}

bool Buffer::SetPan(int32_t pan) {
  if (!(flags_ & kBufferCtrlPan) || pan < kPanLeft || pan > kPanRight) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  pan_ = pan;
  return true;
}

bool Buffer::GetPan(int32_t* pan) {
  if (!pan || !(flags_ & kBufferCtrlPan)) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  *pan = pan_;
  return true;
}

bool Buffer::SetFrequency(uint32_t hz) {
  if (primary_) return false;
  if (hz != 0 && (hz < kFrequencyMin || hz > kFrequencyMax)) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  // Takes effect from the next mixed block. pos_ counts source frames, so changing the rate does
  // not move the playback point.
  frequency_ = hz == 0 ? format_.samplesPerSec : hz;
  return true;
}

bool Buffer::GetFrequency(uint32_t* hz) {
  if (!hz || primary_) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  *hz = frequency_;
  return true;
}

bool Buffer::SetPosition(float x, float y, float z) {
  if (!Has3D()) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  position_ = {x, y, z};
  return true;
}

bool Buffer::GetPosition(Vector3* out) {
  if (!Has3D() || !out) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  *out = position_;
  return true;
}

bool Buffer::SetMinDistance(float d) {
  // The minimum distance is the numerator of the falloff, so it must be above zero; the negated
  // test also refuses NaN.
  if (!Has3D() || !(d > 0.0f)) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  minDistance_ = d;
  return true;
}

bool Buffer::SetMaxDistance(float d) {
  if (!Has3D() || !(d > 0.0f)) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  maxDistance_ = d;
  return true;
}

bool Buffer::SetMode(int mode) {
  if (!Has3D() || mode < kMode3DNormal || mode > kMode3DDisable) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  mode_ = mode;
  return true;
}

bool Buffer::SetConeAngles(uint32_t inside, uint32_t outside) {
  // The inner angle may equal the outer one, as in the default 360 and 360, but may not exceed it.
  if (!Has3D() || inside > 360 || outside > 360 || inside > outside) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  coneInside_ = inside;
  coneOutside_ = outside;
  return true;
}

bool Buffer::SetConeOrientation(float x, float y, float z) {
  if (!Has3D()) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  coneOrientation_ = {x, y, z};
  return true;
}

bool Buffer::SetConeOutsideVolume(int32_t volume) {
  if (!Has3D() || volume < kVolumeMin || volume > kVolumeMax) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  coneOutsideVolume_ = volume;
  return true;
}

bool Buffer::SetVelocity(float x, float y, float z) {
  if (!Has3D()) return false;
  std::lock_guard<std::mutex> hold(device_->lock_);
  velocity_ = {x, y, z};
  return true;
}

}  // namespace audio
