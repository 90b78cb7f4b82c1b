// The options record a player profile carries: graphics (the machine-wide
// part kept in the settings store as "CommonGraphicsOptions"), game and
// controls, key bindings, sound and network voice. Offsets are those of the
// stored 1308-byte form.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"

class CStream;

enum : uint32_t {
  OPTIONS_GRAPHICS = 1,
  OPTIONS_GAME = 2,
  OPTIONS_KEYS = 4,
  OPTIONS_SOUND = 8,
  OPTIONS_NETWORK = 0x10,
  OPTIONS_ALL = 0x1F,
};

constexpr uint32_t OPTIONS_RECORD_SIZE = 1308;
constexpr uint32_t OPTIONS_GRAPHICS_SIZE = 136;

// Byte offsets of the fields.
enum : uint32_t {
  OPT_GAMMA_R = 0, OPT_GAMMA_G = 4, OPT_GAMMA_B = 8, OPT_GAMMA_LINK = 12, OPT_DETAILS_LEVEL = 16,
  OPT_MULTISAMPLE = 20, OPT_WATER_REFLECTIONS = 24, OPT_MODEL_DETAIL = 28, OPT_SHADOWS = 32,
  OPT_OBJECT_SHADOWS = 36, OPT_LOW_QUALITY = 40, OPT_SHADOW_RANGE = 44, OPT_SHADOW_BUFFER = 48,
  OPT_TEXTURE_DETAIL = 52, OPT_TERRAIN_DETAIL = 56, OPT_PARTICLE_DETAIL = 60, OPT_RENDERER_SWITCH = 64,
  OPT_TRACK_MARKS = 68, OPT_LOW_SHADER = 72,
  OPT_MOUSE_SCROLL = 136, OPT_KBD_SCROLL = 140, OPT_MOUSE_SENSITIVITY = 144, OPT_REVERSE_MOUSE = 148,
  OPT_HARDWARE_CURSOR = 152, OPT_ENABLE_MOUSE_SCROLL = 156, OPT_AUTO_ZOOM = 160, OPT_LOCKED_CAMERA = 164,
  OPT_AUTO_SAVE = 168, OPT_AUTO_SAVE_MIN = 172, OPT_AUTO_SOLD_BUILDING = 176, OPT_SHOW_RESEARCHED = 180,
  OPT_RIGHT_CLICK_MODE = 184, OPT_RACE_SYMBOLS = 188, OPT_TALK_ON_CONSOLE = 192, OPT_CONSOLE_SCROLL = 196,
  OPT_REPLAY_SKIRMISH = 200, OPT_REPLAY_NETWORK = 204,
  OPT_GENERIC_VOLUME = 228, OPT_MUSIC_VOLUME = 232, OPT_FX_VOLUME = 236, OPT_UNITS_VOLUME = 240,
  OPT_MESSAGES_VOLUME = 244, OPT_ENVIRONMENT_VOLUME = 248, OPT_PLAY_MUSIC = 252, OPT_SWAP_CHANNELS = 256,
  OPT_USE_NET_VOICE = 260, OPT_VOICE_SETTINGS = 264, OPT_LOG_NET_CHAT = 280, OPT_NO_RMB_ROTATE = 284,
  OPT_NO_TOOLTIPS = 288,
};

struct CKeyBinding {
  int32_t shortcutId = 0;
  int32_t key = 0;       // 0..255, 0 none
  int32_t modifier = 0;  // 0..255, 0 none
  bool operator==(const CKeyBinding&) const = default;
};

struct COptions {
  // Offsets 0..291 as 32-bit words (the key-binding area 208..227 unused).
  uint32_t words[73] = {};
  uint32_t reserved[254] = {};
  std::vector<CKeyBinding> keyBindings;
  int32_t keyGrowBy = 0;

  int32_t Int(uint32_t offset) const { return int32_t(words[offset / 4]); }
  void SetInt(uint32_t offset, int32_t v) { words[offset / 4] = uint32_t(v); }
  float Float(uint32_t offset) const;
  void SetFloat(uint32_t offset, float v);
  bool operator==(const COptions& o) const = default;
};

// The keyboard shortcut table as the options see it: its rows' ids and
// default bindings. The shortcut layer installs it; without one the
// bindings are an empty array.
struct KeyBindingTableHooks {
  int32_t (*count)() = nullptr;
  CKeyBinding (*defaultBinding)(int32_t row) = nullptr;
  // The key text of a row's binding: 1 with the text, 0 when none can be
  // formed.
  int32_t (*keyText)(int32_t row, int32_t key, int32_t modifier, CWString* text) = nullptr;
  // The translation key of a row's label.
  const char* (*name)(int32_t row) = nullptr;
  // KEYROW_GLOBAL and KEYROW_ANY_MODIFIERS of a row.
  int32_t (*flags)(int32_t row) = nullptr;
  // Keys that cannot be bound (modifiers, Backspace, SysRq, Windows keys).
  int32_t (*unbindable)(int32_t key) = nullptr;
  // The first held modifier key, 0 for none.
  int32_t (*heldModifier)() = nullptr;
  // Makes a record's bindings the ones the game's key handling uses.
  void (*setActive)(const std::vector<CKeyBinding>& bindings) = nullptr;
};
enum : int32_t { KEYROW_GLOBAL = 4, KEYROW_ANY_MODIFIERS = 8 };
const KeyBindingTableHooks& GetKeyBindingTable();
void SetKeyBindingTable(const KeyBindingTableHooks& hooks);
std::vector<CKeyBinding> DefaultKeyBindings();

// Where the applied values go (each may be null): the graphics device and
// engine, the input, the sound layer. ApplyOptions stores and saves itself.
struct OptionsApplyHooks {
  void (*apply)(const COptions& record, const COptions* previous) = nullptr;
};
void SetOptionsApplyHooks(const OptionsApplyHooks& hooks);
const OptionsApplyHooks& GetOptionsApplyHooks();

// The current profile's record.
COptions& GetCurrentOptions();
// Sets the device gamma from the current record (after a display-mode
// change).
void ApplyProfileGamma();

void ApplyDetailPreset(int32_t level, COptions* record);
int32_t DetailIndexToEngine(int32_t index, bool shadowBuffer);
int32_t EngineToDetailIndex(int32_t value, bool shadowBuffer);

// Flag 0: reads bytes 0..135 from "CommonGraphicsOptions" (1 when valid);
// otherwise, or with the flag set, fills the graphics defaults and gives 0.
int32_t ReadCommonGraphicsOptions(COptions* record, int32_t defaults);
int32_t WriteCommonGraphicsOptions(const COptions& record);
int32_t GetStoredDetailsLevel();

// The profile file's part (offsets 136 on, then the key bindings and the
// rest); the reader checks the bindings' count against the stream.
void WriteOptionsStream(CStream* stream, const COptions& record);
bool ReadOptionsStream(CStream* stream, COptions* record);

// Sets the chosen groups to their defaults, then runs
// "@Players\player_init.con", whose option lines go to this record and only
// to the groups being reset.
void ResetOptions(COptions* record, int32_t graphicsDefaults, uint32_t groups);

// Applies a record; with onlyChanged the fields that differ from the current
// record, which then takes the copy and is saved with the profile.
void ApplyOptions(const COptions& record, int32_t onlyChanged);

// The option console command's work ("Name value" / "KeyBinding i key mod"):
// 1 when stored.
int32_t SetOptionFromText(const char* text);
void RegisterOptionsConsole();
