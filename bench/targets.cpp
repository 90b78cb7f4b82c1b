// Target search for 2,000 armed owned objects per tick on a 256 x 256 world:
// FindTargets over the block discs against a brute-force search that tests
// every object against every other (same filters, same sort). Prints the
// ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/owned.h"
#include "game/objects/targets.h"
#include "game/world/world.h"

namespace {

// A stand-alone owner whose answers all follow from its number; player 1 has vision mask 2 and
// player 2 has mask 4.
class BenchPlayer : public COwnerPlayer {
 public:
  explicit BenchPlayer(int32_t n) : m_nNumber(n) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_nNumber); }
  int32_t GetColorByte() const override { return m_nNumber; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_nNumber;
};

// A world with 1000 objects for each of two players. The objects are given pointers to the players
// array, so a Fixture must not be copied or moved.
struct Fixture {
  std::unique_ptr<CWorld> world;
  BenchPlayer players[2] = {BenchPlayer(1), BenchPlayer(2)};
  std::vector<CActive*> objects;

  Fixture() {
    world = std::make_unique<CWorld>();
    world->Create("bench", 256, 256, 0);
    // A fixed seed gives both benchmarks the same layout, which the ratio depends on.
    uint32_t g = 4410;
    for (int32_t i = 0; i < 2000; ++i) {
      CActive* a = new CActive();
      a->InitForPlayer(nullptr, &players[i & 1]);
      a->m_nSight = 10;
      a->m_nSeenBy = 0xFFFF;
      CPosition pos;
      // 256 cells of 256 units make 65536 positions, exactly the range of uint16_t, so the cast
      // loses nothing.
      pos.x = static_cast<uint16_t>(RandomNext(g) % (256 * 256));
      pos.y = static_cast<uint16_t>(RandomNext(g) % (256 * 256));
      pos.z = 4096;
      a->CreatePosition(world.get(), pos, CDirection(), 1, 0, 0);
      a->m_nFlags |= OBJ_LIVE;
      a->m_nState |= ACTIVE_ENEMY_IN_SIGHT;  // as after a sight pass that saw an enemy
      objects.push_back(a);
    }
  }
  ~Fixture() {
    // The target list is reset while the objects still exist, and the objects are released before
    // the world they were placed in.
    ResetTargetList();
    for (CActive* a : objects) a->Release();
    world.reset();
  }
};

// One iteration is one tick, with a search by each of the 2000 objects. The sum of the results
// keeps the searches from being optimized away and feeds the counter: 500000 found in 10 ticks is
// 25 per search.
void FindTargetsTick(benchmark::State& state) {
  Fixture f;
  int64_t found = 0;
  for (auto _ : state)
    for (CActive* a : f.objects) found += a->FindTargets(0x3F, a->m_pPlayer->GetEnemyMask(), 0, 0, 0);
  benchmark::DoNotOptimize(found);
  state.counters["targets/search"] = double(found) / double(state.iterations() * 2000);
}

// The same search without blocks: every object against every other, the
// candidates kept within the searcher's disc (the block radius in cells).
void BruteForceTick(benchmark::State& state) {
  Fixture f;
  // Shared by all searches: clear keeps the capacity, so allocations stop once the list has
  // reached its largest size.
  std::vector<CTargetEntry> list;
  int64_t found = 0;
  for (auto _ : state)
    for (CActive* a : f.objects) {
      list.clear();
      uint16_t enemies = a->m_pPlayer->GetEnemyMask();
      // A block is 1024 units, or 4 cells. A radius of 3 gives 3 * 1024 + 1024 = 4096 units, which
      // is tested on x and y separately.
      int32_t reach = a->BlockRadius() * 1024 + 1024;
      for (CActive* t : f.objects) {
        if (t == a || !((enemies >> t->GetOwnerIFF()) & 1) || !(t->m_nFlags & OBJ_LIVE)) continue;
        if (!t->IsSeenBy(a->GetOwnerVisionMask())) continue;
        int32_t dx = std::abs(int32_t(t->m_Pos.x) - a->m_Pos.x), dy = std::abs(int32_t(t->m_Pos.y) - a->m_Pos.y);
        if (dx > reach || dy > reach) continue;
        int32_t d = ApproxDistance3(dx, dy, std::abs(int32_t(t->m_Pos.z) - a->m_Pos.z));
        // Each key gets the same constant on top of the distance, so the sort below orders by
        // distance.
        list.push_back({t, d + 30 * 65536, d});
      }
      std::sort(list.begin(), list.end(), [](const CTargetEntry& x, const CTargetEntry& y) {
        return x.key != y.key ? x.key < y.key : x.distance < y.distance;
      });
      found += static_cast<int64_t>(list.size());
    }
  benchmark::DoNotOptimize(found);
}

BENCHMARK(FindTargetsTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BruteForceTick)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double blocks = reporter.Time("FindTargetsTick"), brute = reporter.Time("BruteForceTick");
  // Both benchmarks report in the same unit, which cancels out; a ratio above 1 means FindTargets
  // is the faster one.
  if (blocks > 0 && brute > 0) std::printf("\nratio brute force / FindTargets per tick: %.2f\n", brute / blocks);
  benchmark::Shutdown();
  return 0;
}
