// The session over real peers on 127.0.0.1 (several sessions in this
// process), and the receive path fed directly with damaged messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Misc/error.h"
#include "engine/Misc/registry.h"
#include "net/net_session.h"
#include "tests/support/udp_relay.h"

namespace net_session_test {

const GUID kBase = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xA0A0A0A0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kOtherPrint = {0xA0A0A0A0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

struct Seen {
  std::string what;  // "create", "destroy", "result", "text", "list", "host"
  int slot = 0;
  int32_t code = 0;
  std::u16string name;
};

// One session with every callback recorded.
class Member {
 public:
  explicit Member(const NetFaults& faults = NetFaults(), void (*tune)(NetPeerOptions&) = nullptr) {
    NetPeerOptions options;
    options.bindAddress = "127.0.0.1";
    // Generous: eight sessions share a loaded machine (sanitizers, parallel
    // tests), and leaving here is an explicit close, not a timeout.
    options.timeoutMinMs = 5000;
    options.timeoutMaxMs = 10000;
    options.linkTimeoutMs = 15000;
    options.admitTimeoutMs = 15000;
    options.enumRetryMs = 60;
    options.faults = faults;
    if (tune) tune(options);
    session.SetPeerOptions(options);
    auto& cb = session.m_callbacks;
    cb.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) { Self(c)->Add({"result", 0, code, {}}); }};
    cb.OnPlayerCreated = {this, [](int slot, const char16_t* name, void* c) { Self(c)->Add({"create", slot, 0, name}); }};
    cb.OnPlayerDestroyed = {this, [](int slot, const char16_t* name, void* c) { Self(c)->Add({"destroy", slot, 0, name}); }};
    cb.OnTextReceived = {this, [](int slot, const char16_t* text, void* c) { Self(c)->Add({"text", slot, 0, text}); }};
    cb.OnHostListChanged = {this, [](const NetHostEntry* e, void* c) { Self(c)->Add({"host", e ? 1 : -1, 0, e ? e->name : u""}); }};
    EXPECT_EQ(session.Init(1), 1);
    session.SelectServiceProvider(0);
  }
  ~Member() { session.Close(); }
  static Member* Self(void* c) { return static_cast<Member*>(c); }
  void Add(const Seen& s) {
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back(s);
  }
  std::vector<Seen> Seen_() {
    std::lock_guard<std::mutex> guard(mutex);
    return seen;
  }
  int Count(const std::string& what) {
    int n = 0;
    for (const Seen& s : Seen_()) n += s.what == what;
    return n;
  }
  int32_t Result() {
    for (const Seen& s : Seen_())
      if (s.what == "result") return s.code;
    return 1;
  }

  CNetSession session;
  std::mutex mutex;
  std::vector<Seen> seen;
};

// Runs every session's processing pass until the condition holds (bounded).
template <class F>
bool Pump(const std::vector<Member*>& members, F done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    for (Member* m : members) m->session.ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

NetFaults Lossy(uint64_t seed) {
  NetFaults f;
  f.seed = seed;
  f.loss = 0.05;
  f.reorder = 0.10;
  return f;
}

// Clients here share one machine with the host, so the game port must not
// become the client's own port.
void KeepClientPortsFree() {
  CRegistryKeyPair keys("Network");
  keys.WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
}

uint16_t HostOn(Member& host, const char16_t* password, const GUID& print = kPrint) {
  host.session.SetApplicationGuid(kBase, print);
  EXPECT_EQ(host.session.Host(u"game", u"host", password, 0, 0), 1);
  const uint8_t data[1] = {0x01};
  EXPECT_EQ(host.session.SetHostApplicationData(data, 1), 1);
  return host.session.m_peer->BoundPort();
}

void JoinByName(Member& m, uint16_t port, const char16_t* name, const char16_t* password, const GUID& print = kPrint) {
  m.session.SetApplicationGuid(kBase, print);
  ASSERT_EQ(m.session.SetupClient("127.0.0.1", port, nullptr, name, password, 0), 1);
  ASSERT_EQ(m.session.EnumHosts(), 1);
}

std::vector<std::string> g_lines;
std::mutex g_lineMutex;
void CaptureLine(const char* text) {
  std::lock_guard<std::mutex> guard(g_lineMutex);
  g_lines.push_back(text);
}

int g_registeredCalls = 0;
int g_registeredSlot = -9;
int Registered(int slot, const uint8_t*, uint32_t) {
  ++g_registeredCalls;
  g_registeredSlot = slot;
  return 7;
}


// Eight sessions under loss and reordering: named connects with a password,
// creation before the connect result, a refused password, a ninth player, a
// foreign data fingerprint, guaranteed messages, text and leave detection.
TEST(NetSession, EightSessionsUnderFaults) {
  KeepClientPortsFree();
  Member host(Lossy(1));
  const uint16_t port = HostOn(host, u"pw");
  ASSERT_EQ(host.session.m_flags & NET_HOST, uint32_t(NET_HOST));
  // The host's own slot exists right after hosting.
  EXPECT_EQ(host.session.m_localSlot, 0);

  std::vector<std::unique_ptr<Member>> joiners;
  std::vector<Member*> all = {&host};
  for (int i = 1; i < 8; ++i) {
    joiners.push_back(std::make_unique<Member>(Lossy(10 + i)));
    all.push_back(joiners.back().get());
    std::u16string name = u"p";
    name += char16_t(u'0' + i);
    JoinByName(*joiners.back(), port, name.c_str(), u"pw");
  }
  ASSERT_TRUE(Pump(all, [&] {
    for (auto& j : joiners)
      if (j->Count("result") == 0) return false;
    return true;
  }));
  for (auto& j : joiners) {
    ASSERT_EQ(j->Result(), 0);
    // Its own and the host's slot were announced before the result.
    int creates = 0;
    bool hostSeen = false;
    for (const Seen& s : j->Seen_()) {
      if (s.what == "result") break;
      if (s.what == "create") {
        ++creates;
        hostSeen |= s.name == u"host";
      }
    }
    EXPECT_GE(creates, 2);
    EXPECT_TRUE(hostSeen);
  }
  ASSERT_TRUE(Pump(all, [&] {
    for (Member* m : all)
      if (m->Count("create") != 8) return false;
    return true;
  }));

  // Refusals, each with its code.
  {
    Member wrong, ninth, foreign;
    JoinByName(wrong, port, u"w", u"nope");
    JoinByName(ninth, port, u"n", u"pw");
    JoinByName(foreign, port, u"f", u"pw", kOtherPrint);
    std::vector<Member*> pumped = all;
    pumped.insert(pumped.end(), {&wrong, &ninth, &foreign});
    ASSERT_TRUE(Pump(pumped, [&] { return wrong.Count("result") && ninth.Count("result") && foreign.Count("result"); }));
    EXPECT_EQ(wrong.Result(), int32_t(0x80158410));
    EXPECT_EQ(ninth.Result(), NET_RESULT_FULL);
    EXPECT_EQ(foreign.Result(), NET_RESULT_FAILED) << "a host of other game data is never found";
    EXPECT_EQ(foreign.session.HostList().size(), 0u);
  }

  // A registered message sent guaranteed to all reaches every session with
  // the sender's slot.
  ASSERT_EQ(NetRegisterHandler(0x00AA0010, Registered), 1);
  for (Member* m : all) m->session.RegisterHandler(0x00AA0010, Registered);
  g_registeredCalls = 0;
  const uint8_t message[6] = {0x10, 0x00, 0xAA, 0x00, 1, 2};
  ASSERT_EQ(joiners[2]->session.SendTo(message, sizeof(message), 0), 1);
  ASSERT_TRUE(Pump(all, [&] { return g_registeredCalls == 8; }));
  NetUnregisterHandler(0x00AA0010);
  // The handler gets the sender's slot as the receiving session numbers it.
  g_registeredCalls = 0;
  ASSERT_EQ(host.session.RegisterHandler(0x00AB0010, Registered), 1);
  const uint8_t toHost[4] = {0x10, 0x00, 0xAB, 0x00};
  ASSERT_EQ(joiners[2]->session.SendTo(toHost, sizeof(toHost), host.session.m_localDpnid), 1);
  ASSERT_TRUE(Pump(all, [&] { return g_registeredCalls == 1; }));
  EXPECT_EQ(g_registeredSlot, host.session.SlotOfDpnid(joiners[2]->session.m_localDpnid));

  // A member leaves: every other session reports its slot.
  const int leaverSlot = host.session.SlotOfDpnid(joiners[6]->session.m_localDpnid);
  joiners[6]->session.Close();
  all.pop_back();
  ASSERT_TRUE(Pump(all, [&] {
    for (Member* m : all)
      if (m->Count("destroy") != 1) return false;
    return true;
  }));
  for (const Seen& s : host.Seen_()) {
    if (s.what == "destroy") {
      EXPECT_EQ(s.slot, leaverSlot);
    }
  }
  EXPECT_EQ(host.session.GetSlotPlayerId(leaverSlot), 0u);
}

TEST(NetSession, TextAndBrowsing) {
  KeepClientPortsFree();
  Member host;
  const uint16_t port = HostOn(host, u"");
  Member other;
  HostOn(other, u"", kOtherPrint);

  // Browsing by name: the list names the host of this data only.
  Member browser;
  browser.session.SetApplicationGuid(kBase, kPrint);
  ASSERT_EQ(browser.session.SetupClient("127.0.0.1", port, nullptr, u"b", u"", 0), 1);
  browser.session.m_flags &= ~NET_CONNECT_ON_ENUM;
  ASSERT_EQ(browser.session.EnumHosts(), 1);
  ASSERT_TRUE(Pump({&host, &other, &browser}, [&] { return browser.Count("host") >= 2; }));
  for (const Seen& s : browser.Seen_()) {
    if (s.what == "host" && s.slot == 1) {
      EXPECT_EQ(s.name, u"game");
    }
  }
  ASSERT_EQ(browser.session.HostList().size(), 1u);
  NetHostEntry* entry = browser.session.HostList().front().get();
  ASSERT_EQ(browser.session.Connect(entry, u"b", u""), 1);
  ASSERT_TRUE(Pump({&host, &browser}, [&] { return browser.Count("result") == 1; }));
  EXPECT_EQ(browser.Result(), 0);
  EXPECT_EQ(browser.session.m_enumState & NET_ENUM_RUNNING, 0) << "connecting ends the enumeration";

  // Text to one slot and to all; a slot outside 0..7 means all. Text goes
  // unguaranteed, so it is sent again until it arrived.
  const int hostSlotAtBrowser = browser.session.SlotOfDpnid(browser.session.m_hostDpnid);
  auto got = [](Member& m, const char16_t* text) {
    for (const Seen& s : m.Seen_())
      if (s.what == "text" && s.name == text) return true;
    return false;
  };
  auto all = [&] { return got(browser, u"hello") && got(host, u"hello") && got(host, u"hi host"); };
  for (int round = 0; round < 100 && !all(); ++round) {
    if (!got(browser, u"hello") || !got(host, u"hello")) {
      ASSERT_EQ(host.session.SendText(8, u"hello"), 1);
    }
    if (!got(host, u"hi host")) {
      ASSERT_EQ(browser.session.SendText(hostSlotAtBrowser, u"hi host"), 1);
    }
    Pump({&host, &browser}, all, 100);
  }
  EXPECT_TRUE(got(host, u"hi host"));
  for (const Seen& s : browser.Seen_()) {
    if (s.what == "text") {
      EXPECT_EQ(s.name, u"hello");
    }
  }
  EXPECT_TRUE(got(host, u"hello")) << "a text to all reaches the sender too";
  EXPECT_EQ(host.session.GetPlayerLatency(host.session.m_localSlot), 0u) << "no latency to oneself";
  std::string url;
  EXPECT_EQ(host.session.GetLocalHostUrl(&url), 1);
  EXPECT_EQ(url, "udp://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(browser.session.GetLocalHostUrl(&url), 0);
}

TEST(NetSession, LockIsReentrantPerThread) {
  CNetSession s;
  s.Lock();  // before the lock exists: nothing
  s.Unlock();
  ASSERT_EQ(s.Init(0), 1);
  EXPECT_EQ(s.m_flags, uint32_t(NET_INITIALISED | NET_NO_NETWORK));
  EXPECT_EQ(s.m_peer, nullptr) << "no peer without network";
  s.Lock();
  s.Lock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    s.Lock();
    entered = true;
    s.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  s.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load()) << "the second thread waits until the depth is 0";
  s.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  s.Close();
  EXPECT_EQ(s.m_flags, 0u);
}

// Damaged or foreign messages never reach the queue and leave a log line.
TEST(NetSession, DamagedMessagesAreDroppedWithALogLine) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  const DPNID known = 0x400002;
  s.m_mapDPID2Slot[known] = 1;
  s.m_slots[1].dpnid = known;
  s.m_slots[1].flags = SLOT_ACTIVE;
  auto sink = DebugOutputSink;
  DebugOutputSink = CaptureLine;
  std::vector<uint8_t> oversize(kNetMaxMessageSize + 1, 0x10);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    DPNID sender;
  } cases[] = {
      {"short", {0x10, 0}, known},
      {"oversize", oversize, known},
      {"type 9", {9, 0, 0, 0}, known},
      {"type 200", {200, 0, 0, 0, 1}, known},
      {"text without terminator", {0, 0, 0, 0, 'a', 0}, known},
      {"text of odd length", {0, 0, 0, 0, 'a', 0, 0}, known},
      {"unknown sender", {0x10, 0, 0, 0}, 0x777},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> guard(g_lineMutex);
      g_lines.clear();
    }
    std::vector<uint8_t> bytes = c.bytes;
    NetMsgReceive m = {c.sender, nullptr, bytes.data(), uint32_t(bytes.size()), 0, DPNSEND_GUARANTEED};
    EXPECT_EQ(s.MessageHandler(DPN_MSGID_RECEIVE, &m), DPN_OK) << c.name;
    EXPECT_TRUE(s.m_receiveQueue.empty()) << c.name;
    std::lock_guard<std::mutex> guard(g_lineMutex);
    EXPECT_EQ(g_lines.size(), 1u) << c.name;
  }
  DebugOutputSink = sink;
  // A sound message is queued and keeps its buffer.
  std::vector<uint8_t> good = {0x10, 0, 0xAA, 0, 5};
  NetMsgReceive m = {known, nullptr, good.data(), uint32_t(good.size()), 0, DPNSEND_GUARANTEED};
  EXPECT_EQ(s.MessageHandler(DPN_MSGID_RECEIVE, &m), DPNSUCCESS_PENDING);
  EXPECT_EQ(s.m_receiveQueue.size(), 1u);
  s.Close();
}

// Dispatch by the low 16 bits of the first word.
TEST(NetSession, DispatchByType) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  static int calls;
  calls = 0;
  for (int t : {1, 6, 11, 12, 14, 17})
    s.m_hooks.typeHandler[t] = [](CNetSession&, int, DPNID, const uint8_t*, uint32_t) { ++calls; };
  const struct {
    const char* name;
    uint32_t word;
    int result;
    int calls;
  } cases[] = {
      {"join sub-message 5", 0x00050011, 1, 1},
      {"stream packet with a stream id", 0xF0F00001, 1, 1},
      {"type 11 with a high word", 0x0001000B, 1, 1},
      {"type 8 is ignored", 0x00000008, 0, 0},
      {"type 18 is ignored", 0x00000012, 0, 0},
      {"type 16 without a handler", 0x00330010, 0, 0},
      {"type 13 without a hook still counts as handled", 0x0000000D, 1, 0},
  };
  for (const auto& c : cases) {
    calls = 0;
    uint8_t data[4] = {uint8_t(c.word), uint8_t(c.word >> 8), uint8_t(c.word >> 16), uint8_t(c.word >> 24)};
    NetReceivedMessage record;
    record.data = data;
    record.size = 4;
    EXPECT_EQ(s.OnReceive(record), c.result) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
  }
  EXPECT_EQ(s.RegisterHandler(0x00330010, Registered), 1);
  EXPECT_EQ(s.RegisterHandler(0x00330010, Registered), 0);
  EXPECT_EQ(s.UnregisterHandler(0x00330010), 1);
  EXPECT_EQ(s.UnregisterHandler(0x00330010), 0);

  // Only the exact word 11 goes to its handler at once; the rest waits.
  s.m_mapDPID2Slot[5] = 2;
  uint8_t exact[4] = {11, 0, 0, 0};
  uint8_t high[4] = {11, 0, 1, 0};
  calls = 0;
  NetMsgReceive a = {5, nullptr, exact, 4, 0, 0};
  NetMsgReceive b = {5, nullptr, high, 4, 0, 0};
  s.MessageHandler(DPN_MSGID_RECEIVE, &a);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(s.m_receiveQueue.empty());
  s.MessageHandler(DPN_MSGID_RECEIVE, &b);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.m_receiveQueue.size(), 1u);
  s.Close();
}

// Messages from a peer that is not the host: a host-only word (set-up,
// start) is dropped, the host's own is taken; chat lines past the length
// limit or beyond a sender's rate are dropped.
TEST(NetSession, HostOnlyWordsAndChatLimits) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  const DPNID host = 0x400001, peer = 0x400002;
  for (int slot : {0, 1}) {
    const DPNID id = slot == 0 ? host : peer;
    s.m_mapDPID2Slot[id] = slot;
    s.m_slots[slot].dpnid = id;
    s.m_slots[slot].flags = SLOT_ACTIVE;
  }
  s.m_hostDpnid = host;
  static int starts, shared;
  starts = shared = 0;
  ASSERT_EQ(s.RegisterHandler(0x5A470010, [](int, const uint8_t*, uint32_t) { return ++starts; }, true), 1);
  ASSERT_EQ(s.RegisterHandler(0x00AC0010, [](int, const uint8_t*, uint32_t) { return ++shared; }), 1);
  auto deliver = [&](DPNID sender, std::vector<uint8_t> bytes) {
    NetReceivedMessage record;
    record.sender = sender;
    record.data = bytes.data();
    record.size = uint32_t(bytes.size());
    return s.OnReceive(record);
  };
  const std::vector<uint8_t> start = {0x10, 0x00, 0x47, 0x5A, 1};
  EXPECT_EQ(deliver(peer, start), 0) << "a forged start from a player";
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(deliver(host, start), 1);
  EXPECT_EQ(starts, 1);
  deliver(peer, {0x10, 0x00, 0xAC, 0x00});
  EXPECT_EQ(shared, 1) << "other words come from anyone";
  // After a migration the new host's words count, the old one's not.
  s.m_hostDpnid = peer;
  deliver(host, start);
  deliver(peer, start);
  EXPECT_EQ(starts, 2);
  ASSERT_EQ(s.UnregisterHandler(0x5A470010), 1);
  ASSERT_EQ(s.RegisterHandler(0x5A470010, [](int, const uint8_t*, uint32_t) { return ++starts; }), 1);
  deliver(host, start);
  EXPECT_EQ(starts, 3) << "unregistering forgets the host-only mark";

  static std::vector<size_t> lines;
  lines.clear();
  s.m_callbacks.OnTextReceived = {nullptr, [](int, const char16_t* text, void*) {
                                    lines.push_back(std::char_traits<char16_t>::length(text));
                                  }};
  auto chat = [](size_t characters) {
    std::vector<uint8_t> b(4 + 2 * characters + 2, 0);
    for (size_t i = 0; i < characters; ++i) b[4 + 2 * i] = 'a';
    return b;
  };
  deliver(peer, chat(30000));
  deliver(peer, chat(kNetChatMaxCharacters + 1));
  EXPECT_TRUE(lines.empty()) << "over-long lines";
  deliver(peer, chat(kNetChatMaxCharacters));
  EXPECT_EQ(lines, std::vector<size_t>{kNetChatMaxCharacters});
  for (int i = 0; i < 300; ++i) deliver(peer, chat(10));
  EXPECT_GE(lines.size(), size_t(kNetChatBurst));
  EXPECT_LE(lines.size(), size_t(kNetChatBurst) + 2) << "a flood from one player is cut to its rate";
  const size_t before = lines.size();
  deliver(host, chat(10));
  EXPECT_EQ(lines.size(), before + 1) << "another player's bucket is his own";
  s.Close();
}

TEST(NetSession, ConnectResultCodes) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  s.m_flags &= ~NET_NO_NETWORK;  // the pass reports results only with network
  static std::vector<int32_t> codes;
  codes.clear();
  s.m_callbacks.OnConnectResult = {nullptr, [](int32_t code, void*, const uint8_t*, uint32_t) { codes.push_back(code); }};
  uint8_t fullReply[24] = {};
  fullReply[4] = 1;
  const struct {
    const char* name;
    uint32_t extra;
    HRESULT_NET result;
    const uint8_t* reply;
    int32_t code;
  } cases[] = {
      {"wrong password", 0, DPNERR_INVALIDPASSWORD, nullptr, int32_t(0x80158410)},
      {"session full", 0, DPNERR_SESSIONFULL, nullptr, NET_RESULT_FULL},
      {"no free slot while joining", NET_JOINING, DPNERR_HOSTREJECTEDCONNECTION, fullReply, NET_RESULT_FULL},
      {"other failure", 0, DPNERR_TIMEDOUT, nullptr, NET_RESULT_FAILED},
  };
  for (const auto& c : cases) {
    codes.clear();
    s.m_flags |= NET_CONNECTING | c.extra;
    NetMsgConnectComplete m = {1, nullptr, c.result, c.reply, c.reply ? 24u : 0u};
    s.MessageHandler(DPN_MSGID_CONNECT_COMPLETE, &m);
    EXPECT_EQ(s.m_flags & (NET_CONNECTING | NET_JOINING), 0u) << c.name;
    s.ProcessMessages();
    ASSERT_EQ(codes.size(), 1u) << c.name;
    EXPECT_EQ(codes[0], c.code) << c.name;
  }
  s.m_flags |= NET_NO_NETWORK;
  s.Close();
}

// Answers from many hosts (a flood of forged answers, say): the browsing list
// keeps at most its cap; a listed host still refreshes its entry.
TEST(NetSession, FoundHostListIsCapped) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  NetAddress device;
  for (uint32_t i = 0; i < kNetMaxHostEntries + 40; ++i) {
    NetAppDesc desc;
    desc.instance.Data1 = i + 1;
    desc.sessionName = u"h";
    NetAddress sender;
    sender.AddComponent("hostname", std::u16string(u"127.0.0.1"));
    sender.AddComponent("port", 7000 + i);
    NetMsgEnumHostsResponse m = {&sender, &device, &desc, nullptr, 0, nullptr, 5};
    s.MessageHandler(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
  }
  ASSERT_EQ(s.HostList().size(), kNetMaxHostEntries);
  NetHostEntry* first = s.HostList().front().get();
  NetAppDesc again = first->desc;
  again.currentPlayers = 3;
  NetMsgEnumHostsResponse m = {&first->senderAddress, &device, &again, nullptr, 0, nullptr, 9};
  s.MessageHandler(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
  EXPECT_EQ(s.HostList().size(), kNetMaxHostEntries);
  EXPECT_EQ(first->desc.currentPlayers, 3u);
  EXPECT_EQ(first->latency, 9u);
  s.Close();
}

TEST(NetSession, VoiceTargets) {
  CNetSession s;
  ASSERT_EQ(s.Init(0), 1);
  for (int i = 0; i < 3; ++i) {
    s.m_slots[i].dpnid = DPNID(100 + i);
    s.m_slots[i].flags = SLOT_ACTIVE;
    s.m_mapDPID2Slot[100 + i] = i;
    s.m_mapDPID2IFF[100 + i] = i;
  }
  s.m_localDpnid = 100;
  EXPECT_EQ(s.ComputeVoiceTargets(0xFFFF, 0), (std::vector<DPNID>{101, 102}));
  EXPECT_EQ(s.ComputeVoiceTargets(0xFFFF, 0x4), (std::vector<DPNID>{101}));
  EXPECT_TRUE(s.ComputeVoiceTargets(0xFFFF, 0x1).empty()) << "a muted local player talks to nobody";
  EXPECT_EQ(s.VoiceSetTargets(0xFFFF), 0) << "no voice manager";
  // Slot lookups.
  s.m_slots[1].flags = SLOT_JOINING | SLOT_POSITION_CHOSEN;
  s.m_slots[1].chosenIndex = 5;
  s.m_mapDPID2IFF.erase(101);
  EXPECT_EQ(s.FindSlotByIff(5, 0), -1);
  EXPECT_EQ(s.FindSlotByIff(5, 1), 1);
  EXPECT_EQ(s.GetSlotPlayerId(8), 0u);
  EXPECT_EQ(s.GetSlotPlayerId(-1), 0u);
  s.Close();
}

TEST(NetSession, NatResolverAddress) {
  CNetSession s;
  const struct {
    const char* name;
    uint32_t use;
    const char* address;
    const char* password;
    const char16_t* resolver;  // null: none added
    bool userString;
  } cases[] = {
      {"off", 0, "nat.example", "", nullptr, false},
      {"no colon gets the default port", 1, "nat.example", "", u"nat.example:17172", false},
      {"a named port stays", 1, "nat.example:99", "secret", u"nat.example:99", true},
  };
  for (const auto& c : cases) {
    CRegistryKeyPair keys("Network");
    keys.WriteDword("ZendarNet_UseNATResolver", c.use);
    keys.WriteString("ZendarNet_NATResolverAddress", c.address);
    keys.WriteString("ZendarNet_NATResolverPassword", c.password);
    NetAddress address;
    s.AddNatResolver(&address);
    std::u16string resolver;
    EXPECT_EQ(address.GetComponent("natresolver", &resolver), c.resolver != nullptr) << c.name;
    if (c.resolver) {
      EXPECT_EQ(resolver, c.resolver) << c.name;
    }
    EXPECT_EQ(address.HasComponent("natresolveruserstring"), c.userString) << c.name;
  }
  CRegistryKeyPair("Network").WriteDword("ZendarNet_UseNATResolver", 0);
}

TEST(NetSession, ApplicationGuidMixesTheFingerprint) {
  CNetSession s;
  s.SetApplicationGuid(kBase, kPrint);
  uint8_t a[16], b[16], g[16];
  memcpy(a, &kBase, 16);
  memcpy(b, &kPrint, 16);
  memcpy(g, &s.m_applicationGuid, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g[i], uint8_t(a[i] ^ b[i]));
}

// A player who joins a running game stays joining and is not announced; once
// joining is no longer allowed the host refuses new connections.
TEST(NetSession, JoinWhileTheGameRuns) {
  KeepClientPortsFree();
  Member host;
  const uint16_t port = HostOn(host, u"");
  const uint8_t running[1] = {0x04};
  ASSERT_EQ(host.session.SetHostApplicationData(running, 1), 1);
  host.session.m_flags |= NET_GAME_LAUNCHED | NET_GAME_RUNNING | NET_JOIN_ALLOWED;
  Member late;
  JoinByName(late, port, u"late", u"");
  ASSERT_TRUE(Pump({&host, &late}, [&] { return late.Count("result") == 1; }));
  EXPECT_EQ(late.Result(), 0);
  EXPECT_EQ(late.session.m_flags & NET_JOINING, uint32_t(NET_JOINING));
  ASSERT_TRUE(Pump({&host, &late}, [&] { return host.session.SlotOfDpnid(late.session.m_localDpnid) >= 0; }));
  const int slot = host.session.SlotOfDpnid(late.session.m_localDpnid);
  EXPECT_EQ(host.session.m_slots[slot].flags & SLOT_JOINING, uint32_t(SLOT_JOINING));
  EXPECT_EQ(host.Count("create"), 1) << "the host itself only: a joining player is not announced";
  EXPECT_TRUE(Pump({&host, &late}, [&] { return host.session.m_replyBlocks.empty(); }, 2000))
      << "the connect reply block came back";

  host.session.m_flags &= ~NET_JOIN_ALLOWED;
  Member refused;
  JoinByName(refused, port, u"r", u"");
  ASSERT_TRUE(Pump({&host, &late, &refused}, [&] { return refused.Count("result") == 1; }));
  EXPECT_EQ(refused.Result(), NET_RESULT_FAILED);
}

// A departed player's slot keeps its player index until the game removed the
// player, and is not given to a newcomer meanwhile.
TEST(NetSession, DepartedSlotIsKeptUntilRemoved) {
  KeepClientPortsFree();
  Member host;
  const uint16_t port = HostOn(host, u"");
  auto first = std::make_unique<Member>();
  JoinByName(*first, port, u"a", u"");
  ASSERT_TRUE(Pump({&host, first.get()}, [&] { return first->Count("result") == 1 && host.Count("create") == 2; }));
  const DPNID firstId = first->session.m_localDpnid;
  const int firstSlot = host.session.SlotOfDpnid(firstId);
  host.session.SetPlayerIff(firstId, 3);
  first.reset();
  ASSERT_TRUE(Pump({&host}, [&] { return host.Count("destroy") == 1; }));
  EXPECT_EQ(host.session.m_slots[firstSlot].departedIff, 3);
  EXPECT_EQ(host.session.m_slots[firstSlot].dpnid, 0u);
  EXPECT_EQ(host.session.IffOfDpnid(firstId), -1);

  Member second;
  JoinByName(second, port, u"b", u"");
  ASSERT_TRUE(Pump({&host, &second}, [&] { return host.Count("create") == 3; }));
  EXPECT_NE(host.session.SlotOfDpnid(second.session.m_localDpnid), firstSlot);

  static std::vector<int32_t> left;
  left.clear();
  host.session.m_hooks.otherPlayerNumbers = [](int32_t* out, int) {
    out[0] = 3;
    return 1;
  };
  host.session.m_hooks.reportPlayerLeft = [](int32_t index) { left.push_back(index); };
  host.session.Lock();
  EXPECT_EQ(host.session.RemoveLeftPlayers(), 1);
  host.session.Unlock();
  EXPECT_EQ(left, std::vector<int32_t>{3});
  EXPECT_EQ(host.session.m_slots[firstSlot].departedIff, -1);
  EXPECT_EQ(second.session.RemoveLeftPlayers(), 0) << "only the host removes departed players";
}

// Two guests each send a line guaranteed and leave at once, through a relay
// whose delays reorder datagrams, while the host's main thread does not run:
// every line arrives (an unguaranteed one was often overtaken by the leave,
// or dropped with it), in the same pass as its sender's departure, and names
// the slot he had (his name is kept there).
TEST(NetSession, ALineSentJustBeforeLeavingArrivesAndNamesItsSender) {
  KeepClientPortsFree();
  Member host;
  const uint16_t port = HostOn(host, u"");
  udp_relay::Relay relay(port, 0, 1, 20);
  std::vector<std::unique_ptr<Member>> guests;
  for (const char16_t* name : {u"first", u"second"}) {
    guests.push_back(std::make_unique<Member>());
    JoinByName(*guests.back(), relay.FrontPort(), name, u"");
    ASSERT_TRUE(Pump({&host, guests.back().get()}, [&] {
      return guests.back()->Count("result") == 1 && host.Count("create") == int(guests.size()) + 1;
    }));
  }
  std::vector<int> slots;
  for (auto& g : guests) slots.push_back(host.session.SlotOfDpnid(g->session.m_localDpnid));
  ASSERT_TRUE(Pump({&host, guests[0].get(), guests[1].get()},
                   [&] { return (host.session.m_slots[slots[1]].flags & SLOT_ACTIVE) != 0; }));
  // Once nothing is in flight, each leave follows its line at once.
  Pump({&host, guests[0].get(), guests[1].get()}, [] { return false; }, 1500);
  for (size_t i = 0; i < guests.size(); ++i) {
    const std::u16string line = u"bye from " + std::u16string(i ? u"second" : u"first");
    ASSERT_EQ(guests[i]->session.SendTextGuaranteed(-1, line.c_str()), 1);
  }
  guests.clear();
  // Both departures reached the session before its next pass.
  auto departed = [&] {
    host.session.Lock();
    const bool both = (host.session.m_slots[slots[0]].flags & SLOT_DESTROYED) &&
                      (host.session.m_slots[slots[1]].flags & SLOT_DESTROYED);
    host.session.Unlock();
    return both;
  };
  ASSERT_TRUE(Pump({}, departed));
  ASSERT_TRUE(Pump({&host}, [&] { return host.Count("destroy") == 2; }));
  std::vector<std::pair<int, std::u16string>> lines;
  for (const Seen& s : host.Seen_())
    if (s.what == "text") lines.push_back({s.slot, s.name});
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    ASSERT_TRUE(line.first == slots[0] || line.first == slots[1]) << line.first;
    EXPECT_EQ(line.second, u"bye from " + host.session.m_slots[line.first].name);
  }
  EXPECT_NE(lines[0].first, lines[1].first);
}

// A named connect that found nobody reports -1 and can simply be started again.
TEST(NetSession, NamedConnectCanBeRetried) {
  KeepClientPortsFree();
  uint16_t port;
  {
    Member probe;
    port = HostOn(probe, u"");
  }
  Member client;
  JoinByName(client, port, u"c", u"");
  ASSERT_TRUE(Pump({&client}, [&] { return client.Count("result") == 1; }));
  EXPECT_EQ(client.Result(), NET_RESULT_FAILED);

  Member host;
  host.session.SetApplicationGuid(kBase, kPrint);
  ASSERT_EQ(host.session.Host(u"game", u"host", u"", port, 0), 1);
  const uint8_t data[1] = {1};
  ASSERT_EQ(host.session.SetHostApplicationData(data, 1), 1);
  client.seen.clear();
  JoinByName(client, port, u"c", u"");
  ASSERT_TRUE(Pump({&host, &client}, [&] { return client.Count("result") == 1; }));
  EXPECT_EQ(client.Result(), 0);
}

// Two guests reach the host through a relay that drops everything between
// them for a while: the second guest's link to the first fails at first and
// is tried again, and every session ends with all three players and a
// direct link between the guests. When the guests can never reach each
// other, the second guest's join fails after its last try, the first one
// names it as unlinked meanwhile, and nobody keeps it as a player.
TEST(NetSession, AGuestToGuestLinkThatFailsAtFirstIsTriedAgain) {
  KeepClientPortsFree();
  const struct {
    const char* name;
    int blockMs;
    bool joins;
  } cases[] = {
      {"blocked for the first tries", 2500, true},
      {"never reachable", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto quick = [](NetPeerOptions& o) {
      o.linkTimeoutMs = 1500;
      o.meshRetryMs = 200;
      o.meshLinkTries = 3;
    };
    Member host(NetFaults(), quick), one(NetFaults(), quick), two(NetFaults(), quick);
    const uint16_t port = HostOn(host, u"");
    udp_relay::Relay relay(port, 0, 1, 3);
    relay.BlockGuestLinks(c.blockMs);
    const std::vector<Member*> all = {&host, &one, &two};
    JoinByName(one, relay.FrontPort(), u"one", u"");
    ASSERT_TRUE(Pump(all, [&] { return one.Result() == 0 && host.Count("create") == 2; }));
    JoinByName(two, relay.FrontPort(), u"two", u"");
    bool named = false;
    ASSERT_TRUE(Pump(all, [&] {
      for (const NetUnlinkedPlayer& p : one.session.UnlinkedPlayers()) named = named || p.name == u"two";
      return two.Result() != 1;
    }));
    EXPECT_GT(relay.BlockedBetweenGuests(), 0u);
    if (!c.joins) {
      EXPECT_NE(two.Result(), 0);
      EXPECT_TRUE(named);
      EXPECT_TRUE(Pump(all, [&] {
        return host.session.m_peer->Players().size() == 2 && one.session.m_peer->Players().size() == 2 &&
               one.session.UnlinkedPlayers().empty();
      }));
      EXPECT_EQ(host.Count("create"), 2);
      EXPECT_EQ(one.Count("create"), 2);
      continue;
    }
    ASSERT_EQ(two.Result(), 0);
    EXPECT_TRUE(Pump(all, [&] {
      for (Member* m : all)
        if (m->Count("create") != 3 || !m->session.UnlinkedPlayers().empty()) return false;
      return true;
    }));
    // The guests' own link carries a text from one to the other.
    EXPECT_EQ(two.session.SendText(-1, u"hello one"), 1);
    EXPECT_TRUE(Pump(all, [&] {
      for (const Seen& s : one.Seen_())
        if (s.what == "text" && s.name == u"hello one") return true;
      return false;
    }));
  }
}

}  // namespace net_session_test
