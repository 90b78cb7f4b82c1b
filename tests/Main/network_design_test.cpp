// A unit design made in a network game goes through the lock step as a
// design record: every machine queues it on the sender's player, which
// stores it at its next step just as the single-player path does (same
// stored design, same world hash). Damaged or foreign records store nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "game/world/world_hash.h"
#include "net/game/net_game_messages.h"
#include "tests/game/saves/saves_test_util.cpp"
#include "tests/game/session/demo_game_tree.cpp"

namespace network_design_test {

std::vector<uint8_t> g_record;

uint64_t Hash() { return ComputeWorldHash(CGame::m_arrWorlds[0]); }

class NetworkDesignTest : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    StartDemo();
    for (int i = 0; i < 5; ++i) CGame::Step();
    g_record.clear();
    GameControlViewHooks h = GetGameControlViewHooks();
    saved_ = h;
    h.sendDesignToSession = [](const CObjectTemplate& design) {
      NetSendDesign(design, CGame::m_nLocalPlayer, &g_record);
    };
    SetGameControlViewHooks(h);
  }
  void TearDown() override {
    SetGameControlViewHooks(saved_);
    GameControl::OnGameEnd();
    DemoSavesTest::TearDown();
  }
  static CObjectTemplate Design() {
    CObjectTemplate d;
    d.m_Chassis = FindParamID("TankN");
    d.m_Slots[0][0] = FindParamID("DesignCannonN");
    d.m_Slots[1][0] = FindParamID("DesignKitN");
    d.m_strName = u"Lock step tank";
    d.m_arrCommands = {{19, 1}};
    return d;
  }
  static int32_t PendingDesigns() {
    int32_t n = 0;
    CPlayer* local = CGame::GetLocalPlayer();
    for (int32_t i = 0; i < local->GetPendingCount(); ++i) n += local->GetPending(i).nKind == 2 ? 1 : 0;
    return n;
  }
  static CGamePlayer* Local() { return CGame::GetLocalPlayer()->GetGamePlayer(); }
  // The record dispatched as the lock step delivers it (from the local slot).
  static void Deliver(const std::vector<uint8_t>& record) {
    NetGameMessageDispatch(record.data(), uint32_t(record.size()), CGame::m_nLocalPlayer);
  }
  GameControlViewHooks saved_;
};

TEST_F(NetworkDesignTest, TheRecordStoresTheSameDesignAsTheSinglePlayerPath) {
  const CObjectTemplate design = Design();
  ASSERT_NE(design.m_Chassis, 0u);
  ASSERT_NE(design.m_Slots[0][0], 0u);
  const size_t before = Local()->m_arrTemplates.size();
  const char* name = "Profiles\\Tester\\Saves\\design.sav";
  ASSERT_EQ(CGameSaves::SaveGame(name, u"Design", 0, 0, nullptr, 0, 1), 1);
  const uint64_t atStart = Hash();

  // Network game: nothing is queued locally, the record goes to the session.
  const int32_t state = CGame::m_nGameState;
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  EXPECT_EQ(GameControl::IssueDesignCommand(design), 1);
  CGame::m_nGameState = state;
  EXPECT_EQ(PendingDesigns(), 0);
  ASSERT_EQ(g_record.size(), 168u + 2 * 14);
  EXPECT_EQ(g_record[0], NET_MSG_DESIGN);
  Deliver(g_record);
  EXPECT_EQ(PendingDesigns(), 1);
  CGame::Step();
  ASSERT_EQ(Local()->m_arrTemplates.size(), before + 1);
  const CObjectTemplate viaNet = Local()->m_arrTemplates.back();
  const uint64_t netHash = Hash();
  EXPECT_EQ(viaNet.m_arrCommands, design.m_arrCommands);
  EXPECT_EQ(CString(viaNet.m_strName.ToNarrow()), CString("Lock step tank"));

  ASSERT_EQ(CGameSaves::LoadGame(name, -1, 0, 0, 0), 1);
  ASSERT_EQ(Hash(), atStart);
  ASSERT_EQ(Local()->m_arrTemplates.size(), before);
  EXPECT_EQ(GameControl::IssueDesignCommand(design), 1);
  EXPECT_TRUE(g_record.size() == 168u + 2 * 14);  // not sent again
  CGame::Step();
  ASSERT_EQ(Local()->m_arrTemplates.size(), before + 1);
  EXPECT_TRUE(Local()->m_arrTemplates.back().Identical(viaNet));
  EXPECT_EQ(Hash(), netHash);
  EXPECT_NE(netHash, atStart);
}

// Replays and a paused session drop designs; damaged records queue nothing.
TEST_F(NetworkDesignTest, DroppedAndRefusedDesigns) {
  CGame::m_bReplayPlaying = 1;
  EXPECT_EQ(GameControl::IssueDesignCommand(Design()), 0);
  CGame::m_bReplayPlaying = 0;
  EXPECT_EQ(PendingDesigns(), 0);

  CObjectTemplate good = Design();
  std::vector<uint8_t> record;
  NetSendDesign(good, CGame::m_nLocalPlayer, &record);
  auto field = [](std::vector<uint8_t>& r, int i, uint32_t v) { std::memcpy(&r[12 + 4 * size_t(i)], &v, 4); };
  const ParamID building = FindParamID("LabN");
  ASSERT_NE(building, 0u);
  struct Case {
    const char* what;
    int field;
    uint32_t value;
  } cases[] = {
      {"no chassis", 1, 0},
      {"a building as chassis", 1, building},
      {"a chassis in no table", 1, 0x7FFF0001u},
      {"a part that names no record", 3, 0x00017FFFu},
      {"a design ID below -1", 0, uint32_t(-7)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = record;
    field(bad, c.field, c.value);
    Deliver(bad);
    EXPECT_EQ(PendingDesigns(), 0) << c.what;
  }
  std::vector<uint8_t> unnamed = record;
  unnamed.resize(166);
  unnamed[4] = 166;
  unnamed[164] = 'x';
  Deliver(unnamed);
  EXPECT_EQ(PendingDesigns(), 0) << "name without its terminator";
  // From a slot without a player.
  NetGameMessageDispatch(record.data(), uint32_t(record.size()), 15);
  EXPECT_EQ(PendingDesigns(), 0);
  Deliver(record);
  EXPECT_EQ(PendingDesigns(), 1);
}

}  // namespace network_design_test
