// A stack's beginning: with a module template and no tower base the
// builder's defence step queues a tower base, once, and a module order
// without a place waits for one; with a tower base standing the module
// goes onto it.
#include <gtest/gtest.h>

#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_player.h"
#include "game/movement/unit_air.h"
#include "game/objects/order_types.h"
#include "tests/game/ai/ai_base_fixture.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace ai_base_stack_test {

using buildtest::LoadBuildingParameters;

class AIBaseStackTest : public aibasetest::BaseBuilderTest {
 public:
  void SetUp() override {
    BaseBuilderTest::SetUp();
    // The module as a battle tower module (value 73 = 11).
    LoadBuildingParameters({{"Module", {{68, 0x10}, {73, AI_BATTLE_TOWER_MODULE}, {80, 2}, {119, 30}, {120, 8}}}});
  }
  std::vector<int32_t> QueuedTypes() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < m_AI->GetQueue().Size(); ++i) out.push_back(m_AI->GetQueue().At(i)->m_nKindKey);
    return out;
  }
};

// Nothing else raises a tower base: before, the module template stood in
// the builder's list and no stack was ever begun.
TEST_F(AIBaseStackTest, TheDefenceStepBeginsAStackOnceAndPutsTheModuleOnIt) {
  CAIBaseBuilder* base = Builder({"Host", "Module"});
  ASSERT_NE(base->GetPlace(AI_BATTLE_TOWER_MODULE), nullptr);
  ASSERT_NE(base->GetPlace(AI_TOWER_BASE_BUILDING), nullptr);
  base->ChooseBuildings();
  EXPECT_EQ(QueuedTypes(), std::vector<int32_t>{AI_TOWER_BASE_BUILDING}) << "no tower base: one is queued";
  base->ChooseBuildings();
  EXPECT_EQ(QueuedTypes(), std::vector<int32_t>{AI_TOWER_BASE_BUILDING}) << "one on its way: no second";
  ClearOrders();
  CBuilding* host = Place("Host", m_Player, 20, 20);
  base->ChooseBuildings();
  ASSERT_EQ(QueuedTypes(), std::vector<int32_t>{AI_BATTLE_TOWER_MODULE}) << "the module onto the tower base";
  EXPECT_EQ(m_AI->GetQueue().At(0)->m_nValues[0] >> 8, host->CellX());
  EXPECT_EQ(m_AI->GetQueue().At(0)->m_nValues[1] >> 8, host->CellY());
  ClearOrders();
  // The tower base carries its module: the spacing keeps a second one off,
  // and the standing tower base is the only one.
  ASSERT_EQ(Place("Module", m_Player, 20, 20)->m_pHost, host);
  base->ChooseBuildings();
  EXPECT_TRUE(QueuedTypes().empty());
}

TEST_F(AIBaseStackTest, WithoutAModuleTemplateNoTowerBaseIsRaised) {
  CAIBaseBuilder* base = Builder({"Host"});
  base->ChooseBuildings();
  EXPECT_TRUE(QueuedTypes().empty());
}

// A module order without a place, no tower base with room: it waits and
// a tower base is ordered; once one stands the order is issued at it.
TEST_F(AIBaseStackTest, AModuleOrderWithoutATowerBaseWaitsForOne) {
  CAIBaseBuilder* base = Builder({"Host", "Module"});
  CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 8);
  o->m_nKindKey = AI_BATTLE_TOWER_MODULE;
  EXPECT_FALSE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(QueuedTypes(), std::vector<int32_t>{AI_TOWER_BASE_BUILDING});
  ClearOrders();
  CBuilding* host = Place("Host", m_Player, 30, 20);
  EXPECT_TRUE(base->ExecuteBuildOrder(o, nullptr));
  EXPECT_EQ(o->m_nValues[0] >> 8, host->CellX());
  o->Release();
}

}  // namespace ai_base_stack_test
