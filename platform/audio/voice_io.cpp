/*
 * Supplies recorded voice through VoiceSource objects and plays received voice by mixing it into
 * the output. A source comes from the installed factory if there is one, otherwise from the
 * default SDL capture device. On the playback side, samples are queued per talker, and the mixer
 * call resamples each queue to the output rate and removes what it has used. The factory pointer
 * and the talker map each have their own mutex.
 */
#include "platform/audio/voice_io.h"

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace audio {

namespace {

class ToneSource : public VoiceSource {
 public:
  ToneSource(int hz, int amplitude, int framesPerRead) : hz_(hz), amplitude_(amplitude), perRead_(framesPerRead) {}
  int Read(int16_t* out, int maxFrames) override {
    const int n = maxFrames < perRead_ ? maxFrames : perRead_;
    // Taking phase_ modulo the rate keeps t below 1 second, so precision does not fade over time.
    // The wrap is seamless because a whole hz completes full cycles each second.
    for (int i = 0; i < n; ++i, ++phase_) {
      const double t = double(phase_ % kVoiceRate) / kVoiceRate;
      out[i] = int16_t(std::lround(amplitude_ * std::sin(2.0 * M_PI * hz_ * t)));
    }
    return n < 0 ? 0 : n;
  }

 private:
  int hz_, amplitude_, perRead_;
  uint64_t phase_ = 0;
};

// The SDL capture device, read without a callback.
class DeviceSource : public VoiceSource {
 public:
  bool Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Set before the device is opened, so the destructor also undoes the subsystem start when the
    // open fails.
    inited_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kVoiceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 960;
    // The final 0 allows no format changes, so SDL converts and Read can count on 2-byte mono
    // samples at kVoiceRate.
    id_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (id_ == 0) return false;
    SDL_PauseAudioDevice(id_, 0);
    return true;
  }
  ~DeviceSource() override {
    if (id_) SDL_CloseAudioDevice(id_);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  int Read(int16_t* out, int maxFrames) override {
    if (maxFrames <= 0) return 0;
    const uint32_t got = SDL_DequeueAudio(id_, out, uint32_t(maxFrames) * 2);
    return int(got / 2);
  }

 private:
  bool inited_ = false;
  SDL_AudioDeviceID id_ = 0;
};

std::mutex g_factoryLock;
VoiceSourceFactory g_factory = nullptr;

bool DriverHasMicrophone() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver) return false;
  if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) return false;
  return SDL_GetNumAudioDevices(1) > 0;
}

// Received voice waiting for the mixer, per talker.
struct Talker {
  std::deque<int16_t> samples;
  uint64_t phase = 0;  // position between the first two samples, 1/2^32 steps
};
std::mutex g_playLock;
std::map<uint32_t, Talker> g_talkers;
constexpr size_t kMaxQueuedFrames = kVoiceRate;  // one second; older voice is dropped

}  // namespace

VoiceSource* CreateToneVoiceSource(int hz, int amplitude, int framesPerRead) {
  return new ToneSource(hz, amplitude, framesPerRead);
}

void SetVoiceSourceFactory(VoiceSourceFactory factory) {
  std::lock_guard<std::mutex> hold(g_factoryLock);
  g_factory = factory;
}

bool VoiceSourceAvailable() {
  {
    std::lock_guard<std::mutex> hold(g_factoryLock);
    if (g_factory) return true;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  const bool found = DriverHasMicrophone();
  // SDL counts subsystem starts, so this probe does not stop audio that is in use elsewhere.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return found;
}

VoiceSource* OpenVoiceSource() {
  {
    std::lock_guard<std::mutex> hold(g_factoryLock);
    // The factory runs with g_factoryLock held, so it must not call back into functions that take
    // it. The inner scope frees the lock before VoiceSourceAvailable locks it again.
    if (g_factory) return g_factory();
  }
  if (!VoiceSourceAvailable()) return nullptr;
  auto* source = new DeviceSource();
  if (source->Open()) return source;
  delete source;
  return nullptr;
}

void QueueVoicePlayback(uint32_t talker, const int16_t* pcm, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> hold(g_playLock);
  Talker& t = g_talkers[talker];
  t.samples.insert(t.samples.end(), pcm, pcm + frames);
  while (t.samples.size() > kMaxQueuedFrames) t.samples.pop_front();
}

void StopVoicePlayback(uint32_t talker) {
  std::lock_guard<std::mutex> hold(g_playLock);
  g_talkers.erase(talker);
}

int QueuedVoiceFrames() {
  std::lock_guard<std::mutex> hold(g_playLock);
  size_t n = 0;
  for (const auto& [id, t] : g_talkers) n += t.samples.size();
  return int(n);
}

void MixVoicePlayback(float* stereo, int frames, int outputRate) {
  if (outputRate <= 0) return;
  std::lock_guard<std::mutex> hold(g_playLock);
  // Input samples per output frame in 32.32 fixed point. At 96000 Hz the step is 0.5, so every
  // second output frame falls halfway between two samples.
  const uint64_t step = (uint64_t(kVoiceRate) << 32) / uint64_t(outputRate);
  for (auto it = g_talkers.begin(); it != g_talkers.end();) {
    Talker& t = it->second;
    // Interpolation needs two samples. A single one left over waits for the next packet, which
    // then joins on without a jump.
    for (int i = 0; i < frames && t.samples.size() >= 2; ++i) {
      const float frac = float(t.phase & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
      const float v = float(t.samples[0]) + (float(t.samples[1]) - float(t.samples[0])) * frac;
      stereo[2 * i] += v;
      stereo[2 * i + 1] += v;
      t.phase += step;
      // More than one sample can be used up per output frame: at 16000 Hz the step is 3.
      while ((t.phase >> 32) > 0 && !t.samples.empty()) {
        t.samples.pop_front();
        t.phase -= uint64_t(1) << 32;
      }
    }
    if (t.samples.size() < 2 && (t.phase >> 32) == 0 && t.samples.empty()) it = g_talkers.erase(it);
    else ++it;
  }
}

}  // namespace audio
