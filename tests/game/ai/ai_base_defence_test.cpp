// The base builder's defences that stand on other buildings: wall cannons
// on the player's walls and modules on its tower bases, found by the place
// walk, spread by the spacing and carried out as building orders; laser
// walls let go of a partner whose beam is blocked too; and the measures a
// layout of plug-in buildings is scored by.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_player.h"
#include "game/movement/unit_air.h"
#include "game/objects/order_types.h"
#include "tests/game/ai/ai_base_fixture.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace ai_base_defence_test {

using buildtest::LoadBuildingParameters;

class AIBaseDefenceTest : public aibasetest::BaseBuilderTest {
 public:
  // The cell, direction and type of every queued building order.
  struct Queued {
    int32_t x, y, direction, type;
  };
  std::vector<Queued> Orders() const {
    std::vector<Queued> out;
    for (int32_t i = 0; i < m_AI->GetQueue().Size(); ++i) {
      const CAIOrder* o = m_AI->GetQueue().At(i);
      out.push_back({o->m_nValues[0] >> 8, o->m_nValues[1] >> 8, o->m_nValues[2], o->m_nKindKey});
    }
    return out;
  }
};

// A wall cannon goes on a wall it fits on, turned as the wall, none nearer
// than the spacing to a cannon of its type, and at the spacing from the
// nearest one where it can: with one cannon standing on the row the next
// goes 4 cells along; a queued cannon order, or no wall left, gives none.
TEST_F(AIBaseDefenceTest, WallCannonsGoOnWallsAtTheSpacingFromTheirNeighbours) {
  CAIBaseBuilder* base = Builder({"Wall0", "Cannon"});
  ASSERT_NE(base->GetPlace(AI_WALL_CANNON), nullptr);
  EXPECT_FALSE(base->PlaceDefence(AI_WALL_CANNON, 4, false)) << "no wall";
  for (int32_t x = 10; x <= 20; ++x) Place("Wall0", m_Player, x, 10);
  struct Case {
    const char* name;
    int32_t cannonAt;  // x of a standing cannon on the row, 0 for none
    bool placed;
    int32_t x;
  };
  const Case cases[] = {
      {"no cannon yet: the first wall", 0, true, 10},
      {"a cannon on the row's start: 4 cells along", 10, true, 14},
      {"a second cannon 4 cells on: 4 more", 14, true, 18},
      {"a third: the rest of the row is too near", 18, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.cannonAt) ASSERT_NE(Place("Cannon", m_Player, k.cannonAt, 10), nullptr);
    ASSERT_EQ(base->PlaceDefence(AI_WALL_CANNON, 4, false), k.placed);
    if (!k.placed) {
      EXPECT_TRUE(Orders().empty());
      continue;
    }
    ASSERT_EQ(Orders().size(), 1u);
    const Queued q = Orders()[0];
    EXPECT_EQ(q.type, AI_WALL_CANNON);
    EXPECT_EQ(q.x, k.x);
    EXPECT_EQ(q.y, 10);
    EXPECT_EQ(q.direction, FindBuildingOnCell(m_World.get(), k.x, 10)->m_Dir.heading);
    // While it is queued no second one is placed.
    EXPECT_FALSE(base->PlaceDefence(AI_WALL_CANNON, 4, false));
    ClearOrders();
  }
}

// The walk over the player's buildings: a wall cannon's candidates are the
// walls in the list's order, a cannon standing on one takes it out; an
// order at its place is issued and counted.
TEST_F(AIBaseDefenceTest, TheWallCannonWalkGivesEachFreeWallOnceAndItsOrderIsCarriedOut) {
  CAIBaseBuilder* base = Builder({"Wall0", "Cannon"});
  CAIBuildPlace* cannon = base->GetPlace(AI_WALL_CANNON);
  ASSERT_NE(cannon, nullptr);
  Place("Wall0", m_Player, 10, 10);
  Place("Plain", m_Player, 14, 14);
  Place("Wall0", m_Player, 12, 10);
  Place("Wall0", m_Player, 14, 10);
  Place("Cannon", m_Player, 12, 10);
  std::vector<std::pair<int32_t, int32_t>> cells;
  AIPlaceCandidate c;
  while (base->NextPlace(cannon, &c)) cells.emplace_back(c.x, c.y);
  EXPECT_EQ(cells, (std::vector<std::pair<int32_t, int32_t>>{{10, 10}, {14, 10}}));
  EXPECT_FALSE(base->NextPlace(cannon, &c)) << "the walk stays at its end";
  const int32_t before = GetAIBaseActivity().nWallCannonsPlaced;
  ASSERT_TRUE(base->PlaceDefence(AI_WALL_CANNON, 1, false));
  ASSERT_EQ(m_AI->GetQueue().Size(), 1);
  CAIOrder* o = m_AI->GetQueue().At(0);
  o->AddRef();
  m_AI->GetQueue().RemoveAt(0);
  EXPECT_TRUE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(GetAIBaseActivity().nWallCannonsPlaced, before + 1);
  o->Release();
}

// Modules go on tower bases with room for one more, nearest the enemies
// (here the first met), none at a tower base nearer than the spacing to a
// module of the type: a full host, or a host already carrying one, is
// passed over. An order without a place takes the first host with room.
TEST_F(AIBaseDefenceTest, ModulesGoOnTowerBasesWithRoomSpreadByTheSpacing) {
  LoadBuildingParameters({{"Module", {{68, 0x10}, {73, AI_BATTLE_TOWER_MODULE}, {80, 2}, {119, 30}, {120, 8}}}});
  CAIBaseBuilder* base = Builder({"Host", "Module"});
  CAIBuildPlace* module = base->GetPlace(AI_BATTLE_TOWER_MODULE);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(base->GetPlace(AI_TOWER_BASE_BUILDING), nullptr);
  EXPECT_FALSE(base->PlaceDefence(AI_BATTLE_TOWER_MODULE, 5, false)) << "no tower base";
  CBuilding* first = Place("Host", m_Player, 20, 20);
  CBuilding* second = Place("Host", m_Player, 30, 20);
  struct Case {
    const char* name;
    CBuilding* moduleOn;  // a module placed on it first
    bool placed;
    int32_t x;
  };
  const Case cases[] = {
      {"two empty hosts: the first", nullptr, true, 20},
      {"a module on the first: the second, 10 cells off", first, true, 30},
      {"modules on both: none at the spacing", second, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.moduleOn) ASSERT_EQ(Place("Module", m_Player, k.moduleOn->CellX(), k.moduleOn->CellY())->m_pHost, k.moduleOn);
    ASSERT_EQ(base->PlaceDefence(AI_BATTLE_TOWER_MODULE, 5, false), k.placed);
    if (!k.placed) {
      EXPECT_TRUE(Orders().empty());
      continue;
    }
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Orders()[0].type, AI_BATTLE_TOWER_MODULE);
    EXPECT_EQ(Orders()[0].x, k.x);
    EXPECT_EQ(Orders()[0].y, 20);
    ClearOrders();
  }
  // A smaller spacing lets a second module onto a host with room; the
  // first host, full with two, is passed over by the walk.
  Place("Module", m_Player, 20, 20);
  EXPECT_EQ(first->m_arrAttached.GetSize(), 2);
  AIPlaceCandidate c;
  ASSERT_TRUE(base->NextPlace(module, &c));
  EXPECT_EQ(c.pHost, second);
  EXPECT_FALSE(base->NextPlace(module, &c));
  // An order without a place is issued at that host and counted.
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 8);
  o->m_nKindKey = AI_BATTLE_TOWER_MODULE;
  const int32_t before = GetAIBaseActivity().nModulesPlaced;
  EXPECT_TRUE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(o->m_nValues[0] >> 8, 30);
  EXPECT_EQ(o->m_nValues[1] >> 8, 20);
  EXPECT_EQ(GetAIBaseActivity().nModulesPlaced, before + 1);
  o->Release();
}

// A row of three linked laser-wall posts: a beam with two or more cells
// taken is blocked for both its posts, and the first post lets its blocked
// partner go (order 435, carried out at the player's next step); one taken
// cell blocks nothing, and without a laser-wall template nothing is looked at.
TEST_F(AIBaseDefenceTest, ALaserWallLetsGoOfItsPartnerWhenBothBeamsAreBlocked) {
  struct Case {
    const char* name;
    bool laserTemplate;
    std::vector<int32_t> taken;  // x of the cells taken on the first beam
    bool disconnected;
  };
  const Case cases[] = {
      {"clear beams", true, {}, false},
      {"one cell taken", true, {12}, false},
      {"two cells taken", true, {12, 13}, true},
      {"no laser-wall template", false, {12, 13}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TearDown();
    SetUp();
    CAIBaseBuilder* base = k.laserTemplate ? Builder({"Post"}) : Builder({"Plain"});
    CBuilding* a = Place("Post", m_Player, 10, 30);
    CBuilding* b = Place("Post", m_Player, 15, 30);
    CBuilding* c = Place("Post", m_Player, 20, 30);
    for (CBuilding* p : {a, b, c}) p->DisconnectAllWallLinks();
    ASSERT_TRUE(a->ConnectLaserWall(b));
    ASSERT_TRUE(b->ConnectLaserWall(c));
    for (const int32_t x : k.taken) Place("Plain", m_Player, x, 30);
    const int32_t before = GetAIBaseActivity().nLaserWallsDisconnected;
    EXPECT_EQ(base->DisconnectBlockedLaserWalls(), k.disconnected);
    EXPECT_EQ(GetAIBaseActivity().nLaserWallsDisconnected, before + (k.disconnected ? 1 : 0));
    m_Player->ExecutePendingCommands();
    EXPECT_EQ(a->IsLinkedLaserPost(b), !k.disconnected);
    EXPECT_TRUE(b->IsLinkedLaserPost(c));
  }
}

// A plug-in layout pays 3 for each cell it grows the base rectangle by, 5
// for each free cell it hems in (three or four neighbours not free) and
// gains up to 20 as the ring round it fills: a 1 x 1 plug-in place beside
// the one-cell base, far from it, and beside it with a cell of its ring
// hemmed in by two more buildings.
TEST_F(AIBaseDefenceTest, LayoutMeasuresCountGrowthHemmedInCellsAndTheFilledRing) {
  LoadBuildingParameters({{"Plugged", {{67, 9}, {68, 0x4}}}});
  CAIBaseBuilder* base = Builder({"Plugged"});
  CAIBuildPlace* place = base->GetPlace(AI_RESEARCH_CENTER);
  ASSERT_NE(place, nullptr);
  // The base: the plain building's cell (set here: the fixture's start
  // point lies too far off for the building to count).
  Place("Plain", m_Player, 20, 20);
  const int32_t rect[4] = {20, 20, 21, 21};
  std::copy(rect, rect + 4, base->m_rcBase);
  auto measure = [&](int32_t x, int32_t y) {
    AIPlaceCandidate c;
    c.x = x, c.y = y;
    return base->LayoutMeasures({{place, c}});
  };
  struct Case {
    const char* name;
    int32_t x, y;
    bool hem;
    int32_t measure;
  };
  const Case cases[] = {
      // base 1 x 1 to 11 x 11: growth 20; the ring all free.
      {"far out", 30, 30, false, -60},
      // base to 3 x 1: growth 2.
      {"beside the base", 22, 20, false, -6},
      // (21, 20) hemmed in by three: blocked 3; two of the eight ring cells
      // taken: + 20 x 2 / 8; the base (now 2 x 3) grows by 1.
      {"hemming a cell in", 22, 20, true, -15 - 3 + 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.hem) {
      Place("Plain", m_Player, 21, 19);
      Place("Plain", m_Player, 21, 21);
      const int32_t grown[4] = {20, 19, 22, 22};
      std::copy(grown, grown + 4, base->m_rcBase);
    }
    EXPECT_EQ(measure(k.x, k.y), k.measure);
  }
}

// A gate takes a wall cannon beside it: on the first wall piece by its
// sides (west, east, north, south) that a cannon fits on, turned as the
// gate; one order at a time, and none without a gate or a free wall there.
TEST_F(AIBaseDefenceTest, WallCannonsStandOnTheWallsBesideGates) {
  CAIBaseBuilder* base = Builder({"Wall0", "Gate", "Cannon"});
  for (const int32_t x : {17, 18, 19, 21, 22}) Place("Wall0", m_Player, x, 20);
  EXPECT_FALSE(base->PlaceWallCannons()) << "walls without a gate";
  CBuilding* gate = Place("Gate", m_Player, 20, 20);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(base->GateCannonCells(gate),
            (std::vector<std::pair<int32_t, int32_t>>{{19, 20}, {21, 20}, {20, 19}, {20, 21}}));
  struct Case {
    const char* name;
    int32_t cannonAt;  // x of a cannon standing on the row, 0 for none
    bool placed;
    int32_t x;
  };
  const Case cases[] = {
      {"the wall west of the gate", 0, true, 19},
      {"a cannon there: the wall east of it", 19, true, 21},
      {"both taken: none (the walls farther off are not beside it)", 21, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.cannonAt) ASSERT_NE(Place("Cannon", m_Player, k.cannonAt, 20), nullptr);
    ASSERT_EQ(base->PlaceWallCannons(), k.placed);
    if (!k.placed) {
      EXPECT_TRUE(Orders().empty());
      continue;
    }
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Orders()[0].type, AI_WALL_CANNON);
    EXPECT_EQ(Orders()[0].x, k.x);
    EXPECT_EQ(Orders()[0].y, 20);
    EXPECT_EQ(Orders()[0].direction, gate->m_Dir.heading);
    EXPECT_FALSE(base->PlaceWallCannons()) << "one queued at a time";
    ClearOrders();
  }
}

// One element of a slot layout: a 1 x 1 plug-in place on the east socket
// of a 2 x 2 host. Alone it has no free socket within one or two cells of
// it (-30, -70); hemmed in on its far side it has no way in (-15); a second
// host turned to face it offers a socket beside it (+5 within one cell, +2
// within two).
TEST_F(AIBaseDefenceTest, ASlotLayoutElementIsScoredByItsWayInAndTheSocketsAroundIt) {
  LoadBuildingParameters({{"Plugged", {{67, 9}, {68, 0x4}}}});
  CAIBaseBuilder* base = Builder({"Plugged", "Socketed"});
  CAIBuildPlace* place = base->GetPlace(AI_RESEARCH_CENTER);
  ASSERT_NE(place, nullptr);
  CBuilding* host = Place("Socketed", m_Player, 40, 40);
  auto element = [&] {
    AIPlaceCandidate c;
    EXPECT_TRUE(base->NextPlace(place, &c, host));
    EXPECT_EQ(c.x, 42);
    EXPECT_EQ(c.y, 40);
    c.nAccess = base->SlotAccess(place, c, {}) ? 1 : 0;
    return c;
  };
  AIPlaceCandidate c = element();
  EXPECT_EQ(c.nAccess, 1);
  EXPECT_EQ(base->ScoreSlotLayout(place, c), 100 - 30 - 70);
  // Another element of the layout standing on the ring counts as taken.
  EXPECT_EQ(base->SlotAccess(place, c, {{43, 39, 44, 40}, {43, 41, 44, 42}}), false);
  CBuilding* north = Place("Plain", m_Player, 43, 39);
  CBuilding* south = Place("Plain", m_Player, 43, 41);
  c = element();
  EXPECT_EQ(c.nAccess, 0);
  EXPECT_EQ(base->ScoreSlotLayout(place, c), 100 - 30 - 70 - 15);
  north->Remove(1);
  south->Remove(1);
  ASSERT_NE(Place("Socketed", m_Player, 45, 40, 128), nullptr);
  c = element();
  EXPECT_EQ(c.nAccess, 1);
  EXPECT_EQ(base->ScoreSlotLayout(place, c), 100 + 5 + 2);
}

// A units exit that plugs in refuses a layout whose exit cell cannot reach
// open ground: boxed in, the flood from its exit cell ends within 34 passes;
// with a gap in the box it gets out, unless another element of the layout
// stands in the gap.
TEST_F(AIBaseDefenceTest, AUnitsExitWhoseUnitsCannotLeaveRefusesTheLayout) {
  LoadBuildingParameters({{"Exit", {{67, 4}, {68, 0x4}}}});
  CAIBaseBuilder* base = Builder({"Exit"});
  CAIBuildPlace* exit = base->GetPlace(AI_UNITS_EXIT);
  ASSERT_NE(exit, nullptr);
  exit->m_pWorld = m_World.get();
  AIPlaceCandidate c;
  c.x = 30, c.y = 30, c.nType = AI_UNITS_EXIT, c.nAccess = 1;
  int32_t ex = 0, ey = 0;
  ASSERT_TRUE(exit->GetExitCellAt(30, 30, 0, &ex, &ey));
  EXPECT_EQ(ex, 30);
  EXPECT_EQ(ey, 32);
  EXPECT_GT(base->ScoreSlotLayout(exit, c), INT32_MIN) << "open ground";
  CBuilding* gap = nullptr;
  for (int32_t y = 27; y <= 36; ++y)
    for (int32_t x = 27; x <= 35; ++x)
      if (x == 27 || x == 35 || y == 27 || y == 36) {
        CBuilding* b = Place("Plain", m_Player, x, y);
        ASSERT_NE(b, nullptr);
        if (x == 31 && y == 36) gap = b;
      }
  EXPECT_EQ(base->ScoreSlotLayout(exit, c), INT32_MIN) << "boxed in";
  gap->Remove(1);
  EXPECT_GT(base->ScoreSlotLayout(exit, c), INT32_MIN) << "a gap in the box";
  // Another element of the layout standing in the gap closes it again.
  EXPECT_EQ(base->ScoreSlotLayout(exit, c, {{31, 36, 32, 37}}), INT32_MIN) << "the gap taken";
  EXPECT_TRUE(base->ExitReachesOpenGround({{ex, ey}}, {}));
  EXPECT_FALSE(base->ExitReachesOpenGround({{ex, ey}}, {{31, 36, 32, 37}}));
}

}  // namespace ai_base_defence_test
