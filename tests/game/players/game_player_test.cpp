// Game player records: set-up masks, relation changes, alliance requests,
// observers, reputations, leaving a world, and the race table.
#include <gtest/gtest.h>

#include "game/players/race_table.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace game_player_test {

// Exercises CGamePlayer records directly: each test adds a few players, calls relation, request,
// reputation or leaving methods, and checks the bit masks in which bit n stands for player n.
// Messages sent by the diplomacy code arrive in g_messages through Record, which the fixture
// installs as a player service. That list is global and outlives a test, so SetUp empties it. The
// race table test at the end needs no world and therefore loads and clears the parameters itself.
struct Message {
  int32_t kind, n, m;
  bool operator==(const Message&) const = default;
};
std::vector<Message> g_messages;
void Record(int32_t kind, int32_t n, int32_t m) { g_messages.push_back({kind, n, m}); }

class GamePlayerTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    CPlayerServices s;
    s.diplomacyMessage = Record;
    SetPlayerServices(s);
    g_messages.clear();
  }
};

}  // namespace game_player_test

using game_player_test::GamePlayerTest;
using game_player_test::g_messages;
using game_player_test::Message;

TEST_F(GamePlayerTest, SetupMasksByPlayerNumber) {
  // Player 0 starts neutral to everyone but himself. The others start neutral to players 0 and 15
  // (0x8001) and hostile to the rest: for player 3 the enemies are ~(0x8001 | 0x8) = 0xFFFF7FF6.
  // For player 15 the neutral mask contains his own bit.
  struct Case {
    int32_t number;
    uint32_t neutral, enemies;
  } cases[] = {
      {0, 0xFFFFFFFEu, 0},
      {3, 0x8001u, ~(0x8001u | 0x8u)},
      {15, 0x8001u, ~0x8001u},
  };
  for (const Case& c : cases) {
    CGamePlayer* g = AddGamePlayer(c.number, 1, 1);
    EXPECT_EQ(g->m_dwIFF, 1u << c.number);
    EXPECT_EQ(g->m_dwNeutral, c.neutral) << c.number;
    EXPECT_EQ(g->m_dwEnemies, c.enemies) << c.number;
    EXPECT_EQ(g->m_dwAllyMask, g->m_dwIFF);
    EXPECT_EQ(g->m_nTeam, c.number);
    EXPECT_EQ(g->m_dwAllowedAllies, 0xFFFFu);
  }
  // The third argument makes the player human or computer. A computer player starts with no
  // allowed ally, a human with all sixteen.
  EXPECT_EQ(AddGamePlayer(4, 1, 0)->m_dwAllowedAllies, 0u);
}

TEST_F(GamePlayerTest, RelationChangesAndTheirAnswers) {
  // In the masks below a is 0x2, b is 0x4 and c is 0x8.
  CGamePlayer* a = AddGamePlayer(1, 1, 1);
  CGamePlayer* b = AddGamePlayer(2, 1, 1);
  CGamePlayer* c = AddGamePlayer(3, 1, 0);
  // An own bit in the mask changes nothing.
  a->MakeAllies(0x2 | 0x4);
  EXPECT_EQ(a->m_dwAllies, 0u);

  a->MakeAllies(0x4);
  // An alliance is mutual: one call on a gives both players the mask 0x2 | 0x4 = 0x6, each mask
  // including the owner's own bit.
  EXPECT_EQ(a->m_dwAllyMask, 0x6u);
  EXPECT_EQ(b->m_dwAllyMask, 0x6u);
  EXPECT_EQ(a->m_dwEnemies & 0x4, 0u);

  // Neutral towards an ally leaves the former ally hostile.
  a->MakeNeutral(0x4);
  EXPECT_TRUE(a->m_dwNeutral & 0x4);
  EXPECT_FALSE(a->m_dwEnemies & 0x4);
  EXPECT_TRUE(b->m_dwEnemies & 0x2);
  // The broken alliance leaves b with just his own bit, and b now counts a as an enemy although a
  // is neutral to b.
  EXPECT_EQ(b->m_dwAllyMask, 0x4u);

  // A human partner with a pact mark answers a declaration of war; a
  // computer partner without one does not.
  b->MakeNeutral(0x2);
  b->m_dwNeutralPact |= 0x2;
  c->MakeNeutral(0x2);
  // One call takes several targets: 0x4 | 0x8 names b and c together. Both were neutral to a
  // beforehand, so a changed mask on their side can come from their answer alone.
  a->MakeEnemy(0x4 | 0x8);
  EXPECT_TRUE(b->m_dwEnemies & 0x2);
  EXPECT_FALSE(b->m_dwNeutral & 0x2);
  EXPECT_TRUE(c->m_dwNeutral & 0x2);
  EXPECT_FALSE(c->m_dwEnemies & 0x2);
  EXPECT_EQ(a->m_dwEnemies & 0xC, 0xCu);
}

TEST_F(GamePlayerTest, AllianceRequestsBetweenHumans) {
  CGamePlayer* a = AddGamePlayer(1, 1, 1);
  CGamePlayer* b = AddGamePlayer(2, 1, 1);
  // Refused by the other's allowed-ally mask: only message 5.
  b->m_dwAllowedAllies = 0xFFFF & ~0x2u;
  CGamePlayer::RequestAlliance(1, 2);
  EXPECT_EQ(g_messages, (std::vector<Message>{{5, 1, 2}}));
  // Joining the three masks with OR checks in one go that the refused request left no trace on
  // either side.
  EXPECT_EQ(a->m_dwSentRequests | b->m_dwReceivedRequests | a->m_dwAskedMarks, 0u);

  b->m_dwAllowedAllies = 0xFFFF;
  CGamePlayer::RequestAlliance(1, 2);
  EXPECT_EQ(g_messages.back(), (Message{3, 1, 2}));
  // The result is the number of the asking player, not a mask; -1 means that no request is
  // waiting.
  EXPECT_EQ(b->GetFirstAllianceRequest(), 1);
  EXPECT_EQ(a->m_dwSentRequests, 0x4u);

  // Withdrawn by a declaration of neutrality: an answer then only clears.
  CGamePlayer::DeclareNeutral(1, 2);
  EXPECT_EQ(b->GetFirstAllianceRequest(), -1);
  // The count is kept because an answer to a withdrawn request must send no message at all.
  size_t before = g_messages.size();
  CGamePlayer::AnswerAllianceRequest(1, 2, 1);
  EXPECT_EQ(g_messages.size(), before);
  EXPECT_EQ(a->m_dwAllies, 0u);

  CGamePlayer::RequestAlliance(1, 2);
  // The last argument 1 accepts. Message 0 reports the alliance, both ally masks are set, and the
  // request is removed from the receiver.
  CGamePlayer::AnswerAllianceRequest(1, 2, 1);
  EXPECT_EQ(g_messages.back(), (Message{0, 1, 2}));
  EXPECT_EQ(a->m_dwAllies, 0x4u);
  EXPECT_EQ(b->m_dwAllies, 0x2u);
  EXPECT_EQ(b->m_dwReceivedRequests, 0u);
}

TEST_F(GamePlayerTest, AllianceWithComputerPlayers) {
  AddGamePlayer(1, 1, 1);
  CGamePlayer* c = AddGamePlayer(3, 1, 0);
  c->m_dwAllowedAllies = 0;  // a computer player accepts from human n only with bit n
  CGamePlayer::RequestAlliance(1, 3);
  // The computer player decides at once: message 4 for a refusal, and message 0 further down for
  // an alliance made without any call to AnswerAllianceRequest.
  EXPECT_EQ(g_messages.back(), (Message{4, 1, 3}));
  EXPECT_EQ(c->m_dwAllies, 0u);
  c->m_dwAllowedAllies = 0x2;
  CGamePlayer::RequestAlliance(1, 3);
  EXPECT_EQ(g_messages.back(), (Message{0, 1, 3}));
  EXPECT_EQ(c->m_dwAllies, 0x2u);
  // Empty slots and observers do nothing.
  g_messages.clear();
  CGamePlayer::DeclareEnemy(1, 9);
  c->m_bObserver = 1;
  CGamePlayer::DeclareEnemy(1, 3);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(GamePlayerTest, ReputationsAreClampedAndNeedTheFlag) {
  CPlayer* p = AddPlayer(1);
  CGamePlayer* g = p->GetGamePlayer();
  ParamID agent = Id("Scout");
  // 240 + 20 = 260 is cut to 250. From there 250 - 480 = -230, and a further -20 reaches exactly
  // the lower bound of -250.
  g->AddAgentReputation(p, agent, 240);
  g->AddAgentReputation(p, agent, 20);
  EXPECT_EQ(g->GetAgentReputation(p, agent), 250);
  g->AddAgentReputation(p, agent, -480);
  g->AddAgentReputation(p, agent, -20);
  EXPECT_EQ(g->GetAgentReputation(p, agent), -250);
  g->AddAgentReputation(nullptr, agent, 5);
  p->m_bUsesAgentReputation = 0;
  // With the flag off the stored -250 reads as 0, and adding for another type creates no entry, so
  // the list still holds the Scout entry alone.
  EXPECT_EQ(g->GetAgentReputation(p, agent), 0);
  g->AddAgentReputation(p, Id("Tank"), 5);
  EXPECT_EQ(g->m_arrAgentReputations.size(), 1u);
}

TEST_F(GamePlayerTest, LeaveWorldEnablesTypesButKeepsDisabledResearches) {
  CPlayer* p = AddPlayer(1);
  CGamePlayer* g = p->GetGamePlayer();
  g->MakeAllies(0x4);
  g->EnableUnit(Id("Tank"), 0);
  g->EnableBuilding(Id("Hall"), 0);
  g->EnableResearch(1, 0);
  // A disabled type has version 0; after LeaveWorld it answers with its own ID again.
  EXPECT_EQ(g->GetVersionA(Id("Tank")), 0u);
  g->LeaveWorld(0);
  EXPECT_EQ(g->GetPlayer(0), nullptr);
  EXPECT_EQ(m_World->m_arrPlayers[1], nullptr);
  EXPECT_EQ(g->GetVersionA(Id("Tank")), Id("Tank"));
  EXPECT_TRUE(g->IsBuildingEnabled(Id("Hall")));
  EXPECT_FALSE(g->IsResearchEnabled(1));
  EXPECT_EQ(g->m_dwAllies, 0u);
  // Relations return to the set-up state of player 1: the alliance with player 2 is gone, and
  // everyone except himself and players 0 and 15 is an enemy.
  EXPECT_EQ(g->m_dwEnemies, ~(0x2u | 0x8001u));
}

TEST_F(GamePlayerTest, ObserverLeavesDiplomacyAndBecomesExtraAlly) {
  CPlayer* p = AddPlayer(1, 1, 1);
  CGamePlayer* g = p->GetGamePlayer();
  CGamePlayer* b = AddGamePlayer(2, 1, 1);
  CGamePlayer::RequestAlliance(2, 1);
  ASSERT_EQ(g->GetFirstAllianceRequest(), 2);
  CGamePlayer::BecomeObserver(1);
  EXPECT_EQ(g->m_bObserver, 1);
  EXPECT_EQ(g->GetFirstAllianceRequest(), -1);
  // The pending request is cleared on both sides, the observer's received mark and the asker's
  // sent mark.
  EXPECT_EQ(b->m_dwSentRequests, 0u);
  EXPECT_EQ(b->m_dwExtraAllies, 0x2u);
  EXPECT_FALSE(p->m_dwFlags & PLAYER_IN_GAME);
  EXPECT_FALSE(p->m_dwFlags & PLAYER_LEFT);
  // Leaving observer mode restores neutrality with pact marks between humans.
  g->ResetDiplomacy(1);
  EXPECT_EQ(g->m_bObserver, 0);
  EXPECT_EQ(b->m_dwExtraAllies, 0u);
  EXPECT_TRUE(g->m_dwNeutralPact & 0x4);
  EXPECT_TRUE(b->m_dwNeutral & 0x2);
}

TEST(RaceTableTest, NumbersNeedNotBeContiguousAndNameKeys) {
  InstallPlayerLayer();
  LoadPlayerParameters();
  // The count is one past the highest race number, not the number of records: races 1 and 3 exist,
  // 0 and 2 are gaps. Callers looping up to it must expect null records.
  EXPECT_EQ(GetRaceCount(), 4);
  EXPECT_NE(GetRaceRecord(1), nullptr);
  EXPECT_EQ(GetRaceRecord(0), nullptr);
  EXPECT_EQ(GetRaceRecord(2), nullptr);
  EXPECT_EQ(GetRaceRecord(4), nullptr);
  EXPECT_EQ(GetRaceRecord(-1), nullptr);
  EXPECT_EQ(GetFirstRace(), 1);
  EXPECT_STREQ(GetRaceNameKey(1).c_str(), "translateRaceAlpha");
  EXPECT_TRUE(GetRaceName(1) == CString("translateRaceAlpha").ToWide());
  EXPECT_TRUE(GetRaceFullName(3) == CString("translateRaceFullGamma").ToWide());
  EXPECT_TRUE(GetRaceName(2).IsEmpty());
  CWString name;
  GetDefaultPlayerName(name, 1);
  EXPECT_TRUE(name == CString("translatePlayerNametranslateRaceAlpha").ToWide());
  CWString kept;
  GetDefaultPlayerName(kept, 7);
  EXPECT_TRUE(kept.IsEmpty());
  // There is no fixture to clean up here, so the parameters are cleared by hand; the count must
  // then drop to 0.
  ClearParameters();
  EXPECT_EQ(GetRaceCount(), 0);
}
