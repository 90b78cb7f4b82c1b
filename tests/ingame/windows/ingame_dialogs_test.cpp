// The dialogs of a running game that read the players: alliance settings,
// the alliance question and the defeat notice, the host's joining status and
// the corruption offers, the goals and briefings, the statistics. Orders go
// to a recording issueCommand.
#include "tests/ingame/windows/ingame_windows_support.h"

#include <array>
#include <climits>

#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/session_player_wiring.h"
#include "game/session/session_players.h"
#include "game/world/world.h"
#include "ingame/windows/alliance_dialogs.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/corruption_dialog.h"
#include "ingame/windows/goals_dialog.h"
#include "ingame/windows/statistics_dialog.h"
#include "ingame/windows/joining_status.h"
#include "net/net_session.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/rich_text_escape.h"
#include "ui/scheme.h"
#include "ui/scroll_bar.h"

namespace ingame_dialogs_test {

struct Order {
  int32_t type, x, y, z, param;
};
std::vector<Order>& Orders() {
  static std::vector<Order> orders;
  return orders;
}

class IngameDialogs : public ingametest::IngameWindowsTest {
 protected:
  void SetUp() override {
    IngameWindowsTest::SetUp();
    Orders().clear();
    IngameServices s = GetIngameServices();
    s.issueCommand = [](CCommand* c) {
      Orders().push_back(Order{c->m_nType, c->m_nValues[0], c->m_nValues[1], c->m_nValues[2], int32_t(c->m_ParamIDs[0])});
    };
    SetIngameServices(s);
  }
  void TearDown() override {
    IngameWindowsTest::TearDown();
    RemoveSessionPlayers();
  }
  // A world with the local player in slot 1 and others in the given slots.
  static void AddPlayers(const std::vector<int32_t>& others) {
    InstallSessionPlayers();
    auto* world = new CWorld;
    world->Create("test", 16, 16, 0xFFFFFFFFu);
    CGame::SetWorldSlot(world, 0);
    CGame::m_pActiveWorld = world;
    GameCampaign::CreateGamePlayer(1, 1, 1, 1);
    for (int32_t slot : others) GameCampaign::CreateGamePlayer(slot, slot, 1, 0);
    for (int32_t slot = 0; slot < 16; ++slot)
      if (CGame::m_arrGamePlayers[slot]) CGame::m_arrGamePlayers[slot]->CreatePlayerInWorld(world, 0, "", 0, 0);
  }
  static CGamePlayer* GamePlayer(int32_t slot) {
    CPlayer* p = CGame::m_arrGamePlayers[slot] ? CGame::m_arrGamePlayers[slot]->GetPlayerInWorld(0) : nullptr;
    return p ? p->GetGamePlayer() : nullptr;
  }
  static void Press(CInterfaceWindow* w, int32_t id) {
    CInterfaceControl* c = w->GetControl(id);
    ASSERT_NE(c, nullptr) << id;
    uitest::ControlTest::Click(uitest::ControlTest::CX(c->GetRect()), uitest::ControlTest::CY(c->GetRect()));
  }
};

TEST_F(IngameDialogs, GiftsTakeAboutATenthRoundedUpToTens) {
  const struct {
    int32_t stock, amount;
  } cases[] = {{0, 0}, {7, 7}, {10, 10}, {11, 10}, {150, 20}, {1000, 100}, {1001, 100}, {1010, 110}, {INT_MAX, 214748370}};
  for (const auto& c : cases) EXPECT_EQ(AllianceGiftAmount(c.stock), c.amount) << c.stock;
}

TEST_F(IngameDialogs, AllianceRowsListTheOtherPlayersAndSendOnlyChangingOrders) {
  AddPlayers({2, 3, 10});
  ASSERT_NE(GamePlayer(1), nullptr);
  ASSERT_EQ(CGame::m_nLocalPlayer, 1);
  GamePlayer(1)->m_dwAllies |= 1u << 2;
  GamePlayer(1)->m_dwAskedMarks |= 1u << 3;
  CAllianceDialog* d = OpenAllianceDialog();
  ASSERT_NE(d, nullptr);
  // Player 10 is beyond the skirmish's eight; the local player has no row.
  ASSERT_EQ(d->GetRowCount(), 2);
  EXPECT_EQ(d->GetRowPlayer(0), 2);
  EXPECT_EQ(d->GetRowStatus(0), 1);
  EXPECT_EQ(d->GetRowPlayer(1), 3);
  EXPECT_EQ(d->GetRowStatus(1), 3);
  EXPECT_EQ(CGame::m_bPaused, 1) << "the settings hold a single-player game";
  EXPECT_TRUE(d->GetControl(2080)->IsChecked());
  EXPECT_TRUE(d->GetControl(2121)->IsChecked());
  EXPECT_TRUE(d->GetControl(2081)->GetState() & CSTATE_DISABLED) << "asked already: no alliance now";

  d->RequestAlliance(0);  // already an ally
  d->RequestAlliance(1);  // locked
  d->MakeEnemy(1);        // already an enemy
  EXPECT_TRUE(Orders().empty());
  Press(d, 2101);
  Press(d, 2120);
  ASSERT_EQ(Orders().size(), 2u);
  EXPECT_EQ(Orders()[0].type, 125);
  EXPECT_EQ(Orders()[0].x, 1);
  EXPECT_EQ(Orders()[0].y, 3);
  EXPECT_EQ(Orders()[1].type, 124);
  EXPECT_EQ(Orders()[1].y, 2);
  // The relation changes when the order runs; the row follows on the next update.
  GamePlayer(1)->m_dwNeutral |= 1u << 3;
  d->RefreshState();
  EXPECT_EQ(d->GetRowStatus(1), 2);
  EXPECT_TRUE(d->GetControl(2101)->IsChecked());
  Press(d, 8);
  EXPECT_EQ(CGame::m_bPaused, 0);
}

TEST_F(IngameDialogs, AProposalIsAnsweredWithOrder128AndEscapeRejects) {
  AddPlayers({2});
  GamePlayer(2)->m_strName = CWString(u"Ann");
  for (const int32_t accept : {1, 0}) {
    Orders().clear();
    UiRef<CAllianceProposalDialog> d(OpenAllianceProposalDialog(2));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(d->GetProposer(), 2);
    EXPECT_NE(std::string(d->GetControl(1306)->GetText().ToNarrow().c_str()).find("Ann"), std::string::npos);
    EXPECT_EQ(CGame::m_bPaused, 1);
    if (accept) Press(d.get(), 1305);
    else KeyUp(1, 27);
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(CGame::m_bPaused, 0);
    ASSERT_EQ(Orders().size(), 1u);
    EXPECT_EQ(Orders()[0].type, 128);
    EXPECT_EQ(Orders()[0].x, 2);
    EXPECT_EQ(Orders()[0].y, 1);
    EXPECT_EQ(Orders()[0].z, accept);
  }
}

// A peer's name is text, never markup: the alliance rows and question, the
// corruption offers' owners and the statistics show its tags literally.
TEST_F(IngameDialogs, PeerNamesShowTheirMarkupLiterally) {
  AddPlayers({2});
  const CWString name(u"<0xFFFF0000>Red<br><p=x.tga>");
  const std::u16string escaped = u"<<>0xFFFF0000>Red<<>br><<>p=x.tga>";
  GamePlayer(2)->m_strName = name;
  const auto shows = [&](const CWString& text) {
    const std::u16string t = text.c_str();
    return t.find(escaped) != std::u16string::npos && t.find(u"<0xFFFF0000>Red") == std::u16string::npos;
  };
  UiRef<CAllianceDialog> alliance(OpenAllianceDialog());
  ASSERT_NE(alliance.get(), nullptr);
  EXPECT_TRUE(shows(alliance->GetControl(ALLIANCE_NAME_FIRST)->GetText())) << alliance->GetControl(ALLIANCE_NAME_FIRST)->GetText().ToNarrow().c_str();
  alliance->Close();
  UiRef<CAllianceProposalDialog> proposal(OpenAllianceProposalDialog(2));
  ASSERT_NE(proposal.get(), nullptr);
  EXPECT_TRUE(shows(proposal->GetControl(1306)->GetText()));
  proposal->Close();
  static std::vector<CorruptionOffer> offers;
  offers = {CorruptionOffer{0x10, 2, 100, 1, 50, 0}};
  IngameServices s = GetIngameServices();
  s.collectCorruptionOffers = [](std::vector<CorruptionOffer>* out) { *out = offers; };
  SetIngameServices(s);
  UiRef<CCorruptionDialog> corruption(OpenCorruptionDialog());
  ASSERT_NE(corruption.get(), nullptr);
  EXPECT_TRUE(shows(corruption->GetControl(CORRUPT_OWNER_FIRST)->GetText()));
  corruption->Close();
  bool listed = false;
  for (const StatisticsRow& row : BuildStatisticsRows(CGame::m_pActiveWorld, 1))
    if (row.name.c_str() == escaped) listed = true;
  EXPECT_TRUE(listed);
}

TEST_F(IngameDialogs, DefeatEndsOrStaysAsObserverWithTheDefeatFlag) {
  static std::vector<std::array<int32_t, 3>> questions;
  static int32_t otherHuman = 0;
  questions.clear();
  IngameServices s = GetIngameServices();
  s.showQuestionMessage = [](const CWString& text, int32_t marker, int32_t, int32_t defeat) {
    questions.push_back({int32_t(text.IsEmpty()), marker, defeat});
  };
  s.isAnotherHumanPlaying = [] { return otherHuman; };
  SetIngameServices(s);
  AddPlayers({2});
  const struct {
    int32_t button, otherHuman, orders, questions, defeat;
  } cases[] = {{1460, 0, 0, 1, 0}, {1461, 0, 0, 1, 1}, {1461, 1, 1, 0, 0}};
  for (const auto& c : cases) {
    questions.clear();
    Orders().clear();
    otherHuman = c.otherHuman;
    UiRef<CDefeatDialog> d(OpenDefeatDialog(7));
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(CGame::m_bPaused, 0) << "the defeat notice does not pause";
    Press(d.get(), c.button);
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(int32_t(Orders().size()), c.orders);
    if (c.orders) {
      EXPECT_EQ(Orders()[0].type, 131);
    }
    ASSERT_EQ(int32_t(questions.size()), c.questions);
    if (c.questions) {
      EXPECT_EQ(questions[0][0], 1) << "an empty text answers at once";
      EXPECT_EQ(questions[0][1], 7);
      EXPECT_EQ(questions[0][2], c.defeat);
    }
  }
}

TEST_F(IngameDialogs, JoiningStatusShowsTheHeadAndClampsItsProgress) {
  static int32_t cancelled = -1;
  static void* receiver = nullptr;
  IngameServices s = GetIngameServices();
  s.cancelJoiningClient = [](int32_t id) { cancelled = id; };
  s.setTransferProgressCallback = [](int32_t (*)(int32_t, int64_t, int64_t, void*), void* context) {
    receiver = context;
  };
  SetIngameServices(s);
  ShowJoiningClient(CWString(u"Ann"), 11, 0);
  ShowJoiningClient(CWString(u"Bob"), 12, 0);
  CDynamicConnectionDialog* d = GetJoiningStatusDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(receiver, d);
  ASSERT_EQ(d->GetQueueLength(), 2);
  EXPECT_EQ(d->GetQueuedId(0), 11) << "the second player waits behind the first";
  EXPECT_NE(std::string(d->GetControl(1195)->GetText().ToNarrow().c_str()).find("Ann"), std::string::npos);

  const struct {
    int64_t done, total;
    int32_t progress;
  } reports[] = {{50, 100, 50},          {0, 0, 50} /* no total: ignored */, {-5, 10, 0},
                 {INT64_MAX, 1, 100},    {INT64_MAX, INT64_MAX, 100},        {INT64_MAX / 2, INT64_MAX, 49}};
  for (const auto& r : reports) {
    EXPECT_EQ(CDynamicConnectionDialog::OnTransferProgress(11, r.done, r.total, d), 1);
    EXPECT_EQ(d->GetProgress(0), r.progress) << r.done << "/" << r.total;
  }
  EXPECT_EQ(CDynamicConnectionDialog::OnTransferProgress(11, 1, 1, nullptr), 0);
  // The head is done while the next waits: the next is shown.
  CDynamicConnectionDialog::OnTransferProgress(11, 1, 1, d);
  d->OnUpdate();
  EXPECT_EQ(d->GetQueuedId(0), 12);
  EXPECT_NE(std::string(d->GetControl(1195)->GetText().ToNarrow().c_str()).find("Bob"), std::string::npos);
  // Cancel refuses the head only.
  Press(d, 2);
  EXPECT_EQ(cancelled, 12);
  ASSERT_EQ(d->GetQueueLength(), 1);
  RemoveJoiningClient(11, 1);
  EXPECT_EQ(GetJoiningStatusDialog(), nullptr) << "the empty queue closes the window";
  EXPECT_EQ(receiver, nullptr);
}

// The program's Cancel reaches the session: the joiner's slot is marked
// for the cancelled result, which the host's join work sends him.
TEST_F(IngameDialogs, CancelInTheJoiningStatusRefusesTheJoinerInTheSession) {
  InstallJoiningStatus();
  const DPNID joiner = 0x00400005;
  NetSlot& slot = NetSession.m_slots[3];
  const NetSlot kept = slot;
  slot.dpnid = joiner;
  slot.flags = SLOT_JOINING;
  NetSession.m_mapDPID2Slot[joiner] = 3;
  ShowJoiningClient(CWString(u"Ann"), int32_t(joiner), 0);
  CDynamicConnectionDialog* d = GetJoiningStatusDialog();
  ASSERT_NE(d, nullptr);
  Press(d, 2);
  EXPECT_NE(slot.flags & SLOT_JOIN_CANCEL, 0u);
  EXPECT_FALSE(d->IsOpen()) << "the only joiner gone, the window closes";
  RemoveJoiningClient(int32_t(joiner), 0);  // the session drops the slot
  EXPECT_EQ(GetJoiningStatusDialog(), nullptr);
  // A player who is no longer joining is not touched.
  slot.flags = SLOT_ACTIVE;
  GetIngameServices().cancelJoiningClient(int32_t(joiner));
  EXPECT_EQ(slot.flags, uint32_t(SLOT_ACTIVE));
  NetSession.m_mapDPID2Slot.erase(joiner);
  slot = kept;
}

TEST_F(IngameDialogs, CorruptionOffersScrollPastSevenAndOneRunningHidesTheButtons) {
  static std::vector<CorruptionOffer> offers;
  IngameServices s = GetIngameServices();
  s.collectCorruptionOffers = [](std::vector<CorruptionOffer>* out) { *out = offers; };
  SetIngameServices(s);
  const struct {
    int32_t count;
    int32_t scrollShown, maximum;
  } cases[] = {{0, 0, 0}, {7, 0, 0}, {8, 1, 1}};
  for (const auto& c : cases) {
    offers.assign(size_t(c.count), CorruptionOffer{0x10, -1, 100, 1, 50, 0});
    UiRef<CCorruptionDialog> d(OpenCorruptionDialog());
    ASSERT_NE(d.get(), nullptr);
    auto* bar = dynamic_cast<CScrollBarControl*>(d->GetControl(2630));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->IsVisible(), c.scrollShown) << c.count;
    for (int32_t r = 0; r < 7; ++r) EXPECT_EQ(d->GetControl(2420 + r)->IsVisible(), r < c.count) << c.count << " " << r;
    d->Close();
  }
  // Row 0 being bribed by the local player: the others keep price and
  // chance but lose their buttons; a bribed agent shows no chance.
  offers = {CorruptionOffer{0x10, -1, 100, 1, 50, 3}, CorruptionOffer{0x11, -1, 30, 0, 20, 1},
            CorruptionOffer{0x12, -1, 30, 0, 20, 4}};
  UiRef<CCorruptionDialog> d(OpenCorruptionDialog());
  ASSERT_NE(d.get(), nullptr);
  EXPECT_FALSE(d->GetControl(2421)->IsVisible());
  EXPECT_TRUE(d->GetControl(2381)->IsVisible());
  EXPECT_FALSE(d->GetControl(2382)->IsVisible());
  // A free offer's button orders the bribe of its agent type.
  offers[1].status = 0;
  CGame::m_nTick = 5;
  d->OnUpdate();
  Press(d.get(), 2421);
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Orders()[0].type, 149);
  EXPECT_EQ(Orders()[0].param, 0x11);
  d->Close();
}

TEST_F(IngameDialogs, DefeatDialogOpensOnlyUnderNetworkRulesWhileAnotherHumanPlays) {
  AddPlayers({2});
  CGamePlayer* me = GamePlayer(1);
  CGamePlayer* other = GamePlayer(2);
  ASSERT_TRUE(me && other);
  me->m_bLocal = 1, other->m_bLocal = 0;
  CPlayer* otherPlayer = other->GetPlayer(0);
  ASSERT_NE(otherPlayer, nullptr);
  const uint32_t inGame = otherPlayer->m_dwFlags;
  const struct {
    int32_t state, networkRules, replay, human, defeated, opens;
  } cases[] = {
      {GAME_STATE_NETWORK_GAME, 0, 0, 1, 0, 1}, {GAME_STATE_SKIRMISH, 1, 0, 1, 0, 1},
      {GAME_STATE_SKIRMISH, 0, 0, 1, 0, 0} /* plain notice */, {GAME_STATE_NETWORK_GAME, 0, 1, 1, 0, 0},
      {GAME_STATE_NETWORK_GAME, 0, 0, 0, 0, 0} /* a computer */, {GAME_STATE_NETWORK_GAME, 0, 0, 1, 1, 0},
  };
  for (const auto& c : cases) {
    CGame::m_nGameState = c.state;
    CGame::m_bNetworkRules = c.networkRules;
    CGame::m_bReplayPlaying = c.replay;
    other->m_bHuman = c.human;
    otherPlayer->m_dwFlags = c.defeated ? (inGame & ~uint32_t(PLAYER_IN_GAME)) | PLAYER_DEFEAT : inGame;
    EXPECT_EQ(OpenDefeatNotice(5), c.opens) << c.state << c.networkRules << c.replay << c.human << c.defeated;
    EXPECT_EQ(AreOtherPlayersActive(), int32_t(c.human && !c.defeated));
    for (int32_t i = GetInterfaceWindowCount(); i-- > 0;)
      if (auto* d = dynamic_cast<CDefeatDialog*>(GetInterfaceWindow(i))) d->Close();
  }
  CGame::m_bReplayPlaying = 0;
  CGame::m_bNetworkRules = 0;
}

TEST_F(IngameDialogs, JoiningStatusTakesTheSessionsSendProgressWhileOpenAndDropsLeavers) {
  InstallIngameWindows();
  auto& progress = NetSession.m_callbacks.OnSendProgress;
  const auto before = progress;
  ShowJoiningClient(CWString(u"Ann"), 21, 1);
  ShowJoiningClient(CWString(u"Bob"), 22, 0);
  CDynamicConnectionDialog* d = GetJoiningStatusDialog();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(progress.function, nullptr);
  progress.function(21, 30, 60, progress.context);
  EXPECT_EQ(d->GetProgress(0), 50);
  ASSERT_NE(NetSession.m_hooks.closeJoinDialog, nullptr);
  NetSession.m_hooks.closeJoinDialog(21, 0);
  ASSERT_EQ(d->GetQueueLength(), 1);
  EXPECT_EQ(d->GetQueuedId(0), 22);
  NetSession.m_hooks.closeJoinDialog(22, 0);
  EXPECT_EQ(GetJoiningStatusDialog(), nullptr);
  EXPECT_EQ(progress.function, before.function) << "the entry it replaced is back";
  NetSession.m_hooks.closeJoinDialog = nullptr;
}

}  // namespace ingame_dialogs_test

namespace ingame_dialogs_test {

TEST_F(IngameDialogs, GoalsListTheShownGoalsAndScrollOnlyWhenTheyOverflow) {
  AddPlayers({2});
  CPlayer* local = CGame::GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  // Nothing shown: no dialog (and no briefings to show instead).
  local->SetGoalText(7, CWString(u"hidden"));
  EXPECT_EQ(OpenBriefingsOrGoals(0), nullptr);
  const struct {
    int32_t goals;
    bool scrolls;
  } cases[] = {{2, false}, {40, true}};
  for (const auto& c : cases) {
    for (int32_t k = 1; k <= c.goals; ++k) {
      local->SetGoalText(k, CWString(u"A goal"));
      local->SetGoalActive(k, 1, 0);
    }
    UiRef<CIngameDialog> d(OpenBriefingsOrGoals(0));
    auto* goals = dynamic_cast<CGoalsDialog*>(d.get());
    ASSERT_NE(goals, nullptr) << c.goals;
    EXPECT_EQ(goals->GetRowCount(), c.goals);
    // Without briefings only the centred Close button shows.
    EXPECT_TRUE(goals->GetControl(GOALS_CLOSE_CENTRED)->IsVisible());
    EXPECT_FALSE(goals->GetControl(GOALS_SHOW_BRIEFINGS)->IsVisible());
    auto* bar = dynamic_cast<CScrollBarControl*>(goals->GetControl(GOALS_SCROLL));
    EXPECT_EQ(bar != nullptr, c.scrolls) << c.goals;
    if (bar) {
      const int32_t fit = goals->GetShownRows();
      EXPECT_GT(fit, 0);
      EXPECT_EQ(bar->GetMax(), c.goals - fit);
      // Every shown row stays inside the goals area.
      const RECT area = goals->GetGoalsArea();
      EXPECT_LE(goals->GetControl(GOALS_TEXT_FIRST + fit - 1)->GetRect().bottom, area.bottom);
      EXPECT_EQ(goals->GetControl(GOALS_TEXT_FIRST + fit), nullptr);
    } else {
      EXPECT_EQ(goals->GetShownRows(), c.goals);
    }
    KeyUp(1, 27);
    EXPECT_FALSE(goals->IsOpen());
  }
  // With a kept briefing the goals offer it, and asking for page 1 opens it.
  CGame::m_pActiveWorld->AddBriefing({CWString(u"Scout")}, {CWString(u"Enemy tanks\nto the north")});
  UiRef<CIngameDialog> list(OpenBriefingsOrGoals(1));
  ASSERT_NE(dynamic_cast<CBriefingsListDialog*>(list.get()), nullptr);
  EXPECT_TRUE(list->GetControl(BRIEFINGS_SHOW_GOALS)->IsVisible());
  EXPECT_NE(std::u16string(list->GetControl(BRIEFINGS_TEXT)->GetText().c_str()).find(u"Scout"), std::u16string::npos);
  KeyUp(1, 27);
}

TEST_F(IngameDialogs, BriefingTitlesTellTheTimeAndMalformedEntriesStayEmpty) {
  CBriefing entry{0, 3725, {CWString(u"Scout")}, {CWString(u"Hello")}};
  EXPECT_EQ(std::u16string(FormatBriefingTitle(entry, 0, nullptr).c_str()), u"1:02:05 Scout: Hello");
  entry.nSecond = 59;
  EXPECT_EQ(std::u16string(FormatBriefingTitle(entry, 0, nullptr).c_str()), u"0:59 Scout: Hello");
  entry.first.push_back(CWString(u"Second"));
  EXPECT_TRUE(FormatBriefingTitle(entry, 0, nullptr).IsEmpty());
  EXPECT_TRUE(FormatBriefingText(entry).IsEmpty());
  entry.second.push_back(CWString(u"a\nb"));
  EXPECT_EQ(std::u16string(FormatBriefingText(entry).c_str()), u"Scout: Hello<br>Second: a<br>b<br>");
}

TEST_F(IngameDialogs, StatisticsListTheLocalPlayerFirstAndCloseEndsTheGameOrNotifies) {
  AddPlayers({0, 3, 5});
  CWorld* world = CGame::m_pActiveWorld;
  world->m_arrPlayers[5]->m_dwFlags |= PLAYER_EXCLUDED;
  CPlayer* local = CGame::GetLocalPlayer();
  local->m_arrStatistics[PLAYER_STAT_CREATED_UNITS] = 4;
  local->m_arrStatistics[PLAYER_STAT_DESTROYED_UNITS + 0] = 2;  // kills of slot 0's units
  local->m_arrStatistics[PLAYER_STAT_DESTROYED_UNITS + 3] = 1;
  local->m_arrStatistics[PLAYER_STAT_DESTROYED_UNITS + 1] = 9;  // its own: not a kill
  local->m_arrStatistics[PLAYER_STAT_HARVESTED + 2] = 300;
  local->m_arrStatistics[PLAYER_STAT_HARVESTED] = 50;
  const std::vector<StatisticsRow> rows = BuildStatisticsRows(world, 1);
  // Slots 1 (local) and 3; slot 0 is the neutral player's, 5 is excluded.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].slot, 1);
  EXPECT_EQ(rows[1].slot, 3);
  EXPECT_EQ(rows[0].values[1], 4);
  EXPECT_EQ(rows[0].values[7], 3);
  EXPECT_EQ(rows[0].values[9], 350);
  // Where the local player plays in slot 0, its row is listed.
  EXPECT_EQ(BuildStatisticsRows(world, 0).front().slot, 0);

  // One row: a gap of a line; many: shrinking toward 0, never above a line.
  EXPECT_EQ(StatisticsRowGap(15, 1, 74, 400), 15);
  EXPECT_EQ(StatisticsRowGap(15, 3, 74, 400), 15);
  EXPECT_EQ(StatisticsRowGap(15, 16, 74, 400), 4);  // (400 - 329) / 15
  EXPECT_EQ(StatisticsRowGap(15, 30, 74, 400), 0);

  static std::vector<int32_t> questions;
  questions.clear();
  IngameServices s = GetIngameServices();
  s.showQuestionMessage = [](const CWString& text, int32_t, int32_t, int32_t) {
    questions.push_back(text.IsEmpty() ? 1 : 2);
  };
  SetIngameServices(s);
  // At the end of the game Enter closes it and the empty question ends the game.
  UiRef<CStatisticsDialog> end(ShowEndOfGameStatistics(1, 0, 1, 0));
  ASSERT_NE(end.get(), nullptr);
  EXPECT_EQ(end->GetRows().size(), 2u);
  KeyUp(28, 13);
  EXPECT_FALSE(end->IsOpen());
  EXPECT_EQ(questions, std::vector<int32_t>{1});
  EXPECT_TRUE(Orders().empty());
  // Shown by a script with a notify value: closing sends order 142 instead.
  UiRef<CStatisticsDialog> notify(ShowEndOfGameStatistics(0, 1, 0, 0));
  ASSERT_NE(notify.get(), nullptr);
  Press(notify.get(), STATISTICS_CLOSE);
  EXPECT_EQ(questions.size(), 1u);
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Orders()[0].type, 142);
  EXPECT_EQ(Orders()[0].x, 1);
}

TEST_F(IngameDialogs, StatisticsNamesAreTheirOwnAndFitTheirCell) {
  // Computer players of one race share the default name, and two people may
  // both keep the profile's default name: each such row gets its slot.
  AddPlayers({2, 3, 4});
  GamePlayer(1)->m_strName = CWString(u"Player");
  GamePlayer(2)->m_strName = CWString(u"Player North");
  GamePlayer(3)->m_strName = CWString(u"Player North");
  GamePlayer(4)->m_strName = CWString(u"Player");
  std::vector<std::u16string> names;
  for (const StatisticsRow& row : BuildStatisticsRows(CGame::m_pActiveWorld, 1)) names.push_back(row.name.c_str());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Player 1", u"Player North 2", u"Player North 3", u"Player 4"}));

  CInterfaceFont* font = GetInterfaceFont(0);
  ASSERT_NE(font, nullptr);
  auto shown = [](const CWString& n) { return ColourizeText(n, 3); };
  auto width = [&](const CWString& n) { return MeasureRichText(shown(n), TEXT_MARKUP, font, 0, nullptr, nullptr); };
  const CWString name(u"Commander of the far northern hills");
  const CWString angled = EscapeRichText(CWString(u"a<<<<<<<<<<"));
  const struct {
    CWString name;
    int32_t width;
    const char16_t* expect;  // null: cut with dots, within the width
  } cases[] = {
      {name, width(name), u"Commander of the far northern hills"},
      {name, width(name) - 1, nullptr},
      {name, width(CWString(u"Commander of...")), u"Commander of..."},  // no space before the dots
      {angled, width(angled) / 2, nullptr},
      {name, 1, u"..."},
  };
  for (const auto& c : cases) {
    const CWString cut = ShortenStatisticsName(c.name, c.width, font, shown);
    const std::u16string text = cut.c_str();
    if (c.expect) {
      EXPECT_EQ(text, c.expect) << c.width;
      continue;
    }
    EXPECT_LE(width(cut), c.width);
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), u"...");
    // Whole characters only: an escaped '<' ("<<>") is never split.
    const std::u16string kept = text.substr(0, text.size() - 3);
    EXPECT_EQ(std::u16string(c.name.c_str()).rfind(kept, 0), 0u);
    if (c.name == angled) {
      EXPECT_EQ((kept.size() - 1) % 3, 0u) << kept.size();
    }
  }
  EXPECT_EQ(std::u16string(ShortenStatisticsName(name, 1, nullptr, shown).c_str()), std::u16string(name.c_str()));
}
TEST_F(IngameDialogs, BriefingLinesAreTimedAndCutAtTheirMarks) {
  const auto parts = SplitBriefingText(CWString(u"A<x=2.5>B<x=zz>C"));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(std::u16string(parts[0].text.c_str()), u"A");
  EXPECT_EQ(parts[0].end, 75);
  EXPECT_EQ(std::u16string(parts[1].text.c_str()), u"B<x=zz>C");  // not a number: kept
  EXPECT_EQ(parts[1].end, INT32_MAX);
  EXPECT_EQ(BriefingTextDuration(CWString(u"ten chars!")), 90);
  EXPECT_EQ(BriefingTextDuration(CWString(std::u16string(300, u'x').c_str())), 690);
  EXPECT_EQ(BriefingTextDuration(CWString(u"  a b  ")), 90);
}

TEST_F(IngameDialogs, BriefingsSkipRunOutAndReportTheirEndOnce) {
  AddPlayers({2});
  const std::vector<ParamID> heads{0, 0};
  const std::vector<CWString> lines{CWString(u"First"), CWString(u"Second")};
  const std::vector<CString> voices{CString(), CString()};
  // Escape on the first line starts the second; on the last it closes with
  // extra 1.
  UiRef<CBriefingDialog> a(OpenBriefingWindow(0, heads, lines, voices, 7));
  ASSERT_NE(a.get(), nullptr);
  EXPECT_EQ(GetBriefingOverlay(), a.get());
  a->Step(100);
  EXPECT_EQ(a->GetCurrentLine(), 0);
  EXPECT_EQ(SkipBriefing(1), 1);
  EXPECT_EQ(a->GetCurrentLine(), 1);
  EXPECT_TRUE(Orders().empty());
  EXPECT_EQ(SkipBriefing(1), 1);
  EXPECT_FALSE(a->IsOpen());
  EXPECT_EQ(GetBriefingOverlay(), nullptr);
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Orders()[0].type, 140);
  EXPECT_EQ(Orders()[0].y, 7);
  EXPECT_EQ(Orders()[0].z, 1);
  EXPECT_EQ(SkipBriefing(1), 0);
  // A briefing that runs out by itself sends extra 0; while the game is
  // paused the finished line waits.
  Orders().clear();
  UiRef<CBriefingDialog> b(PlayBriefingLine(0, 0, CWString(u"Only"), CString(), -1));
  ASSERT_NE(b.get(), nullptr);
  b->Step(1000);
  CGame::m_bPaused = 1;
  b->Step(1000 + 200);
  EXPECT_TRUE(b->IsOpen());
  CGame::m_bPaused = 0;
  b->Step(1000 + 201);
  EXPECT_FALSE(b->IsOpen());
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Orders()[0].y, 0xFFFF);  // -1 in 16 bits
  EXPECT_EQ(Orders()[0].z, 0);
  // A new briefing replaces a running one, which reports its end.
  Orders().clear();
  UiRef<CBriefingDialog> c(PlayBriefingLine(0, 0, CWString(u"Old"), CString(), 3));
  UiRef<CBriefingDialog> d(PlayBriefingLine(0, 0, CWString(u"New"), CString(), 4));
  EXPECT_FALSE(c->IsOpen());
  EXPECT_EQ(GetBriefingOverlay(), d.get());
  ASSERT_EQ(Orders().size(), 1u);
  EXPECT_EQ(Orders()[0].y, 3);
  d->Close();
  // A briefing closed with the game's windows (the game ends) reports nothing.
  Orders().clear();
  UiRef<CBriefingDialog> e(PlayBriefingLine(0, 0, CWString(u"Cut short"), CString(), 5));
  CloseIngameWindows();
  EXPECT_FALSE(e->IsOpen());
  EXPECT_TRUE(Orders().empty());
}

}  // namespace ingame_dialogs_test

namespace ingame_dialogs_test {

// The message rows, the picture-in-picture and the briefing windows keep
// clear of the agents panel: beside its portraits, widened by the half of its
// group icons that reaches above their bottom (the second half first).
TEST(AgentsPanelClearLeft, BesideThePortraitsWidenedByTheGroupIconsReachingAboveTheBottom) {
  struct Row {
    int32_t shown, bottom, want;
  };
  // Portraits to x 60 (y 20..140); icons of the first half to x 120 from
  // y 500, of the second half to x 200 from y 300; the panel's bottom 600.
  static RECT upper, lower1, lower2;
  upper = RECT{0, 20, 60, 140};
  lower1 = RECT{0, 500, 120, 600};
  lower2 = RECT{120, 300, 200, 600};
  static int32_t shown = 0;
  IngameServices saved = GetIngameServices(), s = saved;
  s.agentsPanelRects = [](RECT* u, RECT* l1, RECT* l2) -> int32_t {
    if (!shown) return 0;
    *u = upper, *l1 = lower1, *l2 = lower2;
    return 1;
  };
  SetIngameServices(s);
  const Row rows[] = {
      {0, 400, 7},     // no panel: the fallback
      {1, 200, 70},    // above both halves: beside the portraits
      {1, 400, 210},   // the second half reaches above
      {1, 300, 70},    // a top at the bottom does not reach above it
      {1, 550, 210},   // both reach above: the second half decides
  };
  for (const Row& r : rows) {
    shown = r.shown;
    EXPECT_EQ(r.want, AgentsPanelClearLeft(r.bottom, 10, 7)) << r.shown << " " << r.bottom;
  }
  lower2 = RECT{120, 600, 120, 600};  // no icon in the second half
  shown = 1;
  EXPECT_EQ(130, AgentsPanelClearLeft(550, 10, 7));
  SetIngameServices(saved);
}

}  // namespace ingame_dialogs_test
