// 1,000 random routes on the 256 x 256 demo skirmish level through the world's cell search
// against a plain A* over the same cells with unit steps of the same costs
// (32 straight, 45 diagonal, octile estimate), and the route data's refresh
// after one wall against a full rebuild. Prints the ratios.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/world/world.h"

namespace {

constexpr int32_t kSide = 256;

// Hills of blocked cells and walls with gaps, from a fixed seed.
class BenchMap : public CCellMap {
 public:
  BenchMap() : m_Cells(kSide * kSide, 0) {
    uint32_t g = 4410;
    for (int32_t i = 0; i < 300; ++i) {
      int32_t cx = static_cast<int32_t>(RandomNext(g) % kSide), cy = static_cast<int32_t>(RandomNext(g) % kSide);
      int32_t r = 2 + static_cast<int32_t>(RandomNext(g) % 6);
      for (int32_t y = cy - r; y <= cy + r; ++y)
        for (int32_t x = cx - r; x <= cx + r; ++x)
          if (x >= 0 && y >= 0 && x < kSide && y < kSide && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            m_Cells[static_cast<size_t>(y * kSide + x)] = 1;
    }
    for (int32_t wall = 32; wall < kSide; wall += 48)
      for (int32_t x = 0; x < kSide; ++x)
        if (x % 64 > 4) m_Cells[static_cast<size_t>(wall * kSide + x)] = 1;
  }
  bool IsCellWalkable(int32_t x, int32_t y) const override {
    return x >= 0 && y >= 0 && x < kSide && y < kSide && m_Cells[static_cast<size_t>(y * kSide + x)] == 0;
  }
  bool IsCellPassable(int32_t x, int32_t y) const override { return IsCellWalkable(x, y); }
  int32_t GetStepWeight(int32_t, int32_t) const override { return 32; }
  int32_t GetCellWidth() const override { return kSide; }
  int32_t GetCellHeight() const override { return kSide; }
  std::vector<uint8_t> m_Cells;
};

struct Pair {
  int32_t sx, sy, tx, ty;
};

// The demo skirmish level when it has been built beside the bench, else the
// generated map above.
std::string g_LevelPath;

struct Fixture {
  BenchMap generated;
  CWorld world;
  const CCellMap* cells = &generated;
  CRouteMap routes;
  std::vector<Pair> pairs;
  Fixture() {
    if (!g_LevelPath.empty() && world.LoadLevelFile(g_LevelPath.c_str())) {
      cells = &world;
      std::printf("map: %s\n", g_LevelPath.c_str());
    } else {
      std::printf("map: generated 256 x 256\n");
    }
    routes.BuildRouteData(*cells);
    uint32_t g = 77;
    while (pairs.size() < 1000) {
      Pair p{static_cast<int32_t>(RandomNext(g) % kSide), static_cast<int32_t>(RandomNext(g) % kSide),
             static_cast<int32_t>(RandomNext(g) % kSide), static_cast<int32_t>(RandomNext(g) % kSide)};
      if (routes.AreInSameArea(p.sx, p.sy, p.tx, p.ty)) pairs.push_back(p);
    }
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

// A plain A*: 8 neighbours, diagonal only past one open corner, a binary heap
// with lazy deletion, arrays cleared per search.
int32_t PlainAStar(const CCellMap& map, const Pair& p, std::vector<int32_t>& g, std::vector<int32_t>& parent) {
  static const int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1}, dy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  std::fill(g.begin(), g.end(), INT32_MAX);
  auto h = [&](int32_t x, int32_t y) {
    int32_t a = std::abs(x - p.tx), b = std::abs(y - p.ty);
    return 32 * std::max(a, b) + 13 * std::min(a, b);
  };
  using Item = std::pair<int32_t, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  const int32_t start = p.sy * kSide + p.sx, goal = p.ty * kSide + p.tx;
  g[static_cast<size_t>(start)] = 0;
  open.push({h(p.sx, p.sy), start});
  while (!open.empty()) {
    auto [f, c] = open.top();
    open.pop();
    if (c == goal) return g[static_cast<size_t>(c)];
    const int32_t cx = c % kSide, cy = c / kSide;
    if (f - h(cx, cy) > g[static_cast<size_t>(c)]) continue;
    for (int32_t u = 0; u < 8; ++u) {
      const int32_t nx = cx + dx[u], ny = cy + dy[u];
      if (!map.IsCellPassable(nx, ny)) continue;
      if ((u & 1) && !map.IsCellPassable(cx, ny) && !map.IsCellPassable(nx, cy)) continue;
      const int32_t ng = g[static_cast<size_t>(c)] + ((u & 1) ? 45 : 32);
      const size_t n = static_cast<size_t>(ny * kSide + nx);
      if (ng < g[n]) {
        g[n] = ng;
        parent[n] = c;
        open.push({ng + h(nx, ny), static_cast<int32_t>(n)});
      }
    }
  }
  return -1;
}

void CellSearch(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state)
    for (const Pair& p : f.pairs) {
      std::unique_ptr<CCellRoute> r(f.routes.FindCellsRoute(*f.cells, p.sx, p.sy, p.tx, p.ty, 1));
      benchmark::DoNotOptimize(r.get());
    }
}

void PlainSearch(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<int32_t> g(kSide * kSide), parent(kSide * kSide);
  for (auto _ : state)
    for (const Pair& p : f.pairs) benchmark::DoNotOptimize(PlainAStar(*f.cells, p, g, parent));
}

// One wall cell (the generated map's own grid) closed and opened again in
// open ground, refreshed locally, against a full build of the same map.
void RefreshAfterWall(benchmark::State& state) {
  BenchMap map;
  CRouteMap routes;
  routes.BuildRouteData(map);
  int32_t x = 100, y = 100;
  while (!map.IsCellPassable(x, y)) ++x;
  for (auto _ : state) {
    map.m_Cells[static_cast<size_t>(y * kSide + x)] = 1;
    routes.CheckPassableAround(map, x, y);
    map.m_Cells[static_cast<size_t>(y * kSide + x)] = 0;
    routes.CheckPassableAround(map, x, y);
    if (routes.GetAreaCount() == 0) routes.SetAreaCount(routes.BuildAreas(map));
  }
}

void FullRebuild(benchmark::State& state) {
  BenchMap map;
  CRouteMap routes;
  for (auto _ : state) benchmark::DoNotOptimize(routes.BuildRouteData(map));
}

BENCHMARK(CellSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshAfterWall)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string exe = argv[0];
  size_t slash = exe.find_last_of('/');
  g_LevelPath = (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/../demo/Levels/demo256.lnd";
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cell = reporter.Time("CellSearch"), plain = reporter.Time("PlainSearch");
  const double refresh = reporter.Time("RefreshAfterWall"), rebuild = reporter.Time("FullRebuild");
  std::printf("\nratios:\n");
  if (cell > 0 && plain > 0) std::printf("  cell search / plain A*, 1,000 routes:        %8.3f\n", cell / plain);
  if (refresh > 0 && rebuild > 0)
    std::printf("  wall refresh (close + open) / full rebuild: %8.5f\n", refresh / rebuild);
  benchmark::Shutdown();
  return 0;
}
