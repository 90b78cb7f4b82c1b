// World ticks with idle map objects, against a plain loop that calls the same
// objects' Update without the world (the object pass's overhead), and the
// state hash against the tick (its share of a tick). Prints the ratios.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"

namespace {

// Times whole world ticks over idle objects at three object counts, the same objects' updates
// called directly, and the world's state hash. Each benchmark builds a Fixture of the requested
// size before its timed loop, with positions drawn from a fixed seed, so equal counts get equal
// layouts. main finds the times by function name and count, and prints a ratio where both of its
// times are above zero.
struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<CStoreable*> objects;

  explicit Fixture(int32_t count) {
    world = std::make_unique<CWorld>();
    world->Create("bench", 64, 64, 0);
    uint32_t g = 4410;
    for (int32_t i = 0; i < count; ++i) {
      CStoreable* o = new CStoreable();
      CPosition pos;
      // The remainder keeps positions within the 64 cells of 256 units, below 16384, which fits 16
      // bits.
      pos.x = static_cast<uint16_t>(RandomNext(g) % (64 * 256));
      pos.y = static_cast<uint16_t>(RandomNext(g) % (64 * 256));
      pos.z = 4096;
      o->CreatePosition(world.get(), pos, CDirection(), 1, 0, 0);
      objects.push_back(o);  // keeps the creation reference
    }
  }
  ~Fixture() {
    // The held references are dropped while the world that the objects were placed in still
    // exists.
    for (CStoreable* o : objects) o->Release();
    world.reset();
  }
};

void WorldTick(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) f.world->Update();
}

void PlainUpdates(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  // Handing over the result of Update keeps the compiler from dropping the call.
  for (auto _ : state)
    for (CStoreable* o : f.objects) benchmark::DoNotOptimize(o->Update());
}

void StateHash(benchmark::State& state) {
  Fixture f(static_cast<int32_t>(state.range(0)));
  // No tick runs in this benchmark, so the hash is taken of the world as it was built.
  for (auto _ : state) benchmark::DoNotOptimize(f.world->ComputeStateHash());
}

// The argument becomes part of the benchmark's name, as in "WorldTick/1000".
BENCHMARK(WorldTick)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(PlainUpdates)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(StateHash)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios:\n");
  // These strings must match the Arg values above, or the names built from them find no time.
  for (const char* n : {"1000", "10000", "100000"}) {
    double tick = reporter.Time(std::string("WorldTick/") + n);
    double plain = reporter.Time(std::string("PlainUpdates/") + n);
    double hash = reporter.Time(std::string("StateHash/") + n);
    if (tick > 0 && plain > 0) std::printf("  world tick / plain update loop, %6s objects: %6.2f\n", n, tick / plain);
    // The hash is timed apart from the tick, so its share is taken of the sum: a tick of 3 and a
    // hash of 1 give 0.25.
    if (tick > 0 && hash > 0)
      std::printf("  state hash / (tick + hash),     %6s objects: %6.2f\n", n, hash / (tick + hash));
  }
  benchmark::Shutdown();
  return 0;
}
