// Crew rules, mind hits through the crew, animations, sounds and track marks.
#include <gtest/gtest.h>

#include "game/units/track_marks.h"
#include "game/units/unit.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_crew_test {

// A soldier lending its vehicle a hit-point bonus, whose mind hits kill or
// convert it.
class CBonusCrew : public CUnit {
 public:
  int32_t GetCrewHPBonus() override { return bonus; }
  int32_t CrewHitMind(CStoreable*, int32_t damage, int32_t, int32_t) override {
    if (damage >= 100) m_nFlags &= ~OBJ_LIVE;
    if (convertTo) SetOwner(convertTo);
    return 1;
  }
  int32_t bonus = 0;
  COwnerPlayer* convertTo = nullptr;
};

class UnitCrewTest : public ::testing::Test {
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
  CBonusCrew* MakeCrew(int32_t bonus) {
    auto* crew = new CBonusCrew();
    crew->SetTemplate(Id("Pilot"));
    crew->InitForPlayer(nullptr, nullptr);
    crew->bonus = bonus;
    return crew;
  }
  CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
};

// Counts trail points.
int32_t g_Points = 0, g_Restarts = 0;

}  // namespace unit_crew_test

using unit_crew_test::UnitCrewTest;

TEST_F(UnitCrewTest, NewCrewRaisesTheMaximumKeepingFullOrCappedHitPoints) {
  CUnit* jeep = Place(world.get(), "Jeep", 30 * 256, 30 * 256);
  jeep->RemoveCrew();
  EXPECT_EQ(jeep->GetMaxHP(), 300);
  struct Case {
    int32_t hp;
    int32_t bonus;
    int32_t expect;
  } cases[] = {{300, 20, 360}, {200, 20, 200}, {300, -50, 150}, {100, -50, 100}};
  for (const Case& c : cases) {
    jeep->SetHP(c.hp);
    auto* crew = MakeCrew(c.bonus);
    ASSERT_EQ(jeep->CanTakeCrew(crew), 1);
    jeep->PutCrewInside(crew);
    EXPECT_EQ(jeep->m_nHP, c.expect) << c.hp << " " << c.bonus;
    jeep->ClearCrew();
    jeep->SetHP(300);
    crew->Release();
  }
}

TEST_F(UnitCrewTest, CanTakeCrewNeedsADriverRoomAndTheGround) {
  CUnit* jeep = Place(world.get(), "Jeep", 30 * 256, 30 * 256);
  CUnit* copter = Place(world.get(), "Copter", 20 * 256, 20 * 256, nullptr, 0, 800);
  CUnit* tank = Place(world.get(), "Tank", 40 * 256, 30 * 256);
  auto* crew = MakeCrew(0);
  EXPECT_EQ(jeep->CanTakeCrew(crew), 0);  // has one
  jeep->RemoveCrew();
  EXPECT_EQ(jeep->CanTakeCrew(crew), 1);
  EXPECT_EQ(jeep->CanTakeCrew(tank), 0);  // the tank cannot drive
  EXPECT_EQ(tank->CanTakeCrew(crew), 0);  // the tank needs no crew
  copter->RemoveCrew();
  EXPECT_EQ(copter->CanTakeCrew(crew), 0);  // hovering
  crew->Release();
}

TEST_F(UnitCrewTest, MindHitsGoThroughTheCrew) {
  CTestPlayer owner(1), enemy(2);
  CUnit* tank = Place(world.get(), "Tank", 40 * 256, 30 * 256, &owner);
  EXPECT_EQ(tank->HitMind(nullptr, 500, 0, 0), 0);  // no crew: ignored
  CUnit* jeep = Place(world.get(), "Jeep", 30 * 256, 30 * 256, &owner);
  jeep->RemoveCrew();
  auto* crew = MakeCrew(0);
  crew->SetOwner(&owner);
  jeep->PutCrewInside(crew);
  crew->convertTo = &enemy;
  EXPECT_EQ(jeep->HitMind(nullptr, 10, 0, 0), 1);
  EXPECT_EQ(jeep->m_pPlayer, &enemy);  // converted crew takes the vehicle along
  crew->convertTo = nullptr;
  EXPECT_EQ(jeep->HitMind(nullptr, 100, 0, 0), 1);
  EXPECT_FALSE(jeep->HasCrew());
  EXPECT_EQ(jeep->m_pPlayer, &neutral);  // on the ground: neutral
  crew->Release();
}

TEST_F(UnitCrewTest, DrivingPlaysStartThenLoopAndTrackMarksFollowTheInterval) {
  unit_crew_test::g_Points = unit_crew_test::g_Restarts = 0;
  CUnitHooks& h = GetUnitHooks();
  static int32_t trail;
  h.makeTrail = [](int32_t, int32_t) -> void* { return &trail; };
  h.addTrailPoint = [](void*, int32_t, int32_t, int32_t, uint32_t) { ++unit_crew_test::g_Points; };
  h.restartTrail = [](void*) { ++unit_crew_test::g_Restarts; };
  CUnit* tank = Place(world.get(), "Tank", 20 * 256, 30 * 256, nullptr, 64);
  ASSERT_NE(tank->m_pTrackMarks, nullptr);
  tank->PostRequest(REQUEST_MOVE, 40 * 256, 30 * 256, -1);
  Tick(world.get());
  EXPECT_EQ(tank->m_nAnimation, 0);  // start animation m = 0
  EXPECT_EQ(tank->m_nEngineSound & 0x300u, 0u);  // engine start: neither loop
  Tick(world.get(), 2);
  EXPECT_EQ(tank->m_nAnimation, 3);  // the loop m + 3
  EXPECT_TRUE(tank->m_nEngineSound & 0x100);
  // Counter 100 after construction: a point on the first driving tick, then
  // every 6 ticks (record value 78) while the direction holds.
  const int32_t first = unit_crew_test::g_Points;
  EXPECT_GE(first, 1);
  Tick(world.get(), 12);
  EXPECT_EQ(unit_crew_test::g_Points - first, 2);
  // Turning: at most every 4 ticks.
  CUnitTrackMarks* marks = tank->m_pTrackMarks;
  marks->m_nCounter = 0;
  const int32_t before = unit_crew_test::g_Points;
  for (int32_t i = 0; i < 4; ++i) {
    tank->m_Dir.heading = static_cast<uint8_t>(tank->m_Dir.heading + 1);
    marks->Update();
  }
  EXPECT_EQ(unit_crew_test::g_Points - before, 1);
  // Out of sight: a new segment starts at the next point.
  tank->m_nSeenBy = tank->m_nPrevSeen = 0;
  marks->Update();
  EXPECT_EQ(marks->m_nCounter, 100);
  tank->m_nSeenBy = 0xFFFF;
  marks->Update();
  EXPECT_EQ(unit_crew_test::g_Restarts, 1);  // the model's one trail
}
