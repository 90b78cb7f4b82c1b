// The network session: the one peer session of the program, its state word,
// re-entrant lock, network thread, callbacks, timer list, player slots, host
// list, receive queue and message dispatch.
//
// `NetSession` is the program's session; the free functions below act on it.
// Tests create further CNetSession objects so that several sessions run in one
// process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_record_pool.h"
#include "platform/net/net_peer.h"

// Session state bits (m_flags).
enum : uint32_t {
  NET_CONNECTING = 0x1,
  NET_CONNECTED = 0x2,
  NET_HOST = 0x4,
  NET_JOINING = 0x8,
  NET_MIGRATED = 0x20,
  NET_JOIN_STARTED = 0x80,
  NET_SENDS_COMPLETED = 0x100,
  NET_RECEIVED = 0x200,
  NET_NO_NETWORK = 0x400,
  NET_CONNECT_FAILED = 0x800,
  NET_CONNECT_ON_ENUM = 0x1000,
  // The session ended while this machine played: it lost the links to most
  // players (or the host ended the game); the program leaves the game.
  NET_CONNECTION_LOST = 0x2000,
  NET_WRONG_PASSWORD = 0x8000,
  NET_SESSION_FULL = 0x10000,
  NET_CLIENT_NAT = 0x80000,
  NET_JOIN_REFUSED = 0x100000,
  NET_JOIN_CANCELED = 0x200000,
  NET_HOST_LOST_WHILE_JOINING = 0x400000,
  NET_RESEND_TURN_LENGTH = 0x800000,
  NET_JOIN_ALLOWED = 0x10000000,
  NET_GAME_LAUNCHED = 0x20000000,
  NET_GAME_RUNNING = 0x40000000,
  NET_INITIALISED = 0x80000000,
};

// Slot state bits.
enum : uint32_t {
  SLOT_CREATED = 0x1,
  SLOT_DESTROYED = 0x2,
  SLOT_HOST = 0x4,
  SLOT_LOCAL = 0x8,
  SLOT_CHANGED = 0x40,
  SLOT_ACTIVE = 0x80,
  SLOT_JOINING = 0x100,
  SLOT_JOIN_CONNECTED = 0x200,
  SLOT_JOIN_ACCEPTED = 0x400,
  SLOT_JOIN_FAILED = 0x800,
  SLOT_INFO_SENT = 0x1000,
  SLOT_POSITION_CHOSEN = 0x2000,
  SLOT_SAVE_SENT = 0x4000,
  SLOT_GAME_LOADED = 0x8000,
  SLOT_FINALISED = 0x10000,
  SLOT_JOIN_NOTICE = 0x20000,
  SLOT_JOIN_CANCEL = 0x40000,
  SLOT_NEW_PLAYER = 0x80000,
  SLOT_OTHER_JOINING = 0x100000,
  SLOT_KEPT_ON_DEPARTURE = 0xFFE00279,
};

// Enumeration state bits.
enum : uint8_t { NET_ENUM_RUNNING = 0x1, NET_ENUM_CHANGED = 0x2 };
// Host-list entry state bits.
enum : uint8_t { NET_ENTRY_ALIVE = 0x04, NET_ENTRY_NEW = 0x08, NET_ENTRY_REFRESHED = 0x10 };

// Connect result codes given to OnConnectResult beside 0 and the layer's own.
enum : int32_t {
  NET_RESULT_FAILED = -1,
  NET_RESULT_FULL = -2,
  NET_RESULT_JOIN_REFUSED = -4,
  NET_RESULT_JOIN_CANCELED = -5,
  NET_RESULT_HOST_LOST = -6,
};

constexpr int kNetSlotCount = 8;
constexpr DPNID kNetNoHost = 0xFFFFFFFF;
constexpr uint32_t kNetConnectReplySize = 24;
constexpr uint32_t kNetEnumTimeoutCapMs = 10000;
constexpr uint32_t kNetResolverDefaultPort = 17172;
// Chat from a peer: at most this long (a typed line with its sender's name),
// kNetChatBurst lines at once and kNetChatPerSecond a second after that.
constexpr uint32_t kNetChatMaxCharacters = 512;
constexpr int kNetChatBurst = 8;
constexpr double kNetChatPerSecond = 2.0;
constexpr size_t kNetMaxHostEntries = 64;  // found hosts kept while browsing; later ones wait for a free place

// An object polled once per processing pass while it wants to be.
class CNetCallback {
 public:
  virtual ~CNetCallback();
  virtual int IsActive() = 0;
  virtual int OnTimer() = 0;  // 0: take me off the timer list
};

// The context of a send whose completion the session routes (outgoing streams).
class CNetSendCompletion {
 public:
  virtual ~CNetSendCompletion() = default;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void SetSendResult(HRESULT_NET result) = 0;
  virtual int CompletesOnNetworkThread() = 0;
  virtual void OnSendCompleted(CNetPeer* peer) = 0;
};

struct NetSlot {
  DPNID dpnid = 0;
  uint32_t flags = 0;
  std::u16string name;
  int32_t chosenIndex = -1;
  int32_t chosenValue = -1;
  int32_t departedIff = -1;
  uint32_t joinSince = 0;  // host: when the join work first saw the joining slot (ms, never 0)
};

struct NetHostEntry {
  NetAppDesc desc;
  NetAddress senderAddress;
  NetAddress deviceAddress;
  std::u16string name;
  uint32_t latency = 0;
  uint8_t state = 0;
  uint32_t time = 0;  // milliseconds of the monotonic clock at the last answer
};

// A received message waiting for the processing pass; gives its buffer back
// to the layer when the last reference goes.
struct NetReceivedMessage {
  DPNID sender = 0;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  NetBufferHandle buffer = 0;
  CNetPeer* peer = nullptr;
  uint32_t serial = 0;
  int slot = -1;  // the sender's slot when it arrived
  ~NetReceivedMessage();
};

template <class F>
struct NetCallbackEntry {
  void* context = nullptr;
  F function = nullptr;
};

struct NetCallbacks {
  NetCallbackEntry<void (*)(int becameHost, void* context)> OnHostMigrated;
  NetCallbackEntry<void (*)(DPNID peer, uint32_t done, uint32_t total, void* context)> OnReceiveProgress;
  NetCallbackEntry<void (*)(DPNID peer, uint32_t done, uint32_t total, void* context)> OnSendProgress;
  NetCallbackEntry<void (*)(int slot, const GUID* file, void* context)> OnFileReceived;
  NetCallbackEntry<void (*)(int32_t code, void* context, const uint8_t* hostData, uint32_t hostDataSize)> OnConnectResult;
  NetCallbackEntry<void (*)(int slot, const char16_t* name, void* context)> OnPlayerDestroyed;
  NetCallbackEntry<void (*)(int slot, const char16_t* name, void* context)> OnPlayerCreated;
  NetCallbackEntry<void (*)(int slot, const char16_t* text, void* context)> OnTextReceived;
  NetCallbackEntry<int (*)(uint32_t hostBit, void* context)> OnMigrationNotice;
  NetCallbackEntry<void (*)(int slot, const char16_t* name, void* context)> OnSlotListChanged;
  NetCallbackEntry<void (*)(const NetHostEntry* entry, void* context)> OnHostListChanged;
};

class CNetSession;
class CNetLockstep;
class CNetVoice;

// What the join of a running game reaches in the game (net/net_join.cpp);
// every entry may be null.
struct NetJoinServices {
  void* context = nullptr;
  // The game player exists and takes part.
  int (*isPlayerActive)(void* context, int32_t player) = nullptr;
  // The 374-byte description of the running game (byte 42 + i: kind of position i).
  void (*fillDescription)(void* context, uint8_t* record) = nullptr;
  // Saves / loads the running game under a name of the file index; 1 when done.
  int (*save)(void* context, const char* name) = nullptr;
  int (*load)(void* context, const char* name) = nullptr;
  void (*setLocalPlayer)(void* context, int32_t player, int32_t value) = nullptr;
  void (*setPlayerName)(void* context, int32_t player, const char16_t* name) = nullptr;
  // Every machine, at finalisation: the joined player is ready (the host's
  // game then reports it with NetClearNewPlayer).
  void (*sendJoinReady)(void* context, int32_t player, int32_t value) = nullptr;
  // The host's player is asked; the answer goes to NetAnswerJoinRequest.
  void (*showJoinRequest)(void* context, const char16_t* name, DPNID dpnid) = nullptr;
  void (*showJoinProgress)(void* context, const char16_t* name, DPNID dpnid, int32_t stage) = nullptr;
  // A line for the on-screen messages: a text key formatted with a name.
  void (*showMessage)(void* context, const char* key, const char16_t* name) = nullptr;
  // The joiner got the game's description (sub-message 6): it picks a
  // position with NetSelectJoinSlot.
  void (*openSetup)(void* context, const uint8_t* record) = nullptr;
  // The joiner entered the game (after finalisation).
  void (*joined)(void* context) = nullptr;
};
class CNetStreams;

// Where the parts built on the session (streams, command streams, host
// migration, join of a running game, turns, game services) plug in. Every
// hook may be null; see docs/network.md.
struct NetSessionHooks {
  // Message types 1-7, 11-15 and 17 by type; the result of dispatch is 1.
  void (*typeHandler[18])(CNetSession& session, int senderSlot, DPNID sender, const uint8_t* data, uint32_t size) = {};
  // Handler thread, lock held: a player left (streams, holds, history).
  void (*playerDestroyed)(CNetSession& session, DPNID dpnid) = nullptr;
  // Handler thread, lock held: a player left (reliable streams).
  void (*streamsPlayerDestroyed)(CNetSession& session, DPNID dpnid) = nullptr;
  // Close, lock held, before the timer list empties.
  void (*closing)(CNetSession& session) = nullptr;
  // Handler thread, lock held: the layer named a new host.
  void (*hostMigrated)(CNetSession& session, DPNID newHost) = nullptr;
  // Processing-pass steps, lock held.
  void (*hostDuties)(CNetSession& session) = nullptr;
  void (*joinWork)(CNetSession& session) = nullptr;
  void (*gameRunning)(CNetSession& session) = nullptr;
  void (*adaptTurnLength)(CNetSession& session) = nullptr;
  // After the pass, lock released.
  void (*afterPass)(CNetSession& session) = nullptr;
  // Game services.
  int (*otherPlayerNumbers)(int32_t* indexes, int max) = nullptr;
  void (*reportPlayerLeft)(int32_t index) = nullptr;
  void (*closeJoinDialog)(DPNID dpnid, int reason) = nullptr;
};

typedef int (*NetMessageHandler)(int senderSlot, const uint8_t* data, uint32_t size);

class CNetSession {
 public:
  CNetSession();
  ~CNetSession();
  CNetSession(const CNetSession&) = delete;
  CNetSession& operator=(const CNetSession&) = delete;

  // Session core.
  void Lock();
  void Unlock();
  int Init(int withNetwork);
  int Close();
  void SelectServiceProvider(int32_t index);
  const NetServiceProviderInfo* GetServiceProviderInfo(int32_t index) const;
  const NetServiceProviderInfo* GetSelectedServiceProvider() const;
  // The provider the set-up takes by itself (the lobby's games): with
  // net_provider_6074 set the first one of port 6074, else (or without one)
  // the first plain UDP provider; -1 when there is neither.
  int32_t ChooseOwnServiceProvider() const;
  int ReleaseHostAddress();
  int SendTo(const void* buffer, uint32_t size, DPNID dpnid);
  int SendText(int slot, const char16_t* text);
  // A line that must arrive although this machine leaves right after it: sent
  // guaranteed (an unguaranteed one followed by the leave is dropped by the
  // receiver's layer when both come in one read).
  int SendTextGuaranteed(int slot, const char16_t* text);
  int SendTextToMask(const char16_t* text, uint32_t mask);
  int AddTimer(CNetCallback* object);
  int RemoveTimer(CNetCallback* object);
  bool IsActive() const { return (m_flags & (NET_CONNECTED | NET_HOST | NET_NO_NETWORK)) != 0; }

  // Hosting, joining and enumeration.
  void SetApplicationGuid(const GUID& base, const GUID& fingerprint);
  int SetHostApplicationData(const void* data, uint32_t size);
  int Host(const char16_t* sessionName, const char16_t* playerName, const char16_t* password, int32_t port, int useNat);
  int SetupClient(const char* hostName, int32_t port, const char* hostUrl, const char16_t* playerName,
                  const char16_t* password, int useNat);
  int EnumHosts();
  int StopEnumHosts();
  int Connect(NetHostEntry* entry, const std::u16string& playerName, const std::u16string& password);
  void AddNatResolver(NetAddress* address);
  const std::list<std::unique_ptr<NetHostEntry>>& HostList() const { return m_hostList; }

  // Message handler and dispatch.
  HRESULT_NET MessageHandler(uint32_t messageId, void* message);
  void ProcessMessages();
  int OnReceive(const NetReceivedMessage& record);
  // A handler registered host-only gets only what the session's host sent;
  // the session drops the word from anyone else.
  int RegisterHandler(uint32_t firstWord, NetMessageHandler function, bool hostOnly = false);
  int UnregisterHandler(uint32_t firstWord);
  // A received chat line of that many characters is shown: not too long and
  // within its sender's rate.
  bool TakeChatLine(int slot, DPNID sender, uint32_t characters);

  // Player slots.
  int SlotOfDpnid(DPNID dpnid) const;
  int32_t IffOfDpnid(DPNID dpnid) const;
  int GetLocalSlot() const { return SlotOfDpnid(m_localDpnid); }
  void SetPlayerIff(DPNID dpnid, int32_t index);
  DPNID GetSlotPlayerId(int slot) const;
  int IsActivePlayer(DPNID dpnid) const;
  int FindSlotByIff(int32_t index, int includeJoining) const;
  void ForgetPlayerIff(DPNID dpnid);
  int RemoveLeftPlayers();
  // Players the host announced that this machine has no link to yet (the
  // layer is still trying, or gave up).
  std::vector<NetUnlinkedPlayer> UnlinkedPlayers() const {
    return m_peer ? m_peer->Unlinked() : std::vector<NetUnlinkedPlayer>();
  }
  void ClearNewPlayer(int32_t index);
  uint32_t GetPlayerLatency(int slot) const;
  int GetPlayerUrl(DPNID dpnid, std::string* out) const;
  int GetLocalHostUrl(std::string* out) const;
  int VoiceSetTargets(uint16_t mask);
  void VoiceMutePlayer(int index, int unmute);
  // The players the local player would talk to under the two masks.
  std::vector<DPNID> ComputeVoiceTargets(uint16_t targetMask, uint16_t muteMask) const;
  // A free player position for a joiner (-1: none); without game services
  // (isPlayerActive) a free slot.
  int FindFreeSlotForJoin() const;
  void TurnTableSetActive(int slot, int active);

  // Tests and tools: options of the peer created by Init.
  void SetPeerOptions(const NetPeerOptions& options) { m_peerOptions = options; }

  // --- state ---
  uint32_t m_flags = 0;
  std::unique_ptr<CNetPeer> m_peer;
  std::unique_ptr<NetAddress> m_deviceAddress;
  std::unique_ptr<NetAddress> m_hostAddress;
  std::vector<NetServiceProviderInfo> m_providers;
  int32_t m_providerIndex = -1;
  GUID m_providerGuid = {};
  NetSPCaps m_providerCaps;
  GUID m_applicationGuid = {};
  DPNID m_localDpnid = 0;
  DPNID m_hostDpnid = 0;
  int32_t m_localSlot = -1;
  int32_t m_slotsChanged = 0;
  DPNHANDLE m_asyncHandle = 0;
  DPNHANDLE m_enumHandle = 0;
  uint8_t m_enumState = 0;
  std::vector<uint8_t> m_hostData;
  std::u16string m_password;
  CNetVoice* m_voice = nullptr;  // the voice manager, when voice exists (owned)
  std::vector<std::shared_ptr<NetReceivedMessage>> m_receiveQueue;
  std::vector<CNetSendCompletion*> m_flushList;
  std::vector<CNetSendCompletion*> m_completedList;
  std::vector<CNetCallback*> m_timerList;
  std::vector<std::unique_ptr<uint8_t[]>> m_replyBlocks;
  uint32_t m_replyCounter = 0;
  uint32_t m_receiveSerial = 0;
  NetCallbacks m_callbacks;
  NetSessionHooks m_hooks;
  NetSlot m_slots[kNetSlotCount];
  std::map<DPNID, int32_t> m_mapDPID2Slot;
  std::map<DPNID, int32_t> m_mapDPID2IFF;
  uint16_t m_voiceTargetMask = 0;
  uint16_t m_voiceMuteMask = 0;
  uint8_t m_turnActive[kNetSlotCount] = {};
  std::map<uint32_t, NetMessageHandler> m_handlers;
  std::set<uint32_t> m_hostOnlyWords;
  struct ChatBucket {
    DPNID sender = 0;
    double tokens = 0;
    uint64_t time = 0;
    uint32_t dropped = 0;
  };
  ChatBucket m_chat[kNetSlotCount];
  std::list<std::unique_ptr<NetHostEntry>> m_hostList;
  uint32_t m_migrationCounts = 0;
  CNetLockstep* m_lockstep = nullptr;  // the lock step attached to this session
  CNetStreams* m_streams = nullptr;    // the reliable streams attached to this session
  // Join of a running game (net/net_join.cpp).
  NetJoinServices m_joinServices;
  std::string m_joinSaveName;      // the received join save waiting to be loaded
  int32_t m_joinSavePrepared = 0;  // the host wrote the join save of this join phase
  int32_t m_joinSaveCounter = 0;   // number in the join save's file name
  std::vector<DPNID> m_joinRemoved;  // joiners the host removed (once each)
  // A joining slot not in the game by then is removed (the game stays paused
  // while one joins).
  uint32_t m_joinTimeLimitMs = 90000;
  std::vector<DPNID> m_joinAsked;    // joiners the host's player was asked about
  int32_t m_joinClearSent = 0;       // the end of the join phase went into the command flow
  // Save-done flag: this machine wrote the save a save request of the game
  // asked for (set by the in-game interface, cleared by its reader).
  int32_t m_saveDone = 0;

 private:
  void ResetSlots();
  void StartThread();
  void StopThread();
  static uint32_t ThreadProc(void* parameter);
  void ReadSettings();
  uint32_t EnumTimeoutMs();
  void ExpireHostEntries();
  void DestroyHostList();
  void SlotPass();
  int ReportConnectResults();
  void OnCreatePlayer(const NetMsgCreatePlayer& message);
  void OnDestroyPlayer(const NetMsgDestroyPlayer& message);
  void OnEnumResponse(const NetMsgEnumHostsResponse& message);
  HRESULT_NET OnIndicateConnect(NetMsgIndicateConnect& message);
  HRESULT_NET OnReceiveMessage(const NetMsgReceive& message);
  void OnConnectComplete(const NetMsgConnectComplete& message);
  void Signal(bool quit);
  int SendWithFlags(const void* buffer, uint32_t size, DPNID dpnid, uint32_t flags);

  NetSemaphore m_guard;
  NetSemaphore m_lock;
  std::thread::id m_owner;
  int32_t m_depth = 0;
  bool m_lockExists = false;
  std::mutex m_eventMutex;
  std::condition_variable m_eventSignal;
  bool m_workEvent = false;
  bool m_quitEvent = false;
  std::thread m_thread;
  NetPeerOptions m_peerOptions;
  std::u16string m_clientPlayerName;
  uint32_t m_clientConnectionLocalPort = 0xFFFFFFFF;
};

// The program's session.
extern CNetSession NetSession;

void NetSessionLock();
void NetSessionUnlock();
int NetSessionInit(int withNetwork);
int NetSessionClose();
// The save-done flag of the program's session: set once this machine wrote
// a requested save; taking it reads and clears it.
void NetSessionMarkSaveDone();
int32_t NetSessionTakeSaveDone();
void NetSessionProcessMessages();
// The program's session: application GUID = base XOR the game-data
// fingerprint, used when it hosts or enumerates.
void NetSetApplicationGuid(const GUID& base, const GUID& fingerprint);
int NetSendTo(const void* buffer, uint32_t size, DPNID dpnid);
int NetSendText(int slot, const char16_t* text);
int NetSendTextGuaranteed(int slot, const char16_t* text);
int NetSendTextToMask(const char16_t* text, uint32_t mask);
int NetAddTimer(CNetCallback* object);
int NetRemoveTimer(CNetCallback* object);
int NetRegisterHandler(uint32_t firstWord, NetMessageHandler function);
// Set-up, start and every other message only the host sends.
int NetRegisterHostHandler(uint32_t firstWord, NetMessageHandler function);
int NetUnregisterHandler(uint32_t firstWord);
int NetSlotOfDpnid(DPNID dpnid);
int32_t NetIffOfDpnid(DPNID dpnid);
int NetGetLocalSlot();
void NetSetPlayerIff(DPNID dpnid, int32_t index);
DPNID GetNetSlotPlayerId(int slot);
int NetIsActivePlayer(DPNID dpnid);

// A text message (type 0): first word 0, the UTF-16 text, a terminating zero.
std::vector<uint8_t> NetBuildTextMessage(const char16_t* text);
// Why a received message cannot be taken at all (null when it can): checked
// before it is queued, against its size and type.
const char* NetCheckReceivedMessage(const uint8_t* data, uint32_t size);

// The provider-preference switch (console variable net_provider_6074,
// default 0): while it is not 0 the set-up pages offer the provider of
// port 6074 beside the plain UDP one and take it first where they choose by
// themselves; while it is 0 they never take it.
extern int32_t g_NetProvider6074;
bool NetProviderAccepted(const GUID& provider);
void NetRegisterProviderConsoleItems();
