// Land movement on a 256 x 256 world: one world tick with 200 and 1,000
// units driving between random points against the same tick with the units
// standing, a standing unit's cost in a crowd of 5,000 against one of 200,
// and a local detour on the turned fine grid against the cell route search
// over the same distance. Prints the ratios, and the time per
// tick and per moving unit from which a battle's cost can be read.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_land.h"
#include "game/movement/unit_land_manager.h"
#include "game/world/world.h"

namespace {

constexpr int32_t kSide = 256;

// A unit whose tick steps its land controller.
class BenchUnit : public CUnit {
 public:
  int32_t Update() override {
    if (m_pMovement) m_pMovement->Update();
    return 1;
  }
};

const CModelDesc& PointModel() {
  static const CModelDesc model = [] {
    CModelDesc m;
    m.bNoFootprint = true;
    return m;
  }();
  return model;
}

int32_t RandomPoint(uint32_t& g) { return (16 + static_cast<int32_t>(RandomNext(g) % (kSide - 33))) * 256 + 128; }

// Open ground with walls of 40 cells every 32 rows, and n units.
struct Battle {
  std::unique_ptr<CWorld> world = std::make_unique<CWorld>();
  std::vector<BenchUnit*> units;
  uint32_t seed = 4410;

  explicit Battle(int32_t n) {
    InstallLandMovement();
    world->Create("bench", kSide, kSide, 0);
    for (int32_t wall = 40; wall < kSide - 16; wall += 32)
      for (int32_t x = 30; x < 70; ++x) world->m_arrTerrainBits.At(x + wall % 96, wall) |= 0x10;
    world->BuildRouteData();
    for (int32_t i = 0; i < n; ++i) {
      BenchUnit* u = new BenchUnit;
      u->m_nFlags |= OBJ_LIVE;
      u->m_Visual.pModel = &PointModel();
      u->m_nRadius = 60;
      u->SetMovement(new CUnitLand(60, 30 + i % 20, 12));
      int32_t x = RandomPoint(seed), y = RandomPoint(seed);
      while (!world->IsCellPassable(x >> 8, y >> 8)) x = RandomPoint(seed), y = RandomPoint(seed);
      u->CreatePosition(world.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0},
                        CDirection{static_cast<uint8_t>(i * 37), 0, 0}, 1, 0, 0);
      u->Release();
      units.push_back(u);
    }
  }
  ~Battle() {
    world.reset();
    UninstallLandMovement();
  }
  // Idle units get a new point some 20 cells away.
  void Reorder() {
    for (BenchUnit* u : units) {
      CUnitMovement* m = u->GetMovement();
      if (m->IsBusy()) continue;
      const int32_t dx = static_cast<int32_t>(RandomNext(seed) % 41) - 20, dy = static_cast<int32_t>(RandomNext(seed) % 41) - 20;
      int32_t x = u->m_Pos.x + dx * 256, y = u->m_Pos.y + dy * 256;
      x = x < 4096 ? 4096 : (x > (kSide - 17) * 256 ? (kSide - 17) * 256 : x);
      y = y < 4096 ? 4096 : (y > (kSide - 17) * 256 ? (kSide - 17) * 256 : y);
      m->MoveToPoint(x, y, -1, -1, -1, 0);
    }
  }
};

void Tick(benchmark::State& state, bool moving) {
  Battle battle(static_cast<int32_t>(state.range(0)));
  if (moving) {
    battle.Reorder();
    for (int32_t i = 0; i < 60; ++i) battle.world->Update();  // past the start-up waits
  }
  for (auto _ : state) {
    if (moving) battle.Reorder();
    battle.world->Update();
  }
  int32_t busy = 0;
  for (BenchUnit* u : battle.units) busy += u->GetMovement()->IsBusy();
  state.counters["moving"] = busy;
}

void MovingTick(benchmark::State& state) { Tick(state, true); }
void StandingTick(benchmark::State& state) { Tick(state, false); }

// One unit plans a detour to a point 1,000 ahead, or searches the cell route
// to the same point.
void LocalDetour(benchmark::State& state) {
  Battle battle(1);
  CUnitLand* land = static_cast<CUnitLand*>(battle.units[0]->GetMovement());
  const CPosition p = battle.units[0]->m_Pos;
  const uint8_t h = battle.units[0]->m_Dir.heading;
  const int32_t tx = p.x + LandSin(h) * 1000 / 65536, ty = p.y + LandCos(h) * 1000 / 65536;
  for (auto _ : state) benchmark::DoNotOptimize(land->LocalMoveToPoint(tx, ty, 1));
}

void CellRoute(benchmark::State& state) {
  Battle battle(1);
  const CPosition p = battle.units[0]->m_Pos;
  const uint8_t h = battle.units[0]->m_Dir.heading;
  const int32_t tx = p.x + LandSin(h) * 1000 / 65536, ty = p.y + LandCos(h) * 1000 / 65536;
  for (auto _ : state) delete battle.world->FindCellsRoute(p.x >> 8, p.y >> 8, tx >> 8, ty >> 8, 0);
}

}  // namespace

BENCHMARK(MovingTick)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StandingTick)->Arg(200)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LocalDetour)->Unit(benchmark::kMicrosecond);
BENCHMARK(CellRoute)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios:\n");
  for (int32_t n : {200, 1000}) {
    const double moving = reporter.Time("MovingTick/" + std::to_string(n));
    const double standing = reporter.Time("StandingTick/" + std::to_string(n));
    if (moving > 0 && standing > 0)
      std::printf("  tick, %4d units moving / standing:   %8.2f  (%.1f us a tick, %.2f us a unit)\n", n,
                  moving / standing, moving / 1000.0, moving / 1000.0 / n);
  }
  // A standing unit's share of the tick should not grow with the crowd.
  const double few = reporter.Time("StandingTick/200"), many = reporter.Time("StandingTick/5000");
  if (few > 0 && many > 0)
    std::printf("  standing tick per unit, 5,000 / 200 units: %8.2f\n", (many / 5000) / (few / 200));
  const double local = reporter.Time("LocalDetour"), cells = reporter.Time("CellRoute");
  if (local > 0 && cells > 0) std::printf("  local detour / cell route, 1,000 ahead: %8.2f\n", local / cells);
  return 0;
}
