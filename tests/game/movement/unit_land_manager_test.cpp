// The land-movement manager: formation layouts, the keep-arrangement form
// with a straggler, members joining later, repeated orders, the group's
// pace, formation previews, exhausted pools and the saved form.
#include <gtest/gtest.h>

#include <vector>

#include "game/movement/unit_land_manager.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/objects/objects_test_util.h"

using namespace movetest;
using namespace land_request;
using namespace land_group;

namespace unit_land_manager_test {

// The pointer starts as null, so a lookup that writes nothing gives null. The cast is unchecked
// and relies on the map holding groups under these ids.
CUnitLandGroup* Group(int32_t id) {
  CSerializable* g = nullptr;
  GetUnitLandManager().m_Registry.m_Groups.Lookup(static_cast<uint32_t>(id), g);
  return static_cast<CUnitLandGroup*>(g);
}

// Reads member list 1, which holds the slots; list 0 holds the requests. The pairs come in slot
// order and are relative to the ordered point, so a comparison with them checks the order as well
// as the values.
std::vector<std::pair<int32_t, int32_t>> SlotOffsets(CUnitLandGroup* g) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < g->m_Members[1].GetSize(); ++i) {
    auto* s = static_cast<CUnitLandFormationSlot*>(g->m_Members[1][i]);
    out.push_back({s->m_nX, s->m_nY});
  }
  return out;
}

// Finds the request by its controller. No reference is added here, so a caller that needs the
// record after the controller is gone must call AddRef itself.
CUnitLandRequest* RequestOf(CUnitLand* land) {
  return static_cast<CUnitLandRequest*>(GetUnitLandManager().m_Registry.m_ByController.Lookup(land));
}

}  // namespace unit_land_manager_test

using namespace unit_land_manager_test;

TEST_F(LandMovementTest, FormationSlotsByTypeAndDirection) {
  using Offsets = std::vector<std::pair<int32_t, int32_t>>;
  // Directions count 256 to the turn, so 64 is a quarter, which takes (x, y) to (y, -x): the line
  // of two, (-72, 0) and (72, 0), becomes (0, 72) and (0, -72). Ring slots are (r sin, r cos) cut
  // toward zero: direction 85 at radius 72 gives 62.7 and -35.5, hence (62, -35). Both ring sizes
  // equal 24 per member.
  struct Case {
    const char* name;
    int32_t formation, count, dir;
    Offsets expect;
  } cases[] = {
      {"ring of four, radius 96", 2, 4, 0, {{96, 0}, {0, -96}, {-96, 0}, {0, 96}}},
      {"ring of four turned a quarter", 2, 4, 64, {{0, -96}, {-96, 0}, {0, 96}, {96, 0}}},
      {"ring of three, radius 72: angles 85, 170 and 0 (the spread remainder)", 2, 3, 0, {{62, -35}, {-61, -37}, {0, 72}}},
      {"line of three", 3, 3, 0, {{-144, 0}, {0, 0}, {144, 0}}},
      {"line of two turned a quarter", 3, 2, 64, {{0, 72}, {0, -72}}},
      {"block of five: three behind, two ahead", 4, 5, 0, {{-144, -72}, {0, -72}, {144, -72}, {-72, 72}, {72, 72}}},
      {"block of four: two by two", 4, 4, 0, {{-72, -72}, {72, -72}, {-72, 72}, {72, 72}}},
      {"no formation", 0, 3, 0, {{0, 0}, {0, 0}, {0, 0}}},
      {"unknown formation", 9, 2, 0, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(64, 64);
    for (int32_t i = 0; i < c.count; ++i) {
      CLandTestUnit* u = AddUnit(world.get(), Centre(20 + i), Centre(20), 40, 30, 8);
      // The fourth argument is the group id that Group(7) looks up below, so all units of a case
      // join one group.
      u->Move()->MoveToPoint(Centre(32), Centre(36), c.dir, 7, c.formation, 0);
    }
    // Orders only register requests; the flush computes the slots and sends the members off, which
    // is why the checks on slots and targets come after it.
    GetUnitLandManager().Flush();
    CUnitLandGroup* g = Group(7);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_nValues[kSpacing], 144);
    EXPECT_EQ(SlotOffsets(g), c.expect);
    // Every member holds one slot and heads for the ordered point plus it.
    std::vector<int32_t> held;
    for (int32_t i = 0; i < g->m_Members[0].GetSize(); ++i) {
      auto* r = static_cast<CUnitLandRequest*>(g->m_Members[0][i]);
      auto* s = static_cast<CUnitLandFormationSlot*>(r->m_pObjects[kSlot]);
      ASSERT_NE(s, nullptr);
      // Records which slot index this member holds, found by pointer identity, because two slots
      // may have equal offsets, as in the rows without a formation.
      for (int32_t k = 0; k < g->m_Members[1].GetSize(); ++k)
        if (g->m_Members[1][k] == s) held.push_back(k);
      EXPECT_EQ(r->m_nValues[kUnitX], Centre(32) + s->m_nX);
      EXPECT_EQ(r->m_nValues[kUnitY], Centre(36) + s->m_nY);
      EXPECT_EQ(r->m_nValues[kDispatched], 1);
      auto* land = static_cast<CUnitLand*>(r->m_pObjects[kController]);
      EXPECT_EQ(land->m_ptTarget.x, r->m_nValues[kUnitX]);
    }
    // std::unique drops only adjacent duplicates, hence the sort. Two members sharing a slot would
    // leave fewer distinct indices than units.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::unique(held.begin(), held.end()) - held.begin(), c.count);
    // The next case uses group id 7 again, so the manager must be emptied first.
    ResetLandMovement();
  }
}

TEST_F(LandMovementTest, KeepArrangementLeavesAStragglerAtTheOrderedPoint) {
  auto world = MakeWorld(96, 96);
  CLandTestUnit* near[3] = {AddUnit(world.get(), Centre(20), Centre(20), 40), AddUnit(world.get(), Centre(22), Centre(20), 40),
                            AddUnit(world.get(), Centre(21), Centre(23), 40)};
  CLandTestUnit* far = AddUnit(world.get(), Centre(40), Centre(40), 40);
  // The distant unit is ordered second, so neither the first nor the last place in the order marks
  // it as the straggler.
  for (CLandTestUnit* u : {near[0], far, near[1], near[2]}) u->Move()->MoveToPoint(Centre(60), Centre(60), 0, 3, 1, 0);
  GetUnitLandManager().Flush();
  CUnitLandGroup* g = Group(3);
  // The mean of the three near units only.
  const int32_t meanX = (Centre(20) + Centre(22) + Centre(21)) / 3, meanY = (Centre(20) * 2 + Centre(23)) / 3;
  // In cells the three near units average (21, 21). Counting the far one at (40, 40) would pull
  // the mean to 25.75 on both axes and shift every target.
  EXPECT_EQ(g->m_nValues[kMeanX], meanX);
  EXPECT_EQ(g->m_nValues[kMeanY], meanY);
  EXPECT_EQ(RequestOf(far->Move())->m_nValues[kUnitX], Centre(60));
  EXPECT_EQ(RequestOf(far->Move())->m_nValues[kUnitY], Centre(60));
  for (CLandTestUnit* u : near) {
    CUnitLandRequest* r = RequestOf(u->Move());
    // Each near unit keeps its offset from the mean: the one in cell (20, 20) lies one cell before
    // (21, 21) on both axes and so heads for cell (59, 59).
    EXPECT_EQ(r->m_nValues[kUnitX], Centre(60) + u->m_Pos.x - meanX);
    EXPECT_EQ(r->m_nValues[kUnitY], Centre(60) + u->m_Pos.y - meanY);
  }
}

TEST_F(LandMovementTest, LaterMembersJoinTheGroupAndEarlierOnesKeepTheirPoints) {
  struct Case {
    const char* name;
    // The expected slot is an index into the group's slot list after the third member has joined.
    int32_t formation, expectSlot;
  } cases[] = {{"line: the newcomer takes slot 0", 3, 0}, {"keep arrangement: its own index", 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld(64, 64);
    CLandTestUnit* a = AddUnit(world.get(), Centre(20), Centre(20), 40);
    CLandTestUnit* b = AddUnit(world.get(), Centre(22), Centre(20), 40);
    a->Move()->MoveToPoint(Centre(30), Centre(40), 0, 5, c.formation, 0);
    b->Move()->MoveToPoint(Centre(30), Centre(40), 0, 5, c.formation, 0);
    world->Update();
    // Copies of the targets, taken before the newcomer's order, so the later comparison is with
    // the first layout.
    const CLandPoint ta = a->Move()->m_ptTarget, tb = b->Move()->m_ptTarget;
    CLandTestUnit* late = AddUnit(world.get(), Centre(24), Centre(21), 40);
    late->Move()->MoveToPoint(Centre(30), Centre(40), 0, 5, c.formation, 0);
    // This second update lays the group out again, now with three members and three slots.
    world->Update();
    CUnitLandGroup* g = Group(5);
    ASSERT_EQ(g->m_Members[0].GetSize(), 3);
    ASSERT_EQ(g->m_Members[1].GetSize(), 3);
    EXPECT_EQ(RequestOf(late->Move())->m_pObjects[kSlot], g->m_Members[1][c.expectSlot]);
    // The line now has a slot more, yet the units already sent keep their old targets.
    EXPECT_EQ(a->Move()->m_ptTarget.x, ta.x);
    EXPECT_EQ(b->Move()->m_ptTarget.x, tb.x);
    EXPECT_EQ(late->Move()->m_ptTarget.x, RequestOf(late->Move())->m_nValues[kUnitX]);
    ResetLandMovement();
  }
}

TEST_F(LandMovementTest, RepeatedOrdersKeepOneRequestAndTheGroupMovesAtItsSlowestPace) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* fast = AddUnit(world.get(), Centre(20), Centre(20), 40, 50, 16);
  CLandTestUnit* slow = AddUnit(world.get(), Centre(22), Centre(20), 40, 20, 6);
  fast->Move()->MoveToPoint(Centre(30), Centre(30), -1, 9, 3, 0);
  slow->Move()->MoveToPoint(Centre(30), Centre(30), -1, 9, 3, 0);
  // The second order for the same unit and group updates its existing request: the member count
  // stays at two, and the new x shows at once, before any update.
  fast->Move()->MoveToPoint(Centre(34), Centre(30), -1, 9, 3, 0);
  CUnitLandGroup* g = Group(9);
  ASSERT_EQ(g->m_Members[0].GetSize(), 2);
  EXPECT_EQ(RequestOf(fast->Move())->m_nValues[kToX], Centre(34));
  world->Update();
  // Minimum over the members, taken separately for each value: min(50, 20) = 20 and min(16, 6) =
  // 6.
  EXPECT_EQ(g->m_nValues[kMinSpeed], 20);
  EXPECT_EQ(g->m_nValues[kMinTurnRate], 6);
  EXPECT_EQ(fast->Move()->m_nSpeed, 20);
  EXPECT_EQ(slow->Move()->m_nSpeed, 20);
  // Stopping gives the unit its own speed back, 50 instead of the shared 20.
  fast->Move()->Stop();
  EXPECT_EQ(fast->Move()->m_nSpeed, 50);
}

TEST_F(LandMovementTest, PreviewLaysOutWithoutMoving) {
  auto world = MakeWorld(64, 64);
  // The index is the formation number, and the results come back in lists of the same shape.
  std::vector<CStoreable*> lists[5];
  for (int32_t i = 0; i < 3; ++i) lists[3].push_back(AddUnit(world.get(), Centre(20 + i), Centre(20), 40));
  lists[1].push_back(AddUnit(world.get(), Centre(20), Centre(22), 40));
  std::vector<CPosition> out[5];
  GetUnitLandManager().PreviewFormation(Centre(30), Centre(40), 0, lists, out);
  ASSERT_EQ(out[3].size(), 3u);
  ASSERT_EQ(out[1].size(), 1u);
  EXPECT_TRUE(out[0].empty());
  // Formation 3 (the highest list holding units): a line of four, 144 apart.
  std::vector<int32_t> xs;
  for (int32_t k : {1, 3})
    for (const CPosition& p : out[k]) {
      EXPECT_EQ(p.y, Centre(40));
      xs.push_back(p.x - Centre(30));
    }
  // Which unit gets which place is left open, so the offsets are sorted. Four places centred on
  // zero give -1.5, -0.5, 0.5 and 1.5 times 144.
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<int32_t>{-216, -72, 72, 216}));
  for (CLandTestUnit* u : Units(world.get())) {
    EXPECT_FALSE(u->Move()->IsBusy());
    // A unit without a request also counts as dispatched, so this shows that nothing is waiting
    // for it.
    EXPECT_TRUE(GetUnitLandManager().IsRequestDispatched(u->Move()));
  }
  EXPECT_EQ(GetUnitLandManager().m_Registry.m_Groups.GetCount(), 0);
}

TEST_F(LandMovementTest, ExhaustedRequestPoolSendsTheUnitByItself) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* u = AddUnit(world.get(), Centre(20), Centre(20), 40);
  std::vector<CUnitLandRequest*> held;
  while (CUnitLandRequest* r = new CUnitLandRequest) held.push_back(r);
  // The loop ends when new returns null, so the class takes its records from a pool of 65536
  // instead of throwing.
  EXPECT_EQ(held.size(), 256u * 256u);
  u->Move()->MoveToPoint(Centre(30), Centre(20), -1, 4, 3, 0);
  EXPECT_TRUE(GetUnitLandManager().IsRequestDispatched(u->Move()));
  // Without a record the order skips the group and gives the unit a path at once, with no flush
  // needed.
  EXPECT_FALSE(u->Move()->m_path.IsFinished());
  EXPECT_EQ(GetUnitLandManager().m_Registry.m_Groups.GetCount(), 0);
  for (CUnitLandRequest* r : held) r->Release();
  // With records back the group forms again.
  u->Move()->MoveToPoint(Centre(30), Centre(24), -1, 4, 3, 0);
  // Now a request exists and waits for the next flush, so the same query answers false.
  EXPECT_FALSE(GetUnitLandManager().IsRequestDispatched(u->Move()));
}

TEST_F(LandMovementTest, DestroyedControllersLeaveTheirGroups) {
  auto world = MakeWorld(64, 64);
  CLandTestUnit* a = AddUnit(world.get(), Centre(20), Centre(20), 40);
  CLandTestUnit* b = AddUnit(world.get(), Centre(22), Centre(20), 40);
  a->Move()->MoveToPoint(Centre(30), Centre(30), -1, 2, 2, 0);
  b->Move()->MoveToPoint(Centre(30), Centre(30), -1, 2, 2, 0);
  CUnitLandRequest* ra = RequestOf(a->Move());
  // The extra reference keeps the record readable after its controller is deleted; the Release at
  // the end balances it.
  ra->AddRef();
  a->SetMovement(nullptr);  // the controller is deleted
  EXPECT_EQ(ra->m_pObjects[kController], nullptr);
  // Only the entry of the second unit remains.
  EXPECT_EQ(GetUnitLandManager().m_Registry.m_ByController.GetCount(), 1);
  world->Update();  // laid out, moves nothing for the lost member
  EXPECT_TRUE(b->Move()->IsBusy());
  b->SetMovement(nullptr);
  // Losing its last member removes the group as well.
  EXPECT_EQ(GetUnitLandManager().m_Registry.m_Groups.GetCount(), 0);
  ra->Release();
}
