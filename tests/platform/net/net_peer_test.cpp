// The peer-session layer: sessions of several peers in this process on
// 127.0.0.1, with seeded faults on what each peer receives.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_peer.h"
#include "platform/net/net_wire.h"
#include "platform/net/sha256.h"

namespace net_peer_test {

const GUID kApp = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOtherApp = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 9}};

struct Event {
  uint32_t msg = 0;
  DPNID id = 0;
  HRESULT_NET result = 0;
  std::vector<uint8_t> data;
  std::u16string text;
  uint32_t port = 0;
};

class TestPeer {
 public:
  // Lossy peers wait longer before giving a link up: with the initial 500 ms
  // round trip, three losses of one datagram in a row already take 3.5 s.
  explicit TestPeer(const NetFaults& faults = NetFaults(), void (*tune)(NetPeerOptions&) = nullptr) {
    const bool lossy = faults.loss > 0;
    NetPeerOptions options;
    options.bindAddress = "127.0.0.1";
    options.timeoutMinMs = lossy ? 8000 : 1500;
    options.timeoutMaxMs = lossy ? 20000 : 3000;
    options.linkTimeoutMs = lossy ? 30000 : 8000;
    options.admitTimeoutMs = options.linkTimeoutMs;
    options.enumRetryMs = 60;
    options.faults = faults;
    if (tune) tune(options);
    peer.SetOptions(options);
    EXPECT_EQ(peer.Initialize(this, &TestPeer::Handler, 0), DPN_OK);
  }
  ~TestPeer() { peer.Close(); }

  static HRESULT_NET Handler(void* context, uint32_t id, void* message) {
    return static_cast<TestPeer*>(context)->On(id, message);
  }

  HRESULT_NET On(uint32_t id, void* message) {
    Event e;
    e.msg = id;
    HRESULT_NET result = DPN_OK;
    switch (id) {
      case DPN_MSGID_CREATE_PLAYER: e.id = static_cast<NetMsgCreatePlayer*>(message)->id; break;
      case DPN_MSGID_DESTROY_PLAYER: e.id = static_cast<NetMsgDestroyPlayer*>(message)->id; break;
      case DPN_MSGID_HOST_MIGRATE: e.id = static_cast<NetMsgHostMigrate*>(message)->newHost; break;
      case DPN_MSGID_CONNECT_COMPLETE: {
        auto* m = static_cast<NetMsgConnectComplete*>(message);
        e.result = m->result;
        e.data.assign(m->replyData, m->replyData + m->replySize);
        break;
      }
      case DPN_MSGID_SEND_COMPLETE: e.result = static_cast<NetMsgSendComplete*>(message)->result; break;
      case DPN_MSGID_ASYNC_OP_COMPLETE: e.result = static_cast<NetMsgAsyncOpComplete*>(message)->result; break;
      case DPN_MSGID_TERMINATE_SESSION: {
        auto* m = static_cast<NetMsgTerminateSession*>(message);
        e.result = m->reason;
        e.data.assign(m->terminateData, m->terminateData + m->terminateSize);
        break;
      }
      case DPN_MSGID_RECEIVE: {
        auto* m = static_cast<NetMsgReceive*>(message);
        e.id = m->sender;
        e.data.assign(m->data, m->data + m->size);
        if (onReceive) onReceive(*m);
        break;
      }
      case DPN_MSGID_ENUM_HOSTS_RESPONSE: {
        auto* m = static_cast<NetMsgEnumHostsResponse*>(message);
        e.text = m->applicationDesc->sessionName;
        e.data = m->applicationDesc->reservedData;
        m->senderAddress->GetComponent("port", &e.port);
        break;
      }
      case DPN_MSGID_INDICATE_CONNECT: {
        auto* m = static_cast<NetMsgIndicateConnect*>(message);
        m->replyData = reply.data();
        m->replySize = uint32_t(reply.size());
        result = refuseJoins ? DPNERR_GENERIC : DPN_OK;
        break;
      }
      default: break;
    }
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(e);
    changed.notify_all();
    return result;
  }

  // Waits (bounded) until the predicate over the events holds.
  template <class F>
  bool WaitFor(F predicate, int ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return predicate(events); });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  static size_t Count(const std::vector<Event>& events, uint32_t msg) {
    return size_t(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.msg == msg; }));
  }

  HRESULT_NET HostOn(const std::u16string& password = u"", uint32_t maxPlayers = 8) {
    peer.SetPeerInfo(u"host");
    NetAppDesc desc;
    desc.application = kApp;
    desc.maxPlayers = maxPlayers;
    desc.flags = DPNSESSION_MIGRATE_HOST;
    desc.sessionName = u"game";
    desc.password = password;
    desc.reservedData = {7, 8};
    NetAddress device;
    device.AddComponent("port", 0u);
    return peer.Host(desc, device);
  }

  HRESULT_NET Join(uint16_t port, const std::u16string& name, const std::u16string& password = u"",
                   const GUID& app = kApp) {
    peer.SetPeerInfo(name);
    NetAppDesc desc;
    desc.application = app;
    desc.password = password;
    NetAddress hostAddress, device;
    hostAddress.AddComponent("hostname", std::u16string(u"127.0.0.1"));
    hostAddress.AddComponent("port", uint32_t(port));
    return peer.Connect(desc, hostAddress, device, nullptr, 0, nullptr, nullptr);
  }

  HRESULT_NET ConnectResult() {
    if (!WaitFor([](const std::vector<Event>& ev) { return Count(ev, DPN_MSGID_CONNECT_COMPLETE) > 0; }, 30000))
      return 1;
    for (const Event& e : Events())
      if (e.msg == DPN_MSGID_CONNECT_COMPLETE) return e.result;
    return 1;
  }

  CNetPeer peer;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Event> events;
  std::vector<uint8_t> reply = {0xAB};
  bool refuseJoins = false;
  std::function<void(const NetMsgReceive&)> onReceive;
};

NetFaults Lossy(uint64_t seed) {
  NetFaults f;
  f.seed = seed;
  f.loss = 0.05;
  f.reorder = 0.10;
  f.duplicate = 0.03;
  return f;
}

std::vector<std::string> g_reports;
std::mutex g_reportMutex;
void CaptureReport(const char* line) {
  std::lock_guard<std::mutex> guard(g_reportMutex);
  g_reports.push_back(line);
}


TEST(NetSha, KnownVectors) {
  const struct {
    const char* key;
    const char* data;
    const char* hex;
  } cases[] = {
      {nullptr, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {nullptr, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {nullptr, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
  };
  for (const auto& c : cases) {
    uint8_t out[32];
    if (c.key)
      netsha::HmacSha256(reinterpret_cast<const uint8_t*>(c.key), strlen(c.key),
                         reinterpret_cast<const uint8_t*>(c.data), strlen(c.data), out);
    else
      netsha::Sha256(reinterpret_cast<const uint8_t*>(c.data), strlen(c.data), out);
    char hex[65];
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", out[i]);
    EXPECT_STREQ(hex, c.hex) << c.data;
  }
}

TEST(NetWire, DamagedMessagesAreRejected) {
  NetWireMessage accept;
  accept.kind = NETWIRE_JOIN_ACCEPT;
  accept.id = kNetFirstPlayerId + 4;
  accept.hostId = kNetFirstPlayerId;
  accept.members.push_back({kNetFirstPlayerId, 0, 0, 0, u"host"});
  const std::vector<uint8_t> good = NetWireEncodeMessage(accept);
  NetWireMessage out;
  const char* why = "";
  ASSERT_TRUE(NetWireDecodeMessage(good.data(), good.size(), &out, &why));
  EXPECT_EQ(out.members.size(), 1u);
  EXPECT_EQ(out.members[0].name, u"host");

  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  const size_t memberCountAt = 1 + 4 + 4 + 16 + 4 + 4 + 2 + 2;
  const size_t memberFlagsAt = memberCountAt + 1 + 4 + 4 + 2;
  // A member-add or member-remove naming an identity.
  auto naming = [](uint8_t kind, DPNID id) {
    NetWireMessage m;
    m.kind = kind;
    m.id = id;
    return NetWireEncodeMessage(m);
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"unknown kind", {0x7F, 0, 0}},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"trailing byte", trailing},
      {"no members", with(memberCountAt, 0)},
      {"nine members", with(memberCountAt, 9)},
      {"unknown member flag", with(memberFlagsAt, 0x02)},
      {"member name past the end", with(memberFlagsAt + 1, 0xFF)},
      {"zero player id", with(1, 0)},
      {"member id below the first identity", with(memberCountAt + 1 + 2, 0)},
      {"own id past the last identity", with(4, 0x80)},
      {"member-add 0xFFFFFFFF", naming(NETWIRE_MEMBER_ADD, 0xFFFFFFFF)},
      {"member-add past the last identity", naming(NETWIRE_MEMBER_ADD, kNetLastPlayerId + 1)},
      {"member-remove 0xFFFFFFFF", naming(NETWIRE_MEMBER_REMOVE, 0xFFFFFFFF)},
      {"link-hello below the first identity", naming(NETWIRE_LINK_HELLO, kNetFirstPlayerId - 1)},
      {"oversize", std::vector<uint8_t>(kNetMaxMessageSize + 2, NETWIRE_DATA)},
      {"member-remove without id", {NETWIRE_MEMBER_REMOVE, 0, 0}},
      {"host-lost 0", naming(NETWIRE_HOST_LOST, 0)},
      {"host-kept past the last identity", naming(NETWIRE_HOST_KEPT, kNetLastPlayerId + 1)},
      {"host-lost without id", {NETWIRE_HOST_LOST, 1, 0, 0x40}},
      {"host-kept with a trailing byte", {NETWIRE_HOST_KEPT, 1, 0, 0x40, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(NetWireDecodeMessage(c.bytes.data(), c.bytes.size(), &out, &why)) << c.name;
  }
  const std::vector<uint8_t> lastAdd = naming(NETWIRE_MEMBER_ADD, kNetLastPlayerId);
  EXPECT_TRUE(NetWireDecodeMessage(lastAdd.data(), lastAdd.size(), &out, &why)) << "the last identity is fine";
  for (uint8_t kind : {NETWIRE_HOST_LOST, NETWIRE_HOST_KEPT}) {
    const std::vector<uint8_t> host = naming(kind, kNetFirstPlayerId);
    ASSERT_TRUE(NetWireDecodeMessage(host.data(), host.size(), &out, &why)) << int(kind);
    EXPECT_EQ(out.id, kNetFirstPlayerId);
  }

  NetWireMessage query;
  query.kind = NETWIRE_ENUM_QUERY;
  query.queryId = 3;
  const std::vector<uint8_t> padded = NetWireEncodeDatagram(query);
  ASSERT_EQ(padded.size(), kNetEnumQuerySize);
  ASSERT_TRUE(NetWireDecodeDatagram(padded.data(), padded.size(), &out, &why));
  EXPECT_EQ(out.queryId, 3u);
  std::vector<uint8_t> unpadded(padded.begin(), padded.begin() + 31);  // the query before padding
  std::vector<uint8_t> longer = padded;
  longer.push_back(0);
  std::vector<uint8_t> dirty = padded;
  dirty.back() = 1;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } datagrams[] = {
      {"short query", {0x8F, 0xFE, 'Z', 'N', 'P', 1, NETWIRE_ENUM_QUERY, 1, 2}},
      {"query without padding", unpadded},
      {"query past the padded size", longer},
      {"padding not zero", dirty},
      {"unknown kind", {0x8F, 0xFE, 'Z', 'N', 'P', 1, 0x7F}},
  };
  for (const auto& c : datagrams) {
    EXPECT_FALSE(NetWireDecodeDatagram(c.bytes.data(), c.bytes.size(), &out, &why)) << c.name;
  }
  // The largest answer fits in the padded query.
  NetWireMessage answer;
  answer.kind = NETWIRE_ENUM_RESPONSE;
  answer.name = std::u16string(kNetMaxNameChars, u'n');
  answer.appData.assign(kNetMaxAppData, 0xEE);
  EXPECT_EQ(NetWireEncodeDatagram(answer).size(), kNetEnumQuerySize);
}

// Eight peers with loss, reordering and duplication: every joiner sees every
// create-player before its connect result, the ninth is refused, guaranteed
// messages keep their order, leaving and host migration are reported in order.
TEST(NetPeer, EightPeersUnderFaults) {
  std::vector<std::unique_ptr<TestPeer>> peers;
  peers.push_back(std::make_unique<TestPeer>(Lossy(100)));
  ASSERT_EQ(peers[0]->HostOn(), DPN_OK);
  // The local player exists before Host returns.
  {
    auto ev = peers[0]->Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].msg, uint32_t(DPN_MSGID_CREATE_PLAYER));
    EXPECT_EQ(ev[0].id, peers[0]->peer.LocalId());
  }
  const uint16_t port = peers[0]->peer.BoundPort();
  ASSERT_NE(port, 0);
  for (int i = 1; i < 8; ++i) {
    peers.push_back(std::make_unique<TestPeer>(Lossy(100 + i)));
    ASSERT_EQ(peers[i]->Join(port, u"p" + std::u16string(1, char16_t(u'0' + i))), DPNSUCCESS_PENDING);
  }
  for (int i = 1; i < 8; ++i) ASSERT_EQ(peers[i]->ConnectResult(), DPN_OK) << i;
  // Joiners are admitted side by side, so which of the others a joiner knows
  // when its connect completes varies; itself and the host always, each once.
  for (int i = 1; i < 8; ++i) {
    const auto ev = peers[i]->Events();
    std::vector<DPNID> created;
    for (const Event& e : ev) {
      if (e.msg == DPN_MSGID_CONNECT_COMPLETE) {
        EXPECT_EQ(e.data, std::vector<uint8_t>{0xAB});
        break;
      }
      if (e.msg == DPN_MSGID_CREATE_PLAYER) created.push_back(e.id);
    }
    std::sort(created.begin(), created.end());
    EXPECT_EQ(std::unique(created.begin(), created.end()), created.end()) << "joiner " << i;
    EXPECT_TRUE(std::count(created.begin(), created.end(), peers[i]->peer.LocalId())) << "joiner " << i;
    EXPECT_TRUE(std::count(created.begin(), created.end(), peers[0]->peer.LocalId())) << "joiner " << i;
  }
  for (auto& p : peers) {
    EXPECT_TRUE(p->WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 8; }));
  }
  std::vector<DPNID> ids;
  for (auto& p : peers) ids.push_back(p->peer.LocalId());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "identities are unique";
  for (auto& p : peers) EXPECT_EQ(p->peer.Players(), ids);

  // The ninth is refused with session-full.
  TestPeer ninth;
  ASSERT_EQ(ninth.Join(port, u"p9"), DPNSUCCESS_PENDING);
  EXPECT_EQ(ninth.ConnectResult(), DPNERR_SESSIONFULL);

  // Guaranteed messages from two senders to all: each sender's order holds
  // everywhere, and each sender gets its own messages back.
  const int kMessages = 30;
  for (int n = 0; n < kMessages; ++n) {
    for (int s : {1, 5}) {
      uint8_t msg[2] = {uint8_t(s), uint8_t(n)};
      ASSERT_EQ(peers[s]->peer.SendTo(0, msg, 2, 0, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
    }
  }
  for (auto& p : peers) {
    ASSERT_TRUE(p->WaitFor([&](const std::vector<Event>& ev) {
      return TestPeer::Count(ev, DPN_MSGID_RECEIVE) >= size_t(2 * kMessages);
    }, 30000));
    int next[8] = {};
    for (const Event& e : p->Events()) {
      if (e.msg != DPN_MSGID_RECEIVE) continue;
      ASSERT_EQ(e.data.size(), 2u);
      EXPECT_EQ(e.data[1], next[e.data[0]]++) << "out of order";
      EXPECT_EQ(e.id, peers[e.data[0]]->peer.LocalId()) << "sender identity";
    }
    EXPECT_EQ(next[1], kMessages);
    EXPECT_EQ(next[5], kMessages);
  }
  EXPECT_TRUE(peers[1]->WaitFor([&](const std::vector<Event>& ev) {
    return TestPeer::Count(ev, DPN_MSGID_SEND_COMPLETE) == size_t(kMessages);
  }));

  // A member leaves: everybody else is told.
  const DPNID leaver = peers[7]->peer.LocalId();
  peers[7]->peer.Close();
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(peers[i]->WaitFor([&](const std::vector<Event>& ev) {
      return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return e.msg == DPN_MSGID_DESTROY_PLAYER && e.id == leaver; });
    }, 45000)) << i;
  }
  // The host leaves: destroy-player of the old host, then one new host for all.
  const DPNID oldHost = peers[0]->peer.LocalId();
  peers[0]->peer.Close();
  DPNID newHost = 0;
  for (int i = 1; i < 7; ++i) {
    // A lost disconnect leaves the members to notice by timeout.
    ASSERT_TRUE(peers[i]->WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_HOST_MIGRATE) > 0; }, 45000));
    const auto ev = peers[i]->Events();
    bool destroyed = false;
    for (const Event& e : ev) {
      if (e.msg == DPN_MSGID_DESTROY_PLAYER && e.id == oldHost) destroyed = true;
      if (e.msg == DPN_MSGID_HOST_MIGRATE) {
        EXPECT_TRUE(destroyed) << "destroy-player of the old host comes first";
        if (!newHost) newHost = e.id;
        EXPECT_EQ(e.id, newHost);
      }
    }
  }
  DPNID oldest = 0xFFFFFFFF;
  for (int i = 1; i < 7; ++i) oldest = std::min(oldest, peers[i]->peer.LocalId());
  EXPECT_EQ(newHost, oldest);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(peers[i]->peer.HostId(), oldest);
}

TEST(NetPeer, PasswordAndApplicationChecks) {
  TestPeer host;
  ASSERT_EQ(host.HostOn(u"secret"), DPN_OK);
  const uint16_t port = host.peer.BoundPort();
  const struct {
    const char* name;
    std::u16string password;
    GUID app;
    HRESULT_NET expect;
  } cases[] = {
      {"wrong password", u"guess", kApp, DPNERR_INVALIDPASSWORD},
      {"no password", u"", kApp, DPNERR_INVALIDPASSWORD},
      {"foreign application", u"secret", kOtherApp, DPNERR_INVALIDAPPLICATION},
      {"right password", u"secret", kApp, DPN_OK},
  };
  for (const auto& c : cases) {
    TestPeer joiner;
    ASSERT_EQ(joiner.Join(port, u"j", c.password, c.app), DPNSUCCESS_PENDING);
    EXPECT_EQ(joiner.ConnectResult(), c.expect) << c.name;
  }
}

TEST(NetPeer, HandlerRefusalCarriesReplyData) {
  TestPeer host;
  host.refuseJoins = true;
  host.reply = {1, 2, 3};
  ASSERT_EQ(host.HostOn(), DPN_OK);
  TestPeer joiner;
  ASSERT_EQ(joiner.Join(host.peer.BoundPort(), u"j"), DPNSUCCESS_PENDING);
  EXPECT_EQ(joiner.ConnectResult(), DPNERR_HOSTREJECTEDCONNECTION);
  const auto ev = joiner.Events();
  for (const Event& e : ev) {
    if (e.msg == DPN_MSGID_CONNECT_COMPLETE) {
      EXPECT_EQ(e.data, (std::vector<uint8_t>{1, 2, 3}));
    }
  }
  EXPECT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_RETURN_BUFFER) == 1; }));
}

TEST(NetPeer, EnumerationSeesOnlyItsApplication) {
  TestPeer mine, foreign;
  ASSERT_EQ(mine.HostOn(), DPN_OK);
  foreign.peer.SetPeerInfo(u"f");
  NetAppDesc desc;
  desc.application = kOtherApp;
  desc.sessionName = u"other";
  NetAddress device;
  device.AddComponent("port", 0u);
  ASSERT_EQ(foreign.peer.Host(desc, device), DPN_OK);

  TestPeer browser;
  for (uint16_t port : {mine.peer.BoundPort(), foreign.peer.BoundPort()}) {
    NetAppDesc query;
    query.application = kApp;
    NetAddress target, none;
    target.AddComponent("hostname", std::u16string(u"127.0.0.1"));
    target.AddComponent("port", uint32_t(port));
    // Ten tries over about two seconds: a host starved for a while by a
    // busy machine still answers one of them; the foreign one answers none.
    ASSERT_EQ(browser.peer.EnumHosts(query, &target, none, 10, 100, 1000, nullptr, nullptr), DPNSUCCESS_PENDING);
  }
  ASSERT_TRUE(browser.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_ASYNC_OP_COMPLETE) == 2; }));
  const auto ev = browser.Events();
  size_t answers = 0;
  for (const Event& e : ev) {
    if (e.msg != DPN_MSGID_ENUM_HOSTS_RESPONSE) continue;
    ++answers;
    EXPECT_EQ(e.port, mine.peer.BoundPort());
    EXPECT_EQ(e.text, u"game");
    EXPECT_EQ(e.data, (std::vector<uint8_t>{7, 8}));
  }
  EXPECT_GE(answers, 1u);
}

// The handler runs without the layer's lock: another thread can use the peer
// while the handler waits for it, and the handler can send from inside.
TEST(NetPeer, HandlerRunsOutsideTheLayerLock) {
  TestPeer host;
  ASSERT_EQ(host.HostOn(), DPN_OK);
  std::atomic<int> answered{0};
  host.onReceive = [&](const NetMsgReceive&) {
    auto other = std::async(std::launch::async, [&] { return host.peer.Players().size(); });
    if (other.wait_for(std::chrono::seconds(2)) == std::future_status::ready && other.get() == 1) ++answered;
  };
  uint8_t byte = 1;
  // A send to oneself reaches the sender.
  ASSERT_EQ(host.peer.SendTo(host.peer.LocalId(), &byte, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  ASSERT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_RECEIVE) == 1; }));
  EXPECT_EQ(answered.load(), 1);
  // ... and so does a send to all, unless asked not to loop back.
  ASSERT_EQ(host.peer.SendTo(0, &byte, 1, 0, nullptr, nullptr, DPNSEND_NOLOOPBACK), DPNSUCCESS_PENDING);
  ASSERT_EQ(host.peer.SendTo(0, &byte, 1, 0, nullptr, nullptr, 0), DPNSUCCESS_PENDING);
  ASSERT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_RECEIVE) == 2; }));
  EXPECT_EQ(host.peer.SendTo(0x7777, &byte, 1, 0, nullptr, nullptr, 0), DPNERR_INVALIDPLAYER);
}

// With the link cut, guaranteed sends stay queued, count in the send queue
// and time out; the silent member is dropped.
TEST(NetPeer, SendQueueTimeoutAndLeaveDetection) {
  TestPeer host;
  ASSERT_EQ(host.HostOn(), DPN_OK);
  TestPeer member;
  ASSERT_EQ(member.Join(host.peer.BoundPort(), u"m"), DPNSUCCESS_PENDING);
  ASSERT_EQ(member.ConnectResult(), DPN_OK);
  const DPNID memberId = member.peer.LocalId();
  ASSERT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 2; }));
  NetConnectionInfo info;
  EXPECT_EQ(host.peer.GetConnectionInfo(memberId, &info), DPN_OK);

  NetFaults cut;
  cut.partitionedPorts = {host.peer.BoundPort()};
  member.peer.SetFaults(cut);
  uint8_t payload[100] = {};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(host.peer.SendTo(memberId, payload, sizeof(payload), 200, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  uint32_t messages = 0, bytes = 0;
  ASSERT_EQ(host.peer.GetSendQueueInfo(memberId, &messages, &bytes), DPN_OK);
  EXPECT_EQ(messages, 3u);
  EXPECT_EQ(bytes, 3u * 101u);
  ASSERT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_SEND_COMPLETE) == 3; }));
  for (const Event& e : host.Events()) {
    if (e.msg == DPN_MSGID_SEND_COMPLETE) {
      EXPECT_EQ(e.result, DPNERR_TIMEDOUT);
    }
  }
  EXPECT_TRUE(host.WaitFor([&](const std::vector<Event>& ev) {
    return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return e.msg == DPN_MSGID_DESTROY_PLAYER && e.id == memberId; });
  }, 6000));
}

TEST(NetPeer, HostRemovesAPlayerWithTerminationData) {
  TestPeer host;
  ASSERT_EQ(host.HostOn(), DPN_OK);
  TestPeer member;
  ASSERT_EQ(member.Join(host.peer.BoundPort(), u"m"), DPNSUCCESS_PENDING);
  ASSERT_EQ(member.ConnectResult(), DPN_OK);
  ASSERT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 2; }));
  const uint32_t word = 0x100000;
  EXPECT_EQ(member.peer.DestroyPeer(host.peer.LocalId(), nullptr, 0), DPNERR_NOTHOST);
  ASSERT_EQ(host.peer.DestroyPeer(member.peer.LocalId(), &word, 4), DPN_OK);
  ASSERT_TRUE(member.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_TERMINATE_SESSION) == 1; }));
  for (const Event& e : member.Events()) {
    if (e.msg == DPN_MSGID_TERMINATE_SESSION) {
      EXPECT_EQ(e.data, (std::vector<uint8_t>{0, 0, 0x10, 0}));
    }
  }
}

// Raw ENet clients send what no well-behaved peer sends; each packet is
// dropped with a report line and the session goes on.
TEST(NetPeer, MalformedPacketsAreDroppedAndReported) {
  NetPeerSetReportFunction(CaptureReport);
  TestPeer host;
  ASSERT_EQ(host.HostOn(), DPN_OK);
  TestPeer member;
  ASSERT_EQ(member.Join(host.peer.BoundPort(), u"m"), DPNSUCCESS_PENDING);
  ASSERT_EQ(member.ConnectResult(), DPN_OK);

  ENetAddress bind = {};
  enet_address_set_host_ip(&bind, "127.0.0.1");
  ENetHost* raw = enet_host_create(&bind, 2, 2, 0, 0);
  ASSERT_NE(raw, nullptr);
  auto connect = [&](uint16_t port, uint32_t purpose) {
    ENetAddress target = {};
    enet_address_set_host_ip(&target, "127.0.0.1");
    target.port = port;
    ENetPeer* peer = enet_host_connect(raw, &target, 2, purpose);
    ENetEvent event;
    for (int i = 0; i < 200; ++i)
      if (enet_host_service(raw, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) return peer;
    return static_cast<ENetPeer*>(nullptr);
  };
  ENetPeer* toHost = connect(host.peer.BoundPort(), NETWIRE_LINK_JOIN);
  ENetPeer* toMember = connect(member.peer.BoundPort(), NETWIRE_LINK_MEMBER);
  ASSERT_TRUE(toHost && toMember);

  NetWireMessage forgedAdd;
  forgedAdd.kind = NETWIRE_MEMBER_ADD;
  forgedAdd.id = 0x999;
  forgedAdd.name = u"x";
  NetWireMessage forgedHello;
  forgedHello.kind = NETWIRE_LINK_HELLO;
  forgedHello.id = host.peer.LocalId();  // claims to be the host
  std::vector<uint8_t> oversize(kNetMaxMessageSize + 10, NETWIRE_DATA);
  const struct {
    const char* name;
    ENetPeer* to;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short", toHost, {NETWIRE_JOIN_REQUEST, 1, 2}},
      {"wrong type", toHost, {0x55, 0, 0, 0}},
      {"data before joining", toHost, {NETWIRE_DATA, 1, 2, 3}},
      {"host-only message from a stranger", toMember, NetWireEncodeMessage(forgedAdd)},
      {"another player's identity", toMember, NetWireEncodeMessage(forgedHello)},
      {"oversize", toHost, oversize},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> guard(g_reportMutex);
      g_reports.clear();
    }
    ENetPacket* packet = enet_packet_create(c.bytes.data(), c.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    enet_peer_send(c.to, 0, packet);
    bool reported = false;
    for (int i = 0; i < 200 && !reported; ++i) {
      ENetEvent event;
      if (enet_host_service(raw, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      std::lock_guard<std::mutex> guard(g_reportMutex);
      reported = !g_reports.empty();
    }
    EXPECT_TRUE(reported) << c.name;
  }
  enet_host_destroy(raw);
  NetPeerSetReportFunction(nullptr);
  // Nothing reached the handlers, and the session still carries messages.
  EXPECT_EQ(TestPeer::Count(host.Events(), DPN_MSGID_RECEIVE), 0u);
  EXPECT_EQ(TestPeer::Count(member.Events(), DPN_MSGID_CREATE_PLAYER), 2u);
  uint8_t byte = 9;
  ASSERT_EQ(member.peer.SendTo(host.peer.LocalId(), &byte, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  EXPECT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_RECEIVE) == 1; }));
}

// A hostile client on 127.0.0.1: raw ENet connections serviced on their own
// thread, answering only what the test tells it to.
class RawClient {
 public:
  explicit RawClient(size_t connections) {
    enet_initialize();
    ENetAddress bind = {};
    enet_address_set_host_ip(&bind, "127.0.0.1");
    m_host = enet_host_create(&bind, connections, 2, 0, 0);
    if (m_host) m_thread = std::thread([this] { Run(); });
  }
  ~RawClient() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_host) enet_host_destroy(m_host);
  }
  bool Ok() const { return m_host != nullptr; }
  ENetPeer* Connect(uint16_t port, uint32_t purpose) {
    std::lock_guard<std::mutex> guard(m_mutex);
    ENetAddress target = {};
    enet_address_set_host_ip(&target, "127.0.0.1");
    target.port = port;
    return enet_host_connect(m_host, &target, 2, purpose);
  }
  void Send(ENetPeer* peer, const NetWireMessage& message) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::vector<uint8_t> bytes = NetWireEncodeMessage(message);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(m_host);
  }
  // Waits (bounded) until the predicate over the counts holds.
  bool WaitFor(std::function<bool(const RawClient&)> predicate, int ms = 20000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return predicate(*this); });
  }
  std::vector<NetWireMessage> Received() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return received;
  }
  bool Disconnected(ENetPeer* peer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::count(disconnectedPeers.begin(), disconnectedPeers.end(), peer) > 0;
  }
  // Read in WaitFor's predicate or through the calls above.
  int connected = 0;
  std::vector<ENetPeer*> open, disconnectedPeers;
  std::vector<NetWireMessage> received;

 private:
  void Run() {
    while (!m_quit) {
      std::lock_guard<std::mutex> guard(m_mutex);
      ENetEvent event;
      while (enet_host_service(m_host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
          ++connected;
          open.push_back(event.peer);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
          open.erase(std::remove(open.begin(), open.end(), event.peer), open.end());
          disconnectedPeers.push_back(event.peer);
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          NetWireMessage m;
          const char* why = "";
          if (NetWireDecodeMessage(event.packet->data, event.packet->dataLength, &m, &why)) {
            m.payload = nullptr;
            received.push_back(m);
          }
          enet_packet_destroy(event.packet);
        }
        m_changed.notify_all();
      }
      m_changed.notify_all();
      m_mutex.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      m_mutex.lock();
    }
  }
  ENetHost* m_host = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_quit{false};
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

size_t CountKind(const std::vector<NetWireMessage>& messages, uint8_t kind) {
  return size_t(std::count_if(messages.begin(), messages.end(), [&](const NetWireMessage& m) { return m.kind == kind; }));
}

// A loaded machine measures long round trips (its stalls count in them).
// ENet waits the round trip plus four deviations before it sends a reliable
// command again, and twice that after each loss, and it sends no pings
// meanwhile: a quiet link's first resend came after its timeout. The layer
// keeps every wait within a quarter of the minimum timeout, for a command
// ENet sent again too.
TEST(NetPeer, ResendWaitsStayWellWithinTheTimeout) {
  enet_initialize();
  ENetAddress bind = {};
  enet_address_set_host_ip(&bind, "127.0.0.1");
  ENetHost* a = enet_host_create(&bind, 1, 2, 0, 0);
  ENetHost* b = enet_host_create(&bind, 1, 2, 0, 0);
  ASSERT_TRUE(a && b);
  ENetAddress target = bind;
  enet_socket_get_address(b->socket, &target);
  enet_address_set_host_ip(&target, "127.0.0.1");
  ENetPeer* peer = enet_host_connect(a, &target, 2, 0);
  ENetEvent event;
  for (int i = 0; i < 2000 && peer->state != ENET_PEER_STATE_CONNECTED; ++i) {
    enet_host_service(a, &event, 1);
    enet_host_service(b, &event, 1);
  }
  ASSERT_EQ(peer->state, ENET_PEER_STATE_CONNECTED);
  // From here on the other end reads nothing: no acknowledgement comes.
  enet_peer_timeout(peer, 0, 10000, 30000);
  peer->lastReceiveTime = enet_time_get();
  peer->roundTripTime = 6000;
  peer->roundTripTimeVariance = 2000;
  const uint8_t byte = 1;
  ASSERT_EQ(enet_peer_send(peer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_RELIABLE)), 0);
  enet_host_flush(a);
  auto waits = [&](const char* when) {
    SCOPED_TRACE(when);
    NetHoldLinks(a);
    ASSERT_FALSE(enet_list_empty(&peer->sentReliableCommands));
    uint32_t sent = 0;
    for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
         it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it)) {
      const ENetOutgoingCommand* c = reinterpret_cast<const ENetOutgoingCommand*>(it);
      EXPECT_LE(c->roundTripTimeout, 2500u);
      sent = c->sentTime;
    }
    EXPECT_LE(peer->nextTimeout - sent, 2500u);
  };
  waits("first send");
  // ENet's own resend, as if the command went 3 s ago: it doubles the wait.
  for (ENetListIterator it = enet_list_begin(&peer->sentReliableCommands);
       it != enet_list_end(&peer->sentReliableCommands); it = enet_list_next(it))
    reinterpret_cast<ENetOutgoingCommand*>(it)->sentTime -= 3000;
  peer->nextTimeout -= 3000;
  const uint32_t lost = peer->packetsLost;
  enet_host_service(a, &event, 0);
  EXPECT_GT(peer->packetsLost, lost) << "sent again";
  waits("sent again");
  enet_host_destroy(a);
  enet_host_destroy(b);
}

// A joiner that is accepted and never finishes joining holds only its own
// place: an honest joiner gets in beside it (and is told to link to it, which
// it does without waiting), and the staller is dropped when its admission
// time runs out, announced to the members as removed.
TEST(NetPeer, AStalledJoinerBlocksNobody) {
  const struct {
    const char* name;
    uint32_t admitMs;
    bool waitForDrop;
  } cases[] = {
      {"long admission time", 60000, false},
      {"short admission time", 1500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    static uint32_t s_admitMs;
    s_admitMs = c.admitMs;
    TestPeer host(NetFaults(), [](NetPeerOptions& o) {
      o.admitTimeoutMs = s_admitMs;
      // The joiner's time for its member links comes on top: one short try.
      o.linkTimeoutMs = std::min(o.linkTimeoutMs, s_admitMs);
      o.meshLinkTries = 1;
    });
    ASSERT_EQ(host.HostOn(), DPN_OK);
    const uint16_t port = host.peer.BoundPort();

    RawClient staller(2);
    ASSERT_TRUE(staller.Ok());
    ENetPeer* toHost = staller.Connect(port, NETWIRE_LINK_JOIN);
    ASSERT_TRUE(staller.WaitFor([](const RawClient& r) { return r.connected == 1; }));
    NetWireMessage request;
    request.kind = NETWIRE_JOIN_REQUEST;
    request.application = kApp;
    request.name = u"staller";
    staller.Send(toHost, request);
    ASSERT_TRUE(staller.WaitFor([](const RawClient& r) { return !r.received.empty(); }));
    const auto got = staller.Received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].kind, NETWIRE_JOIN_ACCEPT);
    const DPNID stallerId = got[0].id;

    TestPeer joiner;
    ASSERT_EQ(joiner.Join(port, u"honest"), DPNSUCCESS_PENDING);
    EXPECT_EQ(joiner.ConnectResult(), DPN_OK);
    if (!c.waitForDrop) {
      // Still held: the joiner did not wait for its admission time.
      EXPECT_FALSE(staller.Disconnected(toHost));
      EXPECT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 2; }));
      continue;
    }
    // The staller is dropped and never becomes a player anywhere.
    EXPECT_TRUE(staller.WaitFor([&](const RawClient& r) {
      return std::count(r.disconnectedPeers.begin(), r.disconnectedPeers.end(), toHost) > 0;
    }));
    EXPECT_TRUE(host.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 2; }));
    for (auto* p : {&host, &joiner}) {
      for (const Event& e : p->Events()) {
        EXPECT_FALSE(e.msg == DPN_MSGID_CREATE_PLAYER && e.id == stallerId);
      }
    }
    const std::vector<DPNID> both = {host.peer.LocalId(), joiner.peer.LocalId()};
    EXPECT_EQ(host.peer.Players(), both);
    EXPECT_EQ(joiner.peer.Players(), both);
  }
}

// Two joiners admitted side by side link to each other: the later one is
// handed the earlier one as still joining, the earlier one hears of the later
// one from the host; every peer ends with every player.
TEST(NetPeer, JoinersAdmittedSideBySideFormAMesh) {
  TestPeer host;
  ASSERT_EQ(host.HostOn(), DPN_OK);
  const uint16_t port = host.peer.BoundPort();
  std::vector<std::unique_ptr<TestPeer>> joiners;
  for (int i = 0; i < 4; ++i) {
    joiners.push_back(std::make_unique<TestPeer>());
    ASSERT_EQ(joiners.back()->Join(port, u"j" + std::u16string(1, char16_t(u'0' + i))), DPNSUCCESS_PENDING);
  }
  for (auto& j : joiners) ASSERT_EQ(j->ConnectResult(), DPN_OK);
  std::vector<TestPeer*> all = {&host};
  for (auto& j : joiners) all.push_back(j.get());
  for (TestPeer* p : all) {
    EXPECT_TRUE(p->WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 5; }));
  }
  std::vector<DPNID> ids;
  for (TestPeer* p : all) ids.push_back(p->peer.LocalId());
  std::sort(ids.begin(), ids.end());
  for (TestPeer* p : all) EXPECT_EQ(p->peer.Players(), ids);
  // Every pair carries a message.
  for (TestPeer* p : all) {
    uint8_t byte = 1;
    ASSERT_EQ(p->peer.SendTo(0, &byte, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED | DPNSEND_NOLOOPBACK), DPNSUCCESS_PENDING);
  }
  for (TestPeer* p : all) {
    EXPECT_TRUE(p->WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_RECEIVE) == 4; }));
  }
}

// A host and two guests joined on its port, each seeing all three players.
void ConnectThree(TestPeer& host, TestPeer& one, TestPeer& two, uint16_t* port) {
  ASSERT_EQ(host.HostOn(), DPN_OK);
  *port = host.peer.BoundPort();
  ASSERT_EQ(one.Join(*port, u"one"), DPNSUCCESS_PENDING);
  ASSERT_EQ(one.ConnectResult(), DPN_OK);
  ASSERT_EQ(two.Join(*port, u"two"), DPNSUCCESS_PENDING);
  ASSERT_EQ(two.ConnectResult(), DPN_OK);
  for (TestPeer* p : {&host, &one, &two})
    ASSERT_TRUE(p->WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_CREATE_PLAYER) == 3; }));
}

// The host of three is gone, and when the first guest's link to it times out
// the other guest has been silent for a while (its process was starved):
// the first guest waits for it instead of leaving the session as cut off,
// and once it is heard again both take the same new host. A link that stays
// silent is lost in its turn, and then the guest leaves (not shown here).
TEST(NetPeer, AStarvedPlayerHeardAgainAfterALossKeepsTheSession) {
  auto slow = [](NetPeerOptions& o) {
    o.timeoutMinMs = 8000;
    o.timeoutMaxMs = 20000;
  };
  TestPeer host(NetFaults(), slow), one(NetFaults(), slow), two(NetFaults(), slow);
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectThree(host, one, two, &port));
  const DPNID hostId = host.peer.LocalId(), oneId = one.peer.LocalId(), twoId = two.peer.LocalId();
  // The second guest's service thread stands in its handler until released.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  two.onReceive = [released](const NetMsgReceive& m) {
    if (m.size == 1 && m.data[0] == 0x5F) released.wait_for(std::chrono::seconds(30));
  };
  NetFaults hostGone;
  hostGone.partitionedPorts = {port};
  one.peer.SetFaults(hostGone);
  two.peer.SetFaults(hostGone);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const uint8_t stall = 0x5F;
  ASSERT_EQ(one.peer.SendTo(twoId, &stall, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
  auto destroyed = [](DPNID id) {
    return [id](const std::vector<Event>& ev) {
      return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return e.msg == DPN_MSGID_DESTROY_PLAYER && e.id == id; });
    };
  };
  // The host's link times out 8 s after the host fell silent; the second
  // guest has then been silent for more than three quarters of that.
  const bool hostLost = one.WaitFor(destroyed(hostId), 15000);
  release.set_value();
  ASSERT_TRUE(hostLost);
  const DPNID successor = std::min(oneId, twoId);
  auto migrated = [successor](const std::vector<Event>& ev) {
    return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return e.msg == DPN_MSGID_HOST_MIGRATE && e.id == successor; });
  };
  for (TestPeer* p : {&one, &two}) {
    EXPECT_TRUE(p->WaitFor(migrated, 15000));
    EXPECT_EQ(TestPeer::Count(p->Events(), DPN_MSGID_TERMINATE_SESSION), 0u);
  }
  EXPECT_EQ(one.peer.Players(), std::vector<DPNID>({std::min(oneId, twoId), std::max(oneId, twoId)}));
  EXPECT_FALSE(destroyed(twoId)(one.Events()));
}

// A game of three whose first guest (the oldest, the host's successor) is
// cut off from the others (`CUT_FROM_HOST`: from the host only, the other
// guest still hears it; `STALLED`: its service thread stands until both
// others lost it, then it reads their old datagrams). It never names a host:
// it is told that the connection was lost, and the others keep their host.
TEST(NetPeer, AMemberCutOffNeverNamesAHost) {
  enum Fault { CUT_FROM_HOST, STALLED };
  for (Fault fault : {CUT_FROM_HOST, STALLED}) {
    SCOPED_TRACE(fault == CUT_FROM_HOST ? "cut from the host" : "stalled");
    auto slow = [](NetPeerOptions& o) {
      o.timeoutMinMs = 4000;
      o.timeoutMaxMs = 10000;
    };
    TestPeer host(NetFaults(), slow), one(NetFaults(), slow), two(NetFaults(), slow);
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(ConnectThree(host, one, two, &port));
    const DPNID hostId = host.peer.LocalId(), oneId = one.peer.LocalId(), twoId = two.peer.LocalId();
    ASSERT_LT(oneId, twoId);
    auto destroyed = [](DPNID id) {
      return [id](const std::vector<Event>& ev) {
        return std::any_of(ev.begin(), ev.end(), [&](const Event& e) { return e.msg == DPN_MSGID_DESTROY_PLAYER && e.id == id; });
      };
    };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    if (fault == CUT_FROM_HOST) {
      NetFaults fromHost, fromOne;
      fromHost.partitionedPorts = {port};
      fromOne.partitionedPorts = {one.peer.BoundPort()};
      one.peer.SetFaults(fromHost);
      host.peer.SetFaults(fromOne);
    } else {
      one.onReceive = [released](const NetMsgReceive& m) {
        if (m.size == 1 && m.data[0] == 0x5F) released.wait_for(std::chrono::seconds(60));
      };
      const uint8_t stall = 0x5F;
      ASSERT_EQ(two.peer.SendTo(oneId, &stall, 1, 0, nullptr, nullptr, DPNSEND_GUARANTEED), DPNSUCCESS_PENDING);
      const bool lost = host.WaitFor(destroyed(oneId), 30000) && two.WaitFor(destroyed(oneId), 30000);
      release.set_value();
      ASSERT_TRUE(lost);
    }
    EXPECT_TRUE(one.WaitFor([](const std::vector<Event>& ev) { return TestPeer::Count(ev, DPN_MSGID_TERMINATE_SESSION) > 0; }, 40000));
    for (const Event& e : one.Events()) {
      if (e.msg == DPN_MSGID_TERMINATE_SESSION) {
        EXPECT_EQ(e.result, DPNERR_CONNECTIONLOST);
      }
    }
    // The others lose the first guest and go on with their host.
    EXPECT_TRUE(host.WaitFor(destroyed(oneId), 30000));
    EXPECT_TRUE(two.WaitFor(destroyed(oneId), 30000));
    for (TestPeer* p : {&host, &one, &two}) EXPECT_EQ(TestPeer::Count(p->Events(), DPN_MSGID_HOST_MIGRATE), 0u);
    EXPECT_EQ(two.peer.HostId(), hostId);
    EXPECT_EQ(two.peer.Players(), std::vector<DPNID>({hostId, twoId}));
    EXPECT_EQ(TestPeer::Count(two.Events(), DPN_MSGID_TERMINATE_SESSION), 0u);
  }
}

// Many silent connections from one address: the host keeps only as many
// unfinished links from there as allowed and refuses the rest at once.
TEST(NetPeer, SilentConnectionsFromOneAddressDoNotFillTheHost) {
  TestPeer host(NetFaults(), [](NetPeerOptions& o) {
    o.halfOpenPerAddress = 4;
    o.admitTimeoutMs = 60000;
  });
  ASSERT_EQ(host.HostOn(), DPN_OK);
  const uint16_t port = host.peer.BoundPort();
  constexpr int kSilent = 40;
  RawClient flood(kSilent);
  ASSERT_TRUE(flood.Ok());
  for (int i = 0; i < kSilent; ++i) ASSERT_NE(flood.Connect(port, NETWIRE_LINK_JOIN), nullptr);
  // ENet itself lets only a few connections from one address through at a
  // time; those past the limit are closed at once, which lets the next in.
  ASSERT_TRUE(flood.WaitFor([](const RawClient& r) { return r.connected >= 24 && r.open.size() <= 4; }));
  // ... and the held ones stay held (until their admission time).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(flood.WaitFor([](const RawClient& r) { return r.open.size() == 4; }, 3000));
  EXPECT_EQ(host.peer.Players().size(), 1u);
}

// Enumeration answers are never larger than the query (which is padded), an
// unpadded query gets no answer, and answers to one address are limited.
TEST(NetPeer, EnumerationAnswersAreSmallAndLimited) {
  TestPeer host(NetFaults(), [](NetPeerOptions& o) { o.enumAnswersPerSecond = 5; });
  host.peer.SetPeerInfo(u"host");
  NetAppDesc desc;
  desc.application = kApp;
  desc.sessionName = std::u16string(kNetMaxNameChars, u's');  // the largest answer there is
  desc.reservedData.assign(kNetMaxAppData, 0x5A);
  NetAddress device;
  device.AddComponent("port", 0u);
  ASSERT_EQ(host.peer.Host(desc, device), DPN_OK);

  enet_initialize();
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress bind = {}, target = {};
  enet_address_set_host_ip(&bind, "127.0.0.1");
  ASSERT_EQ(enet_socket_bind(socket, &bind), 0);
  enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
  enet_address_set_host_ip(&target, "127.0.0.1");
  target.port = host.peer.BoundPort();
  auto send = [&](const std::vector<uint8_t>& bytes) {
    ENetBuffer buffer = {const_cast<uint8_t*>(bytes.data()), bytes.size()};
    enet_socket_send(socket, &target, &buffer, 1);
  };
  // Collects answers for a while; returns their sizes.
  auto collect = [&](int ms) {
    std::vector<size_t> sizes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      uint8_t data[4096];
      ENetBuffer buffer = {data, sizeof(data)};
      ENetAddress from;
      const int n = enet_socket_receive(socket, &from, &buffer, 1);
      if (n > 0) sizes.push_back(size_t(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sizes;
  };
  NetWireMessage query;
  query.kind = NETWIRE_ENUM_QUERY;
  query.application = kApp;
  const std::vector<uint8_t> padded = NetWireEncodeDatagram(query);
  const std::vector<uint8_t> unpadded(padded.begin(), padded.begin() + 31);

  for (int i = 0; i < 3; ++i) send(unpadded);
  EXPECT_TRUE(collect(300).empty()) << "an unpadded query gets no answer";

  const auto start = std::chrono::steady_clock::now();
  constexpr int kQueries = 200;
  for (int i = 0; i < kQueries; ++i) send(padded);
  const std::vector<size_t> answers = collect(500);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(answers.empty());
  for (size_t size : answers) EXPECT_LE(size, padded.size());
  // The burst, plus what refills while the test ran.
  EXPECT_LE(double(answers.size()), 5 + 5 * seconds + 1);
  enet_socket_destroy(socket);
}

TEST(NetAddress, UrlRoundTrip) {
  NetAddress a;
  ASSERT_TRUE(a.BuildFromURL("udp://127.0.0.1:6073"));
  EXPECT_EQ(a.GetURL(), "udp://127.0.0.1:6073");
  const char* bad[] = {"http://x", "udp://a b:1", "udp://host:0", "udp://host:70000", "udp://host:1x", nullptr};
  for (const char* url : bad) EXPECT_FALSE(a.BuildFromURL(url)) << (url ? url : "null");
}

}  // namespace net_peer_test
