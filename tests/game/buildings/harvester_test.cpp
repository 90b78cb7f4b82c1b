// Harvesters against real refineries, deposits and players: loading,
// the unload sequence, unload points, capture, the saved form and the
// harvester natives as compiled scripts call them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/players/object_template.h"
#include "game/saves/saves.h"
#include "game/script/script_native.h"
#include "game/units/harvester.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace harvester_test {

using namespace buildtest;

class HarvesterTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    owner = AddPlayer(1, 2);
  }

  CHarvester* Harvester(const char* record, int32_t x, int32_t y, CPlayer* player = nullptr) {
    auto* h = dynamic_cast<CHarvester*>(CreateObjectForPlayer(Id(record), player ? player : owner, -1, 0));
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    h->m_nHP = 100;
    CPosition p{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000};
    h->CreatePosition(m_World.get(), p, CDirection{}, 0, 0, 0);
    (player ? player : owner)->AddObject(h);  // the session's unit registration
    m_Held.push_back(h);
    return h;
  }

  CPassiveResource* Deposit(const char* record, int32_t cx, int32_t cy) {
    auto* d = dynamic_cast<CPassiveResource*>(CreateObjectByClassID(CLASS_PASSIVE_RESOURCE));
    EXPECT_NE(d, nullptr);
    d->SetTemplate(Id(record));
    CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    d->CreatePosition(m_World.get(), p, CDirection{}, 0, 0, 0);
    m_Held.push_back(d);
    return d;
  }

  // Ticks until the harvester is idle again (at most `limit`), noting every
  // change of its carried amounts.
  std::vector<std::pair<int32_t, int32_t>> RunDown(CHarvester* h, int32_t limit = 400) {
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int32_t i = 0; i < limit && h->GetState() != 0; ++i) {
      const std::pair<int32_t, int32_t> before{h->m_nCarried[0], h->m_nCarried[1]};
      Tick();
      if (std::pair<int32_t, int32_t>{h->m_nCarried[0], h->m_nCarried[1]} != before)
        seen.emplace_back(h->m_nCarried[0], h->m_nCarried[1]);
    }
    return seen;
  }

  CPlayer* owner = nullptr;
};

TEST_F(HarvesterTest, UnloadsTwentyTenTwentyTenThenEnds) {
  CBuilding* refinery = Place("Refinery", owner, 20, 20);
  CHarvester* h = Harvester("Harvester", refinery->m_Pos.x, refinery->m_Pos.y + 256);
  h->m_nCarried[0] = 30;
  h->m_nCarried[1] = 30;
  int32_t stock[3];
  owner->GetResourceAmounts(stock, 0, 1, nullptr);
  const int32_t before0 = stock[0], before1 = stock[1];
  ASSERT_TRUE(h->IsAtUnloadPoint(refinery));
  h->PostRequest(REQUEST_UNLOAD, 0, 0, 0, 0, 0, 0, refinery);
  EXPECT_EQ(h->GetState(), STATE_UNLOAD_BEGIN);
  EXPECT_TRUE(h->IsUnloading());
  const std::vector<std::pair<int32_t, int32_t>> expected = {{10, 30}, {0, 30}, {0, 10}, {0, 0}};
  EXPECT_EQ(RunDown(h), expected);
  EXPECT_EQ(h->GetState(), 0);
  EXPECT_EQ(h->m_pUnloadRefinery, nullptr);
  EXPECT_EQ(h->m_nUnloadPoint, -1);
  owner->GetResourceAmounts(stock, 0, 1, nullptr);
  EXPECT_EQ(stock[0] - before0, 30);
  EXPECT_EQ(stock[1] - before1, 30);
}

// A delivery station takes the load like a refinery. With both delivery
// bits it shows work for 150 ticks after it, counted on its work countdown
// (its door's counter stays); a hall with the first bit alone shows work by
// its jobs and, like a refinery, counts its own counter instead.
TEST_F(HarvesterTest, ADeliveryStationTakesTheLoadAndShowsWorkAfterIt) {
  struct Case {
    const char* record;
    bool station, showsWork;
  } cases[] = {{"DeliveryStation", true, true}, {"HarvestHall", true, false}, {"Refinery", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    CBuilding* b = Place(c.record, owner, 20, 20);
    EXPECT_EQ(b->IsDeliveryStation(), c.station);
    EXPECT_EQ(b->ShowsWorkAfterDeliveries(), c.showsWork);
    // The harvester stands at the point it would unload at.
    CHarvester* probe = Harvester("Harvester", b->m_Pos.x, b->m_Pos.y + 256);
    int32_t x = 0, y = 0, z = 0, d = 0;
    probe->ChooseUnloadPoint(b, &x, &y, &z, &d);
    probe->Remove(1);
    CHarvester* h = Harvester("Harvester", x, y);
    h->m_nCarried[0] = 20;
    ASSERT_TRUE(h->IsAtUnloadPoint(b));
    h->PostRequest(REQUEST_UNLOAD, 0, 0, 0, 0, 0, 0, b);
    int32_t tick = 0;
    for (; tick < 100 && h->m_nCarried[0] > 0; ++tick) Tick();
    ASSERT_EQ(h->m_nCarried[0], 0);
    EXPECT_EQ(b->m_nWorkTicks > 0, c.showsWork) << b->m_nWorkTicks;
    EXPECT_EQ(b->m_nCounter > 0, !c.showsWork) << b->m_nCounter;
    // A hall without jobs shows work only on the countdown.
    if (c.station) EXPECT_EQ(b->HallWorking(), c.showsWork);
    // It stops showing work once the countdown has run out.
    for (int32_t i = 0; i < 160; ++i) Tick();
    EXPECT_EQ(b->m_nWorkTicks, 0);
    if (!c.station) EXPECT_EQ(b->m_nCounter, 0);
    if (c.station) EXPECT_FALSE(b->HallWorking());
    b->Remove(1);
  }
}

TEST_F(HarvesterTest, RefusedRequestsLeaveItIdle) {
  CBuilding* refinery = Place("Refinery", owner, 20, 20);
  CBuilding* plain = Place("Plain", AddPlayer(3, 1), 30, 30);
  CPassiveResource* ore = Deposit("Ore", 10, 10);
  CHarvester* far = Harvester("Harvester", 40 * 256, 40 * 256);
  struct Case {
    const char* what;
    int32_t kind;
    CStoreable* target;
  } cases[] = {
      {"deposit out of reach", REQUEST_LOAD_DEPOSIT, ore},
      {"refinery out of reach", REQUEST_UNLOAD, refinery},
      {"not a refinery", REQUEST_UNLOAD, plain},
      {"water where there is none", REQUEST_LOAD_LIQUID, nullptr},
  };
  for (const Case& c : cases) {
    far->PostRequest(c.kind, 40 * 256, 40 * 256, 0, 0, 0, 0, c.target);
    EXPECT_EQ(far->GetState(), 0) << c.what;
    EXPECT_EQ(far->m_nLoadMode, 0) << c.what;
    EXPECT_EQ(far->m_pUnloadRefinery, nullptr) << c.what;
  }
}

TEST_F(HarvesterTest, LoadsUntilTheHoldIsFullAndDropsOtherKinds) {
  CPassiveResource* ore = Deposit("Ore", 10, 10);
  CHarvester* h = Harvester("Harvester", 11 * 256 + 128, 10 * 256 + 128);
  h->m_nCarried[1] = 95;
  ASSERT_TRUE(h->IsHarvestable(ore));
  ASSERT_TRUE(h->IsAtDeposit(ore));
  h->PostRequest(REQUEST_LOAD_DEPOSIT, 0, 0, 0, 0, 0, 0, ore);
  EXPECT_EQ(h->m_nCarried[1], 0);  // one kind at a time
  EXPECT_EQ(h->m_nLoadMode, 1);
  EXPECT_TRUE(h->IsHarvesting());
  RunDown(h);
  EXPECT_EQ(h->GetState(), 0);
  EXPECT_EQ(h->m_nCarried[0], 100);
  EXPECT_TRUE(h->IsFull());
  EXPECT_EQ(h->GetLoadPercent(), 100);
  EXPECT_EQ(ore->GetResourceAmount(), 900);
  EXPECT_EQ(h->m_pLoadSource, nullptr);
}

TEST_F(HarvesterTest, WithoutHoldItStoresAtOnceAndWaitsWhenStoresAreFull) {
  CPassiveResource* ore = Deposit("Ore", 10, 10);
  CHarvester* h = Harvester("Skimmer", 11 * 256 + 128, 10 * 256 + 128);
  h->PostRequest(REQUEST_LOAD_DEPOSIT, 0, 0, 0, 0, 0, 0, ore);
  Tick(20);
  int32_t stock[3];
  owner->GetResourceAmounts(stock, 0, 1, nullptr);
  EXPECT_GT(stock[0], 0);
  EXPECT_EQ(h->m_nCarried[0], 0);
  // Full stores: it keeps at most a step's worth and goes on loading.
  owner->StoreResourceWithReserve(0, 100000);
  Tick(40);
  EXPECT_GE(h->m_nCarried[0], 2);
  EXPECT_LE(h->m_nCarried[0], 11);
  const int32_t left = ore->GetResourceAmount();
  Tick(20);
  EXPECT_EQ(ore->GetResourceAmount(), left);
  EXPECT_EQ(h->GetState(), STATE_LOADING);
  EXPECT_TRUE(h->OwnerLacksStorage());
}

TEST_F(HarvesterTest, ChoosesTheLeastUsedUnloadPoint) {
  CBuilding* refinery = Place("Refinery2", owner, 20, 20);
  int32_t x0, y0, z, d, x1, y1;
  CHarvester* first = Harvester("Harvester", 10 * 256, 10 * 256);
  first->SetTargetRefinery(refinery);
  first->ChooseUnloadPoint(refinery, &x0, &y0, &z, &d);
  EXPECT_GE(first->m_nUnloadPoint, 0);
  CHarvester* second = Harvester("Harvester", 10 * 256, 12 * 256);
  second->SetTargetRefinery(refinery);
  second->ChooseUnloadPoint(refinery, &x1, &y1, &z, &d);
  EXPECT_NE(second->m_nUnloadPoint, first->m_nUnloadPoint);
  EXPECT_NE(std::make_pair(x0, y0), std::make_pair(x1, y1));
  EXPECT_FALSE(second->IsUnloadPointTaken(refinery));
  // Setting the refinery again forgets the chosen point.
  second->SetTargetRefinery(refinery);
  EXPECT_EQ(second->m_nUnloadPoint, -1);
}

TEST_F(HarvesterTest, CapturedByAnotherRaceItReportsNothing) {
  CBuilding* refinery = Place("Refinery", owner, 20, 20);
  CPassiveResource* ore = Deposit("Ore", 10, 10);
  CHarvester* h = Harvester("Harvester", 11 * 256 + 128, 10 * 256 + 128);
  h->m_nCarried[0] = 40;
  h->SetTargetRefinery(refinery);
  h->SetTargetResource(ore);
  h->SetOwner(AddPlayer(3, 1));
  EXPECT_EQ(h->GetResourceAmount(), 0);
  EXPECT_EQ(h->GetResourceCapacity(), 0);
  EXPECT_EQ(h->GetTargetRefinery(), nullptr);
  EXPECT_EQ(h->GetTargetResource(), nullptr);
  EXPECT_FALSE(h->IsHarvestable(ore));
  h->PostRequest(REQUEST_LOAD_DEPOSIT, 0, 0, 0, 0, 0, 0, ore);
  EXPECT_EQ(h->GetState(), 0);
  EXPECT_EQ(h->m_nLoadMode, 0);
}

TEST_F(HarvesterTest, SavedFormRoundTripsAndRefusesDamage) {
  CBuilding* refinery = Place("Refinery", owner, 20, 20);
  CPassiveResource* ore = Deposit("Ore", 10, 10);
  CHarvester* h = Harvester("Harvester", 11 * 256 + 128, 10 * 256 + 128);
  h->PostRequest(REQUEST_LOAD_DEPOSIT, 0, 0, 0, 0, 0, 0, ore);
  Tick(5);
  h->SetTargetRefinery(refinery);
  h->SetResourceCell(3000, 4000);
  h->m_nUnloadPoint = 0;
  const std::vector<uint8_t> bytes = SaveObject(h);
  auto* back = dynamic_cast<CHarvester*>(LoadObject(bytes, SAVE_VERSION_TAG));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(HashOf(back), HashOf(h));
  EXPECT_EQ(back->m_nLoadMode, 1);
  EXPECT_EQ(back->m_nUnloadPoint, 0);
  back->ReleaseLinks();
  back->Release();
  // A load mode outside 0..2 is refused.
  h->m_nLoadMode = 7;
  EXPECT_EQ(LoadObject(SaveObject(h), SAVE_VERSION_TAG), nullptr);
  h->m_nLoadMode = 1;
}

// Units with a store of their own fill it while idle from a deposit near
// them; being busy or moving away starts a new wait or a new search.
TEST_F(HarvesterTest, IdleUnitsGatherIntoTheirOwnStore) {
  CPassiveResource* crystal = Deposit("Crystal", 10, 10);
  auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(Id("Gatherer"), owner, -1, 0));
  ASSERT_NE(u, nullptr);
  u->m_nHP = 100;
  u->CreatePosition(m_World.get(), CPosition{10 * 256 + 128, 12 * 256 + 128, 1000}, CDirection{}, 0, 0, 0);
  m_Held.push_back(u);
  u->m_nFlags |= UNIT_ACTED;  // as after its last order
  Tick(2);
  EXPECT_EQ(u->m_pResourceSource, crystal);
  EXPECT_EQ(u->m_nCarriedResources, 3);
  Tick(20);
  EXPECT_EQ(u->m_nCarriedResources, 10);  // capped at the capacity
  EXPECT_EQ(crystal->GetResourceAmount(), 1000 - 12);
  EXPECT_TRUE(u->m_nFlags & UNIT_DISPLAY_CHANGED);
  // A busy unit waits 30 ticks once idle again.
  u->m_nCarriedResources = 0;
  u->SetState(7);  // entrenching, without an animation it ends at once
  u->StepState();
  ASSERT_EQ(u->GetState(), 0);
  Tick(29);
  EXPECT_EQ(u->m_nCarriedResources, 0);
  Tick(2);
  EXPECT_EQ(u->m_nCarriedResources, 3);
  // 255 units from the last search point it keeps its deposit; 256 and it
  // searches again from where it stands.
  u->m_LastSearchPoint = u->m_Pos;
  u->m_LastSearchPoint.x = static_cast<uint16_t>(u->m_Pos.x - 255);
  u->m_nFlags |= UNIT_ACTED;
  u->m_nResourceCountdown = 0;
  u->StepState();
  EXPECT_EQ(u->m_pResourceSource, crystal);
  u->m_LastSearchPoint.x = static_cast<uint16_t>(u->m_Pos.x - 256);
  u->m_nFlags |= UNIT_ACTED;
  u->m_nResourceCountdown = 0;
  u->StepState();
  EXPECT_EQ(u->m_LastSearchPoint.x, u->m_Pos.x);
  u->FillResources();
  EXPECT_EQ(u->m_nCarriedResources, 10);
}

// The natives through their gates: a receiver that is no harvester gets 0
// and leaves out arguments alone.
TEST_F(HarvesterTest, NativesCheckTheirReceiver) {
  scriptapitest::Lib();
  CBuilding* refinery = Place("Refinery", owner, 20, 20);
  CHarvester* h = Harvester("Harvester", refinery->m_Pos.x, refinery->m_Pos.y + 256);
  h->m_nCarried[0] = 50;
  const uint32_t hh = UnitScriptHandle(h), hb = UnitScriptHandle(refinery);
  auto call = [](int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced) << index;
    return r.eax;
  };
  constexpr int32_t kHasLoad = 707, kIsRefinery = 704, kUnload = 718, kSetRefinery = 686, kGetRefinery = 685,
                    kGetPoint = 689, kIsUnloading = 716, kLoadPercent = 706;
  EXPECT_EQ(call(kHasLoad, {hh}), 1u);
  EXPECT_EQ(call(kHasLoad, {hb}), 0u);
  EXPECT_EQ(call(kLoadPercent, {hh}), 50u);
  EXPECT_EQ(call(kIsRefinery, {hh, hb}), 1u);
  const uint32_t out = scriptlib::GuestText("abcdefgh");
  call(kGetPoint, {hb, out, out + 4});
  EXPECT_EQ(scriptlib::GuestString(out), "abcdefgh");
  call(kUnload, {hh, 0});
  EXPECT_EQ(call(kIsUnloading, {hh}), 0u);
  call(kSetRefinery, {hh, hb});
  EXPECT_EQ(call(kGetRefinery, {hh}), hb);
  call(kUnload, {hh, hb});
  EXPECT_EQ(call(kIsUnloading, {hh}), 1u);
}

// Harvesters standing on the map, in block order.
std::vector<CHarvester*> HarvestersOn(CWorld* world) {
  std::vector<CHarvester*> found;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (auto* h = dynamic_cast<CHarvester*>(o)) found.push_back(h);
  return found;
}

void AddDesign(CPlayer* player, const char* chassis) {
  CObjectTemplate design;
  design.m_Chassis = Id(chassis);
  player->m_pGamePlayer->AddTemplate(design, nullptr);
}

// A refinery or delivery station with the free-harvester ability placed for
// the first time brings one harvester of the owner's first harvester
// design, at its "PRODUCT" point (the model's, else the owner's fake slot),
// assigned to it.
TEST_F(HarvesterTest, AFirstRefineryBringsItsFreeHarvester) {
  struct Case {
    const char* what;
    const char* record;
    int32_t ability;
    bool design;
    bool fakeSlot;
    int32_t fromLevel;
    bool expected;
    int32_t dx, dy;
    uint8_t direction;
  } cases[] = {
      {"model's product point", "Refinery2", 0x1000, true, false, 0, true, 0, 200, 0},
      {"fake slot of a model without it", "Refinery", 0x1000, true, true, 0, true, -300, 0, 64},
      {"no product point at all", "Refinery", 0x1000, true, false, 0, false, 0, 0, 0},
      {"without the ability", "Refinery2", 0, true, false, 0, false, 0, 0, 0},
      {"no harvester design", "Refinery2", 0x1000, false, false, 0, false, 0, 0, 0},
      {"placed from a level", "Refinery2", 0x1000, true, false, 1, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    BuildingsTest::SetUp();
    LoadBuildingParameters({{c.record, {{67, 5}, {68, c.ability}}}});
    owner = AddPlayer(1, 2);
    // Designs before the harvester's: a non-harvester, then the skimmer,
    // which is the one made.
    AddDesign(owner, "Gatherer");
    if (c.design) {
      AddDesign(owner, "Skimmer");
      AddDesign(owner, "Harvester");
    }
    if (c.fakeSlot) owner->AddBuildingFakeSlot(Id(c.record), MP_PRODUCT, -300, 0, 0, 64, -128, 128);
    CBuilding* refinery = Make(c.record, owner);
    refinery->m_pWorld = nullptr;
    refinery->CreatePosition(m_World.get(), CPosition{20 * 256 + 128, 20 * 256 + 128, 1000}, CDirection{}, c.fromLevel,
                             0, 0);
    const std::vector<CHarvester*> made = HarvestersOn(m_World.get());
    ASSERT_EQ(made.size(), c.expected ? 1u : 0u);
    if (!c.expected) continue;
    CHarvester* h = made[0];
    m_Held.push_back(h);
    h->AddRef();
    EXPECT_EQ(h->m_nParamID, Id("Skimmer"));
    EXPECT_EQ(h->m_pPlayer, owner);
    EXPECT_EQ(h->GetTargetRefinery(), refinery);
    EXPECT_EQ(h->m_Pos.x, refinery->m_Pos.x + c.dx);
    EXPECT_EQ(h->m_Pos.y, refinery->m_Pos.y + c.dy);
    EXPECT_EQ(h->m_Dir.heading, c.direction);
    // Taken off the map and placed again: no second harvester.
    refinery->m_nFlags |= BUILDING_PLACED_AGAIN;
    refinery->Remove(0);
    refinery->CreatePosition(m_World.get(), CPosition{30 * 256 + 128, 30 * 256 + 128, 1000}, CDirection{}, 0, 0, 0);
    EXPECT_EQ(HarvestersOn(m_World.get()).size(), 1u);
  }
}

}  // namespace harvester_test
