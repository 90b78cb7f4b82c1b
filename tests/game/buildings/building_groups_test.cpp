// Groups, units inside, damage, capture, stacks, settling and toppling.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/units/build_robot.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

TEST_F(BuildingsTest, GroupShieldIsSharedHostFirst) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Make("Plain", p);
  CBuilding* a = Make("Plain", p);
  CBuilding* b = Make("Plain", p);
  CBuilding::JoinGroups(host, a);
  CBuilding::JoinGroups(host, b);
  host->m_Shield = CPool{10, 10};
  a->m_Shield = CPool{5, 10};
  b->m_Shield = CPool{0, 10};
  EXPECT_EQ(a->GetShield(), 15);
  EXPECT_EQ(b->GetMaxShield(), 30);
  // Shares of 9 / 2 = 4 to the host and the first member, then the last
  // point to the host.
  EXPECT_EQ(a->HitShield(nullptr, 9), 1);
  EXPECT_EQ(host->m_Shield.nValue, 5);
  EXPECT_EQ(a->m_Shield.nValue, 1);
  EXPECT_EQ(b->m_Shield.nValue, 0);
  EXPECT_EQ(host->m_pLastShieldHit, host);
  // A group without any shield left takes nothing.
  host->m_Shield.nValue = a->m_Shield.nValue = 0;
  EXPECT_EQ(host->HitShield(nullptr, 3), 0);
}

TEST_F(BuildingsTest, CaptureFightsTheLastUnitsFirst) {
  CPlayer* owner = AddPlayer(1);
  CPlayer* enemy = AddPlayer(2);
  CBuilding* bunker = Place("Bunker", owner, 20, 20);
  CTestTrooper* units[3] = {Trooper(owner, 5), Trooper(owner, 2), Trooper(owner, 2)};
  for (CTestTrooper* u : units) bunker->PutInside(u, 0);
  EXPECT_EQ(bunker->m_nSlotsUsed, 0x3);  // two crew slots, the third unit merely held
  CTestTrooper* attacker = Trooper(enemy, 6);
  EXPECT_FALSE(bunker->FightForCapture(attacker));
  ASSERT_EQ(bunker->InsideCount(), 1);
  EXPECT_EQ(bunker->InsideAt(0), units[0]);
  EXPECT_EQ(units[0]->m_nStrength, 3);
  EXPECT_EQ(attacker->m_nStrength, 0);
  EXPECT_EQ(bunker->m_pPlayer, owner);
  // A stronger attacker takes the building.
  CTestTrooper* second = Trooper(enemy, 4);
  EXPECT_TRUE(bunker->FightForCapture(second));
  EXPECT_EQ(bunker->m_pPlayer, enemy);
  EXPECT_EQ(bunker->InsideCount(), 0);
}

TEST_F(BuildingsTest, EmptiedNeutralFlaggedBuildingGoesToSlotZero) {
  CPlayer* neutral = AddPlayer(0);
  CPlayer* owner = AddPlayer(1);
  CBuilding* bunker = Place("Bunker", owner, 20, 20);
  CTestTrooper* u = Trooper(owner);
  bunker->PutInside(u, 0);
  bunker->RemoveInside(u);
  EXPECT_EQ(bunker->m_pPlayer, neutral);
  // Nothing changes when slot 0 already owns it.
  bunker->PutInside(u, 0);
  bunker->RemoveInside(u);
  EXPECT_EQ(bunker->m_pPlayer, neutral);
}

TEST_F(BuildingsTest, BadlyDamagedBuildingEvacuatesToItsGroup) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Bunker", p, 20, 20);
  CBuilding* roomy = Make("Bunker", p);
  CBuilding* crowded = Make("Bunker", p);
  CBuilding* weak = Make("Bunker", p);
  for (CBuilding* m : {roomy, crowded, weak}) CBuilding::JoinGroups(host, m);
  crowded->PutInside(Trooper(p), 0);
  weak->m_nHP = 50;  // under a tenth
  for (int i = 0; i < 3; ++i) host->PutInside(Trooper(p), 0);
  // 1000 hit points: 91 left is 9 per cent.
  host->HitHP(909, 0);
  EXPECT_EQ(host->InsideCount(), 0);
  // Fewest units first: roomy takes one, then roomy and crowded one each.
  EXPECT_EQ(roomy->InsideCount(), 2);
  EXPECT_EQ(crowded->InsideCount(), 2);
  EXPECT_EQ(weak->InsideCount(), 0);
  // At exactly a tenth nobody leaves.
  CBuilding* other = Place("Bunker", p, 30, 30);
  other->PutInside(Trooper(p), 0);
  other->HitHP(900, 0);
  EXPECT_EQ(other->InsideCount(), 1);
}

TEST_F(BuildingsTest, ModulesStackAQuarterTurnApart) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Host", p, 20, 20, 0);
  CBuilding* m1 = Place("Module", p, 20, 20);
  CBuilding* m2 = Place("Module", p, 20, 20);
  ASSERT_EQ(host->m_arrAttached.GetSize(), 2);
  EXPECT_EQ(m1->m_Pos.z, host->m_Pos.z + 300);
  EXPECT_EQ(m2->m_Pos.z, host->m_Pos.z + 300 + 256);
  EXPECT_EQ(m1->m_Dir.heading, 64);
  EXPECT_EQ(m2->m_Dir.heading, 128);
  EXPECT_EQ(m2->m_Pos.x, 20 * 256 + 128);
  // Removing the lower module lets the upper one settle into its place.
  const CPosition lower = m1->m_Pos;
  m1->Remove(1);
  EXPECT_TRUE(m2->m_nFlags & BUILDING_SETTLING);
  EXPECT_EQ(m2->m_ptMoveTarget, lower);
  EXPECT_EQ(m2->m_nMoveTargetDir, 64);
  // It waits 60 ticks, then moves max(1, 30 / 3) down and max(1, 8 / 2)
  // steps round per tick (256 down takes 26 ticks, the quarter turn 16),
  // and reports arrival in the tick after.
  int32_t ticks = 0;
  while (!m2->StepSettle() && ticks < 200) ++ticks;
  EXPECT_EQ(m2->m_Pos, lower);
  EXPECT_EQ(m2->m_Dir.heading, 64);
  EXPECT_EQ(ticks, 59 + 26);
}

TEST_F(BuildingsTest, KillingAStackHostThrowsItsModules) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Host", p, 20, 20, 0);
  CBuilding* m1 = Place("Module", p, 20, 20);
  CBuilding* m2 = Place("Module", p, 20, 20);
  m1->AddRef(), m2->AddRef();
  host->KillNow(nullptr);
  EXPECT_FALSE(host->m_nFlags & OBJ_LIVE);
  for (CBuilding* m : {m1, m2}) {
    EXPECT_TRUE(m->m_nFlags & BUILDING_FALLING);
    EXPECT_FALSE(m->m_nFlags & OBJ_LIVE);
    EXPECT_EQ(m->m_pHost, nullptr);
    // Two or more modules topple about a point beyond the footprint's edge,
    // here along the host's own direction (no weapon): +y.
    EXPECT_EQ(m->m_ptMoveTarget.x, 21 * 256);
    EXPECT_EQ(m->m_ptMoveTarget.y, 21 * 256 + 256);
  }
  // A falling module ignores being killed, then falls until it is gone.
  m1->KillNow(nullptr);
  EXPECT_TRUE(m1->m_nFlags & BUILDING_FALLING);
  for (int32_t i = 0; i < 400 && (m1->m_nFlags & OBJ_ON_GRID); ++i) m1->Update();
  EXPECT_FALSE(m1->m_nFlags & OBJ_ON_GRID);
  m1->Release(), m2->Release();
}

TEST_F(BuildingsTest, ALoneModuleSinksInPlace) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Host", p, 20, 20, 0);
  CBuilding* m = Place("Module", p, 20, 20);
  m->AddRef();
  host->KillNow(nullptr);
  EXPECT_EQ(m->m_ptMoveTarget, CPosition());
  const int32_t z = m->m_Pos.z;
  for (int32_t i = 0; i < 60; ++i) EXPECT_EQ(m->StepTopple(), 1);
  EXPECT_EQ(m->m_Pos.z, z - 20);
  int32_t ticks = 60;
  while (m->StepTopple()) ++ticks;
  // 300 above the ground: the 15th step of 20 reaches it, the 16th goes
  // below and removes the module.
  EXPECT_EQ(ticks, 60 + 14);
  EXPECT_FALSE(m->m_nFlags & OBJ_ON_GRID);
  m->Release();
}

TEST(BuildingTopple, TiltReachesAQuarterTurnAtTick64) {
  EXPECT_EQ(CBuilding::ToppleTilt(0), 0);
  EXPECT_EQ(CBuilding::ToppleTilt(62), 55);
  EXPECT_EQ(CBuilding::ToppleTilt(63), 56);
  EXPECT_EQ(CBuilding::ToppleTilt(64), 64);
  EXPECT_EQ(CBuilding::ToppleTilt(200), 64);
}

TEST_F(BuildingsTest, PowerConsumersStartSwitchedOff) {
  LoadBuildingParameters({{"Plain", {{106, 5}}}, {"Module", {{67, 1}}}});
  CPlayer* p = AddPlayer(1);
  EXPECT_EQ(Make("Plain", p)->m_bPowerOn, 0);
  EXPECT_EQ(Make("Module", p)->m_bPowerOn, 1);
  EXPECT_EQ(Make("Host", p)->m_bPowerOn, 1);
}

TEST_F(BuildingsTest, ChangeOfOwnerDropsProductionAndMovesUnits) {
  CPlayer* a = AddPlayer(1);
  CPlayer* b = AddPlayer(2);
  CBuilding* bunker = Place("Bunker", a, 20, 20);
  CTestTrooper* u = Trooper(a);
  bunker->PutInside(u, 0);
  CProductionEntry order;
  order.m_nQueueNumber = 7;
  order.m_Cost.m_nPaid[0] = 100;
  bunker->m_arrProductionQueue.Add(order);
  bunker->m_arrInProduction.Add(CSecondaryProductionEntry());
  const int32_t before = a->m_Reserve.m_nAmounts[0][0];
  bunker->SetOwner(b);
  EXPECT_EQ(bunker->m_pPlayer, b);
  EXPECT_TRUE(bunker->m_arrProductionQueue.IsEmpty());
  EXPECT_TRUE(bunker->m_arrInProduction.IsEmpty());
  EXPECT_EQ(a->m_Reserve.m_nAmounts[0][0], before);  // no refund
  EXPECT_EQ(u->m_pPlayer, b);
  EXPECT_EQ(std::count(b->m_arrBuildings.begin(), b->m_arrBuildings.end(), bunker), 1);
  EXPECT_EQ(std::count(a->m_arrBuildings.begin(), a->m_arrBuildings.end(), bunker), 0);
}

TEST_F(BuildingsTest, ConstructionSiteHatchesAfterItsBuildTime) {
  LoadBuildingParameters({{"Plain", {{69, static_cast<int32_t>(FindParamID("Frame"))}, {65, 5}}}});
  CPlayer* p = AddPlayer(1);
  CBuilding* site = PlaceConstructionSite(m_World.get(), p, Id("Plain"), 20, 20, 0, 1);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetBuildingKind(), 15);
  EXPECT_EQ(site->m_idStateTarget, Id("Plain"));
  // A second site on the same cell is refused.
  EXPECT_EQ(PlaceConstructionSite(m_World.get(), p, Id("Plain"), 20, 20, 0, 1), nullptr);
  Tick(5);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 20, 20), site);
  Tick(2);
  CBuilding* built = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->m_nParamID, Id("Plain"));
  EXPECT_EQ(p->m_arrBuildings.size(), 1u);
}

}  // namespace buildtest

namespace buildtest {

// A build robot without a unit script that is given order 44 near the site
// places the construction site for its owner and ends the order.
TEST_F(BuildingsTest, BuildRobotPlacesItsSite) {
  LoadBuildingParameters({{"Plain", {{69, static_cast<int32_t>(FindParamID("Frame"))}, {65, 5}}},
                          {"Trooper", {{0, static_cast<int32_t>(CLASS_BUILD_ROBOT)}, {99, 1}}}});
  RegisterBuildRobotClass();
  CPlayer* p = AddPlayer(1);
  CStoreable* made = CreateObjectForPlayer(Id("Trooper"), p, -1, 0);
  CActive* robot = dynamic_cast<CActive*>(made);
  ASSERT_NE(robot, nullptr);
  m_Held.push_back(robot);
  // Beside the site it starts building at once; the site goes up in the
  // building state, and the order ends when the robot is idle again.
  robot->CreatePosition(m_World.get(), CPosition{20 * 256 + 128, 19 * 256 + 128, 1000}, CDirection(), 0, 0, 0);
  CCommand* order = new CCommand(44);
  order->m_nValues[0] = 20 * 256 + 128;
  order->m_nValues[1] = 20 * 256 + 128;
  order->m_ParamIDs[0] = Id("Plain");
  robot->SetCommand(order, 0, 0, 0);
  order->Release();
  Tick(5);
  CBuilding* site = FindBuildingOnCell(m_World.get(), 20, 20);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->GetBuildingKind(), 15);
  EXPECT_EQ(site->m_pPlayer, p);
  EXPECT_EQ(robot->m_pCommand, nullptr);
}

// A socketed root (no production of its own) with a plugged hall that makes
// vehicles; one queued vehicle order at the root, 100 of kind 0 paid.
class GroupQueueTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    // The race stores up to 1000 of each kind, so refunds show.
    LoadBuildingParameters({{"Plugged", {{67, 7}, {72, 0x1}}}, {"Alpha", {{4, 7}, {8, 1000}, {9, 1000}, {10, 1000}}}});
    owner = AddPlayer(1);
    owner->m_bInstantPayment = 1;
    root = Place("Socketed", owner, 10, 10);
    hall = Place("Plugged", owner, 12, 10);
    ASSERT_EQ(hall->m_pHost, root);
    CProductionEntry order;
    order.m_nQueueNumber = 5;
    order.m_nProductKind = 1;
    order.m_Cost.m_nPaid[0] = 100;
    root->m_arrProductionQueue.Add(order);
  }
  int32_t Stored(int32_t kind) const {
    int32_t amounts[3];
    owner->GetResourceAmounts(amounts, 1, 1, nullptr);
    return amounts[kind];
  }
  CPlayer* owner = nullptr;
  CBuilding* root = nullptr;
  CBuilding* hall = nullptr;
};

TEST_F(GroupQueueTest, OrdersNobodyCanProduceAreDroppedWithARefund) {
  const int32_t before = Stored(0), before1 = Stored(1);
  // An infantry order the group never could make goes at the next merge;
  // the vehicle order stays while the hall is a member.
  CProductionEntry infantry;
  infantry.m_nQueueNumber = 6;
  infantry.m_nProductKind = 2;
  infantry.m_Cost.m_nPaid[1] = 30;
  root->m_arrProductionQueue.Add(infantry);
  root->MergeQueueIntoHost();
  ASSERT_EQ(root->m_arrProductionQueue.GetSize(), 1);
  EXPECT_EQ(root->m_arrProductionQueue[0].m_nQueueNumber, 5);
  EXPECT_EQ(Stored(1), before1 + 30);
  // The hall leaves: the vehicle order goes too, its 100 back to the owner.
  hall->Remove(1);
  EXPECT_TRUE(root->m_arrProductionQueue.IsEmpty());
  EXPECT_EQ(Stored(0), before + 100);
  // Without the up-front payment switch nothing is refunded.
  owner->m_bInstantPayment = 0;
  root->m_arrProductionQueue.Add(infantry);
  root->MergeQueueIntoHost();
  EXPECT_TRUE(root->m_arrProductionQueue.IsEmpty());
  EXPECT_EQ(Stored(0), before + 100);
  EXPECT_EQ(Stored(1), before1 + 30);
}

TEST_F(GroupQueueTest, AGoneRootHandsItsOrdersToAFormerMemberThatCanMakeThem) {
  const int32_t before = Stored(0);
  root->Remove(1);
  EXPECT_EQ(hall->m_pHost, nullptr);
  EXPECT_TRUE(root->m_arrProductionQueue.IsEmpty());
  ASSERT_EQ(hall->m_arrProductionQueue.GetSize(), 1);
  EXPECT_EQ(hall->m_arrProductionQueue[0].m_nQueueNumber, 5);
  EXPECT_EQ(Stored(0), before);
}

// A unit inside moves between the model's crew slots and out of them; a
// taken slot, one the model lacks and a unit not inside are refused.
TEST_F(BuildingsTest, SetCrewSlotMovesAUnitBetweenFreeSlots) {
  CPlayer* p = AddPlayer(1);
  CBuilding* bunker = Place("Bunker", p, 20, 20);
  CTestTrooper* a = Trooper(p);
  CTestTrooper* b = Trooper(p);
  CTestTrooper* c = Trooper(p);
  for (CTestTrooper* t : {a, b, c}) bunker->PutInside(t, 0);
  ASSERT_EQ(bunker->m_nSlotsUsed, 3);
  EXPECT_EQ(bunker->m_arrInside[2].m_nTask, -1);
  EXPECT_EQ(bunker->SetCrewSlot(c, MP_CSLOT1), 0);
  EXPECT_EQ(bunker->SetCrewSlot(c, MP_CSLOT1 + 2), 0);
  EXPECT_EQ(bunker->SetCrewSlot(Trooper(p), -1), 0);
  ASSERT_EQ(bunker->SetCrewSlot(a, -1), 1);
  EXPECT_EQ(bunker->m_nSlotsUsed, 2);
  ASSERT_EQ(bunker->SetCrewSlot(c, MP_CSLOT1), 1);
  EXPECT_EQ(bunker->m_nSlotsUsed, 3);
  EXPECT_EQ(bunker->m_arrInside[0].m_nTask, -1);
  EXPECT_EQ(bunker->m_arrInside[2].m_nTask, MP_CSLOT1);
}

}  // namespace buildtest
