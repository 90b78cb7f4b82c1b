/*
 * Keeps the options record in step with the places it lives in: the settings store for graphics, a
 * profile stream for the rest, and the engine for live values. Fields are 32-bit words reached by
 * byte offset, and floats are stored as their bits. ResetOptions fills defaults and then runs a
 * console script, whose commands come back through SetOptionFromText; the two share g_target and
 * g_allowed for that time. ApplyOptions compares a record with the current one, passes the
 * differences on, and then stores and saves it.
 */
#include "frontend/options_record.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Core/Sound/dxsound.h"
#include "Core/Sound/sound_settings.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/stream.h"
#include "frontend/player_profile.h"
#include "frontend/screen_manager.h"
#include "platform/settings/settings.h"

namespace options_record_cpp {

// The values the sound layer and the device take at once (the device's
// make-up settings wait for the next device, the game layers read the
// record themselves).
void ApplyOptionsToEngine(const COptions& r, const COptions* previous) {
  // Compares the raw words, so floats count as changed when their bits differ. A null `previous`
  // makes the test true for every field, which gives a full apply.
  const auto changed = [&](uint32_t offset) { return !previous || previous->words[offset / 4] != r.words[offset / 4]; };
  if ((changed(OPT_GAMMA_R) || changed(OPT_GAMMA_G) || changed(OPT_GAMMA_B)) && D3DInterface::DeviceIfAny() &&
      D3DInterface::CanSetGamma())
    D3DInterface::SetGamma(r.Float(OPT_GAMMA_R), r.Float(OPT_GAMMA_G), r.Float(OPT_GAMMA_B));
  // Limits what the sound layer gets without changing the record: a stored 300 is passed on as 255
  // and -5 as 0.
  const auto volume = [&](uint32_t offset) { return std::clamp(r.Int(offset), 0, 255); };
  if (changed(OPT_GENERIC_VOLUME)) GenericVolume = volume(OPT_GENERIC_VOLUME);
  if (changed(OPT_FX_VOLUME)) FXVolume = volume(OPT_FX_VOLUME);
  if (changed(OPT_UNITS_VOLUME)) UnitsVolume = volume(OPT_UNITS_VOLUME);
  if (changed(OPT_MESSAGES_VOLUME)) MessagesVolume = volume(OPT_MESSAGES_VOLUME);
  if (changed(OPT_ENVIRONMENT_VOLUME)) EnviromentVolume = volume(OPT_ENVIRONMENT_VOLUME);
  // Music needs the call as well as the variable; the other volumes are handed over by the
  // variable alone.
  if (changed(OPT_MUSIC_VOLUME)) {
    MusicVolume = volume(OPT_MUSIC_VOLUME);
    SetMusicVolume(MusicVolume);
  }
}

// Ties a command name to a word of the record. `group` is checked against g_allowed before the
// write, and `isFloat` decides how the value text is parsed and stored.
struct NamedOption {
  const char* name;
  uint32_t offset;
  uint32_t group;
  bool isFloat;
};

const NamedOption kNamed[] = {
    {"GammaR", OPT_GAMMA_R, OPTIONS_GRAPHICS, true},
    {"GammaG", OPT_GAMMA_G, OPTIONS_GRAPHICS, true},
    {"GammaB", OPT_GAMMA_B, OPTIONS_GRAPHICS, true},
    {"GammaLink", OPT_GAMMA_LINK, OPTIONS_GRAPHICS, false},
    {"DetailsLevel", OPT_DETAILS_LEVEL, OPTIONS_GRAPHICS, false},
    {"MouseScroll", OPT_MOUSE_SCROLL, OPTIONS_GAME, true},
    {"KbdScroll", OPT_KBD_SCROLL, OPTIONS_GAME, true},
    {"MouseSensitivity", OPT_MOUSE_SENSITIVITY, OPTIONS_GAME, true},
    {"ReverseMouse", OPT_REVERSE_MOUSE, OPTIONS_GAME, false},
    {"HardwareCursor", OPT_HARDWARE_CURSOR, OPTIONS_GAME, false},
    {"EnableMouseScroll", OPT_ENABLE_MOUSE_SCROLL, OPTIONS_GAME, false},
    {"AutoZoomCamera", OPT_AUTO_ZOOM, OPTIONS_GAME, false},
    {"LockedCameraAngle", OPT_LOCKED_CAMERA, OPTIONS_GAME, false},
    {"AutoSave", OPT_AUTO_SAVE, OPTIONS_GAME, false},
    {"AutoSaveMin", OPT_AUTO_SAVE_MIN, OPTIONS_GAME, false},
    {"AutoSoldBuilding", OPT_AUTO_SOLD_BUILDING, OPTIONS_GAME, false},
    {"ShowResearchedResearchesOnScreen", OPT_SHOW_RESEARCHED, OPTIONS_GAME, false},
    {"RightClickModeClicks", OPT_RIGHT_CLICK_MODE, OPTIONS_GAME, false},
    {"ShowRaceSymbolsOnObjects", OPT_RACE_SYMBOLS, OPTIONS_GAME, false},
    {"ShowTalkDescriptionOnConsole", OPT_TALK_ON_CONSOLE, OPTIONS_GAME, false},
    {"ConsoleScrollSpeed", OPT_CONSOLE_SCROLL, OPTIONS_GAME, false},
    {"AutoStartReplayInSkirmish", OPT_REPLAY_SKIRMISH, OPTIONS_GAME, false},
    {"AutoStartReplayInNetwork", OPT_REPLAY_NETWORK, OPTIONS_GAME, false},
    {"GenericVolume", OPT_GENERIC_VOLUME, OPTIONS_SOUND, false},
    {"MusicVolume", OPT_MUSIC_VOLUME, OPTIONS_SOUND, false},
    {"FXVolume", OPT_FX_VOLUME, OPTIONS_SOUND, false},
    {"UnitsVolume", OPT_UNITS_VOLUME, OPTIONS_SOUND, false},
    {"MessagesVolume", OPT_MESSAGES_VOLUME, OPTIONS_SOUND, false},
    {"EnviromentVolume", OPT_ENVIRONMENT_VOLUME, OPTIONS_SOUND, false},
    {"PlayMusic", OPT_PLAY_MUSIC, OPTIONS_SOUND, false},
    {"SwapChannels", OPT_SWAP_CHANNELS, OPTIONS_SOUND, false},
    {"UseNetVoice", OPT_USE_NET_VOICE, OPTIONS_NETWORK, false},
    {"LogNetworkChat", OPT_LOG_NET_CHAT, OPTIONS_NETWORK, false},
    {"DisabledRMBRotate", OPT_NO_RMB_ROTATE, OPTIONS_GAME, false},
    {"DisabledToolTips", OPT_NO_TOOLTIPS, OPTIONS_GAME, false},
};

// Preset rows for offsets 20..68 (low shader version apart).
const int32_t kPresets[13][3] = {
    {0, 0, 2}, {0, 0, 1}, {0, 1, 2}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 2},
    {0, 1, 2}, {0, 1, 2}, {1, 2, 2}, {0, 1, 2}, {0, 0, 1}, {0, 1, 1},
};
// Indexed by detail level like the columns of kPresets, but kept apart because the console can
// change it while the program runs.
int32_t g_lowShaderPreset[3] = {0, 0, 0};

KeyBindingTableHooks g_table;
OptionsApplyHooks g_apply;

// Groups the option command may set, and the record it writes while a
// reset runs (null: the current profile's).
uint32_t g_allowed = 0xFFFFFFFFu;
COptions* g_target = nullptr;

constexpr const char* kGraphicsValue = "CommonGraphicsOptions";
constexpr uint32_t kOptionsBinary = 3;

// Writes the lowest byte first whatever the machine's byte order, so 0x01020304 is stored as 04 03
// 02 01. GetGraphics reverses this and must keep the same order.
void PutGraphics(const COptions& r, uint8_t out[OPTIONS_GRAPHICS_SIZE]) {
  for (uint32_t i = 0; i < OPTIONS_GRAPHICS_SIZE / 4; ++i) {
    const uint32_t v = r.words[i];
    for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(v >> (8 * b));
  }
}

void GetGraphics(const uint8_t in[OPTIONS_GRAPHICS_SIZE], COptions* r) {
  for (uint32_t i = 0; i < OPTIONS_GRAPHICS_SIZE / 4; ++i)
    r->words[i] = uint32_t(in[4 * i]) | uint32_t(in[4 * i + 1]) << 8 | uint32_t(in[4 * i + 2]) << 16 |
                  uint32_t(in[4 * i + 3]) << 24;
}

// Looks under the user key first and the machine key second. A key without the value is passed
// over, but a value of the wrong type or size ends the search with false, so the machine's value
// is not tried after a malformed user value.
bool ReadGraphicsValue(uint8_t out[OPTIONS_GRAPHICS_SIZE]) {
  CRegistryKeyPair key("Graphics");
  for (SettingsKey* k : {key.UserKey(), key.MachineKey()}) {
    if (!k) continue;
    uint32_t type = 0, size = 0;
    // The first query has no buffer and fetches type and size, so the second one is made only when
    // the data fits `out` exactly.
    if (SettingsQueryValue(k, kGraphicsValue, &type, nullptr, &size) != 0) continue;
    if (type != kOptionsBinary || size != OPTIONS_GRAPHICS_SIZE) return false;
    return SettingsQueryValue(k, kGraphicsValue, &type, out, &size) == 0 && size == OPTIONS_GRAPHICS_SIZE;
  }
  return false;
}

// `to` is included: from 136 to 204 this writes (204 - 136) / 4 + 1 = 18 words.
void WriteWords(CStream* s, const COptions& r, uint32_t from, uint32_t to) {
  for (uint32_t o = from; o <= to; o += 4) s->WriteU32(r.words[o / 4]);
}

// Stops at the first failed read and leaves the words read before it in the record.
bool ReadWords(CStream* s, COptions* r, uint32_t from, uint32_t to) {
  for (uint32_t o = from; o <= to; o += 4)
    if (!s->ReadU32(&r->words[o / 4])) return false;
  return true;
}

int32_t OptionCommand(const char* text) { return SetOptionFromText(text); }

void ListKeyBindings() {
  const COptions& r = GetCurrentOptions();
  for (const CKeyBinding& b : r.keyBindings) {
    const int32_t row = int32_t(&b - r.keyBindings.data());
    CWString key;
    // Rows for which the table can form no key text, such as unbound ones, are left out of the
    // list.
    if (!g_table.keyText || !g_table.keyText(row, b.key, b.modifier, &key) || key.IsEmpty()) continue;
    // The shortcut number serves as the label when the table gives no name for the row.
    CWString name = FormatWide(u"%d", b.shortcutId);
    if (g_table.name && g_table.name(row)) name = FrontEndText(g_table.name(row));
    TraceLog("%s\t\t%s\n", name.ToNarrow().c_str(), key.ToNarrow().c_str());
  }
}

}  // namespace options_record_cpp

using namespace options_record_cpp;

// Reinterprets the stored bits without converting the number: 1.0f is kept as the word 0x3F800000,
// so Int() on the same offset would give 1065353216.
float COptions::Float(uint32_t offset) const { return std::bit_cast<float>(words[offset / 4]); }
void COptions::SetFloat(uint32_t offset, float v) { words[offset / 4] = std::bit_cast<uint32_t>(v); }

void SetKeyBindingTable(const KeyBindingTableHooks& hooks) { g_table = hooks; }
const KeyBindingTableHooks& GetKeyBindingTable() { return g_table; }

std::vector<CKeyBinding> DefaultKeyBindings() {
  std::vector<CKeyBinding> rows;
  // Both hooks are needed; without them the result is an empty array, and ApplyOptions then also
  // empties the bindings of the record it applies.
  const int32_t n = g_table.count && g_table.defaultBinding ? g_table.count() : 0;
  for (int32_t i = 0; i < n; ++i) rows.push_back(g_table.defaultBinding(i));
  return rows;
}

void SetOptionsApplyHooks(const OptionsApplyHooks& hooks) { g_apply = hooks; }
const OptionsApplyHooks& GetOptionsApplyHooks() { return g_apply; }

COptions& GetCurrentOptions() { return CurrentProfile().options; }

void ApplyProfileGamma() {
  const COptions& o = GetCurrentOptions();
  if (D3DInterface::DeviceIfAny() && D3DInterface::CanSetGamma())
    D3DInterface::SetGamma(o.Float(OPT_GAMMA_R), o.Float(OPT_GAMMA_G), o.Float(OPT_GAMMA_B));
}

void ApplyDetailPreset(int32_t level, COptions* r) {
  if (level < 0 || level > 2) return;
  // Row i of the table belongs to offset 20 + 4 * i. Row 7 is offset 48, the shadow buffer, and
  // level 2 stores index 2 there.
  for (uint32_t i = 0; i < 13; ++i) r->SetInt(OPT_MULTISAMPLE + 4 * i, kPresets[i][level]);
  r->SetInt(OPT_LOW_SHADER, g_lowShaderPreset[level]);
}

// Turns a list index into the engine's value. Shadow buffers grow with the index (512, 1024,
// 2048), while the other details count down (2, 1, 0), so index 2 is the finest in both cases.
int32_t DetailIndexToEngine(int32_t index, bool shadowBuffer) {
  if (shadowBuffer) return index == 0 ? 512 : index == 1 ? 1024 : 2048;
  return index == 0 ? 2 : index == 1 ? 1 : 0;
}

// Reverses DetailIndexToEngine. A value it doesn't know gives index 0, so a shadow size of 4096 is
// shown as the lowest choice.
int32_t EngineToDetailIndex(int32_t value, bool shadowBuffer) {
  if (shadowBuffer) return value == 1024 ? 1 : value == 2048 ? 2 : 0;
  return value == 1 ? 1 : value == 0 ? 2 : 0;
}

int32_t ReadCommonGraphicsOptions(COptions* r, int32_t defaults) {
  uint8_t bytes[OPTIONS_GRAPHICS_SIZE];
  if (!defaults && ReadGraphicsValue(bytes)) {
    GetGraphics(bytes, r);
    return 1;
  }
  // Clears the whole graphics part first, so words without a default below, such as offsets 76 to
  // 132, hold 0.
  for (uint32_t i = 0; i < OPTIONS_GRAPHICS_SIZE / 4; ++i) r->words[i] = 0;
  r->SetFloat(OPT_GAMMA_R, 1.0f);
  r->SetFloat(OPT_GAMMA_G, 1.0f);
  r->SetFloat(OPT_GAMMA_B, 1.0f);
  r->SetInt(OPT_GAMMA_LINK, 1);
  r->SetInt(OPT_DETAILS_LEVEL, 2);
  // Has to match the level stored on the line before, since the preset fills the detail fields
  // that belong to it.
  ApplyDetailPreset(2, r);
  return 0;
}

int32_t WriteCommonGraphicsOptions(const COptions& r) {
  uint8_t bytes[OPTIONS_GRAPHICS_SIZE];
  PutGraphics(r, bytes);
  CRegistryKeyPair key("Graphics");
  // Writes go to the user key alone; without one nothing is stored and the result is 0.
  if (!key.UserKey()) return 0;
  return SettingsSetValue(key.UserKey(), kGraphicsValue, kOptionsBinary, bytes, OPTIONS_GRAPHICS_SIZE) == 0;
}

// Reads the level from the settings store, not from the current profile, and gives 2 when there is
// no valid stored value. The level comes back as stored, so it can also be 3.
int32_t GetStoredDetailsLevel() {
  uint8_t bytes[OPTIONS_GRAPHICS_SIZE];
  if (!ReadGraphicsValue(bytes)) return 2;
  COptions r;
  GetGraphics(bytes, &r);
  return r.Int(OPT_DETAILS_LEVEL);
}

// Fixes the stream layout that ReadOptionsStream follows step by step; a change in one needs the
// same change in the other. The size is 1160 bytes plus 12 for each binding, so two bindings give
// 1184. The graphics part is not written here.
void WriteOptionsStream(CStream* s, const COptions& r) {
  WriteWords(s, r, OPT_MOUSE_SCROLL, OPT_REPLAY_NETWORK);
  s->WriteU32(uint32_t(r.keyBindings.size()));
  s->WriteU32(uint32_t(r.keyGrowBy));
  for (const CKeyBinding& b : r.keyBindings) {
    s->WriteU32(uint32_t(b.shortcutId));
    s->WriteU32(uint32_t(b.key));
    s->WriteU32(uint32_t(b.modifier));
  }
  WriteWords(s, r, OPT_GENERIC_VOLUME, OPT_USE_NET_VOICE);
  WriteWords(s, r, OPT_VOICE_SETTINGS, OPT_NO_TOOLTIPS);
  for (uint32_t w : r.reserved) s->WriteU32(w);
}

// Fills the record as it reads, so after a false result the record may be partly overwritten and
// should not be used.
bool ReadOptionsStream(CStream* s, COptions* r) {
  if (!ReadWords(s, r, OPT_MOUSE_SCROLL, OPT_REPLAY_NETWORK)) return false;
  uint32_t count = 0;
  int32_t growBy = 0;
  if (!s->ReadU32(&count) || !s->ReadI32(&growBy)) return false;
  // Each binding is 12 bytes; the record's tail alone takes more than 1 KB.
  const int32_t left = s->GetRemaining();
  // Checked before the loop, so a damaged count can't make the array grow: 100 bindings need 1200
  // bytes still to come. A remaining size of INT32_MAX skips the size test and leaves the limit of
  // 4096.
  if (count > 4096 || (left != INT32_MAX && uint64_t(count) * 12 > uint64_t(left))) return false;
  r->keyBindings.clear();
  // -1 keeps the growth value the record already has.
  if (growBy != -1) r->keyGrowBy = growBy;
  for (uint32_t i = 0; i < count; ++i) {
    CKeyBinding b;
    if (!s->ReadI32(&b.shortcutId) || !s->ReadI32(&b.key) || !s->ReadI32(&b.modifier)) return false;
    r->keyBindings.push_back(b);
  }
  if (!ReadWords(s, r, OPT_GENERIC_VOLUME, OPT_USE_NET_VOICE)) return false;
  if (!ReadWords(s, r, OPT_VOICE_SETTINGS, OPT_NO_TOOLTIPS)) return false;
  for (uint32_t& w : r->reserved)
    if (!s->ReadU32(&w)) return false;
  return true;
}

void ResetOptions(COptions* r, int32_t graphicsDefaults, uint32_t groups) {
  // Starts with no group allowed and adds those being reset, so the script's lines for other
  // groups are rejected by SetOptionFromText.
  g_allowed = 0;
  if (groups & OPTIONS_GRAPHICS) {
    g_allowed |= OPTIONS_GRAPHICS;
    ReadCommonGraphicsOptions(r, graphicsDefaults);
  }
  if (groups & OPTIONS_GAME) {
    g_allowed |= OPTIONS_GAME;
    const struct {
      uint32_t offset;
      int32_t value;
    } ints[] = {{OPT_REVERSE_MOUSE, 0},       {OPT_HARDWARE_CURSOR, 1},  {OPT_ENABLE_MOUSE_SCROLL, 1},
                {OPT_AUTO_ZOOM, 0},           {OPT_LOCKED_CAMERA, 0},    {OPT_AUTO_SAVE, 1},
                {OPT_AUTO_SAVE_MIN, 5},       {OPT_AUTO_SOLD_BUILDING, 0}, {OPT_SHOW_RESEARCHED, 1},
                {OPT_RIGHT_CLICK_MODE, 0},    {OPT_RACE_SYMBOLS, 0},     {OPT_TALK_ON_CONSOLE, 1},
                {OPT_CONSOLE_SCROLL, 175},    {OPT_REPLAY_SKIRMISH, 0},  {OPT_REPLAY_NETWORK, 0},
                {OPT_NO_RMB_ROTATE, 0},       {OPT_NO_TOOLTIPS, 0}};
    r->SetFloat(OPT_MOUSE_SCROLL, 1.3f);
    r->SetFloat(OPT_KBD_SCROLL, 1.5f);
    r->SetFloat(OPT_MOUSE_SENSITIVITY, 1.1f);
    for (const auto& v : ints) r->SetInt(v.offset, v.value);
  }
  if (groups & OPTIONS_KEYS) {
    g_allowed |= OPTIONS_KEYS;
    // Must come before the script runs, because KeyBinding lines are checked against the number of
    // rows in this array.
    r->keyBindings = DefaultKeyBindings();
  }
  if (groups & OPTIONS_SOUND) {
    g_allowed |= OPTIONS_SOUND;
    // In offset order from 228: general 200, music 100, effects 180, units 215, messages 180,
    // environment 160, then music playing on and swapped channels off.
    const int32_t volumes[8] = {200, 100, 180, 215, 180, 160, 1, 0};
    for (uint32_t i = 0; i < 8; ++i) r->SetInt(OPT_GENERIC_VOLUME + 4 * i, volumes[i]);
  }
  if (groups & OPTIONS_NETWORK) {
    g_allowed |= OPTIONS_NETWORK;
    r->SetInt(OPT_USE_NET_VOICE, 0);
    for (uint32_t i = 0; i < 4; ++i) r->SetInt(OPT_VOICE_SETTINGS + 4 * i, 0);
    r->SetInt(OPT_LOG_NET_CHAT, 0);
  }
  // Happens for any choice of groups, even when a single one is reset.
  for (uint32_t& w : r->reserved) w = 0;
  // Points the option command at `r` while the script runs and puts the earlier target back
  // afterwards. Without this the script's lines would change the current profile's record.
  COptions* saved = g_target;
  g_target = r;
  g_Console.Execute("@Players\\player_init.con", false, false);
  g_target = saved;
  g_allowed = 0xFFFFFFFFu;
  // Comes after the script because the script may set DetailsLevel. The level is forced into 0..2,
  // so 3 becomes 2, and the preset then replaces whatever the detail fields held.
  if (groups & OPTIONS_GRAPHICS) {
    int32_t level = r->Int(OPT_DETAILS_LEVEL);
    level = level < 0 ? 0 : level > 2 ? 2 : level;
    r->SetInt(OPT_DETAILS_LEVEL, level);
    ApplyDetailPreset(level, r);
  }
}

void ApplyOptions(const COptions& in, int32_t onlyChanged) {
  COptions record = in;
  const std::vector<CKeyBinding> defaults = DefaultKeyBindings();
  // The bindings must match the shortcut table row by row, because hooks and pages address them by
  // row number. A different length or a different id in one row replaces the whole array with the
  // defaults.
  bool same = record.keyBindings.size() == defaults.size();
  for (size_t i = 0; same && i < defaults.size(); ++i) same = record.keyBindings[i].shortcutId == defaults[i].shortcutId;
  if (!same) record.keyBindings = defaults;
  // Points at the live current record, so the comparisons below must be finished before that
  // record is overwritten.
  const COptions* previous = onlyChanged ? &GetCurrentOptions() : nullptr;
  ApplyOptionsToEngine(record, previous);
  if (g_table.setActive && (!previous || previous->keyBindings != record.keyBindings)) g_table.setActive(record.keyBindings);
  if (g_apply.apply) g_apply.apply(record, previous);
  if (onlyChanged) {
    // With onlyChanged 0 the record is applied but neither stored nor saved. A profile with an
    // empty path is updated in memory without being written.
    GetCurrentOptions() = record;
    if (!CurrentProfile().path.IsEmpty()) SaveCurrentProfile();
  }
}

// Accepts a named option or a KeyBinding line and returns 1 when something was stored. Names match
// without regard to case.
int32_t SetOptionFromText(const char* text) {
  if (!text) return 0;
  char name[64] = {}, value[64] = {};
  // The width of 63 leaves room for the terminating zero in the 64-byte buffers; a longer word is
  // split there.
  if (std::sscanf(text, "%63s %63s", name, value) != 2) return 0;
  COptions& r = g_target ? *g_target : GetCurrentOptions();
  for (const NamedOption& o : kNamed) {
    if (strcasecmp(name, o.name) != 0) continue;
    // A known name from a group that isn't allowed ends the command with 0.
    if (!(g_allowed & o.group)) return 0;
    // Text that doesn't start with a number is stored as 0, since both conversions give 0 for it.
    if (o.isFloat) r.SetFloat(o.offset, float(std::atof(value)));
    else r.SetInt(o.offset, int32_t(std::strtol(value, nullptr, 10)));
    return 1;
  }
  if (strcasecmp(name, "KeyBinding") != 0 || !(g_allowed & OPTIONS_KEYS)) return 0;
  int index = 0, key = 0, modifier = 0;
  // Reads the text again from the start because this form has three numbers: "KeyBinding 4 65 0"
  // puts key 65 without a modifier into row 4.
  if (std::sscanf(text, "%63s %d %d %d", name, &index, &key, &modifier) != 4) return 0;
  if (index < 0 || size_t(index) >= r.keyBindings.size() || key < 0 || key > 255 || modifier < 0 || modifier > 255)
    return 0;
  r.keyBindings[size_t(index)].key = key;
  r.keyBindings[size_t(index)].modifier = modifier;
  return 1;
}

void RegisterOptionsConsole() {
  // Lets repeated calls pass without registering the commands twice.
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc()
      .BuildCmdIntString("profile_option", OptionCommand)
      .SetHelp("profile_option NAME VALUE (or KeyBinding INDEX KEY MODIFIER): sets a player option.")
      .Register();
  CConsoleItemDesc().BuildCmdVoidVoid("list_keybindings", ListKeyBindings).SetHelp("Lists the key bindings.").Register();
  // The variables are bound to g_lowShaderPreset itself, so a new value is used by the next
  // ApplyDetailPreset call for that level.
  for (int i = 0; i < 3; ++i)
    CConsoleItemDesc().BuildVarInt("low_shader_preset%d", &g_lowShaderPreset[i], i).Register();
}
