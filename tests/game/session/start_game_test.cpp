// A skirmish started from a game description: races and start positions
// drawn, game players per slot, the game script's options and answers, the
// load-progress stages, and the failures that keep or end the running game.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Core/Sound/music_select.h"
#include "Core/Sound/sound_settings.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/language.h"
#include "game/objects/param_database.h"
#include "game/players/game_player.h"
#include "game/players/player_services.h"
#include "game/script/script_instance.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "game/session/load_progress.h"
#include "game/session/session_control.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/script_compiler/zsc_test_util.h"
#include "tests/support/test_support.h"

namespace start_game_test {

// The level: start entries 1..4 (races 1, 2, 1, 2) and 9 (race 2).
const char* const kLevel =
    "name translateLevelSmall\nsize 32 32\ngametypes 0xFFFFFFFF\n"
    "start 1 1 4 4\nstart 2 2 27 4\nstart 3 1 4 27\nstart 4 2 27 27\nstart 9 2 16 16\n";

// A game script answering K (event 0) and E2 (event 2). Option entries 5, 6
// (no choices: choice 0) and 8 count; 7's current choice is out of range.
std::string GameScript(int k, int e2) {
  return "int c5; int c7; int opt5; int opt6; int opt7; int opt8; int ticks;\n"
         "entry 0 Create() { c7 = 3; }\n"
         "entry 5 O5(int v) [current c5, choice 0 \"a\", choice 1 \"b\"] { opt5 = v + 100; return 0; }\n"
         "entry 6 O6(int v) { opt6 = v + 100; return 0; }\n"
         "entry 7 O7(int v) [current c7, choice 0 \"a\"] { opt7 = v + 100; return 0; }\n"
         "entry 8 O8(int v) [current c5, choice 0 \"a\", choice 1 \"b\"] { opt8 = v + 100; return 0; }\n"
         "event 0 Choice() { return " + std::to_string(k) + "; }\n"
         "event 2 Extra() { return " + std::to_string(e2) + "; }\n"
         "state Run { ticks += 1; return 1; }\n";
}
enum : uint32_t { OPT5 = 16, OPT6 = 20, OPT7 = 24, OPT8 = 28 };

// A parameters file of race records (race, may be drawn at random) in the
// game folder, read through the file index later.
void WriteRaces(const std::string& file, std::initializer_list<std::pair<int32_t, int32_t>> races) {
  CParamFileData data;
  data.m_Tables.Add(CParamTable());
  for (auto [race, drawable] : races) {
    CParamTable table;
    table.m_nRace = race;
    table.m_nCategory = PARAM_CATEGORY_RACE_INFO;
    table.SetRecordCount(1);
    CParamRecord& r = table.GetRecord(0);
    r.SetName(("Race" + std::to_string(race)).c_str());
    for (int32_t i = 0; i < 29; ++i) r.AddInt(i == 1 ? drawable : 0);
    data.m_Tables.Add(table);
  }
  ztest::WriteFile("game/" + file, objtest::WriteData(data));
}

std::vector<std::string> g_progress;  // stage name=weight of every started progress

class StartGame : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    const std::string game = Game();
    for (const char* dir : {"/Levels", "/Scripts/Games", "/Scripts/Campaigns/MainMenu"})
      std::filesystem::create_directories(game + dir);
    const std::string tool = std::string("'").append(ztest::ToolPath("level")).append("' ");
    const std::string zsc = std::string("'").append(ztest::ToolPath("zsc")).append("' ");
    std::ofstream(ztest::TempDir() + "/small.txt") << kLevel;
    ASSERT_EQ(ztest::RunCommand(tool + "build '" + ztest::TempDir() + "/small.txt' '" + game +
                                "/Levels/small.lnd' >/dev/null"),
              0);
    // A copy whose body is cut short: its header reads, its level does not.
    std::filesystem::copy_file(game + "/Levels/small.lnd", ztest::TempDir() + "/cut.lnd",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(ztest::TempDir() + "/cut.lnd", std::filesystem::file_size(game + "/Levels/small.lnd") - 40);
    for (auto [k, e2] : {std::pair{1, 0}, std::pair{0, 0}, std::pair{1, 1}}) {
      const std::string name = std::string("k").append(std::to_string(k)).append("e").append(std::to_string(e2));
      std::ofstream(ztest::TempDir() + "/" + name + ".zs") << GameScript(k, e2);
      ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/" + name + ".zs' -o '" + game + "/Scripts/Games/" +
                                  name + ".zco'"),
                0);
    }
    std::ofstream(ztest::TempDir() + "/menu.zs") << "state Idle { return 30; }\n";
    // Compiled computer-player and unit scripts enter the data fingerprint;
    // a file that is no script does not.
    std::filesystem::create_directories(game + "/Scripts/Units");
    std::filesystem::create_directories(game + "/Scripts/AIPlayers");
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/menu.zs' -o '" + game + "/Scripts/Units/Tank.zco'"), 0);
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/k1e0.zs' -o '" + game + "/Scripts/AIPlayers/Easy.zco'"), 0);
    std::ofstream(game + "/Scripts/Units/Broken.zco") << "not a script";
    // So do the missions' and game types' scripts, in folders of any depth.
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/k0e0.zs' -o '" + game +
                                "/Scripts/Missions/Sub/Mission.zco'"),
              0);
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/k1e1.zs' -o '" + game +
                                "/Scripts/Gametypes/Net/Type.zco' --value 12"),
              0);
    ASSERT_EQ(ztest::RunCommand(zsc + "'" + ztest::TempDir() + "/menu.zs' -o '" + game +
                                "/Scripts/Campaigns/MainMenu/Scene.zco' --value 13"),
              0);
    // Races 1 and 3 may be drawn at random, race 2 may not. They are the
    // default parameters file, which a game's end returns to.
    WriteRaces("Parameters/Zendar4410.par", {{1, 1}, {2, 0}, {3, 1}});
    zfix::InitIndex(GameRoot() + "/>");
    CGame::Init();
    CGame::ResetForTests();
    ASSERT_EQ(LoadParameters(), 1);
    g_progress.clear();
    SessionHooks hooks = GetSessionHooks();
    hooks.pickMenuScene = [] { return "Scripts\\Campaigns\\MainMenu\\Scene.zco"; };
    hooks.createLoadProgress = [](int32_t flag, int32_t background) {
      g_progress.clear();
      return new CLoadProgress(flag, background);
    };
    SetSessionHooks(hooks);
    SetLoadProgressRedraw([](const CLoadProgress& p) {
      g_progress.push_back(p.GetTitle().ToNarrow().c_str() + std::string(" ") + std::to_string(p.GetProgress()));
    });
  }
  void TearDown() override {
    SetLoadProgressRedraw(nullptr);
    CGame::ResetForTests();
    CGame::RemoveServices();
    SetSessionHooks(SessionHooks());
    ClearParameters();
    zfix::FileIndexTest::TearDown();
  }
  static CGameDescription Description(const char* script = "k1e0") {
    CGameDescription d;
    d.m_strLevelFile = "Levels\\small.lnd";
    d.m_strGameScript = (std::string("Scripts\\Games\\") + script + ".zco").c_str();
    return d;
  }
  static void Slot(CGameDescription& d, int32_t j, int32_t kind, int32_t race) {
    d.m_Players[j].nKind = kind;
    d.m_Players[j].nRace = race;
  }
  static CGamePlayer* Player(int32_t n) { return GetGamePlayer(n); }
};

}  // namespace start_game_test

using start_game_test::StartGame;

TEST_F(StartGame, DescribedSlotsOptionsAndStages) {
  CGameDescription d = Description();
  Slot(d, 1, 1, 2);
  Slot(d, 2, 3, 3);
  d.m_Players[1].strName = CString("Ann").ToWide();
  d.m_arrOptions = {7, 9, 11};
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_SKIRMISH);
  EXPECT_EQ(CGame::m_bGameRunning, 1);
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  EXPECT_EQ(CGame::m_pActiveWorld, CGame::m_arrWorlds[0]);
  EXPECT_EQ(CGame::m_pLoadProgress, nullptr);  // released once the game runs
  // Options: entries 5, 6 and 8 take option values 0, 1 and 2; 7 is skipped.
  ASSERT_NE(CGame::m_pGameScript, nullptr);
  auto word = [](uint32_t offset) { return scriptlib::GuestWord(CGame::m_pGameScript->DataAddress() + offset); };
  EXPECT_EQ(word(start_game_test::OPT5), 107u);
  EXPECT_EQ(word(start_game_test::OPT6), 109u);
  EXPECT_EQ(word(start_game_test::OPT7), 0u);
  EXPECT_EQ(word(start_game_test::OPT8), 111u);
  EXPECT_EQ(CGame::m_Description.m_nChoiceAnswer, 1);

  // Slot 1 local human, slot 2 computer, 0 and 14 neutral; 3 and 4 (level
  // starts, not described) and 9 (no extra slots) stay empty.
  EXPECT_EQ(CGame::m_nLocalPlayer, 1);
  EXPECT_EQ(CGame::m_nLocalRace, 2);
  EXPECT_EQ(CGame::m_nHumanSlotMask, 1 << 1);
  for (int32_t n = 0; n < 16; ++n) EXPECT_EQ(CGame::m_arrGamePlayers[n] != nullptr, n <= 2 || n == 14) << n;
  EXPECT_EQ(Player(1)->m_nRace, 2);
  EXPECT_EQ(Player(1)->m_bLocal, 1);
  EXPECT_EQ(Player(1)->m_strName, CString("Ann").ToWide());
  EXPECT_EQ(Player(2)->m_nRace, 3);
  EXPECT_EQ(Player(2)->m_bHuman, 0);
  EXPECT_EQ(Player(1)->m_nTeam, 1);  // no random positions: own slot
  EXPECT_EQ(Player(14)->m_nRace, 1);  // no level start: the first race present
  for (int32_t n : {0, 1, 2, 14}) EXPECT_NE(CGame::m_arrWorlds[0]->m_arrPlayers[n], nullptr) << n;

  // No game ran before: no "EndGame" stage; both world stages and the level
  // file's stages complete (19.5 of 29.5); without an engine
  // level its four hand-over stages (10) stay open.
  ASSERT_FALSE(start_game_test::g_progress.empty());
  EXPECT_EQ(start_game_test::g_progress.front(), "translateLevelSmall 0.000000");
  EXPECT_EQ(start_game_test::g_progress.back(), "translateLevelSmall 0.661017");

  // A second start ends the first: "EndGame" has its 3 of 32.5.
  d.m_Players[1].nKind = 0;
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  EXPECT_EQ(start_game_test::g_progress[1], "translateLevelSmall 0.092308");
  EXPECT_EQ(CGame::m_nLocalPlayer, -1);  // no slot of kind 1
  EXPECT_EQ(CGame::m_nHumanSlotMask, 0);
  for (int i = 0; i < 5; ++i) CGame::Step();
  EXPECT_EQ(CGame::m_nTick, 5);
  CGame::EndGame(1);  // into the menu scene
  EXPECT_EQ(CGame::m_bMenuScene, 1);
  EXPECT_EQ(CGame::m_nGameState, GAME_STATE_CAMPAIGN);
}

TEST_F(StartGame, RacesDrawnAndReplaced) {
  struct Case {
    const char* script;
    int32_t race;
    std::vector<int32_t> allowed;
  } cases[] = {
      {"k1e0", -1, {3}},     // any drawable race but 1
      {"k1e0", -3, {1}},     // any drawable race but 3
      {"k1e0", 0, {1, 3}},   // any drawable race
      {"k1e0", 2, {2}},      // chosen races stand
      {"k0e0", 3, {1}},      // no choice: the level's race of slot 3
      {"k0e0", -1, {3}},     // drawn even so
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed < 6; ++seed) {
      g_RandomStreams[0] = seed * 7919u;
      CGameDescription d = Description(c.script);
      Slot(d, 3, 3, c.race);
      ASSERT_EQ(CGame::StartGame(d, 428), 1) << c.race;
      const int32_t got = CGame::m_Description.m_Players[3].nRace;
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << c.script << " " << c.race;
      // With K = 0 the game player takes the level's race whatever was drawn.
      EXPECT_EQ(Player(3)->m_nRace, std::string(c.script) == "k0e0" ? 1 : got) << c.script << " " << c.race;
    }
  }
  // Without a drawable race other than the excluded one: the level's race.
  start_game_test::WriteRaces("Parameters/Zendar4410.par", {{1, 1}, {2, 0}});
  ASSERT_EQ(LoadParameters(), 1);
  CGameDescription d = Description();
  Slot(d, 2, 3, -1);
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  EXPECT_EQ(CGame::m_Description.m_Players[2].nRace, 2);
}

// A skirmish's draws follow its identifier, not what ran before it; without
// one, and in a network game (its set-up seeds the streams), the streams go on.
TEST_F(StartGame, TheGameIdentifierSeedsASkirmishsStreams) {
  CGameDescription d = Description();
  for (int32_t j = 1; j <= 5; ++j) Slot(d, j, 3, 1);
  d.m_bRandomPositions = 1;
  d.m_GameId = GUID{0x1234567u, 0x89a, 0xbcd, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto teams = [] {
    std::vector<int32_t> t;
    for (int32_t j = 1; j <= 5; ++j) t.push_back(Player(j)->m_nTeam);
    return t;
  };
  std::vector<int32_t> first;
  std::vector<uint32_t> streams;
  for (uint32_t before : {1u, 104729u, 7919u}) {
    g_RandomStreams[0] = before;
    ASSERT_EQ(CGame::StartGame(d, 428), 1);
    if (first.empty()) {
      first = teams();
      streams.assign(g_RandomStreams, g_RandomStreams + kRandomStreamCount);
    }
    EXPECT_EQ(teams(), first) << before;
    EXPECT_EQ(std::vector<uint32_t>(g_RandomStreams, g_RandomStreams + kRandomStreamCount), streams) << before;
  }
  for (const bool network : {false, true}) {
    CGameDescription other = d;
    if (network) other.m_bNetworkGame = 1;
    else other.m_GameId = GUID{};
    g_RandomStreams[0] = 104729u;
    ASSERT_EQ(CGame::StartGame(other, 428), 1);
    EXPECT_NE(g_RandomStreams[0], streams[0]) << network;
  }
}

// A game started after another one (three players, ticks played) is the
// game its description makes alone: the same game players, positions,
// streams and world-state hash; a network game from the streams its set-up
// seeded, a skirmish from its identifier.
TEST_F(StartGame, AGameAfterAnotherStartsAsItsDescriptionAlone) {
  for (const bool network : {false, true}) {
    CGameDescription two = Description();
    for (int32_t j = 1; j <= 2; ++j) Slot(two, j, 3, 1);
    two.m_bRandomPositions = 1;
    two.m_bNetworkGame = network;
    two.m_GameId = GUID{0x1234567u, 0x89a, 0xbcd, {1, 2, 3, 4, 5, 6, 7, 8}};
    CGameDescription three = two;
    Slot(three, 3, 3, 1);
    three.m_bNetworkGame = 0;
    three.m_GameId = GUID{0x7654321u, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};
    struct Start {
      std::vector<int32_t> teams;
      std::vector<uint32_t> streams;
      uint64_t hash = 0;
    };
    auto start = [&] {
      if (network) SeedRandomStreams(4242);  // as the set-up does
      EXPECT_EQ(CGame::StartGame(two, 428), 1);
      Start s;
      for (int32_t j = 0; j < 16; ++j) s.teams.push_back(Player(j) ? Player(j)->m_nTeam : -1);
      s.streams.assign(g_RandomStreams, g_RandomStreams + kRandomStreamCount);
      s.hash = CGame::m_arrWorlds[0] ? ComputeWorldHash(CGame::m_arrWorlds[0]) : 0;
      return s;
    };
    const Start alone = start();
    EXPECT_EQ(alone.teams[3], -1) << network;
    ASSERT_EQ(CGame::StartGame(three, 428), 1);
    ASSERT_NE(Player(3), nullptr);
    for (int32_t t = 0; t < 20; ++t) CGame::Step();
    const Start after = start();
    EXPECT_EQ(after.teams, alone.teams) << network;
    EXPECT_EQ(after.streams, alone.streams) << network;
    EXPECT_EQ(after.hash, alone.hash) << network;
  }
}

TEST_F(StartGame, RandomPositionsEachOnce) {
  std::set<std::vector<int32_t>> orders;
  for (uint32_t seed = 1; seed < 12; ++seed) {
    g_RandomStreams[0] = seed * 104729u;
    CGameDescription d = Description();
    for (int32_t j = 1; j <= 5; ++j) Slot(d, j, 3, 1);
    d.m_bRandomPositions = 1;
    ASSERT_EQ(CGame::StartGame(d, 428), 1);
    std::vector<int32_t> teams;
    for (int32_t j = 1; j <= 4; ++j) teams.push_back(Player(j)->m_nTeam);
    std::vector<int32_t> sorted = teams;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Player(5)->m_nTeam, 5);  // drawn after the list ran out
    orders.insert(teams);
  }
  EXPECT_GT(orders.size(), 1u);
  // K = 0: positions are not drawn even when asked.
  CGameDescription d = Description("k0e0");
  for (int32_t j = 1; j <= 4; ++j) Slot(d, j, 3, 1);
  d.m_bRandomPositions = 1;
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  for (int32_t j = 1; j <= 4; ++j) EXPECT_EQ(Player(j)->m_nTeam, j);
}

TEST_F(StartGame, ReservedJoinSlotsAndExtraSlots) {
  CGameDescription d = Description("k1e1");
  Slot(d, 1, 1, 1);
  d.m_bJoinAllowed = 1;
  ASSERT_EQ(CGame::StartGame(d, 429), 1);
  EXPECT_EQ(CGame::m_bOpenSlots, 1);
  // 2..4: reserved human slots with the level's race, no local flag.
  EXPECT_EQ(CGame::m_nHumanSlotMask, 0x1E);
  for (int32_t j = 2; j <= 4; ++j) {
    ASSERT_NE(Player(j), nullptr) << j;
    EXPECT_EQ(Player(j)->m_bHuman, 1);
    EXPECT_EQ(Player(j)->m_bLocal, 0);
    EXPECT_EQ(Player(j)->m_nRace, j % 2 ? 1 : 2);
  }
  EXPECT_EQ(Player(5), nullptr);  // no level start
  // Event 2 answers 1: the level's slot 9 takes part, 10 (no start) does not.
  ASSERT_NE(Player(9), nullptr);
  EXPECT_EQ(Player(9)->m_nRace, 2);
  EXPECT_EQ(Player(10), nullptr);
  EXPECT_NE(Player(14), nullptr);
}

TEST_F(StartGame, FailuresKeepOrEndTheRunningGame) {
  CGameDescription d = Description();
  Slot(d, 1, 1, 1);
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  CGame::Step();
  CWorld* running = CGame::m_arrWorlds[0];

  struct Case {
    const char* level;
    const char* script;
  } untouched[] = {{"Levels\\missing.lnd", "k1e0"}, {"Levels\\small.lnd", "missing"}};
  for (const Case& c : untouched) {
    CGameDescription bad = Description(c.script);
    bad.m_strLevelFile = c.level;
    EXPECT_EQ(CGame::StartGame(bad, 428), 0) << c.level << " " << c.script;
    EXPECT_EQ(CGame::m_arrWorlds[0], running);
    EXPECT_EQ(CGame::m_nTick, 1);
    EXPECT_EQ(CGame::m_nGameState, GAME_STATE_SKIRMISH);
  }
  // A level whose header reads but whose body does not: the game ends into
  // the menu scene.
  std::filesystem::copy_file(ztest::TempDir() + "/cut.lnd", Game() + "/Levels/small.lnd",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(CGame::StartGame(d, 428), 0);
  EXPECT_EQ(CGame::m_bMenuScene, 1);
  EXPECT_EQ(CGame::m_nLocalPlayer, -1);
  EXPECT_EQ(CGame::m_pLoadProgress, nullptr);
}

TEST_F(StartGame, DefaultTextsOnlyForMissingKeys) {
  const std::vector<uint8_t> file = BuildLanguageFile(
      LANGUAGE_KIND_PLAIN, {{CString("translateExitTests"), CString("Quit").ToWide()}}, {});
  ASSERT_EQ(ReadLanguageFile(file.data(), file.size()), 1);
  CGame::RegisterDefaultTexts();
  CWString text;
  EXPECT_EQ(TranslateKey(text, "translateExitTests"), 1);
  EXPECT_EQ(text, CString("Quit").ToWide());
  EXPECT_EQ(TranslateKey(text, "translateOptionsShowToolTips"), 1);
  EXPECT_EQ(text, CString("Show text tips").ToWide());
  EXPECT_EQ(HasTranslation(""), 0);  // the empty last slot is skipped
}

TEST_F(StartGame, DataFingerprint) {
  auto print = [] {
    std::array<uint8_t, 16> out;
    CGame::ComputeGameDataFingerprint(out.data());
    return out;
  };
  // Every peer with the same data computes the same.
  const std::array<uint8_t, 16> got = print();
  EXPECT_EQ(print(), got);
  // A counted script whose bytes differ under the same header identifier
  // (edited by hand, or a peer's) gives another fingerprint; a script outside
  // the counted folders and a file that is no script give none.
  const struct {
    const char* file;
    bool counts;
  } cases[] = {{"Scripts/Units/Tank.zco", true},
               {"Scripts/AIPlayers/Easy.zco", true},
               {"Scripts/Missions/Sub/Mission.zco", true},
               {"Scripts/Gametypes/Net/Type.zco", true},
               {"Scripts/Campaigns/MainMenu/Scene.zco", false},
               {"Scripts/Units/Broken.zco", false}};
  for (const auto& c : cases) {
    const std::string path = Game() + "/" + c.file;
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::string edited = bytes;
    edited.back() = char(edited.back() ^ 0x5A);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << edited;
    EXPECT_EQ(print() != got, c.counts) << c.file;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(print(), got) << c.file;
  }
}

// A level named by a host path outside the file index is not read, neither
// by a game description nor by a campaign script's mission.
TEST_F(StartGame, LevelsAreReadOnlyThroughTheFileIndex) {
  const std::string outside = ztest::TempDir() + "/outside.lnd";
  std::filesystem::copy_file(Game() + "/Levels/small.lnd", outside, std::filesystem::copy_options::overwrite_existing);
  CGameDescription d = Description();
  Slot(d, 1, 1, 1);
  d.m_strLevelFile = outside.c_str();
  EXPECT_EQ(CGame::StartGame(d, 428), 0);
  GameCampaign::LoadMission(outside.c_str(), "Scripts\\Games\\k1e0.zco", 1);
  EXPECT_EQ(CGame::m_arrWorlds[1], nullptr);
  GameCampaign::LoadMission("Levels\\small.lnd", "Scripts\\Games\\k1e0.zco", 1);
  EXPECT_NE(CGame::m_arrWorlds[1], nullptr);
}

TEST_F(StartGame, LevelLoaderStagesAdvanceTheDisplay) {
  EXPECT_EQ(CGame::AdvanceLoadProgress("m_levelHeader"), 0);  // no display
  CGame::BeginLoadProgress(0, 0);
  ASSERT_NE(CGame::m_pLoadProgress, nullptr);
  CGame::AddLevelLoadStages(2);
  EXPECT_FLOAT_EQ(CGame::m_pLoadProgress->GetStageWeight("c_LEVEL_MANAGER"), 3.0f);
  EXPECT_FLOAT_EQ(CGame::m_pLoadProgress->GetStageWeight("m_levelHeader"), 0.25f);
  EXPECT_FLOAT_EQ(CGame::m_pLoadProgress->GetStageWeight("m_arrObjectsLists"), 2.0f);
  const float before = CGame::m_pLoadProgress->GetProgress();
  EXPECT_EQ(CGame::AdvanceLoadProgress("c_LEVEL_MANAGER"), 1);
  // The level stages weigh 23.5 / 2, with SetActiveWorld1 and 2 (3 each) 17.75 in all.
  EXPECT_NEAR(CGame::m_pLoadProgress->GetProgress() - before, 3.0f / 17.75f, 1e-5f);
  EXPECT_EQ(CGame::AdvanceLoadProgress("no such stage"), 1);
  CGame::ReleaseLoadProgress();
}

TEST_F(StartGame, ActiveWorldByObjectAndLevelCountStages) {
  ASSERT_EQ(CGame::StartGame(Description(), 428), 1);
  CWorld* world = CGame::m_arrWorlds[0];
  ASSERT_NE(world, nullptr);
  CGame::SetActiveWorldObject(nullptr, 0);  // no slot: no active world
  EXPECT_EQ(CGame::m_pActiveWorld, nullptr);
  CGame::SetActiveWorldObject(world, 0);
  EXPECT_EQ(CGame::m_pActiveWorld, world);
  CGame::OnMissionChosen(1);  // the game script has no event 2 body: nothing happens
  // SetLevelCount registers the level stages for that many levels.
  CGame::BeginLoadProgress(0, 0);
  GameCampaign::SetLevelCount(4);
  EXPECT_EQ(CGame::m_nLevelCount, 4);
  EXPECT_FLOAT_EQ(CGame::m_pLoadProgress->GetStageWeight("c_LEVEL_MANAGER"), 1.5f);
  CGame::ReleaseLoadProgress();
}

TEST_F(StartGame, MenuScenesAreTheValidMainMenuScriptsOfValue13) {
  std::vector<CString> scenes;
  CGame::ListMenuScenes(scenes);
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_STREQ(scenes[0].c_str(), "Scripts\\Campaigns\\MainMenu\\Scene.zco");
  // Without a picking hook the background scene comes from the list.
  SessionHooks hooks = GetSessionHooks();
  hooks.pickMenuScene = nullptr;
  SetSessionHooks(hooks);
  EXPECT_EQ(CGame::StartMenuBackground(), 1);
  EXPECT_EQ(CGame::m_bMenuScene, 1);
}

namespace start_game_test {

struct ControlLog {
  std::vector<std::string> lines;
};
ControlLog g_control;

}  // namespace start_game_test

// A takeover makes a slot with a player in world 0 the local one with the
// race; a display change releases and remakes the engine level only while a
// game runs; the mission-choice calls and the campaign file reach their hooks.
TEST_F(StartGame, TakeOverDisplayChangeAndMissionChoice) {
  using start_game_test::g_control;
  g_control.lines.clear();
  SessionControlHooks control;
  control.engineLevel = [](int32_t restore) { g_control.lines.push_back("level " + std::to_string(restore)); };
  control.playerTakenOver = [](int32_t slot, int32_t race) {
    g_control.lines.push_back("taken " + std::to_string(slot) + " " + std::to_string(race));
  };
  control.openMissionChoice = [] { g_control.lines.push_back("choice"); };
  control.addMissionChoice = [](const char* title, const char* description, const char* text, int32_t value) {
    g_control.lines.push_back(std::string("entry ") + title + " " + description + " " + text + " " +
                              std::to_string(value));
  };
  SetSessionControlHooks(control);

  CGame::OnDisplayChange(0);  // no game: the engine level is left alone
  ASSERT_EQ(CGame::StartGame(Description(), 428), 1);
  ASSERT_NE(Player(14), nullptr);
  const int32_t local = CGame::m_nLocalPlayer;
  CGame::TakeOverPlayer(-1, 3);
  CGame::TakeOverPlayer(9, 3);  // no game player there
  EXPECT_EQ(CGame::m_nLocalPlayer, local);
  CGame::TakeOverPlayer(14, 3);
  EXPECT_EQ(CGame::m_nLocalPlayer, 14);
  EXPECT_EQ(CGame::m_nLocalRace, 3);
  EXPECT_EQ(Player(14)->m_bLocal, 1);
  if (local >= 0 && local < 16 && local != 14 && Player(local)) {
    EXPECT_EQ(Player(local)->m_bLocal, 0);
  }

  CGame::OnDisplayChange(0);
  CGame::OnDisplayChange(1);
  EXPECT_STREQ(GameCampaign::GetCampaignFileName(), "");  // a skirmish has no campaign file
  GameCampaign::OpenMissionChoice();
  GameCampaign::AddMissionChoice("translateA", "translateB", nullptr, 7);
  EXPECT_EQ(g_control.lines, (std::vector<std::string>{"taken 14 3", "level 0", "level 1", "choice",
                                                        "entry translateA translateB  7"}));
  SetSessionControlHooks(SessionControlHooks());
}

// The session's music step: it waits out the countdown, then plays the day
// or night list, and a reported battle switches to the battle list at once.
TEST_F(StartGame, MusicStepChoosesDayNightAndBattleLists) {
  ASSERT_EQ(CGame::StartGame(Description(), 428), 1);
  ASSERT_NE(CGame::m_pActiveWorld, nullptr);
  const int dayOrNight = CGame::m_pActiveWorld->IsDay() ? MUSIC_DAY : MUSIC_NIGHT;
  g_MusicSelect = MusicSelectState();
  g_MusicSelect.playlists[0] = {"Music\\day1.ogg", "Music\\day2.ogg"};
  g_MusicSelect.playlists[1] = {"Music\\night.ogg"};
  g_MusicSelect.playlists[2] = {"Music\\battle.ogg"};
  for (int& last : g_MusicSelect.lastIndex) last = -1;
  g_MusicSelect.countdown = 1;
  MusicType = 1;  // no world shown to the sound step yet: no decision
  GameMusicStep();
  EXPECT_EQ(g_MusicSelect.countdown, 1);
  MusicType = 2;
  GameMusicStep();
  EXPECT_EQ(g_MusicSelect.countdown, 0);
  EXPECT_EQ(g_MusicSelect.kind, MUSIC_NONE);
  GameMusicStep();
  EXPECT_EQ(g_MusicSelect.kind, dayOrNight);
  EXPECT_EQ(g_MusicSelect.countdown, 120);
  NoteBattleMusic();
  GameMusicStep();
  EXPECT_EQ(g_MusicSelect.kind, MUSIC_BATTLE);
  EXPECT_EQ(g_MusicSelect.battleFlag, 0);
  PlayMusic = 0;  // music off: no choice is made
  g_MusicSelect.kind = MUSIC_NONE;
  g_MusicSelect.countdown = 0;
  GameMusicStep();
  EXPECT_EQ(g_MusicSelect.kind, MUSIC_NONE);
  PlayMusic = 1;
  MusicType = 1;
  g_MusicSelect = MusicSelectState();
}
