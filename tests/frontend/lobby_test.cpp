// The online lobby against the loopback test service and on a page with the
// main list and the chat view: login answers, in-game reconnection, the
// five-minute notice, chat (notices, ignore list, errors, the line cap,
// escaping), games bookkeeping, the hand-over into the network set-up, the
// ladder's texts, statistics and the stored server list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Core/Sound/music_select.h"
#include "engine/Misc/registry.h"
#include "frontend/lobby.h"
#include "frontend/player_profile.h"
#include "game/session/game.h"
#include "online/zn_text.h"
#include "tests/online/zn_fixture.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/list_box.h"
#include "ui/interface_settings.h"
#include "ui/interface_input.h"
#include "ui/text_element.h"

using namespace znfix;

namespace lobby_test {

std::string N(const CWString& s) { return s.ToNarrow().c_str(); }

// A lobby whose clocks the test sets.
class TestLobby : public CZNLobby {
 public:
  uint32_t clock = 100000;
  uint32_t tick = 0;
  uint32_t Now() override { return clock; }
  uint32_t TickCount() override { return tick; }
};

// Texts of the keys the checks read; any other key is its own text.
void TestTexts(CWString& out, const char* key) {
  static const std::pair<const char*, const char16_t*> texts[] = {
      {"translateZendarNetNewUserFormat", u"new:%s"},
      {"translateZendarNetNormalGameFormat", u"game:%s"},
      {"translateZendarNetDynConnGameFormat", u"game:%s (%d/%d) %s"},
      {"translateZNUser_sEnterChannel", u"%s entered from %s"},
      {"translateZNUser_sLeftChannelJoinChannel", u"%s left for #%s"},
      {"translateZNUser_sLeftChannelJoinGame", u"%s left for $%s"},
      {"translateUserAddedToIgnored", u"ignoring %s"},
      {"translateUserRemovedFromIgnored", u"not ignoring %s"},
      {"translateZNUser_sSendMessage_s", u"%s: %s"},
      {"translateZNAdmin_SendMessage_s", u"admin: %s"},
      {"translateZNError_Game_sNotExist", u"no game %s"},
      {"translateZNError_sNotExist", u"%s does not exist"},
      {"translateInvalidPasswordForGame_s", u"wrong password for %s"},
  };
  for (const auto& [k, text] : texts)
    if (std::string(k) == key) {
      out = CWString(text);
      return;
    }
  out = CString(key).ToWide();
}

struct Fakes {
  static int& running() {
    static int r = 0;
    return r;
  }
  static int& hosted() {
    static int h = 0;
    return h;
  }
  static std::string& joined() {
    static std::string j;
    return j;
  }
};

class LobbyTest : public uitest::ControlTest {
 protected:
  void SetUp() override {
    uitest::ControlTest::SetUp();
    mainList = MakeList(LOBBY_MAIN_LIST, 2 /* LBS_SORT */, RECT{10, 40, 140, 380});
    chat = MakeList(LOBBY_CHAT_VIEW, 0, RECT{150, 40, 520, 400});
    Fakes::running() = 0;
    Fakes::hosted() = 0;
    Fakes::joined().clear();
    LobbyServices s;
    s.isGameRunning = [] { return Fakes::running(); };
    s.hostGameSession = [] { return ++Fakes::hosted(); };
    s.joinGameSession = [](uint32_t address, const char* text) {
      Fakes::joined() = std::to_string(address) + "|" + text;
      return 1;
    };
    SetLobbyServices(s);
    SetTranslateCallback(TestTexts);
    lobby = new TestLobby;
    CreateLobby(lobby);
    SetLobbyPage(window);
    g_lobbyChatMaxLines = 100;
    g_lobbyHideHomeChannelNotices = 1;
    g_lobbyHideChannelNotices = 0;
  }
  void TearDown() override {
    ShutdownLobby();
    SetLobbyServices(LobbyServices());
    SetTranslateCallback(nullptr);
    uitest::ControlTest::TearDown();
  }
  CListBoxControl* MakeList(int32_t id, uint32_t style, const RECT& r) {
    auto* l = new CListBoxControl;
    EXPECT_TRUE(l->CreateList(0x10000000 | style, r, window, id, nullptr));
    l->Release();
    return l;
  }
  std::vector<std::string> Rows(CListBoxControl* list) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < list->GetCount(); ++i) rows.push_back(N(list->GetItemText(i)));
    return rows;
  }
  std::string LastChat() { return chat->GetCount() ? N(chat->GetItemText(chat->GetCount() - 1)) : ""; }
  // Every game finds its own line through its stored row.
  void ExpectRowsMatchGames() {
    ASSERT_EQ(lobby->m_gameRows.size(), lobby->m_games.size());
    ASSERT_EQ(size_t(mainList->GetCount()), lobby->m_games.size());
    for (size_t i = 0; i < lobby->m_games.size(); ++i) {
      const CWString line = LobbyGameLine(lobby->m_games[i].name, lobby->m_gameNumbers[i].first,
                                          lobby->m_gameNumbers[i].second, lobby->m_gameInfo[i]);
      EXPECT_EQ(N(mainList->GetItemText(lobby->m_gameRows[i])), N(line)) << i;
    }
  }

  TestLobby* lobby = nullptr;
  CListBoxControl* mainList = nullptr;
  CListBoxControl* chat = nullptr;
};

// --- against the loopback service ----------------------------------------------------

TEST_F(LobbyTest, RefusedLoginThenAcceptedThenLostInAGameReconnects) {
  LoopbackServer server;
  SetLobbyPage(nullptr);  // the connecting page has no chat view
  lobby->SetClientGuids(kProgram, kFingerprint);
  lobby->CreateSocketWindow(ClientInfoBytes().data(), uint32_t(ClientInfoBytes().size()), nullptr);
  ASSERT_TRUE(lobby->Connect(u"127.0.0.1", ReadServerPort(), u"anna", u"secret", 0));
  ASSERT_TRUE(server.PumpUntil([&] { return server.Connected() && server.received.size() >= 9; }));
  server.TakeBlock();
  server.Send(ClientInfoAnswer(0, ""));
  server.TakeBlock();
  // Refused: the key and its argument; the first answer shows no box.
  server.Send(RefusedLogin(5, "translateZNBadPassword anna"));
  ASSERT_TRUE(server.PumpUntil([&] { return lobby->m_firstLoginAnswer == 0; }));
  EXPECT_TRUE(lobby->m_channelUsers.empty());
  // The login page sends the login again on the same connection.
  lobby->SendLogin(u"anna", u"right");
  EXPECT_EQ(server.TakeBlock(), LoginRecord("anna", "right", kFingerprint));
  server.Send(AcceptedLogin());
  ASSERT_TRUE(server.PumpUntil([&] { return lobby->m_connectionState == ZN_STATE_LOGGED_IN && !lobby->m_channelUsers.empty(); }));
  EXPECT_EQ(N(lobby->m_channelUsers[0].name), "anna");
  EXPECT_EQ(lobby->m_channelUsers[0].value, 0);  // the same game data as ours
  EXPECT_EQ(server.TakeLine(), "/getplayerdata \"anna\" \"Z4410.1.0\"");

  // A network game's reputations go to the service as player data and come
  // back from it; damaged or foreign data leaves the online list empty.
  CAgentReputationList list;
  list.Add(0, 40);
  list.Add(0, -250);
  const int32_t state = CGame::m_nGameState;
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  EXPECT_EQ(StoreAgentReputations(list, 1), 1);
  CGame::m_nGameState = state;
  const std::string head = server.TakeLine();
  ASSERT_EQ(head.rfind("/setplayerdata \"anna\" \"Z4410.1.0\" \"", 0), 0u) << head;
  const Bytes stored = server.Take(size_t(std::atoi(head.c_str() + head.rfind(' ') + 2)));
  ASSERT_FALSE(stored.empty());
  auto playerData = [&](const Bytes& bytes) {
    CurrentProfile().onlineReputations = CAgentReputationList();
    CurrentProfile().onlineReputations.Add(7, 7);
    server.Send(Cat({Line("/getplayerdata anna Z4410.1.0 " + std::to_string(bytes.size())), bytes}));
    server.Settle();
    return GetCurrentProfile().onlineReputations;
  };
  EXPECT_EQ(playerData(stored), list);
  EXPECT_EQ(playerData(Bytes(stored.begin(), stored.begin() + long(stored.size() / 2))).GetSize(), 0);
  EXPECT_EQ(playerData(Bytes(12, 0x5A)).GetSize(), 0);

  // Results: with results off "/play0" whatever was stored; 2 sends only the
  // rejoin.
  ZNLobbySetSendResults(0);
  EXPECT_EQ(ZNLobbySetGameResult(1), 1);
  ZNLobbyReportGameResult();
  EXPECT_EQ(server.TakeLine().rfind("/play0", 0), 0u);
  EXPECT_EQ(server.TakeLine(), "/join \"Lobby\" \"\"");
  ZNLobbySetSendResults(1);
  ZNLobbySetGameResult(2);
  ZNLobbyReportGameResult();
  EXPECT_EQ(server.TakeLine(), "/join \"Lobby\" \"\"");

  // In a game a lost connection queues nothing and the game tick reconnects,
  // paced by the client's interval.
  Fakes::running() = 1;
  server.CloseConnection();
  ASSERT_TRUE(server.PumpUntil([&] { return lobby->m_socket == SYS_INVALID_SOCKET; }));
  EXPECT_TRUE(lobby->m_pendingMessages.empty());
  lobby->clock += 1000;
  EXPECT_EQ(ZNLobbyGameTick(), 0);
  lobby->clock += ZN_RECONNECT_INTERVAL_MS;
  EXPECT_EQ(ZNLobbyGameTick(), 1);
  EXPECT_EQ(ZNLobbyGameTick(), 0);  // a connection is under way
  ASSERT_TRUE(server.PumpUntil([&] { return server.Connected(); }));
  EXPECT_EQ(lobby->IsReconnecting(), 1);

  // Outside a game the loss is queued once for the server page.
  Fakes::running() = 0;
  lobby->OnConnectionClosed(10053);
  lobby->OnConnectionClosed(10053);
  lobby->OnConnectFailed(10061);
  lobby->OnConnectFailed(10061);
  ASSERT_EQ(lobby->m_pendingMessages.size(), 3u);
  EXPECT_EQ(N(lobby->m_pendingMessages[0].text), "translateConnectionLost");
  EXPECT_EQ(N(lobby->m_pendingMessages[2].text), "translateConnectionFailed");
}

TEST_F(LobbyTest, FiveMinuteNoticeAcrossATickWrap) {
  lobby->tick = 0xFFFFFF00u;
  ZNLobbyStartGameTimer(0);
  EXPECT_EQ(lobby->IsActive(), 0);
  lobby->tick = 0xFFFFFF00u + 299999u;  // wrapped past zero
  EXPECT_EQ(lobby->IsActive(), 0);
  lobby->tick += 1;
  EXPECT_EQ(lobby->IsActive(), 1);
  // With results off nothing is sent and the registration ends.
  EXPECT_EQ(lobby->OnTimer(), 0);
  EXPECT_EQ(ZNLobbyStartGameTimer(0), 0);  // still listed: not twice
  NetRemoveTimer(lobby);
}

// --- chat ----------------------------------------------------------------------------------

TEST_F(LobbyTest, ScriptedChannelSession) {
  lobby->SetClientGuids(kProgram, kFingerprint);
  lobby->m_account.UserName = u"anna";
  lobby->m_channelName = u"Home";
  lobby->m_firstChannelName = u"Home";
  lobby->m_pShownList = &lobby->m_channelUsers;
  // First channel: users come and go without notices.
  lobby->ParseReply(u"/$user Bob 7 #Elsewhere 00000000-0000-0000-0000-000000000000", 0);
  EXPECT_EQ(chat->GetCount(), 0);
  EXPECT_EQ(Rows(mainList), (std::vector<std::string>{"new:Bob"}));
  // Another channel: the notices show, with the origin as given.
  lobby->m_channelName = u"Side";
  lobby->ParseReply(u"/$user Cy 8 #Home 11223344-5566-7788-0102-030405060708", 0);
  EXPECT_EQ(LastChat(), "Cy entered from #Home");
  lobby->ParseReply(u"/$user Dee 9 xyz 11223344-5566-7788-0102-030405060708", 0);  // no notice
  lobby->ParseReply(u"/&user Cy #Home", 0);
  EXPECT_EQ(LastChat(), "Cy left for #Home");
  EXPECT_EQ(Rows(mainList), (std::vector<std::string>{"Dee", "new:Bob"}));
  // A game that is not listed is always announced.
  lobby->m_channelName = u"Home";
  lobby->ParseReply(u"/&user Dee $Unlisted", 0);
  EXPECT_EQ(LastChat(), "Dee left for $Unlisted");

  // Ignore list: names compare without case; echoed whispers are dropped too.
  const int before = chat->GetCount();
  EXPECT_EQ(HandleLobbyCommand(CWString(u"/ignore  Bob ")), 1);
  EXPECT_EQ(LastChat(), "ignoring Bob");
  lobby->ParseReply(u"/send bob \"hello\"", 0);
  lobby->ParseReply(u"/msgc #BOB \"sent to him\"", 0);
  lobby->ParseReply(u"/msg 1 Bob 2 \"from him\"", 0);
  EXPECT_EQ(chat->GetCount(), before + 1);
  EXPECT_EQ(HandleLobbyCommand(CWString(u"/unignore bob")), 1);
  EXPECT_EQ(LastChat(), "not ignoring bob");
  EXPECT_FALSE(lobby->IsIgnored(CWString(u"BOB")));
  // "/IGNORE" and a bare "/unignoreall" are the service's (not connected: 0).
  EXPECT_EQ(HandleLobbyCommand(CWString(u"/IGNORE Bob")), 0);
  EXPECT_EQ(HandleLobbyCommand(CWString(u"/unignoreall")), 0);
  lobby->m_ignoredUsers.Set(CWString(u"x"), 1);
  EXPECT_EQ(HandleLobbyCommand(CWString(u"/unignoreall  ")), 1);
  EXPECT_EQ(lobby->m_ignoredUsers.Count(), 0);
  // "/nick a b": the second token waits for the service's confirmation.
  HandleLobbyCommand(CWString(u"/nick a b"));
  EXPECT_EQ(std::string(lobby->m_pendingNickname.c_str()), "b");

  // Markup from the service never takes effect; a line feed starts a line.
  lobby->ParseReply(u"/send Eve \"<b>bold</b>\"", 0);
  EXPECT_EQ(LastChat(), "Eve: <<>b>bold<<>/b>");
  lobby->OnAdminMessage(u"one\ntwo");
  EXPECT_EQ(chat->GetItemText(chat->GetCount() - 2).ToNarrow().c_str(), std::string("admin: one"));
  EXPECT_EQ(LastChat(), "two");
}

TEST_F(LobbyTest, ErrorTextsFromTheService) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char* line;
  };
  const Case cases[] = {
      {"known code", u"gameNotExist x", "no game x"},
      {"known code, rest of words", u"notExist  two words", "two words does not exist"},
      {"unknown code shown as it came", u"weird x y", "weird x y"},
      {"case counts", u"GAMENOTEXIST x", "GAMENOTEXIST x"},
      {"a format in the text stays text", u"oops %s%n%d", "oops %s%n%d"},
      {"markup escaped", u"notExist <i>", "<<>i> does not exist"},
      {"quoted code", u"\"gameNotExist\" q", "no game q"},
  };
  for (const Case& c : cases) {
    lobby->OnChannelMessage(u"", c.text);
    EXPECT_EQ(LastChat(), c.line) << c.name;
  }
}

TEST_F(LobbyTest, ChatKeepsAtMostTheConsoleValueOfLines) {
  for (int i = 0; i < 105; ++i) AddLobbyChatLine(FormatWide(u"line %d", i), 0);
  ASSERT_EQ(chat->GetCount(), 100);
  EXPECT_EQ(N(chat->GetItemText(0)), "line 5");
  g_lobbyChatMaxLines = 3;
  AddLobbyChatLine(CWString(u"a\nb"), 0);
  EXPECT_EQ(Rows(chat), (std::vector<std::string>{"line 104", "a", "b"}));
  // A line wider than the view is wrapped into display lines, none lost.
  g_lobbyChatMaxLines = 100;
  chat->ResetContent();
  std::u16string words;
  for (int i = 0; i < 60; ++i) words += u"word ";
  AddLobbyChatLine(CWString(words.c_str()), 0);
  ASSERT_GT(chat->GetCount(), 1);
  std::string joined;
  for (const std::string& row : Rows(chat)) joined += row;
  EXPECT_EQ(std::count(joined.begin(), joined.end(), 'w'), 60);
  g_lobbyChatMaxLines = 3;
  // Without a page or view nothing is shown (and nothing breaks).
  SetLobbyPage(nullptr);
  EXPECT_EQ(AddLobbyChatLine(CWString(u"lost"), 1), 0);
}

// --- games ---------------------------------------------------------------------------------

TEST_F(LobbyTest, GamesListBookkeepingUnderInsertRemoveAndChange) {
  lobby->m_pShownList = &lobby->m_games;
  for (const char16_t* name : {u"Mid", u"Zeta", u"Alpha", u"<b>Bold"}) lobby->OnGameAdded(name, nullptr, 0, 0, nullptr);
  ExpectRowsMatchGames();
  EXPECT_TRUE(lobby->m_gameDescriptions[0].IsEmpty());
  // The game in the middle of the sorted list goes: later rows move up.
  lobby->OnGameRemoved(u"Mid");
  ExpectRowsMatchGames();
  lobby->OnGameRemoved(u"mid");  // names compare with case: nothing happens
  EXPECT_EQ(lobby->m_games.size(), 3u);
  // A detail line brings a level: the line switches form and moves.
  lobby->OnGameChanged(u"Alpha", u"Map", 2, 4, u"\"Ann%20Lee\" North 1 Bob \"\" x Cy");
  ExpectRowsMatchGames();
  const int a = lobby->FindGame(CWString(u"Alpha"));
  EXPECT_EQ(N(lobby->m_gameDescriptions[size_t(a)]),
            "Alpha\ntranslateMultiplayerLevelName Map\ntranslateMultiplayerPlayers (2/4)\nAnn Lee  -  North  -  1\nBob");
  const std::vector<std::string> rows = Rows(mainList);  // names never open a tag
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.find("game:<<>b>Bold") != std::string::npos; }), 1);
  // Added while the channel list shows: no row; the game list shows it later.
  lobby->m_pShownList = &lobby->m_channels;
  mainList->ResetContent();
  lobby->OnGameAdded(u"Late", nullptr, 0, 0, nullptr);
  EXPECT_EQ(mainList->GetCount(), 0);
  lobby->m_pShownList = &lobby->m_games;
  RefreshLobbyList();
  ExpectRowsMatchGames();
  // A player text with fewer entries than its count ends early.
  EXPECT_EQ(N(BuildGameDescription(u"G", u"L", 3, 3, u"one")), "G\ntranslateMultiplayerLevelName L\ntranslateMultiplayerPlayers (3/3)\none");
}

// Selecting a game shows its description at the pointer; the label hides
// itself once the pointer leaves 25 units around that place and the page's
// timer then closes it. A game without a description, or no game, shows none.
TEST_F(LobbyTest, TheSelectedGamesLabelFollowsThePointerAndCloses) {
  lobby->m_pShownList = &lobby->m_games;
  lobby->OnGameAdded(u"Bare", nullptr, 0, 0, nullptr);
  lobby->OnGameAdded(u"<b>Alpha", u"Map", 1, 2, u"Ann North 1");
  const int bare = lobby->FindGame(CWString(u"Bare")), alpha = lobby->FindGame(CWString(u"<b>Alpha"));
  SetMousePosition(200, 150, 0);
  ShowLobbyGameLabel(lobby, alpha);
  CTextLabel* label = GetLobbyGameLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(N(label->GetText()).rfind("<<>b>Alpha\n", 0), 0u) << N(label->GetText());
  const RECT m = label->GetMargins();
  EXPECT_EQ(m.left, 200 - ScaleInterfaceX(25));
  EXPECT_EQ(m.bottom, 150 + ScaleInterfaceY(25));
  label->OnTimer(1);
  SetMousePosition(210, 160, 0);  // still inside
  label->OnTimer(2);
  LobbyGameLabelTimer();
  EXPECT_EQ(GetLobbyGameLabel(), label);
  SetMousePosition(400, 150, 0);
  label->OnTimer(3);
  LobbyGameLabelTimer();
  EXPECT_EQ(GetLobbyGameLabel(), nullptr);

  ShowLobbyGameLabel(lobby, alpha);
  ASSERT_NE(GetLobbyGameLabel(), nullptr);
  for (int none : {bare, -1, 99}) {
    ShowLobbyGameLabel(lobby, none);
    EXPECT_EQ(GetLobbyGameLabel(), nullptr) << none;
    ShowLobbyGameLabel(lobby, alpha);
  }
  ShutdownLobby();  // the page's end closes it
  EXPECT_EQ(GetLobbyGameLabel(), nullptr);
}

// "/music off" and "/music on" switch menu music; another argument, or
// "/musical", is taken and changes nothing.
TEST_F(LobbyTest, TheMusicCommandSwitchesMenuMusic) {
  g_MusicSelect.frontEndAllowed = 1;
  const struct {
    const char16_t* line;
    int allowed;
  } steps[] = {{u"/music off", 0}, {u"/music loud", 0}, {u"/music  ON ", 1}, {u"/musical x", 1}, {u"/music OFF", 0}};
  for (const auto& step : steps) {
    EXPECT_EQ(HandleLobbyCommand(CWString(step.line)), 1) << N(CWString(step.line));
    EXPECT_EQ(g_MusicSelect.frontEndAllowed, step.allowed) << N(CWString(step.line));
  }
  g_MusicSelect.frontEndAllowed = 1;
}

TEST_F(LobbyTest, HostAndJoinHandOverToTheNetworkSetUp) {
  lobby->m_pShownList = &lobby->m_channelUsers;
  lobby->m_channelUsers.push_back(LobbyListEntry{CWString(u"Bob"), 0});
  EXPECT_EQ(lobby->OnHostGameAccepted(0), 1);
  EXPECT_EQ(Fakes::hosted(), 1);
  EXPECT_TRUE(lobby->m_channelUsers.empty());
  EXPECT_EQ(lobby->m_pShownList, nullptr);
  EXPECT_EQ(GetLobbyPage(), nullptr);  // the set-up page took over

  // Joining: the stored host address when the answer carries none.
  SetLobbyPage(window);
  lobby->ParseReply(u"$play Duel 0 0 16777343 0a0b0c0d-1234-abcd-fe01-02030405067f", 0);
  lobby->m_gameToJoin = u"Duel";
  lobby->OnJoinGameResult(0, 0, 0, "");
  EXPECT_EQ(Fakes::joined(), "16777343|");
  lobby->OnJoinGameResult(0, 0x0100000A, 0, "x-addr");
  EXPECT_EQ(Fakes::joined(), "16777226|x-addr");
  lobby->OnJoinGameResult(2, 0, 0, "");
  EXPECT_EQ(LastChat(), "wrong password for Duel");
  Fakes::joined().clear();
  lobby->m_gameToJoin = u"Gone";
  lobby->OnJoinGameResult(0, 5, 0, "");
  EXPECT_EQ(Fakes::joined(), "");  // not in the client's list
  // Hosting that fails leaves the lists alone.
  lobby->m_channelUsers.push_back(LobbyListEntry{CWString(u"Bob"), 0});
  LobbyServices s = GetLobbyServices();
  s.hostGameSession = [] { return 0; };
  SetLobbyServices(s);
  EXPECT_EQ(lobby->OnHostGameAccepted(0), 0);
  EXPECT_EQ(lobby->m_channelUsers.size(), 1u);
}

// --- ladder, statistics, results -------------------------------------------------------------

TEST_F(LobbyTest, LadderColoursAndTheTenRowCap) {
  lobby->m_account.UserName = u"Me";
  const char16_t* names[] = {u"Top", u"B", u"C", u"Me", u"E", u"F", u"G", u"H", u"I", u"<J>"};
  for (int i = 0; i < ZN_LADDER_ROWS; ++i) {
    ZNCopyName(lobby->m_ladderRows[i].Name, names[i]);
    ZNCopyName(lobby->m_ladderRows[i].Date, u"1/2/2003");
    lobby->m_ladderRows[i].Count1 = 12;
    lobby->m_ladderRows[i].Count2 = 3;
    lobby->m_ladderRows[i].Count3 = 1;
    lobby->m_ladderRows[i].Score = 100 - i;
  }
  lobby->m_ladderRows[9].Count1 = INT32_MAX;  // saturates, never overflows
  std::string table = N(LadderTable(*lobby));
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = table.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(table.substr(at, lf - at));
  ASSERT_EQ(lines.size(), 11u);  // the tabulators and ten rows
  EXPECT_EQ(lines[1], "translateZNLiderColor1. <t+>Top<t+>100<t+>16<t+>12<t+>3<t+>1<t+>1/2/2003");
  EXPECT_EQ(lines[2].rfind("translateZNFirstFiveColor2.", 0), 0u);
  EXPECT_EQ(lines[4].rfind("translateZNMyLadderColor4.", 0), 0u);
  EXPECT_EQ(lines[6].rfind("translateZNTheRestColor6.", 0), 0u);
  EXPECT_NE(lines[10].find("<<>J>"), std::string::npos);
  EXPECT_NE(lines[10].find("<t+>2147483647<t+>2147483647<t+>"), std::string::npos);
  // An empty name ends the table; the own name on top takes the own colour.
  lobby->m_ladderRows[4].Name[0] = 0;
  lobby->m_account.UserName = u"Top";
  table = N(LadderTable(*lobby));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5);
  EXPECT_NE(table.find("translateZNMyLadderColor1."), std::string::npos);
  EXPECT_EQ(N(LadderTitle(1)), "translateZNStatisticTitleMonth");
  EXPECT_EQ(N(LadderTitle(7)), "translateZNStatisticTitleAll");
}

TEST_F(LobbyTest, PlayerDataNeedsTheTagAndTheOwnName) {
  // Player data: the tag and the own name in any case; anything else ignored.
  lobby->m_account.UserName = u"Anna";
  uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(lobby->OnPlayerDataReceived("ANNA", "z4410.1.0", bytes, 2), 1);
  EXPECT_EQ(lobby->OnPlayerDataReceived("Bob", "Z4410.1.0", bytes, 2), 0);
  EXPECT_EQ(lobby->OnPlayerDataReceived("Anna", "Z4410.0.9", bytes, 2), 0);
  EXPECT_EQ(lobby->OnPlayerDataReceived(nullptr, "Z4410.1.0", bytes, 2), 0);
}

// --- the stored server list ------------------------------------------------------------------

TEST(LobbyServers, DamagedAndHandWrittenListTexts) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> entries;  // "name|address"
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"blanks only", "  \t ", {}},
      {"quoted pairs", "\"Home %22A%22\"\"10.0.0.1\"\"Two words\"\"h.example\"", {"Home \"A\"|10.0.0.1", "Two words|h.example"}},
      {"hand-written words", "name addr", {"name|addr"}},
      {"odd count drops the last half entry", "a b c", {"a|b"}},
      {"an empty name keeps later entries", "\"\" x \"b\" \"y\"", {"b|y"}},
      {"an empty address keeps later entries", "\"a\" \"\" \"b\" \"y\"", {"b|y"}},
      {"unclosed quote takes the rest", "\"a\" \"b c", {"a|b c"}},
      {"bad escapes", "\"%zz%\" \"%41\"", {"zz%|A"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ZNServerEntry& e : ParseServerListText(c.text)) got.push_back(N(e.name) + "|" + N(e.address));
    EXPECT_EQ(got, c.entries) << c.name;
  }
  // Written and read back unchanged, the display text escaped.
  std::vector<ZNServerEntry> list = {MakeServerEntry(CWString(u"A \"q\" 100%"), CWString(u"<h>")),
                                     MakeServerEntry(CWString(u"B"), CWString(u"b.example"))};
  const std::vector<ZNServerEntry> back = ParseServerListText(ServerListText(list).c_str());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(N(back[0].name), "A \"q\" 100%");
  EXPECT_EQ(N(back[0].display), "<t1=0l><t2=50%l>A \"q\" 100%<t+><<>h>");
}

TEST(LobbyServers, BlankEntriesAreRefusedAndTheListIsStored) {
  CZNLobby* lobby = CreateLobby();
  EXPECT_EQ(AddLobbyServer(lobby, CWString(u"  \t"), CWString(u"x")), 0);
  EXPECT_EQ(AddLobbyServer(lobby, CWString(u"n"), CWString(u" ")), 0);
  EXPECT_EQ(AddLobbyServer(lobby, CWString(u" Home "), CWString(u"127.0.0.1")), 1);
  GetRootKeyPair().OpenRoot();
  SaveLobbyServerList(lobby);
  lobby->m_serverList.clear();
  EXPECT_EQ(LoadLobbyServerList(lobby, nullptr), 1);
  ASSERT_EQ(lobby->m_serverList.size(), 1u);
  EXPECT_EQ(N(lobby->m_serverList[0].name), "Home");
  ShutdownLobby();
  EXPECT_EQ(GetLobby(), nullptr);
}

}  // namespace lobby_test
