// The lock step: command packets, the in-streams' gap handling and trust
// checks, pause arbitration, turn-length adaptation, and four sessions on
// 127.0.0.1 under loss and reordering that must run the same game.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Misc/registry.h"
#include "net/net_lockstep.h"

namespace net_lockstep_test {

const GUID kBase = {0x0A0B0C0D, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xB0B0B0B0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr DPNID kClient = 0x00400077;

void KeepClientPortsFree() {
  CRegistryKeyPair keys("Network");
  keys.WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
}

NetPeerOptions Options() {
  NetPeerOptions o;
  o.bindAddress = "127.0.0.1";
  // Generous: under 20 % loss on a loaded machine a shorter timeout drops
  // players, and a dropped player is not what these tests are about.
  o.timeoutMinMs = 30000;
  o.timeoutMaxMs = 60000;
  o.linkTimeoutMs = 15000;
  o.admitTimeoutMs = 15000;
  o.enumRetryMs = 60;
  return o;
}

std::vector<uint8_t> Packet(uint32_t type, uint32_t newest, std::vector<std::vector<uint8_t>> entries, DPNID sender,
                            uint32_t turn = 0) {
  NetCommandPacket p;
  p.type = type;
  p.newest = newest;
  p.turnCount = turn;
  for (auto& e : entries) p.entries.push_back({sender, e});
  std::vector<uint8_t> out;
  EXPECT_TRUE(NetEncodeCommandPacket(p, g_NetCommandCompression, &out));
  return out;
}

std::vector<uint8_t> Entry(uint32_t n) { return {0x00, uint8_t(n), uint8_t(n >> 8)}; }

// Packet labelled `newest` carrying `count` entries newest first.
std::vector<uint8_t> Entries(uint32_t newest, uint32_t count, DPNID sender) {
  std::vector<std::vector<uint8_t>> e;
  for (uint32_t i = 0; i < count; ++i) e.push_back(Entry(newest - i));
  return Packet(11, newest, e, sender);
}

std::vector<uint32_t> RingNumbers(const CCommandStreamIn& in) {
  std::vector<uint32_t> out;
  for (const NetCommandRef& r : in.m_ring) out.push_back(uint32_t(r->bytes[1] | r->bytes[2] << 8));
  return out;
}

// A hosted session (no other player) with the lock step attached; slot 1 is
// made up for a client that sends packets straight into the streams.
struct Hosted {
  Hosted() {
    session.SetPeerOptions(Options());
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
    session.SetApplicationGuid(kBase, kPrint);
    EXPECT_EQ(session.Host(u"game", u"host", nullptr, 0, 0), 1);
    lockstep.Attach(&session);
    lockstep.CreateStreams();
    lockstep.m_sendLog = &sent;
    session.m_slots[1].dpnid = kClient;
    session.m_slots[1].flags = SLOT_CREATED;
  }
  ~Hosted() {
    lockstep.Detach();
    session.Close();
  }
  CNetSession session;
  CNetLockstep lockstep;
  std::vector<std::pair<DPNID, std::vector<uint8_t>>> sent;
};

TEST(NetLockstep, CommandPacketForms) {
  for (int compressed = 0; compressed < 2; ++compressed) {
    NetCommandPacket p;
    p.type = 12;
    p.newest = 7;
    p.turnCount = 3;
    p.entries = {{0x00400001, {1, 2, 3}}, {0x00400002, {4}}, {0x00400003, std::vector<uint8_t>(300, 9)}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(NetEncodeCommandPacket(p, compressed, &bytes));
    // 19 bytes of header, the entry data, one trailing byte.
    const uint32_t m = uint32_t(bytes[16] | bytes[17] << 8);
    EXPECT_EQ(bytes.size(), m + 20u);
    if (!compressed) {
      EXPECT_EQ(m, 8u * 3 + 3 + 1 + 300);
    }
    NetCommandPacket q;
    ASSERT_TRUE(NetDecodeCommandPacket(bytes.data(), uint32_t(bytes.size()), compressed, &q, nullptr));
    EXPECT_EQ(q.newest, 7u);
    EXPECT_EQ(q.turnCount, 3u);
    ASSERT_EQ(q.entries.size(), 3u);
    EXPECT_EQ(q.entries[2].bytes.size(), 300u);
    EXPECT_EQ(q.entries[1].sender, 0x00400002u);
  }
  // No entries or four are never sent.
  NetCommandPacket empty;
  std::vector<uint8_t> out;
  EXPECT_FALSE(NetEncodeCommandPacket(empty, 0, &out));
  empty.entries.resize(4, {1, {1}});
  EXPECT_FALSE(NetEncodeCommandPacket(empty, 0, &out));
  EXPECT_EQ(NetEncodeResendRequest(5, 7).size(), 12u);
}

TEST(NetLockstep, DamagedCommandPackets) {
  g_NetCommandCompression = 0;
  const std::vector<uint8_t> good = Packet(11, 2, {{1, 2}, {3}}, 0x00400001);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int compressed;
  };
  std::vector<Case> cases;
  auto damaged = [&](const char* name, auto change, int compressed = 0) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back({name, b, compressed});
  };
  damaged("short", [](auto& b) { b.resize(10); });
  damaged("no trailing byte", [](auto& b) { b.pop_back(); });
  damaged("size word too large", [](auto& b) { b[16] = 0xFF; });
  damaged("zero entries", [](auto& b) { b[18] = 0; });
  damaged("four entries", [](auto& b) { b[18] = 4; });
  damaged("three entries announced, two carried", [](auto& b) { b[18] = 3; });
  damaged("entry size past the data", [](auto& b) { b[23] = 0x7F; });
  damaged("entry size of zero", [](auto& b) { b[23] = 0; b[24] = 0; });
  damaged("negative entry size", [](auto& b) { b[26] = 0xFF; });
  damaged("wrong type", [](auto& b) { b[0] = 13; });
  damaged("plain data read as compressed", [](auto&) {}, 1);
  // A compressed block that inflates past the cap.
  {
    std::vector<uint8_t> big(4 * 70000, 0);
    uLongf size = compressBound(uLong(big.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, big.data(), uLong(big.size()), 6);
    std::vector<uint8_t> b = {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(size), uint8_t(size >> 8), 1};
    b.insert(b.end(), packed.begin(), packed.begin() + long(size));
    b.push_back(0);
    cases.push_back({"inflates past the cap", b, 1});
  }
  for (const Case& c : cases) {
    NetCommandPacket q;
    const char* why = nullptr;
    EXPECT_FALSE(NetDecodeCommandPacket(c.bytes.data(), uint32_t(c.bytes.size()), c.compressed, &q, &why)) << c.name;
    EXPECT_NE(why, nullptr) << c.name;
  }
  uint32_t a = 0, b = 0;
  const std::vector<uint8_t> r = NetEncodeResendRequest(1, 2);
  EXPECT_FALSE(NetDecodeResendRequest(r.data(), 11, &a, &b));
  EXPECT_TRUE(NetDecodeResendRequest(r.data(), 12, &a, &b));
}

// Entries in reach are delivered in order, a gap keeps what came and asks
// for the next three, and the early entries follow once the gap is filled.
TEST(NetLockstep, GapHandling) {
  KeepClientPortsFree();
  g_NetCommandCompression = 0;
  Hosted h;
  CCommandStreamIn& in = *h.lockstep.m_hostIn;
  // First packet numbered 3 with nothing yet: asks for 0..2 (a stream whose
  // first three packets were lost would otherwise never start).
  in.OnPacket(kClient, 1, Entries(3, 3, kClient).data(), uint32_t(Entries(3, 3, kClient).size()));
  EXPECT_TRUE(in.m_ring.empty());
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0].first, kClient);
  EXPECT_EQ(h.sent[0].second, NetEncodeResendRequest(0, 2));
  // 0..2 arrive (resent as one packet): 0..3 delivered.
  auto feed = [&](uint32_t newest, uint32_t count) {
    const std::vector<uint8_t> p = Entries(newest, count, kClient);
    in.OnPacket(kClient, 1, p.data(), uint32_t(p.size()));
  };
  feed(2, 3);
  EXPECT_EQ(RingNumbers(in), (std::vector<uint32_t>{0, 1, 2, 3}));
  feed(4, 3);
  in.m_ring.clear();
  // At 4, a packet labelled 6 with 6, 5, 4 delivers 5 and 6.
  feed(6, 3);
  EXPECT_EQ(RingNumbers(in), (std::vector<uint32_t>{5, 6}));
  in.m_ring.clear();
  // At 6, a packet labelled 10: keep 10, 9, 8 and ask for 7..9.
  h.sent.clear();
  feed(10, 3);
  EXPECT_TRUE(in.m_ring.empty());
  ASSERT_EQ(h.sent.size(), 1u);
  EXPECT_EQ(h.sent[0].second, NetEncodeResendRequest(7, 9));
  feed(7, 1);
  EXPECT_EQ(RingNumbers(in), (std::vector<uint32_t>{7, 8, 9, 10}));
  EXPECT_EQ(in.LastEntry(1), 10);
  // Old entries only deliver nothing.
  in.m_ring.clear();
  feed(9, 3);
  EXPECT_TRUE(in.m_ring.empty());
  // The slot was reported to the turn table.
  EXPECT_TRUE(h.lockstep.m_turns.heard[1]);
}

// One player floods the host's in-stream: it keeps at most its share of
// the delivery ring, an entry without room keeps its number open (nothing
// taken is dropped), and another player's entries all get in meanwhile.
// Once the ring drained, the flood's entries are taken in order.
TEST(NetLockstep, AFloodNeverPushesOutAnotherPlayersEntries) {
  KeepClientPortsFree();
  g_NetCommandCompression = 0;
  Hosted h;
  constexpr DPNID kHonest = 0x00400078;
  h.session.m_slots[2].dpnid = kHonest;
  h.session.m_slots[2].flags = SLOT_CREATED;
  CCommandStreamIn& in = *h.lockstep.m_hostIn;
  auto feed = [&](DPNID sender, int slot, uint32_t newest) {
    const std::vector<uint8_t> p = Entries(newest, std::min<uint32_t>(newest + 1, 3), sender);
    in.OnPacket(sender, slot, p.data(), uint32_t(p.size()));
  };
  for (uint32_t n = 0; n < 2000; ++n) feed(kClient, 1, n);
  for (uint32_t n = 0; n < 40; ++n) feed(kHonest, 2, n);
  auto count = [&](DPNID sender) {
    uint32_t c = 0;
    for (const NetCommandRef& r : in.m_ring) c += r->sender == sender;
    return c;
  };
  EXPECT_EQ(count(kClient), kNetRingSharePerPlayer);
  EXPECT_EQ(in.LastEntry(1), int64_t(kNetRingSharePerPlayer) - 1) << "no number taken without its entry";
  EXPECT_EQ(count(kHonest), 40u);
  EXPECT_EQ(in.LastEntry(2), 39);
  // The ring relayed: the flood's next packet brings the entries kept
  // meanwhile, in order, up to the share again.
  in.m_ring.clear();
  feed(kClient, 1, kNetRingSharePerPlayer);
  EXPECT_EQ(in.LastEntry(1), 2 * int64_t(kNetRingSharePerPlayer) - 1);
  const std::vector<uint32_t> numbers = RingNumbers(in);
  ASSERT_EQ(numbers.size(), kNetRingSharePerPlayer);
  for (uint32_t i = 0; i < kNetRingSharePerPlayer; ++i) EXPECT_EQ(numbers[i], kNetRingSharePerPlayer + i);
}

// The host names the real sender of every entry and drops markers and
// keepalives a client wrote; a client's in-stream takes markers only from
// the host and packets only from the host.
TEST(NetLockstep, SenderStampingAndForgedMarkers) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  Hosted h;
  const DPNID host = h.session.m_localDpnid;
  CCommandStreamIn& in = *h.lockstep.m_hostIn;
  // A client claims to be the host, in a packet with a marker, a turn-length
  // change and a keepalive.
  const std::vector<uint8_t> p = Packet(11, 2, {{NET_ENTRY_TURN}, {NET_ENTRY_SET_TURN, 0, 4, 4}, {0x00, 0x42}}, host);
  in.OnPacket(kClient, 1, p.data(), uint32_t(p.size()));
  ASSERT_EQ(in.m_ring.size(), 1u);
  EXPECT_EQ(in.m_ring[0]->sender, kClient);
  EXPECT_EQ(in.m_ring[0]->bytes, (std::vector<uint8_t>{0x00, 0x42}));
  EXPECT_EQ(h.lockstep.m_droppedEntries, 2u);
  const std::vector<uint8_t> note = Packet(11, 4, {{NET_ENTRY_PAUSE_NOTE, 1, 0, 0x40, 0, 0}, {NET_ENTRY_KEEPALIVE}}, host);
  in.OnPacket(kClient, 1, note.data(), uint32_t(note.size()));
  EXPECT_EQ(in.m_ring.size(), 1u);
  EXPECT_EQ(h.lockstep.m_droppedEntries, 3u);
  // The host's own slot may send them.
  const std::vector<uint8_t> own = Packet(11, 0, {{NET_ENTRY_SET_TURN, 7, 6, 6}}, host);
  in.OnPacket(host, 0, own.data(), uint32_t(own.size()));
  EXPECT_EQ(in.m_ring.size(), 2u);

  // Client in-stream: a type 12 packet from anyone but the host is ignored,
  // and a relayed marker whose sender is not the host is dropped.
  CCommandStreamIn& client = *h.lockstep.m_clientIn;
  const std::vector<uint8_t> foreign = Packet(12, 0, {{NET_ENTRY_TURN}}, host);
  client.OnPacket(kClient, 1, foreign.data(), uint32_t(foreign.size()));
  EXPECT_TRUE(client.m_ring.empty());
  const std::vector<uint8_t> relayed = Packet(12, 0, {{NET_ENTRY_TURN}}, kClient);
  client.OnPacket(host, 0, relayed.data(), uint32_t(relayed.size()));
  EXPECT_TRUE(client.m_ring.empty());
  // A turn length of 0 from the host's stream changes nothing.
  const std::vector<uint8_t> zero = Packet(12, 1, {{NET_ENTRY_SET_TURN, 0, 1, 1}, {NET_ENTRY_TURN}}, host);
  client.OnPacket(host, 0, zero.data(), uint32_t(zero.size()));
  ASSERT_EQ(client.m_ring.size(), 1u);
  h.lockstep.Deliver();
  EXPECT_EQ(h.lockstep.m_turns.releasedTurn, 1u);
  EXPECT_EQ(h.lockstep.TurnLength(), 5u);
  g_NetCommandCompression = 0;
}

// Pause requests: eight pauses of a player are granted, the ninth is
// refused with the limit flag; the host's own pause and a resume clear.
TEST(NetLockstep, NinthPauseRefused) {
  KeepClientPortsFree();
  Hosted h;
  CNetLockstep& l = h.lockstep;
  std::vector<int> limits;
  for (int i = 0; i < 9; ++i) {
    l.PauseRequest(1, false, false, false);
    const bool granted = l.m_playerPause;
    const NetCommandRef note = l.m_clientOut->Queue().back();
    ASSERT_EQ(note->bytes.size(), 6u);
    EXPECT_EQ(note->bytes[0], NET_ENTRY_PAUSE_NOTE);
    EXPECT_EQ(note->bytes[1] | note->bytes[2] << 8 | note->bytes[3] << 16 | uint32_t(note->bytes[4]) << 24, kClient);
    limits.push_back(note->bytes[5]);
    EXPECT_EQ(granted, i < 8) << i;
    l.PauseRequest(1, true, false, false);  // resume
    EXPECT_FALSE(l.m_playerPause);
    l.m_clientOut->SendQueued();
  }
  EXPECT_EQ(limits, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // While the host pause holds, players are ignored; the third reason pauses too.
  l.PauseRequest(0, false, false, false);
  EXPECT_TRUE(l.m_hostPause);
  l.PauseRequest(1, true, false, false);
  EXPECT_TRUE(l.m_hostPause);
  l.PauseRequest(0, false, false, false);
  EXPECT_FALSE(l.PauseRequested());
  l.PauseRequest(1, false, true, false);
  EXPECT_TRUE(l.PauseRequested());
  EXPECT_EQ(l.SendPauseRequest(), 0) << "no pause request while the third reason is set";
  l.PauseRequest(1, false, false, true);
  EXPECT_FALSE(l.PauseRequested());
}

// The pause key while the game is paused here asks to resume: it ends a
// player's pause, is refused under the host's pause, and never starts a
// new pause when the pause had ended before it came (two players ending
// it at once). While the game runs the key asks for a pause.
TEST(NetLockstep, ThePauseKeyWhilePausedNeverStartsAPause) {
  KeepClientPortsFree();
  Hosted h;
  CNetLockstep& l = h.lockstep;
  const struct {
    const char* name;
    int32_t shownPaused;  // the pause state here when the key is pressed
    bool hostPause, playerPause;
    uint8_t sent;
    bool hostPauseAfter, playerPauseAfter, noted;
  } cases[] = {
      {"running: a pause request", 0, false, false, NET_ENTRY_PAUSE, false, true, true},
      {"a player's pause: ended", 1, false, true, NET_ENTRY_RESUME, false, false, false},
      {"the host's pause: refused", 1, true, false, NET_ENTRY_RESUME, true, false, false},
      {"already ended: no new pause", 1, false, false, NET_ENTRY_RESUME, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    l.m_pauseState = c.shownPaused;
    l.m_hostPause = c.hostPause;
    l.m_playerPause = c.playerPause;
    l.m_clientOut->SendQueued();
    const size_t before = l.m_clientOut->Queue().size();
    ASSERT_EQ(l.SendPauseRequest(), 1);
    ASSERT_EQ(l.m_clientOut->Queue().size(), before + 1);
    const NetCommandRef request = l.m_clientOut->Queue().back();
    ASSERT_EQ(request->bytes.size(), 1u);
    EXPECT_EQ(request->bytes[0], c.sent);
    // The host's arbitration of that entry from the guest's slot.
    l.PauseRequest(1, request->bytes[0] == NET_ENTRY_RESUME, false, false);
    EXPECT_EQ(l.m_hostPause, c.hostPauseAfter);
    EXPECT_EQ(l.m_playerPause, c.playerPauseAfter);
    const bool noted = l.m_clientOut->Queue().back()->bytes[0] == NET_ENTRY_PAUSE_NOTE;
    EXPECT_EQ(noted, c.noted);
  }
}

// The adaptation: stalls in three windows raise the turn length by 1, heavy
// stalls by 2 (capped at the initial length), more than 300 calm
// evaluations lower it by 1; a lowering back to a length raised from four
// times is refused for three minutes.
TEST(NetLockstep, AdaptationWindows) {
  KeepClientPortsFree();
  Hosted h;
  CNetLockstep& l = h.lockstep;
  uint32_t clock = 1000000;
  l.m_services.context = &clock;
  l.m_services.milliseconds = [](void* c) { return *static_cast<uint32_t*>(c); };
  h.session.m_flags |= NET_GAME_RUNNING;
  l.m_turns.releasedTurn = 10;
  auto evaluate = [&](bool stall) {
    l.m_turns.releaseTick = 100;
    l.SetLoopTick(stall ? 100 + l.m_turnLength : 100);
    l.AdaptTurnLength();
  };
  auto lastChange = [&]() -> std::vector<uint8_t> {
    if (l.m_clientOut->Queue().empty()) return {};
    return l.m_clientOut->Queue().back()->bytes;
  };
  // Two stalls in each of three windows: +1.
  for (int w = 0; w < 3; ++w) l.m_stall[w * 25 + 5] = l.m_stall[w * 25 + 6] = 1;
  evaluate(false);
  EXPECT_EQ(lastChange(), (std::vector<uint8_t>{NET_ENTRY_SET_TURN, 6, 5, 5}));
  l.m_turnLength = 6;  // as the marker would set it
  // Paused for 100 evaluations, whatever happens.
  l.m_clientOut->SendQueued();
  for (int i = 0; i < 100; ++i) evaluate(true);
  EXPECT_TRUE(l.m_clientOut->Queue().empty());
  // Heavy stalls: +1 above the initial length (5), +2 below it.
  evaluate(true);
  EXPECT_EQ(lastChange(), (std::vector<uint8_t>{NET_ENTRY_SET_TURN, 7, 6, 6}));
  l.m_clientOut->SendQueued();
  l.TurnLengthHistoryReset();
  l.m_turnLength = 2;
  memset(l.m_stall, 1, sizeof(l.m_stall));
  evaluate(true);
  EXPECT_EQ(lastChange(), (std::vector<uint8_t>{NET_ENTRY_SET_TURN, 4, 3, 4}));
  l.m_clientOut->SendQueued();

  // Lowering: more than 300 calm evaluations.
  l.TurnLengthHistoryReset();
  l.m_turnLength = 4;
  for (int i = 0; i < 300; ++i) evaluate(false);
  EXPECT_TRUE(l.m_clientOut->Queue().empty()) << int(lastChange()[1]) << " " << l.m_calmRuns << " " << l.m_countdown;
  evaluate(false);
  EXPECT_EQ(lastChange(), (std::vector<uint8_t>{NET_ENTRY_SET_TURN, 3, 3, 4}));
  l.m_clientOut->SendQueued();

  // Refused lowering: the length was raised from 3 four times and the last
  // raise is recent.
  l.TurnLengthHistoryReset();
  l.m_turnLength = 4;
  l.m_lengthBeforeChange = 3;
  l.m_raisedFrom[3] = 4;
  l.m_lastRaiseTime = clock;
  for (int i = 0; i < 301; ++i) evaluate(false);
  EXPECT_TRUE(l.m_clientOut->Queue().empty());
  EXPECT_EQ(l.m_raisedFrom[3], 4);
  // Three minutes on, an attempt only ages the counts.
  clock += 180000;
  l.m_countdown = 0;
  l.m_calmRuns = 300;
  evaluate(false);
  EXPECT_TRUE(l.m_clientOut->Queue().empty());
  EXPECT_EQ(l.m_raisedFrom[3], 3);
  // A change of game speed clears the history.
  l.m_stall[0] = 1;
  l.m_speedAtReset = 15;
  evaluate(false);
  EXPECT_EQ(l.m_stall[1], 0);
}

// ---------------------------------------------------------------- four peers

// A tiny world: a hash over its ticks and the commands it executed.
struct Peer {
  explicit Peer(int index, uint32_t timeoutMs = 0) : index(index) {
    NetPeerOptions options = Options();
    if (timeoutMs) {
      options.timeoutMinMs = timeoutMs;
      options.timeoutMaxMs = 2 * timeoutMs;
    }
    session.SetPeerOptions(options);
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
    session.m_callbacks.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) {
                                             static_cast<Peer*>(c)->result = code;
                                           }};
    lockstep.Attach(&session);
    lockstep.m_services.context = this;
    lockstep.m_services.execute = [](void* c, const uint8_t* bytes, uint32_t size, int32_t player) {
      static_cast<Peer*>(c)->Execute(bytes, size, player);
    };
    lockstep.m_services.gameTick = [](void* c) { return static_cast<Peer*>(c)->tick; };
    // Game players by sender, kept after a player left.
    lockstep.m_services.playerOf = [](void* c, DPNID sender) {
      auto& players = static_cast<Peer*>(c)->players;
      auto it = players.find(sender);
      return it == players.end() ? -1 : it->second;
    };
  }
  ~Peer() {
    lockstep.Detach();
    session.Close();
  }
  static uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0x100000001B3ull;
  }
  void Execute(const uint8_t* bytes, uint32_t size, int32_t player) {
    if (size == 4 && bytes[1] == 0xB0) burst.push_back(player * 256 + bytes[3]);
    uint64_t h = uint64_t(player) + 1;
    for (uint32_t i = 0; i < size; ++i) h = Mix(h, bytes[i]);
    log.push_back(Mix(uint64_t(tick), h));
    state = Mix(state, h);
  }
  // One main-loop tick.
  void LoopTick() {
    lockstep.SetLoopTick(loop);
    session.ProcessMessages();
    if (lockstep.MayStep() && tick < target) {
      // Orders at ticks of their own, through the real path.
      if ((tick * 7 + index * 13) % 23 == 0) {
        const uint8_t order[5] = {0x00, uint8_t(index), uint8_t(tick), uint8_t(tick >> 8), uint8_t(tick >> 16)};
        sentOrders += lockstep.SendGameMessage(order, sizeof(order));
      }
      state = Mix(state, uint64_t(tick));
      hashes.push_back(state);
      ++tick;
    }
    ++loop;
  }
  int index;
  CNetSession session;
  CNetLockstep lockstep;
  int32_t result = 1;
  uint32_t loop = 0;
  int32_t tick = 0;
  int32_t target = 0;
  uint64_t state = 0;
  int sentOrders = 0;
  std::vector<uint64_t> hashes;
  std::vector<uint64_t> log;
  std::vector<int32_t> burst;  // executed burst messages: player * 256 + number
  std::map<DPNID, int32_t> players;
};

// Hosts a game for `count` peers on 127.0.0.1 and starts it on every one.
void StartGame(std::vector<std::unique_ptr<Peer>>& peers, int count, double loss, uint32_t timeoutMs) {
  for (int i = 0; i < count; ++i) peers.push_back(std::make_unique<Peer>(i, timeoutMs));
  Peer& host = *peers[0];
  host.session.SetApplicationGuid(kBase, kPrint);
  ASSERT_EQ(host.session.Host(u"game", u"host", nullptr, 0, 0), 1);
  const uint8_t appData[1] = {0x01};
  ASSERT_EQ(host.session.SetHostApplicationData(appData, 1), 1);
  host.lockstep.CreateStreams();
  const uint16_t port = host.session.m_peer->BoundPort();
  for (int i = 1; i < count; ++i) {
    peers[i]->session.SetApplicationGuid(kBase, kPrint);
    ASSERT_EQ(peers[i]->session.SetupClient("127.0.0.1", port, nullptr, u"p", nullptr, 0), 1);
    ASSERT_EQ(peers[i]->session.EnumHosts(), 1);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto joined = [&] {
    for (int i = 1; i < count; ++i)
      if (peers[i]->result != 0) return false;
    for (auto& p : peers)
      if (p->session.m_mapDPID2Slot.size() < size_t(count)) return false;
    return true;
  };
  while (!joined() && std::chrono::steady_clock::now() < end) {
    for (auto& p : peers) p->session.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(joined());
  NetFaults faults;
  faults.loss = loss;
  for (auto& p : peers) {
    if (p.get() != &host) p->lockstep.CreateStreams();
    for (auto& q : peers) {
      p->session.SetPlayerIff(q->session.m_localDpnid, q->index);
      p->players[q->session.m_localDpnid] = q->index;
    }
    faults.seed = 300 + uint64_t(p->index);
    p->session.m_peer->SetFaults(faults);
    p->lockstep.GameStarted();
  }
}

// Runs the peers that have not left until each reached its target.
template <class F>
bool RunPeers(std::vector<std::unique_ptr<Peer>>& peers, std::vector<bool>& left, int seconds, F between) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    between();
    bool done = true;
    for (size_t i = 0; i < peers.size(); ++i) {
      if (left[i]) continue;
      peers[i]->LoopTick();
      done &= peers[i]->tick >= peers[i]->target;
    }
    if (done) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

#ifdef Z_SANITIZE
constexpr int32_t kTicks = 1500;  // the sanitizer build runs a shorter game
#else
constexpr int32_t kTicks = 10000;
#endif

TEST(NetLockstep, FourPeersUnderLossAgree) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(std::make_unique<Peer>(i));
  Peer& host = *peers[0];
  host.session.SetApplicationGuid(kBase, kPrint);
  ASSERT_EQ(host.session.Host(u"game", u"host", nullptr, 0, 0), 1);
  const uint8_t appData[1] = {0x01};
  ASSERT_EQ(host.session.SetHostApplicationData(appData, 1), 1);
  host.lockstep.CreateStreams();
  const uint16_t port = host.session.m_peer->BoundPort();
  for (int i = 1; i < 4; ++i) {
    peers[i]->session.SetApplicationGuid(kBase, kPrint);
    ASSERT_EQ(peers[i]->session.SetupClient("127.0.0.1", port, nullptr, u"p", nullptr, 0), 1);
    ASSERT_EQ(peers[i]->session.EnumHosts(), 1);
  }
  auto pumpUntil = [&](auto done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      for (auto& p : peers) p->session.ProcessMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil([&] {
    for (int i = 1; i < 4; ++i)
      if (peers[i]->result != 0) return false;
    for (auto& p : peers)
      if (p->session.m_mapDPID2Slot.size() < 4) return false;
    return true;
  })) << peers[1]->result << " " << peers[1]->session.m_mapDPID2Slot.size() << " " << host.session.m_mapDPID2Slot.size();
  for (auto& p : peers) {
    if (p.get() != &host) p->lockstep.CreateStreams();
    // Game player i is peer i on every machine.
    for (auto& q : peers) p->session.SetPlayerIff(q->session.m_localDpnid, q->index);
  }
  NetFaults faults;
  faults.loss = 0.2;
  faults.reorder = 0.2;
  // A client started with another turn length (its console value): the
  // host's first marker sets every machine's.
  peers[2]->lockstep.SetTurnValues(9, 4, 4);
  for (auto& p : peers) {
    faults.seed = 100 + uint64_t(p->index);
    p->session.m_peer->SetFaults(faults);
    p->target = kTicks;
    p->lockstep.GameStarted();
  }
  const auto started = std::chrono::steady_clock::now();
  const auto end = started + std::chrono::seconds(120);
  bool done = false;
  while (!done && std::chrono::steady_clock::now() < end) {
    done = true;
    for (auto& p : peers) {
      p->LoopTick();
      done &= p->tick >= kTicks;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(done) << "ticks: " << peers[0]->tick << " " << peers[1]->tick << " " << peers[2]->tick << " "
                    << peers[3]->tick << ", players the host knows: " << host.session.m_mapDPID2Slot.size();
  size_t orders = 0;
  for (auto& p : peers) orders += size_t(p->sentOrders);
  printf("4 peers, %d ticks under 20%% loss: %.2f s, %zu orders, %u turns\n", kTicks, seconds, orders,
         host.lockstep.m_turns.releasedTurn);
  for (int i = 1; i < 4; ++i) {
    ASSERT_EQ(peers[i]->hashes.size(), host.hashes.size());
    for (size_t t = 0; t < host.hashes.size(); ++t) ASSERT_EQ(peers[i]->hashes[t], host.hashes[t]) << "tick " << t;
    // Logs agree up to the shortest (a peer may have executed one more turn).
    const size_t n = std::min(peers[i]->log.size(), host.log.size());
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(peers[i]->log[k], host.log[k]) << "entry " << k;
  }
  EXPECT_GT(host.log.size(), orders / 2);
  g_NetCommandCompression = 0;
}

// The host leaves in the middle of a game: the oldest player takes over,
// learns every player's count, fills the gaps, and the game goes on with
// the same ticks and commands everywhere.
TEST(NetLockstep, HostLeavesAndTheOthersGoOn) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  std::vector<std::unique_ptr<Peer>> peers;
  // A survivor whose notice of the departure was lost learns of it by the
  // layer's timeout.
  StartGame(peers, 4, 0.05, 3000);
  if (HasFatalFailure()) return;
  std::vector<bool> left(4, false);
  for (auto& p : peers) p->target = 900;
  // The host leaves at its tick 300 while the others play on.
  ASSERT_TRUE(RunPeers(peers, left, 60, [&] {
    if (!left[0] && peers[0]->tick >= 300) {
      peers[0]->session.Close();
      left[0] = true;
    }
  })) << "ticks " << peers[1]->tick << " " << peers[2]->tick << " " << peers[3]->tick;
  int hostIndex = 1;
  for (int i = 1; i < 4; ++i)
    if (peers[i]->session.m_flags & NET_HOST) hostIndex = i;
  Peer& next = *peers[hostIndex];
  for (int i = 1; i < 4; ++i) EXPECT_EQ(peers[i]->lockstep.m_migrations, 1u);
  for (int i = 1; i < 4; ++i) {
    if (i == hostIndex) continue;
    EXPECT_EQ(peers[i]->session.m_hostDpnid, next.session.m_localDpnid);
    ASSERT_EQ(peers[i]->hashes.size(), next.hashes.size());
    for (size_t t = 0; t < next.hashes.size(); ++t) ASSERT_EQ(peers[i]->hashes[t], next.hashes[t]) << "tick " << t;
    const size_t n = std::min(peers[i]->log.size(), next.log.size());
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(peers[i]->log[k], next.log[k]) << "entry " << k;
  }
  // Orders of every survivor were executed after the change.
  EXPECT_GT(next.log.size(), 20u);
  g_NetCommandCompression = 0;
}

// More game messages in one pass than the out-stream's queue holds (a burst
// of orders from dialogs and keys): the rest wait for the next passes and
// every one is carried out by every machine, in the order given, under loss.
TEST(NetLockstep, ABurstBeyondTheQueueIsNeverDropped) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  std::vector<std::unique_ptr<Peer>> peers;
  StartGame(peers, 2, 0.1, 0);
  if (HasFatalFailure()) return;
  std::vector<bool> left(2, false);
  for (auto& p : peers) p->target = 600;
  constexpr uint32_t kBurst = 3 * kNetOutQueueLimit + 7;
  bool given = false;
  ASSERT_TRUE(RunPeers(peers, left, 60, [&] {
    if (given || peers[1]->tick < 50) return;
    given = true;
    for (Peer* p : {peers[1].get(), peers[0].get()})
      for (uint32_t i = 0; i < kBurst; ++i) {
        const uint8_t order[4] = {0x00, 0xB0, uint8_t(p->index), uint8_t(i)};
        EXPECT_EQ(p->lockstep.SendGameMessage(order, sizeof order), 1) << i;
      }
  }));
  ASSERT_EQ(peers[0]->hashes, peers[1]->hashes);
  EXPECT_EQ(peers[0]->burst, peers[1]->burst);
  for (auto& p : peers) {
    EXPECT_TRUE(p->lockstep.m_outWaiting.empty());
    // Each sender's burst whole and in its order.
    std::vector<int32_t> mine;
    for (int32_t b : peers[0]->burst)
      if (b / 256 == p->index) mine.push_back(b % 256);
    ASSERT_EQ(mine.size(), kBurst) << "player " << p->index;
    for (uint32_t i = 0; i < kBurst; ++i) EXPECT_EQ(mine[i], int32_t(i));
  }
  g_NetCommandCompression = 0;
}

// A hostile player reports an impossible released turn count (once held
// the host's markers until he left) and another sends five incompressible
// 45,000-byte game messages (once no packet carried them and every machine
// stopped): the game runs on in step, the large messages run everywhere.
TEST(NetLockstep, HostilePeersDoNotStopTheGame) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  std::vector<std::unique_ptr<Peer>> peers;
  StartGame(peers, 3, 0, 0);
  if (HasFatalFailure()) return;
  std::vector<bool> left(3, false);
  for (auto& p : peers) p->target = 500;
  Peer& host = *peers[0];
  Peer& forger = *peers[2];
  std::vector<std::vector<uint8_t>> large;
  for (uint32_t i = 0; i < 5; ++i) {
    std::vector<uint8_t> m(45000);
    uint32_t x = 0x9E3779B9u * (i + 1);
    for (uint8_t& b : m) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    m[0] = 0x00;
    large.push_back(m);
  }
  int forged = 0;
  bool sentLarge = false;
  ASSERT_TRUE(RunPeers(peers, left, 90, [&] {
    if (forger.tick >= 50 + 40 * forged && forged < 3) {
      ++forged;
      forger.session.Lock();
      const int64_t last = forger.lockstep.m_clientOut->LastEntry();
      const std::vector<uint8_t> p =
          Packet(11, uint32_t(std::max<int64_t>(last, 0)), {{NET_ENTRY_KEEPALIVE}}, 0, 0x7FFFFFFF);
      forger.session.Unlock();
      forger.session.SendTo(p.data(), uint32_t(p.size()), host.session.m_localDpnid);
    }
    if (!sentLarge && peers[1]->tick >= 100) {
      sentLarge = true;
      for (const auto& m : large) EXPECT_EQ(peers[1]->lockstep.SendGameMessage(m.data(), uint32_t(m.size())), 1);
    }
  })) << "ticks " << peers[0]->tick << " " << peers[1]->tick << " " << peers[2]->tick;
  EXPECT_GE(host.lockstep.m_refusedCounts, 1u);
  for (int slot = 0; slot < kNetSlotCount; ++slot)
    EXPECT_LE(host.lockstep.m_turns.reportedTurn[slot], int64_t(host.lockstep.m_hostOut->Markers()));
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(peers[i]->hashes, host.hashes);
    // The last turn may have run on one machine only.
    const size_t n = std::min(peers[i]->log.size(), host.log.size());
    EXPECT_GT(n, 5u);
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(peers[i]->log[k], host.log[k]) << "peer " << i << " entry " << k;
  }
  EXPECT_GE(peers[1]->lockstep.m_ownExecuted, peers[1]->lockstep.OwnSentUntil(101)) << "the large messages ran";
  // An entry no packet could carry is refused where it enters.
  const std::vector<uint8_t> oversize(kNetMaxEntrySize + 1, 0);
  EXPECT_EQ(peers[1]->lockstep.SendGameMessage(oversize.data(), uint32_t(oversize.size())), 0);
  g_NetCommandCompression = 0;
}

// Game messages of zeros cost little on the wire; the client in-stream
// lets the oldest go past its entry and byte bounds, keeps their places
// and counts the turn markers among them for a migration.
TEST(NetLockstep, InStreamHistoryIsBounded) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  Hosted h;
  const DPNID host = h.session.m_localDpnid;
  CCommandStreamIn& client = *h.lockstep.m_clientIn;
  const std::vector<uint8_t> zeros(kNetMaxEntrySize, 0);
  const uint32_t kLarge = uint32_t(kNetHistoryKeepBytes / zeros.size()) + 20;
  const uint32_t total = kLarge + uint32_t(kNetHistoryKeepEntries);
  for (uint32_t n = 0; n < total; ++n) {
    std::vector<uint8_t> entry = n < kLarge ? zeros : std::vector<uint8_t>{0x00, uint8_t(n)};
    if (n % 10 == 0) entry = {NET_ENTRY_TURN};
    const std::vector<uint8_t> p = Packet(12, n, {entry}, host);
    client.OnPacket(host, 0, p.data(), uint32_t(p.size()));
    client.m_ring.clear();
  }
  ASSERT_EQ(client.Count(), total);
  ASSERT_EQ(client.History().size(), size_t(total)) << "entries keep their numbers";
  size_t live = 0, bytes = 0;
  uint32_t liveMarkers = 0;
  for (const NetCommandRef& r : client.History()) {
    if (!r) continue;
    ++live;
    bytes += r->bytes.size();
    liveMarkers += NetIsTurnMarker(r->bytes);
  }
  EXPECT_LE(live, kNetHistoryKeepEntries);
  EXPECT_LE(bytes, kNetHistoryKeepBytes);
  EXPECT_TRUE(client.History().back());
  EXPECT_EQ(client.ReleasedMarkers() + liveMarkers, (total + 9) / 10);
  g_NetCommandCompression = 0;
}

// While a player joins: the third pause reason only from the host's own
// slot, no game message relayed once it is set (they wait for the join's
// end), and packets of another
// stream generation left behind.
TEST(NetLockstep, JoinPhaseRules) {
  KeepClientPortsFree();
  g_NetCommandCompression = 0;
  Hosted h;
  CNetLockstep& l = h.lockstep;
  CCommandStreamIn& in = *l.m_hostIn;
  const DPNID host = h.session.m_localDpnid;
  const auto forged = Packet(11, 0, {{NET_ENTRY_THIRD_SET}}, kClient);
  in.OnPacket(kClient, 1, forged.data(), uint32_t(forged.size()));
  EXPECT_FALSE(l.m_thirdPause);
  EXPECT_EQ(l.m_droppedEntries, 1u);
  const auto own = Packet(11, 0, {{NET_ENTRY_THIRD_SET}}, host);
  in.OnPacket(host, 0, own.data(), uint32_t(own.size()));
  EXPECT_TRUE(l.m_thirdPause);
  EXPECT_TRUE(l.m_joinFrozen);
  const auto order = Packet(11, 1, {{0x00, 0x42}}, kClient);
  in.OnPacket(kClient, 1, order.data(), uint32_t(order.size()));
  ASSERT_EQ(in.m_ring.size(), 1u);
  l.Deliver();
  EXPECT_TRUE(in.m_ring.empty());
  EXPECT_EQ(l.m_hostOut->QueueSize(), 0u) << "not relayed";
  ASSERT_EQ(l.m_joinHeld.size(), 1u) << "held for after the join";
  // The host's own new messages wait too, and nothing is lost when the
  // third reason clears: the held order is relayed first.
  const uint8_t mine[2] = {0x00, 0x44};
  EXPECT_EQ(l.SendGameMessage(mine, 2), 1);
  EXPECT_EQ(l.m_joinOutHeld.size(), 1u);
  const size_t queued = l.m_clientOut->QueueSize();
  l.PauseRequest(0, false, false, true);
  EXPECT_EQ(l.m_clientOut->QueueSize(), queued + 1) << "sent once the join ended";
  l.Deliver();
  EXPECT_TRUE(l.m_joinHeld.empty());
  EXPECT_EQ(l.m_hostOut->QueueSize(), 1u);
  // After a restart the packets of the old streams count for nothing.
  l.m_stateWord = 0x00400009;
  const auto stale = Packet(11, 2, {{0x00, 0x43}}, kClient);
  in.OnPacket(kClient, 1, stale.data(), uint32_t(stale.size()));
  EXPECT_EQ(in.LastEntry(1), 1);
  EXPECT_TRUE(in.m_ring.empty());
}

// The missing-commands form and its damaged variants.
TEST(NetLockstep, MissingCommandsForm) {
  Hosted h;
  CCommandStreamIn in(&h.lockstep, false);
  in.m_hostIds.push_back(h.session.m_localDpnid);
  h.session.m_hostDpnid = h.session.m_localDpnid;
  g_NetCommandCompression = 0;
  const auto p = Entries(2, 3, h.session.m_localDpnid);
  in.OnPacket(h.session.m_localDpnid, 0, p.data(), uint32_t(p.size()));
  ASSERT_EQ(in.Count(), 3u);
  std::vector<uint8_t> body;
  ASSERT_EQ(in.SaveHistory(1, 255, &body), 2u);
  std::vector<uint8_t> m = {15, 0, 0, 0, uint8_t(body.size()), uint8_t(body.size() >> 8), 2};
  m.insert(m.end(), body.begin(), body.end());
  m.push_back(0);
  std::vector<NetCommandRef> out;
  ASSERT_TRUE(NetDecodeMissingCommands(m.data(), uint32_t(m.size()), &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->bytes, Entry(1));
  auto damaged = [&](auto change) {
    std::vector<uint8_t> b = m;
    change(b);
    return NetDecodeMissingCommands(b.data(), uint32_t(b.size()), &out);
  };
  EXPECT_FALSE(damaged([](auto& b) { b.pop_back(); }));
  EXPECT_FALSE(damaged([](auto& b) { b[6] = 3; }));
  EXPECT_FALSE(damaged([](auto& b) { b[6] = 1; }));
  EXPECT_FALSE(damaged([](auto& b) { b[11] = 0xFF; }));
  EXPECT_FALSE(damaged([](auto& b) { b[11] = 0; b[12] = 0; }));
  EXPECT_FALSE(damaged([](auto& b) { b[0] = 14; }));
}

}  // namespace net_lockstep_test
