// Crew rules, mind hits through the crew, animations, sounds and track marks.
#include <gtest/gtest.h>

#include "game/objects/dynamic.h"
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

// A driving unit out of sight leaves its reset marks unread; the marks then
// hold what updating them after every driving step gives (a second tank's
// marks, taken off it and updated by hand), through stretches out of sight,
// back in sight with a turn and out again.
TEST_F(UnitCrewTest, UnseenDriversSkipTheirResetMarksAndEndAsIfUpdated) {
  CUnitHooks& h = GetUnitHooks();
  static int32_t trail;
  h.makeTrail = [](int32_t, int32_t) -> void* { return &trail; };
  h.addTrailPoint = [](void*, int32_t, int32_t, int32_t, uint32_t) {};
  h.restartTrail = [](void*) {};
  CUnit* skipping = Place(world.get(), "Tank", 20 * 256, 30 * 256, nullptr, 64);
  CUnit* updated = Place(world.get(), "Tank", 20 * 256, 34 * 256, nullptr, 64);
  ASSERT_NE(skipping->m_pTrackMarks, nullptr);
  ASSERT_NE(updated->m_pTrackMarks, nullptr);
  CUnitTrackMarks* reference = updated->m_pTrackMarks;
  updated->m_pTrackMarks = nullptr;
  skipping->PostRequest(REQUEST_MOVE, 40 * 256, 30 * 256, -1);
  updated->PostRequest(REQUEST_MOVE, 40 * 256, 34 * 256, -1);
  int32_t skipped = 0;
  const int32_t seen[] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0};
  for (size_t i = 0; i < std::size(seen); ++i) {
    for (CUnit* u : {skipping, updated}) u->m_nSeenBy = u->m_nPrevSeen = seen[i] ? 0xFFFF : 0;
    if (i == 12) skipping->m_Dir.heading = updated->m_Dir.heading = static_cast<uint8_t>(updated->m_Dir.heading + 3);
    if (skipping->m_bTrackMarksReset && !seen[i]) ++skipped;
    Tick(world.get());
    ASSERT_NE(updated->GetState(), STATE_IDLE) << "tick " << i;  // still driving
    ASSERT_EQ(skipping->GetState(), updated->GetState()) << "tick " << i;
    reference->Update();
    const CUnitTrackMarks& a = *skipping->m_pTrackMarks;
    EXPECT_EQ(a.m_nCounter, reference->m_nCounter) << "tick " << i;
    EXPECT_EQ(a.m_bRestart, reference->m_bRestart) << "tick " << i;
    EXPECT_EQ(a.m_nLastDir, reference->m_nLastDir) << "tick " << i;
  }
  updated->m_pTrackMarks = reference;
  EXPECT_GE(skipped, 8);  // each stretch out of sight after its first tick
}

TEST_F(UnitCrewTest, EngineEffectRunsOnlyWhileDriving) {
  CUnit* truck = Place(world.get(), "Truck", 20 * 256, 30 * 256);
  CDynamic* effect = truck->m_pEngineEffect;
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetAttachedTo(), truck);
  EXPECT_GE(truck->FindPart(effect), 0);
  EXPECT_TRUE(effect->m_nFlags & DYN_PAUSED);
  EXPECT_EQ(Place(world.get(), "Tank", 30 * 256, 30 * 256)->m_pEngineEffect, nullptr);  // no "FXENGINE"
  truck->PostRequest(REQUEST_MOVE, 22 * 256, 30 * 256, -1);
  Tick(world.get());
  EXPECT_FALSE(effect->m_nFlags & DYN_PAUSED);
  Tick(world.get(), 20);
  EXPECT_EQ(truck->GetState(), STATE_IDLE);
  EXPECT_TRUE(effect->m_nFlags & DYN_PAUSED);
}
