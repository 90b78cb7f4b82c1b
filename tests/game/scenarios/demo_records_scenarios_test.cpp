// Soldiers, heroes, agents, specialists, an armed post, a fighter's unit
// script and a cloned and transformed unit at work on small worlds of their
// own, each on the demo data's own records (the parameters built from
// data/parameters by `par`, the fighter script compiled from data/scripts by
// `zsc`), through the real game libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/language.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/objects/param_database.h"
#include "game/session/game.h"
#include "game/weapons/weapons.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/game/scenarios/agent_scenario.h"
#include "tests/game/scenarios/infantry_scenario.h"
#include "tests/game/scenarios/post_scenario.h"
#include "tests/game/scenarios/script_scenario.h"
#include "tests/game/scenarios/silo_scenario.h"
#include "tests/game/scenarios/specialist_scenario.h"
#include "tests/game/scenarios/transform_scenario.h"
#include "tests/game/world/world_hash_parts.h"
#include "tests/support/test_support.h"

namespace demo_records_scenarios_test {

// A data tree with the demo parameters and the fighter script.
class DemoRecords : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    const std::string game = Game(), src = Z_SOURCE_DIR;
    std::filesystem::create_directories(game + "/Parameters");
    std::filesystem::create_directories(game + "/Scripts/Units");
    const std::string par = ztest::ToolPath("par"), zsc = ztest::ToolPath("zsc");
    ASSERT_EQ(ztest::RunCommand(std::string("'").append(par).append("' build '").append(src) +
                                "/data/parameters/demo_par.txt' '" + game + "/Parameters/Zendar4410.par' >/dev/null"),
              0);
    ASSERT_EQ(ztest::RunCommand(std::string("'").append(zsc).append("' '").append(src) + "/data/scripts/unit_fight.zs' -o '" +
                                game + "/Scripts/Units/Fighter.zco' --value 0"),
              0);
    zfix::InitIndex(GameRoot() + "/>");
    CGame::Init();
    CGame::ResetForTests();
  }
  void TearDown() override {
    CGame::ResetForTests();
    CGame::RemoveServices();
    ClearParameters();
    zfix::FileIndexTest::TearDown();
  }
};

// The world's figures a scenario must leave as they were.
struct Figures {
  int64_t shots = GetWeaponStatistics().nShots;
  int64_t built = GetBuildingStatistics().nBuilt;
  int64_t transformations = GetBuildingStatistics().nTransformations;
  int64_t missiles = GetBuildingStatistics().nPostMissiles;
  void ExpectUnchanged(const char* scenario) const {
    EXPECT_EQ(GetWeaponStatistics().nShots, shots) << scenario;
    EXPECT_EQ(GetBuildingStatistics().nBuilt, built) << scenario;
    EXPECT_EQ(GetBuildingStatistics().nTransformations, transformations) << scenario;
    EXPECT_EQ(GetBuildingStatistics().nPostMissiles, missiles) << scenario;
  }
};

}  // namespace demo_records_scenarios_test

using demo_records_scenarios_test::DemoRecords;
using demo_records_scenarios_test::Figures;

TEST_F(DemoRecords, SoldiersFireFromAGuardPostAndAHeroHealsWithAMedKit) {
  const Figures figures;
  const CInfantryScenario d = RunInfantryScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_EQ(d.nEntered, d.nSquad);
  EXPECT_GT(d.nInSlots, 0);
  EXPECT_EQ(d.nShooters, d.nInSlots);
  EXPECT_GT(d.nShots, 0);
  EXPECT_LT(d.nEnemyHPAfter, d.nEnemyHPBefore);
  EXPECT_EQ(d.nLeft, d.nEntered);
  EXPECT_EQ(d.nHeroTook, 1);
  EXPECT_GE(d.nHeroPlaces, 1);
  EXPECT_LE(d.nHeroPlaces, d.nHeroSize);
  EXPECT_LT(d.nHeroHPBefore, d.nHeroHPAfter);
  EXPECT_EQ(d.nHeroHPAfter, d.nHeroMaxHP);
  figures.ExpectUnchanged("infantry");
}

TEST_F(DemoRecords, AgentsAreHiredTakenOverPlacedAuctionedAndLeaveWhenKilled) {
  const Figures figures;
  const CAgentScenario d = RunAgentScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_EQ(d.nOffers, 2);
  EXPECT_GE(d.nHired, 2);  // the first hire and its take-over
  EXPECT_GT(d.nTakeOverPrice, d.nFirstPrice);
  // The spy after its countdown, then the broker the first player hired.
  EXPECT_EQ(d.nArrived, 2);
  EXPECT_GT(d.nArrivalTick, 0);
  EXPECT_LT(d.nArrivalTick, 1000);
  EXPECT_EQ(d.nPlaced, 2);
  // The bribe's auction is decided (at the owner's chance) and paid.
  EXPECT_EQ(d.nAuctions, 1);
  EXPECT_GT(d.nAuctionTicks, 0);
  EXPECT_LT(d.nAuctionTicks, 2000);
  EXPECT_EQ(d.nKilledLeft, 1);
  EXPECT_GE(d.nLeft, 1);
  figures.ExpectUnchanged("agents");
}

TEST_F(DemoRecords, SupplierTransporterHackerAndLaserUnitDoTheirWork) {
  const Figures figures;
  const CSpecialistScenario d = RunSpecialistScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_GE(d.nSupplies, 2);  // the vehicle beside it and the queued one
  EXPECT_EQ(d.nCarried, 3);
  EXPECT_EQ(d.nUnloaded, 3);
  EXPECT_GT(d.nHackSteps, 0);
  EXPECT_EQ(d.nTakenOver, 1);
  EXPECT_EQ(d.nChargeBefore, 0);
  EXPECT_EQ(d.nChargeAfter, d.nMaxCharge);
  EXPECT_GT(d.nChargeTicks, 0);
  EXPECT_LT(d.nChargeTicks, 1000);
  figures.ExpectUnchanged("specialists");
  CSpecialistScenarioRecords missing;
  missing.hacker = "NoSuchHacker";
  EXPECT_FALSE(RunSpecialistScenario(missing).bRan);
}

TEST_F(DemoRecords, TheArmedPostShootsDownAHostileJet) {
  const Figures figures;
  const CPostScenario d = RunPostScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_GE(d.nFirstLaunchTick, 1);
  EXPECT_GE(d.nMissiles, 1);
  EXPECT_GT(d.nFlyerHPBefore, 0);
  EXPECT_EQ(d.nFlyerHPAfter, 0);
  EXPECT_GT(d.nDownTick, d.nFirstLaunchTick);
  figures.ExpectUnchanged("armed post");
}

TEST_F(DemoRecords, TheSilosMissileReachesItsTargetOverOpenGroundAndOverARidge) {
  const Figures figures;
  struct Case {
    const char* what;
    const char* silo;
    const char* missile;
    int32_t dx, ridge;
  };
  const Case cases[] = {
      {"South, 14 cells over open ground", "SiloS", "SiloMissileS", 14, 0},
      {"South, 14 cells over a ridge", "SiloS", "SiloMissileS", 14, 400},
      {"South, 30 cells over a ridge", "SiloS", "SiloMissileS", 30, 400},
      {"North, 14 cells over a ridge", "SiloN", "SiloMissileN", 14, 400},
  };
  for (const Case& c : cases) {
    CSiloScenarioRecords records;
    records.silo = c.silo, records.missile = c.missile, records.targetDx = c.dx, records.ridge = c.ridge;
    const CSiloScenario d = RunSiloScenario(records);
    ASSERT_TRUE(d.bRan) << c.what;
    EXPECT_TRUE(d.bLaunched) << c.what;
    EXPECT_GT(d.nTicks, 0) << c.what;
    // It ends on the target's cell, not on the way.
    EXPECT_LE(std::abs(d.nEndDx), 256) << c.what << ": ended " << d.nEndDx << ", " << d.nEndDy;
    EXPECT_LE(std::abs(d.nEndDy), 256) << c.what;
    // Out of the silo it climbs above the ground before it turns.
    EXPECT_GT(d.nHighest, 512) << c.what;
  }
  figures.ExpectUnchanged("silo");
}

TEST_F(DemoRecords, AUnitIsClonedThenTransformedAndItsCloneBecomesABuilding) {
  const Figures figures;
  const CTransformScenario d = RunTransformScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_EQ(d.nClones, 1);
  EXPECT_TRUE(d.nCloneDx != 0 || d.nCloneDy != 0);  // the clone stands beside it
  EXPECT_GE(d.nUnitTransformations, 1);
  EXPECT_GE(d.nCopulas, 1);
  EXPECT_EQ(d.nTwins, 2);
  EXPECT_EQ(d.nBeacons, 1);
  EXPECT_GT(d.nTicks, 0);
  figures.ExpectUnchanged("transformations");
  CTransformScenarioRecords missing;
  missing.beacon = "NoSuchBeacon";
  EXPECT_FALSE(RunTransformScenario(missing).bRan);
}

// With Z4410_FIGHTER_OUT set, writes the fighter's hash and values to that
// file: the other process of the next test.
TEST_F(DemoRecords, ChildWritesTheFightersOutcome) {
  const char* out = std::getenv("Z4410_FIGHTER_OUT");
  if (!out) GTEST_SKIP() << "child of the two-process fighter test";
  const CScriptScenario d = RunScriptScenario();
  std::ofstream(out) << d.bRan << ' ' << d.nHash << ' ' << d.nAttacks << ' ' << d.nTag << ' ' << d.nUserValue1 << '\n'
                     << d.hashParts;
}

TEST_F(DemoRecords, TheFighterScriptFindsAttacksRetreatsAndTurnsAlikeInTwoProcesses) {
  const Figures figures;
  const CScriptScenario d = RunScriptScenario();
  ASSERT_TRUE(d.bRan);
  EXPECT_GE(d.nHunts, 1);
  EXPECT_GE(d.nAttacks, 1);
  EXPECT_GE(d.nFirstAimTick, 1);
  EXPECT_LT(d.nEnemyHPAfter, d.nEnemyHPBefore);  // the attack hurt the enemy
  EXPECT_EQ(d.nRetreats, 1);
  EXPECT_EQ(d.nState, 2);                        // resting at home
  EXPECT_LE(d.nHomeDistance, 512);
  EXPECT_GE(d.nTurns, 1);
  const int off = std::abs(static_cast<int8_t>(static_cast<uint8_t>(d.nHeading - d.nBearing)));
  EXPECT_LE(off, 4);  // it faces the enemy
  // The values the script kept on its unit: the tag counts its attacks, the
  // link names the enemy, user value 1 holds the enemy's hit points when
  // found, the pair counts the one retreat.
  EXPECT_EQ(d.nTag, d.nAttacks);
  EXPECT_TRUE(d.bLinkedToEnemy);
  EXPECT_GT(d.nUserValue1, 0);
  EXPECT_EQ(d.nPair, 1);
  figures.ExpectUnchanged("fighter");
  // Another process plays it alike.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string file = ztest::TempDir() + "/fighter.txt";
  ASSERT_EQ(ztest::RunCommand("Z4410_FIGHTER_OUT='" + file + "' '" + self +
                              "' --gtest_filter=DemoRecords.ChildWritesTheFightersOutcome >/dev/null"),
            0);
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  const std::string parts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(line, "1 " + std::to_string(d.nHash) + ' ' + std::to_string(d.nAttacks) + ' ' + std::to_string(d.nTag) +
                      ' ' + std::to_string(d.nUserValue1))
      << "first differing part: "
      << worldtest::FirstDifferingPart(worldtest::ParseHashParts(parts), worldtest::ParseHashParts(d.hashParts));
  CScriptScenarioRecords missing;
  missing.script = "Scripts\\Units\\Missing.zco";
  EXPECT_FALSE(RunScriptScenario(missing).bRan);
}

// A scenario makes its world without a game start: it draws from streams of
// its own and numbers its objects from 1, so it plays alike whatever ran
// before it in the process, and it leaves the game's streams as they were.
TEST_F(DemoRecords, AScenarioPlaysAlikeAfterAnotherAndKeepsTheGamesStreams) {
  auto streams = [] { return std::vector<uint32_t>(g_RandomStreams, g_RandomStreams + kRandomStreamCount); };
  SeedRandomStreams(4410);
  const std::vector<uint32_t> game = streams();
  const CScriptScenario first = RunScriptScenario();
  ASSERT_TRUE(first.bRan);
  EXPECT_EQ(streams(), game);
  // The armed post draws from the weapons' and the missiles' streams.
  ASSERT_TRUE(RunPostScenario().bRan);
  EXPECT_EQ(streams(), game);
  SeedRandomStreams(17);
  const CScriptScenario again = RunScriptScenario();
  ASSERT_TRUE(again.bRan);
  EXPECT_EQ(again.nHash, first.nHash) << "first differing part: "
                                      << worldtest::FirstDifferingPart(worldtest::ParseHashParts(first.hashParts),
                                                                       worldtest::ParseHashParts(again.hashParts));
}

// What a person may build shows a description in the build lists' tooltips:
// every building type of both races and every unit type their build lists
// offer has a "translateDescription<Record>" text in the demo's language
// table (the table built from data/language by `lan`). Harvesters and build
// robots are among the units the halls offer; the delivery stations, their
// exit bays, the chrysalis and the spire it turns into are among the
// buildings.
TEST_F(DemoRecords, EveryTypeARaceBuildsHasADescription) {
  std::filesystem::create_directories(Game() + "/Language");
  ASSERT_EQ(ztest::RunCommand("'" + ztest::ToolPath("lan") + "' '" + std::string(Z_SOURCE_DIR) +
                              "/data/language/demo_texts.txt' '" + Game() + "/Language/Demo.lan' >/dev/null"),
            0);
  zfix::InitIndex(GameRoot() + "/>", "wd;lnd;zco;par;lan");
  ASSERT_EQ(LoadLanguage(), 1);
  std::vector<std::string> listed, missing;
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || (table->m_nRace != 1 && table->m_nRace != 2) || table->m_nCategory != 0 ||
        table->GetRecordCount() == 0)
      continue;
    const CParamRecord& type = table->GetRecord(0);
    const int32_t cls = type.GetInt(RV_CLASS_ID);
    const bool building = (cls & CLASS_BUILDING) == CLASS_BUILDING;
    const bool unit = (cls & CLASS_UNIT) == CLASS_UNIT && (type.GetInt(RV_UNIT_FLAGS) & UNIT_FLAG_BUILDABLE);
    if (!building && !unit) continue;
    listed.push_back(type.GetName());
    if (!HasTranslation((std::string("translateDescription") + type.GetName()).c_str())) missing.push_back(type.GetName());
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  for (const char* name : {"HarvesterN", "HarvesterS", "BuildRobotN", "BuildRobotS", "HallN", "TankS", "WallN",
                           "StationN", "StationS", "ExitBayN", "ExitBayS", "ChrysalisS", "SpireS"})
    EXPECT_TRUE(std::find(listed.begin(), listed.end(), name) != listed.end()) << name << " is not offered";
}
