#include "Main/interface_wiring.h"

#include <vector>

#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/codepage.h"
#include "ui/control.h"
#include "ui/interface_input.h"
#include "ui/interface_settings.h"
#include "ui/rich_text.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace interface_wiring_cpp {

void (*g_previousStartFrontEnd)(int32_t) = nullptr;
CInterfaceWindow* g_notice = nullptr;
constexpr int32_t kNoticeTextId = 1;

// The scheme's "MenuNotice" section, shown in a framed window over the menu
// scene until the front-end screens take the place.
void OpenMenuNotice() {
  std::vector<CString> lines;
  const CFrameStyle* frame = GetFrameStyle(0);
  if (g_notice || !frame || !GetSchemeSection("MenuNotice", &lines) || lines.empty()) return;
  CWString text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += u"\n";
    for (const char* c = lines[i].c_str(); *c; ++c) text += CodePageToWide(static_cast<unsigned char>(*c));
  }
  const RECT r = CentreRectInInterface(ScaleInterfaceX(360), ScaleInterfaceY(140));
  auto* w = new CInterfaceWindow;
  if (!w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, r, frame) || !w->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    w->Release();
    return;
  }
  auto* label = new CStaticControl;
  const RECT client = w->GetClientRect();
  if (label->CreateControl(w, client, GetFrameStyle(2), kNoticeTextId,
                           CSTATE_TEXT_40 | CSTATE_TEXT_10 | CSTATE_TEXT_HCENTRE | CSTATE_TEXT_VCENTRE))
    label->SetText(text);
  label->Release();
  w->Refresh();
  g_notice = w;
}

// A game started in place of the front end (the benchmark) shows no notice.
void NoticeStartFrontEnd(int32_t reloadOnly) {
  if (g_previousStartFrontEnd) g_previousStartFrontEnd(reloadOnly);
  if (!reloadOnly && !g_ShellGame.m_bGameRunning) OpenMenuNotice();
}

// Key up of Print Screen: a numbered screenshot of the next frame. F9, F10
// and F11 belong to the capture layer, which does not exist yet.
int32_t CaptureKey(uint32_t keyCode) {
  if (keyCode != 0xB7 || !D3DInterface::Exists()) return 0;
  D3DInterface::RequestScreenshot(nullptr);
  return 1;
}

void InitInterfaceEntry(int32_t width, int32_t height) {
  InitInterface(width, height);
  SetInterfaceScheme(kInterfaceSchemeFile);
}

// keep 0 is the shutdown: the scheme goes too, while the device still exists.
void CloseInterfaceWindowsEntry(int32_t keep) {
  RemoveAllInterfaceWindows();
  if (g_notice) g_notice->Release();
  g_notice = nullptr;
  if (!keep) UnloadInterfaceScheme();
}

void WindowManagerFrameEntry(int32_t) {
  SetInterfaceClock(LoopTime);
  UpdateInterface();
}

}  // namespace interface_wiring_cpp

void DrawInterfaceFrame() {
  DrawInterfaceWindows(0);
  DrawInterfaceWindows(1);
}

void InstallInterfaceShellServices() {
  InstallInterfaceDrawing();
  SetInterfaceMessageHook(InterfaceInputHook);
  WindowManagerHooks hooks{};
  hooks.captureKey = interface_wiring_cpp::CaptureKey;
  SetWindowManagerHooks(hooks);
  ShellServices& s = g_ShellServices;
  s.initDirectInput = [](int32_t width, int32_t, int32_t fullScreen) { InitDirectInput(width, fullScreen); };
  s.pollInput = [](int32_t flags) { PollInput(uint32_t(flags)); };
  s.acquireInput = [](int32_t on) { return AcquireInput(on); };
  s.shutdownInput = ShutdownInput;
  s.inputMouseX = GetMouseX8;
  s.inputMouseY = GetMouseY8;
  s.initInterface = interface_wiring_cpp::InitInterfaceEntry;
  s.closeInterfaceWindows = interface_wiring_cpp::CloseInterfaceWindowsEntry;
  s.windowManagerFrame = interface_wiring_cpp::WindowManagerFrameEntry;
  interface_wiring_cpp::g_previousStartFrontEnd = s.startFrontEnd;
  s.startFrontEnd = interface_wiring_cpp::NoticeStartFrontEnd;
}
