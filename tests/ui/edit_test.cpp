// Text entry: the key table, inserting and its limits, lines, the clipboard,
// password masking, caret placement by the mouse and texts past the caret
// word's 1,022 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/clipboard.h"
#include "tests/ui/ui_controls_support.h"
#include "engine/Misc/console.h"
#include "platform/input/dik.h"
#include "ui/edit.h"
#include "ui/edit_console_line.h"
#include "ui/interface_font.h"
#include "ui/interface_input.h"
#include "ui/rich_text.h"

namespace edit_test_cpp {

using uitest::ControlTest;
using uitest::Messages;

// ES_* item styles.
constexpr uint32_t kVisible = WS_POPUP_STYLE | WS_VISIBLE_STYLE;
// Make adds these bits to kVisible, so a row with style 0 is a single-line edit and needs no flag
// to say so.
constexpr uint32_t kMulti = 0x4, kReadOnly = 0x800, kNumber = 0x2000, kPassword = 0x20, kAutoV = 0x40;

// One key press as Press packs it. A c of 0 means the key makes no character, except for Enter and
// Tab, where Press fills in 13 and 9.
struct Stroke {
  uint32_t vk;
  char16_t c;
  uint32_t mods;
};
constexpr uint32_t S = IMOD_SHIFT, C = IMOD_CONTROL;
// Virtual-key codes of the arrow keys. They carry no modifiers, so the Shift rows of the key table
// spell their strokes out.
const Stroke kLeft{0x25, 0, 0}, kRight{0x27, 0, 0}, kUp{0x26, 0, 0}, kDown{0x28, 0, 0};

CWString W(const std::u16string& s) { return CWString(s.data(), int32_t(s.size())); }
std::u16string U(const CWString& s) { return std::u16string(s.c_str(), size_t(s.GetLength())); }

class EditTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    InstallInterfaceDrawing();
    // The fake keeps copied bytes inside the process, where ClipboardFake_Bytes can read them, so
    // the tests leave the user's clipboard alone.
    Clipboard_UseFake(true);
  }
  void TearDown() override {
    Clipboard_UseFake(false);
    // An empty drawing table undoes InstallInterfaceDrawing before the base class takes down the
    // rest.
    SetElementLayerDrawing(ElementLayerDrawing{});
    ControlTest::TearDown();
  }
  // Creates an edit with id 7 in the fixture's window. The default caret of -2 means "do not call
  // SetCaret"; it can't be -1, because that is what GetCaret reports for an edit without a caret.
  // Tests that hold several edits pass their own rectangles to keep them apart.
  CEditControl* Make(uint32_t style, const std::u16string& text, int32_t caret = -2, RECT r = RECT{20, 20, 320, 120}) {
    CEditControl* e = CreateEditControl(kVisible | style, r, window, 7, nullptr);
    EXPECT_NE(e, nullptr);
    e->SetText(W(text));
    if (caret != -2) e->SetCaret(caret);
    // Drops whatever creating and filling the edit has sent, so a test sees just the messages of
    // its own keys.
    Messages().clear();
    return e;
  }
  // Builds the key word that OnKeyDown takes: the virtual key in the low byte, the character from
  // bit 8 up. The 5 key gives 0x35 | 0x3500 = 0x3535. The result is the handler's own return
  // value.
  static int32_t Press(CEditControl* e, const Stroke& k) {
    const uint32_t c = k.c ? k.c : (k.vk == 0x0D ? 13 : k.vk == 0x09 ? 9 : 0);
    return e->OnKeyDown(k.vk | (c << 8), k.mods);
  }
  // Reduces the recorded messages to their codes, in sending order, so that one comparison checks
  // both which were sent and their sequence.
  static std::vector<uint32_t> Sent() {
    std::vector<uint32_t> m;
    for (const auto& x : Messages()) m.push_back(x.message);
    return m;
  }
};

// Each row: an edit, keys pressed, the text, caret and selection after them.
struct KeyCase {
  const char* name;
  uint32_t style;
  std::u16string text;
  int32_t caret;
  std::vector<Stroke> keys;
  std::u16string expected;
  // A selection covers the characters from selStart up to but not including selEnd; 0 and -1
  // together mean nothing is selected.
  int32_t caretAfter, selStart, selEnd;
};

TEST_F(EditTest, KeyTable) {
  // Positions count line feeds. In the row from column 7, caret 12 is on the line starting at 5,
  // and the line above has 4 characters, so the caret is cut to 4. In the row that keeps the
  // column, the second line starts at 7, so column 3 is position 10.
  const std::vector<KeyCase> cases = {
      {"letter in a digits-only edit", kNumber, u"12", 2, {{'A', u'a', 0}}, u"12", 2, 0, -1},
      {"digit in a digits-only edit", kNumber, u"12", 1, {{'5', u'5', 0}}, u"152", 2, 0, -1},
      {"Enter in a multi-line edit", kMulti, u"ab", 1, {{0x0D, 0, 0}}, u"a\nb", 2, 0, -1},
      {"Left stops at 0", 0, u"ab", 0, {kLeft, kLeft}, u"ab", 0, 0, -1},
      {"Right stops at the end", 0, u"ab", 1, {kRight, kRight}, u"ab", 2, 0, -1},
      {"Up on the first line", kMulti, u"abc\ndef", 2, {kUp}, u"abc\ndef", 2, 0, -1},
      {"Down on the last line", kMulti, u"abc\ndef", 6, {kDown}, u"abc\ndef", 6, 0, -1},
      {"Up from column 7 to a short line", kMulti, u"abcd\nefghijklm", 12, {kUp}, u"abcd\nefghijklm", 4, 0, -1},
      {"Down keeps the column", kMulti, u"abcdef\nghijkl", 3, {kDown}, u"abcdef\nghijkl", 10, 0, -1},
      {"Home and End of the line", kMulti, u"ab\ncdef\ng", 5, {{0x24, 0, 0}}, u"ab\ncdef\ng", 3, 0, -1},
      {"End stops before the line feed", kMulti, u"ab\ncdef\ng", 4, {{0x23, 0, 0}}, u"ab\ncdef\ng", 7, 0, -1},
      {"Page Up and Page Down", kMulti, u"ab\ncd", 2, {{0x22, 0, 0}}, u"ab\ncd", 5, 0, -1},
      {"Shift+Right twice, Shift+Left once", 0, u"abcd", 1, {{0x27, 0, S}, {0x27, 0, S}, {0x25, 0, S}}, u"abcd", 2, 1, 2},
      {"Shift+Left back over the start clears", 0, u"abcd", 1, {{0x27, 0, S}, {0x25, 0, S}}, u"abcd", 1, 0, -1},
      {"selection reversed by Shift+Left", 0, u"abcd", 2, {{0x27, 0, S}, {0x25, 0, S}, {0x25, 0, S}}, u"abcd", 1, 1, 2},
      {"a caret key without Shift clears the selection", 0, u"abcd", 1, {{0x27, 0, S}, kRight}, u"abcd", 3, 0, -1},
      {"Backspace", 0, u"abc", 2, {{0x08, 0, 0}}, u"ac", 1, 0, -1},
      {"Backspace at 0", 0, u"abc", 0, {{0x08, 0, 0}}, u"abc", 0, 0, -1},
      {"Delete", 0, u"abc", 1, {{0x2E, 0, 0}}, u"ac", 1, 0, -1},
      {"Delete of a selection", 0, u"abcd", 0, {{0x27, 0, S}, {0x27, 0, S}, {0x2E, 0, 0}}, u"cd", 0, 0, -1},
      {"typing replaces the selection", 0, u"abcd", 0, {{0x27, 0, S}, {'X', u'x', 0}}, u"xbcd", 1, 0, -1},
      {"a control character types a space", 0, u"", 0, {{'X', 0x7F, 0}}, u"\x7F", 1, 0, -1},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    CEditControl* e = Make(k.style, k.text, k.caret);
    // The return values are dropped here; NotificationsOfTypingAndEnter checks them.
    for (const Stroke& key : k.keys) Press(e, key);
    EXPECT_EQ(U(e->GetEditText()), k.expected);
    EXPECT_EQ(e->GetCaret(), k.caretAfter);
    EXPECT_EQ(e->GetSelStart(), k.selStart);
    EXPECT_EQ(e->GetSelEnd(), k.selEnd);
    // The rows share Make's default rectangle, so each edit goes before the next one is created in
    // its place.
    e->Destroy();  // leaves the window
  }
}

TEST_F(EditTest, NotificationsOfTypingAndEnter) {
  CEditControl* digits = Make(kNumber, u"", 0);
  Press(digits, {'A', u'a', 0});
  EXPECT_TRUE(Messages().empty()) << "a refused character sends nothing";
  Press(digits, {'5', u'5', 0});
  // The typed character is announced first, with the character as its value, and the two codes for
  // the changed text follow. The order is part of what is checked.
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{258, 1024, 768}));
  EXPECT_EQ(Messages()[0].value, u'5');
  EXPECT_EQ(Messages()[0].id, 7);

  CEditControl* single = Make(0, u"ab", 2, RECT{20, 140, 320, 170});
  // Without kMulti, Enter is reported through 1281 and inserts no line feed, unlike the Enter row
  // of the key table.
  EXPECT_EQ(Press(single, {0x0D, 0, 0}), 1);
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{258, 1281}));
  EXPECT_EQ(Messages()[1].value, 1);
  EXPECT_EQ(U(single->GetEditText()), u"ab");

  // A caret key is offered first; refusing it leaves the key unhandled.
  Messages().clear();
  EXPECT_EQ(Press(single, kLeft), 1);
  // The 262 message carries the virtual key, not a character. The same two codes that follow
  // typing come after it, although Left changes no text.
  EXPECT_EQ(Sent(), (std::vector<uint32_t>{262, 1024, 768}));
  EXPECT_EQ(Messages()[0].value, 0x25);
  // A read-only edit takes no characters.
  CEditControl* log = Make(kReadOnly | kMulti, u"log", -2, RECT{20, 200, 320, 260});
  EXPECT_EQ(Press(log, {'A', u'a', 0}), 0);
  EXPECT_EQ(log->GetCaret(), -1);
  // The low ten bits of the word hold the caret. The -1 of an edit without one becomes 1023 there,
  // which is why 1022 is the largest position the word can express.
  EXPECT_EQ(log->GetCaretWord() & 0x3FF, 1023u) << "a read-only edit never shows a caret";
}

TEST_F(EditTest, InsertFiltersAndKeepsTheLimit) {
  CEditControl* e = Make(0, u"abc", 3);
  // Three characters are already in, so a limit of 6 leaves room for three more.
  e->SetLimit(6);
  Press(e, {0x09, 0, 0});
  EXPECT_EQ(U(e->GetEditText()), u"abc   ") << "TAB with room for 3 inserts 3 spaces";
  Press(e, {'X', u'x', 0});
  EXPECT_EQ(U(e->GetEditText()), u"abc   ") << "no room left";
  CEditControl* single = Make(0, u"", 0, RECT{20, 140, 320, 170});
  single->InsertText(W(u"a\nb\x01\tc"));
  // The line feed becomes one space, and the \x01 and the tab together become nine. That makes 3 +
  // 9 + 1 = 13 characters, and the caret ends up behind them.
  EXPECT_EQ(U(single->GetEditText()), u"a b         c");
  EXPECT_EQ(single->GetCaret(), 13);
}

TEST_F(EditTest, LinesOfTheText) {
  CEditControl* e = Make(kMulti, u"ab\ncde", 4);
  EXPECT_EQ(e->GetLineCount(), 2);
  EXPECT_EQ(e->GetLineStart(1), 3);
  EXPECT_EQ(e->GetLineStart(3), -1);
  EXPECT_EQ(e->GetLineStart(-1), 3);
  EXPECT_EQ(e->GetLineOfChar(-1), 1);
  CWString line;
  EXPECT_EQ(e->GetLine(1, &line), 3);
  EXPECT_EQ(U(line), u"cde");
  // A line that does not exist also empties the output string, which still held "cde" from the
  // call before.
  EXPECT_EQ(e->GetLine(5, &line), 0);
  EXPECT_TRUE(line.IsEmpty());
}

TEST_F(EditTest, ClipboardCopyCutAndPaste) {
  CEditControl* e = Make(kMulti, u"xa\nby", 1);
  // Positions 1 to 4 of "xa\nby" are a, the line feed and b; the x and y outside must not be
  // copied.
  e->SetSelection(1, 4);
  Press(e, {'C', 3, C});
  // The explicit length of 5 is needed because a std::string built from the bare literal would
  // stop before the zero.
  EXPECT_EQ(ClipboardFake_Bytes(), std::string("a\r\nb\0", 5)) << "a, CR, LF, b and a zero";

  // Pasting a, CR, LF, b: a line break in a multi-line edit, a space in a single-line one.
  ClipboardFake_SetBytes(std::string("a\r\nb\0", 5));
  CEditControl* multi = Make(kMulti, u"", 0, RECT{20, 140, 320, 200});
  // 0x16 is the control character that Ctrl+V produces, as 3 is for Ctrl+C. The edit must paste
  // here and not type it.
  Press(multi, {'V', 0x16, C});
  EXPECT_EQ(U(multi->GetEditText()), u"a\nb");
  CEditControl* single = Make(0, u"", 0, RECT{20, 220, 320, 250});
  // Shift+Insert pastes as Ctrl+V does. The CR and LF pair becomes one space, not two.
  Press(single, {0x2D, 0, S});
  EXPECT_EQ(U(single->GetEditText()), u"a b");

  // UTF-8 first; bytes that are not UTF-8 are the code page's.
  ClipboardFake_SetBytes("\xC3\xA9\xE2\x82\xAC");
  single->SetText(CWString());
  Press(single, {'V', 0x16, C});
  // C3 A9 decodes to U+00E9 and E2 82 AC to U+20AC, so five bytes give two characters.
  EXPECT_EQ(U(single->GetEditText()), u"\u00E9\u20AC");
  // In UTF-8, E9 opens a three-byte sequence. With nothing after it the bytes are invalid, so the
  // code page is used and gives the same U+00E9 as the two bytes above.
  ClipboardFake_SetBytes("\xE9");
  single->SetText(CWString());
  Press(single, {'V', 0x16, C});
  EXPECT_EQ(U(single->GetEditText()), u"\u00E9");

  // Shift+Delete cuts; copying nothing leaves the clipboard alone.
  single->SetText(W(u"cut"));
  single->SetSelection(0, 3);
  Press(single, {0x2E, 0, S});
  EXPECT_EQ(ClipboardFake_Bytes(), std::string("cut\0", 4));
  EXPECT_TRUE(single->GetEditText().IsEmpty());
  // The cut left neither text nor selection, so this copy has nothing to take and the earlier
  // bytes must survive.
  single->CopySelection();
  EXPECT_EQ(ClipboardFake_Bytes(), std::string("cut\0", 4));
}

TEST_F(EditTest, PasswordShowsAsterisksButKeepsTheText) {
  CEditControl* e = Make(kPassword | kMulti, u"ab\nc", 0);
  // GetText returns what is shown, GetEditText and GetCaption what was entered. The line feed is
  // not masked, so the asterisks keep the line structure of the text.
  EXPECT_EQ(U(e->GetText()), u"**\n*");
  EXPECT_EQ(U(e->GetEditText()), u"ab\nc");
  EXPECT_EQ(U(e->GetCaption()), u"ab\nc");
}

TEST_F(EditTest, FirstClickSelectsAllAndTheSecondPlacesTheCaret) {
  CEditControl* e = Make(0, u"hello world", 0, RECT{20, 20, 320, 60});
  ASSERT_GT(e->GetLayerCount(), 0);
  const RECT r = e->GetRect();
  // Points on the text's line (below its last line is no character).
  const int32_t y = e->GetLayer(0)->textOriginY + 2;
  Click(r.left + 8, y);
  EXPECT_EQ(e->GetSelStart(), 0);
  EXPECT_EQ(e->GetSelEnd(), 11);
  // A click to the right of the last character puts the caret behind it, at 11, and drops the
  // selection made by the first click.
  Click(r.right - 4, y);
  EXPECT_EQ(e->GetSelEnd(), -1);
  EXPECT_EQ(e->GetCaret(), 11);
  Click(r.left + 1, y);
  EXPECT_EQ(e->GetCaret(), 0);
}

// The caret word holds 10-bit fields; the caret range and the layout's line
// ranges are full width, so a long text still shows its caret where it is.
TEST_F(EditTest, TextsPastTheCaretWordKeepTheirCaret) {
  // The x's take positions 0 to 1499, the line feed 1500 and "end" 1501 to 1503. Caret 1502
  // therefore stands between e and n.
  std::u16string text(1500, u'x');
  CEditControl* e = Make(kMulti | kAutoV, text + u"\nend", 0, RECT{20, 20, 600, 200});
  e->Focus(0);
  e->SetCaret(1502);
  e->SetSelection(1200, 1400);
  e->Refresh();
  // 1502 does not fit into ten bits, so the word reads as if there were no caret. Code that needs
  // the real position has to use GetCaretRange.
  EXPECT_EQ(e->GetCaretWord() & 0x3FF, 1023u);
  const CaretRange r = e->GetCaretRange();
  EXPECT_EQ(r.caret, 1502);
  EXPECT_EQ(r.selStart, 1200);
  ASSERT_GT(e->GetLayerCount(), 0);
  const CElementLayer* layer = e->GetLayer(0);
  // The 1,500 x's stay on one line although the edit is just 580 wide; here the line feed alone
  // starts a new one.
  ASSERT_EQ(layer->lineRanges.size(), 2u);
  EXPECT_EQ(layer->lineRanges[1].first, 1501);
  EXPECT_TRUE(layer->hasCaret);
  // The caret sits on the second line, at its third character.
  const CInterfaceFont* font = GetTextStyle(e->GetFrameStyle(), 0);
  ASSERT_NE(font, nullptr);
  const int32_t line = layer->textOriginY + font->LineHeight();
  EXPECT_GE(layer->caretSprite.rect.top, line);
  EXPECT_LT(layer->caretSprite.rect.top, line + font->LineHeight());
  // Typing there goes to position 1502 of the text.
  e->SetSelection(0, -1);
  // The selection was cleared first, since typing would otherwise replace characters 1200 to 1400
  // and shift everything behind them.
  Press(e, {'Y', u'y', 0});
  EXPECT_EQ(U(e->GetEditText()).substr(1501), u"eynd");
}

TEST_F(EditTest, ReadOnlyLogScrollsToItsLastLineOnSetText) {
  CEditControl* log = Make(kReadOnly | kMulti, u"", -2, RECT{20, 20, 320, 80});
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"line\n";
  // Thirty line feeds and "last" make 31 lines, far more than a height of 60 can show, so there
  // must be a scroll bar to check.
  log->SetText(W(text + u"last"));
  ASSERT_NE(log->GetVScrollBar(), nullptr);
  EXPECT_EQ(log->GetVScrollBar()->GetPos(), log->GetVScrollBar()->GetMax());
  EXPECT_GT(log->GetTextParam2(), 0);
  EXPECT_EQ(log->GetCaret(), -1);
}

TEST_F(EditTest, ShortRightDragNeitherScrollsNorKeepsTheFocus) {
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"line\n";
  CEditControl* e = Make(kMulti, text, 0, RECT{20, 20, 320, 80});
  ASSERT_NE(e->GetVScrollBar(), nullptr);
  const RECT r = e->GetRect();
  const int32_t x = r.left + 10, y = CY(r);
  e->OnRButtonDown(x, y, IMOD_RBUTTON);
  e->OnMouseMove(x, y, IMOD_RBUTTON);
  // Two pixels from the point where the button went down is too short a drag to move the scroll
  // bar.
  e->OnMouseMove(x, y + 2, IMOD_RBUTTON);
  e->OnRButtonUp(x, y + 2, 0);
  EXPECT_EQ(e->GetVScrollBar()->GetPos(), 0);
  EXPECT_FALSE(e->IsFocusChild());
  // A long drag down scrolls up by a step per reach.
  e->GetVScrollBar()->SetPos(5, 1);
  // The bar starts at 5 because at 0 a drag down would have nowhere to scroll.
  e->OnRButtonDown(x, y, IMOD_RBUTTON);
  e->OnMouseMove(x, y, IMOD_RBUTTON);
  e->OnMouseMove(x, y + 40, IMOD_RBUTTON);
  // Dragging down lowers the position, so the text follows the pointer. The 40 pixels arrive in a
  // single move and count as one step, from 5 to 4.
  EXPECT_EQ(e->GetVScrollBar()->GetPos(), 4);
}

int32_t g_consoleValue = 0;
// The initializer registers the variable before main runs, so the console knows its name by the
// time a test types it.
const bool g_consoleValueRegistered =
    CConsoleItemDesc().BuildVarInt("edittestvalue", &g_consoleValue).SetRange(0, 1000).Register();

// Keys as the input layer sends them: the console line's key opens the
// line, typed characters reach its edit, Enter runs the line.
TEST_F(EditTest, ConsoleLineRunsWhatIsTyped) {
  ASSERT_TRUE(g_consoleValueRegistered);
  auto key = [](uint8_t dik) {
    // The first value is the key code and the second its state, where 0x80 means pressed. Both
    // halves are sent so that no key stays down for the next one.
    const uint32_t down[3] = {dik, 0x80, 0}, up[3] = {dik, 0, 0};
    ConsoleLineInputHook(WMSG_KEYDOWN, 0, down);
    ConsoleLineInputHook(WMSG_KEYUP, 0, up);
  };
  key(DIK_GRAVE);
  ASSERT_TRUE(IsConsoleLineOpen());
  ASSERT_NE(GetConsoleLineEdit(), nullptr);
  const uint8_t typed[] = {DIK_E, DIK_D, DIK_I, DIK_T, DIK_T, DIK_E, DIK_S, DIK_T, DIK_V, DIK_A, DIK_L,
                           DIK_U, DIK_E, DIK_SPACE, DIK_4, DIK_2};
  for (uint8_t k : typed) key(k);
  EXPECT_EQ(U(GetConsoleLineEdit()->GetEditText()), u"edittestvalue 42");
  // Enter both runs the line, which stores 42 through the registered pointer, and empties the edit
  // for the next command.
  key(DIK_RETURN);
  EXPECT_EQ(g_consoleValue, 42);
  EXPECT_TRUE(GetConsoleLineEdit()->GetEditText().IsEmpty());
  key(DIK_UP);
  EXPECT_EQ(U(GetConsoleLineEdit()->GetEditText()), u"edittestvalue 42") << "the history";
  key(DIK_ESCAPE);
  EXPECT_FALSE(IsConsoleLineOpen());
}

}  // namespace edit_test_cpp
