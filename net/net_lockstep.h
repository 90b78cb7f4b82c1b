// Lock-step turns over the session: the command streams (message types 11,
// 12 and 13), the host's turn markers, the delivery and execution of turns,
// the pause arbitration, the turn counters with the adaptive turn length and
// the waiting texts. See docs/network.md "Lock step".
//
// `NetLockstep` is the program's; tests attach further CNetLockstep objects
// to their own sessions. Everything runs under the session lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/net_session.h"

// Entry contents with a meaning of their own (first byte).
enum : uint8_t {
  NET_ENTRY_SET_TURN = 0xF8,     // {0xF8, turn length, B, C}: marker, sets the three values
  NET_ENTRY_PAUSE_NOTE = 0xF7,   // {0xF7, DPNID (4), limit flag}: marker, shows a pause message
  NET_ENTRY_STATE_HASH = 0xF6,   // {0xF6, u32 first tick, u8 n, n × u32}: a player's world-state hashes
  NET_ENTRY_THIRD_SET = 0xF9,    // marker (paused); from a player: sets the third pause reason
  NET_ENTRY_THIRD_CLEAR = 0xFA,  // marker (paused); from a player: clears it
  NET_ENTRY_RESUME = 0xFB,       // marker (runs); from a player: resume request
  NET_ENTRY_PAUSE = 0xFD,        // marker (paused); from a player: toggle request
  NET_ENTRY_KEEPALIVE = 0xFE,
  NET_ENTRY_TURN = 0xFF,         // marker (runs)
};

constexpr uint32_t kNetCommandPacketHeader = 19;  // before the entry data
constexpr uint32_t kNetEntriesPerPacket = 3;
constexpr uint32_t kNetOutQueueLimit = 20;
constexpr uint32_t kNetPauseLimit = 8;
constexpr uint32_t kNetDeliveryRingLimit = 1024;
constexpr uint32_t kNetEarlyEntryLimit = 1024;
// Host in-stream: entries of one player waiting in the delivery ring at most;
// a player's further entries wait at its sender until these were relayed.
constexpr uint32_t kNetRingSharePerPlayer = kNetDeliveryRingLimit / kNetSlotCount;
// Own game messages that wait for room in the out-stream's queue.
constexpr uint32_t kNetOutWaitLimit = 4096;
// Largest entry (game message) the streams take: alone in a command packet
// it fits a message deflated or not, and a migration's type 15 carries it.
constexpr uint32_t kNetMaxEntrySize = 59000;
// The client in-stream's history (kept for a migration) holds at most this
// many of the newest entries and bytes; older ones are let go.
constexpr size_t kNetHistoryKeepEntries = 4096;
constexpr size_t kNetHistoryKeepBytes = 32u << 20;
// World-state hashes: at most this many per entry (one each tick), and the
// ticks of own and others' hashes kept for the comparison.
constexpr uint32_t kNetHashBatch = 15;
constexpr int32_t kNetHashKeepTicks = 4096;

// Program-wide settings (console items, registered by NetRegisterLockstepConsoleItems).
struct NetTunables {
  int32_t syncCheck = 0;
  int32_t adapt = 1;
  int32_t initialTurnLength = 5;
  int32_t minTurnLength = 1;
  int32_t maxTurnLength = 10;
  int32_t loweringThreshold = 4;
  int32_t initialB = 4;
  int32_t minB = 3;
  int32_t maxB = 8;
  int32_t initialC = 4;
  int32_t minC = 4;
  int32_t maxC = 9;
};
extern NetTunables g_NetTunables;
// Command packets' entry data is deflated (level 6) while set; the
// multiplayer start switches it on for the rest of the run.
extern int32_t g_NetCommandCompression;

// One entry of a command packet.
struct NetCommandEntry {
  DPNID sender = 0;
  std::vector<uint8_t> bytes;
};

// Types 11 and 12.
struct NetCommandPacket {
  uint32_t type = 11;
  uint32_t newest = 0;      // entry number of entries[0]
  uint32_t turnCount = 0;   // the sender's released turn count
  uint32_t stateWord = 0xFFFFFFFF;
  std::vector<NetCommandEntry> entries;  // newest first, at most 3
};

// Encoded form of a command packet; false when it cannot be sent (no
// entries, more than 3, data over 64 KiB).
bool NetEncodeCommandPacket(const NetCommandPacket& packet, int compressed, std::vector<uint8_t>* out);
// Reads a type 11 or 12 message; false (with a reason) when anything in it
// does not fit its size.
bool NetDecodeCommandPacket(const uint8_t* data, uint32_t size, int compressed, NetCommandPacket* out,
                            const char** why);
// Type 13: 12 bytes.
std::vector<uint8_t> NetEncodeResendRequest(uint32_t first, uint32_t last);
bool NetDecodeResendRequest(const uint8_t* data, uint32_t size, uint32_t* first, uint32_t* last);

// A command entry as kept by the streams.
struct NetCommandRecord {
  std::vector<uint8_t> bytes;
  DPNID sender = 0;
  int32_t stamp = 0;       // game tick when sent or executed
  int32_t turn = 0;        // turn count when executed
  int64_t entry = -1;
};
typedef std::shared_ptr<NetCommandRecord> NetCommandRef;

// What the lock step reaches in the game (the game services it uses); every
// entry may be null.
struct NetLockstepServices {
  void* context = nullptr;
  // A delivered game message, with the game player index of its sender (-1: unknown).
  void (*execute)(void* context, const uint8_t* bytes, uint32_t size, int32_t senderPlayer) = nullptr;
  void (*setPause)(void* context, int32_t paused) = nullptr;
  void (*showPauseMessage)(void* context, int32_t slot, int32_t limit) = nullptr;
  void (*setWaitLine)(void* context, const char16_t* text) = nullptr;
  int32_t (*gameTick)(void* context) = nullptr;
  int32_t (*ticksPerSecond)(void* context) = nullptr;
  uint32_t (*milliseconds)(void* context) = nullptr;
  // Translated text of a key (the key itself when null).
  std::u16string (*translate)(void* context, const char* key) = nullptr;
  std::u16string (*playerName)(void* context, int32_t player) = nullptr;
  // The player's interface palette colour (0xAARRGGBB) for the waiting text.
  uint32_t (*playerColour)(void* context, int32_t player) = nullptr;
  // The game player of a sender, also after it left (null: the session's map).
  int32_t (*playerOf)(void* context, DPNID sender) = nullptr;
  // Another machine's world-state hash of a tick differs from this one's:
  // the games went apart there (once per game; the lock step stops).
  void (*diverged)(void* context, int32_t tick, int32_t player) = nullptr;
};

class CNetLockstep;

class CCommandStreamOut {
 public:
  CCommandStreamOut(CNetLockstep* owner, bool hostForm, DPNID destination);
  // 0 when 20 records wait.
  int QueueCommand(const uint8_t* bytes, uint32_t size, DPNID sender);
  // Sends every queued entry (one packet each, with up to two before it).
  void SendQueued();
  // Packets of up to 3 entries from first to last (fewer where they do not
  // fit one); false when none went.
  bool ResendRange(DPNID destination, int64_t first, int64_t last);
  bool QueueFull() const { return m_queue.size() >= kNetOutQueueLimit; }
  size_t QueueSize() const { return m_queue.size(); }
  int64_t LastEntry() const { return m_lastEntry; }
  const std::deque<NetCommandRef>& Queue() const { return m_queue; }
  void Prune(int32_t tick);
  // Host migration: the history the new host continues (entry numbers are
  // indexes), entries appended to it, and a fresh start of the numbering.
  void SetHistory(const std::vector<NetCommandRef>& history, uint32_t releasedMarkers = 0);
  void AppendHistory(const NetCommandRef& record);
  void Reset();
  size_t HistorySize() const { return m_history.size(); }
  // Host form: turn markers this stream sent (or took over in a migration);
  // no machine can have released more.
  uint32_t Markers() const { return m_markers; }
  const std::vector<NetCommandRef>& History() const { return m_history; }

  bool m_host;
  DPNID m_destination;
  bool m_hold = false;
  int64_t m_lastSendTurn = -1;
  int64_t m_lastEntry = -1;
  uint32_t m_lastResendTick = 0;
  uint32_t m_slotResendTick[kNetSlotCount] = {};
  bool m_everSent = false;

 private:
  // Sends `newest` and up to count - 1 before it, as many as fit one
  // packet; the number of entries sent (0: none).
  uint32_t SendPacket(DPNID destination, int64_t newest, uint32_t count);
  CNetLockstep* m_owner;
  std::deque<NetCommandRef> m_queue;
  std::vector<NetCommandRef> m_history;  // by entry number; pruned: null
  int32_t m_pruneTick = 0;
  size_t m_pruneIndex = 0;
  uint32_t m_markers = 0;
};

class CCommandStreamIn {
 public:
  CCommandStreamIn(CNetLockstep* owner, bool hostForm);
  // A type 11 (host form) or 12 (client form) packet from a sender.
  void OnPacket(DPNID sender, int slot, const uint8_t* data, uint32_t size);
  // Number of turn markers (0xFF) waiting in the ring.
  uint32_t WaitingMarkers() const;
  size_t RingSize() const { return m_ring.size(); }
  // Room in the ring for one more entry of this sender (host form: within
  // its share). An entry without room is not taken: its number stays open
  // and the sender sends it again.
  bool HasRoom(DPNID sender) const;
  int64_t LastEntry(int slot) const { return m_host ? m_last[slot] : m_clientLast; }
  // Client form: host entries taken in order (the count a migration compares).
  uint32_t Count() const { return uint32_t(m_clientLast + 1); }
  const std::vector<NetCommandRef>& History() const { return m_history; }
  // Turn markers among the history entries let go (a new host counts them).
  uint32_t ReleasedMarkers() const { return m_releasedMarkers; }
  // The entries after the first `after`, as type 15 carries them (at most
  // `max`); their number.
  uint32_t SaveHistory(uint32_t after, uint32_t max, std::vector<uint8_t>* out) const;
  bool m_host;
  // Hosts whose packets this client stream took: their markers count.
  std::vector<DPNID> m_hostIds;
  std::deque<NetCommandRef> m_ring;
  std::vector<NetCommandRef> m_pending;

 private:
  void Append(const NetCommandRef& record, int slot);
  void Take(const NetCommandRef& record, int slot);
  CNetLockstep* m_owner;
  int64_t m_last[kNetSlotCount];
  std::map<int64_t, NetCommandRef> m_early[kNetSlotCount];
  // Client form: one sequence, whichever machine hosts.
  int64_t m_clientLast = -1;
  std::map<int64_t, NetCommandRef> m_clientEarly;
  std::vector<NetCommandRef> m_history;
  size_t m_historyFirst = 0;  // oldest entry still held
  size_t m_historyBytes = 0;
  uint32_t m_releasedMarkers = 0;
};

// An entry that ends a turn (every marker form above but the keepalive).
bool NetIsTurnMarker(const std::vector<uint8_t>& bytes);

// Type 15: the entries a player holds beyond another's count.
bool NetDecodeMissingCommands(const uint8_t* data, uint32_t size, std::vector<NetCommandRef>* out);

// Turn counters (the main loop's gating rests on these).
struct NetTurnTable {
  uint32_t releasedTurn = 0;
  uint32_t releaseTick = 0;
  uint32_t firstReleaseTick = 0;
  uint32_t hostTurn = 0;
  uint32_t hostTurnTick = 0;
  uint32_t firstHostTurnTick = 0;
  uint8_t active[kNetSlotCount] = {};
  uint32_t heardAtTurn[kNetSlotCount] = {};
  int64_t reportedTurn[kNetSlotCount];
  bool heard[kNetSlotCount] = {};
  int leastRecentlyHeard = 0;
  int lowestReporter = -1;
  int highestReporter = -1;
};

class CNetLockstep {
 public:
  CNetLockstep();
  ~CNetLockstep();
  // Plugs into the session's hooks (types 11, 12, 13, game running, turn
  // adaptation, player left) and resets.
  void Attach(CNetSession* session);
  void Detach();
  // At session start and close.
  void TransportReset();
  // Creates the streams: all four when hosting, the client pair when joined.
  void CreateStreams();
  void DestroyStreams();
  // The game starts: loop and turn counters from zero, history reset, the
  // host's first marker carries its turn length, B and C.
  int GameStarted();

  // A game message (or one-byte pause request) into the local out-stream; 0
  // when refused (no stream, empty or too large, 4096 already waiting, with
  // a warning). A message the stream's queue has no room for waits, in
  // order, for the next passes: none is dropped.
  int SendGameMessage(const uint8_t* bytes, uint32_t size);
  int SendPauseRequest();

  // Main loop: the loop tick count of this game (counts skipped ticks too).
  void SetLoopTick(uint32_t tick) {
    m_rawLoop = tick;
    m_loopTick = tick - m_loopOrigin;
  }
  uint32_t LoopTick() const { return m_loopTick; }
  // The game step of this loop tick may run.
  bool MayStep() const;
  uint32_t ReleaseTick() const { return m_turns.releaseTick; }
  uint32_t TurnLength() const { return m_turnLength; }
  int32_t Paused() const { return m_diverged ? 1 : m_pauseState; }

  // Processing-pass steps (lock held).
  void Deliver();
  void Tick();
  void AdaptTurnLength();
  void UpdateWaitText();

  // Turn table.
  void TurnReleased(uint32_t turn);
  void TurnSent(uint32_t turn);
  void SlotReported(int slot);
  void SetSlotActive(int slot, int active);
  void HostNoteClientTurn(int slot, uint32_t count);
  void TurnLengthHistoryReset();
  // Pause arbitration on the host.
  void PauseRequest(int slot, bool resume, bool setThird, bool clearThird);
  void SetPauseState(int32_t state, bool override);
  bool PauseRequested() const { return m_hostPause || m_playerPause || m_thirdPause; }

  // Host migration (net_migration.cpp).
  void OnHostMigrated(bool newHost);
  void MigrationStart(bool newHost);
  std::pair<DPNID, uint32_t> m_earlyCounts[kNetSlotCount] = {};  // type 14 before the change was heard
  void MigrationOnCountReport(int slot, uint32_t count);
  void MigrationOnCountRequest(DPNID sender, uint32_t count);
  void MigrationOnCommands(DPNID sender, const uint8_t* data, uint32_t size);
  int MigrationComplete();
  int64_t m_migrationCount[kNetSlotCount];  // -1: not reported
  DPNID m_migrationAsked = 0;               // the player asked for missing entries
  bool m_migrating = false;                 // new host: history not whole yet
  uint32_t m_migrations = 0;

  // Join of a running game (net_join.cpp). While a player joins, the host
  // relays no game messages after the third pause reason was set, so the
  // state stops at the first pause marker that follows. The messages it
  // holds meanwhile are relayed, in arrival order, once the join ended
  // (after the streams' restart or the third reason's clearing); every
  // machine keeps its own new game messages back from the moment it paused
  // for the join until then, so none travels on streams that a restart ends.
  bool m_joinFrozen = false;
  int64_t m_joinFreezeEntry = -1;  // host out-stream entry of that marker
  uint32_t m_joinFreezeTurn = 0;   // its turn, once released on the host
  std::deque<NetCommandRef> m_joinHeld;      // host: received while frozen
  std::vector<std::vector<uint8_t>> m_joinOutHeld;  // own messages kept back
  bool m_joinHolding = false;
  // Sends the messages kept back (the join ended).
  void ReleaseJoinHeld();
  // Host: its game stopped at the freeze (the join save may be written).
  bool JoinStateSettled() const;
  // Host: every playing machine released the freeze turn.
  bool JoinEveryoneSettled() const;
  // Every machine at finalisation: fresh command streams, turn table and
  // loop count; the host's first marker carries its turn values. Command
  // packets carry `generation` from then on (their state-check word), and
  // packets with another are dropped: those of the streams before.
  void RestartAfterJoin(uint32_t generation);

  // Console: current values (the host sends a change to every machine).
  void SetTurnValues(uint32_t length, uint32_t b, uint32_t c);

  CNetSession* m_session = nullptr;
  NetLockstepServices m_services;
  NetTurnTable m_turns;
  uint32_t m_turnLength = 5, m_holdB = 4, m_spreadC = 4;
  uint32_t m_loopTick = 0;
  uint32_t m_rawLoop = 0, m_loopOrigin = 0;  // SetLoopTick's value; the value the count starts from
  bool m_gameStarted = false;
  // Pause state.
  bool m_hostPause = false, m_playerPause = false, m_thirdPause = false;
  int32_t m_pauseState = 0;
  uint32_t m_pauseCount[kNetSlotCount] = {};
  uint32_t m_hostWaiting = 0;
  uint32_t m_stateWord = 0xFFFFFFFF;
  // Turn-length history.
  uint8_t m_stall[100] = {};
  int32_t m_countdown = 0;
  int32_t m_calmRuns = 0;
  int32_t m_raisedFrom[100] = {};
  uint32_t m_lastRaiseTime = 0;
  uint32_t m_lengthBeforeChange = 5;
  int32_t m_speedAtReset = 30;
  // Waiting state.
  uint32_t m_stallStart = 0;
  bool m_stallTimerRunning = false;
  uint32_t m_stallSince = 0;
  bool m_adaptSuspended = false;
  int32_t m_waitedPlayer = -1;
  std::u16string m_waitLine;
  // Streams.
  std::unique_ptr<CCommandStreamOut> m_hostOut, m_clientOut;
  std::unique_ptr<CCommandStreamIn> m_hostIn, m_clientIn;
  // Figures: entries dropped at the host as forged or beyond the limit.
  uint32_t m_droppedEntries = 0;
  // Turn counts refused as beyond what the host sent.
  uint32_t m_refusedCounts = 0;
  // Own game messages (markers and pause requests aside) taken by
  // SendGameMessage, and of those the ones delivered back here for execution
  // (they come back in the order given); the game tick each was given at.
  uint32_t m_ownSent = 0, m_ownExecuted = 0;
  std::vector<int32_t> m_ownSentTicks;
  // Own game messages given up to that game tick.
  uint32_t OwnSentUntil(int32_t tick) const;
  // World-state hashes: every machine sends its own (NoteStateHash, once per
  // game tick, the state before that tick's step) in batches through its
  // out-stream, and compares every other machine's with its own as the turns
  // deliver them. A difference stops the game on every machine (`m_diverged`,
  // Paused) and is reported through the `diverged` service with the first
  // tick that differs.
  void NoteStateHash(int32_t tick, uint64_t hash);
  bool m_diverged = false;
  int32_t m_divergedTick = -1;
  DPNID m_divergedWith = 0;
  std::map<int32_t, uint32_t> m_ownHashes;
  std::multimap<int32_t, std::pair<DPNID, uint32_t>> m_otherHashes;  // before this machine got there
  std::vector<uint32_t> m_hashBatch;
  int32_t m_hashBatchFirst = 0, m_firstHashTick = -1, m_lastHashTick = -1;
  void TakeStateHashes(DPNID sender, const std::vector<uint8_t>& entry);
  void CompareStateHash(DPNID sender, int32_t tick, uint32_t other, uint32_t own);
  void SendHashBatch();
  void ResetStateHashes();
  // Own game messages waiting for room in the out-stream's queue.
  std::deque<std::vector<uint8_t>> m_outWaiting;
  // Moves waiting messages into the out-stream while it has room (not while
  // held for a join).
  void FeedWaitingMessages();
  // Tests: every message the streams send, with its destination.
  std::vector<std::pair<DPNID, std::vector<uint8_t>>>* m_sendLog = nullptr;

  int SendRaw(DPNID to, const std::vector<uint8_t>& bytes);
  int32_t GameTickNow();
  uint32_t Now();
  bool IsHost() const;
  int SlotOf(DPNID dpnid) const;

 private:
  void HostTurnGeneration();
  void ClientOutTick();
  void ExecuteMarker(const NetCommandRecord& marker);
  void RecomputeLeastHeard(int from);
  void RecomputeReporters();
  bool SlotInUse(int slot) const;
};

// Types 14 and 15 and the host-migration hook (Attach calls it).
void NetMigrationAttach(CNetSession* session);

// The program's lock step, attached to NetSession by NetLockstepInstall.
extern CNetLockstep NetLockstep;
void NetLockstepInstall();
// Registers the fifteen console items.
void NetRegisterLockstepConsoleItems();
// NetSendGameMessage: a game message into the program's command stream.
int NetSendGameMessage(const void* bytes, uint32_t size);
// A pause toggle request of this machine's player into the program's
// command stream (the host arbitrates); 0 when it cannot go.
int NetSendPauseRequest();
int NetSessionGameStarted();
