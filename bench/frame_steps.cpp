// Per-frame steps of the water and the weather, at one and at two frames a
// game tick (frames between two ticks share the engine time): the rain's
// update (16,000 particles, rain at 60 %, vertices into the dynamic vertex
// buffer) against the same particles moved and all their vertices written
// every frame; the wave manager's step against the wave field updated and
// uploaded every frame. Null device backend: the figures are the CPU's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Water/water_random.h"
#include "engine/3dCore/Water/water_waves.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_record.h"
#include "platform/window/window.h"

namespace {

// Times rain and wave steps on a null device, each against a version that does the full work every
// frame. All four benchmarks share one device made on first use and take the number of frames per
// tick as their argument. FrameTime turns a frame counter into engine time, so with two frames a
// tick every second frame sees no time pass. main pairs the results by argument and prints a ratio
// for each pair.
constexpr int kParticles = 16000;
constexpr float kRain = 0.6f;

// Takes the place of the error handler, drops the message and reports 1 to the caller.
int Quiet(const char*, ...) { return 1; }

// Does all its work in the constructor, where order matters: the driver, error handler and backend
// are set before the window and device that use them, the multisample level before the device is
// created, and recording only once there is a device to switch it on.
struct Device {
  Device() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ErrorHandler = Quiet;
    ErrorLogEnabled = 0;
    D3D9_SetBackend(D3D9_BACKEND_NULL);
    HWND window = CreateMainWindow("bench", 0, 0, 640, 480, 0, nullptr);
    g_MultisampleLevel = 0;
    D3DInterface::CreateDevice(window, 640, 480, 0);
    D3D9_SetRecording(D3DInterface::GetDevice(), false);
  }
};
Device& TheDevice() {
  static Device d;
  return d;
}

// Engine time of frame f at `perTick` frames a game tick (30 ticks a second).
uint32_t FrameTime(int64_t f, int perTick) { return uint32_t(1000 + (f / perTick) * 1000 / 30); }

void BM_RainUpdate(benchmark::State& state) {
  TheDevice();
  const int perTick = int(state.range(0));
  c_ATMOSPHERE a;
  a.SetParticleCount(kParticles);
  a.rainIntensity = kRain;
  int64_t f = 0;
  // At two frames a tick, frames 0 and 1 both get 1000, frames 2 and 3 get 1033, and frames 4 and
  // 5 get 1066. The counter and the atmosphere are new in each run, so time never jumps back for
  // one object.
  for (auto _ : state) a.Update(FrameTime(f++, perTick));
}
BENCHMARK(BM_RainUpdate)->Arg(1)->Arg(2);

// Every particle moved (respawned below the box, colours jittered) and every
// vertex written, in runs of 512 particles, each frame.
void BM_RainEveryVertex(benchmark::State& state) {
  TheDevice();
  const int perTick = int(state.range(0));
  const float* set = g_RainSettings;
  std::vector<PrecipitationParticle> particles(kParticles);
  IDirect3DVertexBuffer9* vb = nullptr;
  D3DInterface::GetDevice()->CreateVertexBuffer(kParticles * 6 * sizeof(PrecipitationVertex),
                                                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0xC2, D3DPOOL_DEFAULT, &vb,
                                                nullptr);
  // Maps a draw to a signed fraction: 16383 gives 0, and 0 gives about -1.
  const auto signedRandom = [] { return static_cast<float>(WaterRandom() - 16383) * 0.00006103702f; };
  // Shifts each of the four colour bytes by its own random amount. The clamp comes before the
  // cast, since converting a negative float to unsigned is undefined. From white, -0.5 with an
  // amount of 20 gives 245, while a positive shift stays at 255.
  const auto jitter = [&](uint32_t colour, float amount) {
    uint32_t out = 0;
    for (int32_t shift : {16, 8, 0, 24}) {
      float c = static_cast<float>((colour >> shift) & 0xFF) + signedRandom() * amount;
      c = c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c);
      out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
  };
  uint32_t last = 0;
  int64_t f = 0;
  std::vector<PrecipitationVertex> run(6 * 512);
  for (auto _ : state) {
    // Zero in last marks the first frame, which gets a step of 0. Engine time starts at 1000, so
    // no early frame can be mistaken for it. At two frames a tick, dt is 0 on every odd frame and
    // 33 or 34 on the even ones after the first.
    const uint32_t now = FrameTime(f++, perTick), dt = last ? now - last : 0;
    last = now;
    const float top = set[PRECIP_SPAWN_HEIGHT], offset = set[PRECIP_BOX_OFFSET];
    const float l = set[PRECIP_LENGTH], w = set[PRECIP_WIDTH];
    size_t written = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
      PrecipitationParticle& p = particles[i];
      // A speed of zero counts as not yet placed. A particle that has dropped below -top is placed
      // again at the top and does not fall in that same frame.
      if (p.speed != 0.0f && !(p.z < -top)) {
        p.z -= float(dt) * p.speed;
      } else {
        // The box is centred on offset and reaches top on one side: with top 10 and offset 2, x
        // lies between about -6 and 10.
        p.x = offset + signedRandom() * (top - offset);
        p.y = offset + signedRandom() * (top - offset);
        p.z = top;
        p.speed = set[PRECIP_SPEED] + signedRandom() * set[PRECIP_SPEED_JITTER];
        p.colourA = jitter(0xFFFFFFFF, set[PRECIP_COLOUR_JITTER]);
        p.colourB = jitter(0xFFFFFFFF, set[PRECIP_COLOUR_JITTER]);
      }
      // The scratch array holds one run only, so the index counts from the run's first particle: i
      // = 512 with written = 512 fills slot 0 again.
      PrecipitationVertex* v = &run[6 * (i - written)];
      // Two triangles share the base from x - w to x + w, one with its tip l above and one with
      // its tip l below. The tips take colourA and the base colourB.
      v[0] = {p.x, p.y, p.z + l, p.colourA, 0};
      v[1] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[2] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[3] = {p.x - w, p.y, p.z, p.colourB, 0};
      v[4] = {p.x + w, p.y, p.z, p.colourB, 0};
      v[5] = {p.x, p.y, p.z - l, p.colourA, 0};
      // The second test flushes the short last run: 16,000 particles make 31 full runs and one of
      // 128.
      if (i + 1 - written == 512 || i + 1 == particles.size()) {
        // The first write of a frame discards the old contents, so the driver need not wait for
        // earlier draws. The later ones promise not to touch vertices already written, which holds
        // because each run goes to its own range.
        vb->Write(UINT(written * 6 * sizeof(PrecipitationVertex)),
                  UINT((i + 1 - written) * 6 * sizeof(PrecipitationVertex)), run.data(),
                  written == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
        written = i + 1;
      }
    }
  }
  vb->Release();
}
BENCHMARK(BM_RainEveryVertex)->Arg(1)->Arg(2);

void BM_WaveStep(benchmark::State& state) {
  TheDevice();
  const int perTick = int(state.range(0));
  c_WATER_WAVES_MANAGER::Create();
  c_WATER_WAVES_MANAGER* m = c_WATER_WAVES_MANAGER::Get();
  int64_t f = 0;
  for (auto _ : state) {
    // Called ahead of every step, in both wave benchmarks, so that each pass counts as a new
    // frame.
    c_WATER_WAVES_MANAGER::NewFrame();
    m->StepWaves(FrameTime(f++, perTick), 0.9f, 12.0f);
  }
  c_WATER_WAVES_MANAGER::Destroy();
}
BENCHMARK(BM_WaveStep)->Arg(1)->Arg(2);

// The field updated and both maps uploaded every frame.
void BM_WaveEveryFrame(benchmark::State& state) {
  TheDevice();
  const int perTick = int(state.range(0));
  c_WATER_WAVES_MANAGER::Create();
  c_WATER_WAVES_MANAGER* m = c_WATER_WAVES_MANAGER::Get();
  int64_t f = 0;
  for (auto _ : state) {
    c_WATER_WAVES_MANAGER::NewFrame();
    // The only difference from BM_WaveStep: clearing this before each step makes the manager
    // update the field even when engine time has not moved.
    m->wavesHeld = 0;
    m->StepWaves(FrameTime(f++, perTick), 0.9f, 12.0f);
  }
  c_WATER_WAVES_MANAGER::Destroy();
}
BENCHMARK(BM_WaveEveryFrame)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"1", "2"}) {
    // The library appends the argument to the benchmark's name, so the lookups ask for names such
    // as BM_RainUpdate/2.
    const std::string arg = std::string("/") + n;
    const double rain = reporter.Time("BM_RainUpdate" + arg), rainBase = reporter.Time("BM_RainEveryVertex" + arg);
    const double wave = reporter.Time("BM_WaveStep" + arg), waveBase = reporter.Time("BM_WaveEveryFrame" + arg);
    if (rain > 0 && rainBase > 0)
      std::printf("%s frame(s) a tick: rain update / every vertex every frame %.2fx (%.0f / %.0f us a frame)\n", n,
                  rain / rainBase, rain * 1e-3, rainBase * 1e-3);
    if (wave > 0 && waveBase > 0)
      std::printf("%s frame(s) a tick: wave step / field every frame %.2fx (%.0f / %.0f us a frame)\n", n,
                  wave / waveBase, wave * 1e-3, waveBase * 1e-3);
  }
  benchmark::Shutdown();
  return 0;
}
