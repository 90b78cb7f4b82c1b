// Water costs as ratios: one wave-field update (phases, inverse FFT and both
// texel maps) against the inverse FFT alone on the same 128 x 128 field, and
// one integer rain-ripple step against the same step in floats.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/Water/rain_ripples.h"
#include "engine/3dCore/Water/water_waves.h"
#include "platform/fft/fft.h"

namespace water_bench {

// Times a wave-field update against a bare inverse FFT of the same size, and an integer
// rain-ripple step against a float version written out here. The benchmarks build their state
// before the timed loop; the waves and ripples carry it on from pass to pass, while the FFT
// restores its input. main runs them through a reporter that keeps the times by name and prints
// two ratios, so the names used there must match the functions.
void WaveUpdate(benchmark::State& state) {
  c_WATER_WAVES waves(128, 233.0f);
  waves.SetSpectrum(0.6f, 0.8f, 12.0f, 1);
  float t = 0.0f;
  for (auto _ : state) {
    // Time moves on by 0.016 in each pass, so the phases have to be worked out anew.
    waves.Update(t += 0.016f);
    benchmark::DoNotOptimize(waves.NormalTexels());
  }
}
BENCHMARK(WaveUpdate);

void FftOnly(benchmark::State& state) {
  c_FFT2D plan(128, 128);
  std::vector<FftComplex> field(128 * 128), source(128 * 128);
  // Real parts run from -8 to 8 and imaginary parts from -2 to 2: k = 20 gives {-5, -2}.
  for (size_t k = 0; k < source.size(); ++k) source[k] = {double(k % 17) - 8.0, double(k % 5) - 2.0};
  for (auto _ : state) {
    // Backward overwrites its input, so without this copy a pass would transform the previous
    // result. The copy is part of the measured time.
    std::memcpy(field.data(), source.data(), field.size() * sizeof(FftComplex));
    plan.Backward(field.data());
    benchmark::DoNotOptimize(field.data());
  }
}
BENCHMARK(FftOnly);

void RippleStep(benchmark::State& state) {
  c_RAIN_RIPPLES rain;
  for (auto _ : state) {
    rain.Step();
    benchmark::DoNotOptimize(rain.Heights(0));
  }
}
BENCHMARK(RippleStep);

// The same damped eight-neighbour step with float heights and divisions.
void RippleStepFloat(benchmark::State& state) {
  const int n = c_RAIN_RIPPLES::kSize;
  std::vector<float> buffers[2] = {std::vector<float>(n * n), std::vector<float>(n * n)};
  // One drop at row 100, column 100, which needs kSize to be above 100.
  buffers[0][n * 100 + 100] = 800.0f;
  int current = 0;
  for (auto _ : state) {
    // r holds the heights of two steps ago and s those of the last step. Neighbours are read from
    // s alone, so r can be overwritten cell by cell.
    float* r = buffers[current].data();
    const float* s = buffers[1 - current].data();
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Adding n before the remainder keeps it from going negative: -1 wraps to n - 1, and n
        // wraps to 0.
        auto at = [](int yy, int xx) { return ((yy + n) % n) * n + (xx + n) % n; };
        const float sum = s[at(y, x - 1)] + s[at(y, x + 1)] + s[at(y - 1, x - 1)] + s[at(y - 1, x)] +
                          s[at(y - 1, x + 1)] + s[at(y + 1, x - 1)] + s[at(y + 1, x)] + s[at(y + 1, x + 1)];
        // In the first pass the drop's cell becomes 0 / 4 - 800 = -800, damped to -750. In the
        // second its neighbours get -750 / 4 = -187.5, damped to about -175.8.
        const float v = sum / 4.0f - r[y * n + x];
        r[y * n + x] = v - v / 16.0f;
      }
    current = 1 - current;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(RippleStepFloat);

}  // namespace water_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    const double tb = reporter.Time(b);
    return tb > 0 ? reporter.Time(a) / tb : 0.0;
  };
  std::printf("wave update of 128 x 128 / inverse FFT alone: %.2f\n", ratio("WaveUpdate", "FftOnly"));
  std::printf("integer ripple step / float ripple step: %.2f\n", ratio("RippleStep", "RippleStepFloat"));
  benchmark::Shutdown();
  return 0;
}
