// Windows, controls and the window manager: routing, capture, hover, update
// and the draw passes, on frame styles built in code.
#include <gtest/gtest.h>

#include <vector>

#include "ui/control.h"
#include "ui/interface_settings.h"
#include "ui/rich_text_escape.h"
#include "ui/window_manager.h"

namespace window_manager_test {

// Each test drives the interface code through its public calls and reads the outcome from return
// values and two global logs. Record, the callback of windows made by MakeWindow, appends to
// g_msgs, and a drawing hook installed by the fixture appends to g_drawn. The Ui fixture resets
// logs, screen size and scale before a test. It also holds a reference to the windows it
// registers, so a test can still query one after closing it. TearDown empties the manager before
// giving those references up.
struct Msg {
  CInterfaceWindow* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// In order of arrival, so back() is the latest message. Opening a window already logs here, which
// is why tests count one message of one window or clear the log first.
std::vector<Msg> g_msgs;
std::vector<CInterfaceElement*> g_drawn;
// What Record returns. It must be nonzero while a window opens, because a callback that answers 0
// to WMSG_OPEN makes Open fail; tests set it to 0 only afterwards.
int32_t g_answer = 1;

// Logs before answering, so a message the callback refuses is counted too.
int32_t Record(CInterfaceWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  g_msgs.push_back({w, m, wp, lp});
  return g_answer;
}
int32_t RefuseOpen(CInterfaceWindow*, uint32_t m, uintptr_t, intptr_t) { return m != WMSG_OPEN; }

// Adds the comparison as 0 or 1; both the window and the message must match.
int32_t Count(CInterfaceWindow* w, uint32_t message) {
  int32_t n = 0;
  for (const Msg& m : g_msgs) n += m.window == w && m.message == message;
  return n;
}

// A window with a settable draw layer.
class LayerWindow : public CInterfaceWindow {
 public:
  int32_t layer = 0;
  int32_t GetDrawLayer() override { return layer; }
};

class Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    // With scale 1 and a reference size equal to the screen, layout coordinates are screen pixels.
    // This is set again for each test because ScaleLayoutRectCentresAndAnchors changes it
    // globally.
    InitInterface(640, 480);
    SetInterfaceScale(1.0f, 1.0f);
    SetInterfaceReferenceSize(640, 480);
    // Borders: top 2, bottom 3, left 4, right 5.
    m_style.variants[0].pieces = {{0, 0, 0, 0}, {0, 0, 10, 2}, {0, 0, 10, 3}, {0, 0, 4, 10}, {0, 0, 5, 10}};
    // Copied only after the border pieces are filled in, so both styles have the same borders.
    m_hoverStyle = m_style;
    // Variant 16 is draw state 0x10, the hover state; having it is what lets a control with this
    // style become the hover element.
    m_hoverStyle.variants[16] = m_style.variants[0];
    m_plain.variants[0] = CFrameVariant{};
    // Only the third hook is set. It records the element instead of drawing, so the draw order can
    // be compared as a plain list.
    SetElementLayerDrawing(ElementLayerDrawing{nullptr, nullptr,
                                               [](CInterfaceElement* e, CElementLayer*, int32_t) {
                                                 g_drawn.push_back(e);
                                               },
                                               nullptr, nullptr});
    g_msgs.clear();
    g_drawn.clear();
    g_answer = 1;
  }
  // The order matters: windows leave the manager while m_windows still references them, and only
  // then are released. The last update runs with the clock at 0, so the next test counts its steps
  // from 0 and not from this test's clock.
  void TearDown() override {
    RemoveAllInterfaceWindows();
    for (CInterfaceWindow* w : m_windows) w->Release();
    SetElementLayerDrawing(ElementLayerDrawing{});
    SetInterfaceClock(0);
    UpdateInterface();
  }

  // A visible, unscaled window at the rectangle (inside its borders).
  template <class W = CInterfaceWindow>
  W* MakeWindow(RECT r, int32_t modal = 0, int32_t pauses = 0, uint32_t extraStyle = 0) {
    W* w = new W;
    // Registered before the checks below, so the window is released even if Create or Open fails.
    m_windows.push_back(w);
    EXPECT_TRUE(w->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED | WSTYLE_INSIDE_BORDERS | extraStyle, r, &m_plain));
    EXPECT_TRUE(w->Open(Record, 0, modal, pauses));
    return w;
  }
  // Returns a borrowed pointer: the creation reference is given up here and the parent keeps the
  // control alive. Don't release it, and don't use it after Destroy. Without a style the
  // borderless m_plain is used.
  CStaticControl* MakeControl(CInterfaceWindow* parent, RECT r, int32_t id, uint32_t state = 0,
                              const CFrameStyle* style = nullptr) {
    auto* c = new CStaticControl;
    EXPECT_TRUE(c->CreateControl(parent, r, style ? style : &m_plain, id, state));
    c->Refresh();
    c->Release();
    return c;
  }

  CFrameStyle m_style, m_hoverStyle, m_plain;
  std::vector<CInterfaceWindow*> m_windows;
};

// The borders take 4 + 5 = 9 in width and 2 + 3 = 5 in height, so 9 x 5 is the smallest rectangle
// m_style accepts. A fixed width is compared with the whole width, borders included.
TEST_F(Ui, SetRectChecksBordersAndFixedSize) {
  CFrameStyle fixed = m_style;
  fixed.fixedWidth = 20;
  struct Case {
    const char* name;
    const CFrameStyle* style;
    RECT rect;
    int32_t ok;
  } cases[] = {
      {"no style takes anything", nullptr, {10, 10, 5, 5}, 1},
      {"interior of 0 accepted", &m_style, {0, 0, 9, 5}, 1},
      {"too narrow for the borders", &m_style, {0, 0, 8, 5}, 0},
      {"too low for the borders", &m_style, {0, 0, 9, 4}, 0},
      {"fixed width matches", &fixed, {0, 0, 20, 5}, 1},
      {"fixed width differs", &fixed, {0, 0, 21, 5}, 0},
  };
  for (const Case& c : cases) {
    UiRef<CInterfaceElement> e = UiRef<CInterfaceElement>::Adopt(new CInterfaceElement);
    RECT before{1, 2, 3, 4};
    // Gives the element a known rectangle first, so a refused SetRect can be seen to leave it
    // unchanged.
    e->ResetLayers(before);
    EXPECT_EQ(c.ok, e->SetRect(c.rect, c.style)) << c.name;
    const RECT r = e->GetRect();
    const RECT want = c.ok ? c.rect : before;
    EXPECT_EQ(want.left, r.left) << c.name;
    EXPECT_EQ(want.right, r.right) << c.name;
    // Accepting a rectangle without a style leaves 0x1 alone; with a style, or after a refusal,
    // 0x40 is set as well.
    EXPECT_EQ(c.ok ? (c.style ? 0x41u : 0x1u) : 0x41u, e->GetFlags()) << c.name;
  }
  UiRef<CInterfaceElement> e = UiRef<CInterfaceElement>::Adopt(new CInterfaceElement);
  ASSERT_TRUE(e->SetRect({0, 0, 30, 30}, &m_style));
  // The client area is the rectangle less its borders: right 30 - 5 = 25, bottom 30 - 3 = 27.
  const RECT client = e->GetClientRect();
  EXPECT_EQ(4, client.left);
  EXPECT_EQ(2, client.top);
  EXPECT_EQ(25, client.right);
  EXPECT_EQ(27, client.bottom);
}

// Caption whose text and state the test sets.
class TextElement : public CInterfaceElement {
 public:
  CWString text;
  int32_t state = 0;
  // Goes up only when a layer is really built, which tells a reused layer from a new one.
  int32_t builds = 0;
  const CWString& GetText() override { return text; }
  int32_t GetDrawState() override { return state; }
  void BuildFrame(CElementLayer* l, CElementLayer* s) override {
    ++builds;
    CInterfaceElement::BuildFrame(l, s);
  }
};

TEST_F(Ui, RefreshReusesLayersAndKeepsFour) {
  UiRef<TextElement> e = UiRef<TextElement>::Adopt(new TextElement);
  // Gives each of the states 0 to 5 a frame variant to draw with.
  for (int32_t s = 0; s < 6; ++s) m_style.variants[s] = m_style.variants[0];
  ASSERT_TRUE(e->SetRect({0, 0, 40, 40}, &m_style));
  e->Refresh();
  e->state = 1;
  e->Refresh();
  e->state = 0;
  e->Refresh();  // exact match: brought to the front, not rebuilt
  EXPECT_EQ(2, e->builds);
  EXPECT_EQ(2, e->GetLayerCount());
  EXPECT_EQ(0, e->GetLayer(0)->drawState);
  e->text = u"x";
  e->Refresh();  // same state, other text: a new layer
  EXPECT_EQ(3, e->builds);
  // Three layers exist by now, and four more states would make seven; the count must stop at
  // kMaxElementLayers.
  for (int32_t s = 2; s < 6; ++s) {
    e->state = s;
    e->Refresh();
  }
  EXPECT_EQ(kMaxElementLayers, e->GetLayerCount());
  // A negative draw state means nothing to draw: the element is flagged hidden and no longer hit
  // by the mouse.
  e->state = -1;
  e->Refresh();
  EXPECT_TRUE(e->GetFlags() & ELEMENT_HIDDEN);
  EXPECT_EQ(0, e->HitTest(1, 1, 0));
}

TEST_F(Ui, ScaleLayoutRectCentresAndAnchors) {
  InitInterface(1024, 768);
  // 1024 / 640 and 768 / 480 are both 1.6, so the screen keeps the reference proportions and every
  // expected edge below is 1.6 times its input, whichever anchoring applies.
  SetInterfaceScale(1.6f, 1.6f);
  struct Case {
    RECT in;
    RECT out;
  } cases[] = {
      {{0, 0, 640, 100}, {0, 0, 1024, 160}},          // full width: centred
      {{0, 0, 320, 480}, {0, 0, 512, 768}},           // full height from 0: centred vertically
      {{40, 10, 640, 110}, {64, 16, 1024, 176}},      // ends at the reference width: right anchored
      {{100, 380, 200, 480}, {160, 608, 320, 768}},   // bottom anchored
      {{100, 100, 200, 200}, {160, 160, 320, 320}},   // plain
  };
  for (const Case& c : cases) {
    const RECT r = ScaleLayoutRect(c.in);
    EXPECT_EQ(c.out.left, r.left);
    EXPECT_EQ(c.out.top, r.top);
    EXPECT_EQ(c.out.right, r.right);
    EXPECT_EQ(c.out.bottom, r.bottom);
  }
  // Borders go outside, and centring uses the grown size.
  const RECT r = ComputeWindowRect({0, 0, 100, 100}, &m_style, WSTYLE_UNSCALED | WSTYLE_CENTRE_H);
  // The unscaled width 100 grows by the borders to 109, so left is (1024 - 109) / 2 = 457; the
  // height becomes 100 + 2 + 3 = 105.
  EXPECT_EQ((1024 - 109) / 2, r.left);
  EXPECT_EQ(109, r.right - r.left);
  EXPECT_EQ(105, r.bottom - r.top);
}

TEST_F(Ui, OpenCloseAndPause) {
  auto* refused = new CInterfaceWindow;
  m_windows.push_back(refused);
  ASSERT_TRUE(refused->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, {0, 0, 10, 10}, &m_plain));
  EXPECT_EQ(0, refused->Create(WSTYLE_VISIBLE, {0, 0, 10, 10}, &m_plain));
  // Asks for modal and pausing, yet a refused open must leave no trace: no list entry, no capture,
  // no pause.
  EXPECT_EQ(0, refused->Open(RefuseOpen, 0, 1, 1));
  EXPECT_EQ(0, GetInterfaceWindowCount());
  EXPECT_EQ(nullptr, GetInputCapture(nullptr));
  EXPECT_EQ(0, GetInterfaceGamePause());

  CInterfaceWindow* w = MakeWindow({0, 0, 100, 100}, 0, 1);
  EXPECT_EQ(1, GetInterfaceGamePause());
  // Show returns the previous visibility, hence 1 when hiding and 0 when showing again. The pause
  // follows visibility, not just being open.
  EXPECT_EQ(1, w->Show(0));
  EXPECT_EQ(0, GetInterfaceGamePause());
  EXPECT_EQ(0, w->Show(1));
  EXPECT_EQ(1, GetInterfaceGamePause());
  EXPECT_EQ(1, w->Close());
  // A second Close reports 0 and sends no further WMSG_CLOSED.
  EXPECT_EQ(0, w->Close());
  EXPECT_EQ(1, Count(w, WMSG_CLOSED));
  EXPECT_EQ(0, GetInterfaceGamePause());
  EXPECT_EQ(0, GetInterfaceWindowCount());
}

TEST_F(Ui, EscapeClosesOnlyWithCancelButton) {
  CInterfaceWindow* box = MakeWindow({0, 0, 100, 100}, 1);
  CInterfaceWindow* plain = MakeWindow({0, 0, 100, 100}, 1);
  int32_t result = -1;
  box->SetResultPointer(&result);
  // Escape picks this control's id, 7, as the dialog result.
  MakeControl(box, {10, 10, 20, 20}, 7);
  // Escape on a window without controls 2 and 7 does nothing.
  EXPECT_EQ(1, StandardDialogCallback(plain, 257, 0, 27));
  EXPECT_TRUE(plain->IsOpen());
  EXPECT_EQ(1, StandardDialogCallback(box, 257, 0, 27));
  EXPECT_EQ(7, result);
  EXPECT_FALSE(box->IsOpen());
}

TEST_F(Ui, PlacementCurveBothDirections) {
  CInterfaceWindow* w = MakeWindow({0, 0, 10, 10});
  w->SetPlacement(1, 0, 0, 100, 200, 0);
  EXPECT_EQ(0, w->GetRect().left);
  w->StepPlacement(1);
  // The first step of the curve is at 19 percent: 19 of 100 across and 38 of 200 down.
  EXPECT_EQ(19, w->GetRect().left);
  EXPECT_EQ(38, w->GetRect().top);
  // Direction 0 runs backwards: 100 minus the percentages from the end.
  w->SetPlacement(0, 0, 0, 100, 200, 0);
  EXPECT_EQ(0, w->GetRect().left);  // 100 - 100
  w->StepPlacement(1);
  EXPECT_EQ(1, w->GetRect().left);  // 100 - 99
  // Nine more steps make ten, which lands exactly on the target and ends the placement. The end is
  // reported once: the first placement, replaced after one step, reported none.
  w->StepPlacement(9);
  EXPECT_EQ(100, w->GetRect().left);
  EXPECT_FALSE(w->HasPlacement());
  EXPECT_EQ(1, Count(w, WMSG_PLACEMENT_ENDED));
  // A damaged curve (count beyond its entries) uses the default.
  CFrameStyle bad = m_plain;
  bad.variants[0].entries[3] = {50, 0, 100};
  auto* b = new CInterfaceWindow;
  m_windows.push_back(b);
  ASSERT_TRUE(b->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED, {0, 0, 10, 10}, &bad));
  // The last argument starts the curve at entry 3, the damaged one, so the fallback is used
  // straight away; the default curve gives 51 there.
  b->SetPlacement(1, 0, 0, 100, 0, 3);
  EXPECT_EQ(51, b->GetRect().left);
}

TEST_F(Ui, ModalHandOverAndCapture) {
  CInterfaceWindow* lower = MakeWindow({0, 0, 100, 100}, 1);
  CInterfaceWindow* upper = MakeWindow({0, 0, 100, 100}, 1);
  int32_t exclusive = 0;
  EXPECT_EQ(upper, GetInputCapture(&exclusive));
  EXPECT_EQ(1, exclusive);
  // Closing the upper modal window hands the exclusive capture back to the one beneath it.
  upper->Close();
  EXPECT_EQ(lower, GetInputCapture(&exclusive));
  EXPECT_EQ(1, exclusive);
  lower->Close();
  EXPECT_EQ(nullptr, GetInputCapture(nullptr));
}

TEST_F(Ui, RoutingTable) {
  CInterfaceWindow* left = MakeWindow({0, 0, 100, 100});
  CInterfaceWindow* right = MakeWindow({200, 0, 300, 100});
  // Opened last and covering both others, so it would receive their messages if hidden windows
  // were not skipped.
  CInterfaceWindow* hidden = MakeWindow({0, 0, 300, 100});
  hidden->Show(0);
  // A non-exclusive capture gets keys, the mouse goes to the window beneath.
  SetInputCapture(left, 0);
  // The point lies over the right window, yet the key goes to the left one, which holds the
  // capture.
  EXPECT_EQ(1, DispatchInterfaceMessage(256, {250, 50, 0, 0x1E, 0x4141}, 0));
  EXPECT_EQ(1, Count(left, 256));
  EXPECT_EQ(0, Count(right, 256));
  EXPECT_EQ(1, DispatchInterfaceMessage(513, {250, 50, 0, 0, 0}, 0));
  EXPECT_EQ(1, Count(right, 513));
  EXPECT_EQ(0, Count(left, 513));
  // The position is packed with y in the high 16 bits and x in the low ones.
  EXPECT_EQ(intptr_t((50 << 16) | 250), g_msgs.back().lParam);
  // Exclusive: the mouse too.
  SetInputCapture(left, 1);
  DispatchInterfaceMessage(528, {250, 50, 0, 0, 0}, 0);
  EXPECT_EQ(1, Count(left, 528));
  // Without a capture keys go to the topmost visible window that takes them;
  // the hidden one stays in the list but is skipped.
  SetInputCapture(nullptr, 0);
  g_msgs.clear();
  EXPECT_EQ(1, DispatchInterfaceMessage(257, {0, 0, 0, 0x1E, 0x41}, 0));
  EXPECT_EQ(0, Count(hidden, 257));
  EXPECT_EQ(1, Count(right, 257));
  EXPECT_EQ(3, GetInterfaceWindowCount());
  // Over no window: dropped.
  EXPECT_EQ(0, DispatchInterfaceMessage(513, {500, 400, 0, 0, 0}, 0));
  // Unrouted messages pass untouched.
  EXPECT_EQ(1, DispatchInterfaceMessage(999, {0, 0, 0, 0, 0}, 0));
}

TEST_F(Ui, WindowMouseFallsBackToCallbackAndDropsFocus) {
  CInterfaceWindow* w = MakeWindow({0, 0, 100, 100});
  CStaticControl* c = MakeControl(w, {10, 10, 20, 20}, 5, CSTATE_STATIC_MOUSE);
  // Focusing a control also gives its window the input capture.
  c->Focus(0);
  EXPECT_EQ(c, w->GetFocusChild(nullptr));
  EXPECT_EQ(w, GetInputCapture(nullptr));
  // A click on the control reaches the callback with its id.
  DispatchInterfaceMessage(513, {15, 15, 0, 0, 0}, 0);
  EXPECT_EQ(5u, g_msgs.back().wParam);
  // Clicking an empty part of a non-modal window that the callback refuses
  // drops the focus and gives up the capture.
  g_answer = 0;
  EXPECT_EQ(0, DispatchInterfaceMessage(513, {50, 50, 0, 0, 0}, 0));
  EXPECT_EQ(nullptr, w->GetFocusChild(nullptr));
  EXPECT_EQ(nullptr, GetInputCapture(nullptr));
  // A static text without mouse input is transparent.
  CStaticControl* text = MakeControl(w, {30, 30, 40, 40}, 6);
  EXPECT_EQ(nullptr, w->ChildFromPoint(35, 35, 1));
  // Destroying the focus child clears the window's focus.
  c->Focus(1);
  // The control may be gone after this, so the checks below ask only the window.
  c->Destroy();
  EXPECT_EQ(nullptr, w->GetFocusChild(nullptr));
  EXPECT_EQ(nullptr, w->GetControl(5));
  EXPECT_EQ(text, w->GetControl(6));
  CWString s;
  EXPECT_EQ(0, w->GetControlText(99, &s));
}

TEST_F(Ui, ControlHoverStateAndLabel) {
  CInterfaceWindow* w = MakeWindow({0, 0, 100, 100});
  CStaticControl* plain = MakeControl(w, {10, 10, 20, 20}, 1, CSTATE_STATIC_MOUSE | CSTATE_HOVER | 0x4);
  EXPECT_EQ(0x4, plain->GetDrawState());  // no hover variant: drawn as without hover
  CStaticControl* hover = MakeControl(w, {30, 10, 40, 20}, 2, CSTATE_STATIC_MOUSE, &m_hoverStyle);
  auto* label = new CStaticControl;
  ASSERT_TRUE(label->CreateControl(w, {0, 0, 5, 5}, &m_plain, -1, 0));
  hover->SetLabel(label);
  // Released only once the parent and the hovered control have been given the label.
  label->Release();
  // Hiding a control hides its label and blocks it from appearing; showing the control lifts the
  // block but does not bring the label back.
  hover->Show(0);
  EXPECT_FALSE(label->IsVisible());
  EXPECT_TRUE(label->GetState() & CSTATE_NO_LABEL_HOVER);
  hover->Show(1);
  EXPECT_FALSE(label->IsVisible());  // waits for the pointer to rest again
  EXPECT_FALSE(label->GetState() & CSTATE_NO_LABEL_HOVER);

  // Hover follows the pointer and is dropped after a pass without movement.
  DispatchMouseMove(35, 15, 0);
  EXPECT_EQ(hover, GetHoverElement());
  EXPECT_EQ(0x10, hover->GetDrawState());
  // This first pass uses up the movement, so the hover survives it; the second pass finds none and
  // drops it.
  UpdateInterface();
  EXPECT_EQ(hover, GetHoverElement());
  UpdateInterface();
  EXPECT_EQ(nullptr, GetHoverElement());
  EXPECT_EQ(0, hover->GetDrawState());
  // A control without a hover variant never becomes the hover element.
  DispatchMouseMove(15, 15, 0);
  EXPECT_EQ(nullptr, GetHoverElement());
}

// Counts the steps it is ticked by.
class TickWindow : public CInterfaceWindow {
 public:
  std::vector<int32_t> ticks;
  void Tick(int32_t steps) override {
    ticks.push_back(steps);
    // The base class still has to run, so that the override only observes the ticking.
    CInterfaceWindow::Tick(steps);
  }
};

TEST_F(Ui, UpdateTicksAtMostThreeSteps) {
  auto* w = MakeWindow<TickWindow>({0, 0, 10, 10});
  SetInterfaceClock(1);
  UpdateInterface();
  // The clock jumps 99 steps but only 3 are ticked. The rest are dropped, not caught up: the next
  // update ticks nothing.
  SetInterfaceClock(100);
  UpdateInterface();
  UpdateInterface();  // clock unchanged: no tick
  EXPECT_EQ((std::vector<int32_t>{1, 3}), w->ticks);
  // Three messages for three updates, although only two of them ticked, with four steps in total.
  EXPECT_EQ(3, Count(w, WMSG_TIMER));
}

TEST_F(Ui, DrawPasses) {
  auto* below = MakeWindow<LayerWindow>({0, 0, 10, 10});
  // Pauses the game and covers the screen, so the window beneath it is left out of the draw pass
  // until it closes.
  auto* pausing = MakeWindow<LayerWindow>({0, 0, 640, 480}, 0, 1);
  auto* above = MakeWindow<LayerWindow>({0, 0, 10, 10});
  auto* tooltip = MakeWindow<LayerWindow>({0, 0, 10, 10});
  auto* high = MakeWindow<LayerWindow>({0, 0, 10, 10});
  // Layer 10 is drawn only in pass 1, while layers 0 and 2 belong to pass 0.
  tooltip->layer = 10;
  high->layer = 2;
  high->Refresh();
  DrawInterfaceWindows(0);
  EXPECT_EQ((std::vector<CInterfaceElement*>{pausing, above, high}), g_drawn);
  g_drawn.clear();
  DrawInterfaceWindows(1);
  EXPECT_EQ((std::vector<CInterfaceElement*>{tooltip}), g_drawn);
  g_drawn.clear();
  pausing->Close();
  DrawInterfaceWindows(0);
  EXPECT_EQ((std::vector<CInterfaceElement*>{below, above, high}), g_drawn);
}

TEST_F(Ui, WindowListOrdering) {
  CInterfaceWindow* a = MakeWindow({0, 0, 10, 10});
  CInterfaceWindow* b = MakeWindow({0, 0, 10, 10});
  CInterfaceWindow* c = MakeWindow({0, 0, 10, 10});
  // Index 0 is the bottom. From a b c the calls give b c a, then a b c, then b c a, then a b c
  // again; removing what lies below b finally closes a.
  BringInterfaceWindowToTop(a);
  EXPECT_EQ(a, GetInterfaceWindow(2));
  EXPECT_EQ(3, GetInterfaceWindowCount());
  SendInterfaceWindowToBottom(a);
  EXPECT_EQ(a, GetInterfaceWindow(0));
  PlaceInterfaceWindowAbove(a, c);
  EXPECT_EQ(a, GetInterfaceWindow(2));
  PlaceInterfaceWindowBelow(a, b);
  EXPECT_EQ(a, GetInterfaceWindow(0));
  EXPECT_EQ(nullptr, GetInterfaceWindow(3));
  EXPECT_EQ(1, RemoveInterfaceWindowsBelow(b));
  EXPECT_EQ(b, GetInterfaceWindow(0));
  EXPECT_FALSE(a->IsOpen());
}

TEST_F(Ui, DialogPassesMessagesToItsOwner) {
  CInterfaceWindow* owner = MakeWindow({100, 100, 300, 300});
  auto* page = new CInterfaceDialog;
  m_windows.push_back(page);
  ASSERT_TRUE(page->Create(WSTYLE_VISIBLE | WSTYLE_UNSCALED | WSTYLE_INSIDE_BORDERS, {0, 0, 50, 50}, &m_plain));
  // Attaching moves the page by the owner's position: left 0 becomes 100.
  page->AttachToOwner(owner);
  EXPECT_EQ(100, page->GetRect().left);
  EXPECT_EQ(owner, GetRootWindow(page));
  owner->AddChild(page);
  page->Refresh();
  // Control rectangles are in screen coordinates, so this one lies inside the page, which now
  // spans 100 to 150.
  CStaticControl* c = MakeControl(page, {110, 110, 120, 120}, 9, CSTATE_STATIC_MOUSE);
  // A click on the page's control reaches the owner's callback with its id.
  DispatchInterfaceMessage(528, {115, 115, 0, 0, 0}, 0);
  // Must stop the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(g_msgs.empty());
  EXPECT_EQ(owner, g_msgs.back().window);
  EXPECT_EQ(9u, g_msgs.back().wParam);
  // Focus inside the page makes the page the owner's focus child.
  c->Focus(0);
  EXPECT_EQ(page, owner->GetFocusChild(nullptr));
  // Clearing the page's focus also clears the owner's focus child.
  page->SetFocusChild(nullptr, 0);
  EXPECT_EQ(nullptr, owner->GetFocusChild(nullptr));
  // Hiding the page leaves the game-pause flag alone.
  EXPECT_EQ(1, page->Show(0));
  EXPECT_FALSE(page->IsVisible());
}

TEST(RichTextEscape, OutsideTextCannotOpenTags) {
  const char16_t* cases[] = {u"", u"plain", u"<0xFF0000>red<*>", u"<<>", u"a<b", u"<"};
  for (const char16_t* in : cases) {
    // Escaping and then stripping must give back the input exactly. If a "<" could still open a
    // tag, a text such as "<0xFF0000>red<*>" would lose its tags in StripMarkup.
    CWString text = EscapeRichText(CWString(in));
    StripMarkup(&text);
    EXPECT_EQ(std::u16string(in), std::u16string(text.c_str()));
  }
}

}  // namespace window_manager_test
