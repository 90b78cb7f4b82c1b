// The wall planner on a generated 256 x 256 map (rock hills around a base in
// the middle with several passages out) against one breadth-first flood fill
// from the base over the same map. Prints the ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/ai/ai_walls.h"

namespace {

constexpr int32_t kSide = 256;

class BenchWallMap : public CAIWallMap {
 public:
  // The fixed seed gives the same hills in every run, so timings stay comparable. Each hill is a
  // disc of radius 2 to 7, clipped at the map edge because Set does no bounds check.
  BenchWallMap() : m_Rock(kSide * kSide, 0) {
    uint32_t g = 4410;
    for (int32_t i = 0; i < 260; ++i) {
      const int32_t cx = static_cast<int32_t>(RandomNext(g) % kSide), cy = static_cast<int32_t>(RandomNext(g) % kSide);
      const int32_t r = 2 + static_cast<int32_t>(RandomNext(g) % 6);
      for (int32_t y = cy - r; y <= cy + r; ++y)
        for (int32_t x = cx - r; x <= cx + r; ++x)
          if (x >= 0 && y >= 0 && x < kSide && y < kSide && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            Set(x, y, 1);
    }
    // A ring of rock 14 cells from the base with four passages 7 cells wide.
    for (int32_t y = 100; y <= 156; ++y)
      for (int32_t x = 100; x <= 156; ++x) {
        // The ring is two cells thick: 100 and 101 on the low sides, 155 and 156 on the high ones.
        // The gap test cuts cells 125 to 131 out of each side.
        const bool ring = x <= 101 || x >= 155 || y <= 101 || y >= 155;
        const bool gap = (x >= 125 && x <= 131) || (y >= 125 && y <= 131);
        // Each cell of the square is written, which also clears hills that fell inside the ring.
        // The 4 x 4 block from 126 to 129 becomes 2, the base; both 1 and 2 are impassable.
        Set(x, y, ring && !gap ? 1 : (ring ? 0 : (x >= 126 && x <= 129 && y >= 126 && y <= 129 ? 2 : 0)));
      }
  }
  void Set(int32_t x, int32_t y, uint8_t v) { m_Rock[static_cast<size_t>(x * kSide + y)] = v; }
  uint8_t At(int32_t x, int32_t y) const { return m_Rock[static_cast<size_t>(x * kSide + y)]; }

  int32_t Width() const override { return kSide; }
  int32_t Height() const override { return kSide; }
  uint8_t CellByte(int32_t x, int32_t y) const override { return At(x, y) == 1 ? 3 : At(x, y) == 2 ? 0x10 : 0; }
  bool IsPassable(int32_t x, int32_t y) const override { return At(x, y) == 0; }
  // The upper bounds are exclusive: 126 to 130 covers cells 126 to 129.
  void BaseRect(int32_t r[4]) const override { r[0] = 126, r[1] = 126, r[2] = 130, r[3] = 130; }
  void BaseSeeds(std::vector<std::pair<int32_t, int32_t>>* out) override {
    out->clear();
    for (int32_t i = 125; i <= 130; ++i)
      out->emplace_back(125, i), out->emplace_back(130, i), out->emplace_back(i, 125), out->emplace_back(i, 130);
  }
  void MarkReserved(bool) override {}
  bool HasWallTemplate() const override { return true; }
  bool WallParams(int32_t*, int32_t*, int32_t*) const override { return false; }
  bool HasGate() const override { return true; }
  // Builds a gate three cells long, centred on x, y. Each 64 direction steps make a quarter turn:
  // even quarters lie along x, odd ones along y, and quarters 2 and 3 swap the passage ends.
  // Direction 64 gives q = 1, ux = 0, uy = 1, s = 1: the footprint runs from y - 1 to y + 1 and
  // the passage from (x, y - 2) to (x, y + 2).
  void GateAt(int32_t x, int32_t y, uint8_t direction, AIGateCells* g) override {
    const int32_t q = direction / 64, ux = q % 2 == 0 ? 1 : 0, uy = 1 - ux, s = q >= 2 ? -1 : 1;
    *g = AIGateCells();
    for (int32_t i = -1; i <= 1; ++i) g->footprint.emplace_back(x + i * ux, y + i * uy);
    g->passage = {{x - 2 * ux * s, y - 2 * uy * s}, {x + 2 * ux * s, y + 2 * uy * s}};
    g->slots = {{x, y}};
    g->sides = {{x + uy, y + ux}, {x - uy, y - ux}};
    g->rect[0] = x - ux, g->rect[1] = y - uy, g->rect[2] = x + ux + 1, g->rect[3] = y + uy + 1;
    // Since rect ends are exclusive, running up to and including them walks one cell beyond each
    // side; the test keeps just that outer frame, 12 cells around a 3 x 1 gate.
    for (int32_t bx = g->rect[0] - 1; bx <= g->rect[2]; ++bx)
      for (int32_t by = g->rect[1] - 1; by <= g->rect[3]; ++by)
        if (bx < g->rect[0] || by < g->rect[1] || bx >= g->rect[2] || by >= g->rect[3]) g->border.emplace_back(bx, by);
  }
  bool AnyBuildingInRect(const int32_t r[4]) const override {
    return r[0] <= 129 && r[2] >= 126 && r[1] <= 129 && r[3] >= 126;
  }
  // The other players are reduced to a single point at cell (30, 30).
  int32_t MinDistanceToOthers(int32_t x, int32_t y) const override { return AIWallGameDistance(x, y, 30, 30); }

  std::vector<uint8_t> m_Rock;
};

// Built on first use and shared, so the planner and the flood fill work on the same rock.
BenchWallMap& Map() {
  static BenchWallMap map;
  return map;
}

void PlanWalls(benchmark::State& state) {
  CAIWallPlanner& planner = GetAIWallPlanner();
  std::vector<AIWallPoint> points;
  size_t n = 0;
  for (auto _ : state) {
    int32_t rect[4] = {};
    planner.PlanWalls(&Map(), &points, rect);
    n = points.size();
    benchmark::DoNotOptimize(rect);
  }
  state.counters["points"] = static_cast<double>(n);
}

// The baseline: one orthogonal breadth-first fill from the base over every
// passable cell of the map.
void FloodFill(benchmark::State& state) {
  BenchWallMap& map = Map();
  std::vector<int32_t> dist(kSide * kSide);
  std::vector<std::pair<int32_t, int32_t>> cur, next, seeds;
  int32_t reached = 0;
  for (auto _ : state) {
    // The largest int32_t marks an unreached cell. Seeds start at 1, so a distance is one more
    // than the steps from the nearest seed.
    std::fill(dist.begin(), dist.end(), 0x7FFFFFFF);
    map.BaseSeeds(&seeds);
    cur.clear();
    for (const auto& s : seeds) dist[static_cast<size_t>(s.first * kSide + s.second)] = 1, cur.push_back(s);
    reached = 0;
    // Works in waves: cur holds the cells at one distance, next collects those one step further,
    // and the swap reuses both buffers.
    while (!cur.empty()) {
      next.clear();
      for (const auto& c : cur) {
        static constexpr int32_t kOrth[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : kOrth) {
          const int32_t x = c.first + d[0], y = c.second + d[1];
          if (x < 0 || y < 0 || x >= kSide || y >= kSide || !map.IsPassable(x, y)) continue;
          int32_t& v = dist[static_cast<size_t>(x * kSide + y)];
          // A cell is taken when first reached, which in breadth-first order is its shortest
          // distance, and it enters a wave just once. Seeds are already marked, so they are left
          // out of the count.
          if (v != 0x7FFFFFFF) continue;
          v = dist[static_cast<size_t>(c.first * kSide + c.second)] + 1;
          next.emplace_back(x, y);
          ++reached;
        }
      }
      std::swap(cur, next);
    }
    benchmark::DoNotOptimize(reached);
  }
  state.counters["cells"] = reached;
}

BENCHMARK(PlanWalls)->Unit(benchmark::kMillisecond);
BENCHMARK(FloodFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plan = reporter.Time("PlanWalls"), fill = reporter.Time("FloodFill");
  std::printf("\nratios:\n");
  if (plan > 0 && fill > 0) std::printf("  PlanWalls / one flood fill over the map, 256 x 256: %8.2f\n", plan / fill);
  benchmark::Shutdown();
  return 0;
}
