// The controller over the in-game windows: the window kinds it holds, the
// mission's restriction bits, the question slots, listener dispatch, the
// message-line levels and the console's placement fallback.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "engine/Misc/console.h"
#include "engine/Misc/language.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ui/list_box.h"
#include "ui/window_manager.h"
#include "tests/ingame/windows/ingame_windows_support.h"
#include "game/objects/param_database.h"
#include "game/players/race_table.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/support/test_support.h"

namespace ingame_control_test {

int32_t g_ended = 0;
int32_t g_restarted = 0;
std::vector<std::vector<int32_t>> g_statistics;

class IngameControlTest : public ingametest::IngameWindowsTest {
 protected:
  void SetUp() override {
    IngameWindowsTest::SetUp();
    g_ended = 0;
    g_restarted = 0;
    g_statistics.clear();
    IngameQuestionHooks q;
    q.endGame = [] { ++g_ended; };
    q.restart = [] { ++g_restarted; };
    q.openStatistics = [](int32_t e, int32_t n, int32_t v, int32_t d) { g_statistics.push_back({e, n, v, d}); };
    SetIngameQuestionHooks(q);
  }
  void TearDown() override {
    CloseIngameInterface(0);
    ResetIngameControlState(0);
    SetIngameQuestionHooks(IngameQuestionHooks{});
    SetConsolePlacementHooks(ConsolePlacementHooks{});
    IngameWindowsTest::TearDown();
  }
  static std::vector<int32_t> Sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(IngameControlTest, CreatesItsWindowsAndTheMissionsBitsCloseThem) {
  // Without an active world there are no build and command panels.
  CreateIngameInterface(0, 0);
  EXPECT_EQ(Sorted(HeldWindowKinds()), (std::vector<int32_t>{103, 104, 109, 110, 115, 401}));
  CGame::m_nInterfaceLockMask = 0x80;
  DispatchGameEvent(20, nullptr, 0, 0, 1);
  EXPECT_EQ(Sorted(HeldWindowKinds()), (std::vector<int32_t>{103, 109, 110, 115, 401}));
  EXPECT_EQ(CountKind(104), 0);
  // Clearing the bit again does not bring the map back until the next creation.
  CGame::m_nInterfaceLockMask = 0;
  DispatchGameEvent(20, nullptr, 0, 0, 1);
  EXPECT_EQ(CountKind(104), 0);
  CloseIngameInterface(0);
  EXPECT_TRUE(HeldWindowKinds().empty());
  EXPECT_EQ(GetInterfaceWindowCount(), 0);
}

// The designer, research and upgrade permissions read the mission's bits
// 0x1/0x2/0x4 and the race's flags 0x100/0x200/0x400; the main window's
// buttons agree with the controller's tests in every case.
TEST_F(IngameControlTest, PermissionsReadTheMissionBitsAndTheRaceFlags) {
  struct Case {
    const char* name;
    int32_t lock, raceFlags;
    int32_t designer, research, upgrades, build;
  };
  const Case cases[] = {
      {"open", 0, 0, 1, 1, 1, 1},
      {"mission alliance bits", 0x100 | 0x200 | 0x400, 0, 1, 1, 1, 1},
      {"mission designer bit", 0x1, 0, 0, 1, 1, 1},
      {"mission research bit", 0x2, 0, 1, 0, 1, 1},
      {"mission upgrades bit", 0x4, 0, 1, 1, 0, 1},
      {"race designer flag", 0, 0x100, 0, 1, 1, 1},
      {"race research flag", 0, 0x200, 1, 0, 1, 1},
      {"race upgrades flag", 0, 0x400, 1, 1, 0, 1},
      {"race build flag", 0, 0x800, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CParamFileData data;
    data.m_Tables.Add(CParamTable());
    CParamTable race;
    race.m_nRace = 1;
    race.m_nCategory = PARAM_CATEGORY_RACE_INFO;
    race.SetRecordCount(1);
    race.GetRecord(0).SetName("Alpha");
    for (int32_t i = 0; i < 29; ++i) race.GetRecord(0).AddInt(i == RACE_VALUE_FLAGS ? c.raceFlags : 0);
    data.m_Tables.Add(race);
    data.m_Research.Add(CResearchRecord());
    ASSERT_EQ(LoadParametersFrom(ztest::WriteFile("races.par", objtest::WriteData(data)).c_str()), 1);
    BuildRaceTable();
    CGame::m_nLocalRace = 1;
    CGame::m_nInterfaceLockMask = c.lock;
    EXPECT_EQ(CanOpenUnitConstructor(), c.designer);
    EXPECT_EQ(CanOpenResearchTree(), c.research);
    EXPECT_EQ(CanOpenBuildingUpgrades(), c.upgrades);
    EXPECT_EQ(CanShowBuildPanel(), c.build);
    EXPECT_EQ(IsInterfaceButtonAvailable(MAIN_DESIGNER_BUTTON), c.designer);
    EXPECT_EQ(IsInterfaceButtonAvailable(MAIN_RESEARCH_TREE_BUTTON), c.research);
    EXPECT_EQ(IsInterfaceButtonAvailable(MAIN_UPGRADES_BUTTON), c.upgrades);
  }
  CGame::m_nInterfaceLockMask = 0;
  ClearRaceTable();
  ClearParameters();
}

TEST_F(IngameControlTest, HidingBeforeTheInterfaceExistsHidesItOnCreation) {
  ShowInterface(0, 1);
  CreateIngameInterface(0, 1);
  ASSERT_NE(GetMainInterface(), nullptr);
  EXPECT_FALSE(GetMainInterface()->IsVisible());
  EXPECT_FALSE(AreMouseCommandsEnabled());
}

TEST_F(IngameControlTest, QuestionsAreAnsweredAtTheNextTick) {
  CreateIngameInterface(0, 0);
  // An empty question answers OK at once: the game ends at the next tick.
  ShowQuestionMessage(CWString(), 0, 0, 0);
  EXPECT_EQ(*AnswerSlot(0), 1);
  EXPECT_EQ(g_ended, 0);
  IngameControlTick();
  EXPECT_EQ(g_ended, 1);
  EXPECT_EQ(*AnswerSlot(0), -1);
  // Defeat of the local player with an end marker: OK opens the statistics.
  OnPlayerDefeated(CGame::m_nLocalPlayer, 7, 1);
  *AnswerSlot(0) = 1;
  IngameControlTick();
  EXPECT_EQ(g_statistics, (std::vector<std::vector<int32_t>>{{1, 0, 0, 1}}));
  // Yes to the end question with bit 0x2000 in a skirmish: statistics first.
  CGame::m_nInterfaceLockMask = 0x2000;
  *AnswerSlot(0) = 6;
  IngameControlTick();
  EXPECT_EQ(g_statistics.size(), 2u);
  EXPECT_EQ(g_ended, 1);
}

TEST_F(IngameControlTest, TheRestartQuestionRestartsOnYesAndReopensTheMenuOnNo) {
  CreateIngameInterface(0, 0);
  static int32_t menus;
  menus = 0;
  IngameServices services = GetIngameServices();
  services.openGameMenu = [] { ++menus; };
  SetIngameServices(services);
  const int32_t openedBefore = GetInterfaceWindowCount();
  // Asked from the game menu: a Yes/No box answering into slot B.
  AskRestartQuestion(1);
  EXPECT_EQ(GetInterfaceWindowCount(), openedBefore + 1);
  EXPECT_EQ(*AnswerSlot(1), -1);
  *AnswerSlot(1) = 7;
  IngameControlTick();
  EXPECT_EQ(g_restarted, 0);
  EXPECT_EQ(menus, 1);  // No: the game menu again
  *AnswerSlot(1) = 6;
  IngameControlTick();
  EXPECT_EQ(g_restarted, 1);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(g_ended, 0);
  EXPECT_EQ(*AnswerSlot(1), -1);
}

struct Recorder : CGameEventListener {
  std::vector<std::pair<int32_t, int32_t>>* log = nullptr;
  int32_t name = 0;
  bool leave = false;
  Recorder* alsoRemove = nullptr;
  void OnGameEvent(int32_t type, CRefObject*, int32_t, int32_t first) override {
    log->push_back({name, type * 10 + first});
    if (leave) UnregisterGameEventListener(this);
    if (alsoRemove) UnregisterGameEventListener(alsoRemove);
  }
};

TEST_F(IngameControlTest, UnregisteringDuringDispatchSkipsNobody) {
  std::vector<std::pair<int32_t, int32_t>> log;
  Recorder a, b, c, d;
  Recorder* all[] = {&a, &b, &c, &d};
  for (int32_t i = 0; i < 4; ++i) all[i]->log = &log, all[i]->name = i + 1;
  b.leave = true;        // removes itself: c must still hear the event
  c.alsoRemove = &a;     // removes one already called: d must still hear it
  DispatchGameEvent(6, nullptr, 0, 0, 1);
  EXPECT_EQ(log, (std::vector<std::pair<int32_t, int32_t>>{{1, 61}, {2, 61}, {3, 61}, {4, 61}}));
  log.clear();
  DispatchGameEvent(6, nullptr, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::pair<int32_t, int32_t>>{{3, 60}, {4, 60}}));
}

TEST_F(IngameControlTest, LineOneShowsItsHighestLevelAndTimesOut) {
  CreateIngameInterface(0, 0);
  SetMessageLine1Text(u"script", -1, 1);
  EXPECT_EQ(GetMessageLine1Text(), CWString(u"script"));
  DispatchGameEvent(17, nullptr, 0, 0, 1);  // the goal list was updated
  EXPECT_EQ(GetMessageLine1Level(), 1);
  SetMessageLine1Text(u"", -1, 1);  // an empty level 0 under level 1 changes nothing shown
  EXPECT_EQ(GetMessageLine1Level(), 1);
  SetMessageLine1Text(u"script", -1, 1);
  SetMessageLine3Text(u"three", 5, 1);
  SetBriefingOverlayOpen(1);
  for (int32_t t = 1; t <= 239; ++t) {
    CGame::m_nTick = t;
    TickMessageLines();
  }
  EXPECT_EQ(GetMessageLine1Level(), 1);  // the overlay holds line 1
  EXPECT_TRUE(GetMessageLine3Text().IsEmpty());  // but not line 3
  SetBriefingOverlayOpen(0);
  for (int32_t t = 240; t <= 479; ++t) {
    CGame::m_nTick = t;
    TickMessageLines();
  }
  EXPECT_EQ(GetMessageLine1Level(), 0);
  EXPECT_EQ(GetMessageLine1Text(), CWString(u"script"));
  EXPECT_EQ(ConsoleLineText("null"), CWString());
  EXPECT_EQ(ConsoleLineText("axxxb\\nc"), CWString(u"ab\nc"));
}

TEST_F(IngameControlTest, ConsolePlacementIsRefusedInNetworkGames) {
  static int32_t placed = 0;
  placed = 0;
  ConsolePlacementHooks h;
  h.isParamRecord = [](const char* name) { return int32_t(std::string(name) == "Tank"); };
  h.placeObject = [](const char*) { return ++placed; };
  SetConsolePlacementHooks(h);
  EXPECT_EQ(OnConsoleUnknownLine("  Tank#3 10 10  "), 1);
  EXPECT_EQ(OnConsoleUnknownLine("Tree 10 10"), 0);
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  EXPECT_EQ(OnConsoleUnknownLine("Tank 10 10"), 0);
  EXPECT_EQ(placed, 1);
}

// The last of the message window's rows that holds a control: its text and
// chat mark.
std::pair<CWString, int32_t> LastRow() {
  CMessageWindow* m = GetMessageWindow();
  if (!m) return {CWString(u"(none)"), -1};
  for (size_t i = m->GetRows().size(); i-- > 0;)
    if (CInterfaceControl* row = m->GetRows()[i]) return {CWString(row->GetText()), m->GetMarks()[i]};
  return {CWString(), -1};
}

TEST_F(IngameControlTest, TheChatInputLineSitsAboveTheBottomPanelsAndRunsWhatWasTyped) {
  static std::string ran;
  ran = "none";
  IngameServices services = GetIngameServices();
  services.executeConsoleLine = [](const char* line) { ran = line; };
  SetIngameServices(services);
  EXPECT_EQ(OpenChatInput(), nullptr) << "no interface yet";
  CreateIngameInterface(0, 0);
  // Without a command panel the line stands one line above the main
  // window's lower buttons, across the screen.
  const RECT r = GetChatInputRect();
  const int32_t line = r.bottom - r.top;
  EXPECT_GT(line, 0);
  EXPECT_EQ(r.bottom, GetMainInterface()->GetCommandsButtonTop() - line);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, GetInterfaceWidth());
  // While a window pauses the game it goes down to the screen's bottom.
  SetInterfaceGamePause(1);
  EXPECT_EQ(GetChatInputRect().bottom, GetInterfaceHeight() - line);
  SetInterfaceGamePause(0);

  // Shortcut 485 opens it there; typed text runs as a console line outside
  // network games and the line closes.
  DispatchShortcut(485, 1);
  ASSERT_EQ(CountKind(DIALOG_KIND_CHAT_INPUT), 1);
  for (char c : std::string("msg 1")) InterfaceHookMessage(256, InterfaceEvent{0, 0, 0, 0, uint32_t(c) << 8 | 0x41}, 0);
  KeyUp(0x1C, 13);
  EXPECT_EQ(ran, "msg 1");
  EXPECT_EQ(CountKind(DIALOG_KIND_CHAT_INPUT), 0);
  // A modal window opening takes the input from an open line.
  ASSERT_NE(OpenChatInput(), nullptr);
  CloseChatInput();
  EXPECT_EQ(CountKind(DIALOG_KIND_CHAT_INPUT), 0);
}

TEST_F(IngameControlTest, ChatConsoleAndFixedLinesReachTheMessageWindow) {
  EXPECT_EQ(AddChatLine(CWString(u"early")), 0) << "no message window";
  CreateIngameInterface(0, 0);
  EXPECT_EQ(AddChatLine(CWString(u"Ann: hello")), 1);
  EXPECT_EQ(LastRow(), std::make_pair(CWString(u"Ann: hello"), int32_t(1)));
  OnConsoleOutput(u"console says");
  EXPECT_EQ(LastRow(), std::make_pair(CWString(u"console says"), int32_t(0)));
  OnConsoleOutput(nullptr);
  EXPECT_EQ(LastRow().first, CWString(u"console says"));
  // With the chat history open the chat line goes there instead.
  CChatDialog* chat = OpenChatDialog();
  ASSERT_NE(chat, nullptr);
  auto* list = dynamic_cast<CListBoxControl*>(chat->GetControl(CHAT_LIST));
  ASSERT_NE(list, nullptr);
  const int32_t before = list->GetCount();
  EXPECT_EQ(AddChatLine(CWString(u"Bob: hi")), 1);
  EXPECT_EQ(list->GetCount(), before + 1);
  EXPECT_EQ(LastRow().first, CWString(u"console says"));
  CloseChatDialog();
  // The console's line commands; "null" empties the line.
  RegisterIngameControlConsoleItems();
  g_Console.Execute("msg_line2 twoxxx words", false, false);
  EXPECT_EQ(GetMessageLine2Text(), CWString(u"two words"));
  g_Console.Execute("msg_line2 null", false, false);
  EXPECT_TRUE(GetMessageLine2Text().IsEmpty());
}

TEST_F(IngameControlTest, APauseShowsOnLineZeroOutsideNetworkGames) {
  CreateIngameInterface(0, 0);
  CInterfaceControl* line = GetMessageWindow()->GetControl(2210);
  ASSERT_NE(line, nullptr);
  CWString paused;
  Translate(paused, "translatePauseMode");
  CGame::SetPause(1);
  IngameControlTick();
  EXPECT_EQ(CWString(line->GetText()), paused);
  CGame::SetPause(0);
  IngameControlTick();
  EXPECT_TRUE(line->GetText().IsEmpty());
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;  // the session shows its own
  CGame::SetPause(1);
  IngameControlTick();
  EXPECT_TRUE(line->GetText().IsEmpty());
  CGame::SetPause(0);
}

// The standard panels come back unless a briefing overlay is open, and close
// the dialog on top; a world switch to no world takes the build and command
// panels away.
TEST_F(IngameControlTest, StandardPanelsComeBackAndASwitchToNoWorldClosesThem) {
  CreateIngameInterface(0, 0);
  ShowMinimap(0, 0);
  ASSERT_NE(OpenGameMenuDialog(), nullptr);
  ASSERT_NE(GetTopDialog(), nullptr);
  EXPECT_EQ(GetTopDialog()->GetWindowKind(), 100) << "the resident windows and panels are never the top dialog";
  SetBriefingOverlayOpen(1);
  EXPECT_EQ(ShowStandardPanels(), 0);
  EXPECT_EQ(CountKind(200) + CountKind(400) + CountKind(104), 0);
  EXPECT_EQ(CountKind(100), 1);
  SetBriefingOverlayOpen(0);
  EXPECT_EQ(ShowStandardPanels(), 1);
  EXPECT_EQ(Sorted(HeldWindowKinds()), (std::vector<int32_t>{103, 104, 109, 110, 115, 200, 400, 401}));
  EXPECT_EQ(CountKind(100), 0) << "the game menu was closed";
  EXPECT_EQ(GetTopDialog(), nullptr);

  CWorld other;
  PrepareWorldSwitch(nullptr, &other);  // another world: the panels stay
  EXPECT_EQ(CountKind(200) + CountKind(400), 2);
  PrepareWorldSwitch(nullptr, nullptr);
  EXPECT_EQ(Sorted(HeldWindowKinds()), (std::vector<int32_t>{103, 104, 109, 110, 115, 401}));
  // Observers and replays get no command panel, not even as a pop-up.
  CGame::m_bReplayPlaying = 1;
  EXPECT_EQ(ShowStandardPanels(), 1);
  EXPECT_EQ(CountKind(200) + CountKind(400), 0);
  CGame::m_bReplayPlaying = 0;
}

// Shortcut 544 outside network games: a marker of kind 3 for 1200 ticks at
// the camera's look-at cell (truncated); nothing without a camera.
TEST_F(IngameControlTest, AMapSignGoesWhereTheCameraLooks) {
  auto* world = new CWorld;
  world->Create("test", 64, 64, 0xFFFFFFFFu);
  CGame::SetWorldSlot(world, 0);
  CGame::m_pActiveWorld = world;
  SetCameraLookAtSource([](float* x, float* y) {
    *x = 12.9f;
    *y = 30.2f;
    return 1;
  });
  DispatchShortcut(544, 1);
  ASSERT_EQ(world->m_arrMapMarkers.size(), 1u);
  const CMapMarker& m = world->m_arrMapMarkers[0];
  EXPECT_EQ(std::vector<int32_t>({m.x, m.y, m.z, m.lifetime, m.kind}), (std::vector<int32_t>{12, 30, 0, 1200, 3}));
  SetCameraLookAtSource([](float*, float*) { return 0; });
  DispatchShortcut(544, 1);
  EXPECT_EQ(world->m_arrMapMarkers.size(), 1u);
  SetCameraLookAtSource(nullptr);
}

}  // namespace ingame_control_test
