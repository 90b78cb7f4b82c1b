/*
 * Builds the surroundings in which the save tests run and gives them direct access to the contents
 * of save files. SavesTest::SetUp creates and indexes the folders, initialises the game and
 * installs hooks with a fixed clock and profile folder; TearDown puts default hooks back and
 * deletes the output. ReadBody and WriteBody go through the program's own save reader and writer,
 * so a test can take a body out, change bytes and store it under another header value.
 * DemoSavesTest adds a demo tree, which has to be indexed again before use.
 */
#include "tests/game/saves/saves_test_util.h"

#include <filesystem>
#include <fstream>

#include "engine/Misc/int_math.h"
#include "engine/Misc/object_stream.h"
#include "game/objects/param_database.h"
#include "game/control/game_control.h"
#include "game/saves/replay.h"
#include "game/saves/save_blocks.h"
#include "game/saves/save_picture.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/session/session_players.h"
#include "platform/system/file_system.h"
#include "tests/game/session/demo_game_tree.h"
#include "tests/support/test_support.h"

namespace savetest {

namespace {
uint32_t FixedClock() { return 1700000000u; }
const char* Profile() { return "Profiles\\Tester"; }
}  // namespace

void MakeSmallSession() {
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  CGame::m_bGameRunning = 1;
  // The players are made through the createGamePlayer hook, so the session must be set up, as
  // SavesTest::SetUp does, before this function is called.
  const SessionPlayerHooks& hooks = GetSessionPlayerHooks();
  for (int32_t n : {0, 1}) {
    CGamePlayerSetup setup;
    setup.nNumber = n;
    setup.nRace = 1;
    setup.bHuman = n == 0;
    setup.bLocal = n == 0;
    setup.strName = n == 0 ? u"Alda" : u"Brin";
    setup.nTeam = n;
    CGame::SetGamePlayer(hooks.createGamePlayer(setup), n);
  }
  CGame::SetLocalPlayerIndex(0);
  CGame::m_nTick = 1234;
  CGame::m_nSeconds = 41;
  CGame::m_nSubSecondTick = 4;
  CGame::m_arrTimerPeriods[2] = 30;
  CGame::m_arrTimerCountdowns[2] = 7;
  CGame::m_strCampaignFile = "Scripts\\Campaigns\\X.zco";
  CGame::m_nInterfaceLockMask = 5;
  CGame::m_Description.m_strLevelFile = "Levels\\demo256.lnd";
  CGame::m_Description.m_arrOptions = {3, 4};
  SeedRandomStreams(77);
  CGameControlState& g = GameControl::State();
  g.GameControlTickStamp = 1200;
  g.NextPackageNumber = 3;
  ProductionPackage p;
  p.nNumber = 2;
  p.strName = u"Pack";
  p.arrItems.push_back(ProductionPackageItem{1, 9, 0});
  g.ProductionPackageArray.push_back(p);
  g.CommandFilter.Set(17, 1);
  g.ControlFilter.Set(40, 2);
  g.GroupMoveCounter = 6;
}

std::string Host(const std::string& name) { return SaveHostPath(name.c_str()).c_str(); }

// Only the save name is mapped to a host path; the source path is used as given. A save already in
// that place is replaced.
void PlaceSave(const std::string& name, const std::string& copy) {
  const std::filesystem::path target = sys::HostPath(Host(name).c_str());
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(copy, target, std::filesystem::copy_options::overwrite_existing);
}

std::vector<uint8_t> FileBytes(const std::string& name) { return ztest::ReadFile(sys::HostPath(Host(name).c_str())); }

std::vector<uint8_t> ReadBody(const char* name, uint32_t* value, GUID* guid) {
  CObjectStream s;
  std::vector<uint8_t> out;
  if (!save_io::OpenSaveReader(name, 512, &s, guid)) return out;
  if (value) *value = s.GetFileValue();
  uint8_t block[4096];
  uint32_t got = 0;
  // A short block marks the end: a body of 10000 bytes arrives as 4096, 4096 and 1808. One of
  // exactly 4096 bytes takes a second read that yields 0.
  do {
    s.ReadCount(block, sizeof block, &got);
    out.insert(out.end(), block, block + got);
  } while (got == sizeof block);
  return out;
}

void WriteBody(const char* name, const std::vector<uint8_t>& body, uint32_t value, const GUID& guid) {
  save_io::CSaveWriter w;
  // A failed assertion leaves this helper but not the calling test, which goes on without the
  // file. The header has to be written before the body, and its value is not checked against the
  // tag inside the body.
  ASSERT_TRUE(w.Open(name, 4096));
  w.Stream()->WriteFileHeader(&guid, nullptr, value, true);
  w.Stream()->Write(body.data(), static_cast<uint32_t>(body.size()));
  ASSERT_EQ(w.Commit(), 1);
}

void Touch(const std::string& name, int64_t unixTime) {
  const std::string host = sys::HostPath(Host(name).c_str());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  // The temporary stream is closed at the end of this statement, before SetTime runs; a later
  // write would replace the time set there.
  std::ofstream(host) << "x";
  if (unixTime) zfix::SetTime(host, unixTime);
}

void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string host = sys::HostPath(Host(name).c_str());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& name) { return CGameSaves::FileExists(name.c_str()) != 0; }

void SavesTest::SetUp() {
  zfix::FileIndexTest::SetUp();
  std::filesystem::create_directories(Game());
  std::filesystem::create_directories(ztest::TempDir() + "/out");
  zfix::InitIndex(GameRoot() + "/>");
  CGame::Init();
  CGame::ResetForTests();
  InstallSaveHooks();
  // A game's end stops recording and playback as the program's does.
  SessionHooks session = GetSessionHooks();
  // Changes one member of the hooks already in place, so the others installed by the calls above
  // are kept.
  session.gameEnding = SavesGameEnding;
  SetSessionHooks(session);
  SaveHooks hooks;
  hooks.now = FixedClock;
  hooks.profileFolder = Profile;
  SetSaveHooks(hooks);
  GameControl::OnGameEnd();
}

void SavesTest::TearDown() {
  CGame::ResetForTests();
  GameControl::OnGameEnd();
  CGameReplay::CloseReplay();
  SetSaveHooks(SaveHooks());
  SetSavePictureHooks(SavePictureHooks());
  ClearSaveBlockHandlers();
  CGameReplay::SetHooks(ReplayHooks());
  RemoveSaveHooks();
  CGame::RemoveServices();
  SetSessionHooks(SessionHooks());
  std::error_code ec;
  // With an error code remove_all does not throw, so a file that cannot be deleted does not keep
  // the base class from cleaning up.
  std::filesystem::remove_all(ztest::TempDir() + "/out", ec);
  zfix::FileIndexTest::TearDown();
}

void DemoSavesTest::SetUp() {
  SavesTest::SetUp();
  ASSERT_NO_FATAL_FAILURE(demo_game_tree::Write(Game()));
  // The base SetUp built its index before the demo files were written. It is dropped and built
  // again so that LoadParameters can find them.
  CFileManager::Shutdown();
  zfix::InitIndex(GameRoot() + "/>");
  ASSERT_EQ(LoadParameters(), 1);
}

void DemoSavesTest::AddUnitScripts() {
  ASSERT_NO_FATAL_FAILURE(demo_game_tree::WriteUnitScripts(Game()));
  // Same renewal of the index as in SetUp, but the parameters are not loaded again.
  CFileManager::Shutdown();
  zfix::InitIndex(GameRoot() + "/>");
}

void DemoSavesTest::StartDemo() {
  ASSERT_EQ(CGame::StartCampaign("Scripts\\Campaigns\\Benchmark\\Demo.zco", 0, 0, 436), 1);
  ASSERT_NE(CGame::m_arrWorlds[0], nullptr);
}

}  // namespace savetest
