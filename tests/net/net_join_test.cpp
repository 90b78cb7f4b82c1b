// Joining a running game: the forms of the join messages, the trust rules,
// and sessions on 127.0.0.1 where a third machine joins a running game of
// two and then runs the same ticks, or is refused, cancelled or loses its
// host while it joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Misc/registry.h"
#include "net/net_join.h"
#include "net/net_lockstep.h"
#include "net/net_stream.h"
#include "tests/support/test_support.h"

namespace net_join_test {

// Each Machine passes this same pair to SetApplicationGuid, so host, guest and joiner present
// themselves as one application.
const GUID kBase = {0x0A0B0C1D, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xB0B0B0B1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr int32_t kPositions = 4;  // game players 0..3; two free for joiners
constexpr uint8_t kReady = 0x01;   // a game message: {kReady, player}

// Folds v into h so that the order of the calls counts: the same messages executed in another
// order end in another state. The tests rely on this when they compare one hash per tick instead
// of whole message lists.
uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0x100000001B3ull;
}

// A 5-byte order as one number.
uint64_t OrderKey(const uint8_t* bytes) {
  // Byte 0 becomes the lowest byte of the key. Machine 1's order for tick 307 (0x133) is {0x00, 1,
  // 0x33, 0x01, 0} and gives 0x01330100. Exactly five bytes are read, so callers check or fix the
  // size first.
  uint64_t key = 0;
  for (int i = 0; i < 5; ++i) key |= uint64_t(bytes[i]) << (8 * i);
  return key;
}

enum Answer { ACCEPT, REFUSE, ACCEPT_THEN_CANCEL };

// One machine: session, lock step, streams and a tiny game whose state
// mixes every tick and every executed message.
struct Machine {
  // The callbacks are plain functions that get the machine back through a void pointer, so a
  // Machine must stay at the address where it was built. A test that needs to end one early holds
  // it by unique_ptr.
  explicit Machine(int i) : index(i) {
    NetPeerOptions o;
    o.bindAddress = "127.0.0.1";
    o.timeoutMinMs = 30000;
    o.timeoutMaxMs = 60000;
    o.linkTimeoutMs = 15000;
    o.admitTimeoutMs = 15000;
    o.enumRetryMs = 60;
    session.SetPeerOptions(o);
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
    session.SetApplicationGuid(kBase, kPrint);
    // Codes are kept in order of arrival. A 0 is the successful connect; a later code tells how
    // the join ended, which is what Ended looks for.
    session.m_callbacks.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) {
                                             static_cast<Machine*>(c)->results.push_back(code);
                                           }};
    lockstep.Attach(&session);
    streams.Attach(&session);
    NetJoinAttach(&session);
    // Host and joiner share a process but not a directory, so the save that the joiner loads must
    // have come through the streams and can't be the host's own file.
    dir = ztest::TempDir() + "/join" + std::to_string(i);
    streams.m_sourceDir = dir;
    streams.m_outputDir = dir;
    // A finished transfer goes on with the slot it came from, because NetOnJoinSaveReceived
    // accepts a save from the host's slot alone.
    streams.m_callbacks = {this, nullptr, nullptr, [](void* c, int slot, const char* name) {
                             auto* m = static_cast<Machine*>(c);
                             NetOnJoinSaveReceived(&m->session, slot, name);
                           }};
    lockstep.m_services.context = this;
    lockstep.m_services.execute = [](void* c, const uint8_t* bytes, uint32_t size, int32_t player) {
      static_cast<Machine*>(c)->Execute(bytes, size, player);
    };
    lockstep.m_services.gameTick = [](void* c) { return static_cast<Machine*>(c)->tick; };
    NetJoinServices& g = session.m_joinServices;
    g.context = this;
    g.isPlayerActive = [](void*, int32_t p) { return p < kPositions ? 1 : 0; };
    // Marks positions 0 to 3 as taken with a 1. NetBuildGameInfo then leaves the free ones as 3,
    // while positions from 4 up stay 0, as isPlayerActive reports them inactive.
    g.fillDescription = [](void*, uint8_t* record) {
      for (int i = 0; i < kPositions; ++i) record[42 + i] = 1;
    };
    g.save = [](void* c, const char* name) { return static_cast<Machine*>(c)->Save(name); };
    g.load = [](void* c, const char* name) { return static_cast<Machine*>(c)->Load(name); };
    g.setLocalPlayer = [](void* c, int32_t player, int32_t) { static_cast<Machine*>(c)->localPlayer = player; };
    // The host sends the notice as a game message, so it travels through the lock step like an
    // order. When the host executes it, Execute calls ClearNewPlayer for that player. Other
    // machines return without sending, which keeps it to one message per join.
    g.sendJoinReady = [](void* c, int32_t player, int32_t) {
      auto* m = static_cast<Machine*>(c);
      if (!(m->session.m_flags & NET_HOST)) return;
      const uint8_t ready[2] = {kReady, uint8_t(player)};
      m->lockstep.SendGameMessage(ready, 2);
    };
    // Answers at once from within the callback. ACCEPT_THEN_CANCEL accepts first and cancels the
    // same player in the next call, so the cancel meets a join that has already been accepted.
    g.showJoinRequest = [](void* c, const char16_t*, DPNID dpnid) {
      auto* m = static_cast<Machine*>(c);
      ++m->requests;
      if (m->answer != ACCEPT_THEN_CANCEL) NetAnswerJoinRequest(&m->session, dpnid, m->answer == ACCEPT);
      else NetAnswerJoinRequest(&m->session, dpnid, 1), NetCancelJoiningPlayer(&m->session, dpnid);
    };
    g.showMessage = [](void* c, const char*, const char16_t*) { ++static_cast<Machine*>(c)->notices; };
    // Takes the first position marked 3 (free). With the host at 0 and the guest at 1, the joiner
    // asks for 2, the number the tests later expect as its player.
    g.openSetup = [](void* c, const uint8_t* record) {
      auto* m = static_cast<Machine*>(c);
      ++m->setups;
      if (m->idle) return;  // a joiner that never picks a position
      for (int i = 0; i < kNetJoinPositions; ++i)
        if (record[42 + i] == 3) {
          NetSelectJoinSlot(&m->session, i, 7);
          return;
        }
    };
  }
  // The join code and the lock step let go of the session before it closes, and the streams detach
  // after Close. The member order fits this: streams is declared before session and is therefore
  // destroyed after it.
  ~Machine() {
    NetJoinDetach(&session);
    lockstep.Detach();
    session.Close();
    streams.Detach();
  }
  // Runs for each message the lock step delivers. The hash starts from the player number, so the
  // same bytes credited to another player change the state. Ready messages have two bytes: they
  // enter log and state but not the set of executed orders.
  void Execute(const uint8_t* bytes, uint32_t size, int32_t player) {
    if (size == 2 && bytes[0] == kReady && (session.m_flags & NET_HOST)) session.ClearNewPlayer(bytes[1]);
    if (size == 5) executed.insert(OrderKey(bytes));
    uint64_t h = uint64_t(player) + 1;
    for (uint32_t i = 0; i < size; ++i) h = Mix(h, bytes[i]);
    log[tick].push_back(h);
    state = Mix(state, h);
  }
  // The whole game is two numbers, the next tick to run and the state before it, written as text.
  // The name arrives with backslashes, which are turned into slashes for the path. The longest
  // text, 11 + 1 + 20 characters, fits the buffer.
  int Save(const char* name) {
    std::string rel = name;
    for (char& ch : rel)
      if (ch == '\\') ch = '/';
    char text[64];
    snprintf(text, sizeof text, "%d %llu", tick, static_cast<unsigned long long>(state));
    ztest::WriteTextFile("join" + std::to_string(index) + "/" + rel, text);
    ++saves;
    return 1;
  }
  // Takes over tick and state and notes the tick as firstTick, from which the joiner's hashes can
  // be compared with the others'. Text without both numbers returns 0 and leaves the machine as it
  // was.
  int Load(const char* name) {
    std::string path = dir + "/" + name;
    for (char& ch : path)
      if (ch == '\\') ch = '/';
    const std::vector<uint8_t> bytes = ztest::ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    unsigned long long s = 0;
    int t = 0;
    if (sscanf(text.c_str(), "%d %llu", &t, &s) != 2) return 0;
    tick = t;
    state = s;
    firstTick = t;
    return 1;
  }
  // One pass: process messages, perhaps give an order, then run at most one game tick. The loop
  // counter advances on each pass, even while the game is paused or past its target.
  void LoopTick() {
    lockstep.SetLoopTick(loop++);
    session.ProcessMessages();
    // A player gives orders while the game is paused for a join too.
    if (lockstep.m_pauseState == 1 && lockstep.m_turns.releasedTurn > 0 && pausedOrders < 4 && loop % 5 == 0) {
      // At most four of these per machine, one on each fifth pass during a pause. The leading 0x01
      // tells them from tick orders, and the running count in byte 2 keeps them distinct in the
      // executed set.
      const std::vector<uint8_t> order = {0x01, uint8_t(index), uint8_t(pausedOrders++), 0, 0};
      lockstep.SendGameMessage(order.data(), 5);
      sent.push_back(order);
    }
    // MayStep stands first so that it is called on each pass, also when the target is reached.
    // With the two tests swapped, a machine waiting at its target would stop calling it.
    if (!lockstep.MayStep() || tick >= target) return;
    // Spreads the orders so that no two machines give one on the same tick: machine 0 at ticks 0,
    // 23, 46, machine 1 at 8, 31, 54 and machine 2 at 16, 39, 62. The tick goes into three bytes,
    // low byte first.
    if ((tick * 7 + index * 13) % 23 == 0) {
      const uint8_t order[5] = {0x00, uint8_t(index), uint8_t(tick), uint8_t(tick >> 8), uint8_t(tick >> 16)};
      lockstep.SendGameMessage(order, sizeof order);
      sent.emplace_back(order, order + 5);
    }
    // hashes[t] is the state after tick t. Messages executed before the increment are logged under
    // the tick that is about to run, so log and hashes use the same numbering.
    state = Mix(state, uint64_t(tick));
    hashes[tick] = state;
    ++tick;
  }
  // Both flags matter: a machine that still has NET_JOINING set doesn't count as joined, even if
  // the game is marked as running.
  bool Joined() const { return (session.m_flags & NET_GAME_RUNNING) && !(session.m_flags & NET_JOINING); }

  int index;
  CNetStreams streams;  // outlives the session
  CNetSession session;
  CNetLockstep lockstep;
  std::string dir;
  std::vector<int32_t> results;
  Answer answer = ACCEPT;
  int requests = 0, notices = 0, setups = 0, saves = 0;
  bool idle = false;
  int32_t localPlayer = -1;
  uint32_t loop = 0;
  // tick is the next tick to run and stops at target, while messages are still processed.
  // firstTick stays -1 on a machine that never loaded a save.
  int32_t tick = 0, target = 0, firstTick = -1;
  uint64_t state = 0;
  std::map<int32_t, uint64_t> hashes;
  std::map<int32_t, std::vector<uint64_t>> log;
  std::vector<std::vector<uint8_t>> sent;  // orders given, in order
  std::set<uint64_t> executed;  // the 5-byte orders, as OrderKey
  int pausedOrders = 0;
};

// Gives the state of each machine for a failed assertion: flags, turns, pause and freeze values,
// and the slots in use, which are those with a nonzero dpnid.
std::string Describe(std::vector<Machine*> machines) {
  std::string out;
  for (Machine* m : machines) {
    char line[256];
    const CNetLockstep& l = m->lockstep;
    snprintf(line, sizeof line,
             "\n  machine %d: flags %08x tick %d released %u host turn %u paused %d third %d frozen %d/%u ring %zu",
             m->index, m->session.m_flags, m->tick, l.m_turns.releasedTurn, l.m_turns.hostTurn, l.m_pauseState,
             int(l.m_thirdPause), int(l.m_joinFrozen), l.m_joinFreezeTurn, l.m_clientIn ? l.m_clientIn->RingSize() : 0);
    out += line;
    for (const NetSlot& n : m->session.m_slots)
      if (n.dpnid) {
        snprintf(line, sizeof line, " [%08x %x]", n.dpnid, n.flags);
        out += line;
      }
  }
  return out;
}

// The joiner heard how its join ended: a result other than the connect's.
bool Ended(const Machine& m) { return !m.results.empty() && m.results.back() != 0; }

void KeepClientPortsFree() { CRegistryKeyPair("Network").WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0); }

// Gives the machines turns on one thread until done() holds, which is tested after each full
// round, so all of them have had the same number of passes. Returns false when the time is up. The
// limit is real time, since the sessions' timeouts run in milliseconds.
template <class F>
bool RunMachines(std::vector<Machine*> machines, int seconds, F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    for (Machine* m : machines) m->LoopTick();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return false;
}

// Only starts the search for the host. The outcome reaches m.results during later RunMachines
// calls, so callers must keep both ends running and wait for it.
void Connect(Machine& m, uint16_t port) {
  ASSERT_EQ(m.session.SetupClient("127.0.0.1", port, nullptr, u"late", nullptr, 0), 1);
  ASSERT_EQ(m.session.EnumHosts(), 1);
}

// Two machines play; the host allows joining. Game player i is machine i.
void StartTwo(Machine& host, Machine& guest) {
  ASSERT_EQ(host.session.Host(u"game", u"host", nullptr, 0, 0), 1);
  const uint8_t open[1] = {0x01};
  ASSERT_EQ(host.session.SetHostApplicationData(open, 1), 1);
  host.lockstep.CreateStreams();
  Connect(guest, host.session.m_peer->BoundPort());
  // A connect result alone is not enough: the player numbers below need the identities of both
  // machines, so both maps must hold two entries first.
  ASSERT_TRUE(RunMachines({&host, &guest}, 30, [&] {
    return !guest.results.empty() && host.session.m_mapDPID2Slot.size() == 2 && guest.session.m_mapDPID2Slot.size() == 2;
  }));
  ASSERT_EQ(guest.results.back(), 0);
  guest.lockstep.CreateStreams();
  // Both machines must get the same numbering, host 0 and guest 1, before GameStarted, because the
  // player number is part of what Execute hashes.
  for (Machine* m : {&host, &guest}) {
    m->session.SetPlayerIff(host.session.m_localDpnid, 0);
    m->session.SetPlayerIff(guest.session.m_localDpnid, 1);
    m->session.m_flags |= NET_GAME_LAUNCHED;
    m->lockstep.GameStarted();
  }
  // Joiners now enter as late joiners.
  const uint8_t running[1] = {0x04};
  ASSERT_EQ(host.session.SetHostApplicationData(running, 1), 1);
  NetAllowJoinRunningGame(&host.session);
  NetAllowJoinRunningGame(&guest.session);
}

TEST(NetJoin, FinaliseAndOtherJoinersForms) {
  NetJoinFinalise f;
  f.old = {{0x00400001, 0}, {0x00400002, 1}};
  f.added = {{0x00400003, 2, 7}, {0x00400004, 3, -1}};
  const std::vector<uint8_t> good = NetEncodeJoinFinalise(f);
  ASSERT_EQ(good.size(), 16u + 12 * 4);
  NetJoinFinalise back;
  ASSERT_TRUE(NetDecodeJoinFinalise(good.data(), uint32_t(good.size()), &back));
  ASSERT_EQ(back.added.size(), 2u);
  EXPECT_EQ(back.added[1].value, -1);
  EXPECT_EQ(back.old[1].player, 1);
  // Offsets into the 64-byte message: old count at 4, new count at 8, mask at 12, then entries of
  // 12 bytes, the old ones at 16 and 28 and the new ones at 40 and 52. Within an entry the
  // identity comes first, then the player at +4 and the last word at +8. So 56 is the second
  // joiner's position, and a 2 there repeats the first one's.
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
    int resize;
  } damaged[] = {
      {"old count past the data", 4, 3, 0},
      {"old count of 2^32 - 1", 7, 0xFF, 0},
      {"no new players", 8, 0, 0},
      {"mask does not match", 12, 0x0D, 0},
      {"old player index 16", 20, 16, 0},
      {"old entry without its end word", 24, 0, 0},
      {"new position outside 0..14", 44, 15, 0},
      {"two joiners at one position", 56, 2, 0},
      {"identity zero", 40, 0, 0},
      {"one byte short", 0, 0, -1},
      {"one byte more", 0, 0, 1},
  };
  for (const auto& d : damaged) {
    // Each case damages a fresh copy in one way. The identity needs all four bytes cleared:
    // zeroing just the low byte of 0x00400003 would leave 0x00400000, which is not zero.
    std::vector<uint8_t> b = good;
    if (d.resize) b.resize(size_t(int(b.size()) + d.resize));
    else if (d.at == 40) std::fill(b.begin() + 40, b.begin() + 44, 0);
    else b[d.at] = d.value;
    EXPECT_FALSE(NetDecodeJoinFinalise(b.data(), uint32_t(b.size()), &back)) << d.name;
  }
  // Little-endian words: 0x00050011 with the sub-message number 5 in its upper half, the count 2,
  // then two identities. A count of 3 would need 20 bytes where there are 16.
  std::vector<uint8_t> others = {0x11, 0, 5, 0, 2, 0, 0, 0, 3, 0, 0x40, 0, 4, 0, 0x40, 0};
  std::vector<DPNID> ids;
  ASSERT_TRUE(NetDecodeOtherJoiners(others.data(), uint32_t(others.size()), &ids));
  EXPECT_EQ(ids, (std::vector<DPNID>{0x00400003, 0x00400004}));
  others[4] = 9;
  EXPECT_FALSE(NetDecodeOtherJoiners(others.data(), uint32_t(others.size()), &ids)) << "more than eight";
  others[4] = 3;
  EXPECT_FALSE(NetDecodeOtherJoiners(others.data(), uint32_t(others.size()), &ids)) << "count past the data";
}

// The name comes from another machine. Letter case is ignored, but the file must lie directly in
// the InternetTemp folder, end in .sav and have something before the extension. Subfolders and
// ".." are refused, so a name can't lead elsewhere.
TEST(NetJoin, JoinSaveNames) {
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {"Download\\InternetTemp\\DynamicConnect1.sav", true},
      {"download\\internettemp\\DynamicConnect12_3.SAV", true},
      {"Download\\InternetTemp\\Sub\\DynamicConnect1.sav", false},
      {"Download\\InternetTemp\\..\\x.sav", false},
      {"Download\\Levels\\DynamicConnect1.sav", false},
      {"Download\\InternetTemp\\DynamicConnect1.zco", false},
      {"Download\\InternetTemp\\.sav", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NetIsJoinSaveName(c.name), c.taken) << c.name;
}

// The host's description marks free positions; a joiner's choice of a
// taken position only brings fresh game information; sub-messages 4-6
// count only from the host and 1-3 only from a joining player.
TEST(NetJoin, GameInfoAndTrustRules) {
  KeepClientPortsFree();
  Machine host(0);
  ASSERT_EQ(host.session.Host(u"game", u"host", nullptr, 0, 0), 1);
  CNetSession& s = host.session;
  s.SetPlayerIff(s.m_localDpnid, 0);
  ASSERT_EQ(s.GetLocalSlot(), 0);
  s.m_slots[0].flags = SLOT_ACTIVE | SLOT_HOST | SLOT_LOCAL;
  const DPNID joiner = 0x00400077, other = 0x00400078;
  // The slots are filled by hand, with no real joiners behind them. Slot 1 has been accepted and
  // sent its description but hasn't chosen; slot 2 has already chosen position 2. The map entries
  // are needed as well, so that the identities lead to their slots.
  s.m_slots[1] = NetSlot{joiner, SLOT_CREATED | SLOT_JOINING | SLOT_JOIN_ACCEPTED | SLOT_JOIN_CONNECTED | SLOT_INFO_SENT, u"j"};
  s.m_slots[2] = NetSlot{other, SLOT_CREATED | SLOT_JOINING | SLOT_POSITION_CHOSEN, u"o", 2};
  s.m_mapDPID2Slot[joiner] = 1;
  s.m_mapDPID2Slot[other] = 2;
  uint8_t record[kNetJoinInfoSize];
  // From here to Unlock the join functions are called directly instead of through ProcessMessages,
  // so the test holds the session's lock itself.
  s.Lock();
  ASSERT_EQ(NetBuildGameInfo(&s, record), 1);
  EXPECT_EQ(record[42 + 0], 1) << "the host plays 0";
  EXPECT_EQ(record[42 + 1], 3);
  EXPECT_EQ(record[42 + 2], 1) << "another joiner chose 2";
  EXPECT_EQ(record[42 + 4], 0) << "no such position";
  // Bytes 80 to 82 carry the low 24 bits of the identity of the joiner that chose position 2:
  // 0x78, 0x00, 0x40.
  EXPECT_EQ(record[72 + 8] | record[73 + 8] << 8 | record[74 + 8] << 16, int(other & 0xFFFFFF));
  EXPECT_EQ(s.FindFreeSlotForJoin(), 3) << "1 and 2 go to the joins in progress";
  // Builds a message of little-endian words. The sub-message number is the upper half of the
  // first: 0x00020011 is a position choice, followed by the position and a second value.
  auto message = [](uint32_t word, std::vector<int32_t> rest) {
    std::vector<uint8_t> m;
    for (uint32_t v : std::vector<uint32_t>{word}) m.insert(m.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    for (int32_t r : rest) m.insert(m.end(), {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24)});
    return m;
  };
  // Position 2 is taken: fresh information, no choice.
  auto m = message(0x00020011, {2, 0});
  NetOnJoinMessage(s, 1, joiner, m.data(), uint32_t(m.size()));
  EXPECT_EQ(s.m_slots[1].flags & (SLOT_INFO_SENT | SLOT_POSITION_CHOSEN), 0u);
  // The refused choice cleared this flag so that the description goes out again. Setting it by
  // hand stands for that second sending and puts the joiner back where it may choose.
  s.m_slots[1].flags |= SLOT_INFO_SENT;
  m = message(0x00020011, {99, 0});
  NetOnJoinMessage(s, 1, joiner, m.data(), uint32_t(m.size()));
  EXPECT_EQ(s.m_slots[1].flags & SLOT_POSITION_CHOSEN, 0u) << "outside 0..14";
  s.m_slots[1].flags |= SLOT_INFO_SENT;
  m = message(0x00020011, {1, 5});
  NetOnJoinMessage(s, 1, joiner, m.data(), uint32_t(m.size()));
  EXPECT_EQ(s.m_slots[1].flags & SLOT_POSITION_CHOSEN, uint32_t(SLOT_POSITION_CHOSEN));
  EXPECT_EQ(s.m_slots[1].chosenIndex, 1);
  // "Loaded" before a save was sent counts for nothing.
  m = message(0x00030011, {});
  NetOnJoinMessage(s, 1, joiner, m.data(), uint32_t(m.size()));
  EXPECT_EQ(s.m_slots[1].flags & SLOT_GAME_LOADED, 0u);
  // A finalise from a player, not the host, changes nothing.
  NetJoinFinalise f;
  f.added = {{joiner, 1, 5}};
  const auto fin = NetEncodeJoinFinalise(f);
  NetOnJoinMessage(s, 1, joiner, fin.data(), uint32_t(fin.size()));
  EXPECT_EQ(s.IffOfDpnid(joiner), -1);
  EXPECT_EQ(s.m_slots[1].flags & SLOT_ACTIVE, 0u);
  // A playing slot's "connected" is not a joiner's.
  s.m_slots[3] = NetSlot{0x00400079, SLOT_ACTIVE, u"p"};
  s.m_mapDPID2Slot[0x00400079] = 3;
  m = message(0x00010011, {});
  NetOnJoinMessage(s, 3, 0x00400079, m.data(), uint32_t(m.size()));
  EXPECT_EQ(s.m_slots[3].flags & SLOT_JOIN_CONNECTED, 0u);
  s.Unlock();
  // A client takes no save from anyone but the host, and none while not joining.
  Machine client(1);
  client.session.m_flags |= NET_JOINING;
  client.session.m_hostDpnid = joiner;
  client.session.m_slots[0] = NetSlot{joiner, SLOT_CREATED, u"h"};
  client.session.m_slots[1] = NetSlot{other, SLOT_CREATED, u"x"};
  client.session.m_mapDPID2Slot[joiner] = 0;
  client.session.m_mapDPID2Slot[other] = 1;
  EXPECT_EQ(NetOnJoinSaveReceived(&client.session, 1, "Download\\InternetTemp\\DynamicConnect1.sav"), 0);
  EXPECT_EQ(NetOnJoinSaveReceived(&client.session, 0, "Download\\InternetTemp\\DynamicConnect1.sav"), 1);
  // The accepted save left its name here. Clearing it, together with the joining flag, makes the
  // last call differ from the accepted one by the missing NET_JOINING.
  client.session.m_joinSaveName.clear();
  client.session.m_flags &= ~NET_JOINING;
  EXPECT_EQ(NetOnJoinSaveReceived(&client.session, 0, "Download\\InternetTemp\\DynamicConnect1.sav"), 0);
}

// A third machine joins a game of two under loss, loads the host's save
// and from then on runs the same ticks with the same messages.
TEST(NetJoin, ThirdMachineJoinsAndStaysInStep) {
  KeepClientPortsFree();
  g_NetCommandCompression = 1;
  Machine host(0), guest(1), late(2);
  StartTwo(host, guest);
  // A fatal assertion inside StartTwo returns from that helper alone, so the test has to stop
  // itself here.
  if (HasFatalFailure()) return;
  NetFaults lossy;
  lossy.loss = 0.05;
  for (Machine* m : {&host, &guest}) {
    // Seeds 40, 41 and 42 give each machine its own losses, so they don't all drop the same
    // packets in step. The joiner's own faults are set once it has joined.
    lossy.seed = 40 + uint64_t(m->index);
    m->session.m_peer->SetFaults(lossy);
    m->target = 1 << 30;  // until the join is done
  }
  ASSERT_TRUE(RunMachines({&host, &guest}, 30, [&] { return host.tick >= 150 && guest.tick >= 150; }));
  late.target = 1 << 30;
  Connect(late, host.session.m_peer->BoundPort());
  // A second result means that the join has ended without success, so waiting stops early and the
  // next assertion reports the code.
  ASSERT_TRUE(RunMachines({&host, &guest, &late}, 60, [&] { return late.Joined() || late.results.size() > 1; }))
      << Describe({&host, &guest, &late});
  ASSERT_TRUE(late.Joined()) << "result " << late.results.back();
  lossy.seed = 42;
  late.session.m_peer->SetFaults(lossy);
  EXPECT_EQ(late.localPlayer, 2);
  EXPECT_EQ(host.requests, 1);
  EXPECT_EQ(host.saves, 1);
  EXPECT_GT(guest.notices, 0) << "the others are told of the request";
  // Counted from the tick in the save, not from the current one, so the comparison covers 1200
  // ticks that all three machines run.
  const int32_t end = late.firstTick + 1200;
  for (Machine* m : {&host, &guest, &late}) m->target = end;
  ASSERT_TRUE(RunMachines({&host, &guest, &late}, 90, [&] { return host.tick >= end && guest.tick >= end && late.tick >= end; }))
      << host.tick << " " << guest.tick << " " << late.tick << Describe({&host, &guest, &late});
  // Every machine paused at the same tick and the joiner started from it.
  ASSERT_GT(late.firstTick, 150);
  for (int32_t t = late.firstTick; t < end; ++t) {
    ASSERT_EQ(late.hashes[t], host.hashes[t]) << "tick " << t;
    ASSERT_EQ(guest.hashes[t], host.hashes[t]) << "tick " << t;
  }
  for (int32_t t = 0; t < late.firstTick; ++t) ASSERT_EQ(guest.hashes[t], host.hashes[t]) << "tick " << t;
  // The joined player's orders ran everywhere, for player 2.
  size_t lateOrders = 0;
  // Counts what the joiner executed from the join tick on, whoever gave the order. Each machine
  // gives one in 23 ticks, about 52 in 1200, so 20 is a low bar.
  for (const auto& entry : late.log) lateOrders += entry.first >= late.firstTick ? entry.second.size() : 0;
  EXPECT_GT(lateOrders, 20u);
  // At the join tick the host ran the last commands before the save too.
  for (const auto& entry : host.log) {
    // Past the end machines that wait for the others still run turns.
    if (entry.first < late.firstTick || entry.first >= end) continue;
    // Messages the host ran at the join tick before saving are already part of the saved state. If
    // it ran p, q and r there and saved after q, the joiner logs just r, so its list must match
    // the end of the host's. On later ticks the sizes must be equal, which makes this a comparison
    // of whole lists.
    const std::vector<uint64_t>& mine = late.log[entry.first];
    ASSERT_LE(mine.size(), entry.second.size()) << "tick " << entry.first;
    if (entry.first > late.firstTick) {
      ASSERT_EQ(mine.size(), entry.second.size()) << "tick " << entry.first;
    }
    ASSERT_TRUE(std::equal(mine.begin(), mine.end(), entry.second.end() - long(mine.size()))) << "tick " << entry.first;
  }
  // No order was lost to the join: those given while the host held the
  // relay or while the game paused for the join ran everywhere afterwards.
  for (Machine* from : {&host, &guest}) {
    int paused = 0;
    for (const std::vector<uint8_t>& order : from->sent) {
      // For tick orders this is the tick in bytes 2 to 4; for orders given during a pause it is
      // their count. That is why the cut-off for the last 100 ticks tests byte 0 first. The
      // executed set shows that an order ran, not how often.
      const int32_t at = order[2] | order[3] << 8 | order[4] << 16;
      if (order[0] == 0x00 && at >= end - 100) continue;  // may still be on the way
      paused += order[0] == 0x01;
      EXPECT_TRUE(host.executed.count(OrderKey(order.data()))) << "machine " << from->index << " order " << int(order[0]) << "/" << at;
      EXPECT_TRUE(guest.executed.count(OrderKey(order.data()))) << "machine " << from->index << " order " << int(order[0]) << "/" << at;
    }
    EXPECT_GT(paused, 0) << "machine " << from->index << " gave orders during the join";
  }
  EXPECT_TRUE(host.lockstep.m_joinHeld.empty());
  EXPECT_FALSE(host.lockstep.m_thirdPause) << "the join phase ended";
  EXPECT_EQ(host.session.IffOfDpnid(late.session.m_localDpnid), 2);
  EXPECT_EQ(guest.session.IffOfDpnid(late.session.m_localDpnid), 2);
  g_NetCommandCompression = 0;
}

// Refused and cancelled joins end with their results; the two go on.
TEST(NetJoin, RefusedCancelledAndHostLostJoins) {
  KeepClientPortsFree();
  const struct {
    const char* name;
    Answer answer;
    bool hostLeaves;
    int32_t result;
    bool idle = false;
  } cases[] = {
      {"refused", REFUSE, false, NET_RESULT_JOIN_REFUSED},
      {"cancelled", ACCEPT_THEN_CANCEL, false, NET_RESULT_JOIN_CANCELED},
      {"host lost", ACCEPT, true, NET_RESULT_HOST_LOST},
      // It would hold the game paused for as long as it stays: the join's
      // time limit ends it.
      {"idle joiner", ACCEPT, false, NET_RESULT_JOIN_CANCELED, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointer so that the host-lost case can destroy it in the middle of the test while
    // guest and joiner go on running.
    auto host = std::make_unique<Machine>(0);
    Machine guest(1), late(2);
    host->answer = c.answer;
    late.idle = c.idle;
    // Shortens the limit to two seconds, well inside the 30 seconds the test waits for the join to
    // end.
    if (c.idle) host->session.m_joinTimeLimitMs = 2000;
    StartTwo(*host, guest);
    if (HasFatalFailure()) return;
    host->target = guest.target = 1000000;
    ASSERT_TRUE(RunMachines({host.get(), &guest}, 30, [&] { return host->tick >= 60; }));
    Connect(late, host->session.m_peer->BoundPort());
    if (c.hostLeaves) {
      // The host goes once the joiner has its description.
      ASSERT_TRUE(RunMachines({host.get(), &guest, &late}, 30, [&] { return late.setups > 0; }));
      // Runs the destructor, which closes the session. From here on host is null and must stay out
      // of the lists passed to RunMachines.
      host.reset();
      ASSERT_TRUE(RunMachines({&guest, &late}, 30, [&] { return Ended(late); }));
    } else {
      ASSERT_TRUE(RunMachines({host.get(), &guest, &late}, 30, [&] { return Ended(late); }))
          << Describe({host.get(), &guest, &late});
      EXPECT_FALSE(late.Joined());
      // The pause of the join phase ends and the two play on.
      const int32_t at = guest.tick;
      EXPECT_TRUE(RunMachines({host.get(), &guest}, 30, [&] { return guest.tick > at + 100 && host->tick > at + 100; }));
      // None of these joins got as far as a save: two ended at the request, and the idle joiner
      // never chose a position.
      EXPECT_EQ(host->saves, 0);
    }
    // A refusal can overtake the joiner's own connect result: then it is the
    // only one.
    std::string all;
    for (int32_t r : late.results) {
      all += ' ';
      all += std::to_string(r);
    }
    EXPECT_EQ(late.results.back(), c.result) << "results" << all;
    EXPECT_LE(late.results.size(), 2u);
    if (late.results.size() == 2) {
      EXPECT_EQ(late.results[0], 0);
    }
  }
}

// Leaving a session clears the downloaded join saves and nothing beside them.
TEST(NetJoin, ClearJoinDownloads) {
  CNetSession s;
  CNetStreams streams;
  streams.Attach(&s);
  streams.m_outputDir = ztest::TempDir() + "/clear";
  ztest::WriteTextFile("clear/Download/InternetTemp/DynamicConnect1.sav", "x");
  ztest::WriteTextFile("clear/Download/InternetTemp/InternetDownload.tmp", "x");
  ztest::WriteTextFile("clear/Download/Levels/Kept.lnd", "x");
  // The result is the number of files removed: the save and the .tmp beside it. The second call
  // finds nothing left and returns 0, so clearing twice does no harm.
  EXPECT_EQ(NetClearJoinDownloads(&s), 2);
  EXPECT_EQ(ztest::ReadFile(ztest::TempDir() + "/clear/Download/Levels/Kept.lnd").size(), 1u);
  EXPECT_EQ(NetClearJoinDownloads(&s), 0);
  streams.Detach();
}

}  // namespace net_join_test
