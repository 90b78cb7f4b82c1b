// The keyboard options page's rules over a bindings array: finding the next
// row bound to a pressed key and binding a key to a row with the conflict
// rules of global shortcuts. The row flags and the unbindable keys come from
// the shortcut table (KeyBindingTableHooks).
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/options_record.h"

// The first row after `from` (cyclically, stopping before it; from the first
// row when `from` is -1) whose key is `key` and whose modifier is `modifier`
// or whose shortcut ignores modifiers; -1 when there is none.
int32_t FindBoundRow(const std::vector<CKeyBinding>& bindings, int32_t from, int32_t key, int32_t modifier);

enum : int32_t {
  BIND_KEEP_WAITING = 0,  // the key cannot be bound; nothing changed
  BIND_DONE = 1,          // the row got the key
  BIND_REFUSED = 2,       // a global shortcut holds the key; nothing changed
};
// Binds `key` with the held `modifier` to `row`. A global row takes the key
// from every other row holding it (their indices go to `unbound`); any other
// row is refused while a global row holds the key.
int32_t BindKeyToRow(std::vector<CKeyBinding>* bindings, int32_t row, int32_t key, int32_t modifier,
                     std::vector<int32_t>* unbound);
