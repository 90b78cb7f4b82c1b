// Message boxes: buttons and their answers, the default button, Escape, the
// pause of system-modal boxes, the box's size and the single screen shade.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ui/ui_controls_support.h"
#include "ui/button.h"
#include "ui/dialog_frame.h"
#include "ui/message_box.h"

namespace {

// Captions as a language table gives them: "translateDialogButtonYes" is "Yes".
void ShortCaptions(CWString& out, const char* key) {
  const char* prefix = "translateDialogButton";
  // A key without the prefix passes through whole, so other texts keep their key as caption.
  const char* text = std::strncmp(key, prefix, std::strlen(prefix)) == 0 ? key + std::strlen(prefix) : key;
  out = CString(text).ToWide();
}

// The translation callback and the game hooks are global, so TearDown resets both to keep them
// from reaching later tests. The callback is set before the base class's SetUp runs.
class MessageBoxTest : public uitest::ControlTest {
 protected:
  void SetUp() override {
    SetTranslateCallback(ShortCaptions);
    ControlTest::SetUp();
  }
  void TearDown() override {
    SetTranslateCallback(nullptr);
    SetInterfaceGameHooks(InterfaceGameHooks{});
    ControlTest::TearDown();
  }
  static void Escape() { Key(257, 27, 0); }
  // The button must exist, as the control is used unchecked. Its rectangle is copied first because
  // the click may close the box.
  static void Press(CInterfaceWindow* box, int32_t id) {
    const RECT r = box->GetControl(id)->GetRect();
    Click(CX(r), CY(r));
  }
  // Gives null both for a missing id and for a control that is not a button, so callers check the
  // result.
  static CButtonControl* Button(CInterfaceWindow* box, int32_t id) {
    return dynamic_cast<CButtonControl*>(box->GetControl(id));
  }
};

TEST_F(MessageBoxTest, ButtonSetsDefaultsAndEscape) {
  // The ids stand in display order from left to right. Adding 0x100 to a type moves the default to
  // the second button: 4 has 6 as default, 0x104 has 7.
  const struct {
    const char* name;
    uint32_t type;
    std::vector<int32_t> ids;
    int32_t defaultId;
    int32_t escapeAnswer;  // -1: Escape leaves the box open
  } cases[] = {
      {"yes/no", 4, {6, 7}, 6, 7},
      {"yes/no, second default", 0x104, {6, 7}, 7, 7},
      {"ok", 0, {1}, 1, -1},
      {"ok/cancel", 1, {1, 2}, 1, 2},
      {"yes/no/cancel", 3, {6, 7, 2}, 6, 2},
      {"abort/retry/ignore", 2, {3, 4, 5}, 3, -1},
      {"no buttons (6): as OK, Escape answers", 6, {1}, 1, 1},
      {"no buttons (9): as OK, Escape answers", 9, {1}, 1, 1},
  };
  for (const auto& c : cases) {
    // Starts at 99 so that the check for -1 proves the call itself marks the answer as still open.
    int32_t answer = 99;
    CInterfaceWindow* box = ShowMessageBox(CWString(u"Question?"), c.type, nullptr, &answer, nullptr, 0, 0, 0);
    ASSERT_NE(nullptr, box) << c.name;
    EXPECT_EQ(-1, answer) << c.name;
    int32_t left = -1;
    for (int32_t id : c.ids) {
      CButtonControl* b = Button(box, id);
      ASSERT_NE(nullptr, b) << c.name << " id " << id;
      EXPECT_GT(b->GetRect().left, left) << c.name << ": display order";
      left = b->GetRect().left;
      EXPECT_EQ(id == c.defaultId ? BUTTON_DEFAULT_PUSH : BUTTON_PUSH, b->GetKind()) << c.name << " id " << id;
    }
    // Escape may close the box; this reference keeps the object valid for the IsOpen calls that
    // follow.
    UiRef<CInterfaceWindow> keep(box);
    Escape();
    EXPECT_EQ(c.escapeAnswer, answer) << c.name;
    EXPECT_EQ(c.escapeAnswer == -1, box->IsOpen() != 0) << c.name;
    // Boxes that ignore Escape are closed by their last button, such as 5 for abort/retry/ignore,
    // so none stays open into the next case.
    if (box->IsOpen()) {
      Press(box, c.ids.back());
      EXPECT_EQ(c.ids.back(), answer) << c.name;
      EXPECT_FALSE(box->IsOpen()) << c.name;
    }
  }
}

TEST_F(MessageBoxTest, BoxIsModalCentredAndSizedByTextAndButtons) {
  int32_t answer = 0;
  CInterfaceWindow* small = CreateMessageBox(CWString(u"Hi"), 4, nullptr, &answer, nullptr, nullptr, 0);
  ASSERT_NE(nullptr, small);
  EXPECT_TRUE(small->IsModal());
  // A copy, because it is compared with the big box after the small one has been answered.
  const RECT s = small->GetRect();
  EXPECT_EQ(640 - s.right, s.left);  // centred
  const int32_t yesWidth = small->GetControl(6)->GetRect().right - small->GetControl(6)->GetRect().left;
  EXPECT_GE(small->GetClientRect().right - small->GetClientRect().left, 3 * (yesWidth - 8));  // never below 3 widths
  Press(small, 6);
  EXPECT_EQ(6, answer);

  CWString wide;
  // Twelve times 12 characters give a 144-character text, enough to widen the box well beyond its
  // minimum.
  for (int i = 0; i < 12; ++i) wide += u"a long line ";
  CInterfaceWindow* big = CreateMessageBox(wide, 4, nullptr, &answer, nullptr, nullptr, 0);
  ASSERT_NE(nullptr, big);
  EXPECT_GT(big->GetRect().right - big->GetRect().left, s.right - s.left + 200);
  const RECT text = big->GetControl(-1)->GetRect();
  EXPECT_LE(big->GetClientRect().left, text.left);
  EXPECT_GE(big->GetClientRect().right, text.right);
  Press(big, 7);
  EXPECT_EQ(7, answer);
}

TEST_F(MessageBoxTest, SystemModalPausesOnlyWhenAGameMayPause) {
  // The hooks are lambdas without captures, so they can only reach static variables. These outlive
  // the test and are therefore reset at the start.
  static int32_t pauses = 0, resumes = 0, mayPause = 0;
  pauses = resumes = mayPause = 0;
  InterfaceGameHooks hooks{};
  hooks.shouldPauseForMessageBox = [] { return mayPause; };
  hooks.pauseGame = [](int32_t on) { ++(on ? pauses : resumes); };
  SetInterfaceGameHooks(hooks);
  int32_t answer = 0;
  CInterfaceWindow* box = ShowMessageBox(CWString(u"No game"), 0x1000, nullptr, &answer, nullptr, 0, 0, 0);
  ASSERT_NE(nullptr, box);
  // No pause took place, so the box must not carry the flag that would resume the game on closing.
  EXPECT_FALSE(box->GetState() & WSTATE_RESUME_ON_CLOSE);
  Press(box, 1);
  EXPECT_EQ(0, pauses + resumes);

  mayPause = 1;
  // 0x1004 joins the system-modal bit 0x1000 with the yes/no set 4, which is why Escape answers 7
  // below.
  box = ShowMessageBox(CWString(u"Game"), 0x1004, nullptr, &answer, nullptr, 0, 0, 0);
  ASSERT_NE(nullptr, box);
  // The flag remembers that this box paused the game, and closing it by Escape gives exactly one
  // resume.
  EXPECT_TRUE(box->GetState() & WSTATE_RESUME_ON_CLOSE);
  EXPECT_EQ(1, pauses);
  Escape();
  EXPECT_EQ(7, answer);
  EXPECT_EQ(1, resumes);
}

TEST_F(MessageBoxTest, NoSecondShadeOverAShadedWindow) {
  SchemeDesc d = uitest::DemoScheme();
  SchemeSection s;
  s.name = "messageBox";
  s.lines = {"scaleX = 640", "scaleY = 480", "background = Interface\\shade.bmp",
             "messagebox = Interface\\frame.dds 8,8,56,56 0,0,8,8 56,0,64,8 0,56,8,64 56,56,64,64 8,0,56,8 "
             "8,56,56,64 0,8,8,56 56,8,64,56 0,0,0,0 0,0,0,0"};
  d.sections.push_back(s);
  // The running scheme is replaced by the demo scheme plus a message box section with a shade
  // background and a frame.
  UnloadInterfaceScheme();
  ASSERT_TRUE(uitest::LoadScheme(d));
  // Without a device no shade picture loads: a stand-in shade control marks
  // the window below as shaded.
  auto* mark = new CTextureControl;
  ASSERT_TRUE(mark->Create(0, RECT{0, 0, 640, 480}, nullptr, window, kScreenShadeId, PLACE_POPUP));
  mark->Release();
  int32_t answer = 0;
  CInterfaceWindow* box = ShowMessageBox(CWString(u"Second"), 0, nullptr, &answer, nullptr, 0, 1, 1);
  ASSERT_NE(nullptr, box);
  // The shade belongs to the window below, so the box must not have one of its own; two would
  // darken the screen twice.
  EXPECT_EQ(nullptr, box->GetControl(kScreenShadeId));
  EXPECT_NE(nullptr, box->GetControl(27330));  // framed all the same
  EXPECT_NE(nullptr, box->GetControl(27338));
  Press(box, 1);
  EXPECT_EQ(1, answer);
}

}  // namespace
