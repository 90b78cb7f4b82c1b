// The input method through the platform's fake text-input backend: the
// composition line and its colours, commit, the Enter that ends a
// composition, swallowed keys, candidates, and text that keys typed.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/text_input.h"
#include "platform/window/window.h"
#include "tests/ui/ui_controls_support.h"
#include "ui/edit.h"
#include "ui/ime.h"
#include "ui/list_box.h"
#include "ui/rich_text.h"

namespace ime_test_cpp {

using uitest::ControlTest;
using uitest::Messages;

std::u16string U(const CWString& s) { return std::u16string(s.c_str(), size_t(s.GetLength())); }

class ImeTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    InstallInterfaceDrawing();
    // Two windows are in play: main is the platform window that receives the input method's
    // messages, while window is the interface window that owns the edit.
    main = CreateMainWindow("ime", 0, 0, 640, 480, 0, nullptr);
    ASSERT_NE(main, nullptr);
    InstallImeWindowHook(main);
    edit = CreateEditControl(WS_POPUP_STYLE | WS_VISIBLE_STYLE | 0x80, RECT{20, 20, 420, 60}, window, 7, nullptr);
    ASSERT_NE(edit, nullptr);
    // Focusing the edit starts text input and makes its context the active one, which Line and the
    // tests rely on.
    edit->Focus(0);
    Messages().clear();
  }
  void TearDown() override {
    // The input method's state is dropped while the main window still exists; the fake backend is
    // reset once that window is gone.
    ResetImeState();
    DestroyWindow(main);
    TextInputFeed_Reset();
    SetElementLayerDrawing(ElementLayerDrawing{});
    ControlTest::TearDown();
  }
  // The TextInput_Post functions only queue their messages, so a test has to pump before it looks
  // at the effect. PeekMessageA returns at once when the queue is empty, so the loop ends.
  static void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  int32_t Type(uint32_t vk, char16_t c) { return edit->OnKeyDown(vk | (uint32_t(c) << 8), 0); }
  // Looks the context up on each call because it is null once the edit has lost the focus.
  CStaticControl* Line() { return GetActiveImeContext()->GetCompositionLine(); }

  HWND main = nullptr;
  CEditControl* edit = nullptr;
};

TEST_F(ImeTest, CompositionShowsWhiteWithTheTargetClauseYellow) {
  ASSERT_NE(GetActiveImeContext(), nullptr);
  EXPECT_TRUE(TextInput_IsActive());
  TextInput_PostEditing(main, "\xE3\x81\x8B\xE3\x81\xAA", 0, 0);  // "kana"
  Pump();
  ASSERT_TRUE(Line()->IsVisible());
  EXPECT_EQ(U(Line()->GetText()), u"<0xFFFFFFFF>\u304B\u306A<*>");
  TextInput_PostEditing(main, "a<c", 1, 1);
  Pump();
  // The clause starts at 1 and is 1 long, so just the '<' is yellow. It is written as "<<>" to
  // keep the rich text from reading it as the start of a tag.
  EXPECT_EQ(U(Line()->GetText()), u"<0xFFFFFFFF>a<0xFFFFFF00><<><0xFFFFFFFF>c") << "typed '<' is not markup";
  // The line sits at the caret inside the edit's client area.
  const RECT c = edit->GetClientRect(), l = Line()->GetRect();
  // The edit is still empty, so its caret is at the top left corner of the client area.
  EXPECT_EQ(l.left, c.left);
  EXPECT_EQ(l.top, c.top);
  EXPECT_GT(l.right - l.left, 0);
  // Switching to a layout without composition hides it.
  SendMessageA(main, WM_INPUTLANGCHANGEREQUEST, 0, 0);
  EXPECT_FALSE(Line()->IsVisible());
}

TEST_F(ImeTest, CommitInsertsTheResultAndTheEnterThatEndedItIsSwallowed) {
  TextInput_PostEditing(main, "kanji", 0, 5);
  Pump();
  // The result of 1 says the key was handled, yet the edit stays empty.
  EXPECT_EQ(Type('X', u'x'), 1) << "keys go to the input method while composing";
  EXPECT_TRUE(edit->GetEditText().IsEmpty());
  TextInput_PostText(main, "\xE6\xBC\xA2\xE5\xAD\x97");
  Pump();
  EXPECT_EQ(U(edit->GetEditText()), u"\u6F22\u5B57");
  EXPECT_EQ(edit->GetCaret(), 2);
  EXPECT_FALSE(ImeIsComposing());
  EXPECT_FALSE(Line()->IsVisible());
  // The Enter that accepted the text also arrives as a key press. It is held back until
  // ImeInputPassDone ends the pass; after that, Enter sends 1281 again.
  Type(0x0D, 13);
  EXPECT_EQ(uitest::ControlTest::Count(1281), 0) << "the Enter that accepted the composition";
  ImeInputPassDone();
  Type(0x0D, 13);
  EXPECT_EQ(uitest::ControlTest::Count(1281), 1) << "the next Enter reaches the edit";
}

TEST_F(ImeTest, AKeyTheInputMethodDidNotTakeReachesTheEditOnItsCharacter) {
  TextInput_PostEditing(main, "ka", 0, 0);
  Pump();
  EXPECT_EQ(Type('1', u'1'), 1);
  EXPECT_TRUE(edit->GetEditText().IsEmpty());
  // The character message for the same key shows that the input method passed it on, and now the
  // held '1' is typed.
  SendMessageA(main, WM_CHAR, '1', 1);
  EXPECT_EQ(U(edit->GetEditText()), u"1");
}

TEST_F(ImeTest, CandidateLists) {
  TextInput_PostEditing(main, "ka", 0, 0);
  Pump();
  TextInputCandidates one;
  one.style = IME_CAND_CODE;
  one.pageSize = 9;
  one.items = {u"\u4E00"};
  TextInput_PostCandidates(main, &one, IMN_OPENCANDIDATE);
  Pump();
  CListBoxControl* list = GetActiveImeContext()->GetCandidateList();
  EXPECT_FALSE(list->IsVisible()) << "a code list with one candidate shows nothing";
  TextInputCandidates three;
  three.pageSize = 2;
  three.selection = 2;
  three.items = {u"a", u"b", u"c"};
  TextInput_PostCandidates(main, &three, IMN_CHANGECANDIDATE);
  Pump();
  ASSERT_TRUE(list->IsVisible());
  // With pages of two, a and b fill the first page and c stands alone on the second. Selection 2
  // is c, so the list has one row and that row is selected.
  ASSERT_EQ(list->GetCount(), 1) << "the page holding the selection";
  EXPECT_EQ(list->GetClientRect().bottom - list->GetClientRect().top,
            list->GetVisibleItem(0)->GetRect().bottom - list->GetVisibleItem(0)->GetRect().top)
      << "as high as its one item";
  EXPECT_EQ(U(list->GetItemText(0)), u"c");
  EXPECT_EQ(list->GetSelectedIndex(), 0);
  EXPECT_EQ(SelectImeCandidate(list, 0), 1);
  // Rows count from the start of the page: row 0 on the page that begins at 2 is candidate 2,
  // which is what the input method must be told.
  EXPECT_EQ(TextInputFeed_SelectedCandidate(), 2);
  EXPECT_EQ(SelectImeCandidate(nullptr, 0), 0);
}

// A key types what the keyboard layout made of it: every character of it,
// in key order; text no key took is typed after the input pass.
TEST_F(ImeTest, KeysTypeTheTextThePlatformMadeOfThem) {
  TextInput_PostText(main, "ab");
  Pump();
  // The queued text wins over the character in the key word: the key carries 'a', but "ab" is
  // typed.
  Type('A', u'a');
  EXPECT_EQ(U(edit->GetEditText()), u"ab");
  Type('C', u'c');
  EXPECT_EQ(U(edit->GetEditText()), u"ab") << "a dead key typed nothing";
  TextInput_PostText(main, "\xC3\xA9");
  Pump();
  // No key press claimed the posted character, so it waits until the pass ends and is typed then.
  ImeInputPassDone();
  EXPECT_EQ(U(edit->GetEditText()), u"ab\u00E9");
  // Control keys still come from the key word.
  edit->OnKeyDown(0x08, 0);
  EXPECT_EQ(U(edit->GetEditText()), u"ab");
  // Losing the focus ends text input.
  window->SetFocusChild(nullptr, 0);
  // With no focus child left in the window, this call ends text input and leaves no active
  // context.
  edit->Activate(0);
  EXPECT_FALSE(TextInput_IsActive());
  EXPECT_EQ(GetActiveImeContext(), nullptr);
}

}  // namespace ime_test_cpp
