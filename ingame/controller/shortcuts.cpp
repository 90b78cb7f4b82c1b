/*
 * Keeps the table of shortcuts and unit commands with their default keys, decides whether a key
 * event or a held key triggers one of them, and builds the key text shown for it. Callers mostly
 * pass an id, which g_idIndex turns into a row; that same row number indexes both g_rows and the
 * active bindings, so the two must stay in the same order. The table is completed on first use by
 * InitRows, and the bindings are copied from its defaults on first use by ActiveKeyBindings. Key
 * states come through the replaceable g_keys function, and key names depend on the layout last
 * given to UpdateKeyNamesForLayout.
 */
#include "ingame/controller/shortcuts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Misc/language.h"
#include "game/control/interface_commands.h"
#include "game/objects/order_types.h"
#include "platform/input/dik.h"
#include "ui/interface_input.h"
#include "ui/window_manager.h"

namespace shortcuts_cpp {

// Rows 36..75 (the group keys) are filled by InitRows.
ShortcutRow g_rows[kShortcutRows] = {
    {eShortcutCameraLeft, 13, "translateShortcutCameraLeft", DIK_LEFT, 0},
    {eShortcutCameraRight, 13, "translateShortcutCameraRight", DIK_RIGHT, 0},
    {eShortcutCameraUp, 13, "translateShortcutCameraUp", DIK_UP, 0},
    {eShortcutCameraDown, 13, "translateShortcutCameraDown", DIK_DOWN, 0},
    {eShortcutCameraZoomIn, 13, "translateShortcutCameraZoomIn", DIK_NEXT, 0},
    {eShortcutCameraZoomOut, 13, "translateShortcutCameraZoomOut", DIK_PRIOR, 0},
    {eShortcutCameraAngleUp, 13, "translateShortcutCameraAngleUp", DIK_HOME, 0},
    {eShortcutCameraAngleDown, 13, "translateShortcutCameraAngleDown", DIK_END, 0},
    {eShortcutCameraRotateLeft, 13, "translateShortcutCameraRotateLeft", DIK_DELETE, 0},
    {eShortcutCameraRotateRight, 13, "translateShortcutCameraRotateRight", DIK_INSERT, 0},
    {eShortcutCameraShowNorth, 5, "translateShortcutCameraShowNorth", DIK_DECIMAL, 0},
    {eShortcutCameraScrollToObject, 5, "translateShortcutCameraScrollToObject", DIK_NUMPAD0, 0},
    {eShortcutCameraSetFPPMode, 5, "translateShortcutCameraSetFPPMode", DIK_CAPITAL, 0},
    {eShortcutCameraSetPIPMode, 5, "translateShortcutCameraSetPIPMode", DIK_Q, 0},
    {eShortcutCameraSetPIPFPPMode, 5, "translateShortcutCameraSetPIPFPPMode", DIK_Q, DIK_LCONTROL},
    {eShortcutCameraSetPIPObject, 5, "translateShortcutCameraSetPIPObject", DIK_Q, DIK_LMENU},
    {eShortcutSetFollowCameraOnUnit, 5, "translateShortcutSetFollowCameraOnUnit", DIK_F, DIK_LMENU},
    {eShortcutCameraGoToNextUnit, 5, "translateShortcutCameraGoToNextUnit", DIK_NUMPAD0, DIK_LMENU},
    {eShortcutShowLastTalkEvent, 5, "translateShortcutShowLastTalkEvent", DIK_SPACE, 0},
    {eShortcutMenu, 5, "translateShortcutMenu", DIK_ESCAPE, 0},
    {eShortcutQuickSave, 5, "translateShortcutQuickSave", DIK_F1, DIK_LMENU},
    {eShortcutSave, 5, "translateShortcutSave", DIK_F2, DIK_LMENU},
    {eShortcutLoad, 5, "translateShortcutLoad", DIK_F3, DIK_LMENU},
    {eShortcutGoals, 5, "translateShortcutGoals", DIK_G, DIK_LCONTROL},
    {eShortcutConstructor, 5, "translateShortcutConstructor", DIK_F1, 0},
    {eShortcutResearchTree, 5, "translateShortcutResearchTree", DIK_F2, 0},
    {eShortcutStartDefineBuildPackage, 5, "translateShortcutStartDefineBuildPackage", DIK_F4, 0},
    {eShortcutAllianceConfig, 5, "translateShortcutAllianceConfig", DIK_F5, 0},
    {eShortcutMoneyConfig, 5, "translateShortcutMoneyConfig", DIK_F6, 0},
    {eShortcutBuildingsPanel, 5, "translateShortcutBuildingsPanel", DIK_F7, 0},
    {eShortcutShowMap, 5, "translateShortcutShowMap", DIK_F8, 0},
    {eShortcutShowCommands, 5, "translateShortcutShowCommands", DIK_F9, 0},
    {eShortcutShowChatInput, 5, "translateShortcutShowChatInput", DIK_RETURN, 0},
    {eShortcutShowChatDialog, 5, "translateShortcutShowChatDialog", DIK_F10, 0},
    {eShortcutPause, 5, "translateShortcutPause", DIK_PAUSE, 0},
    {eShortcutStepGameAhead, 5, "translateShortcutStepGameAhead", DIK_ADD, 0},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {eShortcutSelectAllVisibleUnits, 13, "translateShortcutSelectAllVisibleUnits", DIK_SLASH, 0},
    {eShortcutSelectAllVisibleInfantryUnits, 13, "translateShortcutSelectAllVisibleInfantryUnits", DIK_PERIOD, 0},
    {eShortcutSelectAllVisibleMilitaryUnits, 13, "translateShortcutSelectAllVisibleMilitaryUnits", DIK_APOSTROPHE, 0},
    {eShortcutSelectAllVisibleAirUnits, 13, "translateShortcutSelectAllVisibleAirUnits", DIK_SEMICOLON, 0},
    {eShortcutSelectNextTheSameVisibleUnit, 13, "translateShortcutSelectNextTheSameVisibleUnit", DIK_COMMA, 0},
    {eShortcutNextAngle, 5, "translateShortcutNextAngle", DIK_NUMPADENTER, 0},
    {eShortcutSendMapSignToAllies, 5, "translateShortcutSendMapSignToAllies", DIK_S, DIK_LCONTROL},
    {eShortcutRecord, 5, "translateShortcutRecord", DIK_R, 0},
    {eShortcutQuickRecord, 7, "translateShortcutQuickRecord", DIK_TAB, 0},
    {eShortcutRepeatRecord, 5, "translateShortcutRepeatRecord", DIK_Z, 0},
    {eShortcutExecuteRecord, 5, "translateShortcutExecuteRecord", DIK_X, 0},
    {eCommandStop, 1, "translateShortcutStop", DIK_S, 0},
    {eCommandAttack, 1, "translateShortcutAttack", DIK_A, 0},
    {eCommandLaserAttack, 1, "translateShortcutLaserAttack", DIK_A, 0},
    {eCommandSetMovementMode, 1, "translateShortcutSetMovementMode", DIK_H, 0},
    {eCommandSetAttackMode, 1, "translateShortcutSetAttackMode", DIK_F, 0},
    {eCommandSetAccuracyMode, 1, "translateShortcutSetAccuracyMode", DIK_T, 0},
    {eCommandSetCrawlMode, 1, "translateShortcutSetCrawlMode", DIK_C, 0},
    {eCommandSetLandAirMode, 1, "translateShortcutLandAirMode", DIK_L, 0},
    {eCommandSetLightsMode, 1, "translateShortcutSetLightsMode", DIK_G, 0},
    {eCommandSetCaptureMode, 1, "translateShortcutSetCaptureMode", DIK_F, 0},
    {eCommandSetEffectEnergyDisperseMode, 1, "translateShortcutSetEnergyDisperseMode", DIK_F, 0},
    {eCommandSetCamouflageMode, 1, "translateShortcutSetCamouflageMode", DIK_U, 0},
    {eCommandSetEntrenchmentMode, 1, "translateShortcutSetEntrenchmentMode", DIK_U, 0},
    {eCommandExitCrew, 1, "translateShortcutExitCrew", DIK_E, 0},
    {eCommandExitTransportedCrew, 1, "translateShortcutExitTransportedCrew", DIK_E, 0},
    {eCommandShowHeroInventoryDialog, 1, "translateShortcutShowHeroInventoryDialog", DIK_I, 0},
    {eCommandSetAutoSelectHeroWeaponMode, 1, "translateShortcutSetAutoSelectHeroWeaponMode", DIK_W, 0},
    {eCommandUseRegenerateInfantryHPMindFromInventory, 1, "translateShortcutUseRegenerateInfantryHPMindFromInventory", DIK_P, 0},
    {eCommandUseRegenerateUnitHPFromInventory, 1, "translateShortcutUseRegenerateUnitHPFromInventory", DIK_M, 0},
    {eCommandUseRegenerateShieldFromInventory, 1, "translateShortcutUseRegenerateShieldFromInventory", DIK_D, 0},
    {eCommandPutMineInPoint, 1, "translateShortcutPutMineInPoint", DIK_N, 0},
    {eCommandSetUnitsExitDestinationPoint, 1, "translateShortcutSetUnitsExitDestinationPoint", DIK_P, 0},
    {eCommandSetGateMode, 1, "translateShortcutSetGateMode", DIK_G, 0},
    {eCommandCloneUnit, 1, "translateShortcutCloneUnit", DIK_C, 0},
    {eShortcutTransformUnitShortcut1, 1, "translateShortcutTransformUnitShortcut1", DIK_V, 0},
    {eShortcutTransformUnitShortcut2, 1, "translateShortcutTransformUnitShortcut2", DIK_B, 0},
    {eShortcutTransformUnitShortcut3, 1, "translateShortcutTransformUnitShortcut3", DIK_N, 0},
    {eShortcutSwitchBuildShortcuts, 1, "translateShortcutSwitchBuildShortcuts", DIK_GRAVE, 0},
};

// The label keys of the group rows live here.
std::string g_groupKeys[40];

// The largest id the index can hold. InitRows writes g_idIndex[id] without a range check, so a row
// with a higher id needs this raised first.
constexpr int32_t kMaxId = 549;
int32_t g_idIndex[kMaxId + 1];
bool g_ready = false;

// Fills the group rows and then builds the id index. Functions that read the table call this
// first, directly or through another; after the first run it returns at once until
// InitShortcutTable clears g_ready.
void InitRows() {
  if (g_ready) return;
  static const char* kKinds[4] = {"CreateGroup", "SelectGroup", "AddSelToGroup", "RemoveSelFromGroup"};
  // Runs parallel to kKinds: left Ctrl creates a group, no modifier selects it, left Shift adds to
  // it and left Alt removes from it.
  static const int32_t kModifiers[4] = {DIK_LCONTROL, 0, DIK_LSHIFT, DIK_LMENU};
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t n = 0; n < 10; ++n) {
      // For k = 2 and n = 4, i is 24: row 60 gets the id eShortcutCreateGroup1 + 24, the label key
      // translateShortcutAddSelToGroup5, the key DIK_5 and left Shift. The ids must therefore run
      // on without gaps, ten per kind, in the order of kKinds.
      const int32_t i = k * 10 + n;
      g_groupKeys[i] = std::string("translateShortcut") + kKinds[k] + std::to_string(n + 1);
      // The row stores a pointer into g_groupKeys, so the string has to be set before c_str() is
      // taken and left alone afterwards. DIK_1 + n works for the tenth group too, because DIK_0
      // directly follows DIK_9.
      g_rows[36 + i] = ShortcutRow{eShortcutCreateGroup1 + i, 5, g_groupKeys[i].c_str(), DIK_1 + n, kModifiers[k]};
    }
  for (int32_t& e : g_idIndex) e = -1;
  // Must come after the group rows are filled, or their ids would be missing from the index. If
  // two rows shared an id, the later row would win.
  for (int32_t r = 0; r < kShortcutRows; ++r) g_idIndex[g_rows[r].id] = r;
  g_ready = true;
}

// One key: its code, the fixed name used in the general label key, and a label key for the current
// layout, which is empty when that layout has no translation for the key.
struct KeyName {
  int32_t code;
  const char* name;
  std::string layoutName;
};

// Each key number and its name, the key's constant without its prefix, in code order.
#define KEY_NAME_ROW(key) {DIK_##key, #key, {}}
KeyName g_keyNames[] = {
    KEY_NAME_ROW(ESCAPE), KEY_NAME_ROW(1), KEY_NAME_ROW(2), KEY_NAME_ROW(3), KEY_NAME_ROW(4), KEY_NAME_ROW(5),
    KEY_NAME_ROW(6), KEY_NAME_ROW(7), KEY_NAME_ROW(8), KEY_NAME_ROW(9), KEY_NAME_ROW(0), KEY_NAME_ROW(MINUS),
    KEY_NAME_ROW(EQUALS), KEY_NAME_ROW(BACK), KEY_NAME_ROW(TAB), KEY_NAME_ROW(Q), KEY_NAME_ROW(W), KEY_NAME_ROW(E),
    KEY_NAME_ROW(R), KEY_NAME_ROW(T), KEY_NAME_ROW(Y), KEY_NAME_ROW(U), KEY_NAME_ROW(I), KEY_NAME_ROW(O),
    KEY_NAME_ROW(P), KEY_NAME_ROW(LBRACKET), KEY_NAME_ROW(RBRACKET), KEY_NAME_ROW(RETURN), KEY_NAME_ROW(LCONTROL),
    KEY_NAME_ROW(A), KEY_NAME_ROW(S), KEY_NAME_ROW(D), KEY_NAME_ROW(F), KEY_NAME_ROW(G), KEY_NAME_ROW(H),
    KEY_NAME_ROW(J), KEY_NAME_ROW(K), KEY_NAME_ROW(L), KEY_NAME_ROW(SEMICOLON), KEY_NAME_ROW(APOSTROPHE),
    KEY_NAME_ROW(GRAVE), KEY_NAME_ROW(LSHIFT), KEY_NAME_ROW(BACKSLASH), KEY_NAME_ROW(Z), KEY_NAME_ROW(X),
    KEY_NAME_ROW(C), KEY_NAME_ROW(V), KEY_NAME_ROW(B), KEY_NAME_ROW(N), KEY_NAME_ROW(M), KEY_NAME_ROW(COMMA),
    KEY_NAME_ROW(PERIOD), KEY_NAME_ROW(SLASH), KEY_NAME_ROW(RSHIFT), KEY_NAME_ROW(MULTIPLY), KEY_NAME_ROW(LMENU),
    KEY_NAME_ROW(SPACE), KEY_NAME_ROW(CAPITAL), KEY_NAME_ROW(F1), KEY_NAME_ROW(F2), KEY_NAME_ROW(F3),
    KEY_NAME_ROW(F4), KEY_NAME_ROW(F5), KEY_NAME_ROW(F6), KEY_NAME_ROW(F7), KEY_NAME_ROW(F8), KEY_NAME_ROW(F9),
    KEY_NAME_ROW(F10), KEY_NAME_ROW(NUMLOCK), KEY_NAME_ROW(SCROLL), KEY_NAME_ROW(NUMPAD7), KEY_NAME_ROW(NUMPAD8),
    KEY_NAME_ROW(NUMPAD9), KEY_NAME_ROW(SUBTRACT), KEY_NAME_ROW(NUMPAD4), KEY_NAME_ROW(NUMPAD5),
    KEY_NAME_ROW(NUMPAD6), KEY_NAME_ROW(ADD), KEY_NAME_ROW(NUMPAD1), KEY_NAME_ROW(NUMPAD2), KEY_NAME_ROW(NUMPAD3),
    KEY_NAME_ROW(NUMPAD0), KEY_NAME_ROW(DECIMAL), KEY_NAME_ROW(OEM_102), KEY_NAME_ROW(F11), KEY_NAME_ROW(F12),
    KEY_NAME_ROW(F13), KEY_NAME_ROW(F14), KEY_NAME_ROW(F15), KEY_NAME_ROW(KANA), KEY_NAME_ROW(ABNT_C1),
    KEY_NAME_ROW(CONVERT), KEY_NAME_ROW(NOCONVERT), KEY_NAME_ROW(YEN), KEY_NAME_ROW(ABNT_C2),
    KEY_NAME_ROW(NUMPADEQUALS), KEY_NAME_ROW(CIRCUMFLEX), KEY_NAME_ROW(AT), KEY_NAME_ROW(COLON),
    KEY_NAME_ROW(UNDERLINE), KEY_NAME_ROW(KANJI), KEY_NAME_ROW(STOP), KEY_NAME_ROW(AX), KEY_NAME_ROW(UNLABELED),
    KEY_NAME_ROW(NEXTTRACK), KEY_NAME_ROW(NUMPADENTER), KEY_NAME_ROW(RCONTROL), KEY_NAME_ROW(MUTE),
    KEY_NAME_ROW(CALCULATOR), KEY_NAME_ROW(PLAYPAUSE), KEY_NAME_ROW(MEDIASTOP), KEY_NAME_ROW(VOLUMEDOWN),
    KEY_NAME_ROW(VOLUMEUP), KEY_NAME_ROW(WEBHOME), KEY_NAME_ROW(NUMPADCOMMA), KEY_NAME_ROW(DIVIDE),
    KEY_NAME_ROW(SYSRQ), KEY_NAME_ROW(RMENU), KEY_NAME_ROW(PAUSE), KEY_NAME_ROW(HOME), KEY_NAME_ROW(UP),
    KEY_NAME_ROW(PRIOR), KEY_NAME_ROW(LEFT), KEY_NAME_ROW(RIGHT), KEY_NAME_ROW(END), KEY_NAME_ROW(DOWN),
    KEY_NAME_ROW(NEXT), KEY_NAME_ROW(INSERT), KEY_NAME_ROW(DELETE), KEY_NAME_ROW(LWIN), KEY_NAME_ROW(RWIN),
    KEY_NAME_ROW(APPS), KEY_NAME_ROW(POWER), KEY_NAME_ROW(SLEEP), KEY_NAME_ROW(WAKE), KEY_NAME_ROW(WEBSEARCH),
    KEY_NAME_ROW(WEBFAVORITES), KEY_NAME_ROW(WEBREFRESH), KEY_NAME_ROW(WEBSTOP), KEY_NAME_ROW(WEBFORWARD),
    KEY_NAME_ROW(WEBBACK), KEY_NAME_ROW(MYCOMPUTER), KEY_NAME_ROW(MAIL), KEY_NAME_ROW(MEDIASELECT),
};
#undef KEY_NAME_ROW
// Label keys built by GetKeyName, at the same positions as g_keyNames. Keeping them here lets it
// return a pointer that outlives the call.
std::string g_nameKeys[sizeof(g_keyNames) / sizeof(g_keyNames[0])];

// Returns null for a code not in the table, including 0, the value for no key.
KeyName* FindKey(int32_t code) {
  for (KeyName& k : g_keyNames)
    if (k.code == code) return &k;
  return nullptr;
}

const int32_t kUnbindable[] = {DIK_BACK, DIK_SYSRQ, DIK_LMENU, DIK_RMENU, DIK_LCONTROL, DIK_RCONTROL, DIK_LSHIFT, DIK_RSHIFT, DIK_LWIN, DIK_RWIN, DIK_LMENU, DIK_RMENU};
// The order decides what GetHeldModifierKey reports when several are down: with left Alt and left
// Ctrl both held it gives DIK_LMENU.
const int32_t kModifierKeys[] = {DIK_LMENU, DIK_RMENU, DIK_LCONTROL, DIK_RCONTROL, DIK_LSHIFT, DIK_RSHIFT};

const uint8_t* DefaultKeys() { return GetInputKeys(); }
// Source of the key state array. SetShortcutKeyState puts DefaultKeys back when given null, so the
// pointer can be called without a check.
const uint8_t* (*g_keys)() = DefaultKeys;

// Indexed by row, not by id. ActiveKeyBindings hands it out for changing, which is why readers
// check its size as well as the row.
std::vector<KeyBinding> g_bindings;
bool g_bindingsSet = false;

bool RowOk(int32_t row) { return row >= 0 && row < kShortcutRows; }

}  // namespace shortcuts_cpp

using namespace shortcuts_cpp;

// A row out of range gives row 0 so that the reference is always valid. Callers that must tell a
// bad row from the first one have to test RowOk themselves, as the flag functions below do.
const ShortcutRow& GetShortcutRow(int32_t row) {
  InitRows();
  return g_rows[RowOk(row) ? row : 0];
}

// Forces a rebuild of the rows and the index and sets the key names for layout 0x0409. The active
// bindings are not touched.
void InitShortcutTable() {
  g_ready = false;
  InitRows();
  UpdateKeyNamesForLayout(0x0409);
}

// Gives -1 both for an id outside 0..kMaxId and for an id inside it that no row uses.
int32_t ShortcutIdToRow(int32_t id) {
  InitRows();
  return id >= 0 && id <= kMaxId ? g_idIndex[id] : -1;
}

// The result is a translation key, not text to show; it is null for a row out of range.
const char* GetShortcutName(int32_t row) {
  InitRows();
  return RowOk(row) ? g_rows[row].key : nullptr;
}

int32_t IsGlobalShortcut(int32_t row) { return RowOk(row) && (GetShortcutRow(row).flags & SHORTCUT_GLOBAL) ? 1 : 0; }
int32_t IgnoresModifiers(int32_t row) {
  return RowOk(row) && (GetShortcutRow(row).flags & SHORTCUT_ANY_MODIFIERS) ? 1 : 0;
}
int32_t FiresOnKeyUp(int32_t row) { return RowOk(row) && (GetShortcutRow(row).flags & SHORTCUT_ON_UP) ? 1 : 0; }

// Tells whether a key is on the list that may not be bound as a main key; it covers the modifier
// keys, which a binding carries in its separate modifier field.
int32_t IsUnbindableKey(int32_t key) {
  for (int32_t k : kUnbindable)
    if (k == key) return 1;
  return 0;
}

void SetShortcutKeyState(const uint8_t* (*keys)()) { g_keys = keys ? keys : DefaultKeys; }

// Bit 0x80 of a key's byte marks it as down. Key 0 stands for no key and is never held, and
// without a key array every key reads as up.
int32_t IsKeyHeld(int32_t key) {
  const uint8_t* keys = g_keys();
  return keys && key > 0 && key < 256 && (keys[key] & 0x80) ? 1 : 0;
}

// Returns the first held key in the order of kModifierKeys, or 0 when none is down;
// MatchShortcutBinding uses it as a plain test for any modifier.
int32_t GetHeldModifierKey() {
  for (int32_t k : kModifierKeys)
    if (IsKeyHeld(k)) return k;
  return 0;
}

int32_t IsCtrlOrShiftDown() {
  return IsKeyHeld(DIK_LCONTROL) || IsKeyHeld(DIK_RCONTROL) || IsKeyHeld(DIK_LSHIFT) || IsKeyHeld(DIK_RSHIFT);
}
int32_t IsAltDown() { return IsKeyHeld(DIK_LMENU) || IsKeyHeld(DIK_RMENU); }
int32_t IsShiftDown() { return IsKeyHeld(DIK_LSHIFT) || IsKeyHeld(DIK_RSHIFT); }

// Returns a translation key, preferring the one for the current layout; otherwise a general one
// such as translateKeyQ is built once and kept. A pointer to a layout name holds only until the
// next UpdateKeyNamesForLayout, which reassigns those strings.
const char* GetKeyName(int32_t key) {
  KeyName* k = FindKey(key);
  if (!k) return nullptr;
  if (!k->layoutName.empty()) return k->layoutName.c_str();
  std::string& name = g_nameKeys[k - g_keyNames];
  if (name.empty()) name = std::string("translateKey") + k->name;
  return name.c_str();
}

// Looks for a layout's own label for each key. For layout 0x0409 and DIK_Q (0x10) the key tried is
// translateKeyboardLocale0409Key0010.
void UpdateKeyNamesForLayout(uint32_t languageId) {
  for (KeyName& k : g_keyNames) {
    char key[64];
    std::snprintf(key, sizeof key, "translateKeyboardLocale%04XKey%04X", unsigned(languageId & 0xFFFF),
                  unsigned(k.code));
    // Keys without a translation are cleared, so a name from the previous layout does not linger
    // and GetKeyName falls back to the general one.
    k.layoutName = HasTranslation(key) ? std::string(key).substr(0, 255) : std::string();
  }
}

// Replaces the whole list with one binding per row in row order, dropping what it held before.
// InitRows has to run first, or the group rows would be copied empty.
void FillDefaultKeyBindings(std::vector<KeyBinding>& bindings) {
  InitRows();
  bindings.assign(kShortcutRows, KeyBinding{});
  for (int32_t r = 0; r < kShortcutRows; ++r)
    bindings[size_t(r)] = KeyBinding{g_rows[r].id, g_rows[r].defaultKey, g_rows[r].defaultModifier};
}

// The defaults are filled in on the first call only. The reference is to the live list, so a
// change made through it counts from the next key event.
std::vector<KeyBinding>& ActiveKeyBindings() {
  if (!g_bindingsSet) {
    FillDefaultKeyBindings(g_bindings);
    g_bindingsSet = true;
  }
  return g_bindings;
}

// Tells whether a key event triggers a row: the key must be the bound one, the modifiers must fit,
// and the row must react to that direction of the key.
int32_t MatchShortcutBinding(int32_t row, int32_t key, int32_t down) {
  const std::vector<KeyBinding>& b = ActiveKeyBindings();
  if (row < 0 || size_t(row) >= b.size() || !RowOk(row)) return 0;
  const KeyBinding& binding = b[size_t(row)];
  // Key 0 marks an unbound row, which must not match even when the event's key is 0 too.
  if (binding.key == 0 || binding.key != key) return 0;
  if (!IgnoresModifiers(row)) {
    // With left Ctrl held, Q fails the plain picture-in-picture row, because that row wants no
    // modifier down, and matches the row bound to Q with DIK_LCONTROL. A row with a modifier tests
    // only that one key, so further modifiers do not block it.
    if (binding.modifier) {
      if (!IsKeyHeld(binding.modifier)) return 0;
    } else if (GetHeldModifierKey()) {
      return 0;
    }
  }
  // A row that has both flags fires twice for one key press, on the way down and on the way up.
  return (GetShortcutRow(row).flags & (down ? SHORTCUT_ON_DOWN : SHORTCUT_ON_UP)) ? 1 : 0;
}

int32_t IsShortcutBindingMatch(int32_t id, int32_t key, int32_t down) {
  const int32_t row = ShortcutIdToRow(id);
  return row < 0 ? 0 : MatchShortcutBinding(row, key, down);
}

int32_t IsShortcutKey(int32_t id, int32_t key) { return IsShortcutBindingMatch(id, key, 1); }

// Polls the current key state instead of judging an event, so the row's down and up flags play no
// part. While there is an input capture, nothing counts as held.
int32_t IsShortcutHeld(int32_t id) {
  if (GetInputCapture(nullptr)) return 0;
  const int32_t row = ShortcutIdToRow(id);
  const std::vector<KeyBinding>& b = ActiveKeyBindings();
  if (row < 0 || size_t(row) >= b.size()) return 0;
  const KeyBinding& binding = b[size_t(row)];
  if (!binding.key || !IsKeyHeld(binding.key)) return 0;
  if (IgnoresModifiers(row)) return 1;
  // Looser than MatchShortcutBinding: a binding without a modifier still counts as held while
  // Ctrl, Shift or Alt is down.
  return binding.modifier && !IsKeyHeld(binding.modifier) ? 0 : 1;
}

// Replaces the text with the key's translated name, joined with its modifier if there is one. For
// an unbound key or a bad row it returns 0 and leaves the text as it was.
int32_t FormatShortcutKey(int32_t row, int32_t key, int32_t modifier, CWString& text, int32_t withPrefix) {
  if (!RowOk(row) || key == 0) return 0;
  CWString modifierText, keyText, prefix;
  const char* name = GetKeyName(modifier);
  // The modifier is left out for rows that ignore modifiers, since it has no effect on when they
  // fire.
  if (modifier && !IgnoresModifiers(row) && name) Translate(modifierText, name);
  if (const char* k = GetKeyName(key)) Translate(keyText, k);
  if (withPrefix) Translate(prefix, "translateShortcutKeyPrefix");
  if (!modifierText.IsEmpty()) {
    text = prefix;
    text += FormatTranslated("translateShortcutKeyFormat", modifierText.c_str(), keyText.c_str());
  } else {
    text = prefix;
    text += keyText;
  }
  return 1;
}

// Looks up the active binding of an id and writes its key text, or adds it on a new line when
// append is set. An unknown id or an unbound row returns 0 with the text unchanged.
int32_t GetShortcutKeyText(int32_t id, CWString& text, int32_t withPrefix, int32_t append) {
  const int32_t row = ShortcutIdToRow(id);
  const std::vector<KeyBinding>& b = ActiveKeyBindings();
  if (row < 0 || size_t(row) >= b.size()) return 0;
  CWString keyText;
  // Formatted into a string of its own because FormatShortcutKey overwrites its target, which
  // would lose the text to be appended to.
  if (!FormatShortcutKey(row, b[size_t(row)].key, b[size_t(row)].modifier, keyText, withPrefix)) return 0;
  if (append) {
    if (!text.IsEmpty()) text += u"\n";
    text += keyText;
  } else {
    text = keyText;
  }
  return 1;
}
