// The shared land-movement state and the manager in the world's save: a
// round trip with pending groups, old forms, and damaged saves.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/movement/unit_land_manager.h"
#include "game/objects/object_numbering.h"
#include "game/world/world_hash.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/objects/objects_test_util.h"

using namespace movetest;

namespace unit_land_save_test {

// Drives the shared land-movement state through save and load, using a hash of that state as the
// yardstick. One test saves a world with an undispatched group, loads it into a fresh world and
// expects the next tick to give the same world hash. Another feeds hand-written words of older
// versions to the loader, and the last feeds it damaged bytes and expects a refusal that leaves
// default state. The state is static and shared by the worlds, so the tests reset it between a
// save and the load that follows.
uint64_t SharedHash() {
  CStateHash h;
  HashLandMovement(h);
  return h.Value();
}

// Units with a group waiting for the next flush, a memo entry and a spent
// budget; written as units, then the shared state.
std::vector<uint8_t> SaveWithPendingGroup(CWorld* world) {
  for (int32_t i = 0; i < 3; ++i) {
    CLandTestUnit* u = AddUnit(world, Centre(20 + 2 * i), Centre(20), 50, 30, 8, 0, i + 1);
    u->Order(Centre(30), Centre(40), 6, 2);
  }
  // Keys are area, cell x, cell y; values are expiry tick and the cell to use instead. Here orders
  // from area 1 to (40, 41) go to (39, 41) until tick 170, while -1, -1 below stands for no route
  // at all.
  CUnitLand::s_noRouteMemo[{1, 40, 41}] = CUnitLand::MemoValue{170, 39, 41};
  CUnitLand::s_noRouteMemo[{0, 2, 3}] = CUnitLand::MemoValue{90, -1, -1};
  CUnitLand::s_nLocalRouteBudget = -2;
  CUnitLand::s_nLastRouteTick = 77;
  return SaveGame(world);
}

}  // namespace unit_land_save_test

using namespace unit_land_save_test;

TEST_F(LandMovementTest, SharedStateAndPendingGroupsRoundTrip) {
  auto saved = MakeWorld(64, 64);
  const std::vector<uint8_t> bytes = SaveWithPendingGroup(saved.get());
  // Taken before the update, because dispatching the group changes the shared state and the bytes
  // hold the state from before it.
  const uint64_t before = SharedHash();
  saved->Update();  // lays the group out
  const uint64_t laidOut = ComputeWorldHash(saved.get());
  // A load starts a new game: the old world and its object numbers go.
  saved.reset();
  ObjectNumbering().Clear();
  ResetLandMovement();
  auto world = MakeWorld(64, 64);
  ASSERT_TRUE(LoadGame(world.get(), bytes, objtest::kVersion24));
  EXPECT_EQ(SharedHash(), before);
  EXPECT_EQ(CUnitLand::s_nLocalRouteBudget, -2);
  EXPECT_EQ(CUnitLand::s_noRouteMemo.size(), 2u);
  // The requests must come back still waiting; the update below then dispatches them and has to
  // reach the layout the saved world reached.
  for (CLandTestUnit* u : Units(world.get())) EXPECT_FALSE(GetUnitLandManager().IsRequestDispatched(u->Move()));
  world->Update();
  EXPECT_EQ(ComputeWorldHash(world.get()), laidOut);
  for (CLandTestUnit* u : Units(world.get())) EXPECT_TRUE(u->Move()->IsBusy());
}

TEST_F(LandMovementTest, OlderSavesLoadTheSharedStateTheyHold) {
  // 2.1 to 2.3: the budget but no manager; 2.0: neither.
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    // In order: last route tick 55, one memo entry, its key (4, 30, 31), then expiry 200 and cell
    // (29, 31).
    for (int32_t v : {55, 1, 4, 30, 31, 200, 29, 31}) out.WriteU32(static_cast<uint32_t>(v));
    out.WriteU32(static_cast<uint32_t>(-1));  // budget
  }
  // The 2.0 case runs last on purpose: the case before leaves the budget at -1, so reading 3 shows
  // that the load itself restores the default.
  struct Case {
    uint32_t version;
    size_t bytes;
    int32_t expectBudget;
  } cases[] = {{0x01025653, 9 * 4, -1}, {0x03025653, 9 * 4, -1}, {0x00025653, 8 * 4, 3}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = block.Bytes();
    bytes.resize(c.bytes);
    objtest::Block cut;
    cut.Assign(bytes);
    objtest::PlainReader in(cut, c.version);
    // A leftover group entry, so that the count of 0 below proves the load empties the manager
    // even when the save holds none.
    GetUnitLandManager().m_Registry.m_Groups.SetAt(3, nullptr);
    ASSERT_EQ(LoadLandMovement(&in.stream), 1) << c.version;
    EXPECT_EQ(CUnitLand::s_nLastRouteTick, 55);
    EXPECT_EQ(CUnitLand::s_noRouteMemo.at({4, 30, 31}).expiry, 200);
    EXPECT_EQ(CUnitLand::s_noRouteMemo.at({4, 30, 31}).x, 29);
    EXPECT_EQ(CUnitLand::s_nLocalRouteBudget, c.expectBudget);
    EXPECT_EQ(GetUnitLandManager().m_Registry.m_Groups.GetCount(), 0);
  }
}

TEST_F(LandMovementTest, DamagedSharedStateIsRefused) {
  // The shared state of an empty manager, then forms whose containers hold
  // records of the wrong class.
  auto save = [](const std::function<void(CUnitLandRegistry&)>& fill) {
    ResetLandMovement();
    // One entry gives the memo a known size of 24 bytes, which the offsets in the cases below rely
    // on.
    CUnitLand::s_noRouteMemo[{2, 30, 31}] = CUnitLand::MemoValue{170, 29, 31};
    fill(GetUnitLandManager().m_Registry);
    objtest::Block b;
    {
      auto out = objtest::Writer(b);
      SaveLandMovement(out.get());
    }
    // The test's own records go back to their pools.
    GetUnitLandManager().DiscardRecords();
    ResetLandMovement();
    return b.Bytes();
  };
  const std::vector<uint8_t> good = save([](CUnitLandRegistry&) {});
  // Overwrites one little-endian word in a copy, so good stays intact for the other cases.
  // Offsets: tick 0, memo count 4, entry 8 to 31, budget 32, group count 36.
  auto put = [](std::vector<uint8_t> b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return b;
  };
  std::vector<uint8_t> truncated = good;
  // 20 bytes end after the entry's three key words, before its value.
  truncated.resize(20);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expect;
  } cases[] = {
      {"good", good, 1},
      {"negative memo count", put(good, 4, -1), 0},
      {"memo count beyond the data", put(good, 4, 5000), 0},
      {"truncated in the memo", truncated, 0},
      {"group count beyond the data", put(good, 8 + 24 + 4, 1000), 0},
      {"group id naming a slot", save([](CUnitLandRegistry& r) {
         CUnitLandFormationSlot* slot = new CUnitLandFormationSlot;
         r.m_Groups.SetAt(5, slot);
       }),
       0},
      {"group holding a slot as a member", save([](CUnitLandRegistry& r) {
         CUnitLandGroup* g = new CUnitLandGroup;
         CUnitLandFormationSlot* slot = new CUnitLandFormationSlot;
         g->m_Members[0].Add(slot);
         slot->Release();
         r.m_Groups.SetAt(5, g);
         r.m_List.Add(g);
       }),
       0},
      {"group listing itself as a member", save([](CUnitLandRegistry& r) {
         CUnitLandGroup* g = new CUnitLandGroup;
         // The group refers to itself, so reference counts alone would never free it once loaded.
         g->m_Members[0].Add(g);
         r.m_Groups.SetAt(5, g);
         r.m_List.Add(g);
         g->Release();
       }),
       0},
      {"request keyed by a record that is no controller", save([](CUnitLandRegistry& r) {
         CUnitLandFormationSlot* key = new CUnitLandFormationSlot;
         CUnitLandRequest* request = new CUnitLandRequest;
         r.m_ByController.SetAt(key, request);
         request->Release();
       }),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A baseline per case, taken after the cases were built, so only groups created by this load
    // count.
    const int32_t groups = GetUnitLandGroupPool().GetLiveCount();
    objtest::Block block;
    block.Assign(c.bytes);
    auto in = objtest::Reader(block, objtest::kVersion24);
    EXPECT_EQ(LoadLandMovement(in.get()), c.expect);
    EXPECT_EQ(in->IsOk(), c.expect == 1);
    if (c.expect) {
      EXPECT_EQ(CUnitLand::s_noRouteMemo.at({2, 30, 31}).x, 29);
    } else {
      // A refused load must not leave half its data behind: the bad group count is met only after
      // a valid memo entry and budget were read.
      EXPECT_TRUE(CUnitLand::s_noRouteMemo.empty());
      EXPECT_EQ(CUnitLand::s_nLocalRouteBudget, 3);
      EXPECT_EQ(GetUnitLandManager().m_Registry.m_Groups.GetCount(), 0);
    }
    // The reader goes first, then the manager's state; only after both can the live count show a
    // group that is still held.
    in.reset();  // what the reader created goes: no group keeps itself
    ResetLandMovement();
    EXPECT_EQ(GetUnitLandGroupPool().GetLiveCount(), groups);
  }
}
