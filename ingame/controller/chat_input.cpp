// The chat input line over the game view, the chat and console lines of
// the message window and its fixed lines.
#include <algorithm>

#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ui/frame_style.h"
#include "ui/interface_font.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace chat_input_cpp {

// Accepts null, so callers can pass a panel getter's result directly; a window with an empty
// rectangle counts as not shown even when open and visible.
bool Shown(CInterfaceWindow* w) {
  if (!w || !w->IsOpen() || !w->IsVisible()) return false;
  const RECT& r = w->GetRect();
  return r.right > r.left && r.bottom > r.top;
}

}  // namespace chat_input_cpp

using namespace chat_input_cpp;

void SetMessageLineText(const CWString& text, int32_t index) {
  if (CMessageWindow* m = GetMessageWindow()) m->SetFixedLineText(text, index);
}

void ShowMessageLine1Now(const CWString& text, int32_t fade) {
  if (CMessageWindow* m = GetMessageWindow()) m->SetScriptLine1Text(text, fade);
}

// An existing chat dialog takes the line first, and the message window gets it only otherwise; 0
// means neither exists and the text is dropped.
int32_t AddChatLine(const CWString& text) {
  if (CChatDialog* chat = GetChatDialog()) {
    chat->AddLine(text, 1);
    return 1;
  }
  CMessageWindow* m = GetMessageWindow();
  if (!m) return 0;
  m->AddMessage(text, 1);
  return 1;
}

void OnConsoleOutput(const char16_t* text) {
  if (text) AddConsoleMessage(CWString(text));
}

RECT GetChatInputRect() {
  RECT r = GetInterfaceRect();
  // Outside a running, unpaused game the panels are ignored and the line sits at the bottom of the
  // whole interface.
  if (CGame::m_bGameRunning && !GetInterfaceGamePause()) {
    int32_t bottom = r.bottom;
    if (CInterfaceWindow* panel = GetCommandPanel(); Shown(panel)) bottom = panel->GetRect().top;
    else if (CIngameInterface* main = GetMainInterface()) bottom = main->GetCommandsButtonTop();
    // Uses the group panel's height, not its position; the minimum means this can only move the
    // line up.
    if (CInterfaceWindow* groups = GetGroupPanel(); Shown(groups))
      bottom = std::min(bottom, int32_t(GetInterfaceHeight() - (groups->GetRect().bottom - groups->GetRect().top)));
    r.bottom = bottom;
  }
  const CInterfaceFont* font = GetTextStyle(::GetFrameStyle(29), 0);
  const int32_t line = font ? font->CellHeight() : 16;
  // One line height stays free below the input: a bottom of 700 with height 16 gives 668 to 684.
  r.bottom -= line;
  r.top = r.bottom - line;
  // Must follow the vertical placement, since the left edge moves only if the agents panel reaches
  // below the line's top.
  if (CInterfaceWindow* agents = GetAgentsPanel(); Shown(agents) && agents->GetRect().bottom > r.top)
    r.left = std::max(r.left, agents->GetRect().right);
  return r;
}

CInterfaceWindow* OpenChatInput() {
  if (!IngameInterfaceExists() || !GetMessageWindow()) return nullptr;
  return CreateChatInputDialog(GetChatInputRect());
}

void CloseChatInput() {
  // Another dialog may hold the input capture, so the kind is checked before removal; a failed
  // cast gives null and nothing closes.
  auto* line = dynamic_cast<CIngameDialog*>(GetInputCapture(nullptr));
  if (line && line->IsOpen() && line->GetDialogKind() == DIALOG_KIND_CHAT_INPUT) RemoveInterfaceWindow(line);
}
