// The demo skirmish saved, loaded and replayed: the world-state hash after
// loading equals the hash at saving, the game runs on as an uninterrupted
// run does, and a replay plays back tick for tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "game/buildings/building.h"
#include "game/objects/object_creation.h"

#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/saves/game_statistics.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/saves/statistics_report.h"
#include "game/session/game.h"
#include "game/script/script_module.h"
#include "game/session/session_players.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/support/test_support.h"

namespace demo_saves_test {

#ifdef Z_SANITIZE
const int32_t kWarmUp = 30;
const int32_t kRunOn = 100;
const int32_t kReplayTicks = 150;
#else
const int32_t kWarmUp = 200;
const int32_t kRunOn = 1000;
const int32_t kReplayTicks = 3000;
#endif

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

std::vector<uint64_t> RunTicks(int32_t ticks) {
  std::vector<uint64_t> hashes;
  for (int32_t i = 0; i < ticks; ++i) {
    CGame::Step();
    hashes.push_back(CGame::m_arrWorlds[0] ? Hash() : 0);
  }
  return hashes;
}

void ExpectSameRun(const std::vector<uint64_t>& expected, const std::vector<uint64_t>& got) {
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "first difference at tick " << i + 1;
}

int32_t AlwaysRecord(int32_t) { return 1; }

// The demo skirmish with one local player of the given name.
CGameDescription DemoSkirmishFor(const char16_t* name) {
  CGameDescription d;
  d.m_strLevelFile = "Levels\\demo256.lnd";
  d.m_strGameScript = "Scripts\\Missions\\DemoSkirmish.zco";
  d.m_Players[1].nKind = 1;
  d.m_Players[1].nRace = 1;
  d.m_Players[1].strName = name;
  return d;
}


// The demo's report template (the source the demo data copies).
std::string ReportTemplate() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/statistics/Report.txt");
  return std::string(bytes.begin(), bytes.end());
}

// The first live object on the map of a list.
template <class T>
T* FirstOnMap(const std::vector<CActive*>& list) {
  for (CActive* a : list)
    if (auto* o = dynamic_cast<T*>(a); o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID)) return o;
  return nullptr;
}

// A player's counters as the report's player line gives them: built, lost
// and destroyed (buildings, units, infantry; destroyed summed over the
// slots) and the harvest by kind.
std::vector<int32_t> ReportedCounters(const CPlayer* p) {
  std::vector<int32_t> c;
  for (int32_t k = PLAYER_STAT_CREATED_BUILDINGS; k <= PLAYER_STAT_LOST_INFANTRY; ++k) c.push_back(p->m_arrStatistics[k]);
  for (int32_t first : {PLAYER_STAT_DESTROYED_BUILDINGS, PLAYER_STAT_DESTROYED_UNITS, PLAYER_STAT_DESTROYED_INFANTRY}) {
    int32_t sum = 0;
    for (int32_t slot = 0; slot < 16; ++slot) sum += p->m_arrStatistics[first + slot];
    c.push_back(sum);
  }
  for (int32_t k = 0; k < 3; ++k) c.push_back(p->m_arrStatistics[PLAYER_STAT_HARVESTED + k]);
  return c;
}

// The numbers of the report's line of a slot; empty without one.
std::vector<int32_t> ReportLineOf(const std::string& report, int32_t slot) {
  static const std::regex line(
      R"(report: player (\d+) \([^)]*\) (won|lost|): built (\d+) buildings, (\d+) units, (\d+) infantry; )"
      R"(lost (\d+) buildings, (\d+) units, (\d+) infantry; destroyed (\d+) buildings, (\d+) units, (\d+) )"
      R"(infantry; harvested (\d+)/(\d+)/(\d+)\r?)");
  std::vector<int32_t> numbers;
  std::smatch m;
  std::string::size_type from = 0;
  while (from < report.size()) {
    const std::string::size_type end = std::min(report.find('\n', from), report.size());
    const std::string text = report.substr(from, end - from);
    from = end + 1;
    if (!std::regex_match(text, m, line) || std::stoi(m[1]) != slot) continue;
    for (size_t i = 3; i < m.size(); ++i) numbers.push_back(std::stoi(m[i]));
  }
  return numbers;
}

}  // namespace demo_saves_test

namespace demo_saves_test {

// A camera the recording reads and the playback sets.
int32_t g_camera[5] = {};
int32_t g_setCamera[5] = {};
int g_sets = 0;
int32_t ReadCamera(int32_t values[5], int32_t* firstPerson) {
  std::memcpy(values, g_camera, sizeof(g_camera));
  *firstPerson = 0;
  return 1;
}
void SetCamera(const int32_t values[5]) {
  std::memcpy(g_setCamera, values, sizeof(g_setCamera));
  ++g_sets;
}

}  // namespace demo_saves_test

using namespace demo_saves_test;
using savetest::DemoSavesTest;

TEST_F(DemoSavesTest, SaveLoadSaveAndTheRunAfterIt) {
  StartDemo();
  RunTicks(kWarmUp);
  const uint64_t atSave = Hash();
  const char* first = "Profiles\\Tester\\Skirmish\\000001.sav";
  const char* second = "Profiles\\Tester\\Skirmish\\000002.sav";
  ASSERT_EQ(CGameSaves::SaveGame(first, u"Demo", 0, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(Hash(), atSave);  // saving changes nothing
  const std::vector<uint64_t> uninterrupted = RunTicks(kRunOn);
  ASSERT_EQ(CGameSaves::LoadGame(first, -1, 0, 0, 0), 1);
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
  EXPECT_EQ(CGame::m_pActiveWorld, CGame::m_arrWorlds[0]);
  EXPECT_EQ(Hash(), atSave);
  // The game script's owner is the world again, as at the start: its
  // natives act on the loaded game's players.
  ASSERT_NE(CGame::m_pGameScript, nullptr);
  EXPECT_EQ(CGame::m_pGameScript->Owner(), ScriptHandles().HandleOf(CGame::m_pActiveWorld));
  ASSERT_EQ(CGameSaves::SaveGame(second, u"Demo", 0, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(savetest::ReadBody(second), savetest::ReadBody(first));
  ExpectSameRun(uninterrupted, RunTicks(kRunOn));
}

TEST_F(DemoSavesTest, ReplayPlaysBackTickForTick) {
  StartDemo();
  RunTicks(kWarmUp);
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Demo replay", 0);
  ASSERT_EQ(CGame::m_bReplayRecording, 1);
  const uint64_t atStart = Hash();
  const std::vector<uint64_t> recorded = RunTicks(kReplayTicks);
  CGameReplay::StopReplayRecording();
  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(CGame::m_bReplayPlaying, 1);
  EXPECT_EQ(Hash(), atStart);
  ExpectSameRun(recorded, RunTicks(kReplayTicks));
  // The end record, written at the last tick, runs at the start of the next.
  EXPECT_EQ(CGameReplay::GetNextRecord().nType, REPLAY_END);
  CGame::Step();
  EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
}

// A transporter carrying the shadow kit next to the first player's tank:
// the cloak masks and the players' equipment masks it sets are covered by
// the hash, come back from a save and play back in a replay.
TEST_F(DemoSavesTest, TheShadowKitsMasksAreSavedAndReplayed) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  CPlayer* owner = world->m_arrPlayers[1];
  CPlayer* other = world->m_arrPlayers[2];
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(other, nullptr);
  CUnit* tank = FirstOnMap<CUnit>(owner->m_arrUnits);
  ASSERT_NE(tank, nullptr);
  auto* carrier = dynamic_cast<CUnit*>(CreateObjectForPlayer(FindParamID("TransporterN"), owner, -1, 0));
  ASSERT_NE(carrier, nullptr);
  ASSERT_EQ(carrier->m_Parts.GetSize(), 1);  // the record's kit
  CPosition at = tank->m_Pos;
  at.x = static_cast<uint16_t>(at.x + 512);
  carrier->CreatePosition(world, at, tank->m_Dir, 0, 0, 0);
  owner->AddObject(carrier);
  carrier->Release();
  RunTicks(kWarmUp);
  const uint16_t others = static_cast<uint16_t>(~owner->GetVisionAllyMask() & 0x7FFF);
  EXPECT_EQ(carrier->m_nCloak | carrier->m_nPrevCloak, others);
  EXPECT_NE((other->m_nSignalA | other->m_nSignalPrevA) & owner->GetVisionAllyMask(), 0);
  const uint64_t atSave = Hash();
  for (uint16_t* mask : {&carrier->m_nPrevCloak, &other->m_nSignalPrevA}) {
    *mask ^= 0x4;
    EXPECT_NE(Hash(), atSave);
    *mask ^= 0x4;
  }
  const char* save = "Profiles\\Tester\\Skirmish\\000001.sav";
  ASSERT_EQ(CGameSaves::SaveGame(save, u"Demo", 0, 0, nullptr, 0, 1), 1);
  const std::vector<uint64_t> uninterrupted = RunTicks(kRunOn);
  ASSERT_EQ(CGameSaves::LoadGame(save, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atSave);
  ExpectSameRun(uninterrupted, RunTicks(kRunOn));

  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Shadow replay", 0);
  const uint64_t atStart = Hash();
  const std::vector<uint64_t> recorded = RunTicks(kRunOn);
  CGameReplay::StopReplayRecording();
  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atStart);
  ExpectSameRun(recorded, RunTicks(kRunOn));
}

TEST_F(DemoSavesTest, CutReplaysOfTheDemoEndCleanlyOrAreRefused) {
  StartDemo();
  RunTicks(kWarmUp / 2);
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000001.rpl";
  CGameReplay::BeginReplayFile(name, u"Demo replay", 0);
  RunTicks(20);
  CGameReplay::StopReplayRecording();
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody(name, &value, &guid);
  const char* cut = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  for (size_t length : {body.size() / 8, body.size() / 3, body.size() - 60, body.size() - 4}) {
    SCOPED_TRACE(length);
    savetest::WriteBody(cut, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(length)), value, guid);
    if (!CGameSaves::LoadGame(cut, -1, 0, 0, 0)) {
      EXPECT_EQ(CGame::m_arrWorlds[0], nullptr);  // refused after the game was ended
      continue;
    }
    RunTicks(25);
    EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
  }
  // Cut in its last record (the end record): the save part loads and plays.
  savetest::WriteBody(cut, std::vector<uint8_t>(body.begin(), body.end() - 3), value, guid);
  ASSERT_EQ(CGameSaves::LoadGame(cut, -1, 0, 0, 0), 1);
  RunTicks(3);
  EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
  EXPECT_NE(CGame::m_arrWorlds[0], nullptr);
}

// Saves of the demo cut in the worlds, behind them and in the closing
// block: refused, the half-read game ended, and the good save loads after.
TEST_F(DemoSavesTest, CutSavesOfTheDemoAreRefused) {
  StartDemo();
  RunTicks(kWarmUp / 4);
  const uint64_t atSave = Hash();
  const char* good = "Profiles\\Tester\\Skirmish\\000001.sav";
  ASSERT_EQ(CGameSaves::SaveGame(good, u"Demo", 0, 0, nullptr, 0, 1), 1);
  uint32_t value = 0;
  GUID guid{};
  const std::vector<uint8_t> body = savetest::ReadBody(good, &value, &guid);
  const char* cut = "Profiles\\Tester\\Skirmish\\000002.sav";
  for (size_t length : {body.size() / 3, body.size() - 400, body.size() - 10}) {
    SCOPED_TRACE(length);
    savetest::WriteBody(cut, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(length)), value, guid);
    EXPECT_EQ(CGameSaves::LoadGame(cut, -1, 0, 0, 0), 0);
    EXPECT_EQ(CGame::m_arrWorlds[0], nullptr);
    EXPECT_EQ(CGame::m_nGameState, GAME_STATE_NONE);
  }
  ASSERT_EQ(CGameSaves::LoadGame(good, -1, 0, 0, 0), 1);
  EXPECT_EQ(Hash(), atSave);
}

// A skirmish started with the option set is recorded from its start; ending
// the game ends the recording with the statistics trailer, and the replay
// plays with it.
TEST_F(DemoSavesTest, AStartedSkirmishIsRecordedWithItsStatistics) {
  SaveHooks hooks = GetSaveHooks();
  hooks.autoStartReplay = AlwaysRecord;
  SetSaveHooks(hooks);
  CGameDescription d = DemoSkirmishFor(u"Ann");
  d.m_Players[2].nKind = 3;
  d.m_Players[2].nRace = 1;
  d.m_bJoinAllowed = 1;
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  ASSERT_EQ(CGameReplay::IsRecording(), 1);
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\999998.rpl";
  EXPECT_EQ(std::string(CGameReplay::GetRecordingName().c_str()), name);
  const uint64_t atStart = Hash();
  const std::vector<uint64_t> recorded = RunTicks(40);
  CGame::EndGame(0);
  EXPECT_EQ(CGameReplay::IsRecording(), 0);
  CGameStatistics statistics;
  ASSERT_EQ(statistics.ReadFromFile(name), 1);
  EXPECT_EQ(std::string(statistics.strLevelFile.c_str()), "Levels\\demo256.lnd");
  EXPECT_EQ(statistics.bNetworkGame, 0);
  EXPECT_EQ(statistics.nGameLength, 1u);
  const CPlayerStatistics* local = nullptr;
  for (const CPlayerStatistics& p : statistics.arrPlayers) {
    EXPECT_NE(p.nSlot, 0);
    EXPECT_NE(p.nSlot, 14);
    if (p.bLocalPlayer) local = &p;
  }
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->nSlot, 1);
  EXPECT_EQ(local->strName, CWString(u"Ann"));
  EXPECT_EQ(local->bUserPlayer, 1);
  EXPECT_EQ(local->nTeam, 1);
  // The replay loads and plays to its end record with the trailer behind it.
  hooks.autoStartReplay = nullptr;
  SetSaveHooks(hooks);
  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  ASSERT_NE(CGameReplay::GetPlaybackStatistics(), nullptr);
  EXPECT_EQ(CGameReplay::GetPlaybackStatistics()->arrPlayers.size(), statistics.arrPlayers.size());
  EXPECT_EQ(Hash(), atStart);
  ExpectSameRun(recorded, RunTicks(40));
  CGame::Step();
  EXPECT_EQ(CGameReplay::GetNextRecord().nType, 0);
}

// A recorded skirmish in which the local player destroys an enemy unit and
// building and wins: the trailer of its replay gives the same report from
// the demo's template as the record collected at the end, and the local
// player's line there holds the game's own counters.
TEST_F(DemoSavesTest, TheReplaysTrailerGivesTheReportOfTheGamesCounters) {
  SaveHooks hooks = GetSaveHooks();
  hooks.autoStartReplay = AlwaysRecord;
  SetSaveHooks(hooks);
  // Ann plays the level's third side (a tank), a computer player its
  // second (a base with walls).
  CGameDescription d = DemoSkirmishFor(u"Ann");
  d.m_Players[2] = d.m_Players[1];
  d.m_Players[1] = {};
  d.m_Players[1].nKind = 3;
  d.m_Players[1].nRace = 2;
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  ASSERT_EQ(CGameReplay::IsRecording(), 1);
  const std::string name = CGameReplay::GetRecordingName().c_str();
  RunTicks(kWarmUp);
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  CActive* killer = FirstOnMap<CActive>(local->m_arrUnits);
  ASSERT_NE(killer, nullptr);
  // The first enemy unit and a building with a construction site that
  // another player owns go to the local player's unit.
  CWorld* world = CGame::m_arrWorlds[0];
  CUnit* unit = nullptr;
  CBuilding* building = nullptr;
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    if (!p || p == local) continue;
    if (!unit && (unit = FirstOnMap<CUnit>(p->m_arrUnits)) && unit->m_nIFF < 0) unit = nullptr;
    for (CActive* a : p->m_arrBuildings)
      if (auto* b = dynamic_cast<CBuilding*>(a);
          !building && b && (b->m_nFlags & OBJ_LIVE) && (b->m_nFlags & OBJ_ON_GRID) && b->m_nIFF >= 0 &&
          b->RecordInt(BV_FRAME) != 0)
        building = b;
  }
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(building, nullptr);
  unit->Kill(nullptr, killer, 0, 0);
  building->Kill(nullptr, killer, 0, 0);
  RunTicks(30);
  local->SetVictory(0, 0);
  const std::vector<int32_t> counters = ReportedCounters(local);
  const int32_t slot = local->GetPlayerNumber();  // the player goes with the game
  EXPECT_EQ(counters[6], 1);  // the building
  EXPECT_GE(counters[7], 1);  // the unit (and any the fight took)
  CGameStatistics atEnd;
  atEnd.Collect();
  CGame::EndGame(0);
  EXPECT_EQ(CGameReplay::IsRecording(), 0);
  CGameStatistics trailer;
  ASSERT_EQ(trailer.ReadFromFile(name.c_str()), 1);
  const std::string tmpl = ReportTemplate();
  ASSERT_FALSE(tmpl.empty());
  std::string fromGame, fromTrailer;
  ASSERT_TRUE(ExpandStatisticsTemplateText(atEnd, tmpl, &fromGame));
  ASSERT_TRUE(ExpandStatisticsTemplateText(trailer, tmpl, &fromTrailer));
  EXPECT_EQ(fromTrailer, fromGame);
  EXPECT_EQ(ReportLineOf(fromTrailer, slot), counters) << fromTrailer;
  EXPECT_NE(std::string::npos, fromTrailer.find(") won: built ")) << fromTrailer;
}

// The automatic recording named with a file that already exists: when the
// copy to that name fails, the recording keeps its own name and takes the
// statistics; the older file of the requested name is left as it was.
TEST_F(DemoSavesTest, AFailedCopyKeepsTheRecordingsOwnName) {
  SaveHooks hooks = GetSaveHooks();
  hooks.autoStartReplay = AlwaysRecord;
  SetSaveHooks(hooks);
  CGameDescription d = DemoSkirmishFor(u"Ann");
  ASSERT_EQ(CGame::StartGame(d, 428), 1);
  ASSERT_EQ(CGameReplay::IsRecording(), 1);
  const char* own = "Profiles\\Tester\\Replays\\Skirmish\\999998.rpl";
  const char* requested = "Profiles\\Tester\\Replays\\Skirmish\\000004.rpl";
  savetest::WriteRaw(requested, {'o', 'l', 'd', 'e', 'r'});
  CGameReplay::BeginReplayFile(requested, u"Named", 0);
  RunTicks(5);
  hooks.autoStartReplay = nullptr;
  hooks.nFailWriteAfter = 40;  // the copy fails; the recording was opened before
  SetSaveHooks(hooks);
  CGame::EndGame(0);
  hooks.nFailWriteAfter = 0;
  SetSaveHooks(hooks);
  EXPECT_EQ(savetest::FileBytes(requested), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
  CGameStatistics statistics;
  EXPECT_EQ(statistics.ReadFromFile(own), 1);
}

// A world slot naming a player that no game player holds: nothing would
// keep that player once the load ends, so the save is refused.
TEST_F(DemoSavesTest, AWorldPlayerNoGamePlayerHoldsIsRefused) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  int32_t slot = -1;
  for (int32_t n = 0; n < 16 && slot < 0; ++n)
    if (world->m_arrPlayers[n] && CGame::m_arrGamePlayers[n]) slot = n;
  ASSERT_GE(slot, 0);
  auto* record = dynamic_cast<CGamePlayer*>(CGame::m_arrGamePlayers[slot]->GetSavedRecord());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->m_arrPlayers[0], world->m_arrPlayers[slot]);
  const char* name = "Profiles\\Tester\\Skirmish\\000003.sav";
  record->m_arrPlayers[0] = nullptr;  // saved without the game player's link
  const int32_t saved = CGameSaves::SaveGame(name, u"Unheld", 0, 0, nullptr, 0, 1);
  record->m_arrPlayers[0] = world->m_arrPlayers[slot];
  ASSERT_EQ(saved, 1);
  EXPECT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 0);
  RunTicks(3);
}

// Unit scripts come from the file index only for their own unit kind (the
// file's header value), and a file loads once into the module registry.
TEST_F(DemoSavesTest, UnitScriptsLoadOnlyForTheirKind) {
  ASSERT_NO_FATAL_FAILURE(AddUnitScripts());
  const struct {
    const char* file;
    int32_t kind;
    bool loads;
  } cases[] = {
      {"Scripts\\Units\\Unit.zco", 0, true},       {"Scripts\\Units\\Infantry.zco", 2, true},
      {"Scripts\\Units\\Unit.zco", 2, false},      {"Scripts\\Units\\Infantry.zco", 0, false},
      {"Scripts\\Units\\Unit.zco", -1, false},     {"Scripts\\Units\\Plane.zco", 8, false},  // not there
      {"Levels\\demo256.lnd", 0, false},         // not a script
  };
  for (const auto& c : cases) {
    CScriptModule* module = LoadUnitScriptModule(c.file, c.kind);
    EXPECT_EQ(module != nullptr, c.loads) << c.file << " kind " << c.kind;
    CScriptModule::Release(module);
  }
  CScriptModule* a = LoadUnitScriptModule("Scripts\\Units\\Unit.zco", 0);
  CScriptModule* b = LoadUnitScriptModule("Scripts\\Units\\Unit.zco", 0);
  EXPECT_EQ(a, b);
  CScriptModule::Release(a);
  CScriptModule::Release(b);
  // The session installs the loader: the demo's tanks and soldiers run scripts.
  StartDemo();
  int32_t withScript = 0;
  for (CActive* u : CGame::GetLocalPlayer()->m_arrUnits)
    if (auto* unit = dynamic_cast<CUnit*>(u); unit && unit->GetScript()) ++withScript;
  EXPECT_GT(withScript, 0);
}

// The camera moves two ticks into the recording; playback that does not
// follow it keeps the viewer's camera, switching the follow on takes the
// last recorded view at once, and a later record moves it.
TEST_F(DemoSavesTest, AFollowedReplayCameraTakesTheRecordedViews) {
  StartDemo();
  RunTicks(kWarmUp);
  ReplayHooks hooks;
  hooks.readCamera = ReadCamera;
  hooks.setCamera = SetCamera;
  CGameReplay::SetHooks(hooks);
  const int32_t first[5] = {10, 20, 30, 0, 5}, second[5] = {40, 50, 30, 0, 5};
  std::memcpy(g_camera, first, sizeof(first));
  const char* name = "Profiles\\Tester\\Replays\\Skirmish\\000002.rpl";
  CGameReplay::BeginReplayFile(name, u"Camera replay", 0);
  const int32_t start = CGame::m_nTick;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) std::memcpy(g_camera, second, sizeof(second));
    CGame::Step();
  }
  CGameReplay::StopReplayRecording();
  hooks.readCamera = nullptr;
  CGameReplay::SetHooks(hooks);

  g_sets = 0;
  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  while (CGame::m_nTick < start + 2) CGame::Step();
  EXPECT_EQ(g_sets, 0);  // not followed
  CGameReplay::SetReplayCameraFollow(1);
  EXPECT_EQ(g_sets, 1);
  EXPECT_EQ(0, std::memcmp(g_setCamera, first, sizeof(first)));
  while (CGame::m_nTick < start + 7) CGame::Step();
  EXPECT_EQ(0, std::memcmp(g_setCamera, second, sizeof(second)));
  CGameReplay::SetReplayCameraFollow(0);
  CGameReplay::SetHooks(ReplayHooks());
}
