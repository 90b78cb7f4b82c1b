// Saved forms of game players and players: round trips keep the state hash,
// older streams take their conversions, damaged streams are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace player_save_test {

constexpr uint32_t kVersion20 = 0x00025653;

uint64_t HashOf(const CGamePlayer* g) {
  CStateHash hash;
  g->HashState(hash);
  for (int32_t slot = 0; slot < 4; ++slot)
    if (const CPlayer* p = g->GetPlayer(slot)) p->HashState(hash);
  return hash.Value();
}

class PlayerSaveTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    RegisterObjectModelClasses();
  }
  // A game player with a player (no world, no script) in world slot 1 and
  // state in most of the saved fields.
  CGamePlayer* MakeBusyPlayer() {
    CGamePlayer* g = AddGamePlayer(3, 1, 1);
    AddGamePlayer(4, 1, 0);
    g->m_strName = CString("Ada").ToWide();
    g->MakeAllies(0x10);
    g->MarkResearchDone(1);
    g->EnableResearch(5, 0);
    g->EnableUnit(Id("Scout"), 0);
    CObjectTemplate d;
    d.m_Chassis = Id("Tank3");
    d.m_Slots[0][0] = Id("Gun2");
    d.m_arrCommands = {{6, 1}, {7, 2}};
    g->AddTemplate(d, nullptr);
    g->RetireTemplate(0);
    g->AddTemplate(d, nullptr);
    g->SetAllianceRequest(4, true);
    g->m_arrAgentReputations = {{Id("Hall"), -30}};
    CSavedUnitBuffer buffer;
    buffer.nId = 9;
    CSavedUnit unit;
    unit.bReturn = 1;
    unit.unit.design = d;
    unit.unit.nExperience = 120;
    unit.unit.arrInventory = {Id("Rocket")};
    buffer.arrUnits.push_back(unit);
    g->m_arrSavedUnitBuffers.push_back(buffer);
    g->m_dwExtraAllies = 0x100;

    CPlayer* p = g->CreatePlayerInWorld(nullptr, 1, "", 1, 0);
    p->SetTimer(2, 30);
    p->SetGoalText(4, CString("Hold the bridge").ToWide());
    p->SetGoalActive(4, 1, 0);
    p->AddBuildingFakeSlot(Id("Hall"), 3, -1, 2, 300, 4, 5, 6);
    p->AssignUnitToFactory(Id("Hall"), Id("Tank"));
    p->SetIgnoreAttackWarning(Id("Scout"), 1);
    p->m_arrStatistics[55] = 1234;
    p->m_Reserve.m_nAmounts[1][2] = 77;
    p->m_bInstantPayment = 1;
    ResearchQueueEntry e;
    e.nResearch = 2;
    e.nValue = 5;
    p->m_arrResearchQueue.push_back(e);
    p->m_arrDismissedAgents = {{Id("Scout"), 400}};
    p->QueueTemplate(d);
    CCommand* order = Order(141, 5, 6);
    order->m_ResearchID = 2;
    p->SetCommand(order, {});
    order->Release();
    return g;
  }
  std::vector<uint8_t> Write(CGamePlayer* g) {
    objtest::Block block;
    {
      auto out = objtest::Writer(block);
      out->WriteObjectRef(g);
      out->Close();
    }
    return block.Bytes();
  }
  // Reads a game player; null when the stream refused it.
  CGamePlayer* Read(const std::vector<uint8_t>& bytes, uint32_t version = objtest::kVersion27) {
    objtest::Block block;
    block.Assign(bytes);
    auto in = objtest::Reader(block, version);
    CSerializable* object = in->ReadObjectRef();
    if (!object) return nullptr;
    if (in->m_State != STREAM_OK) {
      delete object;
      return nullptr;
    }
    return dynamic_cast<CGamePlayer*>(object);
  }
};

}  // namespace player_save_test

using player_save_test::PlayerSaveTest;

TEST_F(PlayerSaveTest, RoundTripKeepsTheHash) {
  CGamePlayer* g = MakeBusyPlayer();
  std::vector<uint8_t> bytes = Write(g);
  std::unique_ptr<CGamePlayer> back(Read(bytes));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(player_save_test::HashOf(back.get()), player_save_test::HashOf(g));
  CPlayer* p = back->GetPlayer(1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetGamePlayer(), back.get());
  EXPECT_EQ(p->GetPending(1).pCommand->m_ResearchID, 2);
  EXPECT_EQ(back->m_arrSavedUnitBuffers[0].arrUnits[0].unit.arrInventory[0], Id("Rocket"));
  EXPECT_EQ(Write(back.get()), bytes);
  // The hash sees a changed field.
  p->m_arrStatistics[55] = 1235;
  EXPECT_NE(player_save_test::HashOf(back.get()), player_save_test::HashOf(g));
}

namespace player_save_test {

size_t FindTag(const std::vector<uint8_t>& bytes) {
  const uint8_t tag[8] = {0x50, 0x52, 0x01, 0x01, 0x50, 0x52, 0x01, 0x01};
  auto it = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  return static_cast<size_t>(it - bytes.begin());
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace player_save_test

TEST_F(PlayerSaveTest, OlderGamePlayerStreams) {
  CGamePlayer* g = MakeBusyPlayer();
  g->LeaveWorld(1);  // no player: the game player's rows stand alone
  g->m_dwExtraAllies = 0x100;
  std::vector<uint8_t> bytes = Write(g);
  // 2.0: rows 16..18 are not read; race sets and research states are rebuilt.
  std::unique_ptr<CGamePlayer> old(Read(bytes, player_save_test::kVersion20));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->m_dwExtraAllies, 0u);
  EXPECT_EQ(old->m_RaceUnits.Items(), g->m_RaceUnits.Items());
  EXPECT_EQ(old->m_arrResearchStates, g->m_arrResearchStates);
  EXPECT_EQ(old->m_arrTemplates.size(), 1u);
  // Without the reputation tag the value read stands for the whole row.
  g->m_arrAgentReputations.clear();
  bytes = Write(g);
  size_t at = player_save_test::FindTag(bytes);
  ASSERT_LT(at, bytes.size());
  bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 16));
  bytes.insert(bytes.begin() + static_cast<long>(at), {7, 0, 0, 0});
  g->m_arrAgentReputations = {{Id("Hall"), 5}};
  std::unique_ptr<CGamePlayer> untagged(Read(bytes));
  ASSERT_NE(untagged, nullptr);
  EXPECT_TRUE(untagged->m_arrAgentReputations.empty());
  EXPECT_EQ(untagged->m_arrSavedUnitBuffers.size(), 1u);
  EXPECT_EQ(untagged->m_dwExtraAllies, 0x100u);
}

TEST_F(PlayerSaveTest, DamagedStreamsAreRefused) {
  CGamePlayer* g = AddGamePlayer(2, 1, 0);
  g->SetAllianceRequest(4, true);
  const std::vector<uint8_t> good = Write(g);
  const size_t numberAt = 8 + 16 + 4;  // identity, class ID, four references, race
  const size_t queueAt = player_save_test::FindTag(good) - 4;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"player number 16", numberAt, 16},
      {"player number -1", numberAt, 0xFFFFFFFFu},
      {"IFF bit of another number", numberAt + 4, 1u << 3},
      {"queued request of player 20", queueAt, 20},
      {"design list count past the data", numberAt + 4 + 4 * 6 + 4 * 5 + 4 + 8, 0xFFFFFFF0u},
  };
  ASSERT_NE(std::unique_ptr<CGamePlayer>(Read(good)), nullptr);
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    player_save_test::Put32(bad, c.at, c.value);
    EXPECT_EQ(std::unique_ptr<CGamePlayer>(Read(bad)), nullptr) << c.what;
  }
  // Every truncation of a game player with its player is refused.
  g->CreatePlayerInWorld(nullptr, 0, "", 1, 0);
  const std::vector<uint8_t> full = Write(g);
  for (size_t length = 0; length < full.size(); ++length) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(length));
    EXPECT_EQ(std::unique_ptr<CGamePlayer>(Read(cut)), nullptr) << length;
  }
  EXPECT_NE(std::unique_ptr<CGamePlayer>(Read(full)), nullptr);
  // The player's stored reference count (after the game player's identity
  // and class ID, the player's identity and class ID) is not trusted: a
  // damaged one loads the same player, held once by its game player.
  uint32_t saved = 0;
  std::memcpy(&saved, full.data() + 16, 4);
  ASSERT_EQ(saved, 1u);
  for (uint32_t count : {0u, 0x80000000u, 0x7FFFFFFFu}) {
    std::vector<uint8_t> bad = full;
    player_save_test::Put32(bad, 16, count);
    std::unique_ptr<CGamePlayer> back(Read(bad));
    ASSERT_NE(back, nullptr) << count;
    ASSERT_NE(back->m_arrPlayers[0], nullptr) << count;
    EXPECT_EQ(back->m_arrPlayers[0]->GetRefCount(), 1) << count;
  }
}

TEST_F(PlayerSaveTest, PlayerStreamOfVersion23) {
  // A 2.3 stream made from a 2.7 one: one further word after the pending
  // orders, the research queue as an ID array, no fields of 2.7 at the end.
  CGamePlayer* g = AddGamePlayer(5, 1, 0);
  CPlayer* p = g->CreatePlayerInWorld(nullptr, 0, "", 1, 0);
  p->m_arrTimerCountdowns[7] = 0x5A5A5A5A;    // marks the end of the timers
  p->m_nBuildingTimePercent = 0x6B6B6B6B;     // and the field before the research queue
  p->m_nReserveCounted = 5;
  p->m_nUnitCostPercent = 50;
  p->m_bInstantPayment = 1;
  p->m_arrStatistics[56] = 321;
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    out->WriteObjectRef(p);
    out->Close();
  }
  std::vector<uint8_t> bytes = block.Bytes();
  auto find = [&](uint32_t marker) {
    uint8_t m[4];
    std::memcpy(m, &marker, 4);
    return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), m, m + 4) - bytes.begin());
  };
  size_t pendingEnd = find(0x5A5A5A5Au) + 4 + 8;  // an empty pending array: count, grow-by
  bytes.insert(bytes.begin() + static_cast<long>(pendingEnd), {9, 9, 9, 9});
  size_t queue = find(0x6B6B6B6Bu) + 4;
  bytes.erase(bytes.begin() + static_cast<long>(queue), bytes.begin() + static_cast<long>(queue + 4));
  ASSERT_GT(bytes.size(), 28u);
  bytes.erase(bytes.end() - 28, bytes.end());  // three words and two empty arrays
  block.Assign(bytes);
  auto in = objtest::Reader(block, objtest::kVersion23);
  CPlayer* back = dynamic_cast<CPlayer*>(in->ReadObjectRef());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(in->m_State, STREAM_OK);
  std::unique_ptr<CGamePlayer> owner(back->GetGamePlayer());
  EXPECT_EQ(owner->GetPlayer(0), back);
  EXPECT_EQ(back->m_nReserveCounted, 1);
  EXPECT_EQ(back->m_nUnitCostPercent, 100);
  EXPECT_EQ(back->m_bInstantPayment, 0);
  EXPECT_EQ(back->m_arrStatistics[56], 321);
  EXPECT_EQ(back->m_bUsesAgentReputation, 1);
  EXPECT_TRUE(back->m_arrResearchQueue.empty());
}
