// Guaranteed-message throughput and round-trip latency on loopback: the
// peer-session layer against ENet used directly for the same work.
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/net/net_peer.h"

namespace netcore_bench {

// Sends small reliable messages over loopback through two stacks and times batches of 1,000 and
// single round trips. LayerPair joins two CNetPeer objects whose callbacks count arrivals;
// EnetPair joins two ENet hosts, with the server on a thread of its own. In both, the benchmark
// thread sends and then waits until the atomic counters, or for ENet's round trip the returned
// packet, show that the work is done. Set echo before Start, because the receiving side reads it
// without a lock.
constexpr int kBatch = 1000;
constexpr uint32_t kSize = 64;
const GUID kApp = {0xBE7C0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// The object's address is the context of both callbacks, so it must stay in place while the peers
// are open. The counters are atomic because the benchmark thread polls them while the callbacks
// add to them.
struct LayerPair {
  CNetPeer host, member;
  std::atomic<int> received{0};
  std::atomic<int> echoes{0};
  bool echo = false;

  static HRESULT_NET OnHost(void* c, uint32_t id, void* m) {
    auto* self = static_cast<LayerPair*>(c);
    if (id == DPN_MSGID_RECEIVE) {
      auto* r = static_cast<NetMsgReceive*>(m);
      // The reply goes out from inside the receive callback, so no thread switch of the
      // benchmark's own adds to the round trip.
      if (self->echo) self->host.SendTo(r->sender, r->data, r->size, 0, nullptr, nullptr, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
      self->received.fetch_add(1, std::memory_order_release);
    }
    return DPN_OK;
  }
  static HRESULT_NET OnMember(void* c, uint32_t id, void*) {
    auto* self = static_cast<LayerPair*>(c);
    if (id == DPN_MSGID_RECEIVE) self->echoes.fetch_add(1, std::memory_order_release);
    return DPN_OK;
  }

  bool Start() {
    NetPeerOptions options;
    options.bindAddress = "127.0.0.1";
    host.SetOptions(options);
    member.SetOptions(options);
    host.Initialize(this, OnHost, 0);
    member.Initialize(this, OnMember, 0);
    NetAppDesc desc;
    desc.application = kApp;
    NetAddress device, none;
    // Port 0 leaves the choice of a free port to the system. The member's target is filled from
    // BoundPort, so hosting has to come first.
    device.AddComponent("port", 0u);
    if (host.Host(desc, device) != DPN_OK) return false;
    NetAddress target;
    target.AddComponent("hostname", std::u16string(u"127.0.0.1"));
    target.AddComponent("port", uint32_t(host.BoundPort()));
    // Connect only starts the joining, so pending is the expected answer. The loop then polls at 1
    // ms steps, up to 2,000 times, until the host lists two players.
    if (member.Connect(desc, target, none, nullptr, 0, nullptr, nullptr) != DPNSUCCESS_PENDING) return false;
    for (int i = 0; i < 2000 && host.Players().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return host.Players().size() == 2;
  }
};

// An ENet host must not be used by two threads at once. The server therefore passes to the thread
// when it starts, while the client stays with the benchmark thread throughout.
struct EnetPair {
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* toServer = nullptr;
  std::atomic<bool> quit{false};
  std::atomic<int> received{0};
  bool echo = false;
  std::thread thread;

  bool Start() {
    enet_initialize();
    ENetAddress a = {};
    enet_address_set_host_ip(&a, "127.0.0.1");
    server = enet_host_create(&a, 4, 2, 0, 0);
    client = enet_host_create(&a, 4, 2, 0, 0);
    if (!server || !client) return false;
    // The hosts were created on port 0, so the port really bound is read back before connecting.
    enet_socket_get_address(server->socket, &a);
    toServer = enet_host_connect(client, &a, 2, 0);
    ENetEvent ev;
    bool up = false;
    // Both ends are serviced in turn, because neither side of the handshake advances without it.
    // Only the client waits, 1 ms a round, which bounds the attempt at about two seconds.
    for (int i = 0; i < 2000 && !up; ++i) {
      enet_host_service(server, &ev, 0);
      if (enet_host_service(client, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
    }
    thread = std::thread([this] {
      ENetEvent e;
      while (!quit.load()) {
        // The 1 ms wait also bounds how long the destructor waits for the thread to notice quit.
        if (enet_host_service(server, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
          if (echo) {
            enet_peer_send(e.peer, 0, enet_packet_create(e.packet->data, e.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
            // Without the flush the reply would sit queued until the next service call.
            enet_host_flush(server);
          }
          // A received packet belongs to the receiver. The reply was created with its own copy of
          // the data, so this one can go.
          enet_packet_destroy(e.packet);
          received.fetch_add(1, std::memory_order_release);
        }
      }
    });
    return up;
  }
  // The thread must be joined before the server it services is destroyed. The null checks cover a
  // Start that failed halfway.
  ~EnetPair() {
    quit = true;
    if (thread.joinable()) thread.join();
    if (client) enet_host_destroy(client);
    if (server) enet_host_destroy(server);
  }
};

}  // namespace netcore_bench

using namespace netcore_bench;

static void BM_LayerThroughput(benchmark::State& state) {
  LayerPair pair;
  if (!pair.Start()) {
    state.SkipWithError("no session");
    return;
  }
  uint8_t payload[kSize] = {};
  const DPNID host = pair.host.LocalId();
  for (auto _ : state) {
    // Nothing is in flight between passes, so the target is exact: after three batches received is
    // 3,000 and the target 4,000.
    const int target = pair.received.load() + kBatch;
    for (int i = 0; i < kBatch; ++i)
      pair.member.SendTo(host, payload, kSize, 0, nullptr, nullptr, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
    while (pair.received.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  pair.member.Close();
  pair.host.Close();
}
BENCHMARK(BM_LayerThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_EnetThroughput(benchmark::State& state) {
  EnetPair pair;
  if (!pair.Start()) {
    state.SkipWithError("no connection");
    return;
  }
  // One byte longer than the layer's payload, 65 against 64.
  uint8_t payload[kSize + 1] = {};
  ENetEvent ev;
  for (auto _ : state) {
    const int target = pair.received.load() + kBatch;
    for (int i = 0; i < kBatch; ++i)
      enet_peer_send(pair.toServer, 0, enet_packet_create(payload, sizeof(payload), ENET_PACKET_FLAG_RELIABLE));
    // ENet has no thread of its own, so the wait below keeps servicing the client;
    // acknowledgements and resends are handled there.
    enet_host_flush(pair.client);
    while (pair.received.load(std::memory_order_acquire) < target) enet_host_service(pair.client, &ev, 1);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EnetThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LayerRoundTrip(benchmark::State& state) {
  LayerPair pair;
  pair.echo = true;
  if (!pair.Start()) {
    state.SkipWithError("no session");
    return;
  }
  uint8_t payload[kSize] = {};
  const DPNID host = pair.host.LocalId();
  for (auto _ : state) {
    // Just one message is under way at a time, so one more echo ends the pass.
    const int target = pair.echoes.load() + 1;
    pair.member.SendTo(host, payload, kSize, 0, nullptr, nullptr, DPNSEND_GUARANTEED | DPNSEND_NOCOMPLETE);
    while (pair.echoes.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
  pair.member.Close();
  pair.host.Close();
}
BENCHMARK(BM_LayerRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_EnetRoundTrip(benchmark::State& state) {
  EnetPair pair;
  pair.echo = true;
  if (!pair.Start()) {
    state.SkipWithError("no connection");
    return;
  }
  uint8_t payload[kSize + 1] = {};
  ENetEvent ev;
  for (auto _ : state) {
    enet_peer_send(pair.toServer, 0, enet_packet_create(payload, sizeof(payload), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(pair.client);
    bool back = false;
    while (!back) {
      // Other events are passed over; only a received packet ends the round trip.
      if (enet_host_service(pair.client, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(ev.packet);
        back = true;
      }
    }
  }
}
BENCHMARK(BM_EnetRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
