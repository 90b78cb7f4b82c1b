// The unit's script states and state tests called through their gates on
// units of the stand-in controller, and the player's building counts on
// buildings of a small world.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/script/script_array.h"
#include "game/script/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_presentation.h"
#include "game/buildings/buildings.h"
#include "game/units/unit.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/players/players_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/game/units/units_test_util.h"

namespace unit_state_natives_test {

int32_t CallNative(int32_t index, std::vector<uint32_t> words) {
  x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
  EXPECT_TRUE(r.ok && r.stackBalanced) << index;
  return int32_t(r.eax);
}

enum : int32_t {
  STATE13 = 387, STATE12 = 388, STATE11 = 389, STATE10 = 390, STATE9 = 391, STATE7 = 394, STATE6_DIR = 395,
  STATE6 = 396, STATE5_DIR = 397, STATE5 = 398, STATE4 = 399, STATE3 = 400, STATE2 = 401,
  IN13 = 365, IN12 = 366, IN5 = 369, IN4 = 370, IN11 = 371, IN10 = 372, IN9 = 373, IN1TO8 = 375,
};

class UnitStateNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    scriptapitest::Lib();
    unittest::LoadUnitParameters();
    unittest::InstallTestHooks(&neutral);
    world = unittest::MakeWorld();
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) world->m_arrTerrainBits.At(x, y) = 0;  // open ground
    tank = unittest::Place(world.get(), "Tank", 30 * 256 + 128, 30 * 256 + 128);
    copter = unittest::Place(world.get(), "Copter", 20 * 256 + 128, 20 * 256 + 128, nullptr, 0, 900);
  }
  void TearDown() override {
    world.reset();
    unittest::RemoveTestHooks();
    ClearParameters();
  }
  static uint32_t H(CRefObject* o) { return UnitScriptHandle(o); }
  unittest::CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
  CUnit* tank = nullptr;
  CUnit* copter = nullptr;
};

class PlayerBuildingCounts : public buildtest::BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    scriptapitest::Lib();
    a = AddPlayer(1);
    ha = ScriptPlayerHandle(a);
  }
  CPlayer* a = nullptr;
  uint32_t ha = 0;
};

}  // namespace unit_state_natives_test

using namespace unit_state_natives_test;
using scriptlib::ReportCapture;

// Each state posts the unit's request of its number; the tests see the unit
// in the state that request started (or the request still pending).
TEST_F(UnitStateNatives, CallStatesStartTheUnitsStatesAndTheTestsSeeThem) {
  ASSERT_NE(tank, nullptr);
  ASSERT_NE(copter, nullptr);
  const uint32_t t = H(tank), c = H(copter);
  ReportCapture capture;

  CallNative(STATE3, {t, 300});  // the angle keeps its low byte
  EXPECT_EQ(tank->GetState(), STATE_TURNING);
  EXPECT_EQ(unittest::Controller(tank)->m_nFinalDir, 44);
  EXPECT_EQ(CallNative(IN1TO8, {t}), 1);
  CallNative(STATE2, {t});  // pending until the turn ends
  EXPECT_TRUE(tank->IsRequestPending(REQUEST_STOP));
  unittest::Tick(world.get(), 20);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  EXPECT_EQ(CallNative(IN1TO8, {t}), 0);

  // Landing, height and rising are for hovering units only.
  for (int32_t index : {STATE5, STATE7}) CallNative(index, {t});
  CallNative(STATE6, {t, 600});
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  EXPECT_FALSE(tank->HasPendingRequest());
  CallNative(STATE5_DIR, {c, 32});
  EXPECT_EQ(copter->GetState(), STATE_LANDING);
  EXPECT_EQ(CallNative(IN5, {c}), 1);
  EXPECT_EQ(CallNative(IN5, {t}), 0);

  CallNative(STATE9, {t});
  EXPECT_EQ(tank->GetState(), STATE_ENTRENCHING);
  EXPECT_EQ(CallNative(IN9, {t}), 1);
  EXPECT_EQ(CallNative(IN10, {t}), 0);
  unittest::Tick(world.get(), 3);
  EXPECT_TRUE(tank->IsEntrenched());
  CallNative(STATE10, {t});
  EXPECT_EQ(tank->GetState(), STATE_LEAVING_ENTRENCHMENT);
  EXPECT_EQ(CallNative(IN10, {t}), 1);
  unittest::Tick(world.get(), 3);
  EXPECT_FALSE(tank->IsEntrenched());

  // A tank without crew, clone ability or transformation target stays idle.
  CallNative(STATE11, {t});
  CallNative(STATE12, {t});
  CallNative(STATE13, {t, 0x10000});
  CallNative(STATE4, {t, c});
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  for (int32_t index : {IN4, IN11, IN12, IN13}) EXPECT_EQ(CallNative(index, {t}), 0) << index;
  EXPECT_TRUE(capture.Lines().empty());
}

// Free places beside the unit; without a building the exit point is the
// unit's own place.
TEST_F(UnitStateNatives, PlaceTests) {
  const uint32_t t = H(tank);
  EXPECT_EQ(CallNative(364, {t}), 1);  // IsOwnPlaceFree
  CUnit* other = unittest::Place(world.get(), "Tank", 30 * 256 + 128, 31 * 256 + 64);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CallNative(364, {t}), 0);
  EXPECT_EQ(CallNative(296, {t, other->m_Pos.x, other->m_Pos.y}), 0);  // IsPlaceFreeFor
  EXPECT_EQ(CallNative(296, {t, 40 * 256 + 128, 40 * 256 + 128}), 1);
  const uint32_t x = x86::GuestMemory::Get().Alloc(12);
  CallNative(297, {t, H(other), x, x + 4, x + 8});  // GetExitPoint
  uint32_t v[3] = {};
  for (int k = 0; k < 3; ++k) x86::GuestMemory::Get().Read32(x + 4 * k, &v[k]);
  EXPECT_EQ(v[0], tank->m_Pos.x);
  EXPECT_EQ(v[1], tank->m_Pos.y);
  EXPECT_EQ(v[2], tank->m_Pos.z);
  EXPECT_EQ(CallNative(364, {0}), 0);
}

TEST_F(UnitStateNatives, BadAndStaleReceiversDoNothing) {
  CUnit* gone = unittest::Place(world.get(), "Tank", 40 * 256, 40 * 256);
  const uint32_t stale = H(gone);
  gone->Remove(1);
  ReportCapture capture;
  for (uint32_t h : {0u, stale}) {
    CallNative(STATE3, {h, 10});
    CallNative(STATE6_DIR, {h, 600, 3});
    CallNative(STATE4, {h, H(tank)});
    EXPECT_EQ(CallNative(IN1TO8, {h}), 0);
    EXPECT_EQ(CallNative(IN13, {h}), 0);
  }
  CallNative(STATE4, {H(tank), 0});  // nothing to enter
  EXPECT_FALSE(tank->HasPendingRequest());
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  EXPECT_TRUE(capture.Lines().empty());
}

// SetImmediateHelicopterLandMode: a helicopter that may land comes down
// and goes up at once; twice in a row does nothing; land with no walkable
// cell in reach is reported; a bad receiver is reported with its handle.
TEST_F(UnitStateNatives, ImmediateLandingAndTakeOff) {
  enum : int32_t { LAND_MODE = 475 };
  const uint32_t c = H(copter);
  ASSERT_NE(copter->m_nMovementKind, MOVEMENT_GROUND);
  ReportCapture capture;
  CallNative(LAND_MODE, {c, 0});  // airborne already
  EXPECT_NE(copter->m_nMovementKind, MOVEMENT_GROUND);
  const uint8_t heading = copter->m_Dir.heading;
  CallNative(LAND_MODE, {c, 1});
  EXPECT_EQ(copter->m_nMovementKind, MOVEMENT_GROUND);
  EXPECT_EQ(copter->m_Pos.z, world->GetHeight(copter->m_Pos.x, copter->m_Pos.y));
  EXPECT_EQ(copter->m_Dir.heading, heading);
  CallNative(LAND_MODE, {c, 1});  // landed already
  EXPECT_EQ(copter->m_nMovementKind, MOVEMENT_GROUND);
  CallNative(LAND_MODE, {c, 0});
  EXPECT_EQ(copter->m_nMovementKind, MOVEMENT_HOVER);
  EXPECT_EQ(copter->m_Pos.z, world->GetHeight(copter->m_Pos.x, copter->m_Pos.y) + 512);
  CallNative(LAND_MODE, {H(tank), 1});  // no flyer: nothing, no report
  EXPECT_TRUE(capture.Lines().empty());

  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) world->m_arrTerrainBits.At(x, y) = 0x16;  // blocked everywhere
  CallNative(LAND_MODE, {c, 1});
  EXPECT_EQ(copter->m_nMovementKind, MOVEMENT_HOVER);
  CallNative(LAND_MODE, {0, 1});
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ZC error -> SetImmediateHelicopterLandMode - no free place "
                                                       "on land()\n",
                                                       "ZC error -> SetImmediateHelicopterLandMode(00000000)\n"}));
}

// A flyer standing landed takes off before it rises to its cruising height
// or climbs to a height: both requests need it in the air.
TEST_F(UnitStateNatives, RisingAndClimbingTakeALandedFlyerOffFirst) {
  CUnit* hover = unittest::Place(world.get(), "Hover", 40 * 256 + 128, 40 * 256 + 128, nullptr, 0, 900);
  ASSERT_NE(hover, nullptr);
  const uint32_t h = H(hover);
  const int32_t ground = world->GetHeight(hover->m_Pos.x, hover->m_Pos.y);
  for (const std::vector<uint32_t>& call :
       {std::vector<uint32_t>{STATE7, h}, std::vector<uint32_t>{STATE6, h, uint32_t(ground + 1024)}}) {
    hover->PostRequest(REQUEST_LAND, 0, 0, 0);
    unittest::Tick(world.get(), 60);
    ASSERT_EQ(hover->m_nMovementKind, MOVEMENT_GROUND);
    CallNative(int32_t(call[0]), std::vector<uint32_t>(call.begin() + 1, call.end()));
    unittest::Tick(world.get(), 90);
    EXPECT_EQ(hover->m_nMovementKind, MOVEMENT_HOVER) << call[0];
    EXPECT_GT(hover->m_Pos.z, ground + 256) << call[0];
    EXPECT_EQ(hover->GetState(), STATE_IDLE) << call[0];
  }
}

// Kinds 0, 1, 7 and the frame (15) standing for a building under
// construction or being moved; by record, every version or exactly one.
TEST_F(PlayerBuildingCounts, CountsByKindAndRecord) {
  enum : int32_t {
    MOVE_FRAMES = 113, BUILD_FRAMES = 114, FRAMES = 115, NO_FRAMES = 116, BY_RECORD = 117, OF_TYPE = 118,
    BY_KIND = 119, ALL = 120,
  };
  Place("Plain", a, 4, 4);
  Place("Plain", a, 6, 4);
  Place("Plant", a, 10, 4);
  Place("Hall", a, 20, 20);
  Place("Frame", a, 14, 4);
  CBuilding* site = Place("Frame", a, 16, 4);
  ASSERT_NE(site, nullptr);
  site->m_idStateTarget = buildtest::Id("Plant");
  const uint32_t plain = scriptlib::GuestText("Plain"), tank = scriptlib::GuestText("Tank");
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> args;
    int32_t expected;
  } rows[] = {
      {"all", ALL, {}, 6},
      {"kind 0", BY_KIND, {0}, 2},
      {"kind 7", BY_KIND, {7}, 1},
      {"kind 15", BY_KIND, {15}, 2},
      {"frames", FRAMES, {}, 2},
      {"no frames", NO_FRAMES, {}, 4},
      {"building frames", BUILD_FRAMES, {}, 1},
      {"moving frames", MOVE_FRAMES, {}, 1},
      {"Plain, any version", OF_TYPE, {plain}, 2},
      {"Plain, exact", BY_RECORD, {plain, 1}, 2},
  };
  ReportCapture capture;
  for (const Row& row : rows) {
    std::vector<uint32_t> words{ha};
    words.insert(words.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(CallNative(row.index, words), row.expected) << row.name;
  }
  EXPECT_TRUE(capture.Lines().empty());
  // A unit's record, a missing name and a missing player are reported.
  EXPECT_EQ(CallNative(OF_TYPE, {ha, tank}), 0);
  EXPECT_EQ(CallNative(BY_RECORD, {ha, 0, 0}), 0);
  EXPECT_EQ(CallNative(BY_KIND, {0, 0}), 0);
  char line[64];
  std::snprintf(line, sizeof line, "ZC error -> GetNumberOfBuildings3(%08X)\n", ha);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"ZC error -> GetNumberOfBuildings3 - invalid buildingID('Tank')\n", line,
                                      "ZC error -> GetNumberOfBuildings2(00000000)\n"}));
}

// A unit moves to the point's cell (cells given as numbers), or with search
// set to the nearest cell around it where it may stand; an occupied cell
// without search leaves it where it was.
TEST_F(UnitStateNatives, PlaceObjectAtPointFindsTheCellOrTheNearestFreeOne) {
  enum : int32_t { PLACE = 489 };
  CUnit* blocker = unittest::Place(world.get(), "Tank", 40 * 256 + 128, 40 * 256 + 128);
  ASSERT_NE(blocker, nullptr);
  const uint32_t t = H(tank);
  CallNative(PLACE, {t, 12, 14, 0, 64, 0});
  EXPECT_EQ(tank->m_Pos.x, 12 * 256 + 128);
  EXPECT_EQ(tank->m_Pos.y, 14 * 256 + 128);
  EXPECT_EQ(tank->m_Dir.heading, 64);
  EXPECT_NE(tank->m_nFlags & OBJ_ON_GRID, 0u);
  CallNative(PLACE, {t, 40, 40, 0, 0, 0});
  EXPECT_EQ(tank->CellX(), 12);
  CallNative(PLACE, {t, 40, 40, 0, 0, 1});
  EXPECT_LE(std::abs(tank->CellX() - 40), 1);
  EXPECT_LE(std::abs(tank->CellY() - 40), 1);
  EXPECT_FALSE(tank->CellX() == 40 && tank->CellY() == 40);
  const CPosition before = tank->m_Pos;
  CallNative(PLACE, {t, 65 * 256, 10, 0, 0, 1});  // off the map
  CallNative(PLACE, {0, 10, 10, 0, 0, 1});
  EXPECT_EQ(tank->m_Pos, before);
}

TEST_F(UnitStateNatives, CrewOwnerAndEventNativesReportBadArguments) {
  const uint32_t t = H(tank), pilot = scriptlib::GuestText("Pilot");
  COwnerPlayer* owner = tank->m_pPlayer;
  ReportCapture capture;
  EXPECT_EQ(CallNative(473, {t, pilot}), 0);  // a tank takes no crew
  CUnit* jeep = unittest::Place(world.get(), "Jeep", 10 * 256 + 128, 10 * 256 + 128);
  ASSERT_NE(jeep, nullptr);
  EXPECT_EQ(CallNative(473, {H(jeep), scriptlib::GuestText("Tank")}), 0);  // not a soldier
  CallNative(484, {t, 0});  // SetPlayer without a player
  // Neither the unit nor its world has a script to hear the events.
  EXPECT_EQ(CallNative(862, {t, 1, 2, 3, t, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(CallNative(861, {t, 1, 2, 3, t, 0, 0, 0, 0, 0}), 0);
  char line[64];
  std::snprintf(line, sizeof line, "ZC error -> CreateCrew(%08X)\n", t);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{line, "ZC error -> CreateCrew - invalid objectID('Tank')\n",
                                                       "ZC error -> SetPlayer(00000000)\n"}));
  EXPECT_EQ(tank->m_pPlayer, owner);
}

// A ground unit on the cell gives 0 (standing, it is sent away);
// a moving one is left alone; a helicopter is no blocker.
TEST_F(UnitStateNatives, MakeUnitsGiveWaySendsStandingGroundUnitsAway) {
  enum : int32_t { GIVE_WAY = 295 };
  const uint32_t t = H(tank);
  EXPECT_EQ(CallNative(GIVE_WAY, {t, 10 * 256 + 128, 10 * 256 + 128}), 1);
  EXPECT_EQ(CallNative(GIVE_WAY, {t, copter->m_Pos.x, copter->m_Pos.y}), 1);
  CUnit* other = unittest::Place(world.get(), "Tank", 36 * 256 + 128, 30 * 256 + 128);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CallNative(GIVE_WAY, {t, other->m_Pos.x, other->m_Pos.y}), 0);
  other->PostRequest(REQUEST_MOVE, 44 * 256, 40 * 256, -1);
  ASSERT_TRUE(unittest::Controller(other)->IsMoving());
  const int32_t moving = unittest::Controller(other)->m_nTargetX;
  EXPECT_EQ(CallNative(GIVE_WAY, {t, other->m_Pos.x, other->m_Pos.y}), 0);
  EXPECT_EQ(unittest::Controller(other)->m_nTargetX, moving);
  EXPECT_EQ(CallNative(GIVE_WAY, {t, 64 * 256, 10}), 0);  // off the map
  EXPECT_EQ(CallNative(GIVE_WAY, {0, 10, 10}), 0);
}

// A building with storage answers with what it stores; one without is
// reported.
TEST_F(PlayerBuildingCounts, StoredResourcesOfABuilding) {
  buildtest::LoadBuildingParameters({{"Plain", {{107, 500}}}});
  CBuilding* store = Place("Plain", a, 4, 4);
  CBuilding* plant = Place("Plant", a, 10, 4);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(plant, nullptr);
  store->m_resStored.m_nAmounts[1][0] = 70;
  store->m_resStored.m_nAmounts[1][2] = 5;
  const uint32_t s = UnitScriptHandle(store), p = UnitScriptHandle(plant);
  const uint32_t out = x86::GuestMemory::Get().Alloc(12);
  ReportCapture capture;
  EXPECT_EQ(CallNative(477, {s, 1}), 75);
  EXPECT_EQ(CallNative(477, {s, 3}), 0);
  CallNative(476, {s, out, out + 4, out + 8});
  uint32_t v[3] = {};
  for (int k = 0; k < 3; ++k) x86::GuestMemory::Get().Read32(out + 4 * k, &v[k]);
  EXPECT_EQ(v[1], 75u);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(CallNative(477, {p, 1}), 0);
  char line[64];
  std::snprintf(line, sizeof line, "ZC error -> GetResource(%08X)\n", p);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{line});
}

namespace unit_state_natives_test {

// The view's selection and groups as the natives ask for them.
struct Asked {
  std::vector<std::string> calls;
  int32_t network = 0;
};
Asked g_asked;

class SelectionNatives : public playertest::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    scriptapitest::Lib();
    local = AddPlayer(2, 1, 1);
    other = AddPlayer(5, 1, 0);
    local->GetGamePlayer()->m_bLocal = 1;
    g_asked = Asked();
    ScriptViewHooks v;
    v.selectObject = [](CRefObject*, int32_t on) { g_asked.calls.push_back("select " + std::to_string(on)); };
    v.setControlGroup = [](CRefObject*, int32_t g) { g_asked.calls.push_back("group " + std::to_string(g)); };
    v.isNetworkGame = [] { return g_asked.network; };
    SetScriptViewHooks(v);
  }
  void TearDown() override {
    SetScriptViewHooks(ScriptViewHooks());
    PlayersTest::TearDown();
  }
  CPlayer *local = nullptr, *other = nullptr;
};

}  // namespace unit_state_natives_test

// Only the local player's objects; a network game answers without a report.
TEST_F(SelectionNatives, SelectionAndGroupsOfTheLocalPlayer) {
  enum : int32_t { SET_GROUP = 468, GET_GROUP = 469, SET_SELECTED = 470, IS_SELECTED = 471 };
  CActive* mine = AddUnit(local, 10, 10);
  CActive* theirs = AddUnit(other, 12, 10);
  const uint32_t m = UnitScriptHandle(mine), t = UnitScriptHandle(theirs);
  mine->m_nGroup = 4;
  mine->SetSelected(1, 0);
  ReportCapture capture;
  EXPECT_EQ(CallNative(IS_SELECTED, {m}), 1);
  EXPECT_EQ(CallNative(GET_GROUP, {m}), 4);
  CallNative(SET_SELECTED, {m, 0});
  CallNative(SET_GROUP, {m, 10});  // no such group
  CallNative(SET_GROUP, {m, 3});
  CallNative(SET_GROUP, {m, uint32_t(-5)});
  EXPECT_EQ(g_asked.calls, (std::vector<std::string>{"select 0", "group 3", "group -1"}));
  EXPECT_TRUE(capture.Lines().empty());
  g_asked.network = 1;
  EXPECT_EQ(CallNative(IS_SELECTED, {m}), 0);
  EXPECT_EQ(CallNative(GET_GROUP, {m}), -1);
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_EQ(CallNative(IS_SELECTED, {t}), 0);
  CallNative(SET_SELECTED, {0, 1});
  char line[64];
  std::snprintf(line, sizeof line, "ZC error -> IsSelected(%08X)\n", t);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{line, "ZC error -> SetSelected(00000000)\n"}));
  EXPECT_EQ(g_asked.calls.size(), 3u);
}

// CreateOrbitalBuildBuilding: a paid-site type (value 68 bit 2) stands at
// once where its placement test passes; a taken place or another type makes
// nothing; a record that is no building is reported with its name.
TEST_F(PlayerBuildingCounts, OrbitalBuildingStandsAtOnceWhereItFits) {
  enum : int32_t { ORBITAL = 63 };
  buildtest::LoadBuildingParameters({{"Plain", {{68, 0x2}}}});
  const uint32_t plain = scriptlib::GuestText("Plain"), hall = scriptlib::GuestText("Hall"),
                 tank = scriptlib::GuestText("Tank");
  ReportCapture capture;
  EXPECT_EQ(CallNative(ORBITAL, {ha, plain, 10, 12, 0}), 1);
  auto* made = dynamic_cast<CBuilding*>(FindObjectAtCell(m_World.get(), 10, 12));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner(), a);
  EXPECT_EQ(made->m_nParamID, buildtest::Id("Plain"));
  EXPECT_EQ(CallNative(ORBITAL, {ha, plain, 10 * 256 + 128, 12 * 256 + 128, 0}), 0);  // taken
  EXPECT_EQ(CallNative(ORBITAL, {ha, hall, 30, 30, 0}), 0);                          // no paid site
  EXPECT_EQ(CallNative(ORBITAL, {ha, tank, 30, 30, 0}), 0);
  EXPECT_EQ(CallNative(ORBITAL, {0, plain, 30, 30, 0}), 0);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{
                                 "ZC error -> CreateOrbitalBuildBuilding - invalid buildingID('Tank')\n",
                                 "ZC error -> CreateOrbitalBuildBuilding(00000000)\n"}));
}
