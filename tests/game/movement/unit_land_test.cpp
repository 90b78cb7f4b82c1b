// The land controller: construction, target cells next to walls, the
// no-route memo, arrival, re-orders, groups, straight modes, the saved form
// of old and new saves, and a unit sent round a wall.
#include <gtest/gtest.h>

#include <vector>

#include "game/movement/unit_land_manager.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/objects/objects_test_util.h"

using namespace movetest;

namespace unit_land_test {

// Cells closer than 16 to the map's edge are border cells, closed to units.
// A wall across x = 32 from the border up to y = 42 on a 64 x 64 world.
std::unique_ptr<CWorld> WallWorld() {
  std::vector<std::string> rows(64, std::string(64, '.'));
  // Rows 43 to 47 stay open between the wall's end and the lower border, which is the way round.
  for (int32_t y = 16; y <= 42; ++y) rows[y][32] = '#';
  return MakeWorld(64, 64, rows);
}

}  // namespace unit_land_test

using namespace unit_land_test;

// Up to 102 the avoid radius is one and a half times the radius (102 gives 153). 103 and 200 both
// fall to the pair 101 and 152, so a radius of 103 ends up smaller than one of 102.
TEST(UnitLandTest, LargeRadiiAreCapped) {
  struct Case {
    int32_t radius, expectRadius, expectAvoid;
  } cases[] = {{40, 40, 60}, {102, 102, 153}, {103, 101, 152}, {200, 101, 152}};
  for (const Case& c : cases) {
    CUnitLand land(c.radius, 30, 8);
    EXPECT_EQ(land.m_nRadius, c.expectRadius) << c.radius;
    EXPECT_EQ(land.m_nAvoidRadius, c.expectAvoid) << c.radius;
    // -1 means no route has been planned yet; for the retries below it means no arrival is being
    // worked on, and arriving sets it back to -1.
    EXPECT_EQ(land.m_nRouteTick, -1);
    EXPECT_EQ(land.m_nArrivalRetries, -1);
  }
}

TEST_F(LandMovementTest, UnitSentRoundAWallArrives) {
  auto world = WallWorld();
  // Round the wall's end the way is about 30 cells of 256, near 7800 units, or some 195 ticks at
  // speed 40; the limit of 600 leaves ample room for turning.
  CLandTestUnit* u = AddUnit(world.get(), Centre(24), Centre(30), 60, 40, 16, 64);
  u->Move()->MoveToPoint(Centre(40), Centre(30), -1, 0, -1, 0);
  EXPECT_TRUE(u->Move()->IsBusy());
  const int32_t ticks = RunUntilIdle(world.get(), 600);
  EXPECT_LT(ticks, 600);
  EXPECT_EQ(u->m_Pos.x, Centre(40));
  EXPECT_EQ(u->m_Pos.y, Centre(30));
  EXPECT_FALSE(u->Move()->IsBusy());
  EXPECT_EQ(u->m_nLastResult, 0);
}

// The shift is 256 long whatever its direction: a diagonal one is 181 on each axis (256 / 1.414),
// which lies inside the neighbour cell but not at its centre.
TEST_F(LandMovementTest, BlockedTargetCellsMoveTheTargetToTheNearestNeighbour) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> open;  // the blocked ring's open cells
    int32_t expectX, expectY;
  } cases[] = {
      {"diagonal neighbour: +181 on both axes", {{31, 31}}, Centre(30) + 181, Centre(30) + 181},
      {"straight neighbour: +256", {{30, 31}}, Centre(30), Centre(30) + 256},
      {"first of two equal neighbours in search order", {{30, 29}, {30, 31}}, Centre(30), Centre(30) + 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(64, 64);
    // Blocks the target cell and its eight neighbours; each case then reopens its own cells.
    for (int32_t y = 29; y <= 31; ++y)
      for (int32_t x = 29; x <= 31; ++x) world->m_arrTerrainBits.At(x, y) |= 0x10;
    for (auto [x, y] : c.open) world->m_arrTerrainBits.At(x, y) &= ~0x10;
    // The route data is built from the terrain bits, so it has to be rebuilt after they change and
    // before the order.
    world->BuildRouteData();
    CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(35));
    u->Move()->MoveToPoint(Centre(30), Centre(30), -1, -1, -1, 0);
    EXPECT_EQ(u->Move()->m_ptTarget.x, c.expectX);
    EXPECT_EQ(u->Move()->m_ptTarget.y, c.expectY);
  }
}

TEST_F(LandMovementTest, OrderPointsOffTheMapAreSafe) {
  // With 16 border cells on each side only cells 16 to 23 are open, and cell 20 is among them.
  auto world = MakeWorld(40, 40);
  CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20));
  // 16-bit order points whose cells lie far beyond the map.
  for (int32_t p : {0xFFFF, 0x8000, 40 * 256, 40 * 256 + 255}) {
    // A plain order, a forced one with only x off the map, a forced detour and a turn follow each
    // other without a tick between, so each call starts from what the last one left.
    u->Move()->MoveToPoint(p, p, -1, -1, -1, 0);
    u->Move()->MoveToPoint(p, Centre(20), -1, -1, -1, 1);
    u->Move()->LocalMoveToPoint(p, Centre(20), 1);
    u->Move()->TurnTo(p);
  }
  RunUntilIdle(world.get(), 400);
  EXPECT_LT(u->CellX(), 40);
  EXPECT_LT(u->CellY(), 40);
}

TEST_F(LandMovementTest, UnreachableTargetsAreSearchedOncePer100Ticks) {
  // Cell (40, 40) is walled in: routes to it end short of it.
  auto world = MakeWorld(64, 64);
  for (int32_t y = 38; y <= 42; ++y)
    for (int32_t x = 38; x <= 42; ++x)
      if (x == 38 || x == 42 || y == 38 || y == 42) world->m_arrTerrainBits.At(x, y) |= 0x10;
  world->BuildRouteData();
  CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20));
  CUnitLand* land = u->Move();
  land->MoveToPoint(Centre(40), Centre(40), -1, -1, -1, 0);
  // The key holds the area the unit starts from and the target cell, not the exact point, so
  // orders to other points of the cell find the same entry.
  const CUnitLand::MemoKey key{world->m_RouteMap.AreaAt(20, 20), 40, 40};
  ASSERT_EQ(CUnitLand::s_noRouteMemo.count(key), 1u);
  // A copy, since the entry itself is rewritten by the later search and the old expiry is still
  // needed.
  const CUnitLand::MemoValue memo = CUnitLand::s_noRouteMemo[key];
  EXPECT_EQ(memo.expiry, world->m_nTick + 100);
  EXPECT_EQ(land->m_ptTarget.x, Centre(memo.x));  // the last reachable cell's centre
  // A second order within 100 ticks goes to the remembered cell.
  for (int32_t i = 0; i < 60; ++i) world->Update();
  // Even a forced order uses the remembered cell, and using it does not extend the expiry.
  land->MoveToPoint(Centre(40) + 5, Centre(40), -1, -1, -1, 1);
  EXPECT_EQ(land->m_ptTarget.x, Centre(memo.x));
  EXPECT_EQ(CUnitLand::s_noRouteMemo[key].expiry, memo.expiry);
  // After 100 ticks the entry has expired and the search runs again.
  for (int32_t i = 0; i < 50; ++i) world->Update();
  // 60 and 50 ticks make 110, past the expiry at 100, so the entry is renewed from the current
  // tick.
  land->MoveToPoint(Centre(40), Centre(40), -1, -1, -1, 1);
  EXPECT_EQ(CUnitLand::s_noRouteMemo[key].expiry, world->m_nTick + 100);
}

TEST_F(LandMovementTest, NoRouteIsRememberedAndNotSearchedAgain) {
  // The unit stands in a wall pocket without a passable neighbour.
  auto world = MakeWorld(64, 64);
  for (int32_t y = 18; y <= 22; ++y)
    for (int32_t x = 18; x <= 22; ++x) world->m_arrTerrainBits.At(x, y) |= 0x10;
  world->BuildRouteData();
  CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20));
  CUnitLand* land = u->Move();
  land->MoveToPoint(Centre(30), Centre(30), -1, -1, -1, 0);
  const CUnitLand::MemoKey key{world->m_RouteMap.AreaAt(20, 20), 30, 30};
  ASSERT_EQ(CUnitLand::s_noRouteMemo.count(key), 1u);
  // -1 in place of a cell: not even a nearer cell could be reached.
  EXPECT_EQ(CUnitLand::s_noRouteMemo[key].x, -1);
  EXPECT_EQ(land->m_nArrivalRetries, 0);  // a search that failed
  // A marker value: a failed search would set it to 0, so finding 3 afterwards proves that no
  // search ran.
  land->m_nArrivalRetries = 3;
  land->MoveToPoint(Centre(30) + 7, Centre(30), -1, -1, -1, 0);
  EXPECT_EQ(land->m_nArrivalRetries, 3);  // the memo answered: no search
  // With no route the target stays the ordered point, although there is no path to follow.
  EXPECT_EQ(land->m_ptTarget.x, Centre(30) + 7);
  EXPECT_TRUE(land->m_path.IsFinished());
}

// The retry count tells the two situations apart: at 4 the unit has just stepped and must be
// within 8, at 3 or below it stood and 1000 is still close enough. On the last retry it gives up
// and counts as arrived at any distance.
TEST_F(LandMovementTest, ArrivalToleranceIs8AfterAStep) {
  struct Case {
    const char* name;
    int32_t offset, retries;
    int32_t expectResult, expectRetries;
  } cases[] = {
      {"stepped, 8 away: arrived", 8, 4, 0, -1},
      {"stepped, 9 away: plans again", 9, 4, 1, 3},
      {"stood, 1000 away: arrived", 1000, 3, 0, -1},
      {"stood, 1025 away, last retry: stops", 1025, 1, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(64, 64);
    CLandTestUnit* u = AddUnit(world.get(), Centre(30), Centre(30));
    CUnitLand* land = u->Move();
    // The target is set directly, without a path, so that Update goes straight to the arrival
    // check.
    land->m_ptTarget.x = static_cast<uint16_t>(Centre(30) + c.offset);
    land->m_ptTarget.y = static_cast<uint16_t>(Centre(30));
    land->m_nArrivalRetries = c.retries;
    EXPECT_EQ(land->Update(), c.expectResult);
    EXPECT_EQ(land->m_nArrivalRetries, c.expectRetries);
    if (c.expectResult) {
      // Planning again uses up one retry (4 to 3) and waits 64 ticks.
      EXPECT_EQ(land->m_nWaitTicks, 64);
    }
  }
}

TEST_F(LandMovementTest, ReordersWithinTheTargetCell) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* u = AddUnit(world.get(), Centre(17), Centre(20), 60, 30, 16, 64);
  CUnitLand* land = u->Move();
  land->MoveToPoint(Centre(40), Centre(20) + 40, -1, -1, -1, 0);
  const int32_t count = land->m_path.GetCount();
  // The route must be long, because with few points left a same-cell order plans again instead of
  // moving the end point.
  ASSERT_GT(count, 4);
  const int32_t routeTick = land->m_nRouteTick;
  for (int32_t i = 0; i < 3; ++i) world->Update();
  // The same point: nothing changes.
  land->MoveToPoint(Centre(40), Centre(20) + 40, -1, -1, -1, 0);
  // Three ticks have passed, so a new search would have left a later route tick.
  EXPECT_EQ(land->m_nRouteTick, routeTick);
  // A new point in the same cell: only the end point moves.
  land->MoveToPoint(Centre(40) + 50, Centre(20) + 60, -1, -1, -1, 0);
  EXPECT_EQ(land->m_path.GetCount(), count);
  // Only the last point changes, and the count stays; 50 off the centre is still inside the cell,
  // which reaches 128 to each side.
  EXPECT_EQ(land->m_path.PointAt(count - 1).x, Centre(40) + 50);
  EXPECT_EQ(land->m_ptTarget.x, Centre(40) + 50);
  // Forced: a new route.
  land->MoveToPoint(Centre(40) + 20, Centre(20) + 60, -1, -1, -1, 1);
  // The new route starts where the unit is now, not where the first one began.
  EXPECT_EQ(land->m_path.PointAt(0).x, u->m_Pos.x);
  EXPECT_EQ(land->m_path.GetMark(), 0);
  // Near the end (three points left) the same-cell order plans again.
  RunUntilIdle(world.get(), 30);
  while (land->m_path.GetMark() < land->m_path.GetCount() - 3) world->Update();
  land->MoveToPoint(Centre(40) + 10, Centre(20) + 10, -1, -1, -1, 0);
  EXPECT_EQ(land->m_path.GetMark(), 0);  // a fresh path from the unit
  EXPECT_EQ(land->m_path.PointAt(0).x, u->m_Pos.x);
}

TEST_F(LandMovementTest, GroupIdsAboveZeroWaitForTheManager) {
  struct Case {
    int32_t groupId;
    bool waits;
  } cases[] = {{-1, false}, {0, false}, {1, true}, {77, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groupId);
    auto world = MakeWorld(64, 64);
    CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20));
    u->Move()->MoveToPoint(Centre(30), Centre(20), -1, c.groupId, 3, 0);
    // Units with no pending request also read as dispatched, so ids -1 and 0 give a nonzero result
    // here.
    EXPECT_EQ(GetUnitLandManager().IsRequestDispatched(u->Move()) == 0, c.waits);
    EXPECT_EQ(u->Move()->m_path.IsFinished(), c.waits);
    const CPosition before = u->m_Pos;
    // Calls the controller alone, not the world, so no flush runs: a waiting unit reports busy but
    // has no path and stays put.
    EXPECT_EQ(u->Move()->Update(), 1);
    EXPECT_EQ(u->m_Pos, before);
    world->Update();  // the flush dispatches it
    EXPECT_TRUE(GetUnitLandManager().IsRequestDispatched(u->Move()));
    EXPECT_FALSE(u->Move()->m_path.IsFinished());
    // The manager is shared, so it is cleared while this case's world and unit still exist.
    ResetLandMovement();
  }
}

TEST_F(LandMovementTest, TurnDriveAndSlide) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20), 60, 40, 16, 0);
  CUnitLand* land = u->Move();
  land->TurnTo(100);
  // 1 is the side toward rising headings, here from 0 to 100.
  EXPECT_EQ(land->GetTurnSide(), 1);
  int32_t ticks = RunUntilIdle(world.get(), 50);
  EXPECT_EQ(u->m_Dir.heading, 100);
  EXPECT_EQ(ticks, 8);  // seven turning ticks (16 each, the last 4), then the arrival tick
  EXPECT_EQ(u->m_Pos.x, Centre(20));
  // Driving turns first (toward +x, 64), then goes straight.
  land->DriveStraightTo(Centre(20) + 400, Centre(20));
  EXPECT_EQ(land->Update(), 1);
  // From heading 100 one turn of 16 toward 64 gives 84; the position holds until the turn is done.
  EXPECT_EQ(u->m_Dir.heading, 84);
  EXPECT_EQ(u->m_Pos.x, Centre(20));
  // Counting starts at 1 for the Update above. Two more turns (68, 64) and 400 units at 40 a tick
  // stay well under 40.
  for (ticks = 1; land->Update(); ++ticks) ASSERT_LT(ticks, 40);
  EXPECT_EQ(u->m_Pos.x, Centre(20) + 400);
  EXPECT_EQ(u->m_Dir.heading, 64);
  EXPECT_FALSE(land->IsBusy());
  // Sliding keeps the heading.
  land->SlideTo(Centre(20) + 400, Centre(20) + 300);
  while (land->Update()) {
  }
  EXPECT_EQ(u->m_Pos.y, Centre(20) + 300);
  EXPECT_EQ(u->m_Dir.heading, 64);
}

TEST_F(LandMovementTest, OldSavesLoadWithDefaults) {
  auto world = MakeWorld(64, 64);
  CUnitLand land(60, 40, 12);
  // Differs from the maximum speed of 40, so the cases can tell a loaded speed from the fallback.
  land.m_nSpeed = 25;
  land.m_nDeferTicks = 3;
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteRef(&land);
  }
  // A copy, because block is overwritten in each case.
  const std::vector<uint8_t> full = block.Bytes();
  struct Case {
    const char* name;
    uint32_t version;
    size_t cut;
    int32_t expectDefer, expectSpeed;
  } cases[] = {
      {"2.4: both saved", objtest::kVersion24, 0, 3, 25},
      {"2.1: no speed", 0x01025653, 4, 3, 40},
      {"2.0: neither", 0x00025653, 8, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The speed is the last word and the deferral the one before it, so cutting 4 bytes drops the
    // speed and cutting 8 drops both, as in the older forms.
    std::vector<uint8_t> bytes(full.begin(), full.end() - static_cast<std::ptrdiff_t>(c.cut));
    block.Assign(bytes);
    auto in = objtest::Reader(block, c.version);
    CUnitLand* loaded = in->ReadRefAs<CUnitLand>();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(in->IsOk());
    EXPECT_EQ(loaded->m_nDeferTicks, c.expectDefer);
    // Without a saved speed the unit gets its maximum, 40; a missing deferral becomes 0.
    EXPECT_EQ(loaded->m_nSpeed, c.expectSpeed);
    EXPECT_EQ(loaded->m_nMaxSpeed, 40);
    EXPECT_EQ(loaded->m_nTurnRate, 12);
    delete loaded;
  }
}
