// The keyboard options page's rules: the cyclic search for a pressed key and
// binding a key with the conflict rules of global shortcuts.
#include <gtest/gtest.h>

#include "frontend/options_keyboard.h"

namespace options_keyboard_test {

enum : int32_t { kF5 = 0x3F, kQ = 0x10, kW = 0x11, kE = 0x12, kCtrl = 0x1D, kShift = 0x2A };

// Row 0 global on F5, row 1 an order on F5, row 2 global ignoring modifiers
// on Q, row 3 an order on Ctrl+W, row 4 an unbound order.
const int32_t kFlags[] = {KEYROW_GLOBAL, 0, KEYROW_GLOBAL | KEYROW_ANY_MODIFIERS, 0, 0};

std::vector<CKeyBinding> Bindings() {
  return {{460, kF5, 0}, {10, kF5, 0}, {463, kQ, 0}, {11, kW, kCtrl}, {12, 0, 0}};
}

class KeyboardPage : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyBindingTableHooks t;
    t.flags = [](int32_t row) { return row >= 0 && row < 5 ? kFlags[row] : 0; };
    t.unbindable = [](int32_t key) { return key == kShift || key == kCtrl || key == 0x0E ? 1 : 0; };
    SetKeyBindingTable(t);
  }
  void TearDown() override { SetKeyBindingTable(KeyBindingTableHooks()); }
};

TEST_F(KeyboardPage, PressedKeySelectsTheNextRowBoundToIt) {
  const std::vector<CKeyBinding> b = Bindings();
  const struct {
    int32_t from, key, modifier, row;
  } cases[] = {
      {0, kF5, 0, 1},      // two rows on F5: the second after the first
      {1, kF5, 0, 0},      // and back to the first
      {-1, kF5, 0, 0},     // no selection: from the first row
      {0, kF5, kShift, -1},  // Shift+F5 is no binding
      {3, kQ, kShift, 2},  // the row ignoring modifiers matches with Shift held
      {2, kQ, 0, -1},      // the only row is the selected one
      {0, kW, kCtrl, 3},
      {0, 0x01, 0, -1},    // Escape is bound nowhere: only a search, nothing found
  };
  for (const auto& c : cases) EXPECT_EQ(c.row, FindBoundRow(b, c.from, c.key, c.modifier)) << c.from << " " << c.key;
}

TEST_F(KeyboardPage, BindingFollowsTheGlobalShortcutRules) {
  const struct {
    const char* what;
    int32_t row, key, modifier, result;
    std::vector<int32_t> unbound;
    CKeyBinding after;  // the row's binding afterwards
  } cases[] = {
      {"a global row takes the key from others", 0, kW, kCtrl, BIND_DONE, {3}, {460, kW, kCtrl}},
      {"an order cannot take a global row's key", 4, kF5, 0, BIND_REFUSED, {}, {12, 0, 0}},
      {"nor one of a row ignoring modifiers", 4, kQ, kShift, BIND_REFUSED, {}, {12, 0, 0}},
      {"an order may share another order's key", 4, kW, kCtrl, BIND_DONE, {}, {12, kW, kCtrl}},
      {"a free key", 4, kE, 0, BIND_DONE, {}, {12, kE, 0}},
      {"a row ignoring modifiers drops the held one", 2, kE, kShift, BIND_DONE, {}, {463, kE, 0}},
      {"global over another global", 2, kF5, 0, BIND_DONE, {0, 1}, {463, kF5, 0}},
      {"Shift alone keeps waiting", 4, kShift, 0, BIND_KEEP_WAITING, {}, {12, 0, 0}},
      {"Backspace keeps waiting", 4, 0x0E, 0, BIND_KEEP_WAITING, {}, {12, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<CKeyBinding> b = Bindings();
    std::vector<int32_t> unbound;
    EXPECT_EQ(c.result, BindKeyToRow(&b, c.row, c.key, c.modifier, &unbound)) << c.what;
    EXPECT_EQ(c.unbound, unbound) << c.what;
    EXPECT_EQ(c.after, b[size_t(c.row)]) << c.what;
    for (int32_t other : c.unbound) EXPECT_EQ((CKeyBinding{b[size_t(other)].shortcutId, 0, 0}), b[size_t(other)]) << c.what;
  }
  std::vector<CKeyBinding> b = Bindings();
  EXPECT_EQ(BIND_REFUSED, BindKeyToRow(&b, 9, kE, 0, nullptr));
}

}  // namespace options_keyboard_test
