// The land controller driving the unit layer's own units: a tank sent round
// a wall through its move request, and twenty tanks through a one-cell gap
// that never come closer than their radii allow.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_land.h"
#include "game/units/unit.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/units/units_test_util.h"

namespace real_unit_test {

class RealUnitMovementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unittest::LoadUnitParameters();
    unittest::InstallTestHooks(&neutral);
    // The start-up's install gives ground units the land controller.
    InstallLandMovement();
    movetest::UseMovementControllers(movetest::kGroundKind);
  }
  void TearDown() override {
    world.reset();
    movetest::DropMovementControllers();
    UninstallLandMovement();
    unittest::RemoveTestHooks();
    ClearParameters();
  }
  // The unit layer's world with walls and route data.
  void MakeWorld(const std::vector<std::string>& rows) {
    world = unittest::MakeWorld(64);
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '#') world->m_arrTerrainBits.At(static_cast<int32_t>(x), static_cast<int32_t>(y)) |= 0x10;
    world->BuildRouteData();
  }
  // Ticks run; the smallest clearance between two units seen after any
  // tick goes to closest.
  int32_t RunWhileMoving(const std::vector<CUnit*>& units, int32_t limit) {
    int32_t ticks = 0;
    auto moving = [&] {
      return std::any_of(units.begin(), units.end(), [](CUnit* u) { return u->GetState() == STATE_MOVING; });
    };
    while (moving() && ticks < limit) {
      unittest::Tick(world.get()), ++ticks;
      closest = std::min(closest, movetest::SmallestClearance(world.get()));
    }
    return ticks;
  }
  int32_t closest = 1 << 30;
  unittest::CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
};

}  // namespace real_unit_test

using real_unit_test::RealUnitMovementTest;
using movetest::Centre;

TEST_F(RealUnitMovementTest, TankDrivesRoundAWall) {
  std::vector<std::string> rows(64, std::string(64, '.'));
  for (int32_t y = 16; y <= 42; ++y) rows[y][32] = '#';
  MakeWorld(rows);
  CUnit* tank = unittest::Place(world.get(), "Tank", Centre(24), Centre(30), nullptr, 64);
  ASSERT_NE(dynamic_cast<CUnitLand*>(tank->GetMovement()), nullptr);
  tank->PostRequest(REQUEST_MOVE, Centre(40), Centre(30), -1);
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  const int32_t ticks = RunWhileMoving({tank}, 600);
  EXPECT_LT(ticks, 600);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  EXPECT_EQ(tank->m_Pos.x, Centre(40));
  EXPECT_EQ(tank->m_Pos.y, Centre(30));
}

TEST_F(RealUnitMovementTest, TwentyTanksPassAOneCellGap) {
  std::vector<std::string> rows(64, std::string(64, '.'));
  for (int32_t x = 16; x < 48; ++x)
    if (x != 32) rows[32][x] = '#';
  MakeWorld(rows);
  std::vector<CUnit*> tanks;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t col = 0; col < 5; ++col) {
      CUnit* t = unittest::Place(world.get(), "Tank", Centre(24 + 2 * col) + 97 * row - 50,
                                 Centre(18 + 3 * row) + 31 * col);
      t->PostRequest(REQUEST_MOVE, Centre(24 + 2 * col), Centre(44 - 3 * row), -1);
      tanks.push_back(t);
    }
  // Tanks that gave up in the crowd (three arrivals away from their point)
  // are ordered again, as their player would, at most twice.
  int32_t ticks = RunWhileMoving(tanks, 1500), reorders = 0;
  for (int32_t round = 0; round < 2; ++round)
    for (size_t i = 0; i < tanks.size(); ++i)
      if (tanks[i]->CellY() <= 32) {
        tanks[i]->PostRequest(REQUEST_MOVE, Centre(24 + 2 * (i % 5)), Centre(44 - 3 * (i / 5)), -1);
        ++reorders;
        ticks += RunWhileMoving(tanks, 1500);
      }
  EXPECT_LE(reorders, 2);
  EXPECT_LT(ticks, 1500);
  // No two tanks came closer than their two radii at any tick.
  EXPECT_GE(closest, 0);
  for (size_t i = 0; i < tanks.size(); ++i) {
    EXPECT_EQ(tanks[i]->GetState(), STATE_IDLE) << i;
    EXPECT_GT(tanks[i]->CellY(), 32) << i;
  }
}
