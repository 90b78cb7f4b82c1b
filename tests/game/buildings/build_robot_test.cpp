// Build robots against real buildings and players: building through states
// 31..33, the repair search and its thresholds, repairing, claims between
// robots, capture, the saved form and the natives as compiled scripts call
// them.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/saves/saves.h"
#include "game/script/script_native.h"
#include "game/units/build_robot.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace build_robot_test {

using namespace buildtest;

class RobotWorkTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    owner = AddPlayer(1);
  }

  CBuildRobot* Robot(int32_t cx, int32_t cy, const char* record = "Robot", CPlayer* player = nullptr) {
    auto* r = dynamic_cast<CBuildRobot*>(CreateObjectForPlayer(buildtest::Id(record), player ? player : owner, -1, 0));
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    r->m_nHP = 100;
    CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    r->CreatePosition(m_World.get(), p, CDirection{}, 0, 0, 0);
    (player ? player : owner)->AddObject(r);
    m_Held.push_back(r);
    return r;
  }

  // A placed building at a share of its 1000 hit points.
  CBuilding* Damaged(int32_t cx, int32_t cy, int32_t hp) {
    CBuilding* b = Place("Plain", owner, cx, cy);
    b->m_nHP = hp;
    return b;
  }

  int32_t RunDown(CBuildRobot* r, int32_t limit = 400) {
    int32_t ticks = 0;
    for (; ticks < limit && r->GetState() != 0; ++ticks) Tick();
    return ticks;
  }

  CPlayer* owner = nullptr;
};

TEST_F(RobotWorkTest, BuildsFromABorderCellAndRefusesElsewhere) {
  const int32_t before = GetBuildRobotStatistics().sitesPlaced;
  CBuildRobot* r = Robot(20, 20);
  // Too far from the site: request 23 is refused and the construction object
  // released.
  r->SetBuildTarget(30 * 256 + 128, 30 * 256 + 128, 0, buildtest::Id("Plain"));
  ASSERT_NE(r->m_pConstruction, nullptr);
  EXPECT_FALSE(r->IsAtBuildPlace());
  r->PostRequest(REQUEST_START_BUILDING);
  EXPECT_EQ(r->GetState(), 0);
  EXPECT_EQ(r->m_pConstruction, nullptr);
  // From the cell beside the site it builds: 31, 32, 33, then idle with the
  // building standing.
  r->SetBuildTarget(21 * 256 + 128, 20 * 256 + 128, 0, buildtest::Id("Plain"));
  EXPECT_TRUE(r->IsAtBuildPlace());
  EXPECT_EQ(r->GetBuildDirection(), 64);  // towards +x
  int32_t x, y, z;
  r->GetBuildPosition(&x, &y, &z);
  EXPECT_EQ((x >> 8) == 21 && (y >> 8) == 20, false);  // never the site's own cell
  r->PostRequest(REQUEST_START_BUILDING);
  EXPECT_EQ(r->GetState(), STATE_BUILD_START);
  EXPECT_TRUE(r->IsBuilding());
  RunDown(r);
  EXPECT_EQ(r->GetState(), 0);
  EXPECT_EQ(r->m_pConstruction, nullptr);
  EXPECT_EQ(GetBuildRobotStatistics().sitesPlaced, before + 1);
  bool standing = false;
  for (CActive* b : owner->m_arrBuildings) standing = standing || (b->CellX() == 21 && b->CellY() == 20);
  EXPECT_TRUE(standing);
  // Request 24 drops a construction object without building.
  r->SetBuildTarget(25 * 256 + 128, 20 * 256 + 128, 0, buildtest::Id("Plain"));
  r->PostRequest(REQUEST_CANCEL_BUILDING);
  EXPECT_EQ(r->m_pConstruction, nullptr);
}

// The search's thresholds: 90 per cent is not worn enough to be found but
// still accepted by a repair request; the range is exclusive.
TEST_F(RobotWorkTest, RepairSearchThresholds) {
  CBuildRobot* r = Robot(10, 10);
  const int32_t cx = r->m_Pos.x, cy = r->m_Pos.y;
  CBuilding* ninety = Damaged(12, 10, 900);
  EXPECT_EQ(r->FindRepairTarget(cx, cy), nullptr);
  EXPECT_TRUE(r->CanRepair(ninety));
  ninety->m_nHP = 890;
  EXPECT_EQ(r->FindRepairTarget(cx, cy), ninety);
  // Value 102 is 10 cells: exactly 2560 away is out, 2559 in.
  EXPECT_EQ(r->FindRepairTarget(ninety->m_Pos.x - 2560, ninety->m_Pos.y), nullptr);
  EXPECT_EQ(r->FindRepairTarget(ninety->m_Pos.x - 2559, ninety->m_Pos.y), ninety);
  // Script points far off the map find nothing (and do not wrap).
  EXPECT_EQ(r->FindRepairTarget(INT32_MIN, INT32_MIN), nullptr);
  EXPECT_EQ(r->FindRepairTarget(INT32_MAX, INT32_MAX), nullptr);
  // A building at full health, a foreign one, and the robot itself are not
  // repaired.
  ninety->m_nHP = 1000;
  EXPECT_FALSE(r->CanRepair(ninety));
  CPlayer* other = AddPlayer(2);
  CBuilding* foreign = Place("Plain", other, 14, 10);
  foreign->m_nHP = 100;
  EXPECT_FALSE(r->CanRepair(foreign));
  r->m_nHP = 10;
  EXPECT_FALSE(r->CanRepair(r));
  // A robot without the repair bit repairs nothing.
  ninety->m_nHP = 100;
  EXPECT_FALSE(Robot(30, 30, "Builder")->CanRepair(ninety));
}

TEST_F(RobotWorkTest, RepairsStepByStepUntilFullThenStops) {
  const CBuildRobotStatistics before = GetBuildRobotStatistics();
  CBuildRobot* r = Robot(10, 10);
  CBuilding* b = Damaged(11, 10, 960);
  ASSERT_TRUE(r->IsInRepairReach(b));
  r->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  ASSERT_EQ(r->GetState(), STATE_REPAIRING);
  EXPECT_TRUE(r->IsRepairing());
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < 20 && r->GetState() != 0; ++i) {
    const int32_t hp = b->m_nHP;
    Tick();
    if (b->m_nHP != hp) seen.push_back(b->m_nHP);
  }
  // 15 a step, the last step only what is missing.
  EXPECT_EQ(seen, (std::vector<int32_t>{975, 990, 1000}));
  EXPECT_EQ(r->GetState(), 0);
  EXPECT_EQ(r->m_pRepairTarget, nullptr);
  EXPECT_EQ(GetBuildRobotStatistics().hitPointsRestored, before.hitPointsRestored + 40);
  // Out of reach the request is refused.
  b->m_nHP = 500;
  CBuildRobot* far = Robot(20, 20);
  far->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  EXPECT_EQ(far->GetState(), 0);
}

TEST_F(RobotWorkTest, ASecondRobotLeavesAClaimedTargetAlone) {
  CBuildRobot* first = Robot(10, 10);
  CBuildRobot* second = Robot(12, 10);
  CBuilding* b = Damaged(11, 10, 500);
  EXPECT_TRUE(second->CanRepair(b));
  first->ClaimObject(b);
  EXPECT_TRUE(second->CanRepair(b));  // claimed, but not yet repairing
  first->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  ASSERT_EQ(first->GetState(), STATE_REPAIRING);
  EXPECT_FALSE(second->CanRepair(b));
  EXPECT_TRUE(first->CanRepair(b));
  EXPECT_EQ(second->FindRepairTarget(second->m_Pos.x, second->m_Pos.y), nullptr);
}

TEST_F(RobotWorkTest, HoveringRobotStopsWhenItsTargetLeavesTheHeightBand) {
  CBuildRobot* r = Robot(11, 10);
  CBuilding* b = Damaged(11, 10, 500);
  r->m_nMovementKind = MOVEMENT_HOVER;
  r->SetPosition(CPosition{b->m_Pos.x, b->m_Pos.y, r->m_Pos.z}, r->m_Dir);
  // Over the building: the band is its top height -16 .. +48 (no flight
  // height without the movement layer).
  const int32_t top = b->GetCellTopHeight(b->CellX(), b->CellY());
  ASSERT_EQ(r->m_Pos.x, b->m_Pos.x);
  ASSERT_EQ(r->m_Pos.y, b->m_Pos.y);
  struct Case {
    int32_t dz;
    bool reach;
  };
  for (const Case& c : {Case{-16, false}, Case{-15, true}, Case{47, true}, Case{48, false}}) {
    r->m_Pos.z = static_cast<uint16_t>(top + c.dz);
    EXPECT_EQ(r->IsInRepairReach(b), c.reach) << c.dz;
  }
  r->m_Pos.z = static_cast<uint16_t>(top);
  r->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  ASSERT_EQ(r->GetState(), STATE_REPAIRING);
  Tick();
  r->m_Pos.z = static_cast<uint16_t>(top + 100);
  Tick();
  EXPECT_EQ(r->m_pRepairTarget, nullptr);
  RunDown(r, 10);
  EXPECT_EQ(r->GetState(), 0);
}

TEST_F(RobotWorkTest, CapturedRobotForgetsItsWork) {
  CBuildRobot* r = Robot(10, 10);
  CBuilding* b = Damaged(11, 10, 500);
  r->SetBuildTarget(20 * 256, 20 * 256, 0, buildtest::Id("Plain"));
  r->ClaimObject(b);
  r->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  ASSERT_NE(r->m_pRepairTarget, nullptr);
  r->SetOwner(AddPlayer(2));
  EXPECT_EQ(r->m_idBuildType, 0u);
  EXPECT_EQ(r->m_pConstruction, nullptr);
  EXPECT_EQ(r->m_pRepairTarget, nullptr);
  EXPECT_EQ(r->m_pClaimed, nullptr);
}

// An order to build takes a robot off the drive to its idle repair at once:
// the claim is dropped and the site becomes its target (the program-run
// build panel test sees it build there).
TEST_F(RobotWorkTest, ABuildOrderTakesTheRobotOffItsIdleRepairDrive) {
  CBuildRobot* r = Robot(10, 10);
  CBuilding* worn = Damaged(16, 10, 500);
  r->ClaimObject(worn);
  r->SetState(STATE_MOVING);  // on its way to the repair
  CCommand* order = new CCommand(44);
  order->m_nValues[0] = 11 * 256 + 128, order->m_nValues[1] = 10 * 256 + 128;
  order->m_ParamIDs[0] = buildtest::Id("Plain");
  r->SetCommand(order, 0, 0, 0);
  order->Release();
  EXPECT_EQ(r->GetClaimedObject(), nullptr);
  EXPECT_NE(r->m_pConstruction, nullptr);
  EXPECT_EQ(r->m_nBuildCellX, 11);
  // Another unit state (here building) is left to end first.
  CBuildRobot* busy = Robot(10, 12);
  busy->ClaimObject(worn);
  busy->SetState(STATE_BUILDING);
  order = new CCommand(44);
  order->m_nValues[0] = 11 * 256 + 128, order->m_nValues[1] = 12 * 256 + 128;
  order->m_ParamIDs[0] = buildtest::Id("Plain");
  busy->SetCommand(order, 0, 0, 0);
  order->Release();
  EXPECT_EQ(busy->GetClaimedObject(), worn);
  EXPECT_EQ(busy->m_pConstruction, nullptr);
}

// A robot building order (44) that ends without its site gives the owner's
// payment back; one carried out leaves nothing behind.
TEST_F(RobotWorkTest, EndedBuildOrderDropsItsReservation) {
  // A player of the race with stores (the refund needs room).
  CPlayer* payer = AddPlayer(2, 2);
  CBuildRobot* r = Robot(10, 10, "Robot", payer);
  payer->m_bInstantPayment = true;
  int32_t before[3], after[3];
  payer->GetResourceAmounts(before, 0, 1, nullptr);
  CCostProgress cost;
  cost.m_nPaid[0] = 30;
  payer->AddRobotBuildingSite(buildtest::Id("Plain"), 20, 20, 0, 1000, nullptr, cost);
  CCommand* order = new CCommand(44);
  order->m_nValues[0] = 20 * 256 + 128, order->m_nValues[1] = 20 * 256 + 128;
  order->m_ParamIDs[0] = buildtest::Id("Plain");
  r->EndCommand(order);
  order->Release();
  EXPECT_TRUE(payer->m_arrRobotOrders.empty());
  payer->GetResourceAmounts(after, 0, 1, nullptr);
  EXPECT_EQ(after[0], before[0] + 30);
}

TEST_F(RobotWorkTest, SavedFormRoundTripsAndRefusesDamage) {
  CBuildRobot* r = Robot(10, 10);
  CBuilding* b = Damaged(11, 10, 500);
  r->SetBuildTarget(20 * 256, 21 * 256, 64, buildtest::Id("Plain"));
  r->ClaimObject(b);
  r->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, b);
  Tick();
  const std::vector<uint8_t> bytes = SaveObject(r);
  auto* back = dynamic_cast<CBuildRobot*>(LoadObject(bytes, SAVE_VERSION_TAG));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(HashOf(back), HashOf(r));
  EXPECT_EQ(back->m_nBuildCellX, 20);
  EXPECT_EQ(back->m_nBuildCellY, 21);
  EXPECT_EQ(back->m_nBuildDirection, 64);
  EXPECT_EQ(back->m_idBuildType, buildtest::Id("Plain"));
  EXPECT_NE(back->m_pConstruction, nullptr);
  EXPECT_NE(back->m_pRepairTarget, nullptr);
  back->ReleaseLinks();
  back->Release();
  // A negative countdown is refused.
  r->m_nRepairCountdown = -5;
  EXPECT_EQ(LoadObject(SaveObject(r), SAVE_VERSION_TAG), nullptr);
  r->m_nRepairCountdown = 1;
}

// The natives through their gates: a receiver that is no build robot gets
// 0 and leaves out arguments alone.
TEST_F(RobotWorkTest, NativesCheckTheirReceiver) {
  scriptapitest::Lib();
  CBuildRobot* r = Robot(10, 10);
  CBuilding* b = Damaged(11, 10, 500);
  const uint32_t hr = UnitScriptHandle(r), hb = UnitScriptHandle(b);
  auto call = [](int32_t index, std::vector<uint32_t> words) {
    x86::CallResult res = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(res.ok && res.stackBalanced) << index;
    return res.eax;
  };
  constexpr int32_t kFind = 659, kCanRepair = 662, kRepairing = 663, kRepair = 664, kHasRepair = 665,
                    kSetBuildTarget = 670, kGetBuildPoint = 669, kBuilding = 671, kRange = 836;
  EXPECT_EQ(call(kHasRepair, {hr}), 1u);
  EXPECT_EQ(call(kHasRepair, {hb}), 0u);
  EXPECT_EQ(call(kRange, {hr}), 2560u);
  EXPECT_EQ(call(kCanRepair, {hr, hb}), 1u);
  EXPECT_EQ(call(kFind, {hr, r->m_Pos.x, r->m_Pos.y}), hb);
  const uint32_t out = scriptlib::GuestText("abcdefghijkl");
  call(kGetBuildPoint, {hb, out, out + 4, out + 8});
  EXPECT_EQ(scriptlib::GuestString(out), "abcdefghijkl");
  call(kRepair, {hr, hb});
  EXPECT_EQ(call(kRepairing, {hr}), 1u);
  call(kSetBuildTarget, {hr, 30 * 256, 30 * 256, 0, buildtest::Id("Plain")});
  EXPECT_EQ(r->m_nBuildCellX, 30);
  EXPECT_EQ(call(kBuilding, {hr}), 0u);
}

}  // namespace build_robot_test
