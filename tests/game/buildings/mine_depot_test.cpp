// Mines extracting from their sources in rotation and ammunition depots
// serving the units that wait for ammunition.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/saves/saves.h"
#include "game/units/ammo_carrier.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace mine_depot_test {

using namespace buildtest;

class MineTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    owner = AddPlayer(1, 2);
  }

  CPassiveResource* Deposit(const char* record, int32_t cx, int32_t cy, int32_t amount = -1) {
    auto* d = dynamic_cast<CPassiveResource*>(CreateObjectByClassID(CLASS_PASSIVE_RESOURCE));
    EXPECT_NE(d, nullptr);
    d->SetTemplate(Id(record));
    if (amount >= 0) d->m_nAmount = amount;
    CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    d->CreatePosition(m_World.get(), p, CDirection{}, 0, 0, 0);
    d->MarkSeenBy(0xFFFF);
    m_Held.push_back(d);
    return d;
  }

  // A pond of kind 2 (resource value 50) over a cell row.
  void Pond(int32_t x0, int32_t x1, int32_t y) {
    CWaterSurface s;
    s.nTail0 = 2;
    s.nTail1 = 50;
    m_World->m_arrWaterSurfaces.push_back(s);
    for (int32_t x = x0; x <= x1; ++x) {
      m_World->m_arrWater.At(x, y) = static_cast<uint16_t>(m_World->m_arrWaterSurfaces.size() - 1);
      m_World->m_arrTerrainBits.At(x, y) = static_cast<uint8_t>((m_World->m_arrTerrainBits.At(x, y) & 0xF0) | 4);
    }
  }

  int32_t Stock(int32_t kind) {
    int32_t stock[3];
    owner->GetResourceAmounts(stock, 0, 1, nullptr);
    return stock[kind];
  }

  CPlayer* owner = nullptr;
};

TEST_F(MineTest, CollectsTheNearestSourceOfEachKindAndSetsItsState) {
  CPassiveResource* nearOre = Deposit("Ore", 22, 20);
  Deposit("Ore", 24, 20);
  Deposit("Crystal", 30, 30);  // beyond 5 cells
  Pond(18, 19, 21);
  CBuilding* mine = Place("Mine", owner, 20, 20);
  ASSERT_EQ(mine->m_arrHarvestSources.GetCount(), 2);
  const CResourceSourceLink& ore = mine->m_arrHarvestSources[0];
  EXPECT_EQ(ore.m_nValues[0], 0);
  EXPECT_EQ(ore.m_nValues[1], 0);
  EXPECT_EQ(ore.m_Object.Get(), nearOre);
  const CResourceSourceLink& pond = mine->m_arrHarvestSources[1];
  EXPECT_EQ(pond.m_nValues[0], 1);
  EXPECT_EQ(pond.m_nValues[1], 2);
  EXPECT_EQ(pond.m_Position.x, 19);
  EXPECT_EQ(pond.m_Position.y, 21);
  EXPECT_EQ(mine->m_nState, 18);
  // Searching again lists nothing twice.
  mine->CollectHarvestSources(-1);
  EXPECT_EQ(mine->m_arrHarvestSources.GetCount(), 2);
  // A mode without a source: 19; and back.
  mine->SetHarvestMode(1);
  EXPECT_EQ(mine->m_nState, 19);
  mine->SetHarvestMode(255);
  EXPECT_EQ(mine->m_nState, 18);
  // Nothing around: 20.
  CBuilding* bare = Place("Mine", owner, 50, 50);
  EXPECT_EQ(bare->m_nState, 20);
  EXPECT_TRUE(bare->m_arrHarvestSources.IsEmpty());
}

// One source a cycle: with three sources and 100-tick cycles each is
// visited every 300 ticks, and the extracted amounts reach the owner.
TEST_F(MineTest, ExtractsOneSourceACycleInRotation) {
  std::vector<CPassiveResource*> ores = {Deposit("Ore", 22, 20), Deposit("Ore", 20, 22), Deposit("Ore", 18, 20)};
  CBuilding* mine = Place("Mine", owner, 20, 20);
  mine->m_arrHarvestSources.RemoveAll();
  for (CPassiveResource* d : ores) {
    CResourceSourceLink s;
    s.m_nValues[1] = 0;
    s.m_Object.Set(d);
    mine->m_arrHarvestSources.Add(s);
  }
  mine->m_nState = 18;
  const int32_t before = Stock(0);
  std::vector<std::pair<int32_t, int32_t>> takes;  // tick, deposit
  std::vector<int32_t> amounts;
  for (CPassiveResource* d : ores) amounts.push_back(d->m_nAmount);
  for (int32_t t = 1; t <= 900; ++t) {
    Tick();
    for (size_t i = 0; i < ores.size(); ++i)
      if (ores[i]->m_nAmount != amounts[i]) {
        takes.emplace_back(t, static_cast<int32_t>(i));
        amounts[i] = ores[i]->m_nAmount;
      }
  }
  ASSERT_EQ(takes.size(), 9u);
  for (size_t i = 0; i < takes.size(); ++i) {
    EXPECT_EQ(takes[i].second, static_cast<int32_t>(i % 3)) << i;
    if (i >= 3) {
      EXPECT_EQ(takes[i].first - takes[i - 3].first, 300) << i;
    }
  }
  EXPECT_EQ(Stock(0) - before, 9 * 10);  // 10 per cent of the full rate each time
  EXPECT_EQ(mine->m_nState, 18);
}

TEST_F(MineTest, ModeWithoutSourcesExtractsNothingUntilSwitched) {
  Deposit("Crystal", 22, 20);
  CBuilding* mine = Place("Mine", owner, 20, 20);
  mine->SetHarvestMode(0);
  ASSERT_EQ(mine->m_nState, 19);
  const int32_t before = Stock(1);
  Tick(250);
  EXPECT_EQ(Stock(1), before);
  EXPECT_EQ(mine->m_nState, 19);
  mine->SetHarvestMode(255);
  Tick(100);
  EXPECT_EQ(Stock(1) - before, 10);
  EXPECT_EQ(mine->m_nState, 18);
}

// A deposit that runs dry leaves the list in the cycle that empties it and
// the next deposit of its kind takes its place; a cell source yields its
// surface value x value 115 per cent.
TEST_F(MineTest, DryDepositIsReplacedAndCellsYieldTheirValue) {
  CPassiveResource* small = Deposit("Ore", 21, 20, 4);
  CPassiveResource* next = Deposit("Ore", 23, 20);
  Pond(20, 20, 23);
  CBuilding* mine = Place("Mine", owner, 20, 20);
  ASSERT_EQ(mine->m_arrHarvestSources.GetCount(), 2);
  const int32_t ore0 = Stock(0), water0 = Stock(2);
  Tick(100);  // the first cycle takes the small deposit's last 4
  EXPECT_EQ(Stock(0) - ore0, 4);
  ASSERT_EQ(mine->m_arrHarvestSources.GetCount(), 2);
  EXPECT_EQ(mine->m_arrHarvestSources[1].m_Object.Get(), next);
  EXPECT_FALSE(small->HasResources());
  // The rotation index was set before the dry deposit left the list: the
  // new deposit (now second) comes next, then the pond.
  Tick(100);
  EXPECT_EQ(Stock(0) - ore0, 14);
  EXPECT_EQ(Stock(2), water0);
  Tick(100);  // the pond: 50 x 200 x 100 / 10000
  EXPECT_EQ(Stock(2) - water0, 100);
}

TEST_F(MineTest, SourcesAndAmountsSurviveTheSavedForm) {
  Deposit("Ore", 22, 20);
  Pond(18, 18, 20);
  CBuilding* mine = Place("Mine", owner, 20, 20);
  mine->m_anAmounts[2] = 7;
  mine->SetHarvestMode(2);
  const std::vector<uint8_t> bytes = SaveObject(mine);
  auto* copy = dynamic_cast<CBuilding*>(LoadObject(bytes, SAVE_VERSION_TAG));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(HashOf(copy), HashOf(mine));
  EXPECT_EQ(copy->m_arrHarvestSources.GetCount(), 2);
  EXPECT_EQ(copy->m_arrHarvestSources[1].m_Position.x, 18);
  EXPECT_EQ(copy->m_anAmounts[2], 7);
  EXPECT_EQ(copy->m_nHarvestMode, 2);
  EXPECT_EQ(copy->m_nState, mine->m_nState);
  copy->ReleaseLinks();
  copy->Release();
}

// --- ammunition depots -----------------------------------------------------------

std::set<const CActive*>* g_Hungry = nullptr;

class DepotTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    const ParamID carrier = Id("AmmoCarrier");
    LoadBuildingParameters({{"AmmoDepot", {{118, static_cast<int32_t>(carrier)}}}});
    RegisterAmmoCarrierClass();
    owner = AddPlayer(1, 2);
    g_Hungry = &hungry;
    GetActiveWeaponHooks().needsAmmunition = [](const CActive* a) { return g_Hungry->count(a) ? 1 : 0; };
  }
  void TearDown() override {
    GetActiveWeaponHooks().needsAmmunition = nullptr;
    g_Hungry = nullptr;
    BuildingsTest::TearDown();
  }

  CActive* Unit(int32_t cx, int32_t cy) {
    auto* u = dynamic_cast<CActive*>(CreateObjectForPlayer(Id("Harvester"), owner, -1, 0));
    EXPECT_NE(u, nullptr);
    u->m_nHP = 100;
    CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    u->CreatePosition(m_World.get(), p, CDirection{}, 0, 0, 0);
    m_Held.push_back(u);
    hungry.insert(u);
    return u;
  }

  // Carriers on the map (they stay: the test world has no flying
  // controller to bring them to their units).
  std::vector<CAmmoCarrier*> Carriers() {
    std::vector<CAmmoCarrier*> found;
    for (int32_t by = 0; by < m_World->GetBlocksY(); ++by)
      for (int32_t bx = 0; bx < m_World->GetBlocksX(); ++bx)
        for (CStoreable* o = m_World->GetBlockHead(bx, by); o; o = o->m_pNext)
          if (auto* c = dynamic_cast<CAmmoCarrier*>(o)) found.push_back(c);
    return found;
  }

  std::set<const CActive*> hungry;
  CPlayer* owner = nullptr;
};

TEST_F(DepotTest, ServesOneWaitingUnitEveryLaunchPeriod) {
  CBuilding* depot = Place("AmmoDepot", owner, 20, 20);
  CActive* first = Unit(25, 20);
  CActive* refilled = Unit(26, 20);
  CActive* second = Unit(27, 20);
  for (CActive* u : {first, refilled, second}) depot->AddLaunched(u);
  std::vector<int32_t> launches;
  size_t seen = 0;
  for (int32_t t = 1; t <= 20; ++t) {
    if (t == 3) hungry.erase(refilled);  // refilled by other means before its turn
    Tick();
    const std::vector<CAmmoCarrier*> carriers = Carriers();
    if (carriers.size() != seen) launches.push_back(t), seen = carriers.size();
  }
  // At once (the counter starts at 0), then every value 117 + 1 ticks.
  EXPECT_EQ(launches, (std::vector<int32_t>{1, 7}));
  const std::vector<CAmmoCarrier*> carriers = Carriers();
  ASSERT_EQ(carriers.size(), 2u);
  std::set<CActive*> targets;
  for (CAmmoCarrier* c : carriers) targets.insert(c->m_pTarget);
  EXPECT_EQ(targets, (std::set<CActive*>{first, second}));
  EXPECT_EQ(depot->m_arrLaunched.GetSize(), 0);
  for (CAmmoCarrier* c : carriers) {
    EXPECT_EQ(c->m_pPlayer, owner);
    EXPECT_GT(c->m_Pos.z, depot->m_Pos.z);  // from the depot's top
  }
}

TEST_F(DepotTest, UnitsOffTheMapWaitAndDeadOnesAreDropped) {
  CBuilding* depot = Place("AmmoDepot", owner, 20, 20);
  CActive* away = Unit(25, 20);
  away->Remove(0);  // off the map, still alive
  CActive* dead = Unit(26, 20);
  depot->AddLaunched(away);
  depot->AddLaunched(dead);
  dead->m_nFlags &= ~OBJ_LIVE;
  Tick(10);
  EXPECT_TRUE(Carriers().empty());
  ASSERT_EQ(depot->m_arrLaunched.GetSize(), 1);
  EXPECT_EQ(depot->m_arrLaunched[0], away);
}

}  // namespace mine_depot_test
