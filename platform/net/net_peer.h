// The peer-session layer: one peer-to-peer session of up to 8 players over UDP.
//
// A peer hosts a session or joins one. The host answers enumeration queries
// that carry its application GUID, admits joiners (password by challenge and
// response), issues player identities that are never reused in the session and
// hands every joiner the member list; the joiner links to each member, so the
// players form a full mesh. Messages go guaranteed and ordered (per sender) or
// unguaranteed; a send to oneself or to all players reaches the sender too.
//
// Everything the layer reports arrives at the handler given to Initialize, on
// the layer's own thread (Host's local create-player and Close's destroy-player
// on the calling thread), never while the layer holds its own lock: the handler
// may call back into the layer. Order guarantees:
//   - Host indicates the local player's create-player before it returns;
//   - a joiner gets create-player for itself and every member before its
//     connect-complete;
//   - a player's create-player comes before any receive from it, its
//     destroy-player after the last one;
//   - when the host leaves a session that migrates, destroy-player of the old
//     host comes before host-migrate.
// Many peers may run in one process (each on its own port), which the tests
// use; a seeded fault injector can damage what a peer receives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef Z_GUID_DEFINED
#define Z_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
#endif

#include <cstring>

inline bool NetGuidEqual(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

typedef uint32_t DPNID;      // player identity; 0 = all players
typedef uint32_t DPNHANDLE;  // asynchronous operation or send
typedef int32_t HRESULT_NET;
typedef uint64_t NetBufferHandle;

// Results (numbered like the interface the game was written against).
constexpr HRESULT_NET DPN_OK = 0;
constexpr HRESULT_NET DPNSUCCESS_PENDING = 0x0015800E;
constexpr HRESULT_NET DPNERR_GENERIC = int32_t(0x80004005);
constexpr HRESULT_NET DPNERR_OUTOFMEMORY = int32_t(0x8007000E);
constexpr HRESULT_NET DPNERR_INVALIDPARAM = int32_t(0x80070057);
constexpr HRESULT_NET DPNERR_ALREADYINITIALIZED = int32_t(0x801500F0);
constexpr HRESULT_NET DPNERR_BUFFERTOOSMALL = int32_t(0x80158100);
constexpr HRESULT_NET DPNERR_CONNECTIONLOST = int32_t(0x801500C0);
constexpr HRESULT_NET DPNERR_HOSTREJECTEDCONNECTION = int32_t(0x80158260);
constexpr HRESULT_NET DPNERR_INVALIDAPPLICATION = int32_t(0x80158300);
constexpr HRESULT_NET DPNERR_INVALIDHANDLE = int32_t(0x80158340);
constexpr HRESULT_NET DPNERR_INVALIDPASSWORD = int32_t(0x80158410);
constexpr HRESULT_NET DPNERR_INVALIDPLAYER = int32_t(0x80158420);
constexpr HRESULT_NET DPNERR_NOCONNECTION = int32_t(0x80158480);
constexpr HRESULT_NET DPNERR_NOTHOST = int32_t(0x801584A0);
constexpr HRESULT_NET DPNERR_NOTREADY = int32_t(0x801584C0);
constexpr HRESULT_NET DPNERR_SESSIONFULL = int32_t(0x80158610);
constexpr HRESULT_NET DPNERR_TIMEDOUT = int32_t(0x80158630);
constexpr HRESULT_NET DPNERR_UNINITIALIZED = int32_t(0x80158640);
constexpr HRESULT_NET DPNERR_USERCANCEL = int32_t(0x80158650);
constexpr HRESULT_NET DPNERR_HOSTTERMINATEDSESSION = int32_t(0x80158280);

// Message ids given to the handler.
enum : uint32_t {
  DPN_MSGID_ASYNC_OP_COMPLETE = 1,
  DPN_MSGID_CONNECT_COMPLETE,
  DPN_MSGID_CREATE_PLAYER,
  DPN_MSGID_DESTROY_PLAYER,
  DPN_MSGID_ENUM_HOSTS_RESPONSE,
  DPN_MSGID_HOST_MIGRATE,
  DPN_MSGID_INDICATE_CONNECT,
  DPN_MSGID_RECEIVE,
  DPN_MSGID_RETURN_BUFFER,
  DPN_MSGID_SEND_COMPLETE,
  DPN_MSGID_TERMINATE_SESSION,
};

// Send flags.
enum : uint32_t {
  DPNSEND_NOCOMPLETE = 0x2,
  DPNSEND_GUARANTEED = 0x8,
  DPNSEND_PRIORITY_HIGH = 0x80,  // accepted; every message of a peer shares one queue
  DPNSEND_NOLOOPBACK = 0x200,
};

// Session flags of an application description.
enum : uint32_t {
  DPNSESSION_MIGRATE_HOST = 0x4,
  DPNSESSION_NODPNSVR = 0x40,  // accepted; there is no separate enumeration server
  DPNSESSION_REQUIREPASSWORD = 0x80,
};

// Player flags.
enum : uint32_t {
  DPNPLAYER_LOCAL = 0x2,
  DPNPLAYER_HOST = 0x4,
};

// Destroy-player reasons.
enum : uint32_t {
  DPNDESTROYPLAYERREASON_NORMAL = 1,
  DPNDESTROYPLAYERREASON_CONNECTIONLOST = 2,
  DPNDESTROYPLAYERREASON_SESSIONTERMINATED = 3,
  DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER = 4,
};

constexpr uint32_t kNetMaxPlayers = 8;
constexpr uint32_t kNetMaxMessageSize = 64 * 1024;  // one message's payload
constexpr uint32_t kNetMaxNameChars = 256;          // session and player names
constexpr uint32_t kNetMaxAppData = 1024;           // application-reserved data
constexpr uint32_t kNetMaxReplyData = 1024;         // connect reply data
constexpr uint32_t kNetMaxUserData = 1024;          // termination data

// An address: a service provider and named components. Known components:
// "hostname" (text), "port" (number); "traversalmode", "natresolver" and
// "natresolveruserstring" are kept but have no effect (no NAT traversal).
class NetAddress {
 public:
  GUID provider = {};
  void AddComponent(const std::string& name, uint32_t value);
  void AddComponent(const std::string& name, const std::u16string& value);
  bool GetComponent(const std::string& name, uint32_t* value) const;
  bool GetComponent(const std::string& name, std::u16string* value) const;
  bool HasComponent(const std::string& name) const;
  // "udp://hostname:port" (hostname and port each optional).
  std::string GetURL() const;
  bool BuildFromURL(const char* url);
  bool IsEqual(const NetAddress& other) const;

 private:
  struct Component {
    bool isText = false;
    uint32_t number = 0;
    std::u16string text;
  };
  std::map<std::string, Component> m_components;
};

struct NetServiceProviderInfo {
  GUID guid;
  const char* name;
  uint16_t defaultPort;  // 0: none beyond what the caller gives
};

struct NetSPCaps {
  uint32_t defaultEnumCount = 0;
  uint32_t defaultEnumRetryInterval = 0;  // milliseconds
  uint32_t defaultEnumTimeout = 0;
};

struct NetAppDesc {
  uint32_t flags = 0;
  GUID instance = {};
  GUID application = {};
  uint32_t maxPlayers = 0;
  uint32_t currentPlayers = 0;
  std::u16string sessionName;
  std::u16string password;
  std::vector<uint8_t> reservedData;
};

struct NetPlayerInfo {
  std::u16string name;
  uint32_t flags = 0;  // DPNPLAYER_*
};

struct NetConnectionInfo {
  uint32_t roundTripMs = 0;
  uint32_t packetsSentGuaranteed = 0;
  uint32_t packetsLost = 0;
};

// Handler message layouts.
struct NetMsgAsyncOpComplete {
  DPNHANDLE handle;
  void* userContext;
  HRESULT_NET result;
};
struct NetMsgConnectComplete {
  DPNHANDLE handle;
  void* userContext;
  HRESULT_NET result;
  const uint8_t* replyData;
  uint32_t replySize;
};
struct NetMsgCreatePlayer {
  DPNID id;
  void* playerContext;  // the handler may set it
};
struct NetMsgDestroyPlayer {
  DPNID id;
  void* playerContext;
  uint32_t reason;
};
struct NetMsgEnumHostsResponse {
  const NetAddress* senderAddress;
  const NetAddress* deviceAddress;
  const NetAppDesc* applicationDesc;
  const uint8_t* responseData;
  uint32_t responseSize;
  void* userContext;
  uint32_t roundTripMs;
};
struct NetMsgHostMigrate {
  DPNID newHost;
};
struct NetMsgIndicateConnect {
  const uint8_t* userConnectData;
  uint32_t userConnectSize;
  const uint8_t* replyData;  // the handler may set these
  uint32_t replySize;
  void* replyContext;
  const NetAddress* playerAddress;
};
struct NetMsgReceive {
  DPNID sender;
  void* playerContext;
  uint8_t* data;
  uint32_t size;
  NetBufferHandle bufferHandle;
  uint32_t flags;  // DPNSEND_GUARANTEED when it came guaranteed
};
struct NetMsgReturnBuffer {
  HRESULT_NET result;
  const void* buffer;
  void* userContext;
};
struct NetMsgSendComplete {
  DPNHANDLE handle;
  void* userContext;
  HRESULT_NET result;
  uint32_t sendTimeMs;
};
struct NetMsgTerminateSession {
  HRESULT_NET reason;
  const uint8_t* terminateData;
  uint32_t terminateSize;
};

// Returning DPNSUCCESS_PENDING for a receive keeps its buffer until
// ReturnBuffer; any other result frees it when the handler returns. A failure
// result for an indicate-connect refuses the joiner.
typedef HRESULT_NET (*NetPeerHandler)(void* context, uint32_t messageId, void* message);

// Damage done to what a peer receives, from one seed (tests).
struct NetFaults {
  uint64_t seed = 1;
  double loss = 0;        // share of datagrams dropped
  double duplicate = 0;   // share delivered twice
  double reorder = 0;     // share held back so later ones overtake them
  uint32_t latencyMs = 0; // added to every datagram
  uint32_t jitterMs = 0;  // random extra 0..jitter
  std::vector<uint16_t> partitionedPorts;  // senders whose datagrams are all dropped
};

struct NetPeerOptions {
  std::string bindAddress = "0.0.0.0";  // tests bind 127.0.0.1
  uint32_t timeoutMinMs = 10000;        // a silent peer is dropped between these
  uint32_t timeoutMaxMs = 30000;
  uint32_t linkTimeoutMs = 10000;       // a joiner's links must stand by then
  // An incoming link must send its join-request or link-hello by then, and an
  // accepted joiner must finish joining by then; either is dropped otherwise.
  uint32_t admitTimeoutMs = 6000;
  uint32_t halfOpenPerAddress = 8;      // unfinished incoming links from one IP address
  uint32_t enumAnswersPerSecond = 10;   // enumeration answers to one IP address (and burst)
  uint32_t enumRetryMs = 1500;          // provider default enumeration retry interval
  // A joiner's link to a member that does not stand is tried this many times
  // in all, the waits between tries doubling from meshRetryMs.
  uint32_t meshLinkTries = 4;
  uint32_t meshRetryMs = 1000;
  NetFaults faults;
};

// What the service pass does to every link of the layer's ENet host after
// reading (see docs/network.md, "Links of a session"): resend waits bounded,
// a link given up only once its peer fell silent.
struct _ENetHost;
void NetHoldLinks(_ENetHost* host);

// Where the layer reports dropped packets and other trouble (default stderr).
void NetPeerSetReportFunction(void (*report)(const char* line));
void NetPeerReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The service providers: UDP over IP, and UDP over IP with default port 6074.
const std::vector<NetServiceProviderInfo>& NetEnumServiceProviders();
extern const GUID kNetProviderUdp;
extern const GUID kNetProviderUdp6074;
constexpr uint16_t kNetDefaultHostPort = 6073;
constexpr uint16_t kNetDefaultPort6074 = 6074;

struct NetUnlinkedPlayer {
  DPNID id = 0;
  std::u16string name;
  bool givenUp = false;
};

class CNetPeer {
 public:
  CNetPeer();
  ~CNetPeer();
  CNetPeer(const CNetPeer&) = delete;
  CNetPeer& operator=(const CNetPeer&) = delete;

  // Options take effect for the next Host, EnumHosts or Connect; faults at once.
  void SetOptions(const NetPeerOptions& options);
  void SetFaults(const NetFaults& faults);
  HRESULT_NET Initialize(void* context, NetPeerHandler handler, uint32_t flags);
  HRESULT_NET GetSPCaps(const GUID& provider, NetSPCaps* caps) const;

  HRESULT_NET SetPeerInfo(const std::u16string& name);
  // buffer null: DPNERR_BUFFERTOOSMALL (the size query of the original form).
  HRESULT_NET GetPeerInfo(DPNID id, NetPlayerInfo* info) const;

  // Binds the device address's "port" (0 or none: any free port).
  HRESULT_NET Host(const NetAppDesc& desc, const NetAddress& device);
  // count 0 / retryMs 0 / timeoutMs 0: provider defaults; count 0xFFFFFFFF
  // runs until cancelled. The host address names "hostname" and "port"; an
  // empty hostname broadcasts on the local network.
  HRESULT_NET EnumHosts(const NetAppDesc& desc, const NetAddress* host, const NetAddress& device,
                        uint32_t count, uint32_t retryMs, uint32_t timeoutMs, void* userContext,
                        DPNHANDLE* handle);
  HRESULT_NET CancelAsyncOperation(DPNHANDLE handle);
  HRESULT_NET Connect(const NetAppDesc& desc, const NetAddress& host, const NetAddress& device,
                      const void* userData, uint32_t userSize, void* asyncContext, DPNHANDLE* handle);

  // to 0: every player. Returns DPNSUCCESS_PENDING (a completion follows
  // unless DPNSEND_NOCOMPLETE) or an error. timeoutMs 0: no timeout.
  HRESULT_NET SendTo(DPNID to, const void* data, uint32_t size, uint32_t timeoutMs, void* context,
                     DPNHANDLE* handle, uint32_t flags);
  HRESULT_NET ReturnBuffer(NetBufferHandle handle);
  // Host only: removes a player, who gets the data with its terminate-session.
  HRESULT_NET DestroyPeer(DPNID id, const void* data, uint32_t size);

  HRESULT_NET GetConnectionInfo(DPNID id, NetConnectionInfo* info) const;
  // Messages and bytes handed to the layer for this player and not yet
  // acknowledged (guaranteed) or sent (unguaranteed).
  HRESULT_NET GetSendQueueInfo(DPNID id, uint32_t* messages, uint32_t* bytes) const;
  HRESULT_NET GetApplicationDesc(NetAppDesc* desc) const;
  // Host only; the reserved data reaches the members and later answers.
  HRESULT_NET SetApplicationDesc(const NetAppDesc& desc);
  HRESULT_NET GetPeerAddress(DPNID id, NetAddress* address) const;
  HRESULT_NET GetLocalHostAddress(NetAddress* address) const;
  // Leaves the session; indicates destroy-player for every player (the local
  // one last) on the calling thread. Must not be called from the handler.
  HRESULT_NET Close();

  // The bound UDP port, 0 before Host/EnumHosts/Connect.
  uint16_t BoundPort() const;
  DPNID LocalId() const;
  DPNID HostId() const;
  // Player identities in ascending order.
  std::vector<DPNID> Players() const;
  // Players the host announced that have no link here yet: being linked, to
  // be tried again, or given up after the last try. Empty on the host and
  // before the join completed.
  std::vector<NetUnlinkedPlayer> Unlinked() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
