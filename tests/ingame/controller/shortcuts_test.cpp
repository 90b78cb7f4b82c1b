// The shortcut table: the id index, matching with and without modifiers,
// key-up rows, key texts and layout names.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Misc/cstring.h"
#include "ingame/controller/shortcuts.h"
#include "platform/input/dik.h"

namespace shortcuts_test {

// One byte per key code, 0x80 for down and 0 for up. The shortcut code reads this array through
// Keys, so a test holds a modifier by writing here, while Matching passes the key of the event
// separately.
uint8_t g_keys[256];
const uint8_t* Keys() { return g_keys; }

// Each test starts with no key held and the default bindings filled in again, so a test that edits
// ActiveKeyBindings, as the quick-record one does by unbinding row 84, does not affect the next.
class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_keys, 0, sizeof g_keys);
    SetShortcutKeyState(Keys);
    InitShortcutTable();
    FillDefaultKeyBindings(ActiveKeyBindings());
    // A key outside this list comes back as its own name, so an unexpected lookup shows up in the
    // compared text.
    SetTranslateCallback([](CWString& out, const char* key) {
      if (!std::strcmp(key, "translateShortcutKeyFormat")) out = u"%s+%s";
      else if (!std::strcmp(key, "translateKeyLCONTROL")) out = u"Ctrl";
      else if (!std::strcmp(key, "translateKeyQ")) out = u"Q";
      else if (!std::strcmp(key, "translateKeyLEFT")) out = u"Left";
      else if (!std::strcmp(key, "translateShortcutKeyPrefix")) out = u"Key: ";
      else out = CString(key).ToWide();
    });
  }
  void TearDown() override {
    SetShortcutKeyState(nullptr);
    SetTranslateCallback(nullptr);
  }
  static void Hold(int32_t key, bool on) { g_keys[key] = on ? 0x80 : 0; }
  // Rows whose binding the key event triggers.
  static std::vector<int32_t> Matching(int32_t key, int32_t down) {
    // Rows are collected in ascending order, so expected lists must be ascending too. An empty
    // list means that no row fired.
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < kShortcutRows; ++r)
      if (MatchShortcutBinding(r, key, down)) rows.push_back(r);
    return rows;
  }
};

TEST_F(ShortcutsTest, TheIdIndexCoversEveryRowAndNothingElse) {
  for (int32_t r = 0; r < kShortcutRows; ++r) EXPECT_EQ(ShortcutIdToRow(GetShortcutRow(r).id), r);
  // Ids are not contiguous: 479 lies between the valid 468 and 498 and still gives -1, as do
  // values below and above the range.
  for (int32_t id : {-1, 0, 479, 493, 543, 548, 550, 100000}) EXPECT_EQ(ShortcutIdToRow(id), -1) << id;
  EXPECT_EQ(ShortcutIdToRow(498), 36);  // create group 1 on the key 1 with Ctrl
  EXPECT_EQ(GetShortcutRow(45).defaultKey, DIK_0);
  EXPECT_STREQ(GetShortcutName(75), "translateShortcutRemoveSelFromGroup10");
  EXPECT_EQ(GetShortcutName(115), nullptr);
  CWString text;
  EXPECT_EQ(FormatShortcutKey(115, DIK_Q, 0, text, 0), 0);
}

TEST_F(ShortcutsTest, ModifiersDecideWhichRowAKeyTriggers) {
  EXPECT_EQ(Matching(DIK_Q, 1), std::vector<int32_t>{13});
  Hold(DIK_LCONTROL, true);
  EXPECT_EQ(Matching(DIK_Q, 1), std::vector<int32_t>{14});  // Ctrl+Q, not plain Q
  // IsShortcutHeld takes an id, not a row, and looks at the key array. Q is still up there,
  // because the Q given to Matching was only the event's key.
  EXPECT_EQ(IsShortcutHeld(467), 0);
  Hold(DIK_Q, true);
  EXPECT_EQ(IsShortcutHeld(468), 1);
  EXPECT_EQ(IsShortcutHeld(467), 1);  // a binding without modifier counts as held
  Hold(DIK_LCONTROL, false);
  // Camera rows (flag 8) ignore modifiers.
  Hold(DIK_LSHIFT, true);
  EXPECT_EQ(Matching(DIK_LEFT, 1), std::vector<int32_t>{0});
  // A held Shift rules out the plain Q row just as Ctrl did, and no default row pairs Shift with
  // Q.
  EXPECT_EQ(Matching(DIK_Q, 1), std::vector<int32_t>{});
  Hold(DIK_LSHIFT, false);
  // Unit-order rows may share a key.
  EXPECT_EQ(Matching(DIK_A, 1), (std::vector<int32_t>{88, 89}));
  EXPECT_FALSE(IsGlobalShortcut(88));
  EXPECT_TRUE(IsGlobalShortcut(19));
}

TEST_F(ShortcutsTest, OnlyQuickRecordFiresOnKeyUp) {
  for (int32_t r = 0; r < kShortcutRows; ++r) EXPECT_EQ(FiresOnKeyUp(r), r == 84 ? 1 : 0) << r;
  EXPECT_EQ(Matching(DIK_TAB, 1), std::vector<int32_t>{84});
  // Row 84 answers both the press and the release of Tab, so its handler has to tell the two
  // apart.
  EXPECT_EQ(Matching(DIK_TAB, 0), std::vector<int32_t>{84});
  EXPECT_EQ(Matching(DIK_S, 0), std::vector<int32_t>{});
  // An unbound row matches nothing.
  ActiveKeyBindings()[84].key = 0;
  EXPECT_EQ(Matching(DIK_TAB, 1), std::vector<int32_t>{});
}

TEST_F(ShortcutsTest, KeyTextsShowTheModifierUnlessTheRowIgnoresIt) {
  CWString text;
  ASSERT_EQ(GetShortcutKeyText(468, text, 0, 0), 1);
  EXPECT_EQ(text, CWString(u"Ctrl+Q"));
  // Row 0 ignores modifiers, so the Ctrl passed in is left out of the text. The final 1 puts the
  // prefix in front.
  ASSERT_EQ(FormatShortcutKey(0, DIK_LEFT, DIK_LCONTROL, text, 1), 1);
  EXPECT_EQ(text, CWString(u"Key: Left"));
  text = u"Tooltip";
  // Here the final 1 keeps the text already present and adds the key on a new line.
  ASSERT_EQ(GetShortcutKeyText(467, text, 0, 1), 1);
  EXPECT_EQ(text, CWString(u"Tooltip\nQ"));
  EXPECT_STREQ(GetKeyName(DIK_NUMPADENTER), "translateKeyNUMPADENTER");
  EXPECT_EQ(GetKeyName(0x54), nullptr);
  EXPECT_TRUE(IsUnbindableKey(DIK_LMENU));
  EXPECT_FALSE(IsUnbindableKey(DIK_Q));
}

}  // namespace shortcuts_test
