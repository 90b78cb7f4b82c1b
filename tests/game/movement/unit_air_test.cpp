// The flying controllers on the unit layer's own units: take-off and start
// ramp, hover wobble, separation of close flyers, braking, height keeping,
// banked turns, drifting stations, planes that circle, the tables' edges,
// older saves and the flying base the world builds from its terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_air.h"
#include "game/objects/object_factory.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/units/units_test_util.h"

namespace unit_air_test {

class FlightTest : public ::testing::Test {
 public:
  void SetUp() override {
    unittest::LoadUnitParameters();
    unittest::InstallTestHooks(&neutral);
    InstallFlyingMovement();
    movetest::UseMovementControllers(movetest::kFlyingKinds);
    world = unittest::MakeWorld(64);
    world->BuildFlightHeightGrid();
  }
  void TearDown() override {
    world.reset();
    movetest::DropMovementControllers();
    UninstallFlyingMovement();
    unittest::RemoveTestHooks();
    ClearParameters();
  }
  // A hovering unit at (x, y); a plane controller instead when asked.
  CUnit* Flyer(int32_t x, int32_t y, bool plane = false, int32_t speed = 40) {
    CUnit* u = unittest::Place(world.get(), "Hover", x, y, &neutral);
    if (plane) u->SetMovement(new CUnitAirPlane(64, speed, 16));
    Air(u)->SetSpeed(speed, 16);
    return u;
  }
  static CUnitAir* Air(CUnit* u) { return dynamic_cast<CUnitAir*>(u->GetMovement()); }
  static int32_t Gap(CUnit* a, CUnit* b) {
    return Distance3D(a->m_Pos.x - b->m_Pos.x, a->m_Pos.y - b->m_Pos.y, a->m_Pos.z - b->m_Pos.z);
  }
  void Tick(int32_t n = 1) { unittest::Tick(world.get(), n); }

  unittest::CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
};

}  // namespace unit_air_test

using movetest::Centre;
using unit_air_test::FlightTest;

TEST(FlightTables, EdgesOfTheTables) {
  struct Row {
    const char* name;
    int32_t got, want;
  } rows[] = {
      {"yaw step 0 at 0", air_tables::YawStep(0, 0), 0},
      {"yaw step 0 at 2", air_tables::YawStep(0, 2), 1},
      {"yaw step 0 at 24", air_tables::YawStep(0, 24), 5},
      {"yaw step 0 at 128", air_tables::YawStep(0, 128), 6},
      {"yaw step 1 at 128", air_tables::YawStep(1, 128), 3},
      {"roll step at 23", air_tables::RollStep(23), 5},
      {"bank 0 past the table", air_tables::Bank(0, 200), 38},
      {"bank 1 at 12", air_tables::Bank(1, 12), 8},
      {"dive 0 at 44", air_tables::DivePitch(0, 44), 9},
      {"dive 0 past 99", air_tables::DivePitch(0, 5000), 10},
      {"dive 1 at 20", air_tables::DivePitch(1, 20), 4},
      {"scan at 11", air_tables::ScanInterval(11), 3},
      {"scan at 19", air_tables::ScanInterval(19), 1},
      {"scan at 29", air_tables::ScanInterval(29), 0},
      {"scan far past the table", air_tables::ScanInterval(100000), 0},
      {"scan negative", air_tables::ScanInterval(-5), 0},
      {"ticks to arrival 100", air_tables::TicksToArrival(100), 10},
      {"ticks to arrival 399", air_tables::TicksToArrival(399), 19},
      {"start ramp at 8", air_tables::kStartRamp[8], 10},
      {"braking at 10", air_tables::kBraking[10], 60},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

TEST_F(FlightTest, LandedFlyerClimbsToTheBaseThenStartsAtTenPercent) {
  CUnit* u = Flyer(Centre(20), Centre(20));
  CUnitAir* a = Air(u);
  CPosition ground = u->m_Pos;
  ground.z = static_cast<uint16_t>(world->GetHeight(ground.x, ground.y));
  a->SetPoseFromUnit(ground, u->m_Dir);
  ASSERT_EQ(a->m_nState, AIR_LANDED);
  const int32_t base = world->GetFlightBase(20, 20);
  a->FlyTo(Centre(40), Centre(20));
  EXPECT_EQ(a->m_nState, AIR_TAKING_OFF);
  EXPECT_EQ(a->m_ptWaypoint.z, base + 32);
  int32_t ticks = 0;
  while (a->m_nState == AIR_TAKING_OFF && ticks < 200) {
    const int32_t x = a->m_ptPos.x, y = a->m_ptPos.y;
    Tick(), ++ticks;
    if (a->m_nState == AIR_TAKING_OFF) {
      EXPECT_EQ(a->m_ptPos.x, x) << "vertical climb";
      EXPECT_EQ(a->m_ptPos.y, y) << "vertical climb";
    }
  }
  ASSERT_EQ(a->m_nState, AIR_FLYING);
  EXPECT_EQ(a->m_nStartTicks, 8);
  EXPECT_LE(std::abs(a->m_ptPos.z - (base + 32)), 3);
  EXPECT_EQ(a->m_ptTarget.z, world->GetFlightBase(40, 20) + 512);
  // The ramp scales the steering from there: the tick's attitude step
  // advances the counter before the flight step reads it, so the first
  // step flies at the ramp's entry 9 (15 %), then 20 %, 25 % ...
  while (a->m_nSpeedPercent == 100 && ticks < 400) Tick(), ++ticks;
  EXPECT_EQ(a->m_nSpeedPercent, air_tables::kStartRamp[9]);
  Tick();
  EXPECT_EQ(a->m_nSpeedPercent, air_tables::kStartRamp[10]);
}

TEST_F(FlightTest, HoverWobbleAlternatesOnlyOnceReached) {
  CUnit* u = Flyer(Centre(20), Centre(20));
  CUnitAir* a = Air(u);
  ASSERT_EQ(a->m_nState, AIR_HOVERING);
  std::vector<int32_t> pitches, rolls;
  for (int32_t i = 0; i < 200; ++i) {
    Tick();
    const int32_t p = static_cast<int8_t>(a->m_nTargetPitch), r = static_cast<int8_t>(a->m_nTargetRoll);
    if (pitches.empty() || pitches.back() != p) pitches.push_back(p);
    if (rolls.empty() || rolls.back() != r) rolls.push_back(r);
    EXPECT_LE(std::abs(static_cast<int8_t>(a->m_nPitch)), 2);
    EXPECT_LE(std::abs(static_cast<int8_t>(a->m_nRoll)), 7);
  }
  ASSERT_GE(pitches.size(), 4u);
  ASSERT_GE(rolls.size(), 4u);
  // From the level start (0) the targets go to -2 and -7, then flip.
  EXPECT_EQ(pitches[1], -2);
  EXPECT_EQ(rolls[1], -7);
  for (size_t i = 2; i < pitches.size(); ++i) EXPECT_EQ(pitches[i], -pitches[i - 1]) << i;
  for (size_t i = 2; i < rolls.size(); ++i) EXPECT_EQ(rolls[i], -rolls[i - 1]) << i;
  EXPECT_EQ(std::abs(rolls.back()), 7);
  // A flyer whose weapon holds it level, or with the no-wobble bit, keeps 0.
  a->m_nFlags |= AIR_NO_WOBBLE2;
  Tick(10);
  EXPECT_EQ(a->m_nTargetPitch, 0);
  EXPECT_EQ(a->m_nTargetRoll, 0);
}

TEST_F(FlightTest, TwoHoveringFlyersTooCloseSeparate) {
  CUnit* a = Flyer(Centre(30), Centre(30));
  CUnit* b = Flyer(Centre(30) + 100, Centre(30));
  ASSERT_EQ(Gap(a, b), 100);
  ASSERT_EQ(Air(a)->m_nRadius + Air(b)->m_nRadius, 128);
  Air(a)->m_bSteering = 1;  // one of them wakes; its push wakes the other
  Tick(60);
  EXPECT_GE(Gap(a, b), 128);
  // They only make room: neither drifts far from where it was.
  EXPECT_LT(std::abs(a->m_Pos.x - Centre(30)), 256);
  EXPECT_LT(std::abs(b->m_Pos.x - Centre(30) - 100), 256);
}

TEST_F(FlightTest, PushesRespectClassRankAndIgnoreBit) {
  CUnit* a = Flyer(Centre(30), Centre(30));
  CUnit* b = Flyer(Centre(30) + 100, Centre(30));
  int64_t f[3] = {0, 0, 0};
  Air(a)->m_ptPredicted = Air(a)->m_ptPos;
  EXPECT_EQ(Air(a)->ComputePush(b, f), 1);
  EXPECT_LT(f[0], 0) << "pushed away from b, toward -x";
  EXPECT_EQ(f[1], 0);
  Air(a)->m_nFlags |= AIR_IGNORE_OBJECTS;
  int64_t g[3] = {0, 0, 0};
  EXPECT_EQ(Air(a)->ComputePush(b, g), 0);
  EXPECT_EQ(Air(a)->ComputePush(a, g), 0) << "never from itself";
}

TEST_F(FlightTest, TwoPlanesPushOnlyHorizontally) {
  CUnit* a = Flyer(Centre(30), Centre(30), true);
  CUnit* b = Flyer(Centre(30) + 60, Centre(30), true);
  Air(b)->m_ptPos.z += 40;  // above: a three-dimensional push would have a z part
  int64_t f[3] = {0, 0, 0};
  Air(a)->m_ptPredicted = Air(a)->m_ptPos;
  ASSERT_EQ(Air(a)->ComputePush(b, f), 1);
  EXPECT_LT(f[0], 0);
  EXPECT_EQ(f[2], 0);
}

TEST_F(FlightTest, BrakingStartsTenMaxSpeedsOutAtSixtyPercent) {
  CUnit* u = Flyer(Centre(10), Centre(30));
  CUnitAir* a = Air(u);
  a->MoveTo(Centre(50), Centre(30), -1, -1, 0);
  int32_t ticks = 0;
  while (a->m_nBrakeTicks < 0 && ticks < 1000) Tick(), ++ticks;
  ASSERT_GE(a->m_nBrakeTicks, 0);
  // The counter is the square root of (distance / speed)^2: at most 19,
  // set once the waypoint is within 20 steps.
  const int32_t d = Distance2D(a->m_ptWaypoint.x - a->m_ptPos.x, a->m_ptWaypoint.y - a->m_ptPos.y);
  EXPECT_LT(d, 20 * a->m_nMaxSpeed);
  // Ten steps out after this tick's move (a start from rest moves 2): the
  // counter reads 10, and the next steering is scaled by 60 %.
  a->m_nBrakeTicks = -1;
  a->m_ptPos.x = a->m_ptWaypoint.x - 10 * a->m_nMaxSpeed - 2;
  a->m_ptPos.y = a->m_ptWaypoint.y;
  a->m_ptPos.z = a->m_ptWaypoint.z;
  a->m_vSteer = a->m_vVelocity = {};
  a->m_nSpeed = 0;
  a->m_nSpeedPercent = 100;
  a->m_nScanAge = 100;
  a->m_nStartTicks = -1;
  a->m_nBankSteps = 0;
  a->m_nFinalDir = -1;
  a->m_nYaw = a->m_nTargetYaw = 64;
  a->FlightStep();
  EXPECT_EQ(a->m_nBrakeTicks, 10);
  a->m_nScanAge = 100;
  const CFlightPoint before = a->m_vSteer;
  a->FlightStep();
  EXPECT_EQ(a->m_nSpeedPercent, air_tables::kBraking[9]) << "braking[10] applied, counter down to 9";
  EXPECT_LE(a->m_vSteer.x, (before.x * 85 / 100 + a->m_nMaxSpeed) * 60 / 100 + 1);
  // Flies on to its point and stops there, hovering.
  while (a->IsBusy() && ticks < 2000) Tick(), ++ticks;
  EXPECT_EQ(a->m_nState, AIR_HOVERING);
  EXPECT_LT(GameDistance(u->m_Pos.x - Centre(50), u->m_Pos.y - Centre(30)), 64);
}

TEST_F(FlightTest, HeightKeepingForces) {
  CUnit* u = Flyer(Centre(30), Centre(30));
  CUnitAir* a = Air(u);
  const int32_t base = world->GetFlightBase(30, 30);
  struct Row {
    const char* name;
    int32_t flags, z, want;
  } rows[] = {
      {"100 below the band: twice the missing height", 0, base + 92, 200},
      {"in the band", 0, base + 500, 0},
      {"50 above the ceiling: the excess once", 0, base + 2048 + 50, -50},
      {"high flight: ceiling 8192", AIR_HIGH_FLIGHT, base + 2048 + 50, 0},
      {"explicit height at the target: only below the floor", AIR_TO_POINT_3D, base + 92, 0},
      {"explicit height 40 under the floor", AIR_TO_POINT_3D, 4096 - 56, 80},
  };
  for (const Row& r : rows) {
    a->Stop();
    a->m_nFlags = (a->m_nFlags & ~(AIR_HIGH_FLIGHT | AIR_EXPLICIT_HEIGHT)) | r.flags;
    a->m_ptPos.z = r.z;
    a->m_ptTarget = {a->m_ptPos.x, a->m_ptPos.y, base};
    a->m_bSteering = 0;
    EXPECT_EQ(a->HeightForce(), r.want) << r.name;
    EXPECT_EQ(a->m_bSteering, r.want ? 1 : 0) << r.name;
  }
}

TEST_F(FlightTest, BankedTurnFromRightBankIntoLeftTurn) {
  CUnit* u = Flyer(Centre(30), Centre(30));
  CUnitAir* a = Air(u);
  a->MoveTo(Centre(30), Centre(55), -1, -1, 0);  // straight ahead (+y, direction 0)
  a->m_nYaw = a->m_nTargetYaw = 0;
  a->m_nTargetRoll = 20;  // banked right, flying at speed
  a->m_nRoll = 20;
  a->m_vSteer = a->m_vVelocity = {0, 40, 0};
  a->m_nSpeed = 40;
  a->m_nBankSteps = 1;
  a->m_nStartTicks = -1;
  a->m_bHold = 0;
  a->m_nScanAge = 100;
  // Waypoint to the left-behind: heading error about -40 (direction 216).
  a->m_ptWaypoint = {a->m_ptPos.x - 2000, a->m_ptPos.y + 2400, a->m_ptPos.z};
  a->m_ptTarget = a->m_ptWaypoint;
  a->FlightStep();
  const int32_t e = static_cast<int8_t>(CalcAngle256(0, 0, -20000, 24000) - 0);
  EXPECT_LT(e, -8);
  EXPECT_EQ(static_cast<int8_t>(a->m_nTargetRoll), std::max(-(std::abs(e) / 3), -38));
  EXPECT_EQ(a->m_nBankSteps, 2);
}

TEST_F(FlightTest, PushedStationDriftsAtMostSixteenAndReturnsPastRange) {
  CUnit* u = Flyer(Centre(30), Centre(30));
  CUnitAir* a = Air(u);
  ASSERT_EQ(a->m_bHold, 1);
  CUnit* b = Flyer(Centre(30) + 70, Centre(30));
  (void)b;
  a->m_bSteering = 1;
  a->m_nScanAge = 100;
  const CFlightPoint before = a->m_ptWaypoint;
  a->FlightStep();
  EXPECT_LE(std::abs(a->m_ptWaypoint.x - before.x), 16);
  EXPECT_LT(a->m_ptWaypoint.x, before.x);
  // A station more than 768 from its target goes back to the target.
  a->m_bHold = 1;
  a->m_ptWaypoint.x = a->m_ptTarget.x - 900;
  a->m_bSteering = 1;
  a->m_nScanAge = 100;
  a->FlightStep();
  EXPECT_EQ(a->m_ptWaypoint.x, a->m_ptTarget.x);
}

TEST_F(FlightTest, PlaneCirclesItsPointAndNeverStops) {
  CUnit* u = Flyer(Centre(30), Centre(30), true, 40);
  CUnitAir* a = Air(u);
  a->MoveTo(Centre(34), Centre(30), -1, -1, 0);
  int32_t nearest = 1 << 30, passes = 0, minSpeed = 1 << 30;
  bool near = false;
  for (int32_t i = 0; i < 1500; ++i) {
    Tick();
    ASSERT_TRUE(a->IsBusy()) << i;
    ASSERT_EQ(a->m_nState, AIR_FLYING) << i;
    const int32_t d = GameDistance(u->m_Pos.x - Centre(34), u->m_Pos.y - Centre(30));
    nearest = std::min(nearest, d);
    if (d < 300 && !near) ++passes;
    near = d < 300;
    if (i > 200) minSpeed = std::min(minSpeed, a->m_nSpeed);
  }
  EXPECT_LT(nearest, 200);
  EXPECT_GE(passes, 2) << "turns back after each pass";
  EXPECT_GE(minSpeed, a->m_nMaxSpeed / 2) << "keeps its speed";
}

TEST_F(FlightTest, PlaneLandingStopsAtTheApproachPoint) {
  CUnit* u = Flyer(Centre(30), Centre(30), true, 40);
  CUnitAir* a = Air(u);
  a->Land();
  EXPECT_TRUE(a->m_nFlags & AIR_LANDING_REQUESTED);
  for (int32_t i = 0; i < 600; ++i) {
    Tick();
    ASSERT_NE(a->m_nState, AIR_LANDING) << i;
  }
  EXPECT_TRUE(a->m_nFlags & AIR_LANDING_APPROACH);
  EXPECT_EQ(a->m_nState, AIR_FLYING);
}

TEST_F(FlightTest, HoveringFlyerLandsOnItsSpot) {
  CUnit* u = Flyer(Centre(30), Centre(30));
  CUnitAir* a = Air(u);
  a->Land();
  ASSERT_TRUE(a->m_nFlags & AIR_LANDING_REQUESTED);
  int32_t ticks = 0;
  while (a->m_nState != AIR_LANDED && ticks < 2000) Tick(), ++ticks;
  EXPECT_EQ(a->m_nState, AIR_LANDED);
  EXPECT_LT(u->m_Pos.z - world->GetHeight(u->m_Pos.x, u->m_Pos.y), 64);
}

TEST_F(FlightTest, SavedControllerRoundTripsAndOlderFloatsRound) {
  CUnit* u = Flyer(Centre(30), Centre(30), true);
  CUnitAir* a = Air(u);
  a->MoveTo(Centre(40), Centre(35), 12, -1, 0);
  Tick(25);
  auto save = [](CUnitAir* m) {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      CActive* owner = m->GetOwner();
      m->AttachToUnit(nullptr);
      WriteObjectReference(out.get(), m);
      m->CUnitMovement::AttachToUnit(owner);
    }
    return block.Bytes();
  };
  auto load = [](const std::vector<uint8_t>& bytes, uint32_t version) {
    objtest::Block block;
    block.Assign(bytes);
    auto in = objtest::Reader(block, version);
    CSerializable* o = ReadObjectReference(in.get());
    EXPECT_TRUE(in->IsOk());
    return dynamic_cast<CUnitAir*>(o);
  };
  const std::vector<uint8_t> bytes = save(a);
  CUnitAir* back = load(bytes, objtest::kVersionCurrent);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetClassID(), 0xc02u);
  EXPECT_EQ(save(back), bytes);
  delete back;
  // Format 2.2: agility, maximum speed, speed percentage and speed were
  // floats (above .5 rounds up), the predicted points truncated.
  auto putFloat = [](std::vector<uint8_t>& v, size_t at, float f) { std::memcpy(&v[at], &f, 4); };
  std::vector<uint8_t> old = bytes;
  // Layout: class ID (4), owner reference (4), seven bytes, then words.
  const size_t words = bytes.size() - (39 * 4 + 1 + 12 * 4);
  putFloat(old, words + 18 * 4, 40.6f);  // maximum speed
  putFloat(old, words + 17 * 4, 40.5f);  // agility
  putFloat(old, words + 19 * 4, 99.9f);  // predicted x
  const size_t air = words + 39 * 4 + 1;
  putFloat(old, air + 4 * 4, 70.51f);  // speed percentage
  putFloat(old, air + 6 * 4, -3.5f);   // speed
  CUnitAir* older = load(old, objtest::kVersion22);
  ASSERT_NE(older, nullptr);
  EXPECT_EQ(older->m_nMaxSpeed, 41);
  EXPECT_EQ(older->m_nAgility, 40);
  EXPECT_EQ(older->m_ptPredicted.x, 99);
  EXPECT_EQ(older->m_nSpeedPercent, 71);
  EXPECT_EQ(older->m_nFinalDir, 12);
  delete older;
}

// Damaged saved forms of a plane controller: cut ones are refused; words
// out of the ranges the controller keeps load within them, and the
// controller flies on with them (the sanitizer build checks the arithmetic).
TEST_F(FlightTest, DamagedSavedPlaneControllerIsRefusedOrKeptInRange) {
  CUnit* u = Flyer(Centre(30), Centre(30), true);
  Air(u)->MoveTo(Centre(40), Centre(35), -1, -1, 0);
  Tick(25);
  std::vector<uint8_t> bytes;
  {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      CUnitAir* a = Air(u);
      a->AttachToUnit(nullptr);
      WriteObjectReference(out.get(), a);
      a->CUnitMovement::AttachToUnit(u);
    }
    bytes = block.Bytes();
  }
  auto load = [](const std::vector<uint8_t>& v, bool* ok) {
    objtest::Block block;
    block.Assign(v);
    auto in = objtest::Reader(block, objtest::kVersionCurrent);
    CSerializable* o = ReadObjectReference(in.get());
    *ok = in->IsOk();
    CUnitAir* air = dynamic_cast<CUnitAir*>(o);
    if (o && !air) delete o;
    return air;
  };
  for (size_t cut : {size_t(0), size_t(4), size_t(9), size_t(20), bytes.size() / 2, bytes.size() - 1}) {
    bool ok = true;
    CUnitAir* air = load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), &ok);
    EXPECT_FALSE(ok) << "cut at " << cut;
    delete air;
  }
  // The seven bytes start after the class ID and the owner reference; the
  // flying words after them, the plane's own words after the landing pitch.
  const size_t words = bytes.size() - (39 * 4 + 1 + 12 * 4), own = words + 39 * 4 + 1;
  struct Row {
    const char* name;
    size_t at;
    int32_t value;
  } rows[] = {
      {"position far off the map", words + 2 * 4, INT32_MAX},
      {"target below the map", words + 6 * 4, INT32_MIN},
      {"velocity huge", words + 11 * 4, INT32_MAX},
      {"maximum speed huge", words + 18 * 4, INT32_MAX},
      {"maximum speed negative", words + 18 * 4, INT32_MIN},
      {"steering vector huge", words + 25 * 4, INT32_MIN},
      {"radius negative", words + 30 * 4, -5},
      {"scan age at the top", words + 32 * 4, INT32_MAX},
      {"neighbour count huge", words + 37 * 4, INT32_MAX},
      {"final direction past a byte", words + 1 * 4, 1000},
      {"start counter at the top", own + 0 * 4, INT32_MAX},
      {"braking counter huge", own + 2 * 4, INT32_MAX},
      {"speed percentage huge", own + 4 * 4, INT32_MAX},
      {"speed huge", own + 6 * 4, INT32_MAX},
      {"hover ticks at the top", own + 8 * 4, INT32_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(&damaged[r.at], &r.value, 4);
    bool ok = false;
    CUnitAir* air = load(damaged, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(air, nullptr);
    EXPECT_LE(std::abs(air->m_ptPos.x), 1 << 20);
    EXPECT_TRUE(air->m_nFinalDir >= -1 && air->m_nFinalDir <= 255);
    EXPECT_TRUE(air->m_nStartTicks >= -1 && air->m_nStartTicks <= 30);
    EXPECT_TRUE(air->m_nSpeedPercent >= 0 && air->m_nSpeedPercent <= 100);
    EXPECT_GE(air->m_nRadius, 64);
    // Flown on by a unit: the tick runs on the loaded counters and speeds.
    CUnit* flyer = Flyer(Centre(20 + static_cast<int32_t>(&r - rows)), Centre(50), true);
    flyer->SetMovement(air);
    air->m_nMaxSpeed = std::max(air->m_nMaxSpeed, 1);
    air->MoveTo(Centre(25), Centre(55), -1, -1, 0);
    Tick(10);
    EXPECT_LE(std::abs(air->m_ptPos.x - Centre(20)), 1 << 20);
  }
}

// Graphs that name an object as its own owner: a controller owned by itself
// is refused; a counted object that is its own owner and its own damage
// source, cut after that, is refused too. Whatever such a load created is
// freed when the stream closes (the sanitizer build checks for leaks).
TEST_F(FlightTest, ObjectsSavedAsTheirOwnOwnersAreFreedWhenRefused) {
  CUnit* u = Flyer(Centre(30), Centre(30), true);
  std::vector<uint8_t> controller;
  {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      CUnitAir* a = Air(u);
      a->AttachToUnit(nullptr);
      WriteObjectReference(out.get(), a);
      a->CUnitMovement::AttachToUnit(u);
    }
    controller = block.Bytes();
  }
  const uint32_t self = 1;
  std::memcpy(&controller[8], &self, 4);  // identity, class ID, then the owner
  std::vector<uint8_t> storeable;
  {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      CStoreable* s = dynamic_cast<CStoreable*>(CreateObjectByClassID(CLASS_STOREABLE));
      ASSERT_NE(s, nullptr);
      s->m_pOwner = s;
      WriteObjectReference(out.get(), s);
      s->m_pOwner = nullptr;
      s->Release();
    }
    storeable = block.Bytes();
    storeable.resize(storeable.size() - 3);
  }
  for (const std::vector<uint8_t>* bytes : {&controller, &storeable}) {
    objtest::Block block;
    block.Assign(*bytes);
    auto in = objtest::Reader(block, objtest::kVersionCurrent);
    CSerializable* read = ReadObjectReference(in.get());
    EXPECT_FALSE(in->IsOk());
    EXPECT_EQ(read, nullptr);
  }
}

TEST_F(FlightTest, FlyingBaseFollowsTheTerrainOnceTheLevelIsPrepared) {
  auto w = unittest::MakeWorld(64);
  // Flat ground at 4096 with one sample of 6000 in cell (20, 20).
  w->m_arrAltitudesEx.At(82, 81) = 6000;
  w->PrepareAfterLoad(1);
  struct Row {
    const char* name;
    int32_t cx, cy, want;
  } rows[] = {
      {"on the hill", 20, 20, 6128},
      {"within four cells", 23, 17, 6128},
      {"four cells before", 17, 20, 6128},
      {"five cells before", 16, 20, 4224},
      {"five cells off", 25, 20, 4224},
      {"flat ground", 40, 40, 4224},
      {"off the map reads the edge", -5, 70, 4224},
  };
  for (const Row& r : rows) EXPECT_EQ(w->GetFlightBase(r.cx, r.cy), r.want) << r.name;
}

namespace unit_air_test {

// Twenty flyers in two rows of ten cross the map toward each other's
// places, each lane slanted so every path crosses several others. The
// closest approach of any two after every tick, and the world hash of
// every tick.
struct Crossing {
  int32_t closest = 1 << 30;
  std::vector<uint64_t> hashes;
};

Crossing FlyCrossing(FlightTest& t, CWorld* world, int32_t ticks) {
  std::vector<CUnit*> flyers;
  for (int32_t i = 0; i < 10; ++i) {
    CUnit* a = t.Flyer(Centre(12), Centre(14 + 3 * i));
    CUnit* b = t.Flyer(Centre(52), Centre(14 + 3 * i));
    FlightTest::Air(a)->MoveTo(Centre(52), Centre(14 + 3 * (9 - i)), -1, -1, 0);
    FlightTest::Air(b)->MoveTo(Centre(12), Centre(14 + 3 * ((i + 4) % 10)), -1, -1, 0);
    flyers.push_back(a), flyers.push_back(b);
  }
  Crossing c;
  for (int32_t k = 0; k < ticks; ++k) {
    unittest::Tick(world);
    for (size_t i = 0; i < flyers.size(); ++i)
      for (size_t j = i + 1; j < flyers.size(); ++j) c.closest = std::min(c.closest, FlightTest::Gap(flyers[i], flyers[j]));
    // The flyers' own state (the world's hash also counts object numbers,
    // which go on from the first run).
    CStateHash h;
    for (CUnit* u : flyers) {
      u->GetMovement()->HashState(h);
      h.AddU32(u->m_Pos.x | uint32_t(u->m_Pos.y) << 16);
      h.AddU32(u->m_Pos.z | uint32_t(u->m_Dir.heading) << 16);
    }
    c.hashes.push_back(h.Value());
  }
  return c;
}

}  // namespace unit_air_test

TEST_F(FlightTest, TwentyFlyersCrossingNeverOverlapAndRepeatExactly) {
  const unit_air_test::Crossing first = unit_air_test::FlyCrossing(*this, world.get(), 400);
  // Radii 64. The pushes start at the two radii and grow as the gap
  // closes, so flyers meeting head-on at full speed come within half a
  // radius of each other; closer than that they never get.
  EXPECT_GE(first.closest, 32);
  EXPECT_LT(first.closest, 128) << "the paths do cross";
  world = unittest::MakeWorld(64);
  world->BuildFlightHeightGrid();
  const unit_air_test::Crossing second = unit_air_test::FlyCrossing(*this, world.get(), 400);
  EXPECT_EQ(first.hashes, second.hashes);
  EXPECT_NE(first.hashes.front(), first.hashes.back());
}
