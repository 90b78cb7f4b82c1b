// A player's supply service (suppliers, waiting objects, ammunition depots)
// and its reserved building slots (paid before the building stands).
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/command.h"
#include "game/objects/cost_progress.h"
#include "game/objects/object_creation.h"
#include "game/units/specialists.h"
#include "game/units/supplier.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace supply_slots_test {

using namespace buildtest;

class SupplySlotsTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    // "Spread3" serves as an ammunition depot, "Plain" is ordered into a
    // reserved slot: 30/10/0, three ticks. The race keeps 1,000 of each kind
    // and up to four slots.
    LoadBuildingParameters({{"Spread3", {{67, 8}}},
                            {"Plain", {{68, 0x2}, {61, 30}, {62, 10}, {63, 0}, {65, 3}}},
                            {"Alpha", {{6, 4}, {8, 1000}, {9, 1000}, {10, 1000}}}});
    InstallSupplierService();
    owner = AddPlayer(1);
    other = AddPlayer(2);
  }

  template <class T = CUnit>
  T* Unit(const char* record, int32_t cx, int32_t cy, CPlayer* player = nullptr) {
    CPlayer* p = player ? player : owner;
    auto* u = dynamic_cast<T*>(CreateObjectForPlayer(Id(record), p, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (!u) return nullptr;
    u->m_nHP = 100;
    u->CreatePosition(m_World.get(), At(cx, cy), CDirection{}, 0, 0, 0);
    p->AddObject(u);
    m_Held.push_back(u);
    return u;
  }

  static CPosition At(int32_t cx, int32_t cy) {
    return CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
  }

  void Wait(CActive* object) {
    object->AddRef();
    owner->m_arrSupplyWaiting.push_back(object);
  }

  int32_t Stock(int32_t kind) {
    int32_t stock[3];
    owner->GetResourceAmounts(stock, 0, 1, nullptr);
    return stock[kind];
  }

  CPlayer* owner = nullptr;
  CPlayer* other = nullptr;
};

TEST_F(SupplySlotsTest, PassRefillsNearObjectsSendsIdleSuppliersAndQueuesTheRestAtDepots) {
  CSupplier* s = Unit<CSupplier>("Supplier", 10, 10);
  CUnit* near = Unit("Tank", 15, 10);  // 5 cells: within the supply range of 10
  CUnit* a = Unit("Tank", 30, 12);
  CUnit* b = Unit("Tank", 31, 12);
  CUnit* c = Unit("Tank", 32, 12);
  // The nearest depot is full (9 queued); of the other two the cheaper one
  // takes each object in turn, 768 dearer for every object it got.
  CBuilding* full = Place("Spread3", owner, 31, 14);
  CBuilding* d1 = Place("Spread3", owner, 30, 8);
  CBuilding* d2 = Place("Spread3", owner, 34, 8);
  for (int32_t i = 0; i < 9; ++i) full->AddLaunched(Unit("Tank", 40 + i, 40));
  for (CActive* o : {static_cast<CActive*>(near), static_cast<CActive*>(a), static_cast<CActive*>(b),
                     static_cast<CActive*>(c)})
    Wait(o);
  const int32_t supplies = GetSpecialistStatistics().supplies;
  owner->ServeSupplyRequests();
  EXPECT_EQ(GetSpecialistStatistics().supplies, supplies + 1);
  EXPECT_EQ(s->GetSupplyTarget(), a);  // the nearest waiting object
  EXPECT_TRUE(owner->m_arrSupplyWaiting.empty());
  EXPECT_EQ(full->m_arrLaunched.GetSize(), 9);
  ASSERT_EQ(d1->m_arrLaunched.GetSize(), 2);
  ASSERT_EQ(d2->m_arrLaunched.GetSize(), 1);
  EXPECT_EQ(d1->m_arrLaunched[0], a);
  EXPECT_EQ(d2->m_arrLaunched[0], b);
  EXPECT_EQ(d1->m_arrLaunched[1], c);
  // The next ten calls do nothing; the eleventh passes again.
  CUnit* late = Unit("Tank", 11, 10);
  Wait(late);
  for (int32_t i = 0; i < 10; ++i) owner->ServeSupplyRequests();
  EXPECT_EQ(owner->m_arrSupplyWaiting.size(), 1u);
  owner->ServeSupplyRequests();
  EXPECT_TRUE(owner->m_arrSupplyWaiting.empty());
  EXPECT_EQ(GetSpecialistStatistics().supplies, supplies + 2);
}

TEST_F(SupplySlotsTest, WaitingListKeepsItsObjectsWithoutHelpAndDropsGoneOnes) {
  CUnit* kept = Unit("Tank", 30, 30);
  CUnit* dead = Unit("Tank", 31, 30);
  CUnit* taken = Unit("Tank", 32, 30);
  for (CActive* o : {static_cast<CActive*>(kept), static_cast<CActive*>(dead), static_cast<CActive*>(taken)}) Wait(o);
  dead->m_nFlags &= ~OBJ_LIVE;
  // Taken over: the new owner's own check queues it there.
  taken->m_pPlayer = other;
  owner->ServeSupplyRequests();
  dead->m_nFlags |= OBJ_LIVE;
  ASSERT_EQ(owner->m_arrSupplyWaiting.size(), 1u);  // no supplier, no depot: kept
  EXPECT_EQ(owner->m_arrSupplyWaiting[0], kept);
  ASSERT_EQ(other->m_arrSupplyWaiting.size(), 1u);
  EXPECT_EQ(other->m_arrSupplyWaiting[0], taken);
  taken->m_pPlayer = owner;
  other->m_arrSupplyWaiting[0]->Release();
  other->m_arrSupplyWaiting.clear();
}

TEST_F(SupplySlotsTest, SecondSupplierKeepsAwayFromTheFirstOnesTarget) {
  CSupplier* first = Unit<CSupplier>("Supplier", 10, 10);
  CSupplier* second = Unit<CSupplier>("Supplier", 10, 20);
  CUnit* a = Unit("Tank", 30, 10);
  CUnit* b = Unit("Tank", 33, 10);   // 3 cells from a: inside half a supply range
  CUnit* c = Unit("Tank", 10, 60);   // farther from the second supplier than b
  for (CActive* o : {static_cast<CActive*>(a), static_cast<CActive*>(b), static_cast<CActive*>(c)}) Wait(o);
  first->SetSupplyTarget(a);
  EXPECT_EQ(owner->m_nSupplierCount, 2);
  EXPECT_EQ(owner->PickSupplyTarget(second), c);
  // With one supplier there are no busy circles: the nearest waiting
  // object is picked, the old target included.
  owner->RemoveObject(first, nullptr, 0);
  EXPECT_EQ(owner->m_nSupplierCount, 1);
  EXPECT_EQ(owner->PickSupplyTarget(second), a);
  owner->AddObject(first);
  first->SetSupplyTarget(nullptr);
}

// Which waiting object a supplier at (10, 20) picks next: the nearest, but
// with another supplier heading for A none within half a supply range (5
// cells) of A. A stands at (30, 10), C at (10, 60); B moves.
TEST_F(SupplySlotsTest, SupplierPicksTheNearestObjectOutsideTheOthersCircles) {
  struct Case {
    const char* what;
    bool otherHeadsForA;
    int32_t bx, by;
    int32_t picked;  // 0 A, 1 B, 2 C
  } cases[] = {
      {"one supplier: the nearest, A", false, 33, 10, 0},
      {"one supplier: B nearer than A", false, 20, 20, 1},
      {"A taken, B 3 cells from it passed over: C", true, 33, 10, 2},
      {"A taken, B 3 cells off on both axes passed over: C", true, 33, 13, 2},
      {"A taken, B 6 cells from it: B", true, 36, 10, 1},
      {"A taken, B nearer the picker than A and far from it: B", true, 20, 20, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    CSupplier* other = c.otherHeadsForA ? Unit<CSupplier>("Supplier", 30, 40) : nullptr;
    CSupplier* picker = Unit<CSupplier>("Supplier", 10, 20);
    CActive* objects[3] = {Unit("Tank", 30, 10), Unit("Tank", c.bx, c.by), Unit("Tank", 10, 60)};
    for (CActive* o : objects) Wait(o);
    if (other) other->SetSupplyTarget(objects[0]);
    EXPECT_EQ(owner->PickSupplyTarget(picker), objects[c.picked]);
    if (other) other->SetSupplyTarget(nullptr);
  }
}

// The depot an object waiting at (20, 20) is queued at: the least
// approximate distance plus 768 per object already queued; a depot with
// more than 8 queued is left out; equal costs keep the earlier depot.
TEST_F(SupplySlotsTest, WaitingObjectsGoToTheCheapestDepotWithRoom) {
  struct Depot {
    int32_t cx, cy, queued;
  };
  struct Case {
    const char* what;
    Depot first, second;
    int32_t chosen;  // 0 first, 1 second, -1 kept waiting
  } cases[] = {
      {"the nearer depot", {24, 20, 0}, {28, 20, 0}, 0},
      {"two queued outweigh 4 cells", {24, 20, 2}, {28, 20, 0}, 1},
      {"one queued does not", {24, 20, 1}, {28, 20, 0}, 0},
      {"nine queued: no candidate", {21, 20, 9}, {60, 20, 0}, 1},
      {"eight queued still takes it", {21, 20, 8}, {60, 20, 0}, 0},
      {"equal costs: the earlier", {24, 20, 0}, {16, 20, 0}, 0},
      {"both full: it waits", {24, 20, 9}, {16, 20, 9}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    CBuilding* depots[2] = {Place("Spread3", owner, c.first.cx, c.first.cy),
                            Place("Spread3", owner, c.second.cx, c.second.cy)};
    const int32_t queued[2] = {c.first.queued, c.second.queued};
    for (int32_t d = 0; d < 2; ++d)
      for (int32_t i = 0; i < queued[d]; ++i) depots[d]->AddLaunched(Unit("Tank", 40 + i, 40 + 2 * d));
    CUnit* waiting = Unit("Tank", 20, 20);
    Wait(waiting);
    owner->ServeSupplyRequests();
    for (int32_t d = 0; d < 2; ++d)
      EXPECT_EQ(depots[d]->m_arrLaunched.GetSize(), queued[d] + (c.chosen == d ? 1 : 0)) << "depot " << d;
    EXPECT_EQ(owner->m_arrSupplyWaiting.size(), c.chosen < 0 ? 1u : 0u);
  }
}

// Paid slots turn into their buildings in the step after the payment, one
// at a cell at a time; a slot whose place was taken meanwhile refunds what
// it collected; order 138 removes the newest slot of its type.
TEST_F(SupplySlotsTest, ReservedSlotsArePaidBuiltOrRefunded) {
  for (int32_t k = 0; k < 3; ++k) owner->StoreResourceWithReserve(k, 100);
  struct Case {
    const char* what;
    int32_t instant;
    int32_t stock;  // of kind 0 before the order
    int32_t slots;  // reserved after the order
  } cases[] = {
      {"step payment", 0, 100, 1},
      {"instant payment", 1, 100, 1},
      {"instant payment short of kind 0", 1, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner->m_bInstantPayment = c.instant;
    owner->TakeResource(0, Stock(0));
    owner->StoreResourceWithReserve(0, c.stock);
    const int32_t built = owner->m_arrStatistics[PLAYER_STAT_CREATED_BUILDINGS];
    const size_t buildings = owner->m_arrBuildings.size();
    CBuilding* placeholder = Make("Plain", owner);
    owner->AddPaidBuildingSite(Id("Plain"), 20, 20 + 4 * (&c - cases), 0, placeholder, 1000);
    ASSERT_EQ(owner->m_arrReservedSlots.size(), static_cast<size_t>(c.slots));
    Tick(6);
    EXPECT_TRUE(owner->m_arrReservedSlots.empty());
    EXPECT_EQ(owner->m_arrBuildings.size(), buildings + c.slots);
    EXPECT_EQ(owner->m_arrStatistics[PLAYER_STAT_CREATED_BUILDINGS], built + c.slots);
    EXPECT_EQ(Stock(0), c.stock - 30 * c.slots);
  }
  owner->m_bInstantPayment = 0;
  // Two slots at one cell: the earlier is built, the later refunds.
  owner->TakeResource(0, Stock(0));
  owner->StoreResourceWithReserve(0, 100);
  const int32_t kind1 = Stock(1);
  owner->AddPaidBuildingSite(Id("Plain"), 40, 40, 0, Make("Plain", owner), 1000);
  owner->AddPaidBuildingSite(Id("Plain"), 40, 40, 0, Make("Plain", owner), 1000);
  Tick(8);
  EXPECT_TRUE(owner->m_arrReservedSlots.empty());
  EXPECT_NE(FindBuildingOnCell(m_World.get(), 40, 40), nullptr);
  EXPECT_EQ(Stock(0), 70);
  EXPECT_EQ(Stock(1), kind1 - 10);
  // Order 138: the newest slot of the type goes with exactly what it paid.
  owner->AddPaidBuildingSite(Id("Plain"), 44, 40, 0, Make("Plain", owner), 1000);
  owner->AddPaidBuildingSite(Id("Plain"), 46, 40, 0, Make("Plain", owner), 1000);
  Tick();
  const int32_t paid = owner->m_arrReservedSlots[1].cost.m_nPaid[0];
  EXPECT_GT(paid, 0);
  const int32_t before = Stock(0);
  EXPECT_EQ(owner->RemoveReservedSlotForOrder(Id("Spread1")), 0u);  // not a paid-slot type
  EXPECT_EQ(owner->RemoveReservedSlotForOrder(Id("Plain")), Id("Plain"));
  ASSERT_EQ(owner->m_arrReservedSlots.size(), 1u);
  EXPECT_EQ(owner->m_arrReservedSlots[0].x, 44);
  EXPECT_EQ(Stock(0), before + paid);
}

// What taking a planned building back returns to the stock: a reserved
// slot exactly what it collected, whatever the payment mode; a robot order
// its paid amounts only in instant-payment mode and when asked; a robot
// order of another cell is not found and returns nothing.
TEST_F(SupplySlotsTest, TakingPlannedBuildingsBackRefundsByTheTable) {
  struct Case {
    const char* what;
    bool robot;
    int32_t instant, refund, ticks;
    int32_t returned;  // of kind 0; -1: what the slot collected
    bool found;
  } cases[] = {
      {"slot, instant payment", false, 1, 1, 0, 30, true},
      {"slot, step payment, one tick paid", false, 0, 1, 1, -1, true},
      {"slot, step payment, nothing paid yet", false, 0, 1, 0, 0, true},
      {"robot order, instant payment, refund asked", true, 1, 1, 0, 25, true},
      {"robot order, instant payment, no refund", true, 1, 0, 0, 0, true},
      {"robot order, step payment, refund asked", true, 0, 1, 0, 0, true},
      {"robot order of another cell", true, 1, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    owner->m_bInstantPayment = c.instant;
    for (int32_t k = 0; k < 3; ++k) owner->StoreResourceWithReserve(k, 100);
    const int32_t start = Stock(0);
    int32_t collected = 0;
    if (c.robot) {
      CCostProgress paid;
      paid.m_nPaid[0] = 25;
      owner->AddRobotBuildingSite(Id("Plain"), 20, 20, 0, 1000, nullptr, paid);
      EXPECT_EQ(owner->RemoveRobotBuildingOrder(Id("Plain"), c.found ? 20 : 21, 20, 0, c.refund), c.found ? 1 : 0);
      EXPECT_EQ(owner->m_arrRobotOrders.size(), c.found ? 0u : 1u);
    } else {
      owner->AddPaidBuildingSite(Id("Plain"), 20, 20, 0, Make("Plain", owner), 1000);
      Tick(c.ticks);
      ASSERT_EQ(owner->m_arrReservedSlots.size(), 1u);
      collected = owner->m_arrReservedSlots[0].cost.m_nPaid[0];
      EXPECT_EQ(Stock(0), start - collected);
      EXPECT_EQ(owner->RemoveReservedSlotForOrder(Id("Plain")), Id("Plain"));
      EXPECT_TRUE(owner->m_arrReservedSlots.empty());
    }
    const int32_t returned = Stock(0) - (start - collected);
    if (c.returned < 0) {
      EXPECT_GT(collected, 0);
      EXPECT_EQ(returned, collected);
    } else {
      EXPECT_EQ(returned, c.returned);
    }
  }
}

// Order 137 of a paid-slot type reserves the place; 138 takes it back.
TEST_F(SupplySlotsTest, BuildOrderOfAPaidTypeReservesItsPlace) {
  for (int32_t k = 0; k < 3; ++k) owner->StoreResourceWithReserve(k, 100);
  CCommand* order = new CCommand(137);
  order->m_ParamIDs[0] = Id("Plain");
  order->m_nValues[0] = 30 * 256 + 128;
  order->m_nValues[1] = 30 * 256 + 128;
  owner->ExecutePlayerCommand(order, {});
  order->Release();
  ASSERT_EQ(owner->m_arrReservedSlots.size(), 1u);
  EXPECT_EQ(owner->m_arrReservedSlots[0].x, 30);
  ASSERT_NE(owner->m_arrReservedSlots[0].pPlaceholder, nullptr);
  CCommand* cancel = new CCommand(138);
  cancel->m_ParamIDs[0] = Id("Plain");
  owner->ExecutePlayerCommand(cancel, {});
  cancel->Release();
  EXPECT_TRUE(owner->m_arrReservedSlots.empty());
  EXPECT_EQ(Stock(0), 100);
}

}  // namespace supply_slots_test
