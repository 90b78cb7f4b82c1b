// Console lines that work the front end's pages for program runs: press a
// button, choose a row or a tab, give a key, open the in-game menu, leave or
// restart the running game and log its world-state hash.
#include <cstdio>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "frontend/front_end.h"
#include "frontend/options_screen.h"
#include "frontend/screen_manager.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "ingame/windows/ingame_services.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/edit.h"
#include "ui/interface_input.h"
#include "ui/list_box.h"
#include "ui/tab_control.h"
#include "ui/window_manager.h"

namespace front_end_console_cpp {

// The window that takes the input: the topmost modal one (a message box
// over a page), else the current page.
CInterfaceWindow* InputWindow() {
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i)
    if (CInterfaceWindow* w = GetInterfaceWindow(i); w && w->IsOpen() && w->IsModal()) return w;
  return GetCurrentScreen();
}

int32_t Press(int32_t id) {
  CInterfaceWindow* w = InputWindow();
  if (!w || !w->GetControl(id)) {
    LogWarning("fe_press: no control %d", id);
    return 0;
  }
  UiRef<CInterfaceWindow> keep(w);
  // A check box turns over as a click turns it.
  if (auto* box = dynamic_cast<CButtonControl*>(w->GetControl(id)); box && box->GetKind() == BUTTON_CHECK)
    box->SetCheck(!box->IsChecked());
  w->HandleMessage(WMSG_COMMAND, uintptr_t(intptr_t(id)), 0);
  return 1;
}

// A left click on control N of the input window, at its centre, as the
// mouse gives it (labels that pick a row notify their page so).
int32_t Click(int32_t id) {
  CInterfaceWindow* w = InputWindow();
  CInterfaceControl* c = w ? w->GetControl(id) : nullptr;
  if (!c) {
    LogWarning("fe_click: no control %d", id);
    return 0;
  }
  UiRef<CInterfaceWindow> keep(w);
  const RECT r = c->GetRect();
  c->OnLClick((r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
  return 1;
}

// "ID TEXT": the text of an edit box of the topmost page, confirmed with
// the edit box's Enter notification when TEXT ends with a "!".
int32_t Text(const char* text) {
  int id = 0, used = 0;
  CInterfaceWindow* w = InputWindow();
  if (!text || std::sscanf(text, "%d %n", &id, &used) != 1 || !w || !w->GetControl(id)) return 0;
  UiRef<CInterfaceWindow> keep(w);
  std::string value = text + used;
  const bool confirm = !value.empty() && value.back() == '!';
  if (confirm) value.pop_back();
  w->SetControlText(id, CString(value.c_str()).ToWide());
  if (confirm) w->HandleMessage(EDIT_NOTIFY_ENTER, uintptr_t(intptr_t(id)), 1);
  return 1;
}

// The shown page of a tab control of the window that holds control `id`, as
// a click reaches a list on a tab page.
CInterfaceWindow* ShownTabPageWith(CInterfaceWindow* w, int32_t id) {
  for (int32_t i = 0; w && i < w->GetChildCount(); ++i) {
    auto* tabs = dynamic_cast<CTabControl*>(w->GetChild(i));
    if (!tabs || tabs->GetCurSel() < 0 || tabs->GetCurSel() >= tabs->GetCount()) continue;
    CInterfaceWindow* page = tabs->GetPage(tabs->GetCurSel());
    if (page && page->GetControl(id)) return page;
  }
  return nullptr;
}

// "ID ROW": a combo box (message 5) or list box (message 17) row of the
// topmost modal window (an in-game window) or else of the page, on its shown
// tab page when that holds one.
int32_t Select(const char* text) {
  int id = 0, row = 0;
  if (!text || std::sscanf(text, "%d %d", &id, &row) != 2) return 0;
  CInterfaceWindow* w = InputWindow();
  if (!w || !w->GetControl(id)) w = GetCurrentScreen();
  // A list on the shown tab page goes before a namesake elsewhere (each
  // page of a tab control holds its own).
  if (CInterfaceWindow* page = ShownTabPageWith(w, id)) w = page;
  if (!w) return 0;
  UiRef<CInterfaceWindow> keep(w);
  CInterfaceControl* c = w->GetControl(id);
  if (auto* combo = dynamic_cast<CComboBoxControl*>(c)) {
    if (combo->SetCurSel(row) < 0) return 0;
    w->HandleMessage(WMSG_COMBO_SELECTION, uintptr_t(intptr_t(id)), row);
    return 1;
  }
  if (auto* list = dynamic_cast<CListBoxControl*>(c)) {
    if (list->SetCurSel(row) < 0) return 0;
    w->HandleMessage(WMSG_LIST_SELECTION, uintptr_t(intptr_t(id)), row);
    return 1;
  }
  LogWarning("fe_select: no list %d", id);
  return 0;
}

// A key released over the input window (27: Escape).
int32_t Key(int32_t code) {
  CInterfaceWindow* w = InputWindow();
  if (!w) return 0;
  UiRef<CInterfaceWindow> keep(w);
  w->HandleMessage(WMSG_KEYUP, 0, code);
  return 1;
}

int32_t Leave() {
  ReturnToFrontEnd();
  return 1;
}

// The last game the pages started, started again without them: the page
// goes and the description goes straight to the game start.
int32_t Restart() {
  const CGameDescription* last = LastFrontEndDescription();
  if (!last || CGame::m_bGameRunning) return 0;
  const CGameDescription description = *last;
  CloseCurrentScreen(1);
  const FrontEndHooks& hooks = GetFrontEndHooks();
  const int32_t started =
      hooks.startGame ? hooks.startGame(description, 428) : CGame::StartGame(description, 428);
  LogWarning("front end: %s \"%s\" directly", started ? "restarted" : "could not restart",
             description.m_strLevelFile.c_str());
  return started;
}

// The active world's tick and world-state hash, logged.
int32_t Hash() {
  const CWorld* w = CGame::m_pActiveWorld;
  if (!w) return 0;
  LogWarning("front end: world-state hash at tick %d: %016llx", w->m_nTick,
             static_cast<unsigned long long>(ComputeWorldHash(w)));
  return 1;
}

// "N": tab N of the tab control of the topmost modal window, else of the
// page (the options screen's tabs).
int32_t Tab(int32_t index) {
  CInterfaceWindow* w = InputWindow();
  auto* tabs = w ? dynamic_cast<CTabControl*>(w->GetControl(OPTIONS_TABS)) : nullptr;
  if (!tabs || index < 0) return 0;
  tabs->SetCurSel(index);
  return 1;
}

// "CODE": the key of that DirectInput code pressed and released through the
// interface's input hook.
int32_t Dik(int32_t code) {
  if (code <= 0 || code > 255) return 0;
  const uint32_t down[3] = {uint32_t(code), 0x80, 0}, up[3] = {uint32_t(code), 0, 0};
  InterfaceInputHook(WMSG_KEYDOWN, 0, down);
  InterfaceInputHook(WMSG_KEYUP, 0, up);
  return 1;
}

// The in-game menu opened as its shortcut opens it.
int32_t Menu() {
  if (!CGame::m_bGameRunning || !GetIngameServices().openGameMenu) return 0;
  GetIngameServices().openGameMenu();
  return 1;
}

}  // namespace front_end_console_cpp

namespace {

struct Items {
  Items() {
    using namespace front_end_console_cpp;
    CConsoleItemDesc().BuildCmdIntInt("fe_press", Press).SetHelp("Presses button N of the front-end page.").Register();
    CConsoleItemDesc().BuildCmdIntInt("fe_click", Click).SetHelp("A left click on control N of the front-end page.").Register();
    CConsoleItemDesc()
        .BuildCmdIntString("fe_select", Select)
        .SetHelp("fe_select ID ROW: chooses a row of a list or combo box.")
        .Register();
    CConsoleItemDesc()
        .BuildCmdIntString("fe_text", Text)
        .SetHelp("fe_text ID TEXT: sets the text of an edit box (a final ! confirms it).")
        .Register();
    CConsoleItemDesc().BuildCmdIntInt("fe_key", Key).SetHelp("Releases key N (27: Escape) over the front-end page.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("fe_leave", Leave).SetHelp("Ends the game and returns to the main menu.").Register();
    CConsoleItemDesc()
        .BuildCmdIntVoid("fe_restart", Restart)
        .SetHelp("Starts the last game of the set-up pages again, without the pages.")
        .Register();
    CConsoleItemDesc().BuildCmdIntVoid("fe_hash", Hash).SetHelp("Logs the running game's world-state hash.").Register();
    CConsoleItemDesc().BuildCmdIntInt("fe_tab", Tab).SetHelp("fe_tab N: shows tab N of the page's tab control.").Register();
    CConsoleItemDesc()
        .BuildCmdIntInt("fe_dik", Dik)
        .SetHelp("fe_dik CODE: presses and releases the key of DirectInput code CODE.")
        .Register();
    CConsoleItemDesc().BuildCmdIntVoid("fe_menu", Menu).SetHelp("Opens the in-game menu.").Register();
  }
} g_items;

}  // namespace
