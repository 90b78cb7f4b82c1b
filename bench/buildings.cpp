// The per-tick update of 1,000 buildings on a 256 x 256 world (each
// CBuilding::Update: the owned object's step, units inside, upgrade jobs
// and the kind handler) against a plain loop that reads and writes the
// same fields the idle building's tick touches. Prints the ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/agents/agent.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/world/world.h"

namespace {

struct Fixture {
  std::unique_ptr<CWorld> world;
  std::vector<CBuilding*> buildings;

  Fixture() {
    InstallBuildings();
    InstallSoldiers();
    InstallAgents();
    world = std::make_unique<CWorld>();
    world->Create("bench", 256, 256, 0);
    uint32_t g = 4410;
    for (int32_t i = 0; i < 1000; ++i) {
      CBuilding* b = new CBuilding();
      CPosition pos;
      pos.x = static_cast<uint16_t>(RandomNext(g) % (256 * 256));
      pos.y = static_cast<uint16_t>(RandomNext(g) % (256 * 256));
      pos.z = 4096;
      b->CreatePosition(world.get(), pos, CDirection(), 1, 0, 0);
      buildings.push_back(b);
    }
  }
  ~Fixture() {
    for (CBuilding* b : buildings) {
      b->Remove(1);
      b->Release();
    }
    world.reset();
  }
};

void BuildingUpdate(benchmark::State& state) {
  Fixture f;
  int64_t alive = 0;
  for (auto _ : state)
    for (CBuilding* b : f.buildings) alive += b->Update();
  benchmark::DoNotOptimize(alive);
}

// The same fields in a loop: the shield-hit link, the movement flags, the
// work test, the crew lists and jobs, and one animation step.
void PlainLoop(benchmark::State& state) {
  Fixture f;
  int64_t alive = 0;
  for (auto _ : state)
    for (CBuilding* b : f.buildings) {
      if (b->m_pLastShieldHit) b->m_pLastShieldHit = nullptr;
      if (b->m_nFlags & (BUILDING_FALLING | BUILDING_TRANSFORMING | BUILDING_SETTLING)) continue;
      const bool works = b->m_bPowerOn && (b->RecordInt(BV_HOST_TABLE) == 0 || b->m_pHost);
      alive += works + b->m_arrInside.GetSize() + b->m_arrUpgradeJobs.GetSize();
      if (b->m_nAnimSegment != 255 && b->m_nAnimationValue != b->m_nAnimTarget) ++b->m_nAnimationValue;
    }
  benchmark::DoNotOptimize(alive);
}

BENCHMARK(BuildingUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double update = reporter.Time("BuildingUpdate"), plain = reporter.Time("PlainLoop");
  if (update > 0 && plain > 0) std::printf("\nratio CBuilding::Update / plain loop per tick: %.2f\n", update / plain);
  benchmark::Shutdown();
  return 0;
}
