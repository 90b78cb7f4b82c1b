// Game messages carried in the lock step (orders with their selections,
// save requests, unit designs, texts, agent reputations) and the net numbers
// of map objects. See docs/network.md "Game messages".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/objects/game_services.h"
#include "game/objects/object_numbering.h"

class CActive;
class CCommand;
class CObjectStream;
class CRefObject;
class CStoreable;
class CStateHash;
class CObjectTemplate;

enum : uint8_t {
  NET_MSG_ORDER = 0,
  NET_MSG_SAVE_REQUEST = 1,
  NET_MSG_DESIGN = 2,
  NET_MSG_TEXT = 3,
  NET_MSG_REPUTATIONS = 4,
};
constexpr uint32_t kNetOrderHeaderSize = 48;
constexpr uint32_t kNetReputationTag = 0x01015250;
// Longest save name a peer may ask for, in characters.
constexpr uint32_t kNetSaveNameLimit = 64;
// Game ticks after a player's save request before the next one of his is
// carried out (every save is written on every machine).
constexpr int32_t kNetSaveRequestGapTicks = 200;

// Net numbers are the objects layer's numbering (game/objects/object_numbering.h).
using CNetObjectMap = CObjectNumbering;
extern CObjectNumbering& NetObjectMap;

// Split form: the n low halves, then the n high halves.
void NetSplitHalves(std::vector<uint32_t>& words);
void NetJoinHalves(std::vector<uint32_t>& words);

// The selection of an order as a difference to the last one sent.
struct NetSelectionDelta {
  uint8_t mode = 0;  // 0 full list, 1 unchanged, 2 appended, 3 removed
  std::vector<uint32_t> entries;
};
NetSelectionDelta NetSelectionDeltaOf(std::vector<uint32_t>& lastSent, const std::vector<uint32_t>& current);
// Applies a received difference to a sender's stored list.
void NetApplySelectionDelta(std::vector<uint32_t>& stored, uint8_t mode, const std::vector<uint32_t>& entries);

// What the dispatcher hands on; every entry may be null.
struct NetGameMessageHooks {
  // A save request from a peer: its GUID, kind and the sanitised name.
  void (*saveRequest)(int32_t senderPlayer, const uint8_t guid[16], int32_t kind, const std::u16string& name) = nullptr;
  // A design: the 22 fixed fields, the pairs with a first value above 0, the
  // name (after it was queued on the sender's player).
  void (*design)(int32_t senderPlayer, const int32_t fields[22], const std::vector<std::pair<int32_t, int32_t>>& pairs,
                 const std::u16string& name) = nullptr;
};
void SetNetGameMessageHooks(const NetGameMessageHooks& hooks);
const NetGameMessageHooks& GetNetGameMessageHooks();

// Builders (the record they send is also returned for tests and tools).
// 0 without a command; otherwise the result of NetSendGameMessage.
int NetSendOrder(const CCommand* command, const std::vector<CActive*>& selection, int32_t localSlot,
                 std::vector<uint8_t>* record = nullptr);
int NetSendSaveRequest(const std::u16string& name, int32_t kind, int32_t localSlot, std::vector<uint8_t>* record = nullptr);
// A design the local player made: its ID, chassis and twenty slot IDs, the
// first 8 order pairs (-1, -1 for the rest) and its name.
int NetSendDesign(const CObjectTemplate& design, int32_t localSlot, std::vector<uint8_t>* record = nullptr);
// A received design as a template; false when an ID names no record, the
// chassis is no unit type or the design ID is below -1.
bool NetDesignOf(const int32_t fields[22], const std::vector<std::pair<int32_t, int32_t>>& pairs,
                 const std::u16string& name, CObjectTemplate* design);
int NetSendReputations(const std::vector<uint8_t>& listData, int32_t localSlot, std::vector<uint8_t>* record = nullptr);

// A delivered record from a sender (its game player index, -1 unknown).
// Every type is length-checked; orders, designs, save requests and
// reputations name the delivering sender, never the byte in the record.
// Returns 1 when the record was handled.
int NetGameMessageDispatch(const uint8_t* data, uint32_t size, int32_t senderPlayer);
// Why a record would be refused before its handler runs (null: it is taken).
const char* NetCheckGameMessage(const uint8_t* data, uint32_t size);

// A save name from a peer as a file name: letters, digits, space, '-', '_'
// and '.' kept (no leading dot), anything else '_', at most 64 characters;
// empty when nothing is left.
std::u16string NetSanitiseSaveName(const std::u16string& name);

// Map objects, selections and scratch state back to the start of a game. The
// numbering is game state: a game's end calls this last, so the closing
// figures and hash of a benchmark still see it as the last tick left it.
void NetGameReset();
// Runs an order as the session does: the sender's player in the active world
// takes it with the objects (HandleNetCommand).
void NetHandleOrder(CCommand* command, const std::vector<CActive*>& objects, int32_t senderPlayer);
// The stored selection of a sender, resolved to live map objects.
void NetGetReceivedSelection(int32_t slot, std::vector<CActive*>* objects);

// The save's network block: the numbering, and in a save written for a
// joining player (CGame::m_bNetworkTransfer) every sender's stored
// selection. The reader refuses counts over 65,536 and cut data.
class CObjectStream;
void NetWriteNetworkSaveBlock(CObjectStream* stream);
int32_t NetReadNetworkSaveBlock(CObjectStream* stream);

// Installs the map as the objects' net service and its save block.
void InstallNetGameMessages();
