/*
 * Keeps the stack of open windows and sends input, timer ticks and drawing through it. Input
 * enters at InterfaceInputHook, passes the game's hooks, and ends at the capture holder or at a
 * window chosen from the top down. UpdateInterface runs timers, then ticks, then draw preparation,
 * while drawing is a separate call. The list, the capture and the hover element are shared globals
 * holding references. A handler may remove windows, so loops either check the index again and hold
 * the current window or work on a copy.
 */
#include "ui/window_manager.h"

#include <algorithm>
#include <vector>

#include "platform/input/dik.h"
#include "ui/control.h"
#include "ui/interface_input.h"

namespace window_manager_cpp {
// From bottom to top: the last window is the topmost and is asked first for input.
std::vector<UiRef<CInterfaceWindow>> g_windows;
// Receives all keys while set, but the mouse only if g_captureExclusive is nonzero too.
UiRef<CInterfaceElement> g_capture;
int32_t g_captureExclusive = 0;
UiRef<CInterfaceElement> g_hover;
// Set by each mouse move and cleared by UpdateInterface, which drops the hover if no move came in
// between.
int32_t g_hoverUpdated = 0;
uint32_t g_lastTick = 0;
uint8_t g_lastKey = 0;
// One flag, not a count: the last caller decides, however many windows pause the game.
int32_t g_gamePause = 0;
uint32_t g_clock = 0;
WindowManagerHooks g_hooks{};

int32_t IndexOf(CInterfaceWindow* w) {
  for (size_t i = 0; i < g_windows.size(); ++i)
    if (g_windows[i].get() == w) return int32_t(i);
  return -1;
}

void SetHoverOf(CInterfaceElement* e, int32_t on) {
  if (auto* c = dynamic_cast<CInterfaceControl*>(e)) c->SetHover(on);
}

// The global is emptied before the element is told, so a nested call finds no hover. A closed
// element is only released.
void DropHover() {
  UiRef<CInterfaceElement> old = std::move(g_hover);
  if (old && old->IsOpen()) SetHoverOf(old.get(), 0);
}

// Without exclusive capture the topmost window under the point gets the message, and with no
// window there the answer is 0.
int32_t RouteMouse(uint32_t message, const InterfaceEvent& e, uint32_t mods) {
  UiRef<CInterfaceElement> target;
  if (g_capture && g_captureExclusive) target = g_capture;
  else target = InterfaceWindowFromPoint(e.x, e.y, 1);
  if (!target) return 0;
  return SendMouseMessage(target.get(), message, e.x, e.y, e.delta, mods);
}

// The capture holder's answer is final, even when it is 0. Otherwise visible windows are asked
// from the top until one handles the key.
int32_t RouteKey(uint32_t message, uint32_t keyWord, uint32_t mods) {
  if (g_capture) {
    UiRef<CInterfaceElement> c = g_capture;
    return message == WMSG_KEYDOWN ? c->OnKeyDown(keyWord, mods) : c->OnKeyUp(keyWord, mods);
  }
  for (size_t i = g_windows.size(); i-- > 0;) {
    if (i >= g_windows.size()) continue;
    UiRef<CInterfaceWindow> w = g_windows[i];
    if (w->GetDrawState() < 0) continue;
    if (message == WMSG_KEYDOWN ? w->OnKeyDown(keyWord, mods) : w->OnKeyUp(keyWord, mods)) return 1;
  }
  return 0;
}

// Finds the element to highlight. A child that takes no input hands the hover to its parent if
// that one does, so pointing at a label can light up its control.
void UpdateHover(int32_t x, int32_t y) {
  CInterfaceElement* candidate = nullptr;
  CInterfaceWindow* w = InterfaceWindowFromPoint(x, y, 1);
  if (w && w->IsContainer()) {
    CInterfaceElement* c = w->ChildFromPoint(x, y, 1);
    if (c && !c->IsInteractive()) {
      CInterfaceElement* parent = c->GetParent();
      c = parent && parent->IsInteractive() ? parent : nullptr;
    }
    candidate = c;
  }
  g_hoverUpdated = 1;
  // Staying on the same open element keeps its highlight, without switching it off and on.
  if (candidate && candidate == g_hover.get() && g_hover->IsOpen()) return;
  DropHover();
  if (!candidate || !candidate->IsInteractive()) return;
  const CFrameStyle* style = candidate->GetFrameStyle();
  // Hover is limited to elements whose frame style has variant 16; the old hover has already been
  // dropped by now.
  if (!style || !style->HasVariant(16)) return;
  g_hover = candidate;
  SetHoverOf(candidate, 1);
}
}  // namespace window_manager_cpp

using namespace window_manager_cpp;

void SetWindowManagerHooks(const WindowManagerHooks& hooks) { g_hooks = hooks; }
const WindowManagerHooks& GetWindowManagerHooks() { return g_hooks; }
void SetInterfaceClock(uint32_t clock) { g_clock = clock; }
uint32_t GetInterfaceClock() { return g_clock; }
int32_t GetInterfaceGamePause() { return g_gamePause; }
void SetInterfaceGamePause(int32_t paused) { g_gamePause = paused ? 1 : 0; }
CInterfaceElement* GetHoverElement() { return g_hover.get(); }
uint8_t GetLastInterfaceKey() { return g_lastKey; }

// The new window becomes the topmost. Duplicates are not checked here.
void AddInterfaceWindow(CInterfaceWindow* window) { g_windows.emplace_back(window); }

// Takes a window out without sending WMSG_CLOSED or changing the pause; Close does both. The local
// reference keeps the window alive once the list has let go of it.
void RemoveInterfaceWindow(CInterfaceWindow* window) {
  const int32_t index = IndexOf(window);
  if (index < 0) return;
  UiRef<CInterfaceWindow> keep(window);
  if (g_hover && GetRootWindow(g_hover.get()) == window) DropHover();
  window->ClearOpen();
  g_windows.erase(g_windows.begin() + index);
  if (g_capture.get() == window) {
    g_capture = UiRef<CInterfaceElement>();
    g_captureExclusive = 0;
  }
  // The topmost remaining modal window takes exclusive capture, so a modal window under a closed
  // one blocks input again. It is set directly, with no Activate call.
  for (size_t i = g_windows.size(); i-- > 0;) {
    CInterfaceWindow* w = g_windows[i].get();
    if (w->IsOpen() && w->IsContainer() && w->IsVisible() && w->IsModal()) {
      g_capture = w;
      g_captureExclusive = 1;
      break;
    }
  }
}

// Asking again for the current holder changes only the exclusive flag. Otherwise the old holder
// hears Activate(0) while no capture is set, and the new one hears Activate(1) after it is stored.
void SetInputCapture(CInterfaceElement* element, int32_t exclusive) {
  if (element == g_capture.get()) {
    g_captureExclusive = exclusive;
    return;
  }
  UiRef<CInterfaceElement> old = std::move(g_capture);
  if (old) old->Activate(0);
  g_capture = element;
  g_captureExclusive = element ? exclusive : 0;
  if (element) element->Activate(1);
}

CInterfaceElement* GetInputCapture(int32_t* exclusive) {
  if (exclusive) *exclusive = g_captureExclusive;
  return g_capture.get();
}

int32_t SendMouseMessage(CInterfaceElement* t, uint32_t message, int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  switch (message) {
    case WMSG_MOUSEMOVE: return t->OnMouseMove(x, y, mods);
    case WMSG_LBUTTONDOWN: return t->OnLButtonDown(x, y, mods);
    case WMSG_LBUTTONUP: return t->OnLButtonUp(x, y, mods);
    case WMSG_LBUTTONDBLCLK: return t->OnLDoubleClick(x, y, mods);
    case WMSG_RBUTTONDOWN: return t->OnRButtonDown(x, y, mods);
    case WMSG_RBUTTONUP: return t->OnRButtonUp(x, y, mods);
    case WMSG_RBUTTONDBLCLK: return t->OnRDoubleClick(x, y, mods);
    case WMSG_MBUTTONDOWN: return t->OnMButtonDown(x, y, mods);
    case WMSG_MBUTTONUP: return t->OnMButtonUp(x, y, mods);
    case WMSG_MBUTTONDBLCLK: return t->OnMDoubleClick(x, y, mods);
    case WMSG_MOUSEWHEEL: return t->OnMouseWheel(x, y, delta, mods);
    case WMSG_LCLICK: return t->OnLClick(x, y, mods);
    case WMSG_RCLICK: return t->OnRClick(x, y, mods);
    case WMSG_MCLICK: return t->OnMClick(x, y, mods);
    default: return 0;
  }
}

// Returns the topmost visible window that is hit; no reference is added, so a caller that runs
// handlers has to hold it.
CInterfaceWindow* InterfaceWindowFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  for (size_t i = g_windows.size(); i-- > 0;) {
    CInterfaceWindow* w = g_windows[i].get();
    if (w->IsVisible() && w->HitTest(x, y, onlyEnabled)) return w;
  }
  return nullptr;
}

// Looks first inside the window that holds the capture, even if another lies above it. If nothing
// is found there, the topmost window under the point decides, and it is returned itself when no
// child matches.
CInterfaceElement* InterfaceControlFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (g_capture) {
    CInterfaceElement* c = g_capture->IsContainer() ? g_capture.get() : GetRootWindow(g_capture.get());
    if (c)
      if (CInterfaceElement* found = c->ChildFromPoint(x, y, onlyEnabled)) return found;
  }
  for (size_t i = g_windows.size(); i-- > 0;) {
    CInterfaceWindow* w = g_windows[i].get();
    if (w->HitTest(x, y, 1) && w->IsVisible()) {
      CInterfaceElement* found = w->ChildFromPoint(x, y, onlyEnabled);
      return found ? found : w;
    }
  }
  return nullptr;
}

CInterfaceWindow* GetInterfaceWindow(int32_t index) {
  if (index < 0 || size_t(index) >= g_windows.size()) return nullptr;
  return g_windows[size_t(index)].get();
}
int32_t GetInterfaceWindowCount() { return int32_t(g_windows.size()); }

// Numbers outside the key messages and the two mouse ranges are answered with 1 and reach no
// window.
int32_t DispatchInterfaceMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods) {
  if (message == WMSG_KEYDOWN || message == WMSG_KEYUP) {
    g_lastKey = uint8_t(event.keyCode);
    return RouteKey(message, event.keyWord, mods);
  }
  if ((message >= 513 && message <= 522) || (message >= 528 && message <= 530)) return RouteMouse(message, event, mods);
  return 1;
}

// The hover is updated first because the move's handlers may change or close windows.
int32_t DispatchMouseMove(int32_t x, int32_t y, uint32_t mods) {
  UpdateHover(x, y);
  InterfaceEvent e{x, y, 0, 0, 0};
  return RouteMouse(WMSG_MOUSEMOVE, e, mods);
}

// Each stage may end the message before the next: the capture-key hook on release of four keys,
// then the recorder, then the game. layoutToolKey only watches key presses.
int32_t InterfaceHookMessage(uint32_t message, const InterfaceEvent& event, uint32_t mods) {
  if (message == WMSG_KEYUP && g_hooks.captureKey) {
    const uint32_t k = event.keyCode;
    if ((k == DIK_SYSRQ || k == DIK_F9 || k == DIK_F10 || k == DIK_F11) && g_hooks.captureKey(k)) return 1;
  }
  if (g_hooks.recordMessage && g_hooks.recordMessage(message, event, mods)) return 1;
  if (message == WMSG_KEYDOWN && g_hooks.layoutToolKey) g_hooks.layoutToolKey(event.keyCode);
  if (g_hooks.gameInput) {
    const int32_t r = g_hooks.gameInput(message, event, mods);
    // A result of 0 or more is the game's final answer; a negative one passes the message on to
    // the interface.
    if (r >= 0) return r;
  }
  if (message == WMSG_MOUSEMOVE) return DispatchMouseMove(event.x, event.y, mods);
  return DispatchInterfaceMessage(message, event, mods);
}

// The three data words mean key code and a second key value for key messages, but x, y and wheel
// delta otherwise. The event starts zeroed, so fields that do not apply read 0.
void InterfaceInputHook(uint32_t message, uint32_t modifiers, const uint32_t data[3]) {
  InterfaceEvent e{};
  if (message == WMSG_KEYDOWN || message == WMSG_KEYUP) {
    e.keyCode = data[0];
    e.keyWord = KeyToWindowsMessage(data[0], data[1], (modifiers & IMOD_REPEAT) != 0);
  } else {
    e.x = int32_t(data[0]);
    e.y = int32_t(data[1]);
    e.delta = int32_t(data[2]);
  }
  InterfaceHookMessage(message, e, modifiers);
}

void UpdateInterface() {
  if (g_hover && !g_hover->IsOpen()) g_hover = UiRef<CInterfaceElement>();
  if (!g_hoverUpdated) DropHover();
  g_hoverUpdated = 0;
  for (size_t i = g_windows.size(); i-- > 0;) {
    if (i >= g_windows.size()) continue;
    UiRef<CInterfaceWindow> w = g_windows[i];
    // Timers run on each update, even when the clock has not moved.
    w->OnTimer(g_clock);
  }
  if (g_clock != g_lastTick) {
    // At most 3 steps are made up after a pause: a clock going from 100 to 107 gives 3, and the
    // other 4 are lost. Unsigned subtraction stays right when the clock wraps round.
    const int32_t steps = int32_t(std::min<uint32_t>(g_clock - g_lastTick, 3));
    for (size_t i = g_windows.size(); i-- > 0;) {
      if (i >= g_windows.size()) continue;
      UiRef<CInterfaceWindow> w = g_windows[i];
      w->Tick(steps);
    }
    g_lastTick = g_clock;
  }
  // Comes after the ticks so that windows prepare with their new state and positions.
  PrepareInterfaceWindows();
  if (g_hooks.updateTools) g_hooks.updateTools();
}

void PrepareInterfaceWindows() {
  for (size_t i = 0; i < g_windows.size(); ++i) {
    UiRef<CInterfaceWindow> w = g_windows[i];
    w->PrepareDraw();
  }
}

// Layer 10 is kept for the last pass; the other pass draws lower layers first and, within a layer,
// follows list order. Unless belowPause is set, it starts at the topmost pausing window. With A, B
// and C in layer 0, D in layer 1 and B pausing, it draws B, C and D.
void DrawInterfaceWindows(int32_t lastPass, int32_t belowPause) {
  if (g_hooks.setMultisampling) g_hooks.setMultisampling(0);
  // Hold the windows while drawing: a draw may close one.
  std::vector<UiRef<CInterfaceWindow>> windows = g_windows;
  if (lastPass) {
    for (auto& w : windows)
      if (w->GetDrawLayer() == 10) w->Draw();
  } else {
    int32_t maxLayer = 0;
    for (auto& w : windows)
      if (w->GetDrawLayer() != 10) maxLayer = std::max(maxLayer, w->GetDrawLayer());
    // The topmost game-pausing window: the last met going up the layers.
    int32_t startLayer = 0;
    size_t startIndex = 0;
    for (int32_t layer = 0; layer <= maxLayer; ++layer)
      for (size_t i = 0; i < windows.size(); ++i)
        if (!belowPause && windows[i]->GetDrawLayer() == layer && windows[i]->PausesGame()) {
          startLayer = layer;
          startIndex = i;
        }
    for (int32_t layer = startLayer; layer <= maxLayer; ++layer) {
      if (layer == 10) continue;
      // The start index applies to the first layer only, since windows in higher layers are drawn
      // wherever they stand in the list.
      for (size_t i = layer == startLayer ? startIndex : 0; i < windows.size(); ++i)
        if (windows[i]->GetDrawLayer() == layer) windows[i]->Draw();
    }
  }
  if (g_hooks.setMultisampling) g_hooks.setMultisampling(1);
  if (g_hooks.restoreRenderStates) g_hooks.restoreRenderStates();
}

// Works on a copy so that a handler may open or close windows without disturbing the loop.
void NotifyInterfaceDevice(int32_t restored) {
  std::vector<UiRef<CInterfaceWindow>> windows = g_windows;
  for (auto& w : windows) w->OnDeviceReset(restored);
}

// The loop may hand the capture to a remaining modal window, but removing that window clears it
// again, so none is left at the end. No WMSG_CLOSED is sent, so the pause is reset here.
void RemoveAllInterfaceWindows() {
  g_capture = UiRef<CInterfaceElement>();
  g_captureExclusive = 0;
  g_hover = UiRef<CInterfaceElement>();
  while (!g_windows.empty()) RemoveInterfaceWindow(g_windows.back().get());
  g_windows.clear();
  g_windows.shrink_to_fit();
  g_gamePause = 0;
}

// Returns how many windows lay below the given one, or the total count, with nothing removed, if
// it is not in the list.
int32_t RemoveInterfaceWindowsBelow(CInterfaceWindow* window) {
  const int32_t index = IndexOf(window);
  if (index < 0) return int32_t(g_windows.size());
  while (!g_windows.empty() && g_windows[0].get() != window) RemoveInterfaceWindow(g_windows[0].get());
  return index;
}

// Dialogs are recognised by their callback. They are removed without a result or WMSG_CLOSED.
// After a removal the next window moves into the same index, so i stays.
void CloseDialogsBelow(CInterfaceWindow* window) {
  if (IndexOf(window) < 0) return;
  for (size_t i = 0; i < g_windows.size() && g_windows[i].get() != window;) {
    CInterfaceWindow* w = g_windows[i].get();
    if (w->IsContainer() && w->GetCallback() == StandardDialogCallback) RemoveInterfaceWindow(w);
    else ++i;
  }
}

namespace window_manager_cpp {
// Walks downwards, so an erase shifts only entries already visited and the comparison with keep
// stays valid.
void RemoveOthers(CInterfaceWindow* window, size_t keep) {
  for (size_t i = g_windows.size(); i-- > 0;)
    if (i != keep && g_windows[i].get() == window) g_windows.erase(g_windows.begin() + ptrdiff_t(i));
}

void ReinsertAt(CInterfaceWindow* window, CInterfaceWindow* other, int32_t above) {
  if (!window || !other) return;
  UiRef<CInterfaceWindow> keep(window);
  const int32_t at = IndexOf(window);
  if (at < 0) return;
  g_windows.erase(g_windows.begin() + at);
  // Looked up after the erase, which may have shifted it. With A, B, C, placing A above C first
  // leaves B, C, finds C at 1 and inserts at 2, giving B, C, A. If the other window is not found,
  // the position is the bottom.
  const int32_t o = IndexOf(other);
  const size_t pos = o < 0 ? 0 : size_t(o + (above ? 1 : 0));
  g_windows.insert(g_windows.begin() + ptrdiff_t(pos), keep);
}
}  // namespace window_manager_cpp

// Inserts the new entry before erasing the old one, so the list holds a reference throughout. A
// window not yet in the list is added.
void SendInterfaceWindowToBottom(CInterfaceWindow* window) {
  g_windows.insert(g_windows.begin(), UiRef<CInterfaceWindow>(window));
  RemoveOthers(window, 0);
}

// The kept index is that of the entry just appended; older entries of the same window go. Capture
// is not changed.
void BringInterfaceWindowToTop(CInterfaceWindow* window) {
  g_windows.emplace_back(window);
  RemoveOthers(window, g_windows.size() - 1);
}

void PlaceInterfaceWindowAbove(CInterfaceWindow* window, CInterfaceWindow* other) { ReinsertAt(window, other, 1); }
void PlaceInterfaceWindowBelow(CInterfaceWindow* window, CInterfaceWindow* other) { ReinsertAt(window, other, 0); }
