// The network set-up's pages and their shared state: the connection page
// (106), the sessions page (107), the connecting window (170), the host's
// and the joined player's set-up pages (108, 109), the wizard messages that
// keep every machine's picture of the game alike, the chat, the countdown
// and the start of the network game.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "frontend/network_messages.h"
#include "frontend/screen_manager.h"
#include "frontend/skirmish_lists.h"
#include "game/session/game_description.h"
#include "game/world/world.h"

class CGameDescription;
class CScriptModule;
class CScriptInstance;

// The wizard's state word: the mode in bits 0-3, flags above.
enum : uint32_t {
  WIZ_MODE_MASK = 0xF,
  WIZ_MODE_NONE = 0,
  WIZ_MODE_PROVIDER = 1,
  WIZ_MODE_SESSIONS = 2,
  WIZ_MODE_HOST = 3,
  WIZ_MODE_CLIENT = 4,
  WIZ_MODE_ENTERING = 5,
  WIZ_MODE_LOBBY = 7,    // back in the online lobby
  WIZ_MODE_JOINING = 8,  // joining a running game (its page, then the wait for the game)
  WIZ_FLAG_STARTING = 0x400,      // a start is in progress: the pages take no changes
  WIZ_FLAG_REOPENING = 0x10000,   // the sessions page opens again after a failed join
  WIZ_FLAG_REFRESH = 0x80000000u, // a received file asks the page to refresh
};

struct CWizardSlot {
  int32_t kind = WIZ_SLOT_OPEN;
  int32_t id = -1;  // a human's player number (session slot), a computer's combo row
  int32_t race = 0; // race combo row
  int32_t saveIndex = -1;
};

struct CNetSetupGameType {
  GUID guid = {};
  CString fileName;
  CWString name;
  int32_t missing = 0;  // known by GUID only (being fetched)
};

struct CNetSetupLevel {
  GUID guid = {};
  CString fileName;
  CWString name;
  int32_t missing = 0;
  CLevelHeader header;
};

struct CNetSetup {
  uint32_t state = 0;
  uint32_t readyMask = 0;  // bit n: the player in slot n is ready
  CWizardSlot slots[kWizSlots];
  std::vector<CNetSetupGameType> gameTypes;
  std::vector<CNetSetupLevel> levels;
  std::vector<int32_t> levelRows;  // level list rows to levels (host)
  std::vector<CComputerPlayerEntry> computers;
  std::vector<int32_t> raceRows;   // race combo rows past the random row to race indexes
  int32_t gameType = -1, level = -1;
  int32_t randomPositions = 0, dynamicConnect = 0;
  int32_t optionValues[kWizOptions] = {};
  int32_t optionCount = 0;
  uint32_t levelMask = 0xC5A1D4B7u;
  int32_t pendingStart = 0;
  uint32_t seed = 0;
  GUID gameGuid = {};
  std::vector<GUID> requested;  // files asked of the host, taken only when they arrive
  std::vector<WizFileHash> hostHashes;  // the host's content hashes of the files in use
  std::vector<GUID> differing;          // local files whose content differs from the host's
  CScriptModule* module = nullptr;
  CScriptInstance* instance = nullptr;
  // Every player number's network saves (the host's choice of a saved game).
  std::vector<WizSavedGameRef> saveLists[kWizSlots];
  // Every player number's agent reputations and online name and address, as
  // the host passed them on; they go into the game's description.
  CAgentReputationList reputations[kWizSlots];
  WizPlayerInfo infos[kWizSlots];
  GUID loadGuid = {};       // the saved game continued; zero for a new game
  CWString loadName;
  int32_t missingSave = 0;  // the host's chosen saved game is not on this machine
};

// The SHA-256 of a file's content through the file index; false when it
// cannot be read whole (or is over the transfer's size limit).
bool NetFileContentHash(const char* name, uint8_t hash[32]);
// Whether a local file matches the host's hash of that GUID: 1 the same,
// 0 different, -1 no local file or no hash from the host.
int32_t MatchesHostHash(const std::vector<WizFileHash>& hostHashes, const GUID& guid, const uint8_t local[32]);

// This machine's network saves as the players' lists name them.
std::vector<WizSavedGameRef> LocalNetworkSaves();
// The index of a saved game in a player's list: the game player that
// player's machine played in it, or -1.
int32_t SaveIndexOf(const std::vector<WizSavedGameRef>& list, const GUID& guid);

// The program's set-up state.
extern CNetSetup g_NetSetup;

// What the program does once a network game started from the pages runs
// (the lock step's start); null: nothing.
void SetNetworkGameStartedHook(void (*hook)());

// The online lobby's game handed to the network session: hosted (the host's
// set-up page opens) or joined at the host's IPv4 address (first dotted part
// in the low byte) or its address URL. 0 when it could not start.
int HostLobbyGameSession();
int JoinLobbyGameSession(uint32_t address, const char* addressText);

// The wizard's message handlers on the program's session: the set-up pages
// register them when they open (tests feed them messages directly).
int32_t RegisterNetworkWizardMessages();
void UnregisterNetworkWizardMessages();
// The pages' session callbacks (players made and gone, connect results).
void InstallNetworkSetupCallbacks();

// Registers the pages' classes with the screen registry.
void RegisterNetworkPages();

// --- joining a running game ---

// The running game as the host described it when this machine connected
// (the session's game information): slots 1..8 with their kind (0 not in
// the game, 2 computer, 3 free to take, other non-zero a human), race,
// network id and computer script.
enum : uint8_t { kJoinSlotComputer = 2, kJoinSlotFree = 3 };
struct CJoinGameInfo {
  GUID gameType = {}, level = {};
  uint8_t options[6] = {};  // choice index of option entries 5 onward
  struct Slot {
    uint8_t kind = 0, race = 0;
    uint32_t id = 0;
    GUID script = {};
  } slots[kWizSlots + 1];
  int32_t randomPositions = 0, raceChoice = 0;
};
void ReadJoinGameInfo(const uint8_t* record, CJoinGameInfo* out);
// The page's display positions: the running-game slots of non-zero kind.
std::vector<int32_t> JoinPageSlots(const CJoinGameInfo& info);
// The pick of the page: running-game slot and display position (-1 none).
struct CJoinPagePick {
  int32_t slot = -1, position = -1;
  int32_t rememberedRow = -1;  // race row carried to the next picked slot
};
// Picks the slot shown at a display position; only a free slot (false otherwise).
bool PickJoinSlot(const CJoinGameInfo& info, const std::vector<int32_t>& shown, int32_t position, CJoinPagePick* pick);
// The race of a race-combo row: 0 random among the playable races, 1..N
// that race, N+1..2N any but that one; random is a draw.
int32_t ChooseJoinRace(int32_t row, const std::vector<int32_t>& playable, uint32_t random);
// The races players may choose, in race-table order.
std::vector<int32_t> PlayableRaces();
// The race a late player takes at a position of the running game: his
// choice when the game lets joiners choose and it is a playable race, else
// the position's own (the choice comes from the peer).
int32_t JoinerRace(int32_t chosen, int32_t ownRace, int32_t choiceAllowed, const std::vector<int32_t>& playable);
// Opens the join page with the running game's description (the network
// layer's game information).
void OpenJoinRunningGamePage(const uint8_t* record);
// This machine entered the running game: the pages close.
void CloseNetworkPagesAfterJoin();
// The running game's save did not load here: the wait for it ends with a
// message and the session closes.
void NoteJoinLoadFailed();

// --- the rules of the set-up that need no page (tests) ---

// The session's text of a join result; null for codes without one.
const char* ConnectResultText(int32_t code);
// "name[:port]": the name before the first ":", the port after it (0 when
// absent or not a number; -1 for 0).
void SplitNameAndPort(const std::u16string& text, std::u16string* name, int32_t* port);
// The level's start points that slots stand on, in order (start points 1-8
// in use; 0 is the neutral player's).
std::vector<int32_t> SetupStartPoints(const CLevelHeader& header);
// Applies a slot request from the host to the slots (ready bits move with a
// player); 1 when a slot changed. The id of a human is a player number.
int32_t ApplySlotRequest(CWizardSlot* slots, uint32_t* readyMask, int32_t slot, int32_t kind, int32_t id, int32_t race);
// The first open slot below limit, or -1.
int32_t FindOpenSlot(const CWizardSlot* slots, int32_t limit);
// The slot of a human player number, or -1.
int32_t FindPlayerSlot(const CWizardSlot* slots, int32_t number);
// Whether the host may relay a joined player's slot request: the player
// moves himself into an open slot or changes his own race.
bool MayRelaySlotRequest(const CWizardSlot* slots, int32_t senderNumber, const WizSlotRequest& request,
                         int32_t requestNumber);
// The start data's slots into a description of the level: player entry j
// of the k-th start point in use takes slot k. Humans are kind 2 on every
// machine (the local player is made local after the start, so that every
// machine holds the same description); names from names[player number].
// 1 when the local player number has a slot.
int32_t FillSetupDescription(const CLevelHeader& header, const CWizardSlot* slots, const std::vector<int32_t>& raceRows,
                             int32_t racesFree, const std::vector<CComputerPlayerEntry>& computers,
                             const std::u16string* names, int32_t localNumber, CGameDescription* d,
                             int32_t* localPlayer);
