// Route data (step costs, regions, areas and their refresh), the cell search
// across the map, the local search and the route container.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/world/route_map.h"
#include "game/world/world.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/world/world_test_util.h"

namespace route_test {

// A cell map drawn as text: '.' passable, '#' not walkable, 'o' walkable but
// occupied (not passable). Row 0 is y = 0.
class CTextMap : public CCellMap {
 public:
  explicit CTextMap(std::vector<std::string> rows) : m_Rows(std::move(rows)) {}
  CTextMap(int32_t w, int32_t h, char fill) : m_Rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), fill)) {}
  bool IsCellWalkable(int32_t x, int32_t y) const override { return Get(x, y) == '.' || Get(x, y) == 'o'; }
  bool IsCellPassable(int32_t x, int32_t y) const override { return Get(x, y) == '.'; }
  int32_t GetStepWeight(int32_t, int32_t) const override { return 32; }
  int32_t GetCellWidth() const override { return m_Rows.empty() ? 0 : static_cast<int32_t>(m_Rows[0].size()); }
  int32_t GetCellHeight() const override { return static_cast<int32_t>(m_Rows.size()); }
  char Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || y >= GetCellHeight() || x >= GetCellWidth()) return '#';
    return m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
  }
  void Set(int32_t x, int32_t y, char c) { m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c; }

 private:
  std::vector<std::string> m_Rows;
};

std::vector<CCellPoint> Route(CRouteMap& rm, const CCellMap& map, int32_t sx, int32_t sy, int32_t tx, int32_t ty,
                              uint8_t flag = 1) {
  std::unique_ptr<CCellRoute> r(rm.FindCellsRoute(map, sx, sy, tx, ty, flag));
  if (!r) return {{-99, -99}};
  return r->Points();
}

// Every point passable and each one long or unit step from the one before,
// or a free straight line (a route of the start and the target only).
void ExpectWellFormed(const CRouteMap& rm, const CTextMap& map, const std::vector<CCellPoint>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_TRUE(map.IsCellPassable(pts[i].x, pts[i].y)) << i;
    if (i == 0) continue;
    if (pts.size() == 2 && rm.IsStraightLineFree(map, pts[0].x, pts[0].y, pts[1].x, pts[1].y)) continue;
    int32_t dx = pts[i].x - pts[i - 1].x, dy = pts[i].y - pts[i - 1].y;
    bool ok = false;
    for (const auto& s : kUnitStep) ok |= s[0] == dx && s[1] == dy;
    for (const auto& s : kLongStep) ok |= s[0] == dx && s[1] == dy;
    EXPECT_TRUE(ok) << "step " << i << " (" << dx << "," << dy << ")";
  }
}

// A random map with about a third of its cells blocked.
CTextMap RandomMap(int32_t w, int32_t h, uint32_t seed) {
  CTextMap m(w, h, '.');
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (RandomNext(seed) % 100 < 33) m.Set(x, y, '#');
  return m;
}

}  // namespace route_test

using route_test::CTextMap;
using route_test::Route;

TEST(RouteMapTest, StepCostsOnOpenGroundAndBesideWalls) {
  CTextMap map(16, 16, '.');
  map.Set(9, 8, '#');
  map.Set(8, 9, '#');
  CRouteMap rm;
  EXPECT_EQ(rm.BuildRouteData(map), 1);
  const CRouteNode* n = rm.NodeAt(2, 2);
  EXPECT_EQ(n->unitCost[0], 32);
  EXPECT_EQ(n->unitCost[1], 45);
  const int32_t expectLong[6] = {128, 131, 143, 135, 143, 131};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(n->longCost[k], expectLong[k]) << k;
  // Off the map edge: every step leaving it is closed.
  EXPECT_EQ(rm.NodeAt(0, 0)->unitCost[6], -1);
  EXPECT_EQ(rm.NodeAt(0, 0)->longCost[12], -1);
  // (8, 8): both corners of the step to (9, 9) are closed, the long step
  // through (8, 9) is closed; (7, 8) has a long step whose corner pair
  // (8, 9)/(9, 8) is closed.
  EXPECT_EQ(rm.NodeAt(8, 8)->unitCost[1], -1);
  EXPECT_EQ(rm.NodeAt(8, 8)->longCost[0], -1);
  EXPECT_EQ(rm.NodeAt(7, 7)->longCost[3], -1);
  EXPECT_EQ(rm.NodeAt(7, 7)->unitCost[1], 45);
}

// Step costs worked out for small rectangles (the refresh after a change,
// at the map's edges and corners, partly or wholly off the map) equal those
// of the full build: each rectangle reads the cells around it as far as a
// long step reaches.
TEST(RouteMapTest, StepCostsOfSmallRectanglesEqualThoseOfTheFullBuild) {
  CTextMap map(41, 29, '.');
  uint32_t seed = 7;
  for (int32_t y = 0; y < 29; ++y)
    for (int32_t x = 0; x < 41; ++x) {
      const uint32_t r = RandomNext(seed) % 100;
      if (r < 15) map.Set(x, y, '#');
      else if (r < 25) map.Set(x, y, 'o');
    }
  CRouteMap full;
  full.BuildRouteData(map);
  auto costs = [](const CRouteMap& rm) {
    std::vector<int32_t> out;
    for (int32_t y = 0; y < 29; ++y)
      for (int32_t x = 0; x < 41; ++x) {
        const CRouteNode* n = rm.NodeAt(x, y);
        for (int32_t c : n->unitCost) out.push_back(c);
        for (int32_t c : n->longCost) out.push_back(c);
      }
    return out;
  };
  const std::vector<int32_t> expected = costs(full);
  CRouteMap tiled;
  tiled.BuildRouteData(map);
  // Every walkable cell's costs again as the build's first pass gives them
  // (occupied cells keep these), then the passable ones by rectangles of
  // 3 x 5 laid from off the map's corner.
  tiled.ComputeStepCosts(map, 0, 0, 40, 28, 0);
  for (int32_t top = -2; top < 29; top += 5)
    for (int32_t left = -1; left < 41; left += 3) tiled.ComputeStepCosts(map, left, top, left + 2, top + 4, 1);
  tiled.ComputeStepCosts(map, 50, 40, 60, 45, 1);  // off the map: nothing
  tiled.ComputeStepCosts(map, -9, -9, -5, -5, 1);
  EXPECT_EQ(costs(tiled), expected);
}

TEST(RouteMapTest, StepCostsHeldIn16BitsReadBackAsTheyWereSet) {
  const std::pair<int32_t, int32_t> cases[] = {{-1, -1}, {-7, -1}, {0, 0}, {45, 45},
                                               {CStepCost::kMax, CStepCost::kMax}, {1 << 20, CStepCost::kMax}};
  for (auto [set, read] : cases) {
    CStepCost c;
    EXPECT_EQ(int32_t(c), -1) << "a new cost is closed";
    c = set;
    EXPECT_EQ(int32_t(c), read) << set;
  }
  EXPECT_EQ(sizeof(CRouteNode), 80u);
}

TEST(RouteMapTest, RegionsAreasAndTheDiagonalRule) {
  // Left: a 6 x 5 patch (30 cells); right: an open field; a diagonal-only
  // gap between the two blocks at the bottom does not join cells.
  std::vector<std::string> rows(24, std::string(40, '#'));
  for (int32_t y = 1; y <= 5; ++y)
    for (int32_t x = 1; x <= 6; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '.';
  for (int32_t y = 1; y < 23; ++y)
    for (int32_t x = 10; x < 39; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '.';
  rows[20][5] = '.';
  rows[21][6] = '.';  // touches (5, 20) only diagonally
  CTextMap map(rows);
  CRouteMap rm;
  EXPECT_EQ(rm.BuildRouteData(map), 4);
  EXPECT_EQ(rm.RegionAt(3, 3), eSingleRegion);
  EXPECT_EQ(rm.RegionAt(5, 20), eSingleRegion);
  EXPECT_NE(rm.AreaAt(5, 20), rm.AreaAt(6, 21));
  EXPECT_FALSE(rm.AreInSameArea(5, 20, 6, 21));
  EXPECT_TRUE(rm.AreInSameArea(10, 1, 38, 22));
  EXPECT_FALSE(rm.AreInSameArea(0, 0, 0, 0));
  EXPECT_GE(rm.RegionAt(20, 10), 0);
  EXPECT_GE(rm.GetRegionCount(), 2);
  // Neighbouring regions know each other: every region has a next hop to
  // every other and a distance of 0 to itself.
  for (int32_t r = 0; r < rm.GetRegionCount(); ++r) {
    EXPECT_EQ(rm.Region(r).distance[static_cast<size_t>(r)], 0);
    for (int32_t s = 0; s < rm.GetRegionCount(); ++s) EXPECT_GE(rm.Region(r).nextHop[static_cast<size_t>(s)], 0);
  }
  // The estimate across regions is positive and grows with the distance.
  EXPECT_GT(rm.EstimateRouteCost(11, 2, 37, 21), rm.EstimateRouteCost(11, 2, 20, 8));
}

TEST(RouteSearchTest, EdgeCases) {
  CTextMap open(20, 20, '.');
  // Two linked regions (120 walkable cells) around a walled-in cell.
  CTextMap walled({
      "....................",
      "....................",
      "......###...........",
      "......#.#...........",
      "......###...........",
      "....................",
  });
  // One region only (no links): no new target, the search ends at the
  // first reached cell nearest the target.
  CTextMap lone({
      "..........",
      "..........",
      "......###.",
      "......#.#.",
      "......###.",
      "..........",
  });
  struct Case {
    const char* name;
    const CTextMap* map;
    int32_t sx, sy, tx, ty;
    uint8_t flag;
    std::vector<CCellPoint> expect;
  } cases[] = {
      {"start is the target", &open, 3, 3, 3, 3, 0, {{3, 3}}},
      {"start is the target, with the start", &open, 3, 3, 3, 3, 1, {{3, 3}, {3, 3}}},
      {"adjacent target", &open, 3, 3, 4, 3, 1, {{3, 3}, {4, 3}}},
      {"straight line holds the target only", &open, 1, 1, 15, 9, 0, {{15, 9}}},
      {"start outside", &open, -1, 3, 4, 3, 1, {{-99, -99}}},
      {"target outside", &open, 3, 3, 20, 3, 1, {{-99, -99}}},
      {"start blocked", &walled, 7, 2, 0, 0, 1, {{-99, -99}}},
      // (7, 3) is walled in: the target moves to the first cell of the start's
      // area on the line back to the start.
      {"walled-in target", &walled, 0, 3, 7, 3, 1, {{0, 3}, {5, 3}}},
      {"walled-in target, lone regions", &lone, 0, 3, 7, 3, 1, {{0, 3}, {1, 3}, {5, 4}}},
      {"target on a wall cell next to the start", &walled, 5, 3, 6, 3, 1, {{-99, -99}}},
  };
  for (const Case& c : cases) {
    CRouteMap rm;
    rm.BuildRouteData(*c.map);
    EXPECT_EQ(Route(rm, *c.map, c.sx, c.sy, c.tx, c.ty, c.flag), c.expect) << c.name;
  }
}

TEST(RouteSearchTest, PathologicalMapsFailWithoutHanging) {
  struct Case {
    const char* name;
    CTextMap map;
    int32_t sx, sy, tx, ty;
    bool found;
  } cases[] = {
      {"no free cell", CTextMap(16, 16, '#'), 2, 2, 12, 12, false},
      {"everything occupied", CTextMap(16, 16, 'o'), 2, 2, 12, 12, false},
      {"one free cell", CTextMap({"###", "#.#", "###"}), 1, 1, 1, 1, true},
      {"target one cell away across a wall", CTextMap({".#."}), 0, 0, 2, 0, false},
      // A serpentine one-cell corridor.
      {"one-cell corridor",
       CTextMap({".........",
                 "########.",
                 ".........",
                 ".########",
                 ".........",
                 "########.",
                 "........."}),
       0, 0, 0, 6, true},
  };
  for (Case& c : cases) {
    CRouteMap rm;
    rm.BuildRouteData(c.map);
    auto pts = Route(rm, c.map, c.sx, c.sy, c.tx, c.ty);
    bool reached = !pts.empty() && pts.back() == CCellPoint{c.tx, c.ty};
    EXPECT_EQ(reached, c.found) << c.name;
    if (reached) route_test::ExpectWellFormed(rm, c.map, pts);
  }
  // A map larger than the tables: no route data, searches fail.
  CTextMap big(300, 8, '.');
  CRouteMap rm;
  EXPECT_EQ(rm.BuildRouteData(big), 0);
  EXPECT_EQ(rm.FindCellsRoute(big, 0, 0, 5, 5, 1), nullptr);
  // Searching a map before its route data exists fails.
  CRouteMap none;
  CTextMap small(8, 8, '.');
  EXPECT_EQ(none.FindCellsRoute(small, 0, 0, 5, 5, 1), nullptr);
}

TEST(RouteSearchTest, RoutesOnRandomMapsAreWellFormedAndAgreeWithTheLocalSearch) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    CTextMap map = route_test::RandomMap(60, 60, seed * 7919u);
    CRouteMap rm;
    rm.BuildRouteData(map);
    // The local grid holds the same cells in its 65 x 65 window.
    CLocalWorld::ResetGrid();
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 60; ++x) CLocalWorld::SetPassable(98 + x, 98 + y, map.IsCellPassable(x, y) ? 1 : 0);
    uint32_t g = seed;
    int32_t agreed = 0;
    for (int32_t i = 0; i < 40; ++i) {
      int32_t sx = RandomNext(g) % 60, sy = RandomNext(g) % 60, tx = RandomNext(g) % 60, ty = RandomNext(g) % 60;
      if (!map.IsCellPassable(sx, sy) || !map.IsCellPassable(tx, ty)) continue;
      auto pts = Route(rm, map, sx, sy, tx, ty);
      bool cellReached = pts.back() == CCellPoint{tx, ty};
      std::unique_ptr<CCellRoute> local(CLocalWorld::FindLocalCellsRoute(98 + sx, 98 + sy, 98 + tx, 98 + ty));
      // The areas join cells by orthogonal steps; the local search also steps
      // diagonally, so it reaches every target the cell search reaches.
      if (cellReached) {
        EXPECT_NE(local, nullptr) << seed << " " << i;
        route_test::ExpectWellFormed(rm, map, pts);
      }
      EXPECT_EQ(cellReached, rm.AreInSameArea(sx, sy, tx, ty)) << seed << " " << i;
      if (!local) {
        EXPECT_FALSE(cellReached);
      }
      ++agreed;
    }
    EXPECT_GT(agreed, 5);
  }
}

TEST(RouteSearchTest, TargetsAcrossRegionsOnAMaze) {
  // Long walls with gaps: the search must go round them through several
  // regions, the estimate guiding it.
  CTextMap map(64, 64, '.');
  for (int32_t wall = 8; wall < 64; wall += 8)
    for (int32_t x = 0; x < 64; ++x)
      if ((wall / 8) % 2 ? x != 62 : x != 1) map.Set(x, wall, '#');
  CRouteMap rm;
  rm.BuildRouteData(map);
  EXPECT_GT(rm.GetRegionCount(), 8);
  auto pts = Route(rm, map, 30, 2, 30, 60);
  ASSERT_EQ(pts.back(), (CCellPoint{30, 60}));
  route_test::ExpectWellFormed(rm, map, pts);
  EXPECT_EQ(pts.front(), (CCellPoint{30, 2}));
}

TEST(RouteMapTest, WallAcrossACorridorSetsTheAreaCountToZero) {
  auto world = worldtest::MakeWorld(64, 64);
  // Everything blocked but a one-cell corridor along y = 20 from x = 17 to 46.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (!(y == 20 && x >= 17 && x <= 46)) world->m_arrTerrainBits.At(x, y) |= 0x10;
  EXPECT_EQ(world->BuildRouteData(), 1);
  EXPECT_TRUE(world->AreInSameArea(17, 20, 46, 20));
  // A unit standing in the middle of the corridor.
  world->m_arrOccupancy.At(30, 20) |= 1;
  world->RefreshRoutesAround(30, 20);
  EXPECT_EQ(world->m_RouteMap.GetAreaCount(), 0);
  // The next search rebuilds the areas: two halves now.
  std::unique_ptr<CCellRoute> r(world->FindCellsRoute(17, 20, 46, 20, 1));
  EXPECT_EQ(world->m_RouteMap.GetAreaCount(), 2);
  EXPECT_FALSE(world->AreInSameArea(17, 20, 46, 20));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Last(), (CCellPoint{29, 20}));  // the nearest reachable cell
  // Clearing the cell joins the halves: the count drops to 0 again.
  world->m_arrOccupancy.At(30, 20) &= ~1;
  world->RefreshRoutesAround(30, 20);
  EXPECT_EQ(world->m_RouteMap.GetAreaCount(), 0);
  r.reset(world->FindCellsRoute(17, 20, 46, 20, 1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Last(), (CCellPoint{46, 20}));
  // A cell opening with no neighbouring area starts a new area.
  world->m_arrTerrainBits.At(40, 40) &= ~0x10;
  int32_t before = world->m_RouteMap.GetAreaCount();
  world->RefreshRoutesAround(40, 40);
  EXPECT_EQ(world->m_RouteMap.AreaAt(40, 40), before);
  EXPECT_EQ(world->m_RouteMap.GetAreaCount(), before + 1);
}

TEST(RouteMapTest, ClosingACellInOpenGroundKeepsTheAreas) {
  CTextMap map(32, 32, '.');
  CRouteMap rm;
  rm.BuildRouteData(map);
  map.Set(10, 10, 'o');
  EXPECT_EQ(rm.CheckPassableAround(map, 10, 10), 1);
  EXPECT_EQ(rm.GetAreaCount(), 1);
  EXPECT_EQ(rm.AreaAt(10, 10), -1);
  EXPECT_EQ(rm.NodeAt(10, 9)->unitCost[0], -1);
  EXPECT_EQ(rm.NodeAt(10, 6)->longCost[0], -1);
  // A footprint rectangle across a 32-wide map splits it: the rebuild is due.
  for (int32_t x = 0; x < 32; ++x) map.Set(x, 20, 'o');
  rm.UpdateRouteDataInRect(map, 0, 20, 31, 20);
  EXPECT_EQ(rm.GetAreaCount(), 0);
  // Before any build the refreshes do nothing.
  CRouteMap fresh;
  EXPECT_EQ(fresh.CheckPassableAround(map, 3, 3), 0);
}

TEST(RouteHeapTest, OrderAndLowering) {
  std::vector<CRouteNode> nodes(40);
  CRouteNodeHeap heap;
  uint32_t g = 5;
  for (CRouteNode& n : nodes) {
    n.key = static_cast<int32_t>(RandomNext(g) % 1000) + 100;
    heap.Push(&n);
  }
  // The node pushed last and lowered to the least key comes out first.
  heap.Lower(&nodes[39], 1);
  EXPECT_EQ(heap.Pop(), &nodes[39]);
  EXPECT_EQ(nodes[39].heapPos, -1);
  int32_t last = -1;
  while (!heap.Empty()) {
    CRouteNode* n = heap.Pop();
    EXPECT_LE(last, n->key);
    last = n->key;
  }
}

TEST(LocalRouteTest, Shapes) {
  CLocalWorld::ResetGrid();
  for (int32_t y = 96; y <= 160; ++y)
    for (int32_t x = 96; x <= 160; ++x) CLocalWorld::SetPassable(x, y, 1);
  auto route = [](int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
    std::unique_ptr<CCellRoute> r(CLocalWorld::FindLocalCellsRoute(sx, sy, tx, ty));
    return r ? r->Points() : std::vector<CCellPoint>{{-99, -99}};
  };
  EXPECT_EQ(route(128, 128, 128, 128), std::vector<CCellPoint>{});
  EXPECT_EQ(route(128, 128, 133, 128), (std::vector<CCellPoint>{{133, 128}}));
  // An L-shaped corridor east then north: the route holds the cells where the
  // direction changes (the corner is cut by one diagonal step) and the target.
  for (int32_t y = 96; y <= 160; ++y)
    for (int32_t x = 96; x <= 160; ++x) CLocalWorld::SetPassable(x, y, 0);
  for (int32_t x = 120; x <= 130; ++x) CLocalWorld::SetPassable(x, 128, 1);
  for (int32_t y = 128; y <= 135; ++y) CLocalWorld::SetPassable(130, y, 1);
  EXPECT_EQ(route(120, 128, 130, 135), (std::vector<CCellPoint>{{129, 128}, {130, 129}, {130, 135}}));
  // The same corridor walked the other way.
  EXPECT_EQ(route(130, 135, 120, 128), (std::vector<CCellPoint>{{130, 129}, {129, 128}, {120, 128}}));
  // An enclosed target, and cells off the grid.
  for (int32_t u = 0; u < 8; ++u) CLocalWorld::SetPassable(150 + kUnitStep[u][0], 150 + kUnitStep[u][1], 0);
  EXPECT_EQ(route(140, 140, 150, 150), (std::vector<CCellPoint>{{-99, -99}}));
  EXPECT_EQ(route(-1, 0, 128, 128), (std::vector<CCellPoint>{{-99, -99}}));
}

// Cells worked out as the search reaches them give the routes of a window
// marked in full; each cell is asked once, and marks set before the search win.
TEST(LocalRouteTest, ProbedCellsGiveTheRoutesOfAFullyMarkedWindow) {
  struct Probe {
    CTextMap map;
    std::map<std::pair<int32_t, int32_t>, int32_t> asked;
    static uint8_t Ask(void* context, int32_t lx, int32_t ly) {
      auto* p = static_cast<Probe*>(context);
      ++p->asked[{lx, ly}];
      const int32_t x = lx - 96, y = ly - 96;
      return x >= 0 && y >= 0 && x < 60 && y < 60 && p->map.IsCellPassable(x, y) ? 1 : 0;
    }
  };
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Probe probe{route_test::RandomMap(60, 60, seed * 104729u), {}};
    uint32_t g = seed;
    for (int32_t i = 0; i < 30; ++i) {
      const int32_t sx = 96 + RandomNext(g) % 60, sy = 96 + RandomNext(g) % 60;
      const int32_t tx = 96 + RandomNext(g) % 60, ty = 96 + RandomNext(g) % 60;
      CLocalWorld::ResetGrid();
      for (int32_t y = 96; y <= 160; ++y)
        for (int32_t x = 96; x <= 160; ++x) CLocalWorld::SetPassable(x, y, Probe::Ask(&probe, x, y));
      CLocalWorld::SetPassable(tx, ty, 1);
      std::unique_ptr<CCellRoute> full(CLocalWorld::FindLocalCellsRoute(sx, sy, tx, ty));

      CLocalWorld::ResetGrid();
      CLocalWorld::MarkUnworked(96, 160);
      CLocalWorld::SetPassable(tx, ty, 1);
      probe.asked.clear();
      std::unique_ptr<CCellRoute> probed(
          CLocalWorld::FindLocalCellsRoute(sx, sy, tx, ty, &Probe::Ask, &probe));
      ASSERT_EQ(full != nullptr, probed != nullptr) << seed << " " << i;
      if (full) {
        EXPECT_EQ(full->Points(), probed->Points()) << seed << " " << i;
      }
      for (const auto& [cell, times] : probe.asked) {
        EXPECT_EQ(times, 1);
        EXPECT_FALSE(cell.first == tx && cell.second == ty);  // set before the search
      }
    }
  }
}

TEST(LocalRouteTest, FrameRoundTrip) {
  for (int32_t heading : {0, 37, 64, 128, 200}) {
    CLocalWorld frame(5000, 7000, static_cast<uint8_t>(heading), 64);
    int32_t lx = 0, ly = 0, x = 0, y = 0;
    frame.ToLocal(5000, 7000, &lx, &ly);
    EXPECT_EQ(lx, 128);
    EXPECT_EQ(ly, 128);
    frame.ToWorld(140, 120, &x, &y);
    frame.ToLocal(x, y, &lx, &ly);
    EXPECT_NEAR(lx, 140, 1) << heading;
    EXPECT_NEAR(ly, 120, 1) << heading;
  }
}

TEST(CellRouteTest, SaveLoadAndDamagedInput) {
  CCellRoute route({{1, 2}, {3, 4}, {-5, 6}});
  objtest::Block outBlock;
  {
    CMemoryStream out(&outBlock.data, &outBlock.size, STREAM_WRITE, 0, 0);
    route.Save(&out);
    out.Close();
  }
  std::vector<uint8_t> bytes = outBlock.Bytes();
  EXPECT_EQ(bytes.size(), 4u + 3 * 8 + 4);
  {
    objtest::Block block;
    block.Assign(bytes);
    CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
    CCellRoute back;
    back.Load(&in);
    EXPECT_EQ(back.Points(), route.Points());
  }
  struct Case {
    const char* name;
    size_t keep;
    int32_t capacity, count;
  } cases[] = {
      {"truncated points", 12, 3, 3},
      {"capacity past the end", bytes.size(), 1000, 3},
      {"negative capacity", bytes.size(), -1, 3},
      {"count above capacity", bytes.size(), 3, 4},
      {"negative count", bytes.size(), 3, -2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.keep));
    auto put = [&b](size_t at, int32_t v) {
      if (at + 4 <= b.size())
        for (int32_t i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(uint32_t(v) >> (8 * i));
    };
    put(0, c.capacity);
    put(28, c.count);
    objtest::Block block;
    block.Assign(b);
    CMemoryStream in(&block.data, &block.size, STREAM_READ, -1, 0);
    CCellRoute back;
    back.Load(&in);
    EXPECT_EQ(back.GetCount(), 0) << c.name;
  }
}


// A row walk gives each cell's ToWorld point, for every heading and the
// cell sizes the detours use, at the grid's edges and its middle, and
// stops where its caller asks.
TEST(LocalRouteTest, RowWalksGiveToWorldsPoints) {
  for (int32_t heading = 0; heading < 256; heading += 5)
    for (int32_t size : {1, 64, 128, 256})
      for (int32_t origin : {0, 300, 65000}) {
        const CLocalWorld local(origin, 65535 - origin, static_cast<uint8_t>(heading), size);
        for (int32_t ly : {0, 31, 127, 128, 200, 255}) {
          int32_t next = 0;
          local.ForRowInWorld(0, 255, ly, [&](int32_t lx, int32_t x, int32_t y) {
            int32_t wx = 0, wy = 0;
            local.ToWorld(lx, ly, &wx, &wy);
            EXPECT_EQ(lx, next++);
            EXPECT_EQ(x, wx) << heading << " " << size << " " << lx << "," << ly;
            EXPECT_EQ(y, wy) << heading << " " << size << " " << lx << "," << ly;
            return false;
          });
          EXPECT_EQ(next, 256);
        }
        int32_t asked = 0;
        EXPECT_TRUE(
            local.ForRowInWorld(100, 140, 128, [&](int32_t lx, int32_t, int32_t) { return ++asked, lx == 120; }));
        EXPECT_EQ(asked, 21);
        EXPECT_FALSE(local.ForRowInWorld(5, 4, 128, [](int32_t, int32_t, int32_t) { return true; }));
      }
}
