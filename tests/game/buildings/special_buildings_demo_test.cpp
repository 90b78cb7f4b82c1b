// The demo's special buildings on the demo level: the first player's laser
// posts raise their beam, one post is switched off and on, the wall cannon
// moves along its line of walls, the teleporter sends the tank on its pad,
// the armed post steps, the silo launches its missile, the second player's
// wall gate closes against the third player's tank, and a unit of the first
// player is cloned inside a transformation copula. Two processes give the
// same world-state hashes every tick, and a save taken while the cannon
// moves, loaded in a fresh process, runs on with the same hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "tests/game/scenarios/special_buildings_scenario.h"
#include "tests/game/scenarios/scenario_services.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/players/player.h"
#include "game/objects/object_creation.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/units/specialists.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace special_buildings_demo_test {

// The cannon is sent at tick 40; the post goes off at 60 and on at 90;
// the teleporter is aimed at 30; the cloner asks for its copula at 40, so
// the save holds the copula at work.
const int32_t kSaveTick = 50;
const int32_t kCloneTick = 40;
const int32_t kClonerCellX = 30, kClonerCellY = 66;
const int32_t kTicks = 160;
const int32_t kStartTick = 1, kStartStock = 1000;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000003.sav";

int RunChild(const std::string& env) { return ztest::RunSelf(env, "SpecialBuildingsDemo.Child"); }

CPlayer* FirstPlayer(CWorld* world) {
  for (CPlayer* p : world->m_arrPlayers)
    if (p && p->GetPlayerNumber() == 0) return p;
  return nullptr;
}

// The special buildings' models as the data tree's model files give them
// (one cell each; 24 model units a cell): the silo, the teleporter with its
// pads south and south-east of it, the armed post with its launch rail.
CModelDesc OneCellModel(int32_t height, std::vector<std::pair<int32_t, std::array<int32_t, 3>>> points) {
  CModelDesc m;
  m.bNoFootprint = false;
  m.nLeft = -117, m.nRight = 117, m.nFront = 117, m.nBack = -117;
  m.nHeight = height;
  m.footprints[0].cells.push_back({0, 0, static_cast<int16_t>(height)});
  for (int32_t y = -1; y <= 1; ++y)
    for (int32_t x = -1; x <= 1; ++x)
      if (x || y) {
        m.footprints[0].border[0].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
        m.footprints[0].border[1].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
      }
  for (const auto& [index, at] : points) {
    m.mountMask |= uint64_t(1) << index;
    m.mountPoints[index].x = static_cast<int16_t>(at[0]);
    m.mountPoints[index].y = static_cast<int16_t>(at[1]);
    m.mountPoints[index].z = static_cast<int16_t>(at[2]);
  }
  RotateFootprintQuadrants(&m);
  BuildModelPatterns(&m);
  return m;
}

// The gate as its model file gives it: posts on the cells west and east of
// the passage cell, whose centre is its first unit slot.
CModelDesc GateModel() {
  CModelDesc m;
  m.bNoFootprint = false;
  m.nLeft = -373, m.nRight = 373, m.nFront = 53, m.nBack = -53;
  m.nHeight = 245;
  for (int32_t x : {-1, 1}) m.footprints[0].cells.push_back({static_cast<int8_t>(x), 0, 213});
  for (int32_t y = -1; y <= 1; ++y)
    for (int32_t x = -2; x <= 2; ++x)
      if (y || x == -2 || x == 2) {
        m.footprints[0].border[0].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
        m.footprints[0].border[1].push_back({static_cast<int8_t>(x), static_cast<int8_t>(y)});
      }
  m.mountMask |= uint64_t(1) << MP_USLOT1;
  RotateFootprintQuadrants(&m);
  BuildModelPatterns(&m);
  return m;
}

// The first player's unit that asks for a copula, on the first free place
// around its cell.
void PlaceCloner(CWorld* world, CPlayer* player) {
  const ParamID cloner = FindParamID("DemoCloner");
  CStoreable* made = cloner ? CreateObjectForPlayer(cloner, player, -1, 0) : nullptr;
  auto* unit = dynamic_cast<CUnit*>(made);
  int32_t x = 0, y = 0;
  if (unit && FindFreePlaceNear(world, 16, kClonerCellX * 256 + 128, kClonerCellY * 256 + 128, unit->GetRadius(),
                                unit, 1, 0, &x, &y, 0, 0)) {
    unit->m_nHP = unit->GetMaxHP();
    unit->CreatePosition(world,
                         CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                   static_cast<uint16_t>(std::max(world->GetHeight(x, y), 0))},
                         CDirection{}, 0, 0, 0);
    unit->PostRequest(REQUEST_CLONE);
  }
  if (made) made->Release();
}

// The second player's gate from the level.
CBuilding* LevelGate(CWorld* world) {
  const ParamID gate = FindParamID("GateS");
  for (CPlayer* p : world->m_arrPlayers)
    for (CActive* a : p ? p->m_arrBuildings : std::vector<CActive*>{})
      if (auto* b = dynamic_cast<CBuilding*>(a); b && b->m_nParamID == gate) return b;
  return nullptr;
}

void AddSpecialBuildingModels() {
  static const CModelDesc silo = OneCellModel(117, {{MP_BULLET1, {0, 0, 128}}}),
                          teleporter = OneCellModel(256, {{MP_USLOT1, {0, 256, 0}}, {MP_USLOT1 + 1, {256, 256, 0}}}),
                          post = OneCellModel(224, {{MP_PRODUCT, {0, 0, 234}}});
  HeadlessServices::AddModel("silo.std", &silo);
  HeadlessServices::AddModel("teleporter.std", &teleporter);
  HeadlessServices::AddModel("armedpost.std", &post);
  // The copula has the cloned unit's place at its second slot.
  static const CModelDesc gate = GateModel(), cloner = ScenarioBoxModel(60, 100),
                          copula = OneCellModel(200, {{MP_USLOT1, {0, 256, 0}}, {MP_USLOT1 + 1, {256, 0, 0}}});
  HeadlessServices::AddModel("gate.std", &gate);
  HeadlessServices::AddModel("cloner.std", &cloner);
  HeadlessServices::AddModel("copula.std", &copula);
}

class SpecialBuildingsDemo : public savetest::DemoSavesTest {};

// Runs only as the child of the test below. Mode "save": the demo from its
// start, saved at kSaveTick (copied to Z4410_SPECIAL_SAVE); mode "load":
// that save loaded, then on to kTicks. Each writes "tick hash" lines, the
// save run also the special buildings' counts last. Each tick's line holds
// the gate's state and the first player's copulas after the hash.
TEST_F(SpecialBuildingsDemo, Child) {
  const char* mode = std::getenv("Z4410_SPECIAL_MODE");
  const char* out = std::getenv("Z4410_SPECIAL_OUT");
  const char* shared = std::getenv("Z4410_SPECIAL_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the special buildings' demo test";
  GetBuildingStatistics() = CBuildingStatistics();
  GetSpecialistStatistics() = CSpecialistStatistics();
  AddSpecialBuildingModels();
  std::ofstream file(out);
  const bool load = std::string(mode) == "load";
  if (load) {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
  } else {
    StartDemo();
  }
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  while (CGame::m_nTick < kTicks) {
    CPlayer* first = FirstPlayer(world);
    if (first) StepSpecialBuildingsScenario(world, first);
    // A start stock like the benchmark script's pays the silo's site and its
    // missile.
    if (first && CGame::m_nTick == kStartTick)
      for (int32_t k = 0; k < 3; ++k) first->StoreResourceWithReserve(k, kStartStock);
    if (first && CGame::m_nTick == kCloneTick) PlaceCloner(world, first);
    CGame::Step();
    const CBuilding* gate = LevelGate(world);
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(world) << std::dec << " gate "
         << (gate ? gate->m_nState : -1) << " copulas " << (first ? first->m_arrCopulas.size() : 0) << '\n';
    if (!load && CGame::m_nTick == kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Special", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  const CBuildingStatistics& s = GetBuildingStatistics();
  int32_t weapons = 0;
  if (CPlayer* first = FirstPlayer(world))
    for (CActive* a : first->m_arrBuildings)
      if (auto* b = dynamic_cast<CBuilding*>(a); b && (b->GetBuildingKind() == 17 || b->GetBuildingKind() == 10 ||
                                                       b->m_nParamID == FindParamID("ArmedPostN")))
        ++weapons;
  if (!load)
    file << "raised " << s.nBeamsRaised << " dropped " << s.nBeamsDropped << " moves " << s.nWallCannonMoves
         << " weapon buildings " << weapons << " teleports " << s.nTeleports << " gates closed " << s.nGatesClosed
         << " opened " << s.nGatesOpened << " clones " << GetSpecialistStatistics().clones << " launches "
         << s.nSpecialLaunches << " warnings " << s.nStrikeWarnings << '\n';
}

TEST_F(SpecialBuildingsDemo, SameHashesInTwoProcessesAndAfterASaveWhileTheCannonMovesAndTheCopulaWorks) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/special.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_SPECIAL_MODE=") + mode + " Z4410_SPECIAL_OUT='" + out + "' Z4410_SPECIAL_SAVE='" + save +
           "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("save", dir + "/b.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/c.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt"),
                                 c = ztest::ReadLines(dir + "/c.txt");
  ASSERT_EQ(a.size(), size_t(kTicks + 1));
  EXPECT_EQ(a, b);
  int32_t raised = 0, dropped = 0, moves = 0, weapons = 0, teleports = 0, closed = 0, opened = 0, clones = 0,
          launches = 0, warnings = 0;
  ASSERT_EQ(std::sscanf(a.back().c_str(),
                        "raised %d dropped %d moves %d weapon buildings %d teleports %d gates closed %d opened %d "
                        "clones %d launches %d warnings %d",
                        &raised, &dropped, &moves, &weapons, &teleports, &closed, &opened, &clones, &launches,
                        &warnings),
            10)
      << a.back();
  // The gate shuts against the third player's tank; the copula is at work
  // when the game is saved, and has made its clone and gone by the end.
  EXPECT_GE(closed, 1) << a.back();
  std::vector<int32_t> gateStates;
  int32_t copulasAtSave = -1, copulasAtEnd = -1;
  for (int32_t t = 0; t < kTicks; ++t) {
    int32_t tick = 0, state = 0, copulas = 0;
    char hash[32] = {};
    ASSERT_EQ(std::sscanf(a[size_t(t)].c_str(), "%d %31s gate %d copulas %d", &tick, hash, &state, &copulas), 4)
        << a[size_t(t)];
    if (std::find(gateStates.begin(), gateStates.end(), state) == gateStates.end()) gateStates.push_back(state);
    if (tick == kSaveTick) copulasAtSave = copulas;
    copulasAtEnd = copulas;
  }
  EXPECT_GE(gateStates.size(), size_t(2)) << "the gate never moved";
  EXPECT_EQ(std::count(gateStates.begin(), gateStates.end(), -1), 0) << "no gate on the level";
  EXPECT_EQ(copulasAtSave, 1);
  EXPECT_EQ(copulasAtEnd, 0);
  EXPECT_EQ(clones, 1) << a.back();
  // With the buildings' models the teleporter's pads and the post's launch
  // rail are there as in the program's run: the tank on the pad is sent.
  EXPECT_GE(weapons, 3) << a.back();
  EXPECT_EQ(teleports, 1) << a.back();
  // The silo stands once paid, builds its missile and launches it.
  EXPECT_GE(launches, 1) << a.back();
  EXPECT_GE(raised, 2);  // at the start and after the switch
  EXPECT_GE(dropped, 1);
  EXPECT_EQ(moves, 1);
  ASSERT_EQ(c.size(), size_t(kTicks - kSaveTick));
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(c[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
}

}  // namespace special_buildings_demo_test
