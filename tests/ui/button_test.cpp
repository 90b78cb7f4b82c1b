// Buttons: click timing and distance, pressed tracking, radio groups,
// hotkeys, double-click releases; group boxes and check-box captions as the
// creation lays them out.
#include "tests/ui/ui_controls_support.h"
#include "ui/button.h"
#include "ui/game_controls.h"

namespace button_test {


constexpr uint32_t kVisible = WS_VISIBLE_STYLE | WS_POPUP_STYLE;

class Buttons : public uitest::ControlTest {
 protected:
  template <class T = CButtonControl>
  T* Make(const char16_t* caption, uint32_t style, const RECT& r, int32_t id) {
    auto* b = new T;
    EXPECT_TRUE(b->CreateButton(CWString(caption), kVisible | style, 0, r, window, id, nullptr));
    b->Release();
    return b;
  }
};

TEST_F(Buttons, ClickTimingAndDistance) {
  CButtonControl* b = Make(u"&Go", 0, RECT{100, 100, 180, 124}, 7);
  ASSERT_EQ(b->GetKind(), uint32_t(BUTTON_PUSH));
  // Press, leave (the pressed look follows), come back, release: a click.
  Send(513, 120, 110, 1);
  EXPECT_TRUE(b->GetState() & CSTATE_PRESSED);
  Send(512, 300, 300, 1);
  EXPECT_FALSE(b->GetState() & CSTATE_PRESSED);
  Send(512, 120, 110, 1);
  EXPECT_TRUE(b->GetState() & CSTATE_PRESSED);
  Send(514, 120, 110);
  EXPECT_EQ(Count(WMSG_COMMAND), 1);
  EXPECT_EQ(window->GetFocusChild(nullptr), nullptr);

  struct Row {
    const char* name;
    uint32_t wait;
    int32_t x;
    int32_t clicks;
  };
  const Row rows[] = {
      {"9 units later, near", 9, 250, 1},
      {"10 units later, near", 10, 250, 0},
      {"at once, beyond the grown rectangle", 0, 290, 0},
  };
  for (const Row& row : rows) {
    uitest::Messages().clear();
    SetInterfaceClock(1000);
    Send(513, 120, 110, 1);
    SetInterfaceClock(1000 + row.wait);
    Send(514, row.x, 110);
    EXPECT_EQ(Count(WMSG_COMMAND), row.clicks) << row.name;
    EXPECT_FALSE(b->GetState() & CSTATE_PRESSED) << row.name;
  }
}

TEST_F(Buttons, RadioGroupsAndReselection) {
  // Two groups of automatic radio buttons: 1-3 and 4-5.
  CButtonControl* r[5];
  for (int32_t i = 0; i < 5; ++i) {
    const uint32_t group = (i == 0 || i == 3) ? uint32_t(WS_GROUP_STYLE) : 0u;
    r[i] = Make(u"", 9 | group, RECT{20, 20 + 30 * i, 36, 36 + 30 * i}, 10 + i);
    ASSERT_TRUE(r[i]->IsRadio());
  }
  Click(28, 28 + 30 * 4);  // second group
  Click(28, 28 + 30 * 1);
  Click(28, 28 + 30 * 2);
  const int32_t checked[5] = {0, 0, 1, 0, 1};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(r[i]->IsChecked(), checked[i]) << "radio " << i;
  EXPECT_EQ(Count(WMSG_COMMAND), 3);
  // Clicking the selected one again: 245 and no message 0.
  Click(28, 28 + 30 * 2);
  EXPECT_EQ(Count(245), 1);
  EXPECT_EQ(Count(WMSG_COMMAND), 3);
}

TEST_F(Buttons, CheckBoxDoubleClickReleaseTogglesWithoutMessage) {
  CButtonControl* c = Make(u"Sound", 3, RECT{20, 20, 200, 36}, 3);
  Click(28, 28);
  EXPECT_TRUE(c->IsChecked());
  Send(513, 28, 28, 1);
  Send(514, 28, 28, 0x80);
  EXPECT_FALSE(c->IsChecked());
  EXPECT_EQ(Count(WMSG_COMMAND), 1);
  // The caption is part of the hit area.
  Click(150, 28);
  EXPECT_TRUE(c->IsChecked());
}

TEST_F(Buttons, Hotkeys) {
  struct Row {
    const char16_t* caption;
    int32_t hotkey;
  };
  const Row rows[] = {{u"&Apply", 'a'}, {u"Save &as", 'a'}, {u"Ends&", -1}, {u"No key", -1}};
  for (const Row& row : rows) EXPECT_EQ(GetHotkey(CWString(row.caption)), row.hotkey);

  CButtonControl* ok = Make(u"OK", 1, RECT{20, 20, 100, 44}, 1);
  CButtonControl* box = Make(u"&Music", 3, RECT{20, 60, 200, 76}, 2);
  // Enter presses the default push button, never the check box.
  Key(256, 0x0D, 13);
  EXPECT_TRUE(ok->GetState() & CSTATE_PRESSED);
  Key(257, 0x0D, 13);
  ASSERT_NE(Last(WMSG_COMMAND), nullptr);
  EXPECT_EQ(Last(WMSG_COMMAND)->id, 1);
  EXPECT_FALSE(box->IsChecked());
  // The hotkey toggles the check box; disabled, it does nothing.
  Key(256, 'M', 'M');
  Key(257, 'M', 'M');
  EXPECT_TRUE(box->IsChecked());
  box->Enable(0);
  Key(256, 'M', 'm');
  EXPECT_FALSE(box->GetState() & CSTATE_PRESSED);
}

TEST_F(Buttons, FocusedButtonMatchesTheKeyWordsCharacter) {
  CButtonControl* b = Make(u"&Quit", 0, RECT{20, 20, 100, 44}, 4);
  window->SetFocusChild(b, 0);
  // 'Q' has virtual key 0x51 ('Q'), character 'q': the character decides,
  // the virtual key in the low byte does not.
  EXPECT_EQ(b->OnKeyDown(0x51 | (uint32_t('q') << 8), 0), 1);
  EXPECT_TRUE(b->GetState() & CSTATE_PRESSED);
  b->OnKeyUp(0x51, 0);
  EXPECT_EQ(Count(WMSG_COMMAND), 1);
  EXPECT_EQ(b->OnKeyDown(0x71 /* 'q' as a virtual key */, 0), 0);
}

TEST_F(Buttons, GameButtonIgnoresPressesWhileChecked) {
  auto* g = Make<CGameButton>(u"Build", 0, RECT{20, 20, 100, 44}, 5);
  g->SetCheck(1);
  Click(40, 30);
  EXPECT_EQ(Count(WMSG_COMMAND), 0);
  g->SetCheck(0);
  Click(40, 30);
  EXPECT_EQ(Count(WMSG_COMMAND), 1);
}

TEST_F(Buttons, ValueButtonBlinksWhileItHasAValue) {
  auto* v = Make<CValueButton>(u"Queue", 0, RECT{20, 20, 100, 44}, 6);
  v->SetValue(5);
  std::vector<int32_t> seen;
  for (uint32_t t = 100; t <= 140; t += 5) {
    SetInterfaceClock(t);
    v->Draw();
    seen.push_back(v->IsChecked());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 0, 0, 1, 1, 0}));
  v->SetValue(0);
  SetInterfaceClock(200);
  v->Draw();
  EXPECT_FALSE(v->IsChecked());
}

TEST_F(Buttons, CheckBoxWithLeftTextKeepsTheBoxAtTheRight) {
  CButtonControl* c = Make(u"Left", 2 | BS_LEFTTEXT_STYLE, RECT{20, 20, 220, 36}, 8);
  EXPECT_EQ(c->GetRect().right, 220);
  EXPECT_EQ(c->GetRect().right - c->GetRect().left, 16);
  ASSERT_NE(c->GetPartner(), nullptr);
  EXPECT_EQ(c->GetPartner()->GetRect().left, 20);
  EXPECT_EQ(c->GetPartner()->GetRect().right, c->GetRect().left - 1);
  EXPECT_EQ(c->GetCaption(), CWString(u"Left"));
  EXPECT_EQ(window->GetChildCount(), 1) << "the caption is not a child of the window";
}

TEST_F(Buttons, GroupBoxLayout) {
  // Without a caption: one line from the client left to the client right,
  // the two corners in the same band.
  CButtonControl* plain = Make(u"", 7, RECT{20, 20, 220, 120}, 20);
  const RECT box = plain->GetRect();
  const RECT client = plain->GetClientRect();
  ASSERT_NE(plain->GetPart(2), nullptr);
  EXPECT_EQ(plain->GetPart(3), nullptr);
  EXPECT_EQ(plain->GetPart(2)->GetRect().left, client.left);
  EXPECT_EQ(plain->GetPart(2)->GetRect().right, client.right);
  EXPECT_EQ(plain->GetPart(2)->GetRect().bottom, box.top);
  ASSERT_NE(plain->GetPart(0), nullptr);
  EXPECT_EQ(plain->GetPart(0)->GetRect().left, box.left);
  EXPECT_EQ(plain->GetPart(1)->GetRect().right, box.right);

  // Centred caption: the line is split around it; the caption's middle is
  // the top of the line band.
  CButtonControl* titled = Make(u"Options", 7 | BS_CENTER_STYLE, RECT{300, 20, 500, 120}, 21);
  CInterfaceControl* caption = titled->GetPartner();
  ASSERT_NE(caption, nullptr);
  const RECT cap = caption->GetRect();
  EXPECT_NEAR((cap.left + cap.right) / 2, 400, 1);
  const RECT left = titled->GetPart(2)->GetRect(), right = titled->GetPart(3)->GetRect();
  EXPECT_EQ(left.right, cap.left);
  EXPECT_EQ(right.left, cap.right);
  EXPECT_EQ(left.top, cap.top + (cap.bottom - cap.top) / 2);
  EXPECT_EQ(titled->GetRect().top, left.bottom);
  // Group boxes never take the mouse.
  Click(400, 80);
  EXPECT_EQ(uitest::Messages().size(), size_t(3)) << "only the window's own mouse messages";
  for (const uitest::Message& m : uitest::Messages()) EXPECT_EQ(m.id, 0);
}

}  // namespace button_test
