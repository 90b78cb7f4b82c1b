// The map picture's processor resample (512 x 512 R5G6B5 read-back to a
// 128 x 128 32-bit target) against a plain per-texel loop doing the same
// nearest-texel work and against a 4 x 4 box average of the same picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/3dCore/Terrain/terrain_bake.h"

namespace terrain_bake_bench {

// Times three ways of shrinking one 512 x 512 picture to 128 x 128 and prints how the first
// compares with the other two. They share a source picture, built on first use from a fixed seed,
// and write into buffers allocated before their timed loops. main runs them through a reporter
// that keeps the times, then looks these up by function name, so the strings in the printf calls
// must match the registered functions.
constexpr int kSource = 512, kTarget = 128;

const std::vector<uint16_t>& Source() {
  static const std::vector<uint16_t> s = [] {
    std::vector<uint16_t> v(kSource * kSource);
    uint32_t x = 12345;
    // The low bits of such a generator repeat after short cycles, so the texel takes the upper 16
    // of the 32 bits.
    for (uint16_t& t : v) x = x * 1103515245u + 12345u, t = static_cast<uint16_t>(x >> 16);
    return v;
  }();
  return s;
}

void BakeResample(benchmark::State& state) {
  std::vector<uint32_t> out(kTarget * kTarget);
  for (auto _ : state) {
    // Row strides are in bytes: 512 * 2 = 1024 for the source, 128 * 4 = 512 for the target.
    TerrainBakeResample(reinterpret_cast<const uint8_t*>(Source().data()), kSource * 2, kSource, kSource, D3DFMT_R5G6B5,
                        reinterpret_cast<uint8_t*>(out.data()), kTarget * 4, kTarget, kTarget);
    benchmark::DoNotOptimize(out.data());
  }
}

// Row and column worked out for every texel.
void PlainNearest(benchmark::State& state) {
  std::vector<uint32_t> out(kTarget * kTarget);
  const uint16_t* in = Source().data();
  for (auto _ : state) {
    for (int i = 0; i < kTarget; ++i)
      for (int k = 0; k < kTarget; ++k) {
        // The scale is 512 / 128 = 4, so target row 5 reads source row 20 and the last row, 127,
        // reads 508.
        const int row = static_cast<int>(static_cast<float>(i) * (static_cast<float>(kSource) / kTarget));
        const int column = static_cast<int>(static_cast<float>(k) * (static_cast<float>(kSource) / kTarget));
        out[i * kTarget + k] = TerrainBakeExpand565(in[row * kSource + column]);
      }
    benchmark::DoNotOptimize(out.data());
  }
}

// Every source texel averaged into its 4 x 4 block.
void BoxAverage(benchmark::State& state) {
  std::vector<uint32_t> out(kTarget * kTarget);
  const uint16_t* in = Source().data();
  constexpr int n = kSource / kTarget;
  for (auto _ : state) {
    for (int i = 0; i < kTarget; ++i)
      for (int k = 0; k < kTarget; ++k) {
        uint32_t r = 0, g = 0, b = 0;
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x) {
            const uint32_t t = TerrainBakeExpand565(in[(i * n + y) * kSource + k * n + x]);
            r += (t >> 16) & 0xFF, g += (t >> 8) & 0xFF, b += t & 0xFF;
          }
        // A channel sum is at most 16 * 255 = 4080, so it cannot overflow; dividing by 16 rounds
        // down, and alpha is set to full.
        out[i * kTarget + k] = 0xFF000000u | (r / (n * n)) << 16 | (g / (n * n)) << 8 | b / (n * n);
      }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BakeResample)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainNearest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoxAverage)->Unit(benchmark::kMicrosecond);

}  // namespace terrain_bake_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    const double tb = reporter.Time(b);
    // A second time of zero gives a ratio of 0 instead of a division by zero.
    return tb > 0 ? reporter.Time(a) / tb : 0.0;
  };
  std::printf("bake resample 512 -> 128 / plain per-texel nearest loop: %.2f\n", ratio("BakeResample", "PlainNearest"));
  std::printf("bake resample 512 -> 128 / 4 x 4 box average: %.2f\n", ratio("BakeResample", "BoxAverage"));
  return 0;
}
