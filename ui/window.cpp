/*
 * Computes window rectangles from layout coordinates and runs the life of a window: Create places
 * it, Open puts it in the window manager's list, Close takes it out. Mouse input goes to the child
 * under the point, or to a focus child that holds the mouse; keys go to the focus child first, and
 * what no child takes reaches the callback through HandleMessage. Focus and input capture move
 * together, so SetFocusChild also tells the manager who holds input. Handlers may close windows or
 * remove children in the middle of a call, hence the local UiRef holders and the repeated size
 * checks.
 */
#include "ui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/input/vkey.h"
#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/window_manager.h"

namespace window_cpp {
InterfaceGameHooks g_hooks{};
int32_t g_referenceWidth = 640, g_referenceHeight = 480;

// Rounds to nearest with halves going away from zero: 5 / 2 gives 3 and -5 / 2 gives -3. A zero
// denominator yields 0.
int32_t RoundAwayDiv(int64_t num, int64_t den) {
  if (den == 0) return 0;
  const double q = double(num) / double(den);
  return int32_t(q < 0 ? -std::floor(-q + 0.5) : std::floor(q + 0.5));
}

// Places one axis, keeping the edge the layout was anchored to. With reference 640 and area 1280,
// a span 560..640 of scaled size 160 sticks to the far edge as 1120..1280; a full span 0..640 is
// centred; any other start is scaled, so 100 becomes 200. The far side comes from the size rather
// than from scaling hi, so rounding cannot change the size.
void ScaleAxis(int32_t& lo, int32_t& hi, int32_t reference, int32_t area, int32_t size) {
  if (hi == reference && lo != 0) {
    hi = area;
    lo = hi - size;
  } else if (hi == reference) {
    lo = (area - size) / 2;
    hi = lo + size;
  } else {
    lo = RoundAwayDiv(int64_t(area) * lo, reference);
    hi = lo + size;
  }
}

// A count followed by that many percentages of the way travelled, the same shape as a frame
// style's placement entry. The steps shrink towards the end, so a window slows down as it arrives.
const int32_t kDefaultCurve[] = {11, 0, 19, 36, 51, 64, 75, 84, 91, 96, 99, 100};

// Children that are not controls count as ordinary content, so Draw puts them above the frame.
bool IsDecoration(CInterfaceElement* e) {
  auto* c = dynamic_cast<CInterfaceControl*>(e);
  if (!c) return false;
  const int32_t id = c->GetId();
  return (id >= kBackgroundId && id <= kFramePieceLastId) || id == kScreenShadeId;
}

// Packs x into the low and y into the high 16 bits: (5, 2) becomes 0x20005. Both are cut to 16
// bits, so a reader has to sign-extend them to get negative coordinates back.
intptr_t PackPoint(int32_t x, int32_t y) { return intptr_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }
}  // namespace window_cpp

void SetInterfaceGameHooks(const InterfaceGameHooks& hooks) { window_cpp::g_hooks = hooks; }
const InterfaceGameHooks& GetInterfaceGameHooks() { return window_cpp::g_hooks; }

// A size of zero or less falls back to the default, which keeps the reference a positive divisor
// for ScaleAxis.
void SetInterfaceReferenceSize(int32_t width, int32_t height) {
  window_cpp::g_referenceWidth = width > 0 ? width : 640;
  window_cpp::g_referenceHeight = height > 0 ? height : 480;
}

int32_t GetInterfaceReferenceWidth() { return window_cpp::g_referenceWidth; }
int32_t GetInterfaceReferenceHeight() { return window_cpp::g_referenceHeight; }

// The sizes are scaled before the edges are placed, since ScaleAxis overwrites both edges and
// needs the finished size.
RECT ScaleLayoutRect(const RECT& rect) {
  RECT r = rect;
  const int32_t w = ScaleInterfaceX(rect.right - rect.left), h = ScaleInterfaceY(rect.bottom - rect.top);
  window_cpp::ScaleAxis(r.left, r.right, window_cpp::g_referenceWidth, GetInterfaceWidth(), w);
  window_cpp::ScaleAxis(r.top, r.bottom, window_cpp::g_referenceHeight, GetInterfaceHeight(), h);
  return r;
}

// Scales each edge by itself, without the anchoring and centring of ScaleLayoutRect.
RECT ScaleRectToScreen(const RECT& rect) {
  return RECT{ScaleInterfaceX(rect.left), ScaleInterfaceY(rect.top), ScaleInterfaceX(rect.right),
              ScaleInterfaceY(rect.bottom)};
}

// Works in a fixed order: scale, apply the frame's fixed sizes, grow by the borders, then centre.
// A null frame style means no fixed size and no borders.
RECT ComputeWindowRect(const RECT& templateRect, const CFrameStyle* frameStyle, uint32_t style) {
  RECT r = (style & WSTYLE_UNSCALED) ? templateRect : ScaleLayoutRect(templateRect);
  const int32_t fw = frameStyle ? frameStyle->fixedWidth : 0, fh = frameStyle ? frameStyle->fixedHeight : 0;
  if (fw > 0) r.right = r.left + fw;
  if (fh > 0) r.bottom = r.top + fh;
  // An axis with a fixed size is left alone here, because growing it would undo the size just set.
  if (frameStyle && !(style & WSTYLE_INSIDE_BORDERS)) {
    if (fw <= 0) {
      r.left -= frameStyle->BorderLeft();
      r.right += frameStyle->BorderRight();
    }
    if (fh <= 0) {
      r.top -= frameStyle->BorderTop();
      r.bottom += frameStyle->BorderBottom();
    }
  }
  // Centring comes last so that it uses the final size, borders included: a width of 300 on an 800
  // pixel interface gives 250..550.
  if (style & (WSTYLE_CENTRE_H | WSTYLE_CENTRE_V)) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    r.left = (GetInterfaceWidth() - w) / 2;
    r.top = (GetInterfaceHeight() - h) / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  return r;
}

// Answers 1 to everything, so a window opened without a callback accepts WMSG_OPEN, and keys and
// button presses that reach it count as handled.
int32_t InterfaceDefaultCallback(CInterfaceWindow*, uint32_t, uintptr_t, intptr_t) { return 1; }

// Ends a dialog on a command, with the command's id as the result, or on the release of Escape,
// which stands for Cancel or else No. A dialog with neither control ignores Escape. Each path
// returns 1, so the opening message is accepted and other messages stop here.
int32_t StandardDialogCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  int32_t result;
  if (message == WMSG_COMMAND) {
    result = int32_t(wParam);
  } else if (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_ESCAPE) {
    if (window->GetControl(CONTROL_CANCEL)) result = CONTROL_CANCEL;
    else if (window->GetControl(CONTROL_NO)) result = CONTROL_NO;
    else return 1;
  } else {
    return 1;
  }
  // Close drops the manager's reference, which may be the last one; this holds the window until
  // the function returns.
  UiRef<CInterfaceWindow> keep(window);
  if ((window->GetState() & WSTATE_RESUME_ON_CLOSE) && GetInterfaceGameHooks().pauseGame)
    GetInterfaceGameHooks().pauseGame(0);
  // The result is stored before Close so that it is in place by the time WMSG_CLOSED is sent.
  if (window->GetResultPointer()) *window->GetResultPointer() = result;
  window->Close();
  return 1;
}

// Climbs until an element has no parent. A null element gives null, and a parentless one gives
// itself.
CInterfaceElement* GetRootWindow(CInterfaceElement* element) {
  while (element) {
    CInterfaceElement* parent = element->GetParent();
    if (!parent) break;
    element = parent;
  }
  return element;
}

CInterfaceWindow::~CInterfaceWindow() {
  // A child's destructor may remove other children (its label) from this
  // window: take the list out first and release it from the top.
  m_focus = UiRef<CInterfaceElement>();
  std::vector<UiRef<CInterfaceElement>> children;
  children.swap(m_children);
  while (!children.empty()) children.pop_back();
}

CInterfaceElement* CInterfaceWindow::GetChild(int32_t index) {
  if (index < 0 || size_t(index) >= m_children.size()) return nullptr;
  return m_children[size_t(index)].get();
}

// Succeeds once per window: a nonzero style or an existing child marks it as built. m_style is
// stored only after SetRect succeeds, so a failed call can be repeated. The window is not yet in
// the manager's list; Open puts it there.
int32_t CInterfaceWindow::Create(uint32_t style, const RECT& rect, const CFrameStyle* frameStyle) {
  if (m_style || !m_children.empty()) return 0;
  // The global function needs the :: because the element's own GetFrameStyle hides it inside the
  // class.
  if (!frameStyle) frameStyle = ::GetFrameStyle(0);
  const RECT screen = ComputeWindowRect(rect, frameStyle, style);
  if (!SetRect(screen, frameStyle)) return 0;
  m_templateRect = rect;
  m_style = style;
  m_state |= WSTATE_OPEN | WSTATE_HIDDEN;
  if (style & WSTYLE_VISIBLE) {
    // Show compares against this bit and would return early if it were already set, leaving
    // WSTATE_HIDDEN on.
    m_style &= ~WSTYLE_VISIBLE;
    Show(1);
  }
  return 1;
}

// Needs a successful Create with a nonzero style. The callback sees WMSG_OPEN with the parameter
// before the window is listed or takes capture, and by answering 0 it refuses the opening.
int32_t CInterfaceWindow::Open(InterfaceCallback callback, intptr_t parameter, int32_t modal, int32_t pausesGame) {
  if (!m_style) return 0;
  m_callback = callback ? callback : InterfaceDefaultCallback;
  if (modal && GetInterfaceGameHooks().beforeModalOpen) GetInterfaceGameHooks().beforeModalOpen();
  if (!HandleMessage(WMSG_OPEN, 0, parameter)) return 0;
  if (modal) {
    m_state |= WSTATE_MODAL | 0x800000;
    SetInputCapture(this, 1);
  }
  if (pausesGame) m_state |= WSTATE_PAUSES_GAME;
  AddInterfaceWindow(this);
  Refresh();
  // A window opened hidden does not pause the game yet; Show sets the pause once it becomes
  // visible.
  if (pausesGame) SetInterfaceGamePause(IsVisible());
  return 1;
}

// Clearing WSTATE_OPEN first makes a nested Close, for example from the WMSG_CLOSED handler,
// return 0 instead of running twice. The message goes out after the window has left the list, so
// the handler can no longer find it there.
int32_t CInterfaceWindow::Close() {
  if (!(m_state & WSTATE_OPEN)) return 0;
  m_state &= ~WSTATE_OPEN;
  SetFocusChild(nullptr, 0);
  UiRef<CInterfaceWindow> keep(this);
  RemoveInterfaceWindow(this);
  HandleMessage(WMSG_CLOSED, 0, 0);
  if (m_state & WSTATE_PAUSES_GAME) SetInterfaceGamePause(0);
  return 1;
}

// Returns the former visibility. The style bit and WSTATE_HIDDEN are changed together, because
// this method tests the first and IsVisible the second. Calls that change nothing leave the pause
// and the drawing alone.
int32_t CInterfaceWindow::Show(int32_t show) {
  const int32_t wasVisible = (m_style & WSTYLE_VISIBLE) != 0;
  if (!!show == wasVisible) return wasVisible;
  if (show) {
    m_style |= WSTYLE_VISIBLE;
    m_state &= ~WSTATE_HIDDEN;
  } else {
    m_style &= ~WSTYLE_VISIBLE;
    m_state |= WSTATE_HIDDEN;
  }
  if (m_state & WSTATE_PAUSES_GAME) SetInterfaceGamePause(show ? 1 : 0);
  Refresh();
  return wasVisible;
}

// Without a callback the answer is 0, which the input methods take as not handled.
int32_t CInterfaceWindow::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return m_callback ? m_callback(this, message, wParam, lParam) : 0;
}

// Asks the topmost control first and stops at the first match. The index is checked again on each
// pass because the list may shrink during a call.
int32_t CInterfaceWindow::HandleHotkey(char16_t character) {
  if (!character) return 0;
  for (int32_t i = int32_t(m_children.size()) - 1; i >= 0; --i) {
    if (size_t(i) >= m_children.size()) continue;
    auto* c = dynamic_cast<CInterfaceControl*>(m_children[size_t(i)].get());
    if (c && c->MatchHotkey(character)) return 1;
  }
  return 0;
}

// Searches from the bottom child up and lets each control look through FindById. With duplicate
// ids the lowest match wins.
CInterfaceControl* CInterfaceWindow::GetControl(int32_t id) {
  for (auto& child : m_children) {
    auto* c = dynamic_cast<CInterfaceControl*>(child.get());
    if (CInterfaceControl* found = c ? c->FindById(id) : nullptr) return found;
  }
  return nullptr;
}

// An explicit hit rectangle, when set, replaces the element's own test. Its right and bottom edges
// are exclusive, and onlyEnabled plays no part in that case.
int32_t CInterfaceWindow::HitTest(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (m_state & WSTATE_MOUSE_TRANSPARENT) return 0;
  if (m_hitRect.left == m_hitRect.right) return CInterfaceElement::HitTest(x, y, onlyEnabled);
  return x >= m_hitRect.left && x < m_hitRect.right && y >= m_hitRect.top && y < m_hitRect.bottom &&
         !m_layers.empty() && !(m_flags & ELEMENT_HIDDEN);
}

// Searches from the top so that overlapping children resolve to the one drawn last. While the
// window animates no child is found, so mouse input without a holding focus falls to the window's
// callback.
CInterfaceElement* CInterfaceWindow::ChildFromPoint(int32_t x, int32_t y, int32_t onlyEnabled) {
  if (!IsVisible() || IsAnimating()) return nullptr;
  for (int32_t i = int32_t(m_children.size()) - 1; i >= 0; --i) {
    CInterfaceElement* found = m_children[size_t(i)]->ChildFromPoint(x, y, onlyEnabled);
    if (found && found->IsVisible()) return found;
  }
  return nullptr;
}

void CInterfaceWindow::Draw() {
  if ((m_flags & ELEMENT_HIDDEN) || m_layers.empty()) return;
  // Decorations lie under the frame, controls above it.
  for (size_t i = 0; i < m_children.size(); ++i)
    if (window_cpp::IsDecoration(m_children[i].get())) m_children[i]->Draw();
  // During an animation the decorations and the frame layer are still drawn, but the controls are
  // left out.
  const int32_t animating = IsAnimating();
  const ElementLayerDrawing& drawing = GetElementLayerDrawing();
  if (drawing.drawLayer) drawing.drawLayer(this, m_layers[0].get(), !animating);
  if (!animating) {
    for (size_t i = 0; i < m_children.size(); ++i)
      if (!window_cpp::IsDecoration(m_children[i].get())) m_children[i]->Draw();
  }
  if (drawing.closeLayer) drawing.closeLayer(this);
}

void CInterfaceWindow::PrepareDraw() {
  if (!IsVisible() || !(m_flags & ELEMENT_PLACED) || m_layers.empty() || IsAnimating()) return;
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->PrepareDraw();
}

// Handles the message in three stages: a focus child holding the mouse gets it wherever the
// pointer is, then the child under the point, then the window's callback. Only the last stage
// applies the return rules below.
int32_t CInterfaceWindow::RouteMouse(uint32_t message, int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  UiRef<CInterfaceElement> target;
  if (m_focus && (m_state & WSTATE_FOCUS_HOLDS_MOUSE)) target = m_focus;
  else target = ChildFromPoint(x, y, 1);
  if (target) return SendMouseMessage(target.get(), message, x, y, delta, mods);
  UiRef<CInterfaceWindow> keep(this);
  const intptr_t point = window_cpp::PackPoint(x, y);
  // The wheel delta travels in wParam. Going through intptr_t keeps its sign, so -120 read back as
  // intptr_t is still -120.
  const int32_t handled = message == WMSG_MOUSEWHEEL ? HandleMessage(WMSG_MOUSEWHEEL, uintptr_t(intptr_t(delta)), point)
                                         : HandleMessage(message, 0, point);
  switch (message) {
    // A move over the window counts as handled whatever the callback said, and a wheel turn as
    // unhandled.
    case WMSG_MOUSEMOVE: return 1;
    case WMSG_MOUSEWHEEL: return 0;
    case WMSG_LBUTTONDOWN:
    case WMSG_RBUTTONDOWN:
    case WMSG_MBUTTONDOWN:
      // A press on empty space that the callback declines takes the focus away from the current
      // child.
      if (handled) return 1;
      SetFocusChild(nullptr, 0);
      return 0;
    case WMSG_LBUTTONUP:
    case WMSG_RBUTTONUP:
    case WMSG_MBUTTONUP:
      if (handled) return 1;
      // A release drops the focus only when the low byte of mods is zero.
      if ((mods & 0xFF) == 0) SetFocusChild(nullptr, 0);
      return 0;
    default: return handled;
  }
}

// The mouse handlers differ only in the message they pass on. RouteMouse picks the receiver and
// SendMouseMessage turns the message back into the matching call on it.
int32_t CInterfaceWindow::OnMouseMove(int32_t x, int32_t y, uint32_t mods) { return RouteMouse(WMSG_MOUSEMOVE, x, y, 0, mods); }
int32_t CInterfaceWindow::OnMouseWheel(int32_t x, int32_t y, int32_t delta, uint32_t mods) {
  return RouteMouse(WMSG_MOUSEWHEEL, x, y, delta, mods);
}
int32_t CInterfaceWindow::OnLButtonDown(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_LBUTTONDOWN, x, y, 0, m); }
int32_t CInterfaceWindow::OnLButtonUp(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_LBUTTONUP, x, y, 0, m); }
int32_t CInterfaceWindow::OnLDoubleClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_LBUTTONDBLCLK, x, y, 0, m); }
int32_t CInterfaceWindow::OnRButtonDown(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_RBUTTONDOWN, x, y, 0, m); }
int32_t CInterfaceWindow::OnRButtonUp(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_RBUTTONUP, x, y, 0, m); }
int32_t CInterfaceWindow::OnRDoubleClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_RBUTTONDBLCLK, x, y, 0, m); }
int32_t CInterfaceWindow::OnMButtonDown(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_MBUTTONDOWN, x, y, 0, m); }
int32_t CInterfaceWindow::OnMButtonUp(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_MBUTTONUP, x, y, 0, m); }
int32_t CInterfaceWindow::OnMDoubleClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_MBUTTONDBLCLK, x, y, 0, m); }
int32_t CInterfaceWindow::OnLClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_LCLICK, x, y, 0, m); }
int32_t CInterfaceWindow::OnRClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_RCLICK, x, y, 0, m); }
int32_t CInterfaceWindow::OnMClick(int32_t x, int32_t y, uint32_t m) { return RouteMouse(WMSG_MCLICK, x, y, 0, m); }

// The focus child gets the key, and its answer is final, unless one of the bits in 0x3000000 is
// set. Otherwise hotkeys are tried before the callback.
int32_t CInterfaceWindow::OnKeyDown(uint32_t key, uint32_t mods) {
  UiRef<CInterfaceWindow> keep(this);
  if (!(key & 0x3000000) && m_focus) {
    UiRef<CInterfaceElement> focus = m_focus;
    return focus->OnKeyDown(key, mods);
  }
  if (!(mods & 0x80)) {
    // The character sits in the second byte of the key word, and capitals are folded to lower
    // case: 0x4100 yields 'a'. A zero byte matches no hotkey.
    char16_t c = char16_t((key >> 8) & 0xFF);
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (HandleHotkey(c)) return 1;
  }
  if (HandleMessage(WMSG_KEYDOWN, 0, intptr_t(key))) return 1;
  // An unhandled key gives up the capture, so the next one is offered to the windows from the top
  // down again.
  SetInputCapture(nullptr, 0);
  return 0;
}

// Unlike OnKeyDown, this sends every key to the focus child when there is one.
int32_t CInterfaceWindow::OnKeyUp(uint32_t key, uint32_t mods) {
  UiRef<CInterfaceWindow> keep(this);
  if (m_focus) {
    UiRef<CInterfaceElement> focus = m_focus;
    return focus->OnKeyUp(key, mods);
  }
  if (HandleMessage(WMSG_KEYUP, 0, intptr_t(key))) return 1;
  if ((mods & 0xFF) == 0) SetFocusChild(nullptr, 0);
  return 0;
}

// The hit rectangle is in screen coordinates and has to travel with the window. An unset one stays
// unset.
int32_t CInterfaceWindow::MoveBy(int32_t dx, int32_t dy) {
  if (m_hitRect.left != m_hitRect.right) {
    m_hitRect.left += dx;
    m_hitRect.right += dx;
    m_hitRect.top += dy;
    m_hitRect.bottom += dy;
  }
  return CInterfaceElement::MoveBy(dx, dy);
}

// Gaining or losing capture is passed on to the focus child, through nested dialogs too.
int32_t CInterfaceWindow::Activate(int32_t active) {
  if (m_focus) m_focus->Activate(active);
  return 1;
}

// Children stand still while the window animates. Each is held during its Tick because it may
// remove itself, and the size is read anew on each pass. Placement advances only while the window
// is open.
void CInterfaceWindow::Tick(int32_t steps) {
  UiRef<CInterfaceWindow> keep(this);
  CInterfaceElement::Tick(steps);
  if (!IsAnimating()) {
    for (size_t i = 0; i < m_children.size(); ++i) {
      UiRef<CInterfaceElement> child = m_children[i];
      child->Tick(steps);
    }
  }
  if ((m_state & WSTATE_OPEN) && (m_state & WSTATE_PLACING)) StepPlacement(steps);
}

CInterfaceElement* CInterfaceWindow::GetFocusChild(int32_t* holdsMouse) {
  if (holdsMouse) *holdsMouse = (m_state & WSTATE_FOCUS_HOLDS_MOUSE) != 0;
  return m_focus.get();
}

// Exclusive capture sends all mouse input here; a plain focus captures only the keys.
void CInterfaceWindow::TakeCapture(int32_t holdsMouse) { SetInputCapture(this, IsModal() || holdsMouse ? 1 : 0); }

// Moves the focus and sets the capture to match. The old child hears Activate(0) before the new
// one is stored, and the new one hears Activate(1) last. If the window gains the capture on the
// way, its own Activate has already passed a first Activate(1) to the new child.
void CInterfaceWindow::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  if (!child) {
    if (!m_focus) return;
    // A modal window keeps exclusive capture without a focus child. For others the capture is
    // released while m_focus is still set, so the window's Activate(0) reaches the child that
    // loses the focus.
    if (IsModal()) SetInputCapture(this, 1);
    else SetInputCapture(nullptr, 0);
    m_focus = UiRef<CInterfaceElement>();
    return;
  }
  SetStateBits(WSTATE_FOCUS_HOLDS_MOUSE, holdsMouse);
  // Choosing the same child again only updates the mouse hold and the capture, with no second
  // activation.
  if (child == m_focus.get()) {
    TakeCapture(holdsMouse);
    return;
  }
  UiRef<CInterfaceElement> old = std::move(m_focus);
  if (old) old->Activate(0);
  m_focus = child;
  TakeCapture(holdsMouse);
  child->Activate(1);
}

// Puts the element on top of the others and holds a reference. An element already in the list is
// refused with 0 and keeps its position.
int32_t CInterfaceWindow::AddChild(CInterfaceElement* element) {
  for (auto& c : m_children)
    if (c.get() == element) return 0;
  m_children.emplace_back(element);
  return 1;
}

// The front of the list is drawn first and hit-tested last. An existing entry is removed first,
// with the element held meanwhile, so it never appears twice.
void CInterfaceWindow::InsertChildAtBottom(CInterfaceElement* element) {
  UiRef<CInterfaceElement> keep(element);
  m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                  [&](const UiRef<CInterfaceElement>& c) { return c.get() == element; }),
                   m_children.end());
  m_children.insert(m_children.begin(), keep);
}

void CInterfaceWindow::AddChildOnTop(CInterfaceElement* element) {
  UiRef<CInterfaceElement> keep(element);
  m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                  [&](const UiRef<CInterfaceElement>& c) { return c.get() == element; }),
                   m_children.end());
  m_children.push_back(keep);
}

// Puts the element directly under another: with A, B, C from the bottom, moving C before A gives
// C, A, B. If the second element is not found, the first goes on top. An element that is not a
// child is not added.
void CInterfaceWindow::MoveChild(CInterfaceElement* element, CInterfaceElement* before) {
  UiRef<CInterfaceElement> keep(element);
  auto it = std::find_if(m_children.begin(), m_children.end(),
                         [&](const UiRef<CInterfaceElement>& c) { return c.get() == element; });
  if (it == m_children.end()) return;
  m_children.erase(it);
  // Searched after the erase, which invalidates iterators from the removed entry onwards.
  auto at = std::find_if(m_children.begin(), m_children.end(),
                         [&](const UiRef<CInterfaceElement>& c) { return c.get() == before; });
  m_children.insert(at, keep);
}

// Returns 1 even when the element was not a child. A removed focus child also loses the focus, and
// with it the window's capture is updated.
int32_t CInterfaceWindow::RemoveChild(CInterfaceElement* element) {
  UiRef<CInterfaceElement> keep(element);
  for (size_t i = m_children.size(); i-- > 0;) {
    if (m_children[i].get() == element) {
      m_children.erase(m_children.begin() + ptrdiff_t(i));
      break;
    }
  }
  if (m_focus.get() == element) SetFocusChild(nullptr, 0);
  return 1;
}

// Goes from the top down and checks the index again, since destroying one control may take its
// label out of the list too.
void CInterfaceWindow::DestroyChildren() {
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i >= m_children.size()) continue;
    UiRef<CInterfaceElement> child = m_children[i];
    if (auto* c = dynamic_cast<CInterfaceControl*>(child.get())) c->Destroy();
    else RemoveChild(child.get());
  }
}

// A missing control gives an empty text and length 0, the same answer as an empty caption.
int32_t CInterfaceWindow::GetControlText(int32_t id, CWString* text) {
  CInterfaceControl* c = GetControl(id);
  *text = c ? c->GetCaption() : CWString();
  return text->GetLength();
}

void CInterfaceWindow::SetControlText(int32_t id, const CWString& text) {
  if (CInterfaceControl* c = GetControl(id)) c->SetText(text);
}

// Applies the same validity test as PlacementPosition, so the step count and the curve in use
// agree.
int32_t CInterfaceWindow::PlacementSteps() const {
  int32_t n = 0;
  const CFrameStyle* style = m_frameStyle;
  const int32_t* curve = style ? style->FindEntry(0, 3, &n) : nullptr;
  if (!curve || n < 2 || curve[0] < 1 || curve[0] > n - 1) return window_cpp::kDefaultCurve[0];
  return curve[0];
}

// Turns a step into a point between start and end; steps outside the curve are held at its ends.
// On the default curve, step 2 of a move from 0 to 200 is at 36%, or 72, when direction is
// nonzero. With direction zero the curve runs backwards: 100 - 96 = 4%, or 8, so the window starts
// slowly and speeds up.
void CInterfaceWindow::PlacementPosition(int32_t step, int32_t* x, int32_t* y) const {
  int32_t n = 0;
  const int32_t* curve = m_frameStyle ? m_frameStyle->FindEntry(0, 3, &n) : nullptr;
  // The entry is a count followed by that many percentages; a damaged entry
  // falls back to the default curve.
  if (!curve || n < 2 || curve[0] < 1 || curve[0] > n - 1) curve = window_cpp::kDefaultCurve;
  const int32_t count = curve[0];
  const int32_t* pct = curve + 1;
  int32_t c;
  if (m_placement[0]) {
    c = pct[step < 0 ? 0 : std::min(step, count - 1)];
  } else {
    c = 100 - pct[std::clamp(count - 1 - step, 0, count - 1)];
  }
  *x = m_placement[1] + (m_placement[3] - m_placement[1]) * c / 100;
  *y = m_placement[2] + (m_placement[4] - m_placement[2]) * c / 100;
}

// Moves the window to the given step at once, so it is not seen at its old position. Later steps
// come from Tick and need the window to be open.
void CInterfaceWindow::SetPlacement(int32_t direction, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                                    int32_t step) {
  m_placement[0] = direction;
  m_placement[1] = startX;
  m_placement[2] = startY;
  m_placement[3] = endX;
  m_placement[4] = endY;
  m_placement[5] = step;
  m_state |= WSTATE_PLACING;
  int32_t x, y;
  PlacementPosition(step, &x, &y);
  MoveTo(x, y);
}

// Null pointers are skipped. The values stay readable after the placement ends; the return value
// tells whether it is still running.
int32_t CInterfaceWindow::GetPlacement(int32_t* direction, int32_t* startX, int32_t* startY, int32_t* endX,
                                       int32_t* endY, int32_t* step) const {
  int32_t* outs[6] = {direction, startX, startY, endX, endY, step};
  for (int32_t i = 0; i < 6; ++i)
    if (outs[i]) *outs[i] = m_placement[i];
  return (m_state & WSTATE_PLACING) != 0;
}

// The last step is the count minus one, so the default curve ends at step 10. A large jump still
// lands exactly on the final position.
void CInterfaceWindow::StepPlacement(int32_t steps) {
  m_placement[5] += steps;
  int32_t x, y;
  PlacementPosition(m_placement[5], &x, &y);
  MoveTo(x, y);
  if (uint32_t(m_placement[5]) < uint32_t(PlacementSteps() - 1)) return;
  // Cleared before the message so that the handler can start another placement without it being
  // cancelled here.
  m_state &= ~WSTATE_PLACING;
  HandleMessage(WMSG_PLACEMENT_ENDED, 0, m_placement[0]);
}

// toEnd wins over toStart; with neither, the window stops where it stands. Nothing happens unless
// it is open and being placed.
void CInterfaceWindow::EndPlacement(int32_t toEnd, int32_t toStart, int32_t notify) {
  if (!(m_state & WSTATE_OPEN) || !(m_state & WSTATE_PLACING)) return;
  if (toEnd) MoveTo(m_placement[3], m_placement[4]);
  else if (toStart) MoveTo(m_placement[1], m_placement[2]);
  m_state &= ~WSTATE_PLACING;
  if (notify) HandleMessage(WMSG_PLACEMENT_ENDED, 0, m_placement[0]);
}

// The first rectangle replaces the unset one, which would otherwise pull the union to the screen
// origin. Later ones widen it: 10..50 and 40..90 give 10..90.
void CInterfaceWindow::ExtendHitRect(const RECT& rect) {
  if (m_hitRect.left == m_hitRect.right) {
    m_hitRect = rect;
    return;
  }
  m_hitRect.left = std::min(m_hitRect.left, rect.left);
  m_hitRect.top = std::min(m_hitRect.top, rect.top);
  m_hitRect.right = std::max(m_hitRect.right, rect.right);
  m_hitRect.bottom = std::max(m_hitRect.bottom, rect.bottom);
}

void CInterfaceWindow::RemoveBackground() {
  if (CInterfaceControl* c = GetControl(kBackgroundId)) c->Destroy();
}

void CInterfaceWindow::RemoveFramePieces(int32_t pieces, int32_t shade) {
  if (pieces)
    for (int32_t id = kFramePieceFirstId; id <= kFramePieceLastId; ++id)
      if (CInterfaceControl* c = GetControl(id)) c->Destroy();
  if (shade)
    if (CInterfaceControl* c = GetControl(kScreenShadeId)) c->Destroy();
}

void CInterfaceWindow::ShowFramePieces(int32_t pieces, int32_t shade) {
  for (int32_t id = kFramePieceFirstId; id <= kFramePieceLastId; ++id)
    if (CInterfaceControl* c = GetControl(id)) c->Show(pieces);
  if (CInterfaceControl* c = GetControl(kScreenShadeId)) c->Show(shade);
}

// Keeps the control as the dialog's own focus and makes the dialog the owner's focus, so input
// runs from the owner through the dialog to the control. Capture is left to the owner, which takes
// it for itself.
void CInterfaceDialog::SetFocusChild(CInterfaceElement* child, int32_t holdsMouse) {
  if (!child) {
    if (!m_focus) return;
    m_focus = UiRef<CInterfaceElement>();
    if (m_owner) m_owner->SetFocusChild(nullptr, 0);
    return;
  }
  SetStateBits(WSTATE_FOCUS_HOLDS_MOUSE, holdsMouse);
  if (child != m_focus.get()) {
    UiRef<CInterfaceElement> old = std::move(m_focus);
    if (old) old->Activate(0);
    m_focus = child;
    child->Activate(1);
  }
  if (m_owner) m_owner->SetFocusChild(this, holdsMouse);
}

// Messages go to the topmost window above the owner, past anything in between and past the
// dialog's own callback. Without an owner the answer is 0.
int32_t CInterfaceDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* root = dynamic_cast<CInterfaceWindow*>(GetRootWindow(m_owner));
  return root ? root->HandleMessage(message, wParam, lParam) : 0;
}

// Works on the state bit alone; neither the style bit nor the game pause is touched.
int32_t CInterfaceDialog::Show(int32_t show) {
  const int32_t wasVisible = !(m_state & WSTATE_HIDDEN);
  if (!!show == wasVisible) return wasVisible;
  SetStateBits(WSTATE_HIDDEN, !show);
  Refresh();
  return wasVisible;
}

// Shifts by the difference between the two corners, so repeating the call does not move the dialog
// further. A null owner detaches it in place.
void CInterfaceDialog::AttachToOwner(CInterfaceElement* owner) {
  m_owner = owner;
  if (!owner) return;
  const RECT client = owner->GetClientRect();
  MoveBy(client.left - m_rect.left, client.top - m_rect.top);
}
