// The demo benchmark campaign played straight through the session: the same
// world-state hash at every tick in processes that differ only in what is
// per machine (the local player, an installed texture), a changed script
// variable showing on its tick, and the end of the game going into the menu
// scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/order_types.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/script/script_instance.h"
#include "platform/x86/guest_memory.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/game/session/demo_game_tree.h"
#include "tests/support/test_support.h"

namespace demo_run_test {

// 3,000 ticks take some 15 s in the optimised build; the sanitizer build
// checks the same on a shorter run.
#ifdef Z_SANITIZE
const int32_t kTicks = 300;
#else
const int32_t kTicks = 3000;
#endif
const int32_t kSkirmishTicks = 300;
// The campaign's ticks before the menu and a second game.
const int32_t kFirstGameTicks = kTicks * 3 / 10;
const int32_t kPokeTick = kTicks * 2 / 5 + 34;
const int32_t kOrderTick = kTicks / 10 + 12;

// Runs one child per environment at once; their hash files, in order.
std::vector<std::vector<std::string>> RunChildren(const std::vector<std::string>& envs) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command, status = "0";
  std::vector<std::string> out;
  for (size_t run = 0; run < envs.size(); ++run) {
    out.push_back(ztest::TempDir() + "/demo" + std::to_string(run) + ".txt");
    command += "(" + envs[run] + " Z4410_DEMO_HASH_OUT='" + out[run] + "' '" + self +
               "' --gtest_filter=DemoTree.ChildWritesTickHashes >/dev/null) & p" + std::to_string(run) + "=$!; ";
  }
  for (size_t run = 0; run < envs.size(); ++run) {
    command += "wait $p" + std::to_string(run) + "; s" + std::to_string(run) + "=$?; ";
    status += " | s" + std::to_string(run);
  }
  EXPECT_EQ(ztest::RunCommand(command + "exit $((" + status + "))"), 0);
  std::vector<std::vector<std::string>> hashes;
  for (const std::string& path : out) hashes.push_back(ztest::ReadLines(path));
  return hashes;
}

// The level's terrain textures, present in the data tree unless named in
// Z4410_DEMO_MISSING_TEXTURE.
const char* const kTextures[] = {"terrain/ground.dds", "terrain/grass.dds"};

// The demo level and scripts, built by the project's tools into a data tree.
class DemoTree : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    const std::string game = Game();
    ASSERT_NO_FATAL_FAILURE(demo_game_tree::Write(game));
    const char* missing = std::getenv("Z4410_DEMO_MISSING_TEXTURE");
    std::filesystem::create_directories(game + "/Textures/terrain");
    for (const char* texture : kTextures)
      if (!missing || std::string(missing) != texture) std::ofstream(game + "/Textures/" + texture) << "texture";
    std::filesystem::create_directories(game + "/Scripts/Campaigns/MainMenu");
    const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
    // A menu scene: a campaign that does nothing.
    std::ofstream(ztest::TempDir() + "/menu.zs") << "state Idle { return 30; }\n";
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/menu.zs' -o '" + game +
                                "/Scripts/Campaigns/MainMenu/Scene.zco' --value 13"),
              0);
    // A skirmish game script that lets the players choose (event 0 answers 1).
    std::filesystem::create_directories(game + "/Scripts/Games");
    std::ofstream(ztest::TempDir() + "/skirmish.zs") << "int ticks;\nevent 0 Choice() { return 1; }\n"
                                                        "state Run { ticks += 1; return 1; }\n";
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/skirmish.zs' -o '" + game +
                                "/Scripts/Games/Skirmish.zco'"),
              0);
    zfix::InitIndex(GameRoot() + "/>");
    CGame::Init();
    CGame::ResetForTests();
  }
  void TearDown() override {
    CGame::ResetForTests();
    CGame::RemoveServices();
    SetSessionHooks(SessionHooks());
    ClearParameters();
    zfix::FileIndexTest::TearDown();
  }
};

}  // namespace demo_run_test

using demo_run_test::DemoTree;

// Runs only as the child of the two-process tests: the demo campaign, or
// with Z4410_DEMO_SKIRMISH a skirmish on the demo level from a description
// (with Z4410_DEMO_GAME_ID its identifier), after Z4410_DEMO_FIRST ticks of
// the campaign and the menu scene when that is set.
TEST_F(DemoTree, ChildWritesTickHashes) {
  const char* out = std::getenv("Z4410_DEMO_HASH_OUT");
  if (!out) GTEST_SKIP() << "child of the two-process demo test";
  std::ofstream file(out);
  int32_t ticks = demo_run_test::kTicks;
  // A game played before, then the way back to the menu a player takes.
  if (const char* first = std::getenv("Z4410_DEMO_FIRST")) {
    ASSERT_EQ(CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Demo.zco", 0, 0, 436), 1);
    for (int32_t t = std::atoi(first); t > 0; --t) CGame::Step();
    CGame::EndGame(1);
    ASSERT_EQ(CGame::m_bMenuScene, 1);
    for (int32_t t = 0; t < 40; ++t) CGame::Step();
  }
  if (std::getenv("Z4410_DEMO_SKIRMISH")) {
    CGameDescription d;
    if (const char* id = std::getenv("Z4410_DEMO_GAME_ID")) d.m_GameId = GUID{uint32_t(std::atoi(id)), 1, 2, {3}};
    d.m_strLevelFile = "Levels\\demo256.lnd";
    d.m_strGameScript = "Scripts\\Games\\Skirmish.zco";
    d.m_Players[1].nKind = 1;
    d.m_Players[2].nKind = 3;
    d.m_bRandomPositions = 1;
    ASSERT_EQ(CGame::StartGame(d, 428), 1);
    ticks = demo_run_test::kSkirmishTicks;
  } else {
    ASSERT_EQ(CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Demo.zco", 0, 0, 436), 1);
  }
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  // Another machine of the same game: its local player is player 1.
  if (std::getenv("Z4410_DEMO_LOCAL_PLAYER")) {
    const int32_t local = std::atoi(std::getenv("Z4410_DEMO_LOCAL_PLAYER"));
    for (int32_t i = 0; i < 16; ++i)
      if (CGame::m_arrGamePlayers[i]) CGame::m_arrGamePlayers[i]->SetLocal(i == local ? 1 : 0);
    CGame::SetLocalPlayerIndex(local);
  }
  const int32_t poke = std::getenv("Z4410_DEMO_POKE_TICK") ? std::atoi(std::getenv("Z4410_DEMO_POKE_TICK")) : -1;
  // The order a briefing window sends when it closes, which the interface
  // times by the wall clock: given at this tick, it runs in the next one.
  const int32_t order = std::getenv("Z4410_DEMO_ORDER_TICK") ? std::atoi(std::getenv("Z4410_DEMO_ORDER_TICK")) : -1;
  for (int32_t t = 0; t < ticks; ++t) {
    if (CGame::m_nTick == order) {
      auto* command = new CCommand(eCommandPlayerScriptA);
      command->m_nValues[0] = uint16_t(CGame::m_nLocalPlayer);
      CGame::m_arrWorlds[0]->m_arrPlayers[CGame::m_nLocalPlayer]->SetCommand(command, {});
      command->Release();
    }
    CGame::Step();
    if (CGame::m_nTick == poke) {
      // The mission script's "seconds" (instance word 3) changes, and only it.
      const uint32_t seconds = CGame::m_arrWorlds[0]->m_pScript->DataAddress() + 12;
      uint32_t value = 0;
      ASSERT_TRUE(x86::GuestMemory::Get().Read32(seconds, &value));
      ASSERT_TRUE(x86::GuestMemory::Get().Write32(seconds, value + 1000));
    }
    file << CGame::m_nTick << ' ' << std::hex << ComputeWorldHash(CGame::m_arrWorlds[0]) << ' '
         << ComputeLocalWorldHash(CGame::m_arrWorlds[0]) << std::dec << '\n';
  }
}

TEST_F(DemoTree, SameHashesInProcessesThatDifferOnlyPerMachine) {
  using demo_run_test::kTicks;
  using demo_run_test::kPokeTick;
  using demo_run_test::kOrderTick;
  // The first run is the reference; every other one must agree on every
  // tick, except the one whose script variable is changed at kPokeTick. An
  // order the mission does not answer (a briefing's end) leaves the game as
  // it was once it has run.
  const std::vector<std::string> runs = {"", "Z4410_DEMO_LOCAL_PLAYER=1",
                                         "Z4410_DEMO_MISSING_TEXTURE=terrain/grass.dds",
                                         "Z4410_DEMO_POKE_TICK=" + std::to_string(kPokeTick),
                                         "Z4410_DEMO_ORDER_TICK=" + std::to_string(kOrderTick)};
  const std::vector<std::vector<std::string>> hashes = demo_run_test::RunChildren(runs);
  // Lines are "tick peer-hash local-hash".
  auto peer = [](const std::string& line) { return line.substr(0, line.rfind(' ')); };
  auto local = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
  const std::vector<std::string>& a = hashes[0];
  ASSERT_EQ(a.size(), size_t(kTicks));
  EXPECT_NE(a[0].substr(a[0].find(' ')), a[1].substr(a[1].find(' ')));  // the state moves on
  for (size_t run = 1; run < runs.size(); ++run) {
    const std::vector<std::string>& b = hashes[run];
    ASSERT_EQ(b.size(), a.size()) << runs[run];
    size_t first = 0;
    while (first < a.size() && peer(a[first]) == peer(b[first])) ++first;
    const bool poked = runs[run].find("POKE") != std::string::npos;
    const bool ordered = runs[run].find("ORDER") != std::string::npos;
    EXPECT_EQ(first, poked ? size_t(kPokeTick - 1) : a.size()) << runs[run] << ": first difference at tick " << first + 1;
    // The runs do differ per machine: their local hashes part from the start.
    if (!poked && !ordered) {
      EXPECT_NE(local(a[0]), local(b[0])) << runs[run];
    }
  }
  // The skirmish from a description agrees in two processes too.
  const std::vector<std::vector<std::string>> skirmish =
      demo_run_test::RunChildren({"Z4410_DEMO_SKIRMISH=1", "Z4410_DEMO_SKIRMISH=1"});
  ASSERT_EQ(skirmish[0].size(), size_t(demo_run_test::kSkirmishTicks));
  EXPECT_EQ(skirmish[0], skirmish[1]);  // the local hashes too: nothing differs
}

// A skirmish played after another game and the menu scene, in one process,
// plays as in a new process: nothing of the first game is left in the second.
TEST_F(DemoTree, ASecondGameInOneProcessPlaysAsInAFreshOne) {
  const std::string skirmish = "Z4410_DEMO_SKIRMISH=1 Z4410_DEMO_GAME_ID=4410";
  const std::vector<std::vector<std::string>> runs =
      demo_run_test::RunChildren(
      {skirmish, "Z4410_DEMO_FIRST=" + std::to_string(demo_run_test::kFirstGameTicks) + " " + skirmish});
  ASSERT_EQ(runs[0].size(), size_t(demo_run_test::kSkirmishTicks));
  ASSERT_EQ(runs[1].size(), runs[0].size());
  size_t first = 0;
  while (first < runs[0].size() && runs[0][first] == runs[1][first]) ++first;
  EXPECT_EQ(first, runs[0].size()) << "first difference at tick " << first + 1;
}

TEST_F(DemoTree, CampaignSetsUpTwoPlayersAndEndGameGoesToTheMenuScene) {
  ASSERT_EQ(CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Demo.zco", 0, 0, 436), 1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_CAMPAIGN);
  EXPECT_EQ(CGame::m_bGameRunning, 1);
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  EXPECT_EQ(CGame::m_pActiveWorld, CGame::m_arrWorlds[0]);
  EXPECT_EQ(CGame::m_arrWorlds[0]->m_bEnabled, 1);
  EXPECT_EQ(CGame::m_nLocalPlayer, 0);
  EXPECT_NE(CGame::m_arrGamePlayers[0], nullptr);
  EXPECT_NE(CGame::m_arrGamePlayers[1], nullptr);
  EXPECT_EQ(CGame::m_nHumanSlotMask, 1);
  // The game players are the players' layer's records, with a player each in the world.
  for (int32_t n : {0, 1}) {
    CPlayer* player = CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0);
    ASSERT_NE(player, nullptr) << n;
    EXPECT_EQ(CGame::m_arrWorlds[0]->m_arrPlayers[n], player) << n;
    EXPECT_EQ(GetGamePlayer(n)->GetPlayer(0), player) << n;
  }
  // The level's object lines give each player two tanks and a build robot
  // beside its starting point; the first player also gets two harvesters,
  // which go about their work on their own.
  auto fighting = [](CPlayer* player) {
    std::vector<CActive*> out;
    for (CActive* unit : player->m_arrUnits)
      if (!IsClassOf(unit->GetClassID(), CLASS_HARVESTER)) out.push_back(unit);
    return out;
  };
  std::vector<CPosition> start[2];
  for (int32_t n : {0, 1}) {
    CPlayer* player = CGame::m_arrGamePlayers[n]->GetPlayerInWorld(0);
    ASSERT_EQ(fighting(player).size(), 3u) << n;
    EXPECT_EQ(player->m_arrUnits.size(), n == 0 ? 5u : 3u) << n;
    int32_t robots = 0;
    for (CActive* unit : fighting(player)) {
      EXPECT_EQ(unit->m_pPlayer, player);
      EXPECT_LE(std::abs(unit->CellX() - CGame::m_arrWorlds[0]->m_levelHeader.starts[n].x), 6) << n;
      robots += IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT) ? 1 : 0;
      start[n].push_back(unit->m_Pos);
    }
    EXPECT_EQ(robots, 1) << n;
  }
  for (int i = 0; i < 40; ++i) CGame::Step();
  EXPECT_EQ(CGame::m_arrTimerPeriods[0], 30);
  EXPECT_GT(CGame::m_arrWorlds[0]->m_nTick, 30);
  // Computer players give their units no orders before they have platoons;
  // the local player's units stay where they are, but for the build robot,
  // which goes to repair damaged buildings on its own.
  for (int i = 0; i < 200; ++i) CGame::Step();
  const std::vector<CActive*> units = fighting(CGame::m_arrGamePlayers[0]->GetPlayerInWorld(0));
  ASSERT_EQ(units.size(), 3u);
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsClassOf(units[i]->GetClassID(), CLASS_BUILD_ROBOT)) continue;
    EXPECT_TRUE(units[i]->m_Pos.x == start[0][i].x && units[i]->m_Pos.y == start[0][i].y) << "unit " << i;
  }

  SessionHooks hooks = GetSessionHooks();
  hooks.pickMenuScene = [] { return "Scripts\\Campaigns\\MainMenu\\Scene.zco"; };
  SetSessionHooks(hooks);
  CGame::EndGame(1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_CAMPAIGN);
  EXPECT_EQ(CGame::m_bMenuScene, 1);
  EXPECT_EQ(CGame::m_bGameRunning, 0);
  EXPECT_EQ(CGame::m_arrWorlds[0], nullptr);
  EXPECT_STREQ(CGame::m_strCampaignFile.c_str(), "Scripts\\Campaigns\\MainMenu\\Scene.zco");
  // Ending the menu scene itself starts no other one.
  CGame::EndGame(1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NONE);
  EXPECT_EQ(CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Missing.zco", 0, 0, 436), 0);
}
