// Flight steering: one world tick with 500 hovering flyers flying between
// random points (height band, neighbour scans, pushes, banked turns, ramps)
// against a plain loop that steps as many points toward their targets with
// the same vector arithmetic (length, cut, steering memory, move) and no
// scan. Prints the ratio and the time per flyer.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_air.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace {

// Builds a world of flyers with random goals, then times whole world ticks and, apart from that, a
// plain loop over an array of as many points. Sky owns the world and draws spawn places and orders
// from one seeded generator, and the plain loop starts its own from the same number, so runs
// repeat. SteeringTick hands out orders, runs untimed ticks and then times order and tick
// together. main needs the times of both benchmarks to print its line.
constexpr int32_t kSide = 128;
constexpr int32_t kFlyers = 500;

class BenchFlyer : public CUnit {
 public:
  int32_t Update() override {
    if (m_pMovement) m_pMovement->Update();
    return 1;
  }
};

// Gives the centre of a random cell, 256 units to a cell. The remainder is 0 to 110, so cells run
// from 8 to 118 and the result from 2176 to 30336, which keeps points off the map's edge and fits
// the uint16_t used for spawn positions.
int32_t RandomPoint(uint32_t& g) { return (8 + static_cast<int32_t>(RandomNext(g) % (kSide - 17))) * 256 + 128; }

struct Sky {
  std::unique_ptr<CWorld> world = std::make_unique<CWorld>();
  std::vector<BenchFlyer*> flyers;
  uint32_t seed = 4410;

  Sky() {
    InstallFlyingMovement();
    world->Create("bench", kSide, kSide, 0);
    world->BuildFlightHeightGrid();
    for (int32_t i = 0; i < kFlyers; ++i) {
      BenchFlyer* u = new BenchFlyer;
      u->m_nFlags |= OBJ_LIVE;
      u->m_nRadius = 64;
      const uint16_t x = static_cast<uint16_t>(RandomPoint(seed)), y = static_cast<uint16_t>(RandomPoint(seed));
      // The shift by 8 turns the point into its cell, and the flyer starts 512 above the flight
      // base there. The heading wraps at a byte: flyer 7 gets 259, stored as 3.
      u->CreatePosition(world.get(), CPosition{x, y, static_cast<uint16_t>(world->GetFlightBase(x >> 8, y >> 8) + 512)},
                        CDirection{static_cast<uint8_t>(i * 37), 0, 0}, 1, 0, 0);
      u->SetMovement(new CUnitAir(64, 40, 16));
      u->Release();
      flyers.push_back(u);
    }
  }
  ~Sky() {
    // The world goes first by hand. As a member it would otherwise outlive this body and still
    // exist when the movement is uninstalled.
    world.reset();
    UninstallFlyingMovement();
  }
  void Reorder() {
    for (BenchFlyer* u : flyers) {
      CUnitMovement* m = u->GetMovement();
      // A flyer still under way keeps its goal, so only those that have arrived draw new numbers
      // from the seed.
      if (!m->IsBusy()) m->MoveTo(RandomPoint(seed), RandomPoint(seed), -1, -1, 0);
    }
  }
};

void SteeringTick(benchmark::State& state) {
  Sky sky;
  sky.Reorder();
  for (int32_t i = 0; i < 40; ++i) sky.world->Update();  // past the start ramps
  for (auto _ : state) {
    sky.Reorder();
    sky.world->Update();
  }
  int32_t busy = 0;
  // Counted after the last tick with no new orders given, so flyers that arrived in that tick are
  // missing from the figure.
  for (BenchFlyer* u : sky.flyers) busy += u->GetMovement()->IsBusy();
  state.counters["flying"] = busy;
}

struct Point {
  CFlightPoint pos, target, steer;
};

// Shortens the vector to the limit but returns its length from before the cut. With length 50 and
// limit 40, (30, 40, 0) becomes (24, 32, 0) and 50 comes back. The 64-bit product keeps long
// distances from overflowing.
int32_t Cut(CFlightPoint* p, int32_t limit) {
  const int32_t l = Distance3D(p->x, p->y, p->z);
  if (l > limit && l > 0) {
    p->x = static_cast<int32_t>(int64_t(p->x) * limit / l);
    p->y = static_cast<int32_t>(int64_t(p->y) * limit / l);
    p->z = static_cast<int32_t>(int64_t(p->z) * limit / l);
  }
  return l;
}

void PlainLoop(benchmark::State& state) {
  uint32_t seed = 4410;
  std::vector<Point> points(kFlyers);
  for (Point& p : points) p.pos = {RandomPoint(seed), RandomPoint(seed), 640}, p.target = {RandomPoint(seed), RandomPoint(seed), 640};
  for (auto _ : state) {
    for (Point& p : points) {
      CFlightPoint d{p.target.x - p.pos.x, p.target.y - p.pos.y, p.target.z - p.pos.z};
      const int32_t l = Cut(&d, 40);
      // Tests the uncut distance. The new target counts from the next pass, as d already points to
      // the old one.
      if (l < 16) p.target = {RandomPoint(seed), RandomPoint(seed), 640};
      // Keeps 85 % of the old steer: 40 along x plus a full step of 40 gives 34 + 40 = 74, which
      // the next cut brings back to 40.
      p.steer = {p.steer.x * 85 / 100 + d.x, p.steer.y * 85 / 100 + d.y, p.steer.z * 85 / 100 + d.z};
      Cut(&p.steer, 40);
      p.pos.x += p.steer.x, p.pos.y += p.steer.y, p.pos.z += p.steer.z;
    }
    benchmark::DoNotOptimize(points.data());
  }
}

}  // namespace

BENCHMARK(SteeringTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLoop)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double steering = reporter.Time("SteeringTick"), plain = reporter.Time("PlainLoop");
  std::printf("\nratios:\n");
  if (steering > 0 && plain > 0)
    std::printf("  tick, %d flyers steering / plain loop: %8.2f  (%.1f us a tick, %.3f us a flyer)\n", kFlyers,
                steering / plain, steering / 1000.0, steering / 1000.0 / kFlyers);
  return 0;
}
