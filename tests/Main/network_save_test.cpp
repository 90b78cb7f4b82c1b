// A save asked for in a network game goes through the lock step as a save
// request: on delivery every machine writes its own save of that tick under
// the request's name and GUID in its network save folder. A name from a peer
// never leaves that folder and never takes a numbered slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/Misc/file_manager.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world_hash.h"
#include "ingame/controller/ingame_control.h"
#include "net/game/net_game_messages.h"
#include "net/net_session.h"
#include "tests/game/saves/saves_test_util.h"
#include "tests/game/session/demo_game_tree.h"

// The demo tree and save fixture are defined with network_design_test.cpp.
namespace network_save_test {

std::vector<std::vector<uint8_t>> g_sent;

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

std::set<std::string> FilesBelow(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(e.path().lexically_normal().string());
  return out;
}

class NetworkSaveTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    StartDemo();
    for (int i = 0; i < 5; ++i) CGame::Step();
    // A game's end clears the players' last save requests; the cases start
    // new games without ending the last one.
    NetGameReset();
    g_sent.clear();
    IngameSaveHooks hooks;
    hooks.requestNetworkSave = [](const CWString& title, int32_t kind) {
      std::vector<uint8_t> record;
      NetSendSaveRequest(std::u16string(title.c_str()), kind, CGame::m_nLocalPlayer, &record);
      g_sent.push_back(record);
    };
    SetIngameSaveHooks(hooks);
    NetGameMessageHooks messages;
    messages.saveRequest = [](int32_t sender, const uint8_t guid[16], int32_t kind, const std::u16string& name) {
      GUID g;
      std::memcpy(&g, guid, sizeof g);
      OnNetworkSaveRequest(sender, CWString(name.c_str()), g, kind);
    };
    SetNetGameMessageHooks(messages);
    state_ = CGame::m_nGameState;
    CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
    CGameSaves::GetCurrentSaveFolder(folder_, 0);
    folder_ += "\\";
  }
  void TearDown() override {
    CGame::m_nGameState = state_;
    SetIngameSaveHooks(IngameSaveHooks{});
    SetNetGameMessageHooks(NetGameMessageHooks{});
    DemoSavesTest::TearDown();
  }
  // The record as the lock step hands it over (from the local slot).
  static void Deliver(const std::vector<uint8_t>& record) {
    ASSERT_EQ(NetGameMessageDispatch(record.data(), uint32_t(record.size()), CGame::m_nLocalPlayer), 1);
  }
  static GUID GuidOf(const std::vector<uint8_t>& record) {
    GUID g;
    std::memcpy(&g, record.data() + 12, sizeof g);
    return g;
  }
  std::string In(const char* file) const { return std::string(folder_.c_str()) + file; }
  // A player's requests are carried out one per gap of game ticks: the
  // cases below stand for requests that far apart.
  static void NextRequestLater() { CGame::m_nTick += kNetSaveRequestGapTicks; }
  int32_t state_ = 0;
  CString folder_;
};

// The console's and the save page's saves become requests; nothing is
// written before the request comes back. Delivered, it writes the save of
// that tick under its name and GUID, which loads back to the same state.
TEST_F(NetworkSaveTest, ARequestWritesTheNamedSaveOfItsTick) {
  EXPECT_EQ(SaveFromConsole(u"Before the push"), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  const std::vector<uint8_t> request = g_sent[0];
  EXPECT_EQ(request[0], NET_MSG_SAVE_REQUEST);
  EXPECT_EQ(request.size(), 36u + 2 * 15);
  const std::string file = In("Before the push.sav");
  EXPECT_FALSE(CGameSaves::FileExists(file.c_str()));

  Deliver(request);
  ASSERT_TRUE(CGameSaves::FileExists(file.c_str())) << file;
  const uint64_t atSave = Hash();
  uint32_t time = 0;
  CWString title;
  GUID stamp{};
  int32_t replay = 0;
  CSaveSummary summary;
  ASSERT_EQ(CGameSaves::ReadSaveInfo(file.c_str(), &time, &title, &stamp, &replay, &summary), 1);
  EXPECT_TRUE(summary.guid == GuidOf(request));
  EXPECT_EQ(CString(title.ToNarrow()), CString("Before the push"));
  for (int i = 0; i < 10; ++i) CGame::Step();
  ASSERT_NE(Hash(), atSave);
  // A network save loads only as a network session's save.
  EXPECT_EQ(CGameSaves::LoadGame(file.c_str(), -1, 0, 0, 0), 0);
  ASSERT_EQ(CGameSaves::LoadGame(file.c_str(), -1, 0, 1, 0), 1);
  EXPECT_EQ(Hash(), atSave);

  // Every request has a GUID of its own; the quick save and the save page's
  // save also go as requests (kinds 1 and 0).
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  EXPECT_EQ(SaveFromConsole(u"Before the push"), 1);
  QuickSaveFromInterface();
  RequestSaveFromInterface("Profiles\\Tester\\Saves\\Network\\000003.sav", u"From the page", 0);
  RunDeferredSave();
  RunDeferredSave();
  ASSERT_EQ(g_sent.size(), 4u);
  EXPECT_FALSE(GuidOf(g_sent[1]) == GuidOf(request));
  uint32_t kinds[3];
  for (int i = 0; i < 3; ++i) std::memcpy(&kinds[i], g_sent[size_t(i) + 1].data() + 28, 4);
  EXPECT_EQ(kinds[0], 0u);
  EXPECT_EQ(kinds[1], 1u);
  EXPECT_EQ(kinds[2], 0u);
  EXPECT_FALSE(CGameSaves::FileExists("Profiles\\Tester\\Saves\\Network\\000003.sav"));
  // A title that is no file name is not asked for.
  EXPECT_EQ(SaveFromConsole(u"a\\b"), 0);
  EXPECT_EQ(g_sent.size(), 4u);
}

// Names a peer may send: whatever they hold, the save lands in the network
// folder, and a number never takes the restart, quick or auto slot.
TEST_F(NetworkSaveTest, APeersNameStaysAPlainNameInTheNetworkFolder) {
  const std::string root = CFileManager::GetOutputDir().c_str();
  std::string folder = folder_.c_str();
  for (char& c : folder)
    if (c == '\\') c = '/';
  const std::string netHost = std::filesystem::path(root + "/" + folder).lexically_normal().string();
  struct Case {
    std::u16string name;
    const char* file;  // written in the network folder; null: none
  } cases[] = {
      {u"..\\..\\..\\escape", "_._.._.._escape.sav"},
      {u"/tmp/absolute", "_tmp_absolute.sav"},
      {u"C:\\evil", "C__evil.sav"},
      {u"999999", "_999999.sav"},
      {u"20000", "_20000.sav"},
      {u"...", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    const std::set<std::string> before = FilesBelow(root);
    std::vector<uint8_t> record;
    NetSendSaveRequest(c.name, 0, CGame::m_nLocalPlayer, &record);
    NextRequestLater();
    NetGameMessageDispatch(record.data(), uint32_t(record.size()), CGame::m_nLocalPlayer);
    const std::set<std::string> after = FilesBelow(root);
    for (const std::string& f : after) {
      if (!before.count(f)) {
        EXPECT_EQ(f.rfind(netHost, 0), 0u) << f << " outside " << netHost;
      }
    }
    if (c.file) {
      EXPECT_TRUE(CGameSaves::FileExists(In(c.file).c_str())) << c.file;
    } else {
      EXPECT_EQ(after, before) << CString(CWString(c.name.c_str()).ToNarrow()).c_str();
    }
  }
  EXPECT_FALSE(CGameSaves::FileExists(In("999999.sav").c_str()));
  EXPECT_FALSE(CGameSaves::FileExists(In("020000.sav").c_str()));
}

// The network layer's save-done flag: set when this machine wrote the save
// a request asked for (a quick save here, into the quick ring), left clear
// when the write failed or an observer wrote nothing.
TEST_F(NetworkSaveTest, TheSaveDoneFlagIsSetOnlyForAWrittenSave) {
  IngameSaveHooks hooks = GetIngameSaveHooks();
  hooks.networkSaveDone = NetSessionMarkSaveDone;
  SetIngameSaveHooks(hooks);
  NetSessionTakeSaveDone();
  QuickSaveFromInterface();
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_FALSE(CGameSaves::FileExists(In("020000.sav").c_str())) << "written only when the request comes back";
  EXPECT_EQ(NetSessionTakeSaveDone(), 0);
  Deliver(g_sent[0]);
  EXPECT_TRUE(CGameSaves::FileExists(In("020000.sav").c_str()));
  EXPECT_EQ(NetSessionTakeSaveDone(), 1);
  EXPECT_EQ(NetSessionTakeSaveDone(), 0) << "taking it clears it";

  // A write that fails leaves the flag clear and the ring's next slot empty.
  SaveHooks saves = GetSaveHooks();
  saves.nFailWriteAfter = 64;
  SetSaveHooks(saves);
  std::vector<uint8_t> record;
  NetSendSaveRequest(u"Failing", 2, CGame::m_nLocalPlayer, &record);
  NextRequestLater();
  Deliver(record);
  saves.nFailWriteAfter = 0;
  SetSaveHooks(saves);
  EXPECT_FALSE(CGameSaves::FileExists(In("090000.sav").c_str()));
  EXPECT_EQ(NetSessionTakeSaveDone(), 0);

  // An observer writes nothing and reports nothing.
  CGamePlayer* me = CGame::GetLocalPlayer()->GetGamePlayer();
  me->m_bObserver = 1;
  NextRequestLater();
  Deliver(record);
  me->m_bObserver = 0;
  EXPECT_EQ(NetSessionTakeSaveDone(), 0);
  NextRequestLater();
  Deliver(record);
  EXPECT_TRUE(CGameSaves::FileExists(In("090000.sav").c_str()));
  EXPECT_EQ(NetSessionTakeSaveDone(), 1);
}

// An observer writes no save; a record of a wrong kind is refused.
TEST_F(NetworkSaveTest, ObserversAndWrongKindsWriteNothing) {
  std::vector<uint8_t> record;
  NetSendSaveRequest(u"Watched", 0, CGame::m_nLocalPlayer, &record);
  CGamePlayer* me = CGame::GetLocalPlayer()->GetGamePlayer();
  me->m_bObserver = 1;
  Deliver(record);
  me->m_bObserver = 0;
  EXPECT_FALSE(CGameSaves::FileExists(In("Watched.sav").c_str()));
  uint32_t kind = 7;
  std::memcpy(record.data() + 28, &kind, 4);
  NetGameMessageDispatch(record.data(), uint32_t(record.size()), CGame::m_nLocalPlayer);
  EXPECT_FALSE(CGameSaves::FileExists(In("Watched.sav").c_str()));
}

}  // namespace network_save_test
