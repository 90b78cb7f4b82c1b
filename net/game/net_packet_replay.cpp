// Packet replay from "LoadPackets.txt".
#include "net/game/net_packet_replay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/Misc/console.h"
#include "engine/Misc/file_stream.h"
#include "engine/Misc/int_math.h"
#include "game/session/game.h"
#include "game/session/game_description.h"
#include "game/session/session_players.h"
#include "net/game/net_game_messages.h"
#include "platform/net/net_peer.h"

// Feeds game messages from a text file to the dispatcher at recorded ticks. PacketReplayOpen opens
// the file and reads as far as the first packet, which waits in g_pending. PacketReplayTick then
// dispatches each packet whose tick has come and reads on to the next one. Seed, reputation and
// user player lines met on the way take effect as soon as they are read. The stream, the pending
// packet and the line buffer are shared by all these calls.
int32_t g_NetPacketReplay = 0;

namespace net_packet_replay {

const char* const kFileName = "LoadPackets.txt";

// Null when no replay runs or the file has been read to its end.
std::unique_ptr<CFileStream> g_stream;
// The next packet to dispatch; tick -1 means that none waits.
NetReplayLine g_pending;
std::string g_line;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A carriage return counts as space because lines are cut at the line feed alone.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A decimal integer with an optional sign; false when there is none.
bool ReadInt(const char*& p, int64_t* out) {
  while (IsSpace(*p)) ++p;
  const char* start = p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    p = start;
    return false;
  }
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are skipped once v reaches 2^40, so v cannot overflow and still fails the
    // 32-bit range checks of the caller.
    if (v < (int64_t(1) << 40)) v = v * 10 + (*p - '0');
    ++p;
  }
  *out = negative ? -v : v;
  return true;
}

// A living game player takes the list directly; before the players exist it goes into the
// description's entry, if that is in use.
void ApplyReputations(const NetReplayLine& line, CGameDescription* description) {
  if (line.value < 0) return;
  CAgentReputationList list;
  for (const auto& [agent, reputation] : line.pairs) list.Add(agent, reputation);
  if (line.value < 16 && CGame::m_arrGamePlayers[line.value]) {
    CGame::m_arrGamePlayers[line.value]->SetAgentReputations(list);
  } else if (description && line.value < 16 && description->m_Players[line.value].nKind != 0) {
    description->m_Players[line.value].agentReputations = list;
  }
}

void ApplyUserPlayer(const NetReplayLine& line, CGameDescription* description) {
  if (!description || line.value < 0 || line.value >= 16) return;
  CGameDescriptionPlayer& p = description->m_Players[line.value];
  // Entries of kind 0 and 1 are left as they are.
  if (p.nKind == 0 || p.nKind == 1) return;
  p.nKind = 2;
  p.strPlayerScript = "";
  std::u16string wide(line.name.begin(), line.name.end());
  p.strName = CWString(wide.c_str());
}

}  // namespace net_packet_replay

using namespace net_packet_replay;

// Tries the packet form first, then the keyword forms. "120 3 4 0A1F" gives tick 120, sender 3 and
// the bytes 0A 1F 00 00.
NetReplayLine NetParseReplayLine(const char* line) {
  NetReplayLine out;
  const char* p = line;
  int64_t tick = 0, sender = 0, size = 0;
  if (ReadInt(p, &tick) && ReadInt(p, &sender) && ReadInt(p, &size)) {
    if (size < 0 || size > int64_t(kNetMaxMessageSize) || tick < INT32_MIN || tick > INT32_MAX ||
        sender < INT32_MIN || sender > INT32_MAX)
      return out;
    out.kind = NetReplayLine::PACKET;
    out.tick = int32_t(tick);
    out.sender = int32_t(sender);
    out.bytes.assign(size_t(size), 0);
    while (IsSpace(*p)) ++p;
    for (size_t i = 0; i < out.bytes.size(); ++i) {
      const int hi = HexDigit(p[0]);
      // The second digit is read only after a valid first one, so the scan never passes the line's
      // terminating zero.
      const int lo = hi < 0 ? -1 : HexDigit(p[1]);
      if (lo < 0) break;
      out.bytes[i] = uint8_t(hi << 4 | lo);
      p += 2;
    }
    return out;
  }
  int seed = 0;
  if (std::sscanf(line, "srand = %d", &seed) == 1) {
    out.kind = NetReplayLine::SRAND;
    out.value = seed;
    return out;
  }
  int slot = 0;
  int consumed = 0;
  // %n does not count in sscanf's result, so consumed above 0 is what proves that the '=' was
  // there.
  if (std::sscanf(line, "reputation %d =%n", &slot, &consumed) == 1 && consumed > 0) {
    out.kind = NetReplayLine::REPUTATION;
    out.value = slot;
    const char* q = line + consumed;
    unsigned agent = 0;
    int reputation = 0, n = 0;
    // Agents are hexadecimal, reputations decimal: "1A=5 1B=-3" gives the pairs (26, 5) and (27,
    // -3).
    while (std::sscanf(q, " %X=%d%n", &agent, &reputation, &n) == 2 && n > 0) {
      out.pairs.push_back({agent, reputation});
      q += n;
    }
    return out;
  }
  char name[256] = {};
  if (std::sscanf(line, "userplayer %d %255s", &slot, name) == 2) {
    out.kind = NetReplayLine::USER_PLAYER;
    out.value = slot;
    out.name = name;
    return out;
  }
  return out;
}

void PacketReplayReset() {
  g_pending = NetReplayLine();
  g_stream.reset();
}

void PacketReplayOpen(CGameDescription* description) {
  PacketReplayReset();
  if (!g_NetPacketReplay) return;
  auto stream = std::make_unique<CFileStream>(kFileName, STREAM_READ, 4096);
  if (!stream->IsOk()) return;
  g_stream = std::move(stream);
  PacketReplayReadNext(description);
}

bool NetReadReplayLine(CStream* stream, std::string* line) {
  line->clear();
  // Tells a blank line, which returns true with empty text, from the end of the stream.
  bool any = false;
  uint8_t c = 0;
  while (line->size() < kNetReplayLineLimit - 1 && stream->ReadU8(&c)) {
    any = true;
    if (c == '\n') return true;
    line->push_back(char(c));
  }
  return any;
}

int PacketReplayReadNext(CGameDescription* description) {
  // Cleared first, so that every return without a packet leaves none pending.
  g_pending.tick = -1;
  if (!g_stream) return 0;
  while (NetReadReplayLine(g_stream.get(), &g_line)) {
    NetReplayLine line = NetParseReplayLine(g_line.c_str());
    switch (line.kind) {
      case NetReplayLine::PACKET:
        g_pending = std::move(line);
        return 1;
      case NetReplayLine::SRAND:
        SeedRandomStreams(uint32_t(line.value));
        break;
      case NetReplayLine::REPUTATION:
        ApplyReputations(line, description);
        break;
      case NetReplayLine::USER_PLAYER:
        ApplyUserPlayer(line, description);
        break;
      default:
        break;
    }
  }
  g_stream.reset();
  return 0;
}

int PacketReplayTick() {
  // Only an equal tick matches, so packets must stand in the file in ascending tick order.
  if (!g_NetPacketReplay || g_pending.tick == -1 || g_pending.tick != CGame::m_nTick) return 0;
  while (g_pending.tick == CGame::m_nTick) {
    // A copy, since reading the next line overwrites g_pending.
    const NetReplayLine packet = g_pending;
    NetGameMessageDispatch(packet.bytes.data(), uint32_t(packet.bytes.size()), packet.sender);
    // No description is passed here: user player lines do nothing once the game runs, and
    // reputations reach existing players only.
    if (!PacketReplayReadNext(nullptr)) break;
  }
  return g_pending.tick == -1 ? 1 : 0;
}

// Turning the switch on after PacketReplayOpen ran with it off starts nothing, as the file is
// opened only there.
void NetRegisterReplayConsoleItems() {
  CConsoleItemDesc().BuildVarInt("net_packet_replay", &g_NetPacketReplay).SetHelp("Replays LoadPackets.txt at game start.").Register();
}
