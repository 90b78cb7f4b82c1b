// The keyboard shortcut table (115 fixed rows: id, flags, label key, default
// key and modifier as DIK codes), the player's bindings, key names and the
// matching of key events. See docs/ingame-controller.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

enum : int32_t {
  SHORTCUT_ON_DOWN = 1,
  SHORTCUT_ON_UP = 2,
  SHORTCUT_GLOBAL = 4,
  SHORTCUT_ANY_MODIFIERS = 8,
};
constexpr int32_t kShortcutRows = 115;

struct ShortcutRow {
  int32_t id;
  int32_t flags;
  const char* key;  // translation key of its label
  int32_t defaultKey;
  int32_t defaultModifier;
};

struct KeyBinding {
  int32_t id = 0;
  int32_t key = 0;       // 0: unbound
  int32_t modifier = 0;  // 0: none
};

const ShortcutRow& GetShortcutRow(int32_t row);  // row in 0..114
void InitShortcutTable();
int32_t ShortcutIdToRow(int32_t id);
const char* GetShortcutName(int32_t row);
int32_t IsGlobalShortcut(int32_t row);
int32_t IgnoresModifiers(int32_t row);
int32_t FiresOnKeyUp(int32_t row);
int32_t IsUnbindableKey(int32_t key);
// The first held key of LMENU, RMENU, LCONTROL, RCONTROL, LSHIFT, RSHIFT.
int32_t GetHeldModifierKey();
// The layout name when the language has one, else "translateKey<NAME>";
// null for a code without a name.
const char* GetKeyName(int32_t key);
// Fills layout names for a keyboard layout's language identifier.
void UpdateKeyNamesForLayout(uint32_t languageId);
void FillDefaultKeyBindings(std::vector<KeyBinding>& bindings);
// The active bindings (the defaults until the player's are set).
std::vector<KeyBinding>& ActiveKeyBindings();
int32_t MatchShortcutBinding(int32_t row, int32_t key, int32_t down);
int32_t IsShortcutBindingMatch(int32_t id, int32_t key, int32_t down);
int32_t IsShortcutKey(int32_t id, int32_t key);
int32_t IsShortcutHeld(int32_t id);
int32_t FormatShortcutKey(int32_t row, int32_t key, int32_t modifier, CWString& text, int32_t withPrefix);
int32_t GetShortcutKeyText(int32_t id, CWString& text, int32_t withPrefix, int32_t append);

// The key-state array the modifier tests read (DIK-indexed, bit 0x80 held);
// the input layer's by default.
void SetShortcutKeyState(const uint8_t* (*keys)());
int32_t IsKeyHeld(int32_t key);
int32_t IsCtrlOrShiftDown();
int32_t IsAltDown();
int32_t IsShiftDown();
