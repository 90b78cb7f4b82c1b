// The computer players' armies on the demo skirmish: their units form
// platoons, which attack the other base. Two processes give the same
// world-state hashes and platoon counters every tick, and a save taken in
// the middle, loaded in a fresh process, runs on with the same hashes and
// gives the platoons the same commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace ai_demo_test {

const int32_t kSaveTick = 200;
const int32_t kTicks = 600;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000002.sav";

int RunChild(const std::string& env) { return ztest::RunSelf(env, "AIDemo.Child"); }

// The computer players switched on against each other, with platoons of
// one and attacks every few seconds so that the short run shows them.
int32_t EnableComputers(CWorld* world) {
  int32_t n = 0;
  for (CPlayer* p : world->m_arrPlayers) {
    CAIPlayer* ai = p ? dynamic_cast<CAIPlayer*>(p->GetBrain()) : nullptr;
    if (!ai || !p->m_pGamePlayer || p->m_pGamePlayer->m_bHuman || !ai->m_pCommander) continue;
    ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlPeaceWithAI);
    ai->SetEnabled(true);
    CAIPlatoonCommander* c = ai->m_pCommander;
    c->m_nTankPlatoonSize = c->m_nCombatPlatoonSize = c->m_nArtilleryPlatoonSize = 1;
    c->m_nAttackDelay = 5;
    c->m_nLastAttackCheckTime = -100;
    // The mission's units are the campaign's; the computer player takes them.
    ai->m_dwOptions |= eAIControlTakeScriptUnits;
    for (CActive* unit : p->m_arrUnits)
      if (!unit->m_nPlatoonValue) c->NotifyAddUnit(unit, -1, 1, 0);
    ++n;
  }
  return n;
}

class AIDemo : public savetest::DemoSavesTest {};

// Runs only as the child of the test below. Mode "save": the demo from its
// start, saved at kSaveTick (copied to Z4410_AIDEMO_SAVE); mode "load": that
// save loaded, then on to kTicks. Each writes "tick hash" lines, the save
// run also the platoon counters last.
TEST_F(AIDemo, Child) {
  const char* mode = std::getenv("Z4410_AIDEMO_MODE");
  const char* out = std::getenv("Z4410_AIDEMO_OUT");
  const char* shared = std::getenv("Z4410_AIDEMO_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the computer players' demo test";
  GetAIArmyActivity() = CAIArmyActivity();
  GetAIPlatoonCommandLog().Clear();
  std::ofstream file(out);
  const bool load = std::string(mode) == "load";
  if (load) {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
  } else {
    StartDemo();
    ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
    ASSERT_GE(EnableComputers(CGame::m_arrWorlds[0]), 1);
  }
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  while (CGame::m_nTick < kTicks) {
    CGame::Step();
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(CGame::m_arrWorlds[0]) << std::dec << '\n';
    if (!load && CGame::m_nTick == kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Armies", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  // The commands platoons were given after the save tick.
  CAIPlatoonCommandLog after;
  for (const CAIPlatoonCommandEntry& e : GetAIPlatoonCommandLog().entries)
    if (e.nTick > kSaveTick) after.Add(e);
  file << "commands " << after.entries.size() << " digest " << std::hex << after.Digest() << std::dec << '\n';
  const CAIArmyActivity& a = GetAIArmyActivity();
  if (!load)
    file << "platoons " << a.nCreated << " joined " << a.nUnitsJoined << " attacks " << a.nAttacks + a.nDefences
         << " orders " << a.nCommands << '\n';
}

TEST_F(AIDemo, SameHashesInTwoProcessesAndAfterAMidRunSave) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/armies.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_AIDEMO_MODE=") + mode + " Z4410_AIDEMO_OUT='" + out + "' Z4410_AIDEMO_SAVE='" + save +
           "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("save", dir + "/b.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/c.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt"),
                                 c = ztest::ReadLines(dir + "/c.txt");
  ASSERT_EQ(a.size(), size_t(kTicks + 2));
  EXPECT_EQ(a, b);
  // Platoons were formed from the units and sent to fight (attacks on the
  // other base and defences of their own).
  int32_t platoons = 0, joined = 0, attacks = 0, orders = 0;
  ASSERT_EQ(std::sscanf(a.back().c_str(), "platoons %d joined %d attacks %d orders %d", &platoons, &joined, &attacks,
                        &orders),
            4)
      << a.back();
  EXPECT_GT(platoons, 0);
  EXPECT_GT(joined, 0);
  EXPECT_GT(attacks, 0);
  EXPECT_GT(orders, 0);
  ASSERT_EQ(c.size(), size_t(kTicks - kSaveTick + 1));
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(c[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
  // The platoons were given the same commands after the save as the run
  // that went on without it.
  EXPECT_EQ(c.back(), a[size_t(kTicks)]);
  EXPECT_NE(a[size_t(kTicks)].find("commands "), std::string::npos);
  EXPECT_EQ(a[size_t(kTicks)].rfind("commands 0 ", 0), std::string::npos) << a[size_t(kTicks)];
}


// Each race's platoons take the best scoring chassis of its own list: the
// South's transporters hover, the North's drive.
TEST_F(AIDemo, PlatoonsOfEachRaceTakeTheirBestDemoChassis) {
  StartDemo();
  CWorld* w = CGame::m_arrWorlds[0];
  ASSERT_NE(w, nullptr);
  struct Case {
    int32_t race;
    uint32_t kinds;
    const char* want;  // null: none
  };
  const Case cases[] = {
      {2, eTransporter, "AirTransporterS"}, {1, eTransporter, "TransporterN"},
      {2, eTank | eUseOffense | eUseDefense, "TankS"}, {1, eTank | eUseOffense | eUseDefense, "TankN"},
      {2, eUseSpyEnemy | eUseOffense, "ScoutS"}, {1, ePlane, "JetN"}, {2, ePlane, nullptr},
      {2, eHarvester, "HarvesterS"}, {1, eSupplier, "SupplierN"},
  };
  int32_t seen = 0;
  for (CPlayer* p : w->m_arrPlayers) {
    CAIPlayer* ai = p ? dynamic_cast<CAIPlayer*>(p->GetBrain()) : nullptr;
    if (!ai || !p->m_pGamePlayer || !ai->m_pResearch) continue;
    for (const Case& c : cases) {
      if (c.race != p->m_pGamePlayer->m_nRace) continue;
      int32_t design = 0;
      const CParamRecord* r = GetParamRecord(ai->m_pResearch->SearchBestUnit(c.kinds, 0, &design));
      EXPECT_STREQ(r ? r->GetName() : nullptr, c.want) << "race " << c.race << ' ' << GetUnitKindNames(c.kinds);
      ++seen;
    }
  }
  EXPECT_GE(seen, static_cast<int32_t>(std::size(cases)));
}

}  // namespace ai_demo_test
