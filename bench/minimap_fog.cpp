// The minimap's picture for one interface tick over a 256-cell world with
// half of it fogged: composed with the fog noise at a new offset, against
// the plain composition of the same picture.
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "view/minimap_image.h"

namespace minimap_fog_bench {

// Times ComposeMinimapPicture with and without a fog noise argument over the same input. Each
// benchmark builds its own Scene, which fills the process-wide minimap image and empties it again,
// so no two scenes may be alive at once. main runs both and prints the quotient of their times.
constexpr int32_t kSide = 256;

struct Scene {
  std::vector<uint32_t> terrain = std::vector<uint32_t>(size_t(kSide) * kSide, 0xFF806040u);
  std::vector<uint32_t> noise = std::vector<uint32_t>(64 * 64);
  std::vector<uint32_t> out;
  Scene() {
    // Each noise pixel is an opaque grey whose level steps by 37 and wraps at 256: i = 7 gives
    // 259, kept as 3, so 0xFF030303.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = 0xFF000000u | uint32_t(i * 37 & 0xFF) * 0x010101u;
    CMinimapImage& image = GetMinimapImage();
    image.Alloc(kSide, kSide);
    CMinimapSources s;
    // Columns 0 to 127 are hidden, the left half of the 256.
    s.hidden = [](int32_t x, int32_t) { return x < kSide / 2; };
    image.SetSources(s);
    image.InvalidateRect(-1, -1, -1, -1, true, false, false);
  }
  ~Scene() {
    GetMinimapImage().SetSources(CMinimapSources{});
    GetMinimapImage().Free();
  }
};

void BM_ComposeWithFogNoise(benchmark::State& state) {
  Scene scene;
  int32_t tick = 0;
  for (auto _ : state) {
    ++tick;
    // The offset changes on each pass, to (14, -6) on tick 2, so no two neighbouring passes
    // compose the same picture.
    CMinimapFogNoise n{scene.noise.data(), 64, 64, tick * 7, -tick * 3};
    ComposeMinimapPicture(scene.terrain, kSide, kSide, kSide, false, &scene.out, &n);
    benchmark::DoNotOptimize(scene.out.data());
  }
}
BENCHMARK(BM_ComposeWithFogNoise);

void BM_ComposePlain(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    ComposeMinimapPicture(scene.terrain, kSide, kSide, kSide, false, &scene.out);
    benchmark::DoNotOptimize(scene.out.data());
  }
}
BENCHMARK(BM_ComposePlain);

}  // namespace minimap_fog_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double noise = reporter.Time("BM_ComposeWithFogNoise"), plain = reporter.Time("BM_ComposePlain");
  if (noise > 0 && plain > 0)
    std::printf("\nratio (composition with fog noise / plain, above 1 is slower): %.3f\n", noise / plain);
  benchmark::Shutdown();
  return 0;
}
