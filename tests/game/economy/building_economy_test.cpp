// The buildings' side of the economy: frames paid by their owner, production
// halls with paid jobs, exits, cancelling and refunds, and the saved queues.
#include <gtest/gtest.h>

#include <string>

#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"

namespace buildtest {
namespace {

class EconomyBuildingsTest : public BuildingsTest {
 protected:
  // A player of race 1 whose reserve holds up to 10,000 of every kind, and
  // the given stock of kind 0.
  CPlayer* Rich(int32_t n, int32_t stock) {
    CPlayer* p = AddPlayer(n);
    for (int32_t& c : p->m_arrReserveCapacity) c = 10000;
    p->StoreResourceWithReserve(0, stock);
    return p;
  }
  // Units made since the test began (the session lists them with their
  // owner; this fixture has no unit registration).
  int32_t CountUnits(const CPlayer*) const { return GetProductionStatistics().nUnits - m_nUnitsBefore; }
  void SetUp() override {
    BuildingsTest::SetUp();
    m_nUnitsBefore = GetProductionStatistics().nUnits;
  }
  int32_t m_nUnitsBefore = 0;
};

// "Plain" as a hall for vehicles ("Trooper" made a vehicle: 30 of kind 0 in
// 10 ticks);
// flags: 0x20000 the units appear outside, without it the hall has no exit.
void LoadHall(int32_t flags, int32_t maxJobs = 3) {
  LoadBuildingParameters({{"Plain", {{67, 7}, {72, flags}, {96, maxJobs}}},
                          {"Trooper", {{0, static_cast<int32_t>(CLASS_UNIT)}, {7, 100}, {61, 30}, {65, 10}}}});
}

TEST_F(EconomyBuildingsTest, FramesArePaidByTheirOwnerBeforeTheyHatch) {
  struct Case {
    int32_t abilities;  // frame value 68: 0x100 opens and closes
    int32_t stock;
    bool hatched;
    int32_t firstState;
  } cases[] = {{0, 0, false, 4}, {0, 100, true, 4}, {0x100, 100, true, 1}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    LoadBuildingParameters({{"Plain", {{69, static_cast<int32_t>(FindParamID("Frame"))}, {65, 10}, {61, 40}}},
                            {"Frame", {{67, 15}, {68, c.abilities}}}});
    CPlayer* p = Rich(1, c.stock);
    CBuilding* site = PlaceConstructionSite(m_World.get(), p, Id("Plain"), 20, 20, 0, 1);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->m_nState, c.firstState);
    m_Held.push_back(site);
    site->AddRef();
    Tick(20);
    CBuilding* standing = FindBuildingOnCell(m_World.get(), 20, 20);
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(standing->m_nParamID == Id("Plain"), c.hatched) << c.abilities << " " << c.stock;
    EXPECT_EQ(p->GetReserveTotal(0), c.stock ? c.stock - 40 : 0);
    if (c.abilities & 0x100) {
      // The frame closes after hatching, then leaves.
      EXPECT_FALSE(site->m_nFlags & OBJ_ON_GRID);
    }
    if (!c.hatched) {
      EXPECT_EQ(site->m_costTask.m_nPaid[0], 0);
      p->StoreResourceWithReserve(0, 40);
      Tick(15);
      CBuilding* built = FindBuildingOnCell(m_World.get(), 20, 20);
      ASSERT_NE(built, nullptr);
      EXPECT_EQ(built->m_nParamID, Id("Plain"));
    }
  }
}

TEST_F(EconomyBuildingsTest, AHallWithAnExitProducesPaidUnitsStepByStep) {
  LoadHall(0x20001);
  CPlayer* p = Rich(1, 100);
  CBuilding* hall = Place("Plain", p, 20, 20);
  for (int32_t i = 0; i < 3; ++i) EXPECT_GT(hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0), 0);
  Tick(1);
  // The hall takes all three (its limit), each paid 3 a tick.
  EXPECT_TRUE(hall->m_arrProductionQueue.IsEmpty());
  ASSERT_EQ(hall->m_arrInProduction.GetCount(), 3);
  Tick(40);
  EXPECT_EQ(CountUnits(p), 3);
  EXPECT_TRUE(hall->m_arrInProduction.IsEmpty());
  EXPECT_EQ(p->GetReserveTotal(0), 10);
}

// A door exit holds the unit it let out (no other unit is sent through it),
// then keeps its door open 300 ticks at a kind-4 exit and 30 at a hall
// with a door of its own before it closes.
TEST_F(EconomyBuildingsTest, DoorExitsCloseAfterTheirWait) {
  const struct {
    const char* what;
    Values plain;
    int32_t wait;
  } cases[] = {{"units exit", {{67, 4}}, 300}, {"hall with a door", {{67, 7}, {72, 0x100000}}, 30}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    LoadBuildingParameters({{"Plain", c.plain}});
    CPlayer* p = Rich(1, 0);
    CBuilding* exit = Place("Plain", p, 20, 20);
    auto* unit = dynamic_cast<CActive*>(CreateObjectForPlayer(Id("Tank"), p, -1, 0));
    ASSERT_NE(unit, nullptr) << c.what;
    m_Held.push_back(unit);
    ASSERT_EQ(exit->FindExitBuilding(exit), exit) << c.what;
    ASSERT_EQ(exit->ReleaseUnit(unit, CPosition{}), 1) << c.what;
    EXPECT_TRUE(unit->m_nFlags & OBJ_ON_GRID) << c.what;
    EXPECT_EQ(exit->m_nState, 26) << c.what;
    EXPECT_EQ(exit->FindExitBuilding(exit), nullptr) << c.what << ": busy while the unit leaves";
    int32_t opened = -1, closed = -1;
    for (int32_t t = 1; t <= c.wait + 10 && closed < 0; ++t) {
      Tick(1);
      if (opened < 0 && exit->m_nGateState == 2) opened = t;
      if (opened >= 0 && exit->m_nGateState == 0) closed = t;
    }
    EXPECT_EQ(opened, 1) << c.what;
    EXPECT_GE(closed, c.wait + 1) << c.what;
    EXPECT_LE(closed, c.wait + 4) << c.what;
    EXPECT_EQ(exit->m_pServiced, nullptr) << c.what;
    EXPECT_EQ(exit->FindExitBuilding(exit), exit) << c.what;
  }
}

// The unit a door exit let out is held (0x2000) until it stands free of
// building marks; the door then closes after its wait. A unit docking at a
// free door opens it (28, 29) and holds it while it drives in; a second
// unit or a busy door is refused, and a docking unit that dies ends it.
TEST_F(EconomyBuildingsTest, DoorsWaitForLeavingUnitsToStandFreeAndOpenForDockingOnes) {
  LoadBuildingParameters({{"Plain", {{67, 4}}}});
  CPlayer* p = Rich(1, 0);
  CBuilding* exit = Place("Plain", p, 20, 20);
  auto make = [&] {
    auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(Id("Tank"), p, -1, 0));
    if (u) m_Held.push_back(u);
    return u;
  };
  CUnit* unit = make();
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(exit->ReleaseUnit(unit, CPosition{}), 1);
  EXPECT_TRUE(unit->m_nFlags & UNIT_BUILDING_LAUNCH);
  EXPECT_TRUE(unit->IsHeld());
  for (int32_t i = 0; i < 40 && exit->m_nState == 26; ++i) exit->StepUnitsExit();
  ASSERT_EQ(exit->m_nState, 27);
  EXPECT_EQ(exit->m_nGateState, 2);
  // Still on the building's cell: the door waits.
  const CPosition outside = unit->m_Pos;
  unit->m_nFlags |= UNIT_BUILDING_LAUNCH;
  unit->SetPosition(exit->m_Pos, unit->m_Dir);
  ASSERT_FALSE(unit->IsStandingFree());
  for (int32_t i = 0; i < 5; ++i) exit->StepUnitsExit();
  EXPECT_EQ(exit->m_nState, 27);
  EXPECT_EQ(exit->m_pServiced, unit);
  unit->SetPosition(outside, unit->m_Dir);
  ASSERT_TRUE(unit->IsStandingFree());
  exit->StepUnitsExit();
  EXPECT_EQ(exit->m_nState, 0);
  EXPECT_EQ(exit->m_pServiced, nullptr);
  EXPECT_EQ(exit->m_nCounter, 300);
  EXPECT_FALSE(unit->IsHeld());

  // Docking: refused while the door serves another unit.
  CUnit* other = make();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(exit->StartService(unit));
  EXPECT_EQ(exit->m_nState, 28);
  EXPECT_EQ(exit->m_pServiced, unit);
  EXPECT_FALSE(exit->StartService(other));
  EXPECT_FALSE(exit->StartService(unit));  // the door still opens
  for (int32_t i = 0; i < 40 && exit->m_nState == 28; ++i) exit->StepUnitsExit();
  ASSERT_EQ(exit->m_nState, 29);
  EXPECT_TRUE(exit->StartService(unit));
  EXPECT_FALSE(exit->StartService(other));
  EXPECT_EQ(exit->FindExitBuilding(exit), nullptr) << "busy while a unit docks";
  // A unit that is not entering any more ends the sequence.
  exit->StepUnitsExit();
  EXPECT_EQ(exit->m_nState, 0);
  EXPECT_EQ(exit->m_pServiced, nullptr);
  // A docking unit that dies while the door opens.
  EXPECT_FALSE(exit->StartService(other));
  other->m_nFlags &= ~OBJ_LIVE;
  exit->StepUnitsExit();
  other->m_nFlags |= OBJ_LIVE;
  EXPECT_EQ(exit->m_nState, 0);
  EXPECT_EQ(exit->m_pServiced, nullptr);
  EXPECT_FALSE(exit->StartService(nullptr));
  EXPECT_EQ(exit->m_nState, 0);
}

// Units in production count against the unit limit from the tick the hall
// takes them until they are made or cancelled.
TEST_F(EconomyBuildingsTest, JobsCountAgainstTheUnitLimit) {
  LoadHall(0x20001);
  CPlayer* p = Rich(1, 100);
  p->ForceUseUnitLimit(1);
  p->SetBaseUnitLimit(100);
  CBuilding* hall = Place("Plain", p, 20, 20);
  hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  EXPECT_EQ(p->GetUnitsCounted(), 0);  // orders waiting in the queue do not count
  Tick(1);
  ASSERT_EQ(hall->m_arrInProduction.GetCount(), 2);
  const int32_t two = p->GetUnitsCounted();
  EXPECT_GT(two, 0);
  EXPECT_TRUE(hall->CancelProduction(hall->m_arrInProduction[1].m_nQueueNumber));
  EXPECT_EQ(p->GetUnitsCounted() * 2, two);
  // Once made, the job no longer counts.
  Tick(40);
  EXPECT_EQ(CountUnits(p), 1);
  EXPECT_EQ(p->GetUnitsCounted(), 0);
}

TEST_F(EconomyBuildingsTest, AFinishedUnitWithoutAnExitKeepsItsJobAndCost) {
  LoadHall(0x1);
  CPlayer* p = Rich(1, 100);
  CBuilding* hall = Place("Plain", p, 20, 20);
  hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  Tick(30);
  ASSERT_EQ(hall->m_arrInProduction.GetCount(), 1);
  EXPECT_TRUE(hall->m_arrInProduction[0].m_Cost.m_nDone);
  EXPECT_EQ(hall->m_arrInProduction[0].m_Cost.m_nPaid[0], 30);
  EXPECT_EQ(CountUnits(p), 0);
  // Cancelling it gives the paid cost back.
  EXPECT_TRUE(hall->CancelProduction(hall->m_arrInProduction[0].m_nQueueNumber));
  EXPECT_EQ(p->GetReserveTotal(0), 100);
  EXPECT_FALSE(hall->CancelProduction(12345));
}

TEST_F(EconomyBuildingsTest, InstantPaymentPaysOrdersWhenQueuedOrRefusesThem) {
  LoadHall(0x20001, 0);  // a hall that takes no jobs: orders wait
  CPlayer* p = Rich(1, 50);
  p->m_bInstantPayment = 1;
  CBuilding* hall = Place("Plain", p, 20, 20);
  const int32_t serial = hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  EXPECT_GT(serial, 0);
  EXPECT_EQ(p->GetReserveTotal(0), 20);
  EXPECT_EQ(hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0), 0);  // 30 more not there
  EXPECT_EQ(p->GetReserveTotal(0), 20);
  EXPECT_EQ(hall->m_arrProductionQueue.GetCount(), 1);
  // A waiting order's prepaid cost is refunded in instant payment.
  EXPECT_TRUE(hall->CancelProduction(serial));
  EXPECT_EQ(p->GetReserveTotal(0), 50);
}

TEST_F(EconomyBuildingsTest, QueueOrdersAreCheckedAndCapped) {
  LoadHall(0x20001, 0);
  CPlayer* p = Rich(1, 0);
  CBuilding* hall = Place("Plain", p, 20, 20);
  EXPECT_EQ(hall->AddToProduction(0x7FFF0001u, -1, 0, 0, 0, 0), 0);  // no such record
  EXPECT_EQ(hall->AddToProduction(Id("Trooper"), 99, 0, 0, 0, 0), 0);  // no such design
  for (int32_t i = 0; i < CBuilding::kMaxProductionOrders; ++i) hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  EXPECT_EQ(hall->m_arrProductionQueue.GetCount(), CBuilding::kMaxProductionOrders);
  EXPECT_EQ(hall->AddToProduction(Id("Trooper"), -1, 1, 0, 0, 0), 0);
  // Front orders stand ahead of the others.
  hall->CancelProduction(hall->m_arrProductionQueue[5].m_nQueueNumber);
  hall->AddToProduction(Id("Trooper"), -1, 1, 0, 0, 0);
  EXPECT_EQ(hall->m_arrProductionQueue[0].m_nValue2, 1);
}

// Orders 425, 427 and 428 reach the building: records and slots checked,
// one job a slot, paid step by step, refunded when cancelled.
TEST_F(EconomyBuildingsTest, WeaponUpgradeOrdersArePaidAndRefunded) {
  LoadBuildingParameters({{"Defence", {{11, 60}}}});
  CPlayer* p = Rich(1, 100);
  CBuilding* b = Place("Plain", p, 20, 20);
  auto order = [&](uint16_t type, int32_t slot, ParamID first) {
    CCommand* c = new CCommand(type);
    c->m_nParam = slot;
    c->m_ParamIDs[0] = first;
    EXPECT_EQ(b->StartCommand(c, 1, 0), 1);
    c->Release();
  };
  order(425, 0, 0x7FFF0001u);  // no such record
  order(425, 4, Id("Defence"));  // no such slot
  EXPECT_TRUE(b->m_arrUpgradeJobs.IsEmpty());
  order(425, 1, Id("Defence"));
  order(425, 1, Id("Defence"));  // the slot has its job
  ASSERT_EQ(b->m_arrUpgradeJobs.GetCount(), 1);
  Tick(10);
  const int32_t paid = b->m_arrUpgradeJobs[0].m_Cost.m_nPaid[0];
  EXPECT_GT(paid, 0);
  EXPECT_LT(paid, 60);
  EXPECT_EQ(p->GetReserveTotal(0), 100 - paid);
  order(427, 1, Id("Trooper"));  // another upgrade: kept
  ASSERT_EQ(b->m_arrUpgradeJobs.GetCount(), 1);
  order(427, 1, 0);
  EXPECT_TRUE(b->m_arrUpgradeJobs.IsEmpty());
  EXPECT_EQ(p->GetReserveTotal(0), 100);
  order(425, 2, Id("Defence"));
  order(425, 3, Id("Defence"));
  Tick(5);
  order(428, 0, 0);
  EXPECT_TRUE(b->m_arrUpgradeJobs.IsEmpty());
  EXPECT_EQ(p->GetReserveTotal(0), 100);
  // A job runs to its end once paid.
  order(425, 0, Id("Defence"));
  Tick(80);
  EXPECT_TRUE(b->m_arrUpgradeJobs.IsEmpty());
  EXPECT_EQ(p->GetReserveTotal(0), 40);
}

// A construction record takes the type's build time and costs with the
// owner's building percentages, each combined (rounded, exact halves down)
// with the hired agents' bonus when the bonus's race mask holds the owner's
// race (1).
TEST_F(EconomyBuildingsTest, ConstructionRecordsCombineTheBuildingPercentagesWithTheAgentsRaceBonus) {
  LoadBuildingParameters({{"Plain", {{65, 100}, {61, 40}, {62, 200}, {63, 0}}}});
  struct Case {
    const char* name;
    int32_t timePercent, costPercent;  // set by mission scripts
    int32_t timeBonus, timeRaces, priceBonus, priceRaces;
    int32_t time, cost;  // the combined percentages
  } cases[] = {
      {"no agents", 100, 100, 0, 0, 0, 0, 100, 100},
      {"scripts only", 150, 110, 0, 0, 0, 0, 150, 110},
      {"agents for the owner's race", 150, 110, 50, 0x2, 80, 0x6, 75, 88},
      {"agents for another race", 150, 110, 50, 0x4, 80, 0x1, 150, 110},
      {"time bonus only", 100, 100, 60, 0x2, 80, 0, 60, 100},
      {"remainder 51 rounds up, 50 does not", 101, 101, 51, 0x2, 50, 0x2, 52, 50},
  };
  const CPlayerServices& services = GetPlayerServices();
  ASSERT_NE(services.initConstructionRecord, nullptr);
  CPlayer* p = AddPlayer(1);
  for (const Case& c : cases) {
    p->m_nBuildingTimePercent = c.timePercent;
    p->m_nBuildingCostPercent = c.costPercent;
    p->m_arrAgentEffects[1] = c.timeBonus;
    p->m_arrAgentEffects[2] = c.timeRaces;
    p->m_arrAgentEffects[3] = c.priceBonus;
    p->m_arrAgentEffects[4] = c.priceRaces;
    CCostProgress record;
    services.initConstructionRecord(Id("Plain"), p, &record);
    EXPECT_EQ(record.m_nKind, CCostProgress::KIND_BUILDING) << c.name;
    EXPECT_EQ(record.m_nTimePercent, c.time) << c.name;
    EXPECT_EQ(record.m_nPricePercent, c.cost) << c.name;
    EXPECT_EQ(record.m_nDuration, ScalePercent(100, c.time)) << c.name;
    EXPECT_EQ(record.m_nRequired[0], ScalePercent(40, c.cost)) << c.name;
    EXPECT_EQ(record.m_nRequired[1], ScalePercent(200, c.cost)) << c.name;
    EXPECT_EQ(record.m_nRequired[2], 0) << c.name;
  }
}

// Order 137 of a race that builds without robots places the site at once:
// paid step by step, or with instant payment paid when ordered (nothing is
// placed without the means).
TEST_F(EconomyBuildingsTest, BuildOrdersWithoutRobotsPlaceTheSiteAtOnce) {
  LoadBuildingParameters({{"Plain", {{69, static_cast<int32_t>(FindParamID("Frame"))}, {65, 10}, {61, 40}}},
                          {"Frame", {{67, 15}}}});
  CPlayer* p = Rich(1, 30);
  auto order = [&](int32_t cx, int32_t cy) {
    CCommand* c = new CCommand(137);
    c->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
    c->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
    c->m_ParamIDs[0] = Id("Plain");
    p->ExecutePlayerCommand(c, {});
    c->Release();
  };
  order(20, 20);
  CBuilding* site = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetBuildingKind(), 15);
  EXPECT_EQ(site->m_idStateTarget, Id("Plain"));
  EXPECT_EQ(p->GetReserveTotal(0), 30);
  p->m_bInstantPayment = 1;
  order(30, 30);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 30, 30), nullptr);
  EXPECT_EQ(p->GetReserveTotal(0), 30);
  p->StoreResourceWithReserve(0, 10);
  order(30, 30);
  CBuilding* paid = FindBuildingOnCell(m_World.get(), 30, 30);
  ASSERT_NE(paid, nullptr);
  EXPECT_EQ(paid->m_costTask.m_nPaid[0], 40);
  EXPECT_EQ(p->GetReserveTotal(0), 0);
}

TEST_F(EconomyBuildingsTest, DamagedQueuesAreRefused) {
  LoadHall(0x20001, 0);
  CPlayer* p = Rich(1, 0);
  CBuilding* hall = Place("Plain", p, 20, 20);
  hall->AddToProduction(Id("Trooper"), -1, 0, 0, 0, 0);
  hall->AddResearch(0, nullptr);
  struct Case {
    const char* what;
    void (*damage)(CBuilding*);
  } cases[] = {
      {"none", [](CBuilding*) {}},
      {"order of category 3", [](CBuilding* b) { b->m_arrProductionQueue[0].m_nProductKind = 3; }},
      {"cost share 5", [](CBuilding* b) { b->m_arrProductionQueue[0].m_Cost.m_nKind = 5; }},
      {"research cost share -2", [](CBuilding* b) { b->m_arrResearch[0].m_Cost.m_nKind = -2; }},
      {"too many orders",
       [](CBuilding* b) {
         CProductionEntry order;
         order.m_nProductKind = 2;
         for (int32_t i = 0; i <= CBuilding::kMaxProductionOrders; ++i) b->m_arrProductionQueue.Add(order);
       }},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> good = SaveObject(hall);
    CSerializable* copy = LoadObject(good, objtest::kVersionCurrent);
    ASSERT_NE(copy, nullptr);
    CBuilding* b = dynamic_cast<CBuilding*>(copy);
    c.damage(b);
    const std::vector<uint8_t> bad = SaveObject(b);
    b->Release();
    CSerializable* back = LoadObject(bad, objtest::kVersionCurrent);
    EXPECT_EQ(back == nullptr, std::string(c.what) != "none") << c.what;
    if (back) dynamic_cast<CBuilding*>(back)->Release();
  }
}

TEST_F(EconomyBuildingsTest, SaleValuesFollowHealthStockAndTheRace) {
  struct Case {
    const char* what;
    int32_t raceKinds, raceFlags;
    int32_t hpPercent;
    int32_t stored;  // of kind 1, in a storage
    int32_t expected[3];
  } cases[] = {
      {"full health: half the costs", 7, 0, 100, 0, {50, 15, 1}},  // 3 / 2 = 1.5: half down
      {"half health: a quarter", 7, 0, 50, 0, {25, 7, 1}},        // 7.5 down, 0.75 up
      {"a storage adds its stock", 7, 0, 100, 40, {50, 55, 1}},
      {"a race without kind 1", 5, 0, 100, 40, {50, 0, 1}},
      {"a race with flag 0x2000", 7, 0x2000, 100, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    LoadBuildingParameters({{"Alpha", {{4, c.raceKinds}, {5, c.raceFlags}}},
                            {"Plain", {{61, 100}, {62, 30}, {63, 3}, {7, 1000}, {108, c.stored ? 100 : 0}}}});
    CPlayer* p = AddPlayer(1);
    CBuilding* b = Make("Plain", p);
    b->m_nHP = b->GetMaxHP() * c.hpPercent / 100;
    const int32_t weights[3] = {1, 1, 1};
    DistributeResource(b->m_resStored, 1, c.stored, weights);
    int32_t out[3];
    CBuilding::GetSaleValue(b, out);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.expected[k]) << c.what << " kind " << k;
  }
}

TEST_F(EconomyBuildingsTest, SellingPaysOutWhenTheFrameIsGone) {
  LoadBuildingParameters({{"Alpha", {{4, 7}}},
                          {"Plain", {{69, static_cast<int32_t>(FindParamID("Frame"))}, {65, 10}, {61, 100}, {7, 1000}}}});
  CPlayer* p = Rich(1, 100);
  // A frame sold while it is built gives back exactly what was paid.
  CBuilding* site = PlaceConstructionSite(m_World.get(), p, Id("Plain"), 20, 20, 0, 1);
  ASSERT_NE(site, nullptr);
  Tick(3);
  const int32_t paid = site->m_costTask.m_nPaid[0];
  EXPECT_GT(paid, 0);
  EXPECT_EQ(site->Sell(), 1);
  Tick(2);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 20, 20), nullptr);
  EXPECT_EQ(p->GetReserveTotal(0), 100);
  // A standing building is taken apart by a frame, then half its costs paid.
  CBuilding* b = Place("Plain", p, 30, 30);
  b->m_nHP = b->GetMaxHP();
  EXPECT_EQ(b->Sell(), 1);
  EXPECT_NE(FindBuildingOnCell(m_World.get(), 30, 30), nullptr);
  Tick(3);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 30, 30), nullptr);
  EXPECT_EQ(p->GetReserveTotal(0), 150);
  EXPECT_EQ(b->Sell(), 0);  // gone from the map
}

}  // namespace
}  // namespace buildtest
