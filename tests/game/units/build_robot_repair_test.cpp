// The demo build robot's repair order (its unit script on the real
// libraries): a repair ends while the robot still drives to its target
// once the target is destroyed, changes owner or is whole again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/Misc/file_manager.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/movement_kinds.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/units/build_robot.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace build_robot_repair_test {

class BuildRobotRepairTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
    ASSERT_NO_FATAL_FAILURE(AddRobotScript());
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    // Past the benchmark mission's opening orders.
    while (CGame::m_nTick <= 60) CGame::Step();
    CPlayer* local = CGame::GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    for (CActive* u : local->m_arrUnits)
      if (!robot && IsClassOf(u->GetClassID(), CLASS_BUILD_ROBOT)) robot = static_cast<CBuildRobot*>(u);
    ASSERT_NE(robot, nullptr);
    ASSERT_TRUE(robot->CanRepairAtAll());
    ASSERT_NE(robot->m_pScript, nullptr);
    // The ground unit of the player farthest from the robot.
    int32_t far = -1;
    for (CActive* u : local->m_arrUnits) {
      if (u == robot || !IsClassOf(u->GetClassID(), CLASS_UNIT) || IsClassOf(u->GetClassID(), CLASS_INFANTRY) ||
          u->GetMovementKind() != MOVEMENT_GROUND)
        continue;
      const int32_t d = static_cast<int32_t>(robot->DistanceTo(u));
      if (d > far) far = d, target = static_cast<CUnit*>(u);
    }
    ASSERT_NE(target, nullptr);
    // Nothing else of the player needs repair, so the idle robot stays put.
    for (CActive* b : local->m_arrBuildings) b->SetHP(b->GetMaxHP());
    for (CActive* u : local->m_arrUnits) u->SetHP(u->GetMaxHP());
  }

  // The demo robot script, built from its sources as the demo data is.
  void AddRobotScript() {
    const std::string scripts = std::string(Z_SOURCE_DIR) + "/data/scripts/";
    std::string command = "'" + ztest::ToolPath("zsc") + "'";
    for (const char* f : {"unit_orders.zs", "build_robot_idle.zs", "unit_states.zs", "build_robot_orders.zs"})
      command += " '" + scripts + f + "'";
    command += " -o '" + Game() + "/Scripts/Units/BuildRobot.zco' --value 1";
    ASSERT_EQ(ztest::RunCommand(command), 0);
    CFileManager::Shutdown();
    zfix::InitIndex(GameRoot() + "/>");
  }

  // Damages the target, orders the repair and steps until the robot drives.
  void SendRobot() {
    target->SetHP(target->GetMaxHP() / 2);
    ASSERT_TRUE(robot->CanRepair(target));
    CCommand* repair = new CCommand(eCommandRepair);
    repair->m_nValues[0] = static_cast<uint16_t>(target->CellX() * 256 + 128);
    repair->m_nValues[1] = static_cast<uint16_t>(target->CellY() * 256 + 128);
    repair->SetTarget(target);
    robot->SetCommand(repair, 0, 0, 0);
    repair->Release();
    for (int i = 0; i < 30; ++i) CGame::Step();
    ASSERT_NE(robot->m_pCommand, nullptr);
    ASSERT_EQ(robot->m_pCommand->m_nType, eCommandRepair);
    ASSERT_NE(robot->GetMovement(), nullptr);
    ASSERT_TRUE(robot->GetMovement()->IsMoving()) << "the target stands " << robot->DistanceTo(target) << " away";
    ASSERT_FALSE(robot->IsInRepairReach(target));
  }

  CBuildRobot* robot = nullptr;
  CUnit* target = nullptr;
};

}  // namespace build_robot_repair_test

using namespace build_robot_repair_test;

// Each way the target stops being work for the robot ends the order and
// halts the drive well before the robot reaches the target's place.
enum class Loss { kDestroyed, kOtherOwner, kWhole };

class BuildRobotRepairLossTest : public BuildRobotRepairTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(BuildRobotRepairLossTest, ARepairEndsOnTheWayWhenItsTargetIsLost) {
  ASSERT_NO_FATAL_FAILURE(SendRobot());
  const CPosition before = robot->m_Pos;
  const int32_t left = static_cast<int32_t>(robot->DistanceTo(target));
  switch (GetParam()) {
    case Loss::kDestroyed:
      target->Kill(nullptr, nullptr, 0, 0);
      break;
    case Loss::kOtherOwner: {
      CPlayer* other = nullptr;
      for (CPlayer* p : CGame::m_arrWorlds[0]->m_arrPlayers)
        if (p && p != target->m_pPlayer && !other) other = p;
      ASSERT_NE(other, nullptr);
      target->SetOwner(other);
      break;
    }
    case Loss::kWhole:
      target->SetHP(target->GetMaxHP());
      break;
  }
  for (int i = 0; i < 40; ++i) CGame::Step();
  EXPECT_EQ(robot->m_pCommand, nullptr);
  EXPECT_EQ(robot->GetClaimedObject(), nullptr);
  EXPECT_FALSE(robot->IsRepairing());
  EXPECT_FALSE(robot->GetMovement()->IsMoving());
  const CPosition halted = robot->m_Pos;
  for (int i = 0; i < 30; ++i) CGame::Step();
  EXPECT_EQ(robot->m_Pos, halted);
  EXPECT_LT(std::abs(halted.x - before.x) + std::abs(halted.y - before.y), left);
}

INSTANTIATE_TEST_SUITE_P(Losses, BuildRobotRepairLossTest,
                         ::testing::Values(Loss::kDestroyed, Loss::kOtherOwner, Loss::kWhole),
                         [](const ::testing::TestParamInfo<Loss>& i) {
                           return std::string(i.param == Loss::kDestroyed    ? "Destroyed"
                                              : i.param == Loss::kOtherOwner ? "OtherOwner"
                                                                             : "Whole");
                         });
