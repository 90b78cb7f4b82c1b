// Traffic rules and local detours: the shared detour budget and its
// deferrals, the local grid sizes, occupied targets, cells ahead that
// closed, units that wait for this one, idle units sent aside, and units
// that traffic ignores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "tests/game/movement/movement_test_util.h"

using namespace movetest;

TEST_F(LandMovementTest, DetourBudgetDefersUnforcedCalls) {
  auto world = MakeWorld(64, 64);
  std::vector<CLandTestUnit*> units;
  for (int32_t i = 0; i < 5; ++i) units.push_back(AddUnit(world.get(), Centre(20 + 2 * i), Centre(20), 40, 30, 8, 0));
  struct Case {
    const char* name;
    int32_t budgetBefore, force;
    int32_t expectResult, expectDefer, expectBudget;
  } cases[] = {
      {"budget 0: deferred 1", 0, 0, 0, 1, -1},
      {"budget -1: deferred 1", -1, 0, 0, 1, -2},
      {"budget -2: deferred 2", -2, 0, 0, 2, -3},
      {"budget -5: deferred 3", -5, 0, 0, 3, -6},
      {"forced with budget 0 runs and leaves 0", 0, 1, 1, 0, 0},
      {"forced with budget 2 takes one", 2, 1, 1, 0, 1},
      {"unforced with budget 1 runs", 1, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUnitLand* land = units[0]->Move();
    land->Stop();
    CUnitLand::s_nLocalRouteBudget = c.budgetBefore;
    EXPECT_EQ(land->LocalMoveToPoint(Centre(20) + 100, Centre(20) + 400, c.force), c.expectResult);
    EXPECT_EQ(land->m_nDeferTicks, c.expectDefer);
    EXPECT_EQ(CUnitLand::s_nLocalRouteBudget, c.expectBudget);
    EXPECT_EQ(land->m_bDetour, c.expectResult);
    if (c.expectDefer) {
      EXPECT_EQ(land->m_ptDetourTarget.y, Centre(20) + 400);
    }
  }
  // Three units over the budget in one tick: 1, 1 and 2; the refill at the
  // next tick brings the budget back toward 3, and deferred calls run forced.
  CUnitLand::s_nLocalRouteBudget = 0;
  int32_t defers[3];
  for (int32_t i = 0; i < 3; ++i) {
    CUnitLand* land = units[1 + i]->Move();
    land->MoveToPoint(Centre(20 + 2 * (1 + i)), Centre(30), -1, -1, -1, 0);
    land->LocalMoveToPoint(Centre(20 + 2 * (1 + i)) + 50, Centre(20) + 500, 0);
    defers[i] = land->m_nDeferTicks;
  }
  EXPECT_EQ(defers[0], 1);
  EXPECT_EQ(defers[1], 1);
  EXPECT_EQ(defers[2], 2);
  world->Update();
  EXPECT_EQ(units[1]->Move()->m_bDetour, 1);
  EXPECT_EQ(units[3]->Move()->m_bDetour, 0);
  EXPECT_EQ(units[3]->Move()->m_nDeferTicks, 1);
  world->Update();
  EXPECT_EQ(units[3]->Move()->m_bDetour, 1);
}

TEST_F(LandMovementTest, LocalGridGrowsToCellsOf128AndRefusesFartherTargets) {
  struct Case {
    const char* name;
    int32_t ahead;
    int32_t expectResult;
  } cases[] = {
      {"1320 ahead: outside the radius-40 grid, inside the 128 grid", 1320, 1},
      {"1200 ahead: inside the radius-40 grid", 1200, 1},
      {"4100 ahead: cell 160 of the 128 grid", 4100, 1},
      {"4200 ahead: outside both", 4200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(80, 80);
    CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20), 40, 30, 8, 0);
    CUnitLand* land = u->Move();
    land->MoveToPoint(Centre(20), Centre(60), -1, -1, -1, 0);
    ASSERT_FALSE(land->m_path.IsFinished());
    EXPECT_EQ(land->LocalMoveToPoint(Centre(20), Centre(20) + c.ahead, 1), c.expectResult);
    if (c.expectResult) {
      EXPECT_EQ(land->m_path.PointAt(land->m_path.GetCount() - 1).y, Centre(20) + c.ahead);
    } else {
      EXPECT_TRUE(land->m_path.IsFinished());  // an active path is given up
    }
  }
}

TEST_F(LandMovementTest, OccupiedNearTargetsFailWithoutADetour) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* u = AddUnit(world.get(), Centre(30), Centre(30), 60, 30, 8, 0);
  AddUnit(world.get(), Centre(30), Centre(30) + 400, 60, 30, 8, 0);
  CUnitLand* land = u->Move();
  land->MoveToPoint(Centre(30), Centre(40), -1, -1, -1, 0);
  EXPECT_EQ(land->LocalMoveToPoint(Centre(30), Centre(30) + 400, 1), 0);
  EXPECT_TRUE(land->m_path.IsFinished());
  // Farther than 512 the unit on the target is ignored.
  land->MoveToPoint(Centre(30), Centre(40), -1, -1, -1, 0);
  AddUnit(world.get(), Centre(30), Centre(30) + 900, 60, 30, 8, 0);
  EXPECT_EQ(land->LocalMoveToPoint(Centre(30), Centre(30) + 900, 1), 1);
  EXPECT_EQ(land->m_bDetour, 1);
  // The detour goes round the unit standing in the way.
  bool aside = false;
  for (int32_t i = 0; i < land->m_path.GetCount(); ++i)
    if (std::abs(land->m_path.PointAt(i).x - Centre(30)) > 100) aside = true;
  EXPECT_TRUE(aside);
  // The unit in the way is avoided; the one on the target is not.
  for (CLandTestUnit* other : Units(world.get())) {
    if (other == u) continue;
    EXPECT_EQ(land->IsAvoiding(other), other->m_Pos.y == Centre(30) + 400);
  }
}

TEST_F(LandMovementTest, CellAheadInACornerRegionDoesNotStartADetour) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* u = AddUnit(world.get(), Centre(30), Centre(26), 60, 30, 8, 0);
  CUnitLand* land = u->Move();
  land->MoveToPoint(Centre(30), Centre(40), -1, -1, -1, 0);
  SetWall(world.get(), 31, 30);
  struct Case {
    const char* name;
    int32_t dx, dy, expect;
  } cases[] = {
      {"corner region (64, 64)", 64, 64, 1},
      {"corner region (-100, 70)", -100, 70, 1},
      {"edge band (64, 0)", 64, 0, 0},
      {"edge band (0, -100)", 0, -100, 0},
      {"centre", 0, 0, 0},
      {"63 is still the band", 63, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLandPathState ahead;
    ahead.pt.x = static_cast<uint16_t>(Centre(31) + c.dx);
    ahead.pt.y = static_cast<uint16_t>(Centre(30) + c.dy);
    CUnitLand::s_nLocalRouteBudget = 0;
    EXPECT_EQ(land->CheckCellAhead(ahead), c.expect);
    EXPECT_EQ(land->m_nDeferTicks, c.expect ? 0 : 1);  // the detour was asked for
    land->m_nDeferTicks = 0;
  }
}

TEST_F(LandMovementTest, UnitsWaitingForThisOneWithFreshRoutesAreNotWaitedFor) {
  struct Case {
    int32_t fresh;
    bool expectWait;
  } cases[] = {{0, true}, {1, false}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fresh);
    auto world = MakeWorld(64, 64);
    CLandTestUnit* a = AddUnit(world.get(), Centre(30), Centre(25), 60, 30, 8, 0);
    CLandTestUnit* b = AddUnit(world.get(), Centre(30) + 30, Centre(25) + 150, 60, 30, 8, 64);
    CUnitLand* la = a->Move();
    CUnitLand* lb = b->Move();
    la->MoveToPoint(Centre(30), Centre(40), -1, -1, -1, 0);
    lb->MoveToPoint(Centre(40), Centre(25), -1, -1, -1, 0);
    // b waits for a and stands.
    a->AddRef();
    lb->m_pBlocker = a;
    lb->m_nWaitTicks = 5;
    lb->m_nWaitSpeed = 0;
    lb->m_nFreshRouteTicks = c.fresh;
    la->m_nWaitTicks = 0;
    la->m_bCheckAhead = 0;
    CUnitLand::s_nLocalRouteBudget = 3;
    const CPosition before = a->m_Pos;
    EXPECT_EQ(la->Update(), 1);
    EXPECT_EQ(la->m_nWaitTicks > 0, c.expectWait);
    EXPECT_EQ(a->m_Pos == before, c.expectWait);
    if (c.expectWait) {
      EXPECT_EQ(la->m_nWaitTicks, 9);  // b's wait + 4
    }
  }
}

TEST_F(LandMovementTest, StalledLookAheadShortensTheWaitForAnApproachingUnit) {
  // a turns on the spot (its look-ahead states repeat) while b, which waits
  // for a, comes nearer along its path.
  auto world = MakeWorld(64, 64);
  CLandTestUnit* a = AddUnit(world.get(), Centre(30), Centre(30), 60, 30, 4, 52);
  CLandTestUnit* b = AddUnit(world.get(), Centre(30) + 200, Centre(30), 60, 30, 8, 192);
  CUnitLand* la = a->Move();
  CUnitLand* lb = b->Move();
  la->MoveToPoint(Centre(34), Centre(30), -1, -1, -1, 0);  // two states turning on the spot (56, 60) first
  lb->MoveToPoint(Centre(24), Centre(30), -1, -1, -1, 0);
  la->m_nWaitTicks = 0;
  lb->m_nWaitTicks = 0;
  a->AddRef();
  lb->m_pBlocker = a;
  EXPECT_EQ(la->CheckBlockers(nullptr), 0);
  EXPECT_EQ(la->m_nWaitTicks, 8 - 2);  // two repeated states before the nearer one
  EXPECT_EQ(la->m_pBlocker, b);
}

TEST_F(LandMovementTest, BlockedUnitSendsAnIdleUnitAsideAndGoesOn) {
  // A corridor along y = 30 from the border, opening at x = 32; an idle unit
  // stands in the opening and a larger unit comes down the corridor.
  std::vector<std::string> rows(64, std::string(64, '.'));
  for (int32_t x = 16; x <= 31; ++x) rows[29][x] = rows[31][x] = '#';
  auto world = MakeWorld(64, 64, rows);
  CLandTestUnit* mover = AddUnit(world.get(), Centre(27), Centre(30), 100, 30, 16, 64);
  CLandTestUnit* idle = AddUnit(world.get(), Centre(31), Centre(30), 101, 30, 16, 0);
  mover->Move()->MoveToPoint(Centre(40), Centre(30), -1, -1, -1, 0);
  int32_t ticks = 0;
  while (idle->m_nAsideCount == 0 && ticks < 200) {
    world->Update();

    ++ticks;
  }
  ASSERT_EQ(idle->m_nAsideCount, 1);
  // Sent 45 degrees to the side, a multiple of the larger radius (150) away.
  const CLandPoint& aside = idle->Move()->m_ptTarget;
  const int32_t dx = aside.x - idle->m_Pos.x, dy = aside.y - idle->m_Pos.y;
  EXPECT_NEAR(std::abs(dx), std::abs(dy), 2);
  EXPECT_EQ(std::abs(dx) % 106 <= 2 || std::abs(dx) % 106 >= 104, true) << dx;
  EXPECT_EQ(mover->Move()->m_nWaitTicks, 32);
  RunUntilIdle(world.get(), 600);
  EXPECT_EQ(mover->m_Pos.x, Centre(40));
  EXPECT_EQ(mover->m_Pos.y, Centre(30));
}

TEST_F(LandMovementTest, UnitsIgnoredByTrafficAreNeitherWaitedForNorAvoided) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* mover = AddUnit(world.get(), Centre(20), Centre(30), 60, 30, 16, 64);
  CLandTestUnit* other = AddUnit(world.get(), Centre(25), Centre(30), 60, 30, 16, 0);
  other->m_bIgnored = 1;
  mover->Move()->MoveToPoint(Centre(30), Centre(30), -1, -1, -1, 0);
  int32_t closest = 1 << 30;
  for (int32_t t = 0; t < 200 && !IsIdle(world.get()); ++t) {
    world->Update();
    EXPECT_EQ(mover->Move()->m_bDetour, 0);
    EXPECT_EQ(mover->Move()->m_pBlocker, nullptr);
    closest = std::min(closest, GameDistance(mover->m_Pos.x - other->m_Pos.x, mover->m_Pos.y - other->m_Pos.y));
  }
  EXPECT_LT(closest, 30);  // straight through
  EXPECT_EQ(mover->m_Pos.x, Centre(30));
  EXPECT_EQ(other->m_nAsideCount, 0);
}

TEST_F(LandMovementTest, UnitsTooCloseMayMoveApartButNeverCloser) {
  // b stands 80 from a (their radii sum to 120); a is ordered away from b,
  // past it sideways, and straight at it.
  struct Case {
    const char* name;
    int32_t tx, ty;
    bool expectMoved;
  } cases[] = {
      {"away", Centre(30), Centre(20), true},
      {"sideways", Centre(40), Centre(30), true},
      {"toward", Centre(30), Centre(40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(64, 64);
    CLandTestUnit* a = AddUnit(world.get(), Centre(30), Centre(30), 60, 30, 16, 0, 1);
    CLandTestUnit* b = AddUnit(world.get(), Centre(30), Centre(30) + 80, 60, 30, 16, 0, 2);
    b->m_bOrdered = 1;  // busy where it stands: not sent aside
    a->Order(c.tx, c.ty);
    const CPosition start = a->m_Pos;
    int32_t nearest = 80;
    for (int32_t t = 0; t < 30; ++t) {
      world->Update();
      nearest = std::min(nearest, Distance2D(a->m_Pos.x - b->m_Pos.x, a->m_Pos.y - b->m_Pos.y));
    }
    EXPECT_EQ(nearest, 80);
    EXPECT_EQ(!(a->m_Pos == start), c.expectMoved);
  }
}
