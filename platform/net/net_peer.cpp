/*
 * Runs a game session as a mesh of ENet links: a host admits joiners, and each joiner then links
 * to the players already there. One service thread per CNetPeer reads the socket, turns events and
 * packets into changes of the session state, runs the timers, and then calls the application's
 * handler. API methods come from other threads and share that state under Impl's mutex. Handler
 * calls are queued in the ready list and run after the mutex is released, so a handler may call
 * back into the API. Initialize comes before Host, Connect and EnumHosts, and Close ends the
 * thread and completes what is still open.
 */
#include "platform/net/net_peer.h"

#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/net/net_wire.h"
#include "platform/net/sha256.h"

namespace net_peer {

// ENet peer slots for the whole socket: incoming and outgoing links share them, and so do links
// that are unfinished or still disconnecting.
constexpr uint32_t kHostPeerLimit = 32;
constexpr size_t kAnswerBudgetSources = 256;  // source addresses tracked for enumeration answers
constexpr uint32_t kDefaultEnumCount = 5;

uint32_t NowMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Compares through the signed difference, so it stays right when the millisecond counter wraps:
// with now 5 and when 0xFFFFFFF0 the difference is 21, and the time is due. It holds for spans
// below 2^31 ms, about 24 days.
bool Due(uint32_t now, uint32_t when) { return int32_t(now - when) >= 0; }

// Several CNetPeer objects may start on different threads, while ENet wants one initialisation per
// process.
void EnsureEnet() {
  static std::once_flag once;
  std::call_once(once, [] { enet_initialize(); });
}

// Source of nonces, link tokens and instance GUIDs. It is kept apart from Impl::rng, whose seed is
// set for repeatable faults. The device is shared by all CNetPeer objects, hence the mutex of its
// own.
void RandomBytes(uint8_t* out, size_t n) {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> guard(mutex);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(device());
}

GUID RandomGuid() {
  uint8_t b[16];
  RandomBytes(b, 16);
  GUID g;
  memcpy(&g, b, 16);
  return g;
}

std::string AddressText(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof(ip));
  return std::string(ip) + ":" + std::to_string(a.port);
}

// The IP text is plain ASCII, so widening it byte by byte loses nothing. The provider is always
// kNetProviderUdp here, whichever provider the caller's own address named.
NetAddress ToNetAddress(const ENetAddress& a) {
  NetAddress out;
  out.provider = kNetProviderUdp;
  char ip[64] = "";
  enet_address_get_host_ip(&a, ip, sizeof(ip));
  std::string text(ip);
  out.AddComponent("hostname", std::u16string(text.begin(), text.end()));
  out.AddComponent("port", a.port);
  return out;
}

// The proof a joiner gives for the password: HMAC over the host's nonce and
// the application, keyed with the password's UTF-16 code units.
void PasswordProof(const std::u16string& password, const uint8_t nonce[16], const GUID& application,
                   uint8_t out[32]) {
  // Each code unit goes in low byte first, so 'A' gives 41 00 on a machine of either byte order
  // and both sides derive the same key.
  std::vector<uint8_t> key;
  for (char16_t c : password) {
    key.push_back(uint8_t(c));
    key.push_back(uint8_t(c >> 8));
  }
  uint8_t message[32];
  memcpy(message, nonce, 16);
  memcpy(message + 16, &application, 16);
  netsha::HmacSha256(key.data(), key.size(), message, sizeof(message), out);
}

const char* KindName(uint8_t kind) {
  switch (kind) {
    case NETWIRE_DATA: return "data";
    case NETWIRE_JOIN_REQUEST: return "join-request";
    case NETWIRE_CHALLENGE: return "challenge";
    case NETWIRE_JOIN_PROOF: return "join-proof";
    case NETWIRE_JOIN_ACCEPT: return "join-accept";
    case NETWIRE_JOIN_REFUSE: return "join-refuse";
    case NETWIRE_MEMBER_ADD: return "member-add";
    case NETWIRE_MEMBER_REMOVE: return "member-remove";
    case NETWIRE_LINK_HELLO: return "link-hello";
    case NETWIRE_LINK_OK: return "link-ok";
    case NETWIRE_JOIN_DONE: return "join-done";
    case NETWIRE_APP_DATA: return "app-data";
    case NETWIRE_TERMINATE: return "terminate";
    case NETWIRE_HOST_LOST: return "host-lost";
    case NETWIRE_HOST_KEPT: return "host-kept";
    default: return "unknown";
  }
}

// Shared by all packets of one SendTo: outstanding counts the packets ENet still holds, and done
// makes sure the completion is reported once, whether the last packet or the timeout comes first.
// The packet tags, timedSends and the queued callback each keep it alive.
struct SendRecord {
  DPNHANDLE handle = 0;
  void* context = nullptr;
  uint32_t outstanding = 0;
  HRESULT_NET result = DPN_OK;
  bool done = false;
  bool notify = true;
  uint32_t start = 0;
  uint32_t deadline = 0;  // 0: none
};

enum LinkKind { LINK_INCOMING, LINK_TO_HOST, LINK_TO_MEMBER };
// The usual paths: a joiner's link to the host goes CONNECTING, HOST_WAIT, ESTABLISHED; the host's
// side goes AWAIT_REQUEST, AWAIT_PROOF if there is a password, ADMITTING, ACCEPTED, ESTABLISHED.
// Between members the dialling side goes CONNECTING, HELLO_SENT, ESTABLISHED, and the other goes
// from AWAIT_REQUEST straight to ESTABLISHED.
enum LinkState {
  LINK_CONNECTING,     // outgoing, ENet connect pending
  LINK_AWAIT_REQUEST,  // incoming, waiting for join-request or link-hello
  LINK_AWAIT_PROOF,    // host: challenge sent
  LINK_ADMITTING,      // host: the handler decides
  LINK_ACCEPTED,       // host: accepted, waiting for join-done
  LINK_HOST_WAIT,      // joiner: waiting for challenge, accept or refuse
  LINK_HELLO_SENT,     // joiner: waiting for link-ok
  LINK_ESTABLISHED,
  LINK_CLOSED,
};

// One connection as the session sees it. It outlives its ENet peer: after closing, peer is null
// but the entry stays in Impl::links until its queued packets are freed. Code that runs later
// refers to it by serial, not by pointer.
struct Link {
  uint64_t serial = 0;
  ENetPeer* peer = nullptr;
  LinkKind kind = LINK_INCOMING;
  LinkState state = LINK_CONNECTING;
  // The connect data of an incoming connection, which says whether the other side came to join or
  // to link as a member.
  uint32_t purpose = 0;
  // Stays 0 until the player behind the link is known: from the accept, from a hello, or from the
  // member list when this side dials.
  DPNID id = 0;
  // Checked in RunTimers, which ignores it for links that are established, closed or being decided
  // on by the handler.
  uint32_t deadline = 0;
  uint8_t nonce[16] = {};
  std::u16string name;
  std::vector<uint8_t> userData;
  // The hello arrived before the host announced that player. The id and helloToken then hold what
  // it said until the member-add arrives.
  bool helloPending = false;
  bool joining = false;  // joiner's link to a member that is still joining: not waited for
  uint32_t tries = 1;    // outgoing member link: this is its try number
  // A copy, because a retry needs the address after peer has been cleared.
  ENetAddress address = {};
  uint8_t helloToken[16] = {};
  // These two count the application's data packets from SendTo. Control messages from Send carry
  // no tag and are not counted.
  uint32_t queuedMessages = 0;
  uint32_t queuedBytes = 0;
};

struct Player {
  DPNID id = 0;
  std::u16string name;
  uint32_t flags = 0;
  uint64_t link = 0;  // serial; 0 for the local player
  void* context = nullptr;
};

// A player the host announced whose own hello has not arrived yet. The token came from the host,
// which gave the same one to that player, so a matching hello proves who is linking.
struct Expected {
  DPNID id = 0;
  uint8_t token[16] = {};
  std::u16string name;
  uint32_t deadline = 0;
};

// A member link to be tried again.
struct MeshRetry {
  DPNID id = 0;
  std::u16string name;
  ENetAddress address = {};
  bool joining = false;
  uint32_t tries = 0;  // tries made
  uint32_t due = 0;
};

// A datagram delayed by the injected faults. Once due it is poked, meaning a wake-up datagram was
// sent for it, and it waits here until OnDatagram puts it in that datagram's place.
struct Held {
  std::vector<uint8_t> data;
  ENetAddress from = {};
  uint32_t due = 0;
  bool poked = false;
};

// Enumeration answers one source address may still get (thousandths).
struct AnswerBudget {
  uint32_t ip = 0;
  uint32_t milli = 0;
  uint32_t last = 0;
};

// One running EnumHosts call. While left is above 0, next is the time of the following query; end
// is set when the last query goes out and starts the wait for late answers.
struct Enumeration {
  DPNHANDLE handle = 0;
  void* context = nullptr;
  GUID application = {};
  ENetAddress target = {};
  uint32_t left = 0;
  bool forever = false;
  uint32_t retry = 0;
  uint32_t timeout = 0;
  uint32_t next = 0;
  uint32_t end = 0;
  NetAddress device;
};

struct PacketTag;

}  // namespace net_peer

using namespace net_peer;

enum Role { ROLE_IDLE, ROLE_HOSTING, ROLE_JOINING, ROLE_MEMBER };

// The state behind CNetPeer. The API methods and the service loop take the mutex and then call the
// helpers, which must not take it again because std::mutex is not recursive. The functions in
// ready run without it and lock for themselves when they touch the state.
struct CNetPeer::Impl {
  std::mutex mutex;
  void* context = nullptr;
  NetPeerHandler handler = nullptr;
  bool initialised = false;
  NetPeerOptions options;
  ENetHost* host = nullptr;
  // A second socket on the loopback address. Held datagrams cannot be handed to ENet from outside,
  // so a small datagram from here makes ENet read its socket and gives OnDatagram the chance to
  // swap one in.
  ENetSocket poke = ENET_SOCKET_NULL;
  ENetAddress pokeAddress = {};
  ENetAddress selfAddress = {};
  std::thread thread;
  std::atomic<bool> quit{false};
  std::mt19937_64 rng;
  std::vector<Held> held;
  // Holds the swapped-in bytes after OnDatagram returns, since ENet parses them through
  // h->receivedData only then.
  std::vector<uint8_t> substitute;

  Role role = ROLE_IDLE;
  NetAppDesc desc;
  std::u16string localName;
  // nextId is kept above the ids this machine has seen, so that it does not hand out a used one if
  // it becomes the host later. ResetSession leaves it running.
  DPNID localId = 0, hostId = 0, nextId = kNetFirstPlayerId;
  uint8_t joinToken[16] = {};
  // Ordered by id, which HostLost relies on: the first entry is the successor.
  std::map<DPNID, Player> players;
  std::map<uint64_t, std::unique_ptr<Link>> links;
  std::vector<Expected> expected;
  std::vector<MeshRetry> retries;
  std::map<DPNID, std::u16string> givenUp;  // with the names
  // Tokens of the players that linked here: a player whose side of a link
  // never stood tries again with it.
  std::map<DPNID, std::array<uint8_t, 16>> linkTokens;
  DPNHANDLE connectHandle = 0;
  void* connectContext = nullptr;
  std::vector<uint8_t> connectReply;
  std::vector<NetWireMember> joinMembers;
  std::vector<Enumeration> enums;
  std::vector<AnswerBudget> answerBudgets;
  std::vector<std::shared_ptr<SendRecord>> timedSends;
  // Copies of received messages, each kept until the handler is done with it or ReturnBuffer gives
  // it back.
  std::map<NetBufferHandle, std::unique_ptr<uint8_t[]>> buffers;
  bool sentSinceService = false;
  DPNHANDLE nextHandle = 1;
  NetBufferHandle nextBuffer = 1;
  uint64_t nextLink = 1;
  // Handler calls waiting for the service thread, in the order the handler will see them.
  std::deque<std::function<void()>> ready;
  // Links lost to timeouts (CutOff).
  bool lossWindow = false;
  uint32_t lossStart = 0;
  // The number of players, this machine included, just before the first loss of the window. CutOff
  // measures what is left against it.
  size_t lossBase = 0;
  // Who was host when the window opened; it decides between two equal halves.
  DPNID lossHost = 0;
  // A loss that leaves enough players only if silent links are alive: decided
  // once they speak again or are lost themselves (SettleLoss).
  bool lossUnsettled = false;
  // The host's link timed out here: no host is named until every other
  // player reported it lost the same host (host-lost). One that still hears
  // it (host-kept) means this machine is the one cut off, and it leaves.
  DPNID lostHost = 0;
  uint32_t lostHostDeadline = 0;
  std::map<DPNID, DPNID> hostLostReports;  // player -> the host it lost
  std::set<DPNID> hostAskers;              // asked while the host's link was silent here
  // The longest pause between two service passes lately (a starved or
  // blocked service thread hears nothing): named when links are lost.
  uint32_t lastPassMs = 0, worstGapMs = 0, worstGapAt = 0;
  uint32_t worstCallMs = 0, worstCallAt = 0;  // the longest handler call lately
  uint32_t socketFailedAt = 0;                 // since when ENet's passes fail (0: they do not)
  // The socket's datagram counts at the first pass of each of the last 32
  // seconds: a timed-out link says what the socket carried meanwhile.
  struct SocketCount {
    uint32_t second = 0, received = 0, sent = 0;
  };
  std::array<SocketCount, 32> socketCounts{};
  void NoteSocketCounts(uint32_t now);
  std::string SocketTraffic(uint32_t spanMs) const;

  // --- helpers (all with the mutex held) ---
  HRESULT_NET Call(uint32_t id, void* message) { return handler ? handler(context, id, message) : DPN_OK; }
  // Serials start at 1, so the local player's 0 finds nothing and gives null.
  Link* FindLink(uint64_t serial) {
    auto it = links.find(serial);
    return it == links.end() ? nullptr : it->second.get();
  }
  // Null as well once CloseLink has detached the peer, so late events for a closed link find
  // nothing to act on.
  Link* LinkOf(ENetPeer* peer) { return peer ? static_cast<Link*>(peer->data) : nullptr; }
  Link* PlayerLink(DPNID id) {
    auto it = players.find(id);
    return it == players.end() ? nullptr : FindLink(it->second.link);
  }
  bool EnsureHost(uint32_t port);
  Link* NewLink(ENetPeer* peer, LinkKind kind, LinkState state);
  void Send(Link* link, const NetWireMessage& message);
  void CloseLink(Link* link, bool now);
  void Drop(Link* link, const char* why, uint8_t kind, size_t size);

  void OnEvent(ENetEvent& event);
  void OnPacket(Link* link, const uint8_t* data, size_t size, uint8_t channel, bool guaranteed);
  void OnLinkLost(Link* link, bool left = false);
  bool CutOff(bool countSilent) const;
  void SettleLoss();
  int OnDatagram(ENetHost* h);
  void OnEnumQuery(const NetWireMessage& query, size_t querySize, const ENetAddress& from);
  void OnEnumResponse(const NetWireMessage& response, const ENetAddress& from);
  void RunTimers();

  void Admit(Link* link);
  void FinishAdmit(uint64_t serial, HRESULT_NET result, std::vector<uint8_t> reply);
  void Refuse(Link* link, HRESULT_NET code, const std::vector<uint8_t>& reply);
  void OnAccept(Link* link, const NetWireMessage& m);
  void MaybeFinishJoin();
  void ConnectFailed(HRESULT_NET result, const std::vector<uint8_t>& reply);
  void OnLinkHello(Link* link, DPNID id, const uint8_t token[16]);
  bool Relink(Link* link, DPNID id, const uint8_t token[16]);
  void EstablishLink(Link* link, DPNID id, const std::u16string& name);
  void MemberLinkFailed(Link* link, HRESULT_NET why);
  void RunRetries(uint32_t now);
  uint32_t MeshWindowMs() const;
  void AddPlayer(DPNID id, const std::u16string& name, uint32_t flags, uint64_t link);
  void RemovePlayer(DPNID id, uint32_t reason);
  void HostLost();
  void SeekSuccession(DPNID oldHost);
  void MaybeSucceed();
  void AnswerHostAskers();
  bool HeardLately(DPNID id) const;
  void Terminate(HRESULT_NET reason, const std::vector<uint8_t>& data);
  void BroadcastFromHost(const NetWireMessage& message, DPNID except);
  void BroadcastMembership(const NetWireMessage& message, DPNID except);
  uint32_t HalfOpenFrom(uint32_t ip) const;
  bool SpendAnswer(uint32_t ip);
  void ForgetMember(DPNID id);
  void PushReceive(DPNID sender, const uint8_t* data, size_t size, bool guaranteed);
  void PushSendComplete(const std::shared_ptr<SendRecord>& record);
  void PacketFreed(PacketTag* tag);
  void ResetSession();
  void ServiceLoop();
};

namespace net_peer {

// ENet passes no user pointer to its intercept callback, so the service loop names the Impl here
// for the length of a pass. During Close it is unset on the closing thread, and datagrams then go
// straight to ENet.
thread_local CNetPeer::Impl* t_servicing = nullptr;

// Ties one ENet packet to its send record and link. SendTo creates it and OnPacketFree deletes it.
struct PacketTag {
  CNetPeer::Impl* impl;
  std::shared_ptr<SendRecord> record;
  uint64_t link;
  uint32_t bytes;
};

// ENet calls this when it lets go of a packet: after the acknowledgement of a reliable one, after
// sending an unsequenced one, or when a connection's queues are thrown away. All of these happen
// inside ENet calls made with the mutex held, so PacketFreed does not lock.
void ENET_CALLBACK OnPacketFree(ENetPacket* packet) {
  PacketTag* tag = static_cast<PacketTag*>(packet->userData);
  if (!tag) return;
  packet->userData = nullptr;
  tag->impl->PacketFreed(tag);
  delete tag;
}

// 0 lets ENet parse the datagram, 1 tells it that the datagram has been dealt with.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
  return t_servicing ? t_servicing->OnDatagram(host) : 0;
}

// ENet starts every connection from a 500 ms round-trip guess, so a lost
// handshake datagram costs 0.5 s, 1 s, 2 s... Until the first measurement,
// resend the handshake from a guess that suits the network this game runs on.
constexpr uint32_t kSetupRoundTripMs = 100;

void QuickenSetup(ENetHost* host) {
  for (size_t i = 0; i < host->peerCount; ++i) {
    ENetPeer* peer = &host->peers[i];
    // Connections that are unused, already up, or have received something are left alone: from the
    // first answer on, ENet's own measurement applies.
    if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->state == ENET_PEER_STATE_CONNECTED ||
        peer->lastReceiveTime != 0)
      continue;
    if (peer->roundTripTime > kSetupRoundTripMs) peer->roundTripTime = kSetupRoundTripMs;
    for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
         it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
      ENetOutgoingCommand* command = reinterpret_cast<ENetOutgoingCommand*>(it);
      // Commands sent for the first time alone are shortened. Later attempts keep ENet's doubled
      // wait, so the handshake still backs off.
      if (command->sendAttempts == 1 && command->roundTripTimeout > kSetupRoundTripMs) {
        command->roundTripTimeout = kSetupRoundTripMs;
        // Keeps ENet's ratio between first wait and limit: with its default factor of 32 the limit
        // becomes 3200 ms, reached after 100, 200, 400, 800 and 1600.
        command->roundTripTimeoutLimit = peer->timeoutLimit * kSetupRoundTripMs;
      }
    }
  }
}

// ENet doubles a command's resend wait after every loss and gives a link up
// once that wait reached 32 times the first, so a few losses in a row on a
// poor link (a 15 % loss gives that every few minutes) ended a game that was
// still connected. Links are held instead: the resend wait stays within a
// second (or the measured round trip when it is longer), and a link is given
// up only when its peer acknowledged nothing for the minimum timeout (or its
// oldest command waited for the maximum, ENet's own check).
// The measured round trip grows with every stall of a loaded machine (its
// deviation four times over): the wait never exceeds a quarter of the
// minimum timeout, and the next resend is not put off by the doubled wait
// ENet gave a command it sent again, so a link that stays silent was tried
// at least four times before it is given up. While a command waits for its
// acknowledgement ENet sends no pings, so these resends are all a quiet
// link hears from this side.
constexpr uint32_t kResendCapMs = 1000;

}  // namespace net_peer

void NetHoldLinks(ENetHost* host) {
  using net_peer::kResendCapMs;
  const uint32_t now = enet_time_get();
  for (size_t i = 0; i < host->peerCount; ++i) {
    ENetPeer* peer = &host->peers[i];
    if (peer->state != ENET_PEER_STATE_CONNECTED || peer->lastReceiveTime == 0) continue;
    // lastReceiveTime is on ENet's clock, which is why now comes from enet_time_get and not from
    // NowMs.
    const bool silent = uint32_t(now - peer->lastReceiveTime) >= peer->timeoutMinimum;
    // With a minimum timeout of 8000 ms the longest wait is 2000. A round trip of 300 with
    // variance 50 gives 500, so the cap is 1000; 900 with 200 gives 1700, which stands; 900 with
    // 400 gives 2500, which is cut to 2000.
    const uint32_t longest = std::max(kResendCapMs, peer->timeoutMinimum / 4);
    const uint32_t cap =
        std::min(longest, std::max(kResendCapMs, peer->roundTripTime + 4 * peer->roundTripTimeVariance));
    for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
         it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
      ENetOutgoingCommand* command = reinterpret_cast<ENetOutgoingCommand*>(it);
      if (command->roundTripTimeout > cap) command->roundTripTimeout = cap;
      // ENet gives a peer up when a command's wait has reached this limit and the minimum timeout
      // has passed. A limit of 0 lets that happen at the next expiry, and the largest value rules
      // it out, which leaves ENet's maximum timeout as the other way to lose the link.
      command->roundTripTimeoutLimit = silent ? 0 : 0xFFFFFFFFu;
    }
    // Commands waiting to be sent again keep the wait ENet doubled.
    for (ENetListIterator it = enet_list_begin(&peer->outgoingCommands); it != enet_list_end(&peer->outgoingCommands);
         it = enet_list_next(it)) {
      ENetOutgoingCommand* command = reinterpret_cast<ENetOutgoingCommand*>(it);
      // Unreliable commands are not acknowledged and have no resend wait to cap.
      if ((command->command.header.command & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) && command->roundTripTimeout > cap)
        command->roundTripTimeout = cap;
    }
    if (!enet_list_empty(&peer->sentReliableCommands)) {
      const ENetOutgoingCommand* first =
          reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(&peer->sentReliableCommands));
      // ENet looks at waiting commands no sooner than nextTimeout. Without moving it forward, a
      // shortened wait would take effect only when the old one ran out. It is moved earlier here,
      // not later.
      const uint32_t due = first->sentTime + first->roundTripTimeout;
      if (int32_t(peer->nextTimeout - due) > 0) peer->nextTimeout = due;
    }
  }
}

// ---------------------------------------------------------------- helpers

bool CNetPeer::Impl::EnsureHost(uint32_t port) {
  // The first caller opens the socket and so chooses the port. Later calls keep that socket,
  // whatever port they pass.
  if (host) return true;
  EnsureEnet();
  ENetAddress address = {};
  if (enet_address_set_host_ip(&address, options.bindAddress.c_str()) != 0) {
    NetPeerReport("net: bad bind address %s", options.bindAddress.c_str());
    return false;
  }
  address.port = uint16_t(port);
  // Two channels: 0 carries control messages and guaranteed data, 1 the rest. The zeros set no
  // bandwidth limits.
  host = enet_host_create(&address, kHostPeerLimit, 2, 0, 0);
  if (!host) {
    NetPeerReport("net: cannot bind UDP port %u", port);
    return false;
  }
  host->intercept = Intercept;
  // Bounds what one address holds before its connections reach us (a session
  // from one address plus its unfinished links).
  host->duplicatePeers = kNetMaxPlayers + options.halfOpenPerAddress;
  // The extra 64 bytes leave room for what goes in front of the payload, such as the kind byte
  // SendTo adds.
  host->maximumPacketSize = kNetMaxMessageSize + 64;
  host->maximumWaitingData = 4 * (kNetMaxMessageSize + 64);
  // Reads back the port the system picked when 0 was asked for. BoundPort reports it and the
  // wake-up datagrams are sent to it.
  enet_socket_get_address(host->socket, &host->address);
  selfAddress = host->address;
  enet_address_set_host_ip(&selfAddress, "127.0.0.1");
  poke = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress pokeBind = {};
  // Bound to loopback, so other machines cannot reach the wake-up socket, and its address marks
  // wake-up datagrams in OnDatagram.
  enet_address_set_host_ip(&pokeBind, "127.0.0.1");
  if (poke == ENET_SOCKET_NULL || enet_socket_bind(poke, &pokeBind) != 0) {
    NetPeerReport("net: cannot create the loopback socket");
    enet_host_destroy(host);
    host = nullptr;
    return false;
  }
  enet_socket_get_address(poke, &pokeAddress);
  enet_address_set_host_ip(&pokeAddress, "127.0.0.1");
  rng.seed(options.faults.seed);
  return true;
}

// Links and peers point at each other: peer->data to the link, link->peer back. CloseLink undoes
// both. The links map owns the object, and the deadline set here is a default that some callers
// replace.
Link* CNetPeer::Impl::NewLink(ENetPeer* peer, LinkKind kind, LinkState state) {
  auto link = std::make_unique<Link>();
  link->serial = nextLink++;
  link->peer = peer;
  link->kind = kind;
  link->state = state;
  link->deadline = NowMs() + options.linkTimeoutMs;
  link->address = peer->address;
  peer->data = link.get();
  // The 0 keeps ENet's default limit factor. The minimum and maximum are read now, so later option
  // changes affect new links only.
  enet_peer_timeout(peer, 0, options.timeoutMinMs, options.timeoutMaxMs);
  Link* raw = link.get();
  links[raw->serial] = std::move(link);
  return raw;
}

// Control messages go reliably on channel 0, so they arrive in order among themselves and with
// guaranteed data. A packet that ENet refuses still belongs to the caller and is destroyed here.
void CNetPeer::Impl::Send(Link* link, const NetWireMessage& message) {
  if (!link || !link->peer) return;
  const std::vector<uint8_t> bytes = NetWireEncodeMessage(message);
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet && enet_peer_send(link->peer, 0, packet) != 0) enet_packet_destroy(packet);
}

// Detaches the peer before disconnecting, so the disconnect event finds no link and OnLinkLost
// does not run for a link closed from this side. With now set, queued packets are thrown away;
// otherwise ENet sends them first. The entry stays in links, so loops over the map may call this.
void CNetPeer::Impl::CloseLink(Link* link, bool now) {
  if (!link) return;
  link->state = LINK_CLOSED;
  if (link->peer) {
    ENetPeer* peer = link->peer;
    link->peer = nullptr;
    peer->data = nullptr;
    if (now) enet_peer_disconnect_now(peer, 0);
    else enet_peer_disconnect_later(peer, 0);
  }
}

void CNetPeer::Impl::Drop(Link* link, const char* why, uint8_t kind, size_t size) {
  const std::string from = link && link->peer ? AddressText(link->peer->address) : std::string("?");
  NetPeerReport("net: dropped %s packet (%zu bytes, player %08x) from %s: %s", KindName(kind), size,
                link ? link->id : 0u, from.c_str(), why);
}

// Adds the player at once but lets the handler hear of it later from the queue. Raising nextId
// keeps a member ready to become host without reusing an id.
void CNetPeer::Impl::AddPlayer(DPNID id, const std::u16string& name, uint32_t flags, uint64_t link) {
  Player p;
  p.id = id;
  p.name = name;
  p.flags = flags;
  p.link = link;
  players[id] = p;
  if (id >= nextId) nextId = id + 1;
  ready.push_back([this, id] {
    NetMsgCreatePlayer msg = {id, nullptr};
    Call(DPN_MSGID_CREATE_PLAYER, &msg);
    // The context the handler chose is stored after the call. The player may have been removed in
    // the meantime, hence the new look-up.
    std::lock_guard<std::mutex> guard(mutex);
    auto it = players.find(id);
    if (it != players.end()) it->second.context = msg.playerContext;
  });
}

// Safe to call for an id that is not a player, which does nothing. The context is copied before
// the entry is erased, because the callback runs later.
void CNetPeer::Impl::RemovePlayer(DPNID id, uint32_t reason) {
  auto it = players.find(id);
  if (it == players.end()) return;
  void* playerContext = it->second.context;
  Link* link = FindLink(it->second.link);
  // Closed without haste, so that messages queued before it, such as the terminate from
  // DestroyPeer, still go out.
  if (link && link->state != LINK_CLOSED) CloseLink(link, false);
  players.erase(it);
  ready.push_back([this, id, playerContext, reason] {
    NetMsgDestroyPlayer msg = {id, playerContext, reason};
    Call(DPN_MSGID_DESTROY_PLAYER, &msg);
  });
  // The host alone tells the others. Terminate and Close set the role to idle first, so ending a
  // session does not send a removal for each player.
  if (role == ROLE_HOSTING && id != localId) {
    NetWireMessage remove;
    remove.kind = NETWIRE_MEMBER_REMOVE;
    remove.id = id;
    BroadcastMembership(remove, id);
  }
}

// Sends to the players whose links stand, and members use it too, for host-lost. An except of 0
// leaves nobody out, since 0 stands for no player.
void CNetPeer::Impl::BroadcastFromHost(const NetWireMessage& message, DPNID except) {
  for (auto& entry : players) {
    if (entry.first == localId || entry.first == except) continue;
    Link* link = FindLink(entry.second.link);
    if (link && link->state == LINK_ESTABLISHED) Send(link, message);
  }
}

// Member-add and member-remove reach the players and the joiners still
// linking to them, so joiners admitted side by side link to each other too.
void CNetPeer::Impl::BroadcastMembership(const NetWireMessage& message, DPNID except) {
  BroadcastFromHost(message, except);
  for (auto& entry : links) {
    Link* link = entry.second.get();
    if (link->kind == LINK_INCOMING && link->state == LINK_ACCEPTED && link->id != except) Send(link, message);
  }
}

// Counts incoming links from one IP address that are not established yet, whatever their port.
// Links accepted but waiting for join-done count too.
uint32_t CNetPeer::Impl::HalfOpenFrom(uint32_t ip) const {
  uint32_t n = 0;
  for (auto& entry : links) {
    const Link& link = *entry.second;
    n += link.kind == LINK_INCOMING && link.peer && link.peer->address.host == ip &&
         link.state != LINK_ESTABLISHED && link.state != LINK_CLOSED;
  }
  return n;
}

// Closes the links of a player that left before it became one here.
void CNetPeer::Impl::ForgetMember(DPNID id) {
  expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Expected& e) { return e.id == id; }),
                 expected.end());
  joinMembers.erase(std::remove_if(joinMembers.begin(), joinMembers.end(),
                                   [&](const NetWireMember& m) { return m.id == id; }),
                    joinMembers.end());
  retries.erase(std::remove_if(retries.begin(), retries.end(), [&](const MeshRetry& r) { return r.id == id; }),
                retries.end());
  givenUp.erase(id);
  linkTokens.erase(id);
  for (auto& entry : links) {
    Link* link = entry.second.get();
    // A link that belongs to a present player is left for RemovePlayer, which closes it along with
    // the player.
    if (link->id == id && link->state != LINK_CLOSED && !players.count(id)) CloseLink(link, false);
  }
}

// Copies the payload, because the ENet packet is destroyed as soon as the event has been handled.
// An empty message still gets one byte, so the handler sees a valid pointer with size 0.
void CNetPeer::Impl::PushReceive(DPNID sender, const uint8_t* data, size_t size, bool guaranteed) {
  const NetBufferHandle handle = nextBuffer++;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) memcpy(copy.get(), data, size);
  uint8_t* raw = copy.get();
  buffers[handle] = std::move(copy);
  void* playerContext = nullptr;
  auto it = players.find(sender);
  if (it != players.end()) playerContext = it->second.context;
  const uint32_t flags = guaranteed ? uint32_t(DPNSEND_GUARANTEED) : 0u;
  ready.push_back([this, sender, raw, size, handle, flags, playerContext] {
    NetMsgReceive msg = {sender, playerContext, raw, uint32_t(size), handle, flags};
    // With DPNSUCCESS_PENDING the application keeps the buffer and must give it back through
    // ReturnBuffer. Any other answer frees it now.
    if (Call(DPN_MSGID_RECEIVE, &msg) != DPNSUCCESS_PENDING) {
      std::lock_guard<std::mutex> guard(mutex);
      buffers.erase(handle);
    }
  });
}

// Marks the record done even when nobody wants the notice, so that packets freed later change
// nothing. The elapsed time is taken here, not when the handler finally runs.
void CNetPeer::Impl::PushSendComplete(const std::shared_ptr<SendRecord>& record) {
  record->done = true;
  if (!record->notify) return;
  const uint32_t elapsed = NowMs() - record->start;
  ready.push_back([this, record, elapsed] {
    NetMsgSendComplete msg = {record->handle, record->context, record->result, elapsed};
    Call(DPN_MSGID_SEND_COMPLETE, &msg);
  });
}

// Updates the link's queue counts and then the send. After a timeout the record is already done,
// so the counts still go down but no second completion follows.
void CNetPeer::Impl::PacketFreed(PacketTag* tag) {
  Link* link = FindLink(tag->link);
  bool delivered = false;
  if (link) {
    if (link->queuedMessages) --link->queuedMessages;
    link->queuedBytes -= std::min(link->queuedBytes, tag->bytes);
    // The peer's state tells how the packet ended: freed on a live connection it was sent or
    // acknowledged, otherwise it was lost with the link.
    delivered = link->peer && (link->peer->state == ENET_PEER_STATE_CONNECTED ||
                               link->peer->state == ENET_PEER_STATE_DISCONNECT_LATER);
  }
  SendRecord& record = *tag->record;
  if (record.done) return;
  // One lost recipient marks the whole send. In a broadcast to three players with two
  // acknowledgements and one broken link, the completion comes with the third packet and reports
  // DPNERR_CONNECTIONLOST.
  if (!delivered) record.result = DPNERR_CONNECTIONLOST;
  if (record.outstanding && --record.outstanding == 0) PushSendComplete(tag->record);
}

// ---------------------------------------------------------------- events

void CNetPeer::Impl::OnEvent(ENetEvent& event) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      Link* link = LinkOf(event.peer);
      if (!link) {
        // A connection without a link was opened by the other side. It must name one of the two
        // known purposes, and an idle peer takes neither.
        if ((event.data != NETWIRE_LINK_JOIN && event.data != NETWIRE_LINK_MEMBER) || role == ROLE_IDLE) {
          NetPeerReport("net: refused a connection from %s", AddressText(event.peer->address).c_str());
          enet_peer_disconnect_now(event.peer, 0);
          break;
        }
        if (HalfOpenFrom(event.peer->address.host) >= options.halfOpenPerAddress) {
          NetPeerReport("net: refused a connection from %s: too many unfinished links from there",
                        AddressText(event.peer->address).c_str());
          enet_peer_disconnect_now(event.peer, 0);
          break;
        }
        link = NewLink(event.peer, LINK_INCOMING, LINK_AWAIT_REQUEST);
        link->purpose = event.data;
        // An incoming link gets the admission time instead of the default: it has to send its
        // request or hello within it.
        link->deadline = NowMs() + options.admitTimeoutMs;
      } else if (link->kind == LINK_TO_HOST && link->state == LINK_CONNECTING) {
        NetWireMessage request;
        request.kind = NETWIRE_JOIN_REQUEST;
        request.application = desc.application;
        request.instance = desc.instance;
        request.name = localName;
        request.blob = link->userData;
        Send(link, request);
        link->state = LINK_HOST_WAIT;
      } else if (link->kind == LINK_TO_MEMBER && link->state == LINK_CONNECTING) {
        NetWireMessage hello;
        hello.kind = NETWIRE_LINK_HELLO;
        hello.instance = desc.instance;
        hello.id = localId;
        memcpy(hello.token, joinToken, 16);
        Send(link, hello);
        link->state = LINK_HELLO_SENT;
      }
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      Link* link = LinkOf(event.peer);
      if (link)
        OnPacket(link, event.packet->data, event.packet->dataLength, event.channelID,
                 (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0);
      enet_packet_destroy(event.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      Link* link = LinkOf(event.peer);
      // ENet reuses peer slots and does not clear data, so a leftover pointer would make the next
      // connection in this slot look like an old link.
      event.peer->data = nullptr;
      if (link) {
        link->peer = nullptr;
        // The disconnect data separates a deliberate leave from a lost connection; a timeout
        // carries 0.
        OnLinkLost(link, event.data == kNetLeaveData);
      }
      break;
    }
    default:
      break;
  }
}

// Each case first checks link kind, state and role. A message that is accepted returns from its
// case, and one that does not fit breaks out of the switch and reaches the Drop at the end. A new
// case must keep to this.
void CNetPeer::Impl::OnPacket(Link* link, const uint8_t* data, size_t size, uint8_t channel, bool guaranteed) {
  NetWireMessage m;
  const char* why = "";
  if (!NetWireDecodeMessage(data, size, &m, &why)) {
    Drop(link, why, size ? data[0] : 0, size);
    return;
  }
  // Channel 1 is unordered and lossy, and the handshake depends on order, so data is the one kind
  // allowed there.
  if (m.kind != NETWIRE_DATA && channel != 0) {
    Drop(link, "control message on the unguaranteed channel", m.kind, size);
    return;
  }
  // Messages with the host's authority count only on the established link to the current hostId,
  // so another member cannot end the session or add players.
  const bool fromHost = link->state == LINK_ESTABLISHED && link->id != 0 && link->id == hostId &&
                        role == ROLE_MEMBER;
  // An accepted joiner hears of the players admitted beside it.
  const bool fromHostJoining = role == ROLE_JOINING && localId != 0 && link->kind == LINK_TO_HOST &&
                               link->state == LINK_HOST_WAIT;
  switch (m.kind) {
    case NETWIRE_DATA:
      if (link->state != LINK_ESTABLISHED || !players.count(link->id)) break;
      PushReceive(link->id, m.payload, m.payloadSize, guaranteed);
      return;
    case NETWIRE_JOIN_REQUEST:
      if (link->kind != LINK_INCOMING || link->state != LINK_AWAIT_REQUEST ||
          link->purpose != NETWIRE_LINK_JOIN || role != ROLE_HOSTING)
        break;
      link->name = m.name;
      link->userData = m.blob;
      // The application has to match. A joiner that leaves the instance at the default GUID
      // accepts whatever session is running; one that names an instance must name this one.
      if (!NetGuidEqual(m.application, desc.application) ||
          (!NetGuidEqual(m.instance, GUID{}) && !NetGuidEqual(m.instance, desc.instance))) {
        Refuse(link, DPNERR_INVALIDAPPLICATION, {});
        return;
      }
      if (desc.flags & DPNSESSION_REQUIREPASSWORD) {
        // A new nonce for each link, so a proof seen on one connection does not fit another.
        RandomBytes(link->nonce, 16);
        NetWireMessage challenge;
        challenge.kind = NETWIRE_CHALLENGE;
        memcpy(challenge.nonce, link->nonce, 16);
        Send(link, challenge);
        link->state = LINK_AWAIT_PROOF;
      } else {
        Admit(link);
      }
      return;
    case NETWIRE_JOIN_PROOF: {
      if (link->kind != LINK_INCOMING || link->state != LINK_AWAIT_PROOF || role != ROLE_HOSTING) break;
      uint8_t expect[32];
      PasswordProof(desc.password, link->nonce, desc.application, expect);
      if (!netsha::EqualConstantTime(expect, m.digest, 32)) {
        Refuse(link, DPNERR_INVALIDPASSWORD, {});
        return;
      }
      Admit(link);
      return;
    }
    case NETWIRE_CHALLENGE: {
      if (link->kind != LINK_TO_HOST || link->state != LINK_HOST_WAIT) break;
      NetWireMessage proof;
      proof.kind = NETWIRE_JOIN_PROOF;
      // The password given to Connect goes into the proof and is not sent itself. The link stays
      // in LINK_HOST_WAIT, because the host answers with either accept or refuse.
      PasswordProof(desc.password, m.nonce, desc.application, proof.digest);
      Send(link, proof);
      return;
    }
    case NETWIRE_JOIN_ACCEPT:
      if (link->kind != LINK_TO_HOST || link->state != LINK_HOST_WAIT || role != ROLE_JOINING) break;
      OnAccept(link, m);
      return;
    case NETWIRE_JOIN_REFUSE:
      if (link->kind != LINK_TO_HOST || link->state != LINK_HOST_WAIT || role != ROLE_JOINING) break;
      ConnectFailed(HRESULT_NET(m.result), m.blob);
      return;
    case NETWIRE_MEMBER_ADD: {
      if (!(fromHost || fromHostJoining) || m.id == localId || players.count(m.id)) break;
      if (std::any_of(expected.begin(), expected.end(), [&](const Expected& e) { return e.id == m.id; }) ||
          std::any_of(joinMembers.begin(), joinMembers.end(), [&](const NetWireMember& j) { return j.id == m.id; }))
        break;
      Expected e;
      e.id = m.id;
      memcpy(e.token, m.token, 16);
      e.name = m.name;
      // Long enough for all the newcomer's tries, so its last attempt still finds the token here.
      e.deadline = NowMs() + MeshWindowMs();
      expected.push_back(e);
      if (m.id >= nextId) nextId = m.id + 1;
      // Hello and member-add travel on different links, so the hello may arrive first. It was kept
      // on its link and is taken up now.
      for (auto& entry : links) {
        Link* other = entry.second.get();
        if (other->state == LINK_AWAIT_REQUEST && other->helloPending && other->id == m.id) {
          OnLinkHello(other, other->id, other->helloToken);
          break;
        }
      }
      return;
    }
    case NETWIRE_MEMBER_REMOVE:
      // The host cannot be removed this way. Its loss goes through OnLinkLost, which also settles
      // the succession.
      if (!(fromHost || fromHostJoining) || m.id == localId || m.id == hostId) break;
      ForgetMember(m.id);
      RemovePlayer(m.id, DPNDESTROYPLAYERREASON_NORMAL);
      // The removed member may have been the last one this joiner was waiting for.
      MaybeFinishJoin();
      return;
    case NETWIRE_LINK_HELLO:
      if (link->kind != LINK_INCOMING || link->state != LINK_AWAIT_REQUEST ||
          link->purpose != NETWIRE_LINK_MEMBER || (role != ROLE_MEMBER && role != ROLE_JOINING) || link->helloPending)
        break;
      // A present player may link again only if it linked here before, since then its token is
      // known and Relink can check it.
      if (!NetGuidEqual(m.instance, desc.instance) || (players.count(m.id) && !linkTokens.count(m.id))) {
        Drop(link, "link for a foreign session or a present player", m.kind, size);
        CloseLink(link, true);
        return;
      }
      OnLinkHello(link, m.id, m.token);
      return;
    case NETWIRE_LINK_OK:
      if (link->kind != LINK_TO_MEMBER || link->state != LINK_HELLO_SENT || m.id != link->id) break;
      // While this machine is still joining, no player is added here: MaybeFinishJoin adds all
      // members together.
      link->state = LINK_ESTABLISHED;
      // A member that was still joining when we were accepted.
      if (role == ROLE_MEMBER && !players.count(link->id)) AddPlayer(link->id, link->name, 0, link->serial);
      MaybeFinishJoin();
      return;
    case NETWIRE_JOIN_DONE:
      if (link->kind != LINK_INCOMING || link->state != LINK_ACCEPTED || role != ROLE_HOSTING) break;
      // Only now does the joiner count as a player on the host. Until then it holds its place as
      // an accepted link.
      link->state = LINK_ESTABLISHED;
      AddPlayer(link->id, link->name, 0, link->serial);
      return;
    case NETWIRE_APP_DATA:
      if (!fromHost) break;
      // Stored without a handler call; GetApplicationDesc returns the new data.
      desc.reservedData = m.appData;
      return;
    case NETWIRE_TERMINATE:
      if (!fromHost) break;
      Terminate(DPNERR_HOSTTERMINATEDSESSION, m.blob);
      return;
    case NETWIRE_HOST_LOST: {
      // A player cannot report the loss of itself, and the report must come from someone in the
      // session.
      if (link->state != LINK_ESTABLISHED || !players.count(link->id) || link->id == m.id) break;
      // Kept also while this machine still has that host: it may lose it
      // next and then count on the sender's word.
      hostLostReports[link->id] = m.id;
      // Three outcomes follow: a host that is up, or a member that has heard it lately, answers
      // host-kept; a member whose host has gone quiet puts the question off; one that has already
      // lost the host checks whether this was the last missing report.
      const bool ours = role == ROLE_HOSTING && m.id == localId;
      if (ours || (role == ROLE_MEMBER && m.id == hostId && players.count(hostId))) {
        // This machine still has that host: the sender is the one cut off.
        if (ours || HeardLately(hostId)) {
          NetWireMessage kept;
          kept.kind = NETWIRE_HOST_KEPT;
          kept.id = m.id;
          Send(link, kept);
        } else {
          hostAskers.insert(link->id);
        }
        return;
      }
      MaybeSucceed();
      return;
    }
    case NETWIRE_HOST_KEPT:
      if (link->state != LINK_ESTABLISHED || !players.count(link->id)) break;
      // An answer to a succession that ended meanwhile changes nothing.
      if (role != ROLE_MEMBER || !lostHost || m.id != lostHost) return;
      NetPeerReport("net: player %08x still hears the host %08x this machine lost; this machine leaves the session",
                    link->id, m.id);
      Terminate(DPNERR_CONNECTIONLOST, {});
      return;
    default:
      break;
  }
  Drop(link, "not expected from this sender now", m.kind, size);
}

// Joiners are admitted side by side: one that stalls holds only its own place,
// until its admission time runs out.
void CNetPeer::Impl::Admit(Link* link) {
  // The local player is among players. Links being decided on and links accepted hold places too:
  // with maxPlayers 4, two players, one admitting and one accepted link make 4, and the next
  // joiner is refused.
  uint32_t taken = uint32_t(players.size());
  for (auto& entry : links)
    taken += entry.second->state == LINK_ADMITTING || entry.second->state == LINK_ACCEPTED;
  if (taken >= desc.maxPlayers || nextId > kNetLastPlayerId) {
    Refuse(link, DPNERR_SESSIONFULL, {});
    return;
  }
  // This state has no time limit in RunTimers, since the handler may take as long as it needs.
  link->state = LINK_ADMITTING;
  const uint64_t serial = link->serial;
  const std::vector<uint8_t> userData = link->userData;
  const NetAddress address = ToNetAddress(link->peer->address);
  // Runs without the mutex, when the link may already be gone. It therefore carries the serial and
  // its own copies of the user data and address.
  ready.push_back([this, serial, userData, address] {
    NetMsgIndicateConnect msg = {userData.empty() ? nullptr : userData.data(), uint32_t(userData.size()),
                                 nullptr, 0, nullptr, &address};
    const HRESULT_NET result = Call(DPN_MSGID_INDICATE_CONNECT, &msg);
    std::vector<uint8_t> reply;
    if (msg.replyData && msg.replySize) reply.assign(msg.replyData, msg.replyData + std::min(msg.replySize, kNetMaxReplyData));
    {
      std::lock_guard<std::mutex> guard(mutex);
      FinishAdmit(serial, result, std::move(reply));
    }
    // The reply was copied above, so the application can have its memory back, whether the joiner
    // was accepted or refused.
    if (msg.replyData) {
      NetMsgReturnBuffer ret = {DPN_OK, msg.replyData, msg.replyContext};
      Call(DPN_MSGID_RETURN_BUFFER, &ret);
    }
  });
}

void CNetPeer::Impl::FinishAdmit(uint64_t serial, HRESULT_NET result, std::vector<uint8_t> reply) {
  Link* link = FindLink(serial);
  // While the handler was deciding, the link may have been lost or the session ended.
  if (!link || link->state != LINK_ADMITTING || role != ROLE_HOSTING) return;
  if (result < 0) {
    Refuse(link, DPNERR_HOSTREJECTEDCONNECTION, reply);
    return;
  }
  // Counted again, because others may have been accepted meanwhile. Links still being decided on
  // are left out, this one among them: with maxPlayers 4 and three players it gets in, but not if
  // another joiner was accepted first.
  uint32_t taken = uint32_t(players.size());
  for (auto& entry : links)
    if (entry.second->state == LINK_ACCEPTED) ++taken;
  if (taken >= desc.maxPlayers || nextId > kNetLastPlayerId) {
    Refuse(link, DPNERR_SESSIONFULL, reply);
    return;
  }
  const DPNID id = nextId++;
  NetWireMessage add;
  add.kind = NETWIRE_MEMBER_ADD;
  add.id = id;
  RandomBytes(add.token, 16);
  add.name = link->name;
  // Sent before the accept, so the others usually know the token when the joiner's hello comes.
  // This link is not in LINK_ACCEPTED yet and so does not receive its own announcement.
  BroadcastMembership(add, 0);

  NetWireMessage accept;
  accept.kind = NETWIRE_JOIN_ACCEPT;
  accept.id = id;
  accept.hostId = localId;
  memcpy(accept.token, add.token, 16);
  accept.sessionFlags = desc.flags & ~DPNSESSION_REQUIREPASSWORD;
  accept.maxPlayers = desc.maxPlayers;
  accept.name = desc.sessionName;
  accept.appData = desc.reservedData;
  for (auto& entry : players) {
    NetWireMember member;
    member.id = entry.first;
    member.name = entry.second.name;
    Link* memberLink = FindLink(entry.second.link);
    // The host's own entry has no link and goes out without an address. The joiner does not need
    // one, as it is already connected to the host.
    if (memberLink && memberLink->peer) {
      member.ip = memberLink->peer->address.host;
      member.port = memberLink->peer->address.port;
    }
    accept.members.push_back(member);
  }
  // Joiners accepted before this one and not done yet: it links to them as
  // well, without waiting for them.
  for (auto& entry : links) {
    Link* other = entry.second.get();
    if (other->kind != LINK_INCOMING || other->state != LINK_ACCEPTED || !other->peer) continue;
    NetWireMember member;
    member.id = other->id;
    member.name = other->name;
    member.ip = other->peer->address.host;
    member.port = other->peer->address.port;
    member.flags = NETWIRE_MEMBER_JOINING;
    accept.members.push_back(member);
  }
  accept.blob = reply;
  Send(link, accept);
  link->id = id;
  link->state = LINK_ACCEPTED;
  // Beside its admission time, the joiner has every try of its member links.
  link->deadline = NowMs() + options.admitTimeoutMs + MeshWindowMs() - options.linkTimeoutMs;
}

void CNetPeer::Impl::Refuse(Link* link, HRESULT_NET code, const std::vector<uint8_t>& reply) {
  NetWireMessage refuse;
  refuse.kind = NETWIRE_JOIN_REFUSE;
  refuse.result = uint32_t(code);
  refuse.blob = reply;
  Send(link, refuse);
  // ENet sends the queued refusal before disconnecting, so the joiner learns the reason instead of
  // seeing a lost link.
  CloseLink(link, false);
}

void CNetPeer::Impl::OnAccept(Link* link, const NetWireMessage& m) {
  bool hostListed = false;
  // The list is checked in full before any session state changes: it must contain the host and
  // must not contain this player's new id.
  for (const auto& member : m.members) {
    if (member.id == m.id) {
      ConnectFailed(DPNERR_GENERIC, {});
      return;
    }
    if (member.id == m.hostId) hostListed = true;
  }
  if (!hostListed) {
    Drop(link, "member list without the host", m.kind, 0);
    ConnectFailed(DPNERR_GENERIC, {});
    return;
  }
  localId = m.id;
  hostId = m.hostId;
  link->id = m.hostId;
  // The host's link keeps waiting in LINK_HOST_WAIT while the member links are built, so its
  // deadline has to cover all their tries.
  link->deadline = NowMs() + MeshWindowMs();
  // One token serves for all members, since the host gave each of them the same one in its
  // member-add.
  memcpy(joinToken, m.token, 16);
  desc.flags = m.sessionFlags;
  desc.maxPlayers = m.maxPlayers;
  desc.sessionName = m.name;
  desc.reservedData = m.appData;
  connectReply = m.blob;
  joinMembers = m.members;
  for (const auto& member : m.members) {
    if (member.id == hostId) continue;
    ENetAddress address = {};
    address.host = member.ip;
    address.port = member.port;
    // Members are dialled at the address the host sees them at, over the same socket as the link
    // to the host.
    ENetPeer* peer = enet_host_connect(host, &address, 2, NETWIRE_LINK_MEMBER);
    if (!peer) {
      ConnectFailed(DPNERR_GENERIC, {});
      return;
    }
    QuickenSetup(host);
    Link* memberLink = NewLink(peer, LINK_TO_MEMBER, LINK_CONNECTING);
    memberLink->id = member.id;
    memberLink->name = member.name;
    memberLink->joining = (member.flags & NETWIRE_MEMBER_JOINING) != 0;
  }
  // If the host is the only other player, nothing is left to wait for and the join completes here.
  MaybeFinishJoin();
}

// Called whenever something it waits on may have changed, and does nothing until all is ready: the
// accept is in, links to full members are established or closed, and no retry for one is
// outstanding. Changing the role to member makes a second completion impossible.
void CNetPeer::Impl::MaybeFinishJoin() {
  if (role != ROLE_JOINING || localId == 0) return;
  Link* hostLink = nullptr;
  for (auto& entry : links) {
    Link* l = entry.second.get();
    if (l->kind == LINK_TO_HOST && l->state == LINK_HOST_WAIT) hostLink = l;
    if (l->kind == LINK_TO_MEMBER && !l->joining && l->state != LINK_ESTABLISHED && l->state != LINK_CLOSED) return;
  }
  for (const MeshRetry& r : retries)
    if (!r.joining) return;
  if (!hostLink) return;
  role = ROLE_MEMBER;
  hostLink->state = LINK_ESTABLISHED;
  // The local player comes first, then the listed members, and connect-complete goes last into the
  // queue, so the handler knows the players before it hears of success.
  AddPlayer(localId, localName, DPNPLAYER_LOCAL, 0);
  for (const auto& member : joinMembers) {
    uint64_t serial = 0;
    for (auto& entry : links)
      if (entry.second->id == member.id && entry.second->state == LINK_ESTABLISHED) serial = entry.first;
    // A member without a standing link is passed over. If it was still joining, it is added later,
    // when its link-ok or hello arrives.
    if (!serial) continue;
    AddPlayer(member.id, member.name, member.id == hostId ? uint32_t(DPNPLAYER_HOST) : 0u, serial);
  }
  joinMembers.clear();
  // Joiners admitted after us that linked while we were joining.
  for (auto& entry : links) {
    Link* l = entry.second.get();
    if (l->kind == LINK_INCOMING && l->state == LINK_ESTABLISHED && l->id && !players.count(l->id))
      AddPlayer(l->id, l->name, 0, l->serial);
  }
  NetWireMessage done;
  done.kind = NETWIRE_JOIN_DONE;
  // Tells the host to turn its accepted link into a player.
  Send(hostLink, done);
  const DPNHANDLE handle = connectHandle;
  void* ctx = connectContext;
  const std::vector<uint8_t> reply = connectReply;
  ready.push_back([this, handle, ctx, reply] {
    NetMsgConnectComplete msg = {handle, ctx, DPN_OK, reply.empty() ? nullptr : reply.data(), uint32_t(reply.size())};
    Call(DPN_MSGID_CONNECT_COMPLETE, &msg);
  });
}

// Ends a join in progress and reports it once: it does nothing outside ROLE_JOINING, and
// ResetSession leaves that role. Callers must stop using session state afterwards, because the
// lists they may be walking have been cleared.
void CNetPeer::Impl::ConnectFailed(HRESULT_NET result, const std::vector<uint8_t>& reply) {
  if (role != ROLE_JOINING) return;
  for (auto& entry : links) CloseLink(entry.second.get(), false);
  // Taken before ResetSession clears both fields.
  const DPNHANDLE handle = connectHandle;
  void* ctx = connectContext;
  ResetSession();
  ready.push_back([this, handle, ctx, result, reply] {
    NetMsgConnectComplete msg = {handle, ctx, result, reply.empty() ? nullptr : reply.data(), uint32_t(reply.size())};
    Call(DPN_MSGID_CONNECT_COMPLETE, &msg);
  });
}

void CNetPeer::Impl::OnLinkHello(Link* link, DPNID id, const uint8_t token[16]) {
  // Relink returns true when it has dealt with the hello, even by closing the link, so the
  // expected list is not consulted after that.
  if (Relink(link, id, token)) return;
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (it->id != id) continue;
    if (!netsha::EqualConstantTime(it->token, token, 16)) {
      Drop(link, "wrong link token", NETWIRE_LINK_HELLO, 0);
      CloseLink(link, true);
      return;
    }
    // The name is copied out because the entry is erased below.
    const std::u16string name = it->name;
    std::array<uint8_t, 16> kept;
    memcpy(kept.data(), token, 16);
    linkTokens[id] = kept;
    expected.erase(it);
    EstablishLink(link, id, name);
    // While we join ourselves, the player is reported once we are in.
    if (role == ROLE_MEMBER) AddPlayer(id, name, 0, link->serial);
    return;
  }
  // The host's member-add may still be on its way.
  link->helloPending = true;
  // The link stays in LINK_AWAIT_REQUEST with its deadline running, so a hello that the host does
  // not confirm is closed in time.
  link->id = id;
  memcpy(link->helloToken, token, 16);
}

// An incoming link whose hello checked out stands: the player is told so.
void CNetPeer::Impl::EstablishLink(Link* link, DPNID id, const std::u16string& name) {
  link->id = id;
  link->helloPending = false;
  link->state = LINK_ESTABLISHED;
  link->name = name;
  NetWireMessage ok;
  ok.kind = NETWIRE_LINK_OK;
  ok.id = localId;
  ok.name = localName;
  Send(link, ok);
}

// A player that linked here before tries again because its side of the link
// never stood (or the link was lost on the way): with the token it linked
// with, the new link takes the old one's place.
bool CNetPeer::Impl::Relink(Link* link, DPNID id, const uint8_t token[16]) {
  auto known = linkTokens.find(id);
  if (known == linkTokens.end()) return false;
  if (!netsha::EqualConstantTime(known->second.data(), token, 16)) {
    Drop(link, "wrong link token", NETWIRE_LINK_HELLO, 0);
    CloseLink(link, true);
    return true;
  }
  // Older links from this player are closed without a loss being reported, because CloseLink
  // detaches them first. The player itself stays in the session and only its link serial changes.
  std::u16string name;
  for (auto& entry : links) {
    Link* old = entry.second.get();
    if (old == link || old->kind != LINK_INCOMING || old->id != id || old->state == LINK_CLOSED) continue;
    if (name.empty()) name = old->name;
    CloseLink(old, true);
  }
  auto player = players.find(id);
  if (player != players.end()) name = player->second.name;
  EstablishLink(link, id, name);
  expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Expected& e) { return e.id == id; }),
                 expected.end());
  NetPeerReport("net: player %08x linked again", id);
  if (player != players.end()) player->second.link = link->serial;
  else if (role == ROLE_MEMBER) AddPlayer(id, name, 0, link->serial);
  return true;
}

// Long enough for every try of a member link and the waits between them.
uint32_t CNetPeer::Impl::MeshWindowMs() const {
  // With 3 tries, linkTimeoutMs 5000 and meshRetryMs 500 this gives 4 * 5000 + 2000 = 22000 ms,
  // against a need of three tries of 5000 and waits of 500 and 1000. The clamp keeps the shift in
  // range.
  const uint32_t tries = std::clamp(options.meshLinkTries, 1u, 16u);
  return (tries + 1) * options.linkTimeoutMs + (options.meshRetryMs << (tries - 1));
}

// A joiner's link to a member that did not stand is tried again after a
// wait that doubles with every try, up to meshLinkTries in all. After the
// last, a join that waited for it fails; a link to a member that was still
// joining is given up (GivenUp).
void CNetPeer::Impl::MemberLinkFailed(Link* link, HRESULT_NET why) {
  CloseLink(link, true);
  // The link is still readable after CloseLink, since entries are erased from the map later, in
  // RunTimers.
  const DPNID id = link->id;
  if (!id || players.count(id) || givenUp.count(id)) return;
  const uint32_t tries = std::clamp(options.meshLinkTries, 1u, 16u);
  if (link->tries < tries) {
    MeshRetry r;
    r.id = id;
    r.name = link->name;
    r.address = link->address;
    r.joining = link->joining;
    r.tries = link->tries;
    // The wait after the first try is meshRetryMs, then twice and four times that: 500, 1000, 2000
    // for a setting of 500.
    const uint32_t wait = options.meshRetryMs << (link->tries - 1);
    r.due = NowMs() + wait;
    retries.push_back(r);
    NetPeerReport("net: the link to player %08x did not stand (try %u of %u); it is tried again in %u ms", id,
                  link->tries, tries, wait);
    return;
  }
  NetPeerReport("net: no link to player %08x after %u tries", id, tries);
  // A link to a full member is required for joining. One to a fellow joiner is not, because that
  // player may itself fail to get in.
  if (role == ROLE_JOINING && !link->joining) {
    ConnectFailed(why, {});
    return;
  }
  givenUp[id] = link->name;
}

void CNetPeer::Impl::RunRetries(uint32_t now) {
  for (size_t i = 0; i < retries.size();) {
    if (!Due(now, retries[i].due)) {
      ++i;
      continue;
    }
    // Copied and erased before dialling, because ConnectFailed empties the list through
    // ResetSession.
    const MeshRetry r = retries[i];
    retries.erase(retries.begin() + long(i));
    // The player may have linked here in the meantime, or the session may have ended; the retry is
    // then dropped.
    if (!host || players.count(r.id) || (role != ROLE_JOINING && role != ROLE_MEMBER)) continue;
    ENetPeer* peer = enet_host_connect(host, &r.address, 2, NETWIRE_LINK_MEMBER);
    if (!peer) {
      NetPeerReport("net: no link to player %08x: no room for another link", r.id);
      if (role == ROLE_JOINING && !r.joining) {
        ConnectFailed(DPNERR_GENERIC, {});
        return;
      }
      givenUp[r.id] = r.name;
      continue;
    }
    QuickenSetup(host);
    Link* link = NewLink(peer, LINK_TO_MEMBER, LINK_CONNECTING);
    link->id = r.id;
    link->name = r.name;
    link->joining = r.joining;
    link->tries = r.tries + 1;
  }
}

// Sorts a lost link by what it was for: an unfinished member link is tried again, a needed link
// fails the join, an established one removes its player and may end the session or start the
// succession, and an accepted joiner is withdrawn from the others. The peer pointer is already
// null on entry.
void CNetPeer::Impl::OnLinkLost(Link* link, bool left) {
  const LinkState state = link->state;
  link->state = LINK_CLOSED;
  if (state != LINK_ESTABLISHED && state != LINK_CLOSED && link->kind == LINK_INCOMING)
    NetPeerReport("net: incoming link %08x lost in state %d", link->id, int(state));
  if (link->kind == LINK_TO_MEMBER && state != LINK_ESTABLISHED && state != LINK_CLOSED &&
      (role == ROLE_JOINING || role == ROLE_MEMBER)) {
    MemberLinkFailed(link, DPNERR_NOCONNECTION);
    MaybeFinishJoin();
    return;
  }
  if (role == ROLE_JOINING && (link->kind == LINK_TO_HOST || link->kind == LINK_TO_MEMBER) && !link->joining) {
    NetPeerReport("net: lost the link to %s %08x (state %d) while joining",
                  link->kind == LINK_TO_HOST ? "the host" : "member", link->id, int(state));
    ConnectFailed(DPNERR_NOCONNECTION, {});
    return;
  }
  if (state == LINK_ESTABLISHED && link->id && players.count(link->id)) {
    const DPNID id = link->id;
    const uint32_t now = NowMs();
    if (left) {
      // A player that leaves by itself during the window is no loss, so the base shrinks with it:
      // from 6 players one leave makes it 5.
      if (lossWindow && lossBase > 0) --lossBase;
    } else if (!lossWindow || Due(now, lossStart + options.timeoutMaxMs)) {
      // Opens a new window. The lost player is still in the list at this point, so the base counts
      // it.
      lossWindow = true;
      lossStart = now;
      lossBase = players.size();
      lossHost = hostId;
    }
    if (!left)
      NetPeerReport("net: the link to %08x timed out (longest service gap lately %u ms, longest handler call %u ms; %s)",
                    id, worstGapMs, worstCallMs, SocketTraffic(options.timeoutMinMs).c_str());
    // Has to come before the CutOff calls, which count the players that remain.
    RemovePlayer(id, left ? DPNDESTROYPLAYERREASON_NORMAL : DPNDESTROYPLAYERREASON_CONNECTIONLOST);
    if (!left && CutOff(false)) {
      NetPeerReport("net: lost the link to %08x and the links to most players of the session (%zu before); this "
                    "machine leaves it (longest service gap lately %u ms)",
                    id, lossBase, worstGapMs);
      Terminate(DPNERR_CONNECTIONLOST, {});
      return;
    }
    // Silent links may only be waiting for this machine to read what they
    // sent (it was starved, or a lost link's timeout came first in a
    // service pass): the host's succession waits until they are heard or
    // lost as well.
    if (!left && CutOff(true)) lossUnsettled = true;
    if (id != hostId || role != ROLE_MEMBER) return;
    if (left) {
      // Every player hears the host's leave: the others waiting on it for
      // the succession hear it from here too.
      NetWireMessage lost;
      lost.kind = NETWIRE_HOST_LOST;
      lost.id = id;
      BroadcastFromHost(lost, 0);
      // With a clean leave there is no doubt that the host is gone, so no reports are needed. If
      // silent links are still in question, SettleLoss takes the succession up later.
      if (!lossUnsettled) HostLost();
    } else if (!lossUnsettled) {
      SeekSuccession(id);
    }
    return;
  }
  // The host had already announced this joiner, so the others are told to forget it and stop
  // waiting for its hello.
  if (state == LINK_ACCEPTED && role == ROLE_HOSTING) {
    NetWireMessage remove;
    remove.kind = NETWIRE_MEMBER_REMOVE;
    remove.id = link->id;
    BroadcastMembership(remove, 0);
  }
}

// Links lost without a leave (timeouts) within the maximum timeout of the
// first count as one loss: the machine goes on only with more than half of
// the players it had before, or with half when that loss's host is among
// them. A machine cut off from the rest of a game (its own link failed, it
// was stalled) thus leaves the game instead of playing on as a game of its
// own, and of two halves only the host's goes on.
// Players whose links fell silent too (3/4 of the minimum timeout) count as
// lost with it: a machine whose own link failed loses them all at once.
// countSilent false: only the players still in the session count.
bool CNetPeer::Impl::CutOff(bool countSilent) const {
  // With a base of 5, two left give 4 < 5 and the machine is cut off, while three go on. With a
  // base of 4, two left go on only if the window's host is among them. In a game of two, the host
  // therefore stays and the other player's machine leaves.
  const uint32_t now = enet_time_get();
  size_t alive = 0;
  for (const auto& entry : players) {
    if (entry.first == localId || !countSilent) {
      ++alive;
      continue;
    }
    auto it = links.find(entry.second.link);
    const ENetPeer* peer = it == links.end() ? nullptr : it->second->peer;
    // With timeoutMinMs 8000 a link counts as alive if something arrived on it within the last
    // 6000 ms.
    if (peer && uint32_t(now - peer->lastReceiveTime) < options.timeoutMinMs / 4 * 3) ++alive;
  }
  return 2 * alive < lossBase || (2 * alive == lossBase && !players.count(lossHost));
}

// After a service pass read what arrived: a loss that waited on silent
// links goes on once they were heard again (the host's succession follows);
// links that stay silent are lost in time and end the session in
// OnLinkLost.
void CNetPeer::Impl::SettleLoss() {
  if (!lossUnsettled || !initialised || CutOff(true)) return;
  lossUnsettled = false;
  NetPeerReport("net: the players whose links fell silent with a loss were heard again; the session goes on");
  // hostId still names the lost host, since HostLost has not chosen another.
  if (role == ROLE_MEMBER && !players.count(hostId)) SeekSuccession(hostId);
}

void CNetPeer::Impl::NoteSocketCounts(uint32_t now) {
  if (!host) return;
  // One slot per second, reused after 32. The mark is the second plus one, so 0 means unused: at
  // 70500 ms slot 6 gets the mark 71. Later passes in the same second leave the first counts in
  // place.
  SocketCount& c = socketCounts[(now / 1000) % socketCounts.size()];
  if (c.second == now / 1000 + 1) return;
  c.second = now / 1000 + 1;
  c.received = host->totalReceivedPackets;
  c.sent = host->totalSentPackets;
}

// "the socket received R and sent S datagrams in the last N ms": a link lost
// while the socket still received had its datagrams ignored here, one lost
// while it received nothing lost them before they came.
std::string CNetPeer::Impl::SocketTraffic(uint32_t spanMs) const {
  if (!host) return "no socket";
  const uint32_t now = NowMs();
  // The oldest second within the span that a pass noted (a stalled thread
  // notes none).
  uint32_t seconds = std::min<uint32_t>(spanMs / 1000, uint32_t(socketCounts.size()) - 1);
  // Checking the mark also rejects slots left over from an earlier round of the table. The search
  // moves towards the present until it finds a second that was noted.
  for (; seconds > 0; --seconds)
    if (socketCounts[((now / 1000) - seconds) % socketCounts.size()].second == (now / 1000) - seconds + 1) break;
  if (!seconds) return "no socket counts kept";
  const SocketCount& then = socketCounts[((now / 1000) - seconds) % socketCounts.size()];
  char text[128];
  // Unsigned differences, so the counts stay right if ENet's totals wrap.
  snprintf(text, sizeof text, "the socket received %u and sent %u datagrams in the last %u s",
           host->totalReceivedPackets - then.received, host->totalSentPackets - then.sent, seconds);
  return text;
}

// A player heard within 3/4 of the minimum timeout.
bool CNetPeer::Impl::HeardLately(DPNID id) const {
  auto player = players.find(id);
  if (player == players.end()) return false;
  auto it = links.find(player->second.link);
  const ENetPeer* peer = it == links.end() ? nullptr : it->second->peer;
  return peer && uint32_t(enet_time_get() - peer->lastReceiveTime) < options.timeoutMinMs / 4 * 3;
}

// The host's link timed out here. Whether the host left or this machine was
// cut off from it (or stalled, and reads the others' old datagrams only now)
// the others know: each tells the rest when it lost the host, and the host
// is named once every remaining player did. A player that still hears the
// host says so, and this machine leaves; one that never answers is lost in
// its turn.
void CNetPeer::Impl::SeekSuccession(DPNID oldHost) {
  // A second call for the same host keeps the first deadline, so the wait cannot be drawn out.
  if (lostHost == oldHost) return;
  lostHost = oldHost;
  lostHostDeadline = NowMs() + options.timeoutMaxMs;
  NetPeerReport("net: lost the link to the host %08x; the next host is named once the other players lost it too",
                oldHost);
  NetWireMessage lost;
  lost.kind = NETWIRE_HOST_LOST;
  lost.id = oldHost;
  BroadcastFromHost(lost, 0);
  MaybeSucceed();
}

void CNetPeer::Impl::MaybeSucceed() {
  // Called after each host-lost report and on each timer pass, as the last missing answer may also
  // fall away when its player is removed.
  if (!lostHost || role != ROLE_MEMBER) return;
  // Players that left while this machine waited count with the host's loss:
  // too few left, and it leaves instead of hosting what remains.
  if (lossWindow && CutOff(false)) {
    NetPeerReport("net: too few players are left with this machine since it lost the host %08x; this machine leaves "
                  "the session",
                  lostHost);
    Terminate(DPNERR_CONNECTIONLOST, {});
    return;
  }
  // All the others must have reported this very host; a report left from an earlier one does not
  // count. With nobody else left, the loop passes at once.
  for (const auto& entry : players) {
    if (entry.first == localId) continue;
    auto report = hostLostReports.find(entry.first);
    if (report == hostLostReports.end() || report->second != lostHost) return;
  }
  lostHost = 0;
  hostLostReports.clear();
  HostLost();
}

// Players that asked while the host's link was silent here: told once it is
// heard again (a host lost here is answered by this machine's own host-lost).
void CNetPeer::Impl::AnswerHostAskers() {
  if (hostAskers.empty()) return;
  // Without the host, or outside the member role, there is nothing left to vouch for and the
  // questions are dropped.
  if (role != ROLE_MEMBER || !players.count(hostId)) {
    hostAskers.clear();
    return;
  }
  if (!HeardLately(hostId)) return;
  NetWireMessage kept;
  kept.kind = NETWIRE_HOST_KEPT;
  kept.id = hostId;
  // An asker that has left gives a null link, which Send ignores.
  for (DPNID asker : hostAskers) Send(PlayerLink(asker), kept);
  hostAskers.clear();
}

void CNetPeer::Impl::HostLost() {
  // A session that does not allow migration ends with its host.
  if (!(desc.flags & DPNSESSION_MIGRATE_HOST) || players.empty()) {
    Terminate(DPNERR_CONNECTIONLOST, {});
    return;
  }
  // Every member picks the same successor: the oldest remaining player.
  const DPNID newHost = players.begin()->first;
  // The map is ordered by id and the host hands ids out in rising order, so the lowest id left
  // belongs to the longest-standing player. The members come to the same choice without a vote.
  hostId = newHost;
  players[newHost].flags |= DPNPLAYER_HOST;
  // Players announced by the old host but not linked yet already have ids, and the new host must
  // not give them out again.
  for (const auto& e : expected)
    if (e.id >= nextId) nextId = e.id + 1;
  if (newHost == localId) role = ROLE_HOSTING;
  ready.push_back([this, newHost] {
    NetMsgHostMigrate msg = {newHost};
    Call(DPN_MSGID_HOST_MIGRATE, &msg);
  });
}

// Queues the terminate message first, then the removal of the other players and of the local one
// last, so the handler sees them in that order. Callers return right after it, since the session
// state is empty by then.
void CNetPeer::Impl::Terminate(HRESULT_NET reason, const std::vector<uint8_t>& data) {
  ready.push_back([this, reason, data] {
    NetMsgTerminateSession msg = {reason, data.empty() ? nullptr : data.data(), uint32_t(data.size())};
    Call(DPN_MSGID_TERMINATE_SESSION, &msg);
  });
  // The ids are collected first because RemovePlayer erases from the map.
  std::vector<DPNID> ids;
  for (auto& entry : players)
    if (entry.first != localId) ids.push_back(entry.first);
  const Role was = role;
  role = ROLE_IDLE;  // no member-remove broadcasts from here
  for (DPNID id : ids) RemovePlayer(id, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
  if (players.count(localId)) RemovePlayer(localId, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
  for (auto& entry : links) CloseLink(entry.second.get(), false);
  (void)was;
  ResetSession();
}

// Clears what belongs to one session. Links, enumerations, buffers and timed sends stay and finish
// by themselves, and the counters for handles, buffers and link serials run on, so old values do
// not match new objects.
void CNetPeer::Impl::ResetSession() {
  role = ROLE_IDLE;
  localId = hostId = 0;
  lossWindow = false;
  lossUnsettled = false;
  lostHost = 0;
  hostLostReports.clear();
  hostAskers.clear();
  players.clear();
  expected.clear();
  joinMembers.clear();
  retries.clear();
  givenUp.clear();
  linkTokens.clear();
  connectHandle = 0;
  connectContext = nullptr;
}

// ---------------------------------------------------------------- datagrams

int CNetPeer::Impl::OnDatagram(ENetHost* h) {
  // ENet calls this for each datagram it reads during a service pass, with the mutex held.
  // Wake-ups come first, then the injected faults, then this code's own datagrams; the rest is
  // left to ENet.
  const ENetAddress from = h->receivedAddress;
  const uint8_t* data = h->receivedData;
  const size_t size = h->receivedDataLength;
  NetWireMessage m;
  const char* why = "";
  if (from.host == pokeAddress.host && from.port == pokeAddress.port) {
    if (!NetWireDecodeDatagram(data, size, &m, &why) || m.kind != NETWIRE_POKE) return 1;
    // Wake-ups carry no reference to a particular datagram, so each releases the poked one that
    // was due first. Released datagrams do not pass the fault code again.
    auto due = held.end();
    for (auto it = held.begin(); it != held.end(); ++it)
      if (it->poked && (due == held.end() || int32_t(it->due - due->due) < 0)) due = it;
    if (due == held.end()) return 1;
    substitute = std::move(due->data);
    const ENetAddress original = due->from;
    held.erase(due);
    h->receivedData = substitute.data();
    h->receivedDataLength = substitute.size();
    h->receivedAddress = original;
    // Datagrams without the magic belong to ENet, which now parses the substitute as if it had
    // come from the original sender.
    if (!NetWireHasMagic(substitute.data(), substitute.size())) return 0;
    if (NetWireDecodeDatagram(substitute.data(), substitute.size(), &m, &why)) {
      if (m.kind == NETWIRE_ENUM_QUERY) OnEnumQuery(m, substitute.size(), original);
      else if (m.kind == NETWIRE_ENUM_RESPONSE) OnEnumResponse(m, original);
    }
    return 1;
  }
  // Injected faults.
  const NetFaults& f = options.faults;
  auto chance = [this](double p) {
    // Takes 53 random bits and scales them by 2^-53 to a value from 0 up to but not including 1. A
    // fault set to 0 draws no number, so it does not disturb the sequence of the others.
    return p > 0 && double(rng() >> 11) * (1.0 / 9007199254740992.0) < p;
  };
  for (uint16_t port : f.partitionedPorts)
    if (from.port == port) return 1;
  if (chance(f.loss)) return 1;
  const uint32_t now = NowMs();
  // The copy comes 1 ms later, while the original goes on through the code below.
  if (chance(f.duplicate)) held.push_back({std::vector<uint8_t>(data, data + size), from, now + 1, false});
  // A latency of 50 with a jitter of 20 gives 50 to 70 ms. Reordering adds 1 to 20 ms more, so
  // datagrams behind this one can overtake it.
  uint32_t delay = f.latencyMs + (f.jitterMs ? uint32_t(rng() % (f.jitterMs + 1)) : 0);
  if (chance(f.reorder)) delay += 1 + uint32_t(rng() % 20);
  if (delay) {
    held.push_back({std::vector<uint8_t>(data, data + size), from, now + delay, false});
    return 1;
  }
  if (!NetWireHasMagic(data, size)) return 0;
  if (!NetWireDecodeDatagram(data, size, &m, &why)) {
    NetPeerReport("net: dropped datagram (%zu bytes) from %s: %s", size, AddressText(from).c_str(), why);
    return 1;
  }
  if (m.kind == NETWIRE_ENUM_QUERY) OnEnumQuery(m, size, from);
  else if (m.kind == NETWIRE_ENUM_RESPONSE) OnEnumResponse(m, from);
  return 1;
}

// A token bucket per source address, refilled at enumAnswersPerSecond. The
// table is bounded: a new address takes the place of the longest idle one.
bool CNetPeer::Impl::SpendAnswer(uint32_t ip) {
  const uint32_t now = NowMs();
  const uint32_t full = options.enumAnswersPerSecond * 1000u;
  AnswerBudget* budget = nullptr;
  for (AnswerBudget& b : answerBudgets)
    if (b.ip == ip) budget = &b;
  if (!budget) {
    if (answerBudgets.size() < kAnswerBudgetSources) {
      answerBudgets.push_back({});
      budget = &answerBudgets.back();
    } else {
      // The signed difference finds the oldest use even across a wrap of the clock.
      budget = &answerBudgets.front();
      for (AnswerBudget& b : answerBudgets)
        if (int32_t(b.last - budget->last) < 0) budget = &b;
    }
    budget->ip = ip;
    budget->milli = full;
    budget->last = now;
  }
  // Elapsed milliseconds times answers per second gives thousandths of an answer: at 10 per
  // second, 250 ms bring 2500, enough for two. The bucket holds at most one second's worth, and
  // the 64-bit product cannot overflow after a long pause.
  const uint64_t refill = uint64_t(now - budget->last) * options.enumAnswersPerSecond;
  budget->milli = uint32_t(std::min<uint64_t>(full, budget->milli + refill));
  budget->last = now;
  if (budget->milli < 1000) return false;
  budget->milli -= 1000;
  return true;
}

void CNetPeer::Impl::OnEnumQuery(const NetWireMessage& query, size_t querySize, const ENetAddress& from) {
  // Hosts of another application stay silent: the querier never sees them.
  if (role != ROLE_HOSTING || !NetGuidEqual(query.application, desc.application)) return;
  // Comes after the application check, so queries for other applications use up no budget.
  if (!SpendAnswer(from.host)) return;
  NetWireMessage response;
  response.kind = NETWIRE_ENUM_RESPONSE;
  response.application = desc.application;
  response.instance = desc.instance;
  // The query's id and time go back unchanged, so the asker can find its enumeration and measure
  // the round trip on its own clock.
  response.queryId = query.queryId;
  response.time = query.time;
  response.maxPlayers = desc.maxPlayers;
  response.currentPlayers = uint32_t(players.size());
  response.sessionFlags = desc.flags;
  response.name = desc.sessionName;
  response.appData = desc.reservedData;
  const std::vector<uint8_t> bytes = NetWireEncodeDatagram(response);
  if (bytes.size() > querySize) return;  // never more bytes back than the query brought
  ENetBuffer buffer;
  buffer.data = const_cast<uint8_t*>(bytes.data());
  buffer.dataLength = bytes.size();
  enet_socket_send(host->socket, &from, &buffer, 1);
}

void CNetPeer::Impl::OnEnumResponse(const NetWireMessage& response, const ENetAddress& from) {
  for (const Enumeration& e : enums) {
    // Answers to an enumeration that was cancelled or has ended match no entry and are ignored.
    if (e.handle != response.queryId || !NetGuidEqual(e.application, response.application)) continue;
    // Shared pointers, because the queued function must be copyable and the message points into
    // these objects while the handler reads it.
    auto appDesc = std::make_shared<NetAppDesc>();
    appDesc->flags = response.sessionFlags;
    appDesc->instance = response.instance;
    appDesc->application = response.application;
    appDesc->maxPlayers = response.maxPlayers;
    appDesc->currentPlayers = response.currentPlayers;
    appDesc->sessionName = response.name;
    appDesc->reservedData = response.appData;
    auto sender = std::make_shared<NetAddress>(ToNetAddress(from));
    auto device = std::make_shared<NetAddress>(e.device);
    const uint32_t rtt = NowMs() - response.time;
    void* ctx = e.context;
    ready.push_back([this, appDesc, sender, device, rtt, ctx] {
      NetMsgEnumHostsResponse msg = {sender.get(), device.get(), appDesc.get(), nullptr, 0, ctx, rtt};
      Call(DPN_MSGID_ENUM_HOSTS_RESPONSE, &msg);
    });
    return;
  }
}

// ---------------------------------------------------------------- timers

void CNetPeer::Impl::RunTimers() {
  const uint32_t now = NowMs();
  // Held datagrams that are due: a poke makes the socket deliver each one.
  for (Held& h : held) {
    if (h.poked || !Due(now, h.due) || poke == ENET_SOCKET_NULL) continue;
    NetWireMessage pokeMessage;
    pokeMessage.kind = NETWIRE_POKE;
    const std::vector<uint8_t> bytes = NetWireEncodeDatagram(pokeMessage);
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(bytes.data());
    buffer.dataLength = bytes.size();
    // Marked only if the wake-up was sent; otherwise the next pass tries again.
    if (enet_socket_send(poke, &selfAddress, &buffer, 1) > 0) h.poked = true;
  }
  // Enumerations.
  for (size_t i = 0; i < enums.size();) {
    Enumeration& e = enums[i];
    // A count of 3 with retry and timeout of 1500 sends queries at about 0, 1500 and 3000 ms, and
    // the enumeration completes at 4500. An endless one does not count down and so gets no end
    // time.
    if (e.left && Due(now, e.next) && host) {
      NetWireMessage query;
      query.kind = NETWIRE_ENUM_QUERY;
      query.application = e.application;
      query.queryId = e.handle;
      query.time = now;
      const std::vector<uint8_t> bytes = NetWireEncodeDatagram(query);
      ENetBuffer buffer;
      buffer.data = const_cast<uint8_t*>(bytes.data());
      buffer.dataLength = bytes.size();
      enet_socket_send(host->socket, &e.target, &buffer, 1);
      if (!e.forever) --e.left;
      e.next = now + e.retry;
      if (!e.left) e.end = now + e.timeout;
    }
    // A timeout of 0xFFFFFFFF keeps the enumeration open for answers until it is cancelled.
    if (!e.forever && !e.left && e.timeout != 0xFFFFFFFF && Due(now, e.end)) {
      const DPNHANDLE handle = e.handle;
      void* ctx = e.context;
      enums.erase(enums.begin() + long(i));
      ready.push_back([this, handle, ctx] {
        NetMsgAsyncOpComplete msg = {handle, ctx, DPN_OK};
        Call(DPN_MSGID_ASYNC_OP_COMPLETE, &msg);
      });
      continue;
    }
    ++i;
  }
  RunRetries(now);
  // Links that did not finish admission or linking in time.
  for (auto& entry : links) {
    Link* link = entry.second.get();
    if (link->state == LINK_ESTABLISHED || link->state == LINK_CLOSED || link->state == LINK_ADMITTING ||
        !Due(now, link->deadline))
      continue;
    if (link->kind == LINK_TO_MEMBER && (role == ROLE_JOINING || role == ROLE_MEMBER)) {
      MemberLinkFailed(link, DPNERR_TIMEDOUT);
      // The failure may have ended the join. Its links were then all closed by ConnectFailed, so
      // there is nothing left to check.
      if (role == ROLE_IDLE) break;
      continue;
    }
    if (role == ROLE_JOINING && link->kind != LINK_INCOMING && !link->joining) {
      ConnectFailed(DPNERR_TIMEDOUT, {});
      break;
    }
    const LinkState state = link->state;
    NetPeerReport("net: link %08x (state %d) did not finish in time", link->id, int(state));
    CloseLink(link, true);
    if (state == LINK_ACCEPTED && role == ROLE_HOSTING) {
      NetWireMessage remove;
      remove.kind = NETWIRE_MEMBER_REMOVE;
      remove.id = link->id;
      BroadcastMembership(remove, 0);
    }
  }
  MaybeFinishJoin();
  // Closed links whose packets are all gone.
  for (auto it = links.begin(); it != links.end();) {
    // Apart from Close, this is the one place that erases links, so a Link pointer stays valid
    // through event handling. An entry waits for its queued packets, because PacketFreed looks it
    // up to count them down.
    if (it->second->state == LINK_CLOSED && !it->second->peer && !it->second->queuedMessages) it = links.erase(it);
    else ++it;
  }
  expected.erase(std::remove_if(expected.begin(), expected.end(),
                                [now](const Expected& e) { return Due(now, e.deadline); }),
                 expected.end());
  // The host's succession: players lost meanwhile need not report; nobody
  // reporting in time means this machine is the one cut off.
  MaybeSucceed();
  // Checked after MaybeSucceed, which clears lostHost when the succession is complete, so reports
  // that arrive in time win over the deadline.
  if (lostHost && role == ROLE_MEMBER && Due(now, lostHostDeadline)) {
    NetPeerReport("net: the other players did not report the host %08x lost; this machine leaves the session",
                  lostHost);
    Terminate(DPNERR_CONNECTIONLOST, {});
  }
  AnswerHostAskers();
  // Send timeouts.
  for (auto it = timedSends.begin(); it != timedSends.end();) {
    SendRecord& r = **it;
    // Only the waiting ends here: the packets stay with ENet and may still be delivered.
    if (!r.done && Due(now, r.deadline)) {
      r.result = DPNERR_TIMEDOUT;
      PushSendComplete(*it);
    }
    if (r.done) it = timedSends.erase(it);
    else ++it;
  }
}

// Each round has two halves: with the mutex held it services ENet, runs the timers and takes the
// queued handler calls; without it, it makes those calls and then waits for traffic.
void CNetPeer::Impl::ServiceLoop() {
  while (!quit.load()) {
    std::deque<std::function<void()>> work;
    ENetSocket socket = ENET_SOCKET_NULL;
    {
      std::lock_guard<std::mutex> guard(mutex);
      const uint32_t passAt = NowMs();
      const uint32_t gap = lastPassMs ? passAt - lastPassMs : 0;
      // The worst gap is replaced by an equal or longer one, or by the current one once it is
      // older than the maximum timeout, so reports speak of recent trouble.
      if (gap >= worstGapMs || passAt - worstGapAt > options.timeoutMaxMs) {
        worstGapMs = gap;
        worstGapAt = passAt;
      }
      lastPassMs = passAt;
      NoteSocketCounts(passAt);
      if (host) {
        t_servicing = this;
        ENetEvent event;
        int served = 0;
        // A timeout of 0 means ENet does not block while the mutex is held. The bound of 4096
        // events lets other threads and the timers have their turn under constant traffic.
        for (int guardCount = 0; guardCount < 4096 && (served = enet_host_service(host, &event, 0)) > 0; ++guardCount)
          OnEvent(event);
        // A socket error ends ENet's pass before it sent or read anything.
        if (served < 0 && !socketFailedAt) {
          // 0 means that the socket works, so the lowest bit is set to keep the time from being 0;
          // it is off by 1 ms at most.
          socketFailedAt = passAt | 1;
          NetPeerReport("net: the socket failed (%s); no datagram goes out or comes in while it does", strerror(errno));
        } else if (served >= 0 && socketFailedAt) {
          NetPeerReport("net: the socket works again after %u ms", passAt - socketFailedAt);
          socketFailedAt = 0;
        }
        // Runs after all waiting events have been read, since links that looked silent may just
        // have been heard. The two ENet adjustments follow, so that they also cover commands sent
        // in this pass.
        SettleLoss();
        QuickenSetup(host);
        NetHoldLinks(host);
        if (sentSinceService) enet_host_flush(host);
        sentSinceService = false;
        t_servicing = nullptr;
        socket = host->socket;
      }
      RunTimers();
      // Swapping takes the whole queue at once. Calls queued from now on wait for the next round,
      // which keeps their order.
      work.swap(ready);
    }
    uint32_t longest = 0, longestAt = 0;
    for (auto& item : work) {
      const uint32_t start = NowMs();
      item();
      const uint32_t took = NowMs() - start;
      if (took >= longest) longest = took, longestAt = start;
    }
    if (!work.empty()) {
      std::lock_guard<std::mutex> guard(mutex);
      if (longest >= worstCallMs || longestAt - worstCallAt > options.timeoutMaxMs) {
        worstCallMs = longest;
        worstCallAt = longestAt;
      }
    }
    // Handlers often send something, so another pass follows without waiting.
    if (!work.empty()) continue;
    if (socket != ENET_SOCKET_NULL) {
      enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
      // Waits without the mutex for a datagram or 2 ms, which is also the usual step of the
      // timers.
      enet_socket_wait(socket, &condition, 2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// ---------------------------------------------------------------- API

CNetPeer::CNetPeer() : m_impl(new Impl) {}

CNetPeer::~CNetPeer() { Close(); }

// Options are read where they are used: the bind address when the socket is opened, the ENet
// timeouts when a link is created. The fault generator is not reseeded here, unlike in SetFaults.
void CNetPeer::SetOptions(const NetPeerOptions& options) {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  m_impl->options = options;
}

void CNetPeer::SetFaults(const NetFaults& faults) {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  m_impl->options.faults = faults;
  m_impl->rng.seed(faults.seed);
}

// Starts the service thread, which waits for the mutex until this call returns. After Close it may
// be called again. The thread refers to Impl directly, so Impl must not go away before Close has
// joined it.
HRESULT_NET CNetPeer::Initialize(void* context, NetPeerHandler handler, uint32_t) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.initialised) return DPNERR_ALREADYINITIALIZED;
  if (!handler) return DPNERR_INVALIDPARAM;
  EnsureEnet();
  s.context = context;
  s.handler = handler;
  s.initialised = true;
  s.quit = false;
  s.thread = std::thread([&s] { s.ServiceLoop(); });
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetSPCaps(const GUID& provider, NetSPCaps* caps) const {
  bool known = false;
  for (const auto& p : NetEnumServiceProviders()) known |= NetGuidEqual(p.guid, provider);
  if (!known || !caps) return DPNERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  caps->defaultEnumCount = kDefaultEnumCount;
  caps->defaultEnumRetryInterval = m_impl->options.enumRetryMs;
  caps->defaultEnumTimeout = m_impl->options.enumRetryMs;
  return DPN_OK;
}

// Outside a session localId is 0 and matches no player, so the name is just kept for the next Host
// or Connect. During a session it changes the local entry and is not sent to the others.
HRESULT_NET CNetPeer::SetPeerInfo(const std::u16string& name) {
  if (name.size() > kNetMaxNameChars) return DPNERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  m_impl->localName = name;
  auto it = m_impl->players.find(m_impl->localId);
  if (it != m_impl->players.end()) it->second.name = name;
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetPeerInfo(DPNID id, NetPlayerInfo* info) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  auto it = m_impl->players.find(id);
  if (it == m_impl->players.end()) return DPNERR_INVALIDPLAYER;
  if (!info) return DPNERR_BUFFERTOOSMALL;
  info->name = it->second.name;
  info->flags = it->second.flags;
  // The flag is taken from hostId as well as from the stored flags, so it is right after a
  // migration too.
  if (id == m_impl->hostId) info->flags |= DPNPLAYER_HOST;
  return DPN_OK;
}

// Opens a session with this machine as its first player. The local player is entered directly, not
// through AddPlayer, because its create message has to be delivered on this thread before the call
// returns.
HRESULT_NET CNetPeer::Host(const NetAppDesc& desc, const NetAddress& device) {
  Impl& s = *m_impl;
  DPNID id;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!s.initialised) return DPNERR_UNINITIALIZED;
    if (s.role != ROLE_IDLE) return DPNERR_ALREADYINITIALIZED;
    if (desc.sessionName.size() > kNetMaxNameChars || desc.reservedData.size() > kNetMaxAppData)
      return DPNERR_INVALIDPARAM;
    // Stays in force if the device address has no numeric port.
    uint32_t port = kNetDefaultHostPort;
    device.GetComponent("port", &port);
    if (!s.EnsureHost(port)) return DPNERR_GENERIC;
    s.desc = desc;
    // 0 asks for the largest session, and larger requests are cut to it.
    if (s.desc.maxPlayers == 0 || s.desc.maxPlayers > kNetMaxPlayers) s.desc.maxPlayers = kNetMaxPlayers;
    s.desc.instance = RandomGuid();
    // The flag follows from the password itself, whatever the caller put in flags.
    if (s.desc.password.empty()) s.desc.flags &= ~DPNSESSION_REQUIREPASSWORD;
    else s.desc.flags |= DPNSESSION_REQUIREPASSWORD;
    s.role = ROLE_HOSTING;
    id = s.nextId++;
    s.localId = s.hostId = id;
    Player p;
    p.id = id;
    p.name = s.localName;
    p.flags = DPNPLAYER_LOCAL | DPNPLAYER_HOST;
    s.players[id] = p;
  }
  // The local player exists before Host returns.
  NetMsgCreatePlayer msg = {id, nullptr};
  // Called without the mutex, so the handler may use the API; the context is stored afterwards
  // under a new lock.
  s.Call(DPN_MSGID_CREATE_PLAYER, &msg);
  std::lock_guard<std::mutex> guard(s.mutex);
  auto it = s.players.find(id);
  if (it != s.players.end()) it->second.context = msg.playerContext;
  return DPN_OK;
}

namespace net_peer {

// Turns an address into an ENet target. No address, or one without a hostname, means a broadcast
// on the given or default port. False is returned for a port outside 1 to 65535, for a name that
// is not ASCII and for one that cannot be resolved.
bool ResolveTarget(const NetAddress* address, ENetAddress* out, bool* broadcast) {
  *out = {};
  *broadcast = false;
  uint32_t port = kNetDefaultHostPort;
  std::u16string hostname;
  if (address) {
    address->GetComponent("port", &port);
    address->GetComponent("hostname", &hostname);
  }
  if (port == 0 || port > 0xFFFF) return false;
  out->port = uint16_t(port);
  if (hostname.empty()) {
    out->host = ENET_HOST_BROADCAST;
    *broadcast = true;
    return true;
  }
  std::string narrow;
  for (char16_t c : hostname) {
    if (c >= 0x80) return false;
    narrow.push_back(char(c));
  }
  return enet_address_set_host(out, narrow.c_str()) == 0;
}

}  // namespace net_peer

// Registers the enumeration and returns; the service thread sends the queries. It works in any
// role and opens the socket if there is none yet, on a port chosen by the system unless the device
// names one.
HRESULT_NET CNetPeer::EnumHosts(const NetAppDesc& desc, const NetAddress* hostAddress, const NetAddress& device,
                                uint32_t count, uint32_t retryMs, uint32_t timeoutMs, void* userContext,
                                DPNHANDLE* handle) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!s.initialised) return DPNERR_UNINITIALIZED;
  uint32_t port = 0;
  device.GetComponent("port", &port);
  if (!s.EnsureHost(port)) return DPNERR_GENERIC;
  Enumeration e;
  bool broadcast = false;
  if (!ResolveTarget(hostAddress, &e.target, &broadcast)) return DPNERR_INVALIDPARAM;
  // The system refuses to send broadcasts on a socket without this option.
  if (broadcast) enet_socket_set_option(s.host->socket, ENET_SOCKOPT_BROADCAST, 1);
  e.handle = s.nextHandle++;
  e.context = userContext;
  e.application = desc.application;
  e.forever = count == 0xFFFFFFFF;
  // A count of 0 means the default of 5 queries, and 0xFFFFFFFF sets forever, so left then only
  // has to be other than 0.
  e.left = count == 0 ? kDefaultEnumCount : count;
  e.retry = retryMs ? retryMs : s.options.enumRetryMs;
  e.timeout = timeoutMs ? timeoutMs : s.options.enumRetryMs;
  e.next = NowMs();
  e.device = device;
  s.enums.push_back(e);
  if (handle) *handle = e.handle;
  return DPNSUCCESS_PENDING;
}

HRESULT_NET CNetPeer::CancelAsyncOperation(DPNHANDLE handle) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  for (auto it = s.enums.begin(); it != s.enums.end(); ++it) {
    if (it->handle != handle) continue;
    void* ctx = it->context;
    s.enums.erase(it);
    s.ready.push_back([&s, handle, ctx] {
      NetMsgAsyncOpComplete msg = {handle, ctx, DPNERR_USERCANCEL};
      s.Call(DPN_MSGID_ASYNC_OP_COMPLETE, &msg);
    });
    return DPN_OK;
  }
  // connectHandle is 0 while no connect is running, so a handle of 0 must not match it. The end of
  // the operation is reported through connect-complete, not async-op-complete.
  if (handle && handle == s.connectHandle && s.role == ROLE_JOINING) {
    s.ConnectFailed(DPNERR_USERCANCEL, {});
    return DPN_OK;
  }
  return DPNERR_INVALIDHANDLE;
}

// Starts a join and returns at once; the outcome comes as a connect-complete message. The request
// itself goes out in OnEvent, when ENet reports the connection.
HRESULT_NET CNetPeer::Connect(const NetAppDesc& desc, const NetAddress& hostAddress, const NetAddress& device,
                              const void* userData, uint32_t userSize, void* asyncContext, DPNHANDLE* handle) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!s.initialised) return DPNERR_UNINITIALIZED;
  if (s.role != ROLE_IDLE) return DPNERR_ALREADYINITIALIZED;
  if (userSize > kNetMaxUserData || (userSize && !userData)) return DPNERR_INVALIDPARAM;
  uint32_t port = 0;
  device.GetComponent("port", &port);
  if (!s.EnsureHost(port)) return DPNERR_GENERIC;
  ENetAddress target;
  bool broadcast = false;
  // A join needs one particular host, so an address without a hostname is refused.
  if (!ResolveTarget(&hostAddress, &target, &broadcast) || broadcast) return DPNERR_INVALIDPARAM;
  ENetPeer* peer = enet_host_connect(s.host, &target, 2, NETWIRE_LINK_JOIN);
  if (!peer) return DPNERR_GENERIC;
  QuickenSetup(s.host);
  // Only application, instance and password come from the caller. The rest is filled in from the
  // host's accept.
  s.desc = NetAppDesc();
  s.desc.application = desc.application;
  s.desc.instance = desc.instance;
  s.desc.password = desc.password;
  Link* link = s.NewLink(peer, LINK_TO_HOST, LINK_CONNECTING);
  // Twice the usual time, as it covers both the connection and the host's answer to the request.
  link->deadline = NowMs() + 2 * s.options.linkTimeoutMs;
  if (userSize) link->userData.assign(static_cast<const uint8_t*>(userData), static_cast<const uint8_t*>(userData) + userSize);
  s.role = ROLE_JOINING;
  s.localId = 0;
  s.connectHandle = s.nextHandle++;
  s.connectContext = asyncContext;
  s.connectReply.clear();
  if (handle) *handle = s.connectHandle;
  enet_host_flush(s.host);
  return DPNSUCCESS_PENDING;
}

// Sends to one player, or to all when to is 0. Each recipient gets a packet of its own, and one
// shared record reports the send complete when the last of them is freed.
HRESULT_NET CNetPeer::SendTo(DPNID to, const void* data, uint32_t size, uint32_t timeoutMs, void* context,
                             DPNHANDLE* handle, uint32_t flags) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.role != ROLE_HOSTING && s.role != ROLE_MEMBER) return DPNERR_NOCONNECTION;
  if (size > kNetMaxMessageSize || (size && !data)) return DPNERR_INVALIDPARAM;
  if (to != 0 && !s.players.count(to)) return DPNERR_INVALIDPLAYER;
  auto record = std::make_shared<SendRecord>();
  record->handle = s.nextHandle++;
  record->context = context;
  record->notify = !(flags & DPNSEND_NOCOMPLETE);
  record->start = NowMs();
  const bool guaranteed = (flags & DPNSEND_GUARANTEED) != 0;
  std::vector<uint8_t> bytes(size + 1);
  bytes[0] = NETWIRE_DATA;
  if (size) memcpy(bytes.data() + 1, data, size);
  bool self = false;
  for (auto& entry : s.players) {
    if (to != 0 && entry.first != to) continue;
    if (entry.first == s.localId) {
      // Sending to oneself by id is always delivered. In a broadcast, DPNSEND_NOLOOPBACK leaves
      // the local player out.
      self = to != 0 || !(flags & DPNSEND_NOLOOPBACK);
      continue;
    }
    Link* link = s.FindLink(entry.second.link);
    if (!link || !link->peer) continue;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            guaranteed ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (!packet) continue;
    packet->freeCallback = OnPacketFree;
    packet->userData = new PacketTag{&s, record, link->serial, uint32_t(bytes.size())};
    // Counted before the send, because destroying a refused packet runs OnPacketFree, which takes
    // these counts back.
    ++record->outstanding;
    ++link->queuedMessages;
    link->queuedBytes += uint32_t(bytes.size());
    if (enet_peer_send(link->peer, guaranteed ? 0 : 1, packet) != 0) {
      record->result = DPNERR_CONNECTIONLOST;
      enet_packet_destroy(packet);
    }
  }
  if (self) s.PushReceive(s.localId, bytes.data() + 1, size, guaranteed);
  // Written before the mutex is released, so the caller's variable is set before the service
  // thread can deliver the completion.
  if (handle) *handle = record->handle;
  // No packet is outstanding: there was no remote recipient, or all are freed already. In the
  // second case PacketFreed may have reported the completion, which done tells.
  if (record->outstanding == 0) {
    if (!record->done) s.PushSendComplete(record);
  } else if (timeoutMs) {
    record->deadline = record->start + timeoutMs;
    s.timedSends.push_back(record);
  }
  // The first send after a service pass goes out at once; a burst behind it
  // leaves with the next pass, which the acknowledgements wake.
  if (s.host && !s.sentSinceService) enet_host_flush(s.host);
  s.sentSinceService = true;
  return DPNSUCCESS_PENDING;
}

// For buffers whose receive message was answered with DPNSUCCESS_PENDING. The memory is freed
// here, and a second return of the same handle gives DPNERR_INVALIDHANDLE.
HRESULT_NET CNetPeer::ReturnBuffer(NetBufferHandle handle) {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  return m_impl->buffers.erase(handle) ? DPN_OK : DPNERR_INVALIDHANDLE;
}

HRESULT_NET CNetPeer::DestroyPeer(DPNID id, const void* data, uint32_t size) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.role != ROLE_HOSTING) return DPNERR_NOTHOST;
  if (id == s.localId || !s.players.count(id)) return DPNERR_INVALIDPLAYER;
  if (size > kNetMaxUserData || (size && !data)) return DPNERR_INVALIDPARAM;
  Link* link = s.PlayerLink(id);
  if (link) {
    NetWireMessage terminate;
    terminate.kind = NETWIRE_TERMINATE;
    if (size) terminate.blob.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // Goes into the queue before RemovePlayer closes the link, which sends what is queued before
    // it disconnects.
    s.Send(link, terminate);
  }
  s.RemovePlayer(id, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER);
  if (s.host) enet_host_flush(s.host);
  return DPN_OK;
}

// The local player has no link, so its id is answered with DPNERR_INVALIDPLAYER like an unknown
// one.
HRESULT_NET CNetPeer::GetConnectionInfo(DPNID id, NetConnectionInfo* info) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  Link* link = m_impl->PlayerLink(id);
  if (!link || !link->peer || !info) return DPNERR_INVALIDPLAYER;
  info->roundTripMs = link->peer->roundTripTime;
  info->packetsSentGuaranteed = 0;
  info->packetsLost = link->peer->packetsLost;
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetSendQueueInfo(DPNID id, uint32_t* messages, uint32_t* bytes) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  Link* link = m_impl->PlayerLink(id);
  if (!link) return DPNERR_INVALIDPLAYER;
  if (messages) *messages = link->queuedMessages;
  if (bytes) *bytes = link->queuedBytes;
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetApplicationDesc(NetAppDesc* desc) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  if (m_impl->role != ROLE_HOSTING && m_impl->role != ROLE_MEMBER) return DPNERR_NOCONNECTION;
  *desc = m_impl->desc;
  // The password stays inside; the player count is worked out at each call.
  desc->password.clear();
  desc->currentPlayers = uint32_t(m_impl->players.size());
  return DPN_OK;
}

// Takes over the reserved data and the session name and ignores the other fields. Members are sent
// the reserved data; the name reaches those who join or enumerate later.
HRESULT_NET CNetPeer::SetApplicationDesc(const NetAppDesc& desc) {
  Impl& s = *m_impl;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.role != ROLE_HOSTING) return DPNERR_NOTHOST;
  if (desc.reservedData.size() > kNetMaxAppData || desc.sessionName.size() > kNetMaxNameChars)
    return DPNERR_INVALIDPARAM;
  s.desc.reservedData = desc.reservedData;
  s.desc.sessionName = desc.sessionName;
  NetWireMessage update;
  update.kind = NETWIRE_APP_DATA;
  update.appData = desc.reservedData;
  s.BroadcastFromHost(update, 0);
  if (s.host) enet_host_flush(s.host);
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetPeerAddress(DPNID id, NetAddress* address) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  Link* link = m_impl->PlayerLink(id);
  if (!link || !link->peer || !address) return DPNERR_INVALIDPLAYER;
  *address = ToNetAddress(link->peer->address);
  return DPN_OK;
}

HRESULT_NET CNetPeer::GetLocalHostAddress(NetAddress* address) const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  if (m_impl->role != ROLE_HOSTING || !m_impl->host || !address) return DPNERR_NOTHOST;
  ENetAddress a = m_impl->host->address;
  // A socket bound to all interfaces has no single address, so the loopback address with the bound
  // port stands in.
  if (a.host == ENET_HOST_ANY) a = m_impl->selfAddress;
  *address = ToNetAddress(a);
  return DPN_OK;
}

// Shuts down in a fixed order: queue the leaves, stop the thread, let ENet drain, turn what is
// open into final messages, free the sockets, and deliver those messages on the calling thread.
// The object can be initialised again afterwards.
HRESULT_NET CNetPeer::Close() {
  Impl& s = *m_impl;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!s.initialised) return DPNERR_UNINITIALIZED;
    // The leave goes after what was sent before it (enet_peer_disconnect
    // would drop the queue: a guaranteed message sent just before closing,
    // such as a last chat line, never left).
    for (auto& entry : s.links)
      if (entry.second->peer) enet_peer_disconnect_later(entry.second->peer, kNetLeaveData);
    if (s.host) enet_host_flush(s.host);
  }
  s.quit = true;
  // A thread cannot join itself, so Close must not be called from a handler running on the service
  // thread. The mutex is free at this point, because the loop needs it to finish its round.
  if (s.thread.joinable()) s.thread.join();
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    // Give the queues and the disconnects a moment to be acknowledged; a
    // peer whose queue did not drain by then (unreachable, or a large
    // transfer) is told of the leave at once.
    if (s.host) {
      // Up to one second in all, and less as soon as no peer is connected. Messages that still
      // arrive are dropped.
      const uint32_t until = NowMs() + 1000;
      ENetEvent event;
      while (s.host->connectedPeers > 0 && !Due(NowMs(), until)) {
        if (enet_host_service(s.host, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
          enet_packet_destroy(event.packet);
      }
      for (size_t i = 0; i < s.host->peerCount; ++i)
        if (s.host->peers[i].state == ENET_PEER_STATE_DISCONNECT_LATER)
          enet_peer_disconnect_now(&s.host->peers[i], kNetLeaveData);
      enet_host_flush(s.host);
    }
    for (auto& e : s.enums) {
      const DPNHANDLE handle = e.handle;
      void* ctx = e.context;
      s.ready.push_back([&s, handle, ctx] {
        NetMsgAsyncOpComplete msg = {handle, ctx, DPNERR_USERCANCEL};
        s.Call(DPN_MSGID_ASYNC_OP_COMPLETE, &msg);
      });
    }
    s.enums.clear();
    if (s.role == ROLE_JOINING) s.ConnectFailed(DPNERR_USERCANCEL, {});
    std::vector<DPNID> others;
    for (auto& entry : s.players)
      if (entry.first != s.localId) others.push_back(entry.first);
    // Set before the removals, so RemovePlayer does not tell the members of each one.
    s.role = ROLE_IDLE;
    for (DPNID id : others) s.RemovePlayer(id, DPNDESTROYPLAYERREASON_NORMAL);
    if (s.players.count(s.localId)) s.RemovePlayer(s.localId, DPNDESTROYPLAYERREASON_NORMAL);
    for (auto& entry : s.links) {
      // Detached before the host is destroyed, so PacketFreed counts packets that are still queued
      // as lost and not as delivered.
      entry.second->state = LINK_CLOSED;
      if (entry.second->peer) entry.second->peer->data = nullptr;
      entry.second->peer = nullptr;
    }
    if (s.host) {
      enet_host_destroy(s.host);  // frees queued packets: their sends complete
      s.host = nullptr;
    }
    if (s.poke != ENET_SOCKET_NULL) {
      enet_socket_destroy(s.poke);
      s.poke = ENET_SOCKET_NULL;
    }
    // Sends that were not completed by the freed packets get their completion now, so each SendTo
    // that asked for one receives it.
    for (auto& r : s.timedSends)
      if (!r->done) s.PushSendComplete(r);
    s.timedSends.clear();
    s.links.clear();
    s.held.clear();
    s.ResetSession();
    s.initialised = false;
    // Includes what the service thread left behind when it stopped, ahead of the messages queued
    // here.
    work.swap(s.ready);
  }
  // Runs without the mutex, since some of these functions take it. The handler must still be set,
  // which is why it is cleared last.
  for (auto& item : work) item();
  std::lock_guard<std::mutex> guard(s.mutex);
  // Buffers the application still holds are freed here, so their pointers end with Close.
  s.buffers.clear();
  s.handler = nullptr;
  return DPN_OK;
}

// Gives 0 while no socket is open.
uint16_t CNetPeer::BoundPort() const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  return m_impl->host ? m_impl->host->address.port : 0;
}

DPNID CNetPeer::LocalId() const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  return m_impl->localId;
}

DPNID CNetPeer::HostId() const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  return m_impl->hostId;
}

// In rising order of id, with the local player included.
std::vector<DPNID> CNetPeer::Players() const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  std::vector<DPNID> ids;
  for (auto& entry : m_impl->players) ids.push_back(entry.first);
  return ids;
}

// Lists the players this member knows of but has no link to, gathered from announcements, pending
// retries, links being built and those given up. The map merges a player found in several places
// into one entry.
std::vector<NetUnlinkedPlayer> CNetPeer::Unlinked() const {
  std::lock_guard<std::mutex> guard(m_impl->mutex);
  const Impl& s = *m_impl;
  if (s.role != ROLE_MEMBER) return {};
  std::map<DPNID, NetUnlinkedPlayer> found;
  auto note = [&](DPNID id, const std::u16string& name, bool givenUp) {
    // A player that got in after all may still appear in one of the lists and is skipped.
    if (!id || s.players.count(id)) return;
    NetUnlinkedPlayer& p = found[id];
    p.id = id;
    if (!name.empty()) p.name = name;
    p.givenUp = p.givenUp || givenUp;
  };
  for (const Expected& e : s.expected) note(e.id, e.name, false);
  for (const MeshRetry& r : s.retries) note(r.id, r.name, false);
  for (const auto& entry : s.links)
    if (entry.second->kind == LINK_TO_MEMBER && entry.second->state != LINK_CLOSED)
      note(entry.second->id, entry.second->name, false);
  for (const auto& entry : s.givenUp) note(entry.first, entry.second, true);
  std::vector<NetUnlinkedPlayer> out;
  for (auto& entry : found) out.push_back(entry.second);
  return out;
}
