/*
 * Runs a single console input line as a window with one edit control, kept in g_window, which is
 * null while the line is closed. The input hook toggles the window, and the window's callback
 * turns the edit's notifications into running the line, walking the history or closing. Edit()
 * looks the control up anew on each use, so no pointer to it outlives the window. g_history goes
 * back to -1 on opening and after a line is run.
 */
#include "ui/edit_console_line.h"

#include <string>

#include "engine/Misc/codepage.h"
#include "engine/Misc/console.h"
#include "platform/input/dik.h"
#include "platform/input/vkey.h"
#include "ui/edit.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace edit_console_line_cpp {

constexpr int32_t kLineId = 1;
CInterfaceWindow* g_window = nullptr;
int32_t g_history = -1;  // history line shown, counted from the newest; -1 the typed line

CEditControl* Edit() { return g_window ? dynamic_cast<CEditControl*>(g_window->GetControl(kLineId)) : nullptr; }

void ShowHistory(int32_t step) {
  CEditControl* edit = Edit();
  const int32_t count = g_Console.GetHistoryCount();
  if (!edit || count == 0) return;
  // Clamping stops the walk at both ends. With 3 lines, position 0 reads history index 2, the
  // newest, and position 2 reads index 0. At -1 the text stays empty, which clears the edit.
  g_history = std::clamp(g_history + step, -1, count - 1);
  CWString text;
  if (g_history >= 0)
    if (const char* line = g_Console.GetHistoryLine(count - 1 - g_history))
      for (const char* c = line; *c; ++c) text += CodePageToWide(static_cast<unsigned char>(*c));
  edit->SetText(text);
}

void RunLine() {
  CEditControl* edit = Edit();
  if (!edit) return;
  const CWString& text = edit->GetEditText();
  // Leaves two bytes for each UTF-16 unit plus a terminator. The conversion must come before
  // SetText below, because text refers to the edit's own string.
  std::string line(size_t(text.GetLength()) * 2 + 1, '\0');
  Utf16ToCodePage(text.c_str(), text.GetLength(), line.data(), int(line.size()), '?');
  line.resize(strnlen(line.c_str(), line.size()));
  // Keeps the edit alive until this function returns, even if the executed command closes the
  // console line.
  UiRef<CEditControl> keep(edit);
  edit->SetText(CWString());
  g_history = -1;
  if (!line.empty()) g_Console.Execute(line.c_str(), true, true);
}

// Enter returns 1 and the handled keys return 0; other messages go to the default callback.
int32_t Callback(CInterfaceWindow* window, uint32_t message, uintptr_t id, intptr_t lParam) {
  if (int32_t(id) == kLineId) {
    if (message == EDIT_NOTIFY_ENTER) {
      RunLine();
      return 1;
    }
    if (message == EDIT_NOTIFY_KEY) {
      if (lParam == VKEY_ESCAPE) {
        CloseConsoleLine();
        return 0;
      }
      if (lParam == VKEY_UP || lParam == VKEY_DOWN) {
        ShowHistory(lParam == VKEY_UP ? 1 : -1);
        return 0;
      }
    }
  }
  return InterfaceDefaultCallback(window, message, id, lParam);
}

}  // namespace edit_console_line_cpp

using namespace edit_console_line_cpp;

void OpenConsoleLine() {
  const CFrameStyle* frame = GetFrameStyle(0);
  if (g_window || !frame) return;
  const CFrameStyle* style = GetFrameStyle(6);
  const CInterfaceFont* font = GetTextStyle(style, 0);
  const int32_t lineHeight = font ? font->LineHeight() : 16;
  auto* w = new CInterfaceWindow;
  const RECT r{0, 0, GetInterfaceWidth(), lineHeight + ScaleInterfaceY(24)};
  // On failure the reference from new is dropped and g_window stays null, so a later call can try
  // again.
  if (!w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, r, frame) || !w->Open(Callback, 0, 0, 0)) {
    w->Release();
    return;
  }
  g_window = w;
  const RECT client = w->GetClientRect();
  // ES_AUTOHSCROLL, in interface pixels.
  CEditControl* edit = CreateEditControl(WS_POPUP_STYLE | WS_VISIBLE_STYLE | 0x80, client, w, kLineId, style);
  if (edit) edit->Focus(0);
  g_history = -1;
  w->Refresh();
}

void CloseConsoleLine() {
  if (!g_window) return;
  CInterfaceWindow* w = g_window;
  // Cleared before the teardown, so that a nested call to CloseConsoleLine returns at once and
  // Edit() yields null while the window is going away.
  g_window = nullptr;
  if (CInterfaceControl* edit = w->GetControl(kLineId)) edit->Activate(0);
  w->Close();
  w->Release();
}

int32_t IsConsoleLineOpen() { return g_window != nullptr; }
CEditControl* GetConsoleLineEdit() { return Edit(); }

void ConsoleLineInputHook(uint32_t message, uint32_t modifiers, const uint32_t data[3]) {
  if ((message == WMSG_KEYDOWN || message == WMSG_KEYUP) && data[0] == DIK_GRAVE) {
    // Key repeats are ignored, so holding the key toggles once. Both its press and its release
    // stop here and never reach InterfaceInputHook.
    if (message == WMSG_KEYDOWN && !(modifiers & IMOD_REPEAT)) {
      if (g_window) CloseConsoleLine();
      else OpenConsoleLine();
    }
    return;
  }
  InterfaceInputHook(message, modifiers, data);
}
