/*
 * Searches a bindings array for a pressed key and writes a key into a row under the conflict
 * rules. Both functions ask the installed shortcut table for the flags of a row and keep nothing
 * between calls, so the results are in the return value and the caller's array.
 */
#include "frontend/options_keyboard.h"

namespace options_keyboard_cpp {

int32_t Flags(int32_t row) {
  const KeyBindingTableHooks& t = GetKeyBindingTable();
  return t.flags ? t.flags(row) : 0;
}
bool IsGlobal(int32_t row) { return (Flags(row) & KEYROW_GLOBAL) != 0; }
bool AnyModifiers(int32_t row) { return (Flags(row) & KEYROW_ANY_MODIFIERS) != 0; }

// Row `row` holds `key` with `modifier` (a row ignoring modifiers holds the
// key with any).
bool Holds(const CKeyBinding& b, int32_t row, int32_t key, int32_t modifier) {
  return b.key == key && (b.modifier == modifier || AnyModifiers(row));
}

}  // namespace options_keyboard_cpp

using namespace options_keyboard_cpp;

int32_t FindBoundRow(const std::vector<CKeyBinding>& bindings, int32_t from, int32_t key, int32_t modifier) {
  const int32_t n = int32_t(bindings.size());
  if (n == 0 || key == 0) return -1;
  // With start -1 the steps visit rows 0 to n-1. With start 2 of 4 rows they visit 3, 0 and 1,
  // then reach 2 again and stop.
  const int32_t start = from >= 0 && from < n ? from : -1;
  for (int32_t step = 1; step <= n; ++step) {
    const int32_t row = (start + step) % n;
    if (row == start) break;
    if (Holds(bindings[size_t(row)], row, key, modifier)) return row;
  }
  return -1;
}

int32_t BindKeyToRow(std::vector<CKeyBinding>* bindings, int32_t row, int32_t key, int32_t modifier,
                     std::vector<int32_t>* unbound) {
  const KeyBindingTableHooks& t = GetKeyBindingTable();
  if (!bindings || row < 0 || size_t(row) >= bindings->size()) return BIND_REFUSED;
  // Key 0 marks an unbound row, so it can't be bound itself.
  if (key <= 0 || key > 255 || (t.unbindable && t.unbindable(key))) return BIND_KEEP_WAITING;
  std::vector<CKeyBinding>& b = *bindings;
  const int32_t n = int32_t(b.size());
  if (IsGlobal(row)) {
    for (int32_t j = 0; j < n; ++j) {
      if (j == row || !Holds(b[size_t(j)], j, key, modifier)) continue;
      b[size_t(j)].key = 0;
      b[size_t(j)].modifier = 0;
      if (unbound) unbound->push_back(j);
    }
    b[size_t(row)].key = key;
    b[size_t(row)].modifier = AnyModifiers(row) ? 0 : modifier;
    return BIND_DONE;
  }
  // This scan comes before the write, so a refusal leaves the array untouched.
  for (int32_t j = 0; j < n; ++j)
    if (j != row && IsGlobal(j) && Holds(b[size_t(j)], j, key, modifier)) return BIND_REFUSED;
  b[size_t(row)].key = key;
  b[size_t(row)].modifier = modifier;
  return BIND_DONE;
}
