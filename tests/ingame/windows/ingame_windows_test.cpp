// The in-game windows built from the demo's templates: which controls each
// one carries, the main window's gap closing and displays, the pausing rule,
// the game menu driven by keys and clicks, the message rows, the chat and the
// helpers the windows share.
#include "tests/ingame/windows/ingame_windows_support.h"

#include "game/players/race_table.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ingame/windows/minimap_dialog.h"
#include "ingame/windows/minimap_signs.h"
#include "tests/engine/particles/particles_fixture.h"
#include "ingame/windows/pip_window.h"
#include "net/net_session.h"
#include "ui/edit.h"
#include "ui/game_controls.h"
#include "ui/list_box.h"
#include "ui/message_box.h"
#include "ui/scroll_bar.h"
#include "game/world/world.h"
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace ingame_windows_test {

using ingametest::IngameWindowsTest;

// Escape as a DirectInput scan code and as a Windows virtual key; the key helpers want both.
constexpr uint32_t kEscapeDik = 1, kEscapeVk = 27;

// Opens each window by its own create or open function and looks its controls up by id. The absent
// ids are checked as strictly as the present ones, so a control that should be taken away or
// replaced cannot stay behind unnoticed.
TEST_F(IngameWindowsTest, EveryTemplateBuildsItsWindowWithItsControls) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing; each casts its window to the
    // common base.
    CInterfaceWindow* (*open)();
    int32_t kind;
    std::vector<int32_t> present, absent;
  };
  const Case cases[] = {
      {"main window: buttons stay, research model bar taken away",
       [] { return static_cast<CInterfaceWindow*>(CreateMainInterface()); }, DIALOG_KIND_MAIN_INTERFACE,
       {1037, 1041, 1042, 1050, 1038, 1039, 1040, 2617, 2618, 1043, 1044, 1045, 2300, 2305, 11000, 11005},
       {1053, 1049}},
      {"message window: fixed and script lines", [] { return static_cast<CInterfaceWindow*>(CreateMessageWindow()); },
       DIALOG_KIND_MESSAGE_WINDOW, {2210, 2211, 2212, 2213, 2214, 2215}, {}},
      {"minimap: map area becomes the view", [] { return static_cast<CInterfaceWindow*>(CreateMinimapDialog(0)); },
       DIALOG_KIND_MINIMAP, {1417, 1418}, {1055}},
      {"picture in picture", [] { return static_cast<CInterfaceWindow*>(CreatePipWindow()); }, DIALOG_KIND_PIP,
       {2306, 2307, 1417, 1419, 1420}, {}},
      {"single-player menu", [] { return static_cast<CInterfaceWindow*>(OpenGameMenuDialog()); },
       DIALOG_KIND_GAME_MENU, {1004, 1008, 1006, 1005, 1012, 1007, 1469}, {}},
      {"chat history: the widest caption only measures", [] { return static_cast<CInterfaceWindow*>(OpenChatDialog()); },
       DIALOG_KIND_CHAT, {1372, 1387, 9249}, {1388}},
  };
  for (const Case& c : cases) {
    CInterfaceWindow* w = c.open();
    ASSERT_NE(w, nullptr) << c.name;
    EXPECT_TRUE(w->IsOpen()) << c.name;
    EXPECT_EQ(w->GetWindowKind(), c.kind) << c.name;
    for (int32_t id : c.present) EXPECT_NE(w->GetControl(id), nullptr) << c.name << ": " << id;
    for (int32_t id : c.absent) EXPECT_EQ(w->GetControl(id), nullptr) << c.name << ": " << id;
    // Closed before the next case, so that one window's effects, such as the menu's pause, do not
    // reach the next.
    w->Close();
  }
}

// Takes two checks together: the number of the seven known buttons found must equal the length of
// the list, and each listed button must exist. In the replay case three are found and three are
// listed, which rules out the other four.
TEST_F(IngameWindowsTest, GameMenuTemplateFollowsTheKindOfGame) {
  const struct {
    int32_t state, replay;
    std::vector<int32_t> buttons;
  } cases[] = {
      {GAME_STATE_SKIRMISH, 0, {1004, 1008, 1006, 1005, 1012, 1007, 1469}},
      {GAME_STATE_NETWORK_GAME, 0, {1004, 1008, 1012, 1007, 1469}},
      {GAME_STATE_SKIRMISH, 1, {1012, 1007, 1469}},
  };
  for (const auto& c : cases) {
    // Both values have to be set before the menu opens, since its buttons are settled by then. The
    // third case has the same state as the first, so the replay flag alone cuts seven buttons down
    // to three.
    CGame::m_nGameState = c.state;
    CGame::m_bReplayPlaying = c.replay;
    CGameMenuDialog* menu = OpenGameMenuDialog();
    ASSERT_NE(menu, nullptr);
    int32_t buttons = 0;
    // Each comparison adds 1 for a button that exists and 0 for one that does not.
    for (int32_t id : {1004, 1005, 1006, 1007, 1008, 1012, 1469}) buttons += menu->GetControl(id) != nullptr;
    EXPECT_EQ(buttons, int32_t(c.buttons.size()));
    for (int32_t id : c.buttons) EXPECT_NE(menu->GetControl(id), nullptr) << id;
    menu->Close();
  }
}

// Button places of the top-left row and the top-right group, left edges.
TEST_F(IngameWindowsTest, UnavailableButtonsCloseTheirRowsGaps) {
  // The places: a row with alliances allowed (lock bit 0x200) keeps five
  // buttons; the replay camera only shows in playback.
  CGame::m_nInterfaceLockMask = 0x200;
  CIngameInterface* full = CreateMainInterface();
  ASSERT_NE(full, nullptr);
  int32_t slot[5];
  const int32_t row[5] = {1037, 1041, 1042, 1053, 1050};
  // The slots are measured from a window with the full row instead of being written as numbers, so
  // the test follows a template whose buttons move. Slot 3 belongs to 1053 and slot 4 to 1050.
  for (int32_t i = 0; i < 5; ++i) slot[i] = full->GetControl(row[i])->GetRect().left;
  // Kept for the last part of the test, where another button has to stand at this place.
  const int32_t research = full->GetControl(2617)->GetRect().left;
  full->Close();

  const struct {
    const char* name;
    int32_t lock;
    std::vector<std::pair<int32_t, int32_t>> places;  // control, slot (-1: removed)
  } cases[] = {
      {"all the usual buttons", 0, {{1037, 0}, {1041, 1}, {1042, 2}, {1050, 3}, {1053, -1}, {1049, -1}}},
      {"menu and goals locked: money takes the menu's place", 0x800 | 0x20, {{1042, 0}, {1050, 1}, {1037, -1}, {1041, -1}}},
      {"alliances allowed by the mission", 0x200, {{1053, 3}, {1050, 4}}},
      {"picture in picture locked", 0x1000, {{1042, 2}, {1050, -1}}},
  };
  // The slot is the number of buttons still standing to the left. With mask 0, button 1053 is gone
  // and 1050 moves from slot 4 to 3; with 0x820, buttons 1037 and 1041 go too, so 1042 lands in
  // slot 0 and 1050 in slot 1.
  for (const auto& c : cases) {
    // The mask is set before the window is created, because the row is checked as it was built and
    // is not laid out again here.
    CGame::m_nInterfaceLockMask = c.lock;
    CIngameInterface* w = CreateMainInterface();
    ASSERT_NE(w, nullptr) << c.name;
    for (const auto& [id, s] : c.places) {
      CInterfaceControl* b = w->GetControl(id);
      // A removed button must not exist at all; being hidden would not be enough.
      if (s < 0) {
        EXPECT_EQ(b, nullptr) << c.name << ": " << id;
        continue;
      }
      ASSERT_NE(b, nullptr) << c.name << ": " << id;
      EXPECT_EQ(b->GetRect().left, slot[s]) << c.name << ": " << id;
      EXPECT_NE(dynamic_cast<CValueButton*>(b), nullptr) << c.name << ": " << id << " is a value button";
    }
    w->Close();
  }
  // The research tree locked: the designer moves onto its place.
  CGame::m_nInterfaceLockMask = 0x2;
  CIngameInterface* w = CreateMainInterface();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetControl(2617), nullptr);
  EXPECT_EQ(w->GetControl(2618)->GetRect().left, research);
  w->Close();
}

TEST_F(IngameWindowsTest, ButtonsOutsideTheWindowKeepTheirDistanceToTheNearerEdge) {
  // Replaces the fixture's screen size. The window below then leaves 100 pixels free at the left
  // and right and 50 at the top and bottom, which is where the expected shifts come from.
  InitInterface(800, 600);
  auto* w = new CIngameDialog;
  ASSERT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, RECT{100, 50, 700, 550}, GetFrameStyle(29)));
  const struct {
    const char* name;
    RECT control;
    int32_t dx, dy;
  } cases[] = {
      {"top left: to the screen's top-left corner", RECT{110, 60, 130, 80}, -100, -50},
      {"bottom right: to the bottom-right corner", RECT{600, 500, 620, 520}, 100, 50},
      {"exactly at the centre counts as right and below", RECT{390, 290, 410, 310}, 100, 50},
  };
  // The distance to the window's edge becomes the distance to the screen's edge. A left edge at
  // 110 is 10 from the window's 100 and moves to 10; a right edge at 620 is 80 from 700 and moves
  // to 720, again 80 from 800. The last control has its centre at 400, 300, the centre of both
  // window and screen, and goes right and down.
  for (const auto& c : cases) {
    auto* s = new CStaticControl;
    ASSERT_TRUE(s->Create(0, c.control, GetFrameStyle(2), w, 5, PLACE_POPUP));
    AnchorControlToScreenEdge(w, s);
    EXPECT_EQ(s->GetRect().left, c.control.left + c.dx) << c.name;
    EXPECT_EQ(s->GetRect().top, c.control.top + c.dy) << c.name;
    // Taken out of the window before the next case adds its own control under the same id, 5.
    s->Destroy();
    s->Release();
  }
  w->Release();
}

// The three cases tell a pause made by the menu from one that was there before. In the second the
// flag is 1 throughout, so only the value after closing shows that the menu leaves a foreign pause
// alone.
TEST_F(IngameWindowsTest, DialogsPauseOnlyASinglePlayerGameAndResumeOnlyTheirOwnPause) {
  const struct {
    const char* name;
    int32_t state, pausedBefore, pausedWhileOpen, pausedAfter;
  } cases[] = {
      {"single player: paused while open", GAME_STATE_SKIRMISH, 0, 1, 0},
      {"already paused: stays paused after closing", GAME_STATE_SKIRMISH, 1, 1, 1},
      {"network game: never paused", GAME_STATE_NETWORK_GAME, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CGame::m_nGameState = c.state;
    // Written straight into the flag before the menu opens, so that the menu meets a pause it did
    // not make.
    CGame::m_bPaused = c.pausedBefore;
    CGameMenuDialog* menu = OpenGameMenuDialog();
    ASSERT_NE(menu, nullptr) << c.name;
    EXPECT_EQ(CGame::m_bPaused, c.pausedWhileOpen) << c.name;
    menu->Close();
    EXPECT_EQ(CGame::m_bPaused, c.pausedAfter) << c.name;
  }
  // The player lifted the pause meanwhile: closing does not toggle it back on.
  CGame::m_nGameState = GAME_STATE_SKIRMISH;
  CGame::m_bPaused = 0;
  CGameMenuDialog* menu = OpenGameMenuDialog();
  // Opening the menu paused the game, and this lifts that pause while the menu is still open.
  CGame::SetPause(0);
  menu->Close();
  EXPECT_EQ(CGame::m_bPaused, 0);
}

TEST_F(IngameWindowsTest, EscapeOpensTheGameMenuAndItsButtonsWork) {
  InstallIngameWindows();
  int32_t ended = 0;
  // The end-game callback is a plain function and cannot capture the local counter, so it reaches
  // it through this static pointer. The pointer is set again on each run, because the counter it
  // points to lives on the stack.
  static int32_t* endedCount = nullptr;
  endedCount = &ended;
  SetIngameEndGame([] { ++*endedCount; });
  OpenIngameWindows();
  ASSERT_NE(GetMainInterface(), nullptr);
  ASSERT_NE(GetMessageWindow(), nullptr);

  // Escape over the game: the menu opens modal and pauses.
  KeyDown(kEscapeDik, kEscapeVk);
  // The release has to be reported as handled; the menu is looked for after it, not after the
  // press.
  EXPECT_TRUE(KeyUp(kEscapeDik, kEscapeVk));
  ASSERT_EQ(CountKind(DIALOG_KIND_GAME_MENU), 1);
  EXPECT_EQ(CGame::m_bPaused, 1);
  // Escape again closes it and the game goes on.
  KeyDown(kEscapeDik, kEscapeVk);
  KeyUp(kEscapeDik, kEscapeVk);
  EXPECT_EQ(CountKind(DIALOG_KIND_GAME_MENU), 0);
  EXPECT_EQ(CGame::m_bPaused, 0);

  // The menu button opens it too; "back to the game" closes it.
  CInterfaceControl* menuButton = GetMainInterface()->GetControl(1037);
  ASSERT_NE(menuButton, nullptr);
  uitest::ControlTest::Click(uitest::ControlTest::CX(menuButton->GetRect()),
                             uitest::ControlTest::CY(menuButton->GetRect()));
  // A reference of the test's own: a closed dialog is released.
  UiRef<CGameMenuDialog> menu(Find<CGameMenuDialog>());
  ASSERT_NE(menu.get(), nullptr);
  ASSERT_TRUE(menu->IsOpen());
  // The place is copied before the click, which closes the menu.
  const RECT back = menu->GetControl(1469)->GetRect();
  uitest::ControlTest::Click(uitest::ControlTest::CX(back), uitest::ControlTest::CY(back));
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(CGame::m_bPaused, 0);

  // Leaving asks first; No keeps the game, Yes ends it at the next frame.
  // (Without a world the frame closes the windows either way: they are
  // opened again for each answer.)
  for (const int32_t yes : {0, 1}) {
    OpenIngameWindows();
    // The release is sent without a press this time, and it is enough to open the menu.
    EXPECT_TRUE(KeyUp(kEscapeDik, kEscapeVk));
    // Drops the reference to the menu of the round before and takes one to the new menu.
    menu = UiRef<CGameMenuDialog>(Find<CGameMenuDialog>());
    ASSERT_NE(menu.get(), nullptr);
    const RECT leave = menu->GetControl(1007)->GetRect();
    uitest::ControlTest::Click(uitest::ControlTest::CX(leave), uitest::ControlTest::CY(leave));
    EXPECT_FALSE(menu->IsOpen());
    // The question was opened last, so it stands at the end of the window list.
    CInterfaceWindow* box = GetInterfaceWindow(GetInterfaceWindowCount() - 1);
    ASSERT_NE(box, nullptr);
    // 6 and 7 are the Windows button ids IDYES and IDNO.
    CInterfaceControl* answer = box->GetControl(yes ? 6 : 7);
    ASSERT_NE(answer, nullptr) << "the question has Yes and No";
    uitest::ControlTest::Click(uitest::ControlTest::CX(answer->GetRect()),
                               uitest::ControlTest::CY(answer->GetRect()));
    // The count is read after a frame has run, since the answer is acted on there and not in the
    // click.
    IngameWindowsFrame();
    // The count runs on over both rounds: 0 after No and 1 after Yes. A second call for one answer
    // would make it 2.
    EXPECT_EQ(ended, yes);
  }
  EXPECT_FALSE(IngameWindowsOpen()) << "the windows go with the game";
}

// Covers the two cases in which nothing is shown: no local player, where the controls exist but
// are empty, and a mission lock, where the controls themselves are gone.
TEST_F(IngameWindowsTest, DisplaysShowTheRacesResourcesFromTheLeft) {
  // Without a local player every display is empty.
  CIngameInterface* w = CreateMainInterface();
  ASSERT_NE(w, nullptr);
  for (int32_t i = 0; i < 3; ++i) {
    // Kind 0 stands for a display with nothing assigned to it.
    EXPECT_EQ(w->GetDisplayKind(i), 0);
    EXPECT_TRUE(w->GetControl(1038 + i)->GetText().IsEmpty());
  }
  w->Close();
  // The displays go when the mission locks them.
  CGame::m_nInterfaceLockMask = 0x400;
  w = CreateMainInterface();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(w->GetControl(1038 + i), nullptr);
  w->Close();
}

// The entries are handed straight to the window, so the test needs neither a world nor a player
// with running research.
TEST_F(IngameWindowsTest, AtMostSixResearchIconsAndProgressRefreshesWithoutARebuild) {
  CIngameInterface* w = CreateMainInterface();
  ASSERT_NE(w, nullptr);
  for (int32_t i = 0; i < 6; ++i) EXPECT_FALSE(w->GetControl(2300 + i)->IsVisible()) << "no research runs";
  // Eight entries for six places: the last two must neither show nor disturb the others.
  std::vector<ResearchIconEntry> running(8);
  for (int32_t i = 0; i < 8; ++i) running[size_t(i)] = ResearchIconEntry{100 + i, 10, 40, 0, {5, 0, 0}};
  w->ApplyResearchEntries(running);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(w->GetControl(2300 + i)->IsVisible()) << i;
    auto* bar = dynamic_cast<CProgressControl*>(w->GetControl(11000 + i));
    ASSERT_NE(bar, nullptr) << i;
    EXPECT_TRUE(bar->IsVisible()) << i;
    EXPECT_EQ(bar->GetPos(), 10) << i;
  }
  EXPECT_EQ(w->GetControl(2306), nullptr) << "six places only";
  // Progress of the third changes: its bar follows, the icons stay.
  CInterfaceControl* icon = w->GetControl(2302);
  running[2].progress = 30;
  w->ApplyResearchEntries(running);
  EXPECT_EQ(w->GetControl(2302), icon);
  EXPECT_EQ(dynamic_cast<CProgressControl*>(w->GetControl(11002))->GetPos(), 30);
  // Two finished: the rest close up and the last places hide.
  running.erase(running.begin(), running.begin() + 4);
  // Four of the eight entries were erased, so four remain: places 0 to 3 stay visible while 4 and
  // 5 hide.
  w->ApplyResearchEntries(running);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(w->GetControl(2300 + i)->IsVisible(), i < 4) << i;
  // A research with no total shows an empty bar rather than dividing by 0.
  w->ApplyResearchEntries({ResearchIconEntry{7, 0, 0, 0, {0, 0, 0}}});
  EXPECT_EQ(dynamic_cast<CProgressControl*>(w->GetControl(11000))->GetPos(), 0);
  w->Close();
}

// Follows one map of 96 by 96 cells through its visible area, its zoom steps and the conversion
// between cells and pixels. The camera is fixed at cell 48, 48, the middle, so the view does not
// depend on a real camera.
TEST_F(IngameWindowsTest, MinimapZoomsInWholeStepsAndOutToTheFitAndIgnoresTheBorder) {
  auto* world = new CWorld;
  world->Create("test", 96, 96, 0xFFFFFFFFu);
  // The world goes into a slot and is also made the active one before the minimap is created.
  CGame::SetWorldSlot(world, 0);
  CGame::m_pActiveWorld = world;
  SetMinimapCameraCell([](int32_t* x, int32_t* y) {
    *x = 48;
    *y = 48;
    return true;
  });
  CMinimapDialog* map = CreateMinimapDialog(0);
  ASSERT_NE(map, nullptr);
  RECT area;
  ASSERT_TRUE(GetMinimapWorldArea(&area));
  // The world is 96 cells wide and the area runs from 16 to 80: a border of 16 cells on each side
  // is left out and 64 remain.
  EXPECT_EQ(area.left, 16);
  EXPECT_EQ(area.right, 80);
  const float fit = map->FitZoomX();
  // The zoom is in pixels per cell, so the fit is the width of the map area divided by those 64
  // cells.
  EXPECT_FLOAT_EQ(fit, float(map->GetMapArea().right - map->GetMapArea().left) / 64.0f);
  std::vector<float> steps;
  // Five steps are more than the range has, so the last value also proves the upper limit. A fit
  // of 2.3, for example, would go to 3, then 4, and stay at 4.
  for (int32_t i = 0; i < 5; ++i) {
    map->ZoomIn();
    steps.push_back(map->GetZoomX());
  }
  EXPECT_FLOAT_EQ(steps[0], std::floor(fit) + 1);
  EXPECT_FLOAT_EQ(steps.back(), 4.0f);
  map->ZoomOut();
  EXPECT_FLOAT_EQ(map->GetZoomX(), fit) << "one step back to the fit";
  // Cells and pixels convert both ways (y runs upwards); the border does not.
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  // Cell 40, 60 lies inside the area of 16 to 80, so converting it to a pixel and back must return
  // the same cell.
  ASSERT_TRUE(map->CellToScreen(40, 60, &x, &y));
  ASSERT_TRUE(map->ScreenToCell(x, y, &cx, &cy));
  EXPECT_EQ(cx, 40);
  EXPECT_EQ(cy, 60);
  int32_t x2 = 0, y2 = 0;
  ASSERT_TRUE(map->CellToScreen(40, 61, &x2, &y2));
  EXPECT_LT(y2, y) << "a higher cell is higher on the screen";
  EXPECT_FALSE(map->ScreenToCell(map->GetMapArea().left, map->GetMapArea().top, &cx, &cy)) << "corner: border";
  map->Close();
  // The callback is global and would outlive this test.
  SetMinimapCameraCell(nullptr);
}

// The time is given to Step by hand, so each limit is checked one unit before it is reached and
// again exactly on it.
TEST_F(IngameWindowsTest, MessageRowsScrollUpAndLeaveOneASecond) {
  CMessageWindow* w = CreateMessageWindow();
  ASSERT_NE(w, nullptr);
  const int32_t h = w->GetLineHeight(), T = w->GetRowTop();
  ASSERT_GT(h, 0);
  // One line more than there are places, to force the first one out.
  for (int32_t i = 0; i < 11; ++i) w->AddMessageLine(CWString(u"line"), 0);
  // Ten slots; the eleventh row pushed the first out and everything up.
  ASSERT_EQ(w->GetRows().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    ASSERT_NE(w->GetRows()[i], nullptr) << i;
    // The first row stands two line heights below T and the tenth eleven. Adding a line moves the
    // rows, so the newest one takes the lowest place.
    EXPECT_EQ(w->GetRows()[i]->GetRect().top, T + h * int32_t(i + 2)) << i;
  }
  EXPECT_EQ(w->GetRows()[0]->GetId(), 9251) << "ids go on from the largest";
  // Nothing new: one row leaves from the top every 30 units.
  w->Step(1029);
  EXPECT_EQ(w->GetRows().size(), 10u);
  w->Step(1030);
  EXPECT_EQ(w->GetRows().size(), 9u);
  // The row that was second stood at T + 3h and has moved up by one height into the first place.
  EXPECT_EQ(w->GetRows()[0]->GetRect().top, T + h * 2);
  // The next 30 units count from 1030, the time of the last removal, so the second row is due at
  // 1060.
  w->Step(1059);
  EXPECT_EQ(w->GetRows().size(), 9u);
  w->Step(1060);
  EXPECT_EQ(w->GetRows().size(), 8u);

  // A chat row on screen slows the column to 205 - "ConsoleScrollSpeed".
  w->Clear();
  // The new line is stamped with 2000, so its limits are 2030 for a plain column and 2205 for one
  // with chat.
  SetInterfaceClock(2000);
  w->AddMessageLine(CWString(u"chat"), 1);
  w->Step(2030);
  // One line was added after clearing and the size is still ten: the empty places above it count
  // as rows and leave one by one like the others.
  EXPECT_EQ(w->GetRows().size(), 10u);
  w->Step(2205);
  EXPECT_EQ(w->GetRows().size(), 9u);
  w->Close();
}

// The second argument asks for the fade. Filling the line shows its text at once, while emptying
// it keeps the old text until the fade of 30 units has run, from the clock's 1000 to 1030.
TEST_F(IngameWindowsTest, ScriptLinesFadeInAndOutKeepingTheOldTextMeanwhile) {
  CMessageWindow* w = CreateMessageWindow();
  ASSERT_NE(w, nullptr);
  auto* line = dynamic_cast<CWrappedStatic*>(w->GetControl(2214));
  ASSERT_NE(line, nullptr);
  w->SetScriptLine2Text(CWString(u"Objective"), 1);
  EXPECT_TRUE(line->GetText() == CWString(u"Objective"));
  w->SetScriptLine2Text(CWString(), 1);
  EXPECT_TRUE(line->GetText() == CWString(u"Objective")) << "the old text shows while it fades";
  w->Step(1029);
  EXPECT_FALSE(line->GetText().IsEmpty());
  w->Step(1030);
  EXPECT_TRUE(line->GetText().IsEmpty());
  w->Close();
}

// Each "<" in the name or the text becomes "<<>", the markup for a literal bracket, while ">"
// stays as it is. A player can therefore not colour or restyle the rows of others: "<f1>" arrives
// as "<<>f1>" and reads as typed.
TEST_F(IngameWindowsTest, RemoteChatShowsItsMarkupLiterally) {
  OpenIngameWindows();
  AddChatMessage(CWString(u"<0xFFFF0000>Eve"), CWString(u"<f1>big<f-> :-)"));
  const auto& rows = GetMessageWindow()->GetRows();
  ASSERT_FALSE(rows.empty());
  // The newest row is at the back, and the marks run in step with the rows; 1 marks a chat line.
  ASSERT_NE(rows.back(), nullptr);
  EXPECT_TRUE(rows.back()->GetText() == CWString(u"<<>0xFFFF0000>Eve: <<>f1>big<<>f-> :-)"));
  EXPECT_EQ(GetMessageWindow()->GetMarks().back(), 1);
  // With the history open, the line goes there instead; its list draws no
  // markup, so the item holds the text as it reads.
  UiRef<CChatDialog> chat(OpenChatDialog());
  ASSERT_NE(chat.get(), nullptr);
  auto* list = dynamic_cast<CListBoxControl*>(chat->GetControl(1372));
  ASSERT_NE(list, nullptr);
  // The count before the new line is also the index the line will get, here 1.
  const int32_t before = list->GetCount();
  EXPECT_EQ(before, 1) << "the session's earlier line is listed";
  AddChatMessage(CWString(u"Bob"), CWString(u"<b>"));
  ASSERT_EQ(list->GetCount(), before + 1);
  EXPECT_TRUE(list->GetItemText(before) == CWString(u"Bob: <b>"));
  // The reference keeps the dialog alive for the test, yet the lookup below must already forget
  // it.
  chat->Close();
  EXPECT_EQ(GetChatDialog(), nullptr);
}

// Opening the windows puts their own handler into the session's text callback, and closing them
// puts back the one found there. The test installs a counting handler first, so it can tell which
// of the two answers.
TEST_F(IngameWindowsTest, PeersChatReachesTheRowsWhileTheWindowsAreOpen) {
  static int32_t earlier = 0;
  earlier = 0;
  // A reference to the session's own entry, so each call below goes to whatever handler is
  // installed at that moment.
  auto& entry = NetSession.m_callbacks.OnTextReceived;
  entry = {nullptr, [](int, const char16_t*, void*) { ++earlier; }};
  NetSession.m_slots[2].name = u"<b>Kim";
  OpenIngameWindows();
  entry.function(2, u"<i>hi", entry.context);
  // The windows' handler takes the message without passing it on to the earlier one.
  EXPECT_EQ(earlier, 0);
  ASSERT_NE(GetMessageWindow()->GetRows().back(), nullptr);
  EXPECT_TRUE(GetMessageWindow()->GetRows().back()->GetText() == CWString(u"<<>b>Kim: <<>i>hi"));
  entry.function(99, u"no slot", entry.context);  // a sender outside the slots has no name
  EXPECT_TRUE(GetMessageWindow()->GetRows().back()->GetText() == CWString(u": no slot"));
  CloseIngameWindows();
  entry.function(2, u"later", entry.context);
  EXPECT_EQ(earlier, 1) << "the entry it replaced is back";
  // The session is global: the entry and the name are cleared so that no later test meets them.
  entry = {};
  NetSession.m_slots[2].name.clear();
}

TEST_F(IngameWindowsTest, ChatLineRunsConsoleLinesOutsideNetworkGames) {
  // Static, because the service callback is a plain function and cannot capture a local.
  static std::string ran;
  ran.clear();
  // Copied, changed in one member and set again, so the other services keep their values.
  IngameServices s = GetIngameServices();
  s.executeConsoleLine = [](const char* line) { ran = line; };
  SetIngameServices(s);
  // Sending the line closes the dialog, and the reference keeps it valid for the check that
  // follows.
  UiRef<CChatInputDialog> line(CreateChatInputDialog(RECT{0, 600, 600, 620}));
  ASSERT_NE(line.get(), nullptr);
  auto* entry = dynamic_cast<CEditControl*>(line->GetControl(9249));
  ASSERT_NE(entry, nullptr);
  entry->SetText(CWString(u"view_framestats 1"));
  // Enter, as scan code 0x1C and virtual key 13.
  KeyUp(0x1C, 13);
  EXPECT_EQ(ran, "view_framestats 1");
  EXPECT_FALSE(line->IsOpen());
  // An empty line runs nothing.
  ran = "none";
  line = UiRef<CChatInputDialog>(CreateChatInputDialog(RECT{0, 600, 600, 620}));
  ASSERT_NE(line.get(), nullptr);
  KeyUp(0x1C, 13);
  EXPECT_EQ(ran, "none");
}

// The bar reports no child and no hit at its own position, so the mouse goes on to what lies
// beneath it. The main window is checked for the same reason: it covers the game view and must
// claim just the points over its controls.
TEST_F(IngameWindowsTest, ProgressBarsUnderIconsLetClicksThrough) {
  CIngameProgressBar bar;
  EXPECT_EQ(bar.ChildFromPoint(0, 0, 0), nullptr);
  EXPECT_EQ(bar.HitTest(0, 0, 0), 0);
  // The main window takes the mouse only over its controls.
  CIngameInterface* w = CreateMainInterface();
  ASSERT_NE(w, nullptr);
  const RECT menu = w->GetControl(1037)->GetRect();
  // Two pixels in from the corner, to be clear of the button's edge.
  EXPECT_TRUE(w->HitTest(menu.left + 2, menu.top + 2, 1));
  EXPECT_FALSE(w->HitTest(512, 400, 1)) << "the middle of the screen belongs to the game view";
  w->Close();
}

TEST_F(IngameWindowsTest, MinimapWithoutAWorldConvertsNothingAndTheHideButtonAsksTheController) {
  // Both start at -1, which neither argument uses, so a call that did not happen cannot pass for
  // one.
  static int32_t shown = -1, animated = -1;
  IngameServices s = GetIngameServices();
  s.showMinimapDialog = [](int32_t show, int32_t animate) {
    shown = show;
    animated = animate;
  };
  SetIngameServices(s);
  CMinimapDialog* map = CreateMinimapDialog(0);
  ASSERT_NE(map, nullptr);
  int32_t x = 0, y = 0;
  // The point lies within the map area, so the refusal comes from there being no world and not
  // from the position.
  EXPECT_FALSE(map->ScreenToCell(map->GetMapArea().left + 5, map->GetMapArea().top + 5, &x, &y));
  EXPECT_FALSE(map->CellToScreen(10, 10, &x, &y));
  // Without a world there is no size to divide by, and the fit falls back to 1.
  EXPECT_FLOAT_EQ(map->FitZoomX(), 1.0f);
  const RECT hide = map->GetControl(1417)->GetRect();
  uitest::ControlTest::Click(uitest::ControlTest::CX(hide), uitest::ControlTest::CY(hide));
  // The button leaves the hiding to the service: it asks for show 0 with animation 1 and does not
  // close the dialog itself.
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(animated, 1);
  // The slide-out's end asks to close at once.
  map->SlideOut();
  EXPECT_TRUE(map->HasPlacement());
  // The end of the slide is sent by hand instead of running the animation. The request that
  // follows has animation 0, so it cannot start another slide.
  map->HandleMessage(WMSG_PLACEMENT_ENDED, 0, 0);
  EXPECT_EQ(animated, 0);
  map->Close();
}

}  // namespace ingame_windows_test

namespace ingame_windows_test {

// The drags are driven by mouse moves with the held buttons in the flags; no button-down message
// is sent. Pushes of the camera and clicks on the map are recorded apart, which shows that a
// gesture counts as one or the other.
TEST_F(IngameWindowsTest, MinimapDragsPanTheCameraByItsDirectionZoomAndEndWithoutAClick) {
  static std::vector<std::array<float, 2>> pushes;
  static std::vector<int32_t> clicks;
  pushes.clear();
  clicks.clear();
  auto* world = new CWorld;
  world->Create("test", 96, 96, 0xFFFFFFFFu);
  CGame::SetWorldSlot(world, 0);
  CGame::m_pActiveWorld = world;
  SetMinimapCameraCell([](int32_t* x, int32_t* y) {
    *x = 48;
    *y = 48;
    return true;
  });
  // The second function gives the camera's direction in radians, here a quarter turn, so that a
  // mix-up of forward and side would show.
  SetMinimapCameraPush([](float forward, float side) { pushes.push_back({forward, side}); },
                       [] { return 1.5707964f; });
  IngameServices s = GetIngameServices();
  s.mapClick = [](int32_t kind, int32_t, int32_t) { clicks.push_back(kind); };
  SetIngameServices(s);
  CMinimapDialog* map = CreateMinimapDialog(0);
  ASSERT_NE(map, nullptr);
  const RECT& a = map->GetMapArea();
  // The middle of the map leaves room for moves of 20 and 40 pixels.
  const int32_t x = (a.left + a.right) / 2, y = (a.top + a.bottom) / 2;
  // The button flags of the Windows mouse messages: MK_LBUTTON, MK_RBUTTON and MK_MBUTTON.
  constexpr uint32_t kLeft = 0x1, kRight = 0x2, kMiddle = 0x10;

  // Pan: a move below the threshold does nothing; beyond it the offset is
  // turned by the camera's direction (a quarter turn: right becomes side).
  map->OnMouseMove(x, y, kRight);
  map->OnMouseMove(x + 1, y, kRight);
  EXPECT_TRUE(pushes.empty());
  EXPECT_EQ(map->GetDragState(), CMinimapDialog::kDragPanPressed);
  map->OnMouseMove(x + 20, y, kRight);
  ASSERT_EQ(pushes.size(), 1u);
  // The full 20 pixels since the press arrive, not the 19 since the last move, so the pixel below
  // the threshold is not lost. The quarter turn makes 20 to the right into 0 forward and -20 to
  // the side; the tolerance covers the rounding of the angle.
  EXPECT_NEAR(pushes[0][0], 0.0f, 1e-3);
  EXPECT_NEAR(pushes[0][1], -20.0f, 1e-3);
  map->OnRButtonUp(x + 20, y, 0);
  EXPECT_TRUE(clicks.empty()) << "the end of a drag is no click";
  EXPECT_EQ(map->GetDragState(), 0);
  // The middle button pans as well; a plain click still reaches the map.
  map->OnMouseMove(x, y, kMiddle);
  map->OnMouseMove(x, y + 20, kMiddle);
  EXPECT_EQ(pushes.size(), 2u);
  // Ends the middle drag without a click. The right release after it has no drag behind it and is
  // therefore reported as a click of kind 1.
  map->OnMButtonUp(x, y, 0);
  map->OnRButtonUp(x, y, 0);
  EXPECT_EQ(clicks, std::vector<int32_t>{1});

  // Zoom: both buttons held and moved up far enough zoom in one step.
  const float fit = map->GetZoomX();
  map->OnMouseMove(x, y, kLeft | kRight);
  map->OnMouseMove(x, y - 40, kLeft | kRight);
  EXPECT_GT(map->GetZoomX(), fit);
  // 80 pixels down from the last position, far enough to take back the step.
  map->OnMouseMove(x, y + 40, kLeft | kRight);
  EXPECT_FLOAT_EQ(map->GetZoomX(), fit) << "down again: back to the fit";
  // The flags say that the right button is still held, so this release does not end the drag.
  map->OnLButtonUp(x, y, kRight);
  EXPECT_NE(map->GetDragState(), 0) << "a button still held keeps the drag";
  map->OnRButtonUp(x, y, 0);
  EXPECT_EQ(map->GetDragState(), 0);
  // Still the one click from before: neither release of the zoom drag added another.
  EXPECT_EQ(clicks.size(), 1u);
  map->Close();
  SetMinimapCameraCell(nullptr);
  SetMinimapCameraPush(nullptr, nullptr);
}

// A font tag makes the line measure its height anew and move its top edge down; the bottom and the
// sides stay. The first text holds a "<f" that is no complete tag and must not set this off.
TEST_F(IngameWindowsTest, ScriptLineInAnotherFontFitsItsHeightKeepingItsBottom) {
  CMessageWindow* w = CreateMessageWindow();
  ASSERT_NE(w, nullptr);
  auto* line = dynamic_cast<CWrappedStatic*>(w->GetControl(2215));
  ASSERT_NE(line, nullptr);
  const RECT before = line->GetRect();
  w->SetScriptLine3Text(CWString(u"plain text, <f not a font"), 0);
  EXPECT_EQ(line->GetRect().top, before.top) << "no font tag: the line keeps its size";
  // The tests' scheme has no fonts: the measure gives one line at least.
  w->SetScriptLine3Text(CWString(u"<f1>objective"), 0);
  const RECT after = line->GetRect();
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.right, before.right);
  EXPECT_LT(after.bottom - after.top, before.bottom - before.top);
  EXPECT_GT(after.bottom - after.top, 0);
  w->Close();
}

}  // namespace ingame_windows_test

namespace ingame_windows_test {

// Where the signs were drawn, in drawing order. It stands outside the test because the drawing
// callback cannot capture.
std::vector<std::pair<int32_t, int32_t>> g_signsDrawn;

bool SignScreen(void*, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  if (x >= 99) return false;  // off the map
  *sx = x * 2, *sy = y * 3;
  return true;
}

TEST(MinimapSigns, StandingMarkersLoopAndTimedOnesPlayOnceLeavingTheWorldsListAlone) {
  // Records the positions instead of drawing, so the test needs no device.
  CMinimapSigns::SetDrawAt([](c_PARTICLE_EFFECT*, c_PARTICLE_INSTANCE*, float x, float y) {
    g_signsDrawn.emplace_back(int32_t(x), int32_t(y));
  });
  g_signsDrawn.clear();
  CMinimapSigns signs;
  ASSERT_TRUE(signs.AddSign(2, particles_fixture::MakeEffect().release()));
  EXPECT_FALSE(signs.AddSign(2, particles_fixture::MakeEffect().release())) << "one template a number";
  EXPECT_FALSE(signs.AddSign(3, nullptr));
  // {x, y, sign, lifetime, id, kind}
  const std::vector<CMapMarker> markers = {
      {10, 20, 2, -1, 5, 0},  // standing
      {30, 40, 2, 50, 6, 2},  // timed
      {31, 41, 2, 50, 9, 2},  // a second timed one in the same frame starts its own
      {50, 60, 7, 50, 7, 0},  // no sign 7: ignored
      {99, 99, 2, 50, 8, 0},  // off the map: taken, never drawn
  };
  signs.Collect(nullptr, markers, SignScreen, nullptr);
  // Three timed markers have a known sign, but the one with id 8 is off the map: it is noted as
  // started and has no running effect, which leaves two.
  EXPECT_EQ(signs.RunningOneShots(), 2u);
  EXPECT_TRUE(signs.Started(6) && signs.Started(8) && signs.Started(9));
  EXPECT_FALSE(signs.Started(5) || signs.Started(7));
  // The standing marker and the two running ones make three, drawn at twice x and three times y.
  EXPECT_EQ(signs.Draw(markers, SignScreen, nullptr), 3);
  EXPECT_EQ(g_signsDrawn, (std::vector<std::pair<int32_t, int32_t>>{{20, 60}, {60, 120}, {62, 123}}));
  // Seen again, a timed marker does not start again.
  signs.Collect(nullptr, markers, SignScreen, nullptr);
  // The ids taken the first time are remembered, so the same list adds nothing to the two that
  // run.
  EXPECT_EQ(signs.RunningOneShots(), 2u);
  // At most three steps a frame; the timed signs end within two cycles.
  uint32_t now = 1000;
  signs.Animate(now);
  // The loop stops as soon as the signs have ended; 14 frames bound it, so a sign that went on for
  // ever would fail the check below instead of hanging the test.
  for (int32_t frame = 0; frame < 14 && signs.RunningOneShots(); ++frame) signs.Animate(now += 10);
  EXPECT_EQ(signs.RunningOneShots(), 0u);
  // Markers that left the list are forgotten; the standing one still draws.
  signs.Collect(nullptr, {markers[0]}, SignScreen, nullptr);
  // Id 6 is no longer in the list, so its record is dropped.
  EXPECT_FALSE(signs.Started(6));
  g_signsDrawn.clear();
  EXPECT_EQ(signs.Draw({markers[0]}, SignScreen, nullptr), 1);
  // The drawing function is shared by the whole class, so it is taken back before another test
  // draws.
  CMinimapSigns::SetDrawAt(nullptr);
}

}  // namespace ingame_windows_test
