// The network set-up's wizard messages: their forms on the wire (all
// little-endian, first word (number << 16) | 0x10) and the checked readers.
// Every reader refuses a message whose size, counts or texts do not fit
// before it reads a field; a refused message changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Misc/guid.h"
#include "ui/rich_text_escape.h"  // the smiley table

enum : uint32_t {
  WIZ_MSG_SLOT_REQUEST = 0x10010,
  WIZ_MSG_SETTINGS = 0x20010,
  WIZ_MSG_GAME_START = 0x30010,
  WIZ_MSG_SESSION_STATE = 0x40010,
  WIZ_MSG_PLAYER_DATA = 0x60010,
  WIZ_MSG_FILE_REQUEST = 0x70010,
  WIZ_MSG_READY = 0x80010,
  WIZ_MSG_COUNTDOWN = 0xA0010,
  WIZ_MSG_AGENT_REPUTATIONS = 0xB0010,
  WIZ_MSG_NETWORK_SAVES = 0xF0010,
  WIZ_MSG_SAVED_GAME_CHOICE = 0x100010,
  WIZ_MSG_PLAYER_INFO = 0x110010,
  WIZ_MSG_FILE_HASHES = 0x120010,
};

// Kinds of a wizard slot.
enum : int32_t { WIZ_SLOT_OPEN = 0, WIZ_SLOT_CLOSED = 1, WIZ_SLOT_COMPUTER = 2, WIZ_SLOT_HUMAN = 3 };

constexpr int32_t kWizSlots = 8;
constexpr int32_t kWizOptions = 6;

// Settings flags.
enum : uint32_t {
  WIZ_SET_GAME_TYPE = 0x1,
  WIZ_SET_LEVEL = 0x2,
  WIZ_SET_OPTIONS = 0x4,
  WIZ_SET_RANDOM = 0x8,
  WIZ_SET_DYNAMIC = 0x10,
  WIZ_SET_FULL = 0x80000000u,
};
constexpr uint32_t WizOptionFlag(int32_t k) { return 1u << (16 + k); }

// 14 bytes: slot, race row, kind, id (a human's network id).
struct WizSlotRequest {
  uint8_t slot = 0;
  uint8_t race = 0;
  int32_t kind = 0;
  uint32_t id = 0;
};

// 66 bytes.
struct WizSettings {
  uint32_t flags = 0;
  GUID gameType = {};
  GUID level = {};
  uint8_t randomPositions = 0;
  uint8_t dynamicConnect = 0;
  int32_t options[kWizOptions] = {};
};

// 136 bytes: the arrangement a newly joined player takes over.
struct WizSessionState {
  GUID gameType = {};
  GUID level = {};
  uint8_t options[kWizOptions] = {};
  uint8_t kinds[kWizSlots] = {};
  uint32_t ids[kWizSlots] = {};  // network ids of humans, the slot's id otherwise
  uint8_t races[kWizSlots] = {};
  uint8_t randomPositions = 0;
  uint8_t dynamicConnect = 0;
  uint16_t readyMask = 0;
};

// 280 bytes: the host's start data for one joined player.
struct WizGameStart {
  uint32_t seed = 0;
  GUID game = {};
  GUID save = {};
  int32_t kinds[kWizSlots] = {};
  uint32_t ids[kWizSlots] = {};
  int32_t races[kWizSlots] = {};
  int32_t saveIndexes[kWizSlots] = {};
};

// 12 bytes.
struct WizReady {
  uint32_t id = 0;
  uint32_t ready = 0;
};

// 20 + 2N + 2A bytes or more (a zero tail is allowed).
struct WizPlayerInfo {
  uint32_t id = 0;
  uint32_t reserved = 0;
  std::u16string name;
  std::u16string address;
};

// The content hash (SHA-256) of a file the game needs, by its GUID; the
// computer players come in the host's list order.
enum : uint8_t { WIZ_FILE_GAME_TYPE = 0, WIZ_FILE_LEVEL = 1, WIZ_FILE_COMPUTER = 2 };
struct WizFileHash {
  uint8_t kind = WIZ_FILE_GAME_TYPE;
  GUID guid = {};
  uint8_t hash[32] = {};
};

constexpr uint32_t kWizSlotRequestSize = 14;
constexpr uint32_t kWizSettingsSize = 66;
constexpr uint32_t kWizSessionStateSize = 136;
constexpr uint32_t kWizGameStartSize = 280;
constexpr uint32_t kWizReadySize = 12;
constexpr uint32_t kWizCountdownSize = 8;
constexpr uint32_t kWizFileRequestSize = 20;
constexpr uint32_t kWizMaxNameUnits = 256;  // the session layer's name limit
constexpr uint32_t kWizMaxHeldFiles = 1024;
constexpr uint32_t kWizMaxFileHashes = 64;  // game type, level and computer players
constexpr uint32_t kWizMaxSavedGames = 1024;  // entries of a network saves list
constexpr uint32_t kWizMaxReputationBytes = 16384;  // a reputation list's saved form

// A saved network game a player's machine holds: the save's game GUID and
// the game player index that machine played in it.
struct WizSavedGameRef {
  GUID guid = {};
  int32_t slot = 0;
  bool operator==(const WizSavedGameRef&) const = default;
};

// The host's choice of a saved network game to continue.
struct WizSavedGameChoice {
  uint32_t id = 0;  // the sender's network id
  GUID guid = {};
  std::u16string name;
};

// The first word of a message (0 when shorter than 4 bytes).
uint32_t WizMessageWord(const uint8_t* data, uint32_t size);

std::vector<uint8_t> EncodeSlotRequest(const WizSlotRequest& m);
bool DecodeSlotRequest(const uint8_t* data, uint32_t size, WizSlotRequest* m);
std::vector<uint8_t> EncodeSettings(const WizSettings& m);
bool DecodeSettings(const uint8_t* data, uint32_t size, WizSettings* m);
std::vector<uint8_t> EncodeSessionState(const WizSessionState& m);
bool DecodeSessionState(const uint8_t* data, uint32_t size, WizSessionState* m);
std::vector<uint8_t> EncodeGameStart(const WizGameStart& m);
bool DecodeGameStart(const uint8_t* data, uint32_t size, WizGameStart* m);
std::vector<uint8_t> EncodeReady(const WizReady& m);
bool DecodeReady(const uint8_t* data, uint32_t size, WizReady* m);
// Steps 1 to 6 count down; step 0 calls a start off (the host could not
// start: every machine takes changes again).
std::vector<uint8_t> EncodeCountdown(uint32_t step);
bool DecodeCountdown(const uint8_t* data, uint32_t size, uint32_t* step);
std::vector<uint8_t> EncodeFileRequest(const GUID& guid);
bool DecodeFileRequest(const uint8_t* data, uint32_t size, GUID* guid);
// Player info: name and address each at most 256 units, without zeros.
std::vector<uint8_t> EncodePlayerInfo(const WizPlayerInfo& m);
bool DecodePlayerInfo(const uint8_t* data, uint32_t size, WizPlayerInfo* m);
// Agent reputations: u32 word, u32 network id of the list's player, u32
// payload size, then the payload (the marked list in its saved form, read by
// the list's own reader); at most kWizMaxReputationBytes.
std::vector<uint8_t> EncodeAgentReputations(uint32_t id, const std::vector<uint8_t>& payload);
bool DecodeAgentReputations(const uint8_t* data, uint32_t size, uint32_t* id, std::vector<uint8_t>* payload);
// The joining player's data: the GUIDs of the files the player holds
// (count, grow-by, GUIDs), at most kWizMaxHeldFiles.
std::vector<uint8_t> EncodePlayerData(const std::vector<GUID>& files);
bool DecodePlayerData(const uint8_t* data, uint32_t size, std::vector<GUID>* files);
// File hashes: u8 count (at most kWizMaxFileHashes), then count x {u8 kind,
// GUID, 32-byte hash}; no GUID twice, none zero, no kind over 2.
std::vector<uint8_t> EncodeFileHashes(const std::vector<WizFileHash>& files);
bool DecodeFileHashes(const uint8_t* data, uint32_t size, std::vector<WizFileHash>* files);

// A player's network saves: u32 word, u32 network id, u32 payload size, then
// the list (u32 count, u32 grow-by, count x {GUID, u32 game player index});
// at most kWizMaxSavedGames entries, indexes 0..15, no zero GUID.
std::vector<uint8_t> EncodeNetworkSaves(uint32_t id, const std::vector<WizSavedGameRef>& saves);
bool DecodeNetworkSaves(const uint8_t* data, uint32_t size, uint32_t* id, std::vector<WizSavedGameRef>* saves);
// The saved-game choice: u32 word, u32 network id, u32 L = 16 + 2 x (name
// units + 1), GUID, the name with its terminator (at most 256 units); 12 + L
// bytes. A zero GUID is refused.
std::vector<uint8_t> EncodeSavedGameChoice(const WizSavedGameChoice& m);
bool DecodeSavedGameChoice(const uint8_t* data, uint32_t size, WizSavedGameChoice* m);

// Whether some player's list holds the save of that GUID played at that index.
bool PlayerHasSave(const GUID& guid, int32_t slot, const std::vector<WizSavedGameRef>* lists, int32_t listCount);
// A network save can be continued when, for every game player 1..8 that took
// part (presence non-zero), some player's list holds it at that index.
bool IsSaveAvailableToPlayers(int32_t network, const GUID& guid, const int32_t* presence,
                              const std::vector<WizSavedGameRef>* lists, int32_t listCount);

// The host name of a session address text (after "hostname=" without
// regard to case, or after "://": letters, digits and dots); the text
// itself without either.
std::string HostNameOfAddress(const std::string& address);

// Chat: the text with picture tags ("<ico" .. ">") and paragraphs ("<p"
// not followed by "/" .. "<p/>") removed.
std::u16string StripChatMarkup(const std::u16string& text);
