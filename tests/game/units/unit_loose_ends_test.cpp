// The lights' night slow-down, the kill-time estimate and the inventory
// operations a vehicle passes to its hero crew.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "game/units/unit.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_loose_ends_test {

class UnitLooseEndsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks(&neutral);
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    RemoveTestHooks();
    ClearParameters();
  }
  CTestPlayer neutral{0};
  CTestPlayer owner{1};
  std::unique_ptr<CWorld> world;
};

// A crew answering inventory operations as a hero or an agent would.
class CHeroStandIn : public CUnit {
 public:
  uint32_t GetClassID() const override { return cls; }
  int32_t UseRegenerateUnitHP() override { return calls.push_back(1), 11; }
  int32_t UseObjectFromInventory(ParamID item) override { return calls.push_back(int32_t(item)), 12; }
  int32_t OnAttackPoint(int32_t x, int32_t y) override { return calls.push_back(x + y), 13; }
  uint32_t cls = CLASS_HERO;
  std::vector<int32_t> calls;
};

}  // namespace unit_loose_ends_test

using namespace unit_loose_ends_test;

TEST_F(UnitLooseEndsTest, LightsHalveSpeedsAtNight) {
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128, &owner);
  CTestMovement* c = Controller(tank);
  // The unit's own step (the world's clock would set the day again).
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->m_nSpeed, 40);
  tank->m_nState = (tank->m_nState & ~uint32_t(ACTIVE_ANIM_MODE)) | ACTIVE_HAS_ANIMATION | 2;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 40);  // day
  world->m_bNight = 1;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 20);
  EXPECT_EQ(c->m_nTurn, 4);
  EXPECT_TRUE(tank->m_nFlags & UNIT_SLOWED);
  int32_t ground = 0, anim = 0;
  tank->GetMovementValues(&ground, nullptr, nullptr, nullptr, &anim, 0);
  EXPECT_EQ(ground, 20);
  EXPECT_EQ(anim, 40);  // the animation keeps its speed; the slowed flag paces it
  // Lights switched off (automatic mode): full speed at once, night or not.
  tank->m_nState = (tank->m_nState & ~uint32_t(ACTIVE_ANIM_MODE)) | 1;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 40);
  EXPECT_FALSE(tank->m_nFlags & UNIT_SLOWED);
  // On again, then day comes.
  tank->m_nState = (tank->m_nState & ~uint32_t(ACTIVE_ANIM_MODE)) | 2;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 20);
  world->m_bNight = 0;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 40);
  // Without lights nothing slows.
  tank->m_nState &= ~uint32_t(ACTIVE_HAS_ANIMATION);
  world->m_bNight = 1;
  tank->Update();
  EXPECT_EQ(c->m_nSpeed, 40);
}

TEST_F(UnitLooseEndsTest, TicksToKillByWeaponRecord) {
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128, &owner);
  CUnit* target = Place(world.get(), "Tank", 24 * 256 + 128, 20 * 256 + 128, &neutral);
  ASSERT_EQ(target->m_nHP, 500);
  auto weapon = [](const char* name) { return GetParamRecord(Id(name)); };
  // 100 damage a shot: 500 / 100 + 1 = 6 shots of 3 ticks.
  EXPECT_EQ(tank->EstimateTicksToKill(target, weapon("Cannon")), 18);
  // Alternate fire: strength 50 (75 per cent: 75 damage), 7 shots of 5 ticks.
  tank->m_nFlags |= UNIT_ALTERNATE_FIRE;
  EXPECT_EQ(tank->EstimateTicksToKill(target, weapon("Cannon")), 35);
  tank->m_nFlags &= ~UNIT_ALTERNATE_FIRE;
  // Salvos of 4 divide the shots (at least 1 remains).
  GetUnitHooks().weaponSalvoSize = [](const CParamRecord*) { return 4; };
  EXPECT_EQ(tank->EstimateTicksToKill(target, weapon("Cannon")), 3);
  GetUnitHooks().weaponSalvoSize = [](const CParamRecord*) { return 40; };
  EXPECT_EQ(tank->EstimateTicksToKill(target, weapon("Cannon")), 3);
  GetUnitHooks().weaponSalvoSize = nullptr;
  for (const char* never : {"Flak", "Decoy", "Empty"})
    EXPECT_EQ(tank->EstimateTicksToKill(target, weapon(never)), INT32_MAX) << never;
  EXPECT_EQ(tank->EstimateTicksToKill(nullptr, weapon("Cannon")), INT32_MAX);
}

TEST_F(UnitLooseEndsTest, InventoryReachesAHeroCrew) {
  CUnit* jeep = Place(world.get(), "Jeep", 20 * 256 + 128, 20 * 256 + 128, &owner);
  jeep->RemoveCrew();
  EXPECT_EQ(jeep->UseObjectFromInventory(7), 0);  // no crew
  auto* hero = new CHeroStandIn();
  jeep->SetCrewLink(hero);
  EXPECT_EQ(jeep->UseObjectFromInventory(7), 12);
  EXPECT_EQ(jeep->OnAttackPoint(100, 200), 13);
  EXPECT_EQ(jeep->UseRegenerateUnitHP(), 0);  // only an agent answers this one
  EXPECT_EQ(jeep->DropEquipment(3), 0);       // the hero's base: its own crew, none
  hero->cls = CLASS_AGENT;
  EXPECT_EQ(jeep->UseRegenerateUnitHP(), 11);
  hero->cls = CLASS_UNIT;  // an ordinary soldier has no inventory
  EXPECT_EQ(jeep->UseObjectFromInventory(7), 0);
  EXPECT_EQ(hero->calls, (std::vector<int32_t>{7, 300, 1}));
  jeep->ClearCrew();
  hero->Release();
}
