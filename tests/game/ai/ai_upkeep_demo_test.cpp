// The computer players' upkeep on the demo skirmish: the first computer
// player gets a wall cannon armed with the depot's gun beside its hall, a
// grant every 100 ticks, and an agent is offered for hire. The computer
// player orders the cannon's weapon exchanged for the one that kills the
// enemy's tanks fastest (order 425, queued and handed to the building by its
// order queue) and bids for the agent, which it hires. Two processes give the same hashes every tick, and a
// save taken in the middle, loaded in a fresh process, runs on with them.
// With its race breeding units from queens, the same player hires the agent
// but leaves the cannon's weapon as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/script/script_instance.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "game/world/world_hash.h"
#include "platform/system/file_system.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace ai_upkeep_demo_test {

const int32_t kSaveTick = 300;
const int32_t kTicks = 1200;
const char* const kSave = "Profiles\\Tester\\Skirmish\\000005.sav";
const int32_t kQueenRaceFlag = 0x8;

int RunChild(const std::string& env) { return ztest::RunSelf(env, "AIUpkeepDemo.Child"); }

CPlayer* FirstComputer(CWorld* world) {
  for (CPlayer* p : world->m_arrPlayers)
    if (p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman && dynamic_cast<CAIPlayer*>(p->GetBrain())) return p;
  return nullptr;
}

// The demo's wall cannon is of the other race, and a building of another
// race counts as captured and takes no weapon change: in this run its
// table (it holds only the wall cannon) belongs to the computer player's
// race.
void AdoptWallCannon(CWorld* world) {
  CPlayer* p = FirstComputer(world);
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(FindParamID("WallCannonN"))));
  if (p && table) table->m_nRace = p->m_pGamePlayer->m_nRace;
}

// The computer player's race (the South) breeds its units from queens, and
// such a race exchanges no cannon weapons: in this run its race record
// lacks that flag, and the player with it upgrades its cannon.
void ProduceWithoutQueens(CWorld* world) {
  CPlayer* p = FirstComputer(world);
  if (!p) return;
  const int32_t race = p->m_pGamePlayer->m_nRace;
  EXPECT_NE(GetRaceValue(race, RACE_VALUE_FLAGS) & kQueenRaceFlag, 0);
  for (int32_t t = 1; t < GetParamTableCount(); ++t) {
    CParamTable* table = GetParamTable(t);
    if (!table || table->m_nCategory != PARAM_CATEGORY_RACE_INFO || table->m_nRace != race ||
        table->GetRecordCount() < 1)
      continue;
    const CParamRecord& old = table->GetRecord(0);
    CParamRecord record;
    record.SetName(old.GetName());
    for (int32_t r = 0; r < old.GetRequirementCount(); ++r) record.AddRequirement(old.GetRequirement(r));
    for (int32_t i = 0; i < old.GetValueCount(); ++i) {
      if (old.IsString(i))
        record.AddString(old.GetString(i), old.GetType(i));
      else
        record.AddInt(i == RACE_VALUE_FLAGS ? old.GetInt(i) & ~kQueenRaceFlag : old.GetInt(i));
    }
    table->GetRecord(0) = record;
  }
  EXPECT_EQ(GetRaceValue(race, RACE_VALUE_FLAGS) & kQueenRaceFlag, 0);
}

CBuilding* FindOfType(CPlayer* p, ParamID type) {
  for (CActive* o : p->m_arrBuildings)
    if (o->m_nParamID == type) return dynamic_cast<CBuilding*>(o);
  return nullptr;
}

// The wall cannon stands on the first free cells around the hall, its
// weapon slot holding the depot's gun.
CBuilding* PlaceArmedCannon(CWorld* world, CPlayer* p) {
  const CActive* hall = p->m_arrBuildings.empty() ? nullptr : p->m_arrBuildings.front();
  CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(FindParamID("WallCannonN"), p, -1, 0));
  if (!hall || !b) return nullptr;
  b->m_pWorld = world;
  for (int32_t ring = 3; ring <= 12; ++ring)
    for (int32_t dy = -ring; dy <= ring; ++dy)
      for (int32_t dx = -ring; dx <= ring; ++dx) {
        const int32_t x = hall->CellX() + dx, y = hall->CellY() + dy;
        if (std::max(std::abs(dx), std::abs(dy)) != ring || !b->AreFootprintCellsFree(x, y, 0)) continue;
        b->m_pWorld = nullptr;
        b->m_nHP = b->GetMaxHP();
        const CPosition at{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128),
                           static_cast<uint16_t>(std::max(world->GetHeight(x * 256 + 128, y * 256 + 128), 0))};
        b->CreatePosition(world, at, CDirection{}, 0, 0, 0);
        int32_t slot = -1;
        if (!FindFittingSlot(GetParamRecord(b->m_nParamID), FindParamID("DepotGunN"), &slot)) return nullptr;
        b->ReplaceWeaponInSlot(slot, FindParamID("DepotGunN"), 0);
        b->Release();
        return b;
      }
  b->Release();
  return nullptr;
}

class AIUpkeepDemo : public savetest::DemoSavesTest {};

// Runs only as the child of the tests below. Mode "save": the demo from its
// start, saved at kSaveTick (copied to Z4410_AIUPKEEP_SAVE); mode "load":
// that save loaded, then on to kTicks; mode "queen": as "save" with the
// computer player's race left as it is and no save. Each writes "tick hash"
// lines, the others than "load" also what the computer player did last.
TEST_F(AIUpkeepDemo, Child) {
  const char* mode = std::getenv("Z4410_AIUPKEEP_MODE");
  const char* out = std::getenv("Z4410_AIUPKEEP_OUT");
  const char* shared = std::getenv("Z4410_AIUPKEEP_SAVE");
  if (!mode || !out || !shared) GTEST_SKIP() << "child of the computer players' upkeep demo test";
  GetAIBaseActivity() = CAIBaseActivity();
  GetAIActivity() = CAIActivity();
  std::ofstream file(out);
  const bool load = std::string(mode) == "load";
  const bool queen = std::string(mode) == "queen";
  if (load) {
    savetest::PlaceSave(kSave, shared);
    ASSERT_EQ(CGameSaves::LoadGame(kSave, -1, 0, 0, 0), 1);
    AdoptWallCannon(CGame::m_arrWorlds[0]);
    ProduceWithoutQueens(CGame::m_arrWorlds[0]);
  } else {
    StartDemo();
    CWorld* world = CGame::m_arrWorlds[0];
    ASSERT_NE(world, nullptr);
    CPlayer* p = FirstComputer(world);
    ASSERT_NE(p, nullptr);
    auto* ai = dynamic_cast<CAIPlayer*>(p->GetBrain());
    // The benchmark is a campaign, whose default options leave agents out.
    ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlPeaceWithAI);
    ai->m_dwOptions |= eAIControlAgents;
    // As in the benchmark, the demo's own orders build the base.
    ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlBuildBase | eAIControlPower);
    ai->SetEnabled(true);
    // The benchmark's mission decides the game after eight seconds; the
    // computer player needs longer, so the mission stays out of this run.
    if (world->m_pScript) {
      CScriptInstance::Destroy(world->m_pScript);
      world->m_pScript = nullptr;
    }
    AdoptWallCannon(world);
    if (queen)
      EXPECT_NE(GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) & kQueenRaceFlag, 0);
    else
      ProduceWithoutQueens(world);
    ASSERT_NE(PlaceArmedCannon(world, p), nullptr);
    p->m_nAgentLimitOverride = 2;
    ASSERT_NE(WorldAgents(world), nullptr);
    WorldAgents(world)->AddAgentToHire(FindParamID("DemoSpy"), nullptr);
  }
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  int32_t hiredTick = 0, queuedTick = 0, issuedTick = 0, startedTick = 0, doneTick = 0;
  const ParamID depotGun = FindParamID("DepotGunN");
  const ParamID spy = FindParamID("DemoSpy");
  while (CGame::m_nTick < kTicks) {
    // The player's production would spend every stock and leave its queue's
    // head unaffordable: it gets a grant every 100 ticks, in both runs alike.
    if (CGame::m_nTick % 100 == 0)
      if (CPlayer* p = FirstComputer(world))
        for (int32_t k = 0; k < 3; ++k) p->StoreResourceWithReserve(k, 2000);
    CGame::Step();
    if (CPlayer* p = load ? nullptr : FirstComputer(world)) {
      int32_t price = 0, hirer = -1, paid = 0;
      WorldAgents(world)->GetAgentHirePrice(spy, &price, &hirer, &paid);
      if (!hiredTick && hirer == p->GetPlayerNumber()) hiredTick = static_cast<int32_t>(CGame::m_nTick);
      if (!queuedTick && GetAIBaseActivity().nCannonUpgrades > 0) queuedTick = static_cast<int32_t>(CGame::m_nTick);
      auto* ai = dynamic_cast<CAIPlayer*>(p->GetBrain());
      if (queuedTick && !issuedTick && !ai->HasOrderOfType(eCommandUpgradeCannon))
        issuedTick = static_cast<int32_t>(CGame::m_nTick);
      // The building takes the job, pays for it and mounts the new weapon.
      if (CBuilding* cannon = FindOfType(p, FindParamID("WallCannonN"))) {
        if (!startedTick && cannon->HasWeaponUpgradeJobs()) startedTick = static_cast<int32_t>(CGame::m_nTick);
        const CGameObject* w = cannon->GetFirstCannon();
        if (startedTick && !doneTick && !cannon->HasWeaponUpgradeJobs() && w && w->m_nParamID != depotGun)
          doneTick = static_cast<int32_t>(CGame::m_nTick);
      }
    }
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(world) << std::dec << '\n';
    if (!load && !queen && CGame::m_nTick == kSaveTick) {
      ASSERT_EQ(CGameSaves::SaveGame(kSave, u"Upkeep", 0, 0, nullptr, 0, 1), 1);
      std::filesystem::copy_file(sys::HostPath(savetest::Host(kSave).c_str()), shared,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  if (!load) {
    const CBuilding* cannon = FirstComputer(world) ? FindOfType(FirstComputer(world), FindParamID("WallCannonN")) : nullptr;
    const CGameObject* weapon = cannon ? cannon->GetFirstCannon() : nullptr;
    file << "hired " << hiredTick << " queued " << queuedTick << " issued " << issuedTick << " started " << startedTick
         << " done " << doneTick << " depot gun " << (weapon && weapon->m_nParamID == depotGun ? 1 : 0) << '\n';
  }
}

TEST_F(AIUpkeepDemo, ACannonUpgradeIsOrderedAndAnAgentHiredAlikeInTwoProcessesAndAfterASave) {
  const std::string dir = ztest::TempDir();
  const std::string save = dir + "/upkeep.sav";
  auto env = [&](const char* mode, const std::string& out) {
    return std::string("Z4410_AIUPKEEP_MODE=") + mode + " Z4410_AIUPKEEP_OUT='" + out + "' Z4410_AIUPKEEP_SAVE='" +
           save + "'";
  };
  ASSERT_EQ(RunChild(env("save", dir + "/a.txt")), 0);
  ASSERT_EQ(RunChild(env("save", dir + "/b.txt")), 0);
  ASSERT_EQ(RunChild(env("load", dir + "/c.txt")), 0);
  const std::vector<std::string> a = ztest::ReadLines(dir + "/a.txt"), b = ztest::ReadLines(dir + "/b.txt"),
                                 c = ztest::ReadLines(dir + "/c.txt");
  ASSERT_EQ(a.size(), size_t(kTicks + 1));
  EXPECT_EQ(a, b);
  // The agent is hired; the upgrade order is queued and later leaves the
  // queue for the building.
  int32_t hired = 0, queued = 0, issued = 0, started = 0, done = 0;
  ASSERT_EQ(std::sscanf(a.back().c_str(), "hired %d queued %d issued %d started %d done %d", &hired, &queued, &issued,
                        &started, &done),
            5)
      << a.back();
  EXPECT_GT(hired, 0);
  EXPECT_GT(queued, 0);
  EXPECT_GT(issued, queued);
  // The building starts the weapon job once the order reaches it and
  // mounts the new weapon when it is paid.
  EXPECT_GE(started, issued);
  EXPECT_GT(done, started);
  ASSERT_EQ(c.size(), size_t(kTicks - kSaveTick));
  for (int32_t t = kSaveTick; t < kTicks; ++t)
    ASSERT_EQ(c[size_t(t - kSaveTick)], a[size_t(t)]) << "first difference at tick " << t + 1;
}

// A race whose units come from queens (the South) exchanges no cannon
// weapons: its computer player, active all along (it hires the agent),
// orders no upgrade, and the cannon keeps the depot's gun.
TEST_F(AIUpkeepDemo, AQueenRaceOrdersNoCannonUpgrade) {
  const std::string dir = ztest::TempDir();
  const std::string out = dir + "/queen.txt";
  ASSERT_EQ(RunChild("Z4410_AIUPKEEP_MODE=queen Z4410_AIUPKEEP_OUT='" + out + "' Z4410_AIUPKEEP_SAVE='" + dir +
                     "/unused.sav'"),
            0);
  const std::vector<std::string> lines = ztest::ReadLines(out);
  ASSERT_EQ(lines.size(), size_t(kTicks + 1));
  int32_t hired = 0, queued = 0, issued = 0, started = 0, done = 0, depotGun = 0;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "hired %d queued %d issued %d started %d done %d depot gun %d", &hired,
                        &queued, &issued, &started, &done, &depotGun),
            6)
      << lines.back();
  EXPECT_GT(hired, 0);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(depotGun, 1);
}

}  // namespace ai_upkeep_demo_test
