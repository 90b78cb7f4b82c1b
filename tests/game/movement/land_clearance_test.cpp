// Land units keep their distance: in each scenario no two units come closer
// than the sum of their radii at any tick, and every unit reaches its point
// within the scenario's tick bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "tests/game/movement/movement_test_util.h"

using namespace movetest;

namespace land_clearance_test {

struct Mover {
  int32_t x, y, tx, ty;  // start and ordered point, map units; tx < 0: stands
};

struct Scenario {
  const char* name;
  std::vector<std::string> walls;  // rows of '#' at (x0, y0) upwards
  int32_t x0, y0;
  std::vector<Mover> units;
  int32_t bound;  // ticks within which every unit arrives
  int32_t reorders = 0;  // units that may give up and be ordered again
};

std::vector<std::string> Wall(int32_t length, int32_t gap) {
  std::string row(static_cast<size_t>(length), '#');
  if (gap >= 0) row[static_cast<size_t>(gap)] = '.';
  return {row};
}

// Two rows of wall, a corridor of the width between them.
std::vector<std::string> Corridor(int32_t length, int32_t width) {
  std::vector<std::string> rows(static_cast<size_t>(width) + 2, std::string(static_cast<size_t>(length), '.'));
  rows.front() = rows.back() = std::string(static_cast<size_t>(length), '#');
  return rows;
}

std::vector<Mover> Crowd() {
  std::vector<Mover> out;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t col = 0; col < 5; ++col)
      out.push_back({Centre(24 + 2 * col) + 97 * row - 50, Centre(20 + 2 * row) + 31 * col, Centre(24 + 2 * col),
                     Centre(42 - 2 * row)});
  return out;
}

std::vector<Mover> PastAStandingGroup() {
  std::vector<Mover> out{{Centre(32), Centre(20), Centre(32), Centre(44)}};
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) out.push_back({Centre(31) + 200 * col, Centre(31) + 200 * row, -1, -1});
  return out;
}

const Scenario kScenarios[] = {
    {"crossing at right angles", {}, 0, 0,
     {{Centre(20), Centre(32), Centre(44), Centre(32)}, {Centre(32), Centre(20), Centre(32), Centre(44)}}, 300},
    {"merging side by side at a narrowing", Wall(32, 16), 16, 32,
     {{Centre(31), Centre(26), Centre(31), Centre(38)}, {Centre(33), Centre(26), Centre(33), Centre(38)}}, 300},
    {"head-on in a corridor", Corridor(32, 3), 16, 30,
     {{Centre(18), Centre(32), Centre(46), Centre(32)}, {Centre(46), Centre(32), Centre(18), Centre(32)}}, 400},
    {"a crowd through a one-cell gap", Wall(32, 16), 16, 32, Crowd(), 1200, 3},
    {"a unit passing a standing group", {}, 0, 0, PastAStandingGroup(), 300},
};

}  // namespace land_clearance_test

using namespace land_clearance_test;

TEST_F(LandMovementTest, UnitsNeverOverlapAndAllArrive) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    std::vector<std::string> rows(64, std::string(64, '.'));
    for (size_t r = 0; r < s.walls.size(); ++r)
      for (size_t c = 0; c < s.walls[r].size(); ++c)
        rows[static_cast<size_t>(s.y0) + r][static_cast<size_t>(s.x0) + c] = s.walls[r][c];
    auto world = MakeWorld(64, 64, rows);
    std::vector<std::pair<CLandTestUnit*, Mover>> movers;
    int32_t id = 0;
    for (const Mover& m : s.units) {
      CLandTestUnit* u = AddUnit(world.get(), m.x, m.y, 60, 30, 16, 0, ++id);
      if (m.tx >= 0) {
        u->Order(m.tx, m.ty);
        movers.push_back({u, m});
      }
    }
    ASSERT_GE(SmallestClearance(world.get()), 0);
    // A unit that gave up in a crowd (three arrivals away from its point)
    // is ordered again, as its player would.
    int32_t ticks = 0, closest = 1 << 30, closestTick = 0, reorders = 0;
    for (;;) {
      while (ticks < s.bound && !IsIdle(world.get())) {
        world->Update();
        ++ticks;
        const int32_t c = SmallestClearance(world.get());
        if (c < closest) closest = c, closestTick = ticks;
      }
      int32_t again = 0;
      for (const auto& [u, m] : movers)
        if (Distance2D(u->m_Pos.x - m.tx, u->m_Pos.y - m.ty) > 8) u->Order(m.tx, m.ty), ++again;
      if (!again || ticks >= s.bound) break;
      reorders += again;
    }
    EXPECT_LE(reorders, s.reorders);
    EXPECT_GE(closest, 0) << "at tick " << closestTick;
    EXPECT_LT(ticks, s.bound);
    for (const auto& [u, m] : movers) EXPECT_LE(Distance2D(u->m_Pos.x - m.tx, u->m_Pos.y - m.ty), 8) << u->m_nId;
  }
}
