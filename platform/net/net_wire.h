// The layer's own wire format (little-endian, field by field).
//
// Connection-less datagrams (enumeration) start with kNetWireMagic and a kind
// byte; messages on a link are one ENet packet whose first byte is the kind.
// Decoding checks every length and count against the bytes present and
// rejects trailing bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/net_peer.h"

// ENet reads the first two bytes as a peer number no host of ours has.
constexpr uint8_t kNetWireMagic[6] = {0x8F, 0xFE, 'Z', 'N', 'P', 1};

enum NetWireKind : uint8_t {
  // datagrams
  NETWIRE_ENUM_QUERY = 1,
  NETWIRE_ENUM_RESPONSE = 2,
  NETWIRE_POKE = 3,
  // link messages
  NETWIRE_DATA = 0x01,
  NETWIRE_JOIN_REQUEST = 0x10,
  NETWIRE_CHALLENGE = 0x11,
  NETWIRE_JOIN_PROOF = 0x12,
  NETWIRE_JOIN_ACCEPT = 0x13,
  NETWIRE_JOIN_REFUSE = 0x14,
  NETWIRE_MEMBER_ADD = 0x15,
  NETWIRE_MEMBER_REMOVE = 0x16,
  NETWIRE_LINK_HELLO = 0x17,
  NETWIRE_LINK_OK = 0x18,
  NETWIRE_JOIN_DONE = 0x19,
  NETWIRE_APP_DATA = 0x1A,
  NETWIRE_TERMINATE = 0x1B,
  NETWIRE_HOST_LOST = 0x1C,  // a member lost its link to the host (id)
  NETWIRE_HOST_KEPT = 0x1D,  // an answer: this machine still hears that host (id)
};

// What an ENet connect carries as its data word.
enum : uint32_t { NETWIRE_LINK_JOIN = 0x5A4A0001, NETWIRE_LINK_MEMBER = 0x5A4A0002 };

// Player identities a host issues; anything outside is refused on the wire,
// so counting up from the highest identity seen never wraps.
constexpr DPNID kNetFirstPlayerId = 0x00400001;
// ENet disconnect data of a player that closes its session (a leave, not a
// lost link).
constexpr uint32_t kNetLeaveData = 0x5A4A0003;
constexpr DPNID kNetLastPlayerId = 0x7FFFFFFF;

// An enumeration answer at its largest. Queries are padded with zeros to this
// size, so an answer is never larger than the query that asked for it.
constexpr size_t kNetEnumQuerySize = sizeof(kNetWireMagic) + 1 + 16 + 16 + 5 * 4 + 2 + 2 * kNetMaxNameChars + 2 +
                                     kNetMaxAppData;

// Member flags in a join-accept.
enum : uint8_t { NETWIRE_MEMBER_JOINING = 0x01 };  // accepted, not yet done joining

struct NetWireMember {
  DPNID id = 0;
  uint32_t ip = 0;  // network order, as ENet keeps it
  uint16_t port = 0;
  uint8_t flags = 0;  // NETWIRE_MEMBER_*
  std::u16string name;
};

struct NetWireMessage {
  uint8_t kind = 0;
  GUID application = {};
  GUID instance = {};
  std::u16string name;  // player name (join request, member add, link ok) or session name
  uint8_t nonce[16] = {};
  uint8_t digest[32] = {};
  uint8_t token[16] = {};
  DPNID id = 0;
  DPNID hostId = 0;
  uint32_t result = 0;
  uint32_t sessionFlags = 0;
  uint32_t maxPlayers = 0;
  uint32_t currentPlayers = 0;
  uint32_t queryId = 0;
  uint32_t time = 0;
  std::vector<NetWireMember> members;
  std::vector<uint8_t> appData;
  std::vector<uint8_t> blob;  // reply or termination data
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
};

// A link message; *why names the fault when it returns false.
bool NetWireDecodeMessage(const uint8_t* data, size_t size, NetWireMessage* out, const char** why);
// A datagram that starts with the magic.
bool NetWireDecodeDatagram(const uint8_t* data, size_t size, NetWireMessage* out, const char** why);
bool NetWireHasMagic(const uint8_t* data, size_t size);

// Encoders (the kind decides which fields are written).
std::vector<uint8_t> NetWireEncodeMessage(const NetWireMessage& message);
std::vector<uint8_t> NetWireEncodeDatagram(const NetWireMessage& message);
