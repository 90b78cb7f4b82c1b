// Cost of the software mixer: 64 looping voices, 16 of them 3D, mixed in
// blocks of 1024 frames. "rt_fraction" is the share of real time the mixing
// takes (mixing time per second of audio).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio/audio_device.h"

namespace {

// Returns a one-second buffer filled with a quiet sine. The seed shifts the wave by 97 samples per
// voice, so the voices differ. The caller owns the returned reference.
audio::Buffer* MakeVoice(audio::Device* device, int channels, uint32_t rate, uint32_t flags, int seed) {
  audio::BufferDesc d;
  d.flags = flags;
  d.format.channels = static_cast<uint16_t>(channels);
  d.format.samplesPerSec = rate;
  d.format.bitsPerSample = 16;
  d.format.blockAlign = static_cast<uint16_t>(2 * channels);
  d.format.avgBytesPerSec = rate * d.format.blockAlign;
  d.bytes = rate * d.format.blockAlign;  // one second
  audio::Buffer* b = device->CreateBuffer(d);
  void *p1, *p2;
  uint32_t n1, n2;
  // The lock covers the whole buffer from its start, so only the first span is filled; both spans
  // still go back to Unlock.
  b->Lock(0, 0, &p1, &n1, &p2, &n2, audio::kLockEntireBuffer);
  int16_t* s = static_cast<int16_t*>(p1);
  // n1 counts bytes, hence the half for 16-bit samples. The peak of 3000 stays well inside the
  // int16_t range.
  for (uint32_t i = 0; i < n1 / 2; ++i) s[i] = static_cast<int16_t>(3000 * std::sin(0.01 * (i + seed * 97)));
  b->Unlock(p1, n1, p2, n2);
  return b;
}

void BM_Mix64Voices16In3D(benchmark::State& state) {
  // Set before the device is created and cleared after its release; the timed loop calls Mix
  // itself.
  audio::SetPullMode(true);
  audio::Device* device = audio::Device::Create(nullptr);
  audio::BufferDesc primary;
  primary.flags = audio::kBufferPrimary | audio::kBufferCtrl3D;
  audio::Buffer* p = device->CreateBuffer(primary);
  std::vector<audio::Buffer*> voices;
  for (int i = 0; i < 64; ++i) {
    audio::Buffer* b;
    if (i < 16) {
      b = MakeVoice(device, 1, 22050, 0x20090, i);
      b->SetMode(audio::kMode3DHeadRelative);
      b->SetMinDistance(1.0f);
      b->SetMaxDistance(100.0f);
      // Spreads the 3D voices over x from -2 to 2 and z from 0 to 15; voice 7 sits at (0, 0, 7).
      b->SetPosition(static_cast<float>(i % 5) - 2.0f, 0.0f, static_cast<float>(i));
    } else if (i < 40) {
      b = MakeVoice(device, 1, i % 2 ? 22050 : 44100, 0x100C0, i);
      // Runs from -6000 for voice 16 to 5500 for voice 39.
      b->SetPan((i - 28) * 500);
    } else {
      b = MakeVoice(device, 2, 44100, 0x100C0, i);
    }
    b->SetVolume(-600);
    // Every third voice passes 0, the others 11025 to 17025; voice 13 gets 11025 + 6000.
    b->SetFrequency(i % 3 == 0 ? 0 : 11025 + 1000 * (i % 7));
    b->Play(audio::kPlayLooping);
    voices.push_back(b);
  }
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    device->Mix(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // The value is seconds of audio mixed; as an inverted rate it becomes time spent per second of
  // audio. 100 s of audio mixed in 2 s gives 0.02.
  state.counters["rt_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1024 / audio::kMixRate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (audio::Buffer* b : voices) b->Release();
  p->Release();
  device->Release();
  audio::SetPullMode(false);
}
BENCHMARK(BM_Mix64Voices16In3D)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
