// Commands through the lock step on loopback (a client's order relayed by
// the host and executed on both machines) against the same messages sent
// guaranteed to the host and echoed to every player without turns; and the
// time per released turn against a guaranteed round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "bench/ratio_reporter.h"
#include "engine/Misc/registry.h"
#include "net/net_lockstep.h"

namespace lockstep_bench {

// Runs a host and a client in one process over loopback and measures orders and turns through the
// lock step against plain messages that the host echoes. All four benchmarks share one connected
// pair, made on first use, and skip with an error if connecting failed. No benchmark handles
// messages itself: each sets a target for a counter and calls PassUntil, which pumps both peers
// until callbacks have raised the counter far enough. The counters are never reset, so targets are
// always set relative to the current value.
const GUID kBase = {0x0B0B0C0D, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xC0C0C0C0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr int kBatch = 1000;
// The first four bytes of an echo message, lowest byte first: 10, 00, EC, 00 in hex. The senders
// fill three of them and leave the fourth at zero.
constexpr uint32_t kEchoWord = 0x00EC0010;

// Joins a session to its lock step and counts executed orders. The callbacks keep this object's
// address as their context, so a Peer must stay where it was built. The destructor detaches the
// lock step before it closes the session.
struct Peer {
  CNetSession session;
  CNetLockstep lockstep;
  // Starts at a non-zero value, so 0 can only mean that the connect callback reported success.
  int32_t result = 1;
  uint32_t loop = 0;
  int64_t executed = 0;
  Peer() {
    NetPeerOptions o;
    o.bindAddress = "127.0.0.1";
    session.SetPeerOptions(o);
    session.Init(1);
    session.SelectServiceProvider(0);
    session.SetApplicationGuid(kBase, kPrint);
    session.m_callbacks.OnConnectResult = {this, [](int32_t code, void* c, const uint8_t*, uint32_t) {
                                             static_cast<Peer*>(c)->result = code;
                                           }};
    lockstep.Attach(&session);
    lockstep.m_services.context = this;
    lockstep.m_services.execute = [](void* c, const uint8_t*, uint32_t, int32_t) { ++static_cast<Peer*>(c)->executed; };
  }
  ~Peer() {
    lockstep.Detach();
    session.Close();
  }
  void Pass() {
    // The tick is set before messages are handled, so whatever arrives in this pass is processed
    // under the new tick.
    lockstep.SetLoopTick(loop++);
    session.ProcessMessages();
  }
};

int64_t g_echoes = 0;

struct Pair {
  Peer host, client;
  bool ok = false;
  Pair() {
    CRegistryKeyPair keys("Network");
    keys.WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
    // Set before the resets and the game start below, so both sides begin with turns of length 1
    // and adaptation off.
    g_NetTunables.adapt = 0;
    g_NetTunables.initialTurnLength = 1;
    host.lockstep.TransportReset();
    client.lockstep.TransportReset();
    // An early return leaves ok false, which the benchmarks check before they use the pair.
    if (!host.session.Host(u"bench", u"host", nullptr, 0, 0)) return;
    const uint8_t data[1] = {1};
    host.session.SetHostApplicationData(data, 1);
    host.lockstep.CreateStreams();
    // The port is asked from the running host, so it can be read only after hosting has succeeded.
    client.session.SetupClient("127.0.0.1", host.session.m_peer->BoundPort(), nullptr, u"c", nullptr, 0);
    client.session.EnumHosts();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits up to 20 seconds until the client has its success result and the host lists two
    // players. Both sessions are pumped from this one thread, since neither would answer the other
    // otherwise.
    while (std::chrono::steady_clock::now() < end && (client.result != 0 || host.session.m_mapDPID2Slot.size() < 2)) {
      host.session.ProcessMessages();
      client.session.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (client.result != 0) return;
    client.lockstep.CreateStreams();
    // The echo baseline: the host sends every message back to all players.
    host.session.RegisterHandler(kEchoWord, [](int slot, const uint8_t* d, uint32_t n) { return slot == 0 ? 1 : Echo(d, n); });
    client.session.RegisterHandler(kEchoWord, [](int, const uint8_t*, uint32_t) { return int(++g_echoes > 0); });
    // The handlers are lambdas without captures, so Echo reaches the host session through this
    // static.
    g_host = &host.session;
    host.lockstep.GameStarted();
    client.lockstep.GameStarted();
    ok = true;
  }
  // The send to all players also returns to the host as slot 0. The handler above answers that
  // copy with 1 and does not call Echo, or each message would be echoed without end.
  static int Echo(const uint8_t* d, uint32_t n) {
    if (g_host) g_host->SendTo(d, n, 0);
    return 1;
  }
  void Pass() {
    host.Pass();
    client.Pass();
  }
  // What a pass may move on: executed orders, echoes and released turns.
  int64_t Progress() const {
    // The terms are counters that grow as work is done, so comparing two sums shows whether a pass
    // achieved anything, whichever benchmark is running.
    return host.executed + client.executed + g_echoes + host.lockstep.m_turns.releasedTurn +
           client.lockstep.m_turns.releasedTurn;
  }
  // Passes until done() holds, false after kWaitLimit without it. A pass
  // that moved nothing gives the processor to the network threads for a
  // moment: on one core a loop that only polls starves the threads that
  // carry its datagrams (a round trip took 10 ms, a batch minutes).
  template <class Done>
  bool PassUntil(Done done) {
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
      const int64_t before = Progress();
      Pass();
      // Goes straight to the next pass, past both the sleep and the time check. The limit is
      // therefore looked at only after an idle pass, and a wait that keeps moving may run longer
      // than 30 seconds.
      if (Progress() != before) continue;
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
  }
  static constexpr std::chrono::seconds kWaitLimit{30};
  static CNetSession* g_host;
};
CNetSession* Pair::g_host = nullptr;

Pair& Shared() {
  // Allocated once and never deleted, so the connection lasts for the whole process and no Peer
  // destructor runs at exit.
  static Pair* pair = new Pair();
  return *pair;
}

void BM_LockstepCommands(benchmark::State& state) {
  Pair& p = Shared();
  if (!p.ok) return state.SkipWithError("no session");
  const uint8_t order[48] = {0, 0, 0, 0, 48};
  for (auto _ : state) {
    const int64_t target = p.client.executed + kBatch;
    int queued = 0;
    // The condition also feeds the queue. Before each pass it sends until the lock step refuses an
    // order or the batch is complete, and queued remembers the count between calls, so an
    // iteration sends no more than 1,000. Only the client's executions are waited for.
    const bool done = p.PassUntil([&] {
      while (queued < kBatch && p.client.lockstep.SendGameMessage(order, sizeof order)) ++queued;
      return p.client.executed >= target;
    });
    if (!done) return state.SkipWithError("the lock step executed nothing for 30 s");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// Real time is measured because much of the wait is spent in network threads and short sleeps,
// which this thread's processor time would not show.
BENCHMARK(BM_LockstepCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EchoedCommands(benchmark::State& state) {
  Pair& p = Shared();
  if (!p.ok) return state.SkipWithError("no session");
  // Four bytes of message word and 48 of payload, to match the 48-byte order of the lock-step run.
  uint8_t order[52] = {};
  order[0] = uint8_t(kEchoWord), order[1] = uint8_t(kEchoWord >> 8), order[2] = uint8_t(kEchoWord >> 16);
  const DPNID host = p.host.session.m_localDpnid;
  for (auto _ : state) {
    const int64_t target = g_echoes + kBatch;
    // The whole batch goes out before the first pass, whereas the lock-step run fills its queue as
    // room appears.
    for (int i = 0; i < kBatch; ++i) p.client.session.SendTo(order, sizeof order, host);
    if (!p.PassUntil([&] { return g_echoes >= target; })) return state.SkipWithError("no echo for 30 s");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EchoedCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// One turn: the client's turn count moves on by one (turn length 1).
void BM_TurnLatency(benchmark::State& state) {
  Pair& p = Shared();
  if (!p.ok) return state.SkipWithError("no session");
  for (auto _ : state) {
    const uint32_t target = p.client.lockstep.m_turns.releasedTurn + 1;
    if (!p.PassUntil([&] { return p.client.lockstep.m_turns.releasedTurn >= target; }))
      return state.SkipWithError("no turn released for 30 s");
  }
}
BENCHMARK(BM_TurnLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EchoRoundTrip(benchmark::State& state) {
  Pair& p = Shared();
  if (!p.ok) return state.SkipWithError("no session");
  uint8_t order[8] = {};
  order[0] = uint8_t(kEchoWord), order[1] = uint8_t(kEchoWord >> 8), order[2] = uint8_t(kEchoWord >> 16);
  const DPNID host = p.host.session.m_localDpnid;
  for (auto _ : state) {
    // One message is under way at a time, so each iteration is a single trip to the host and back.
    const int64_t target = g_echoes + 1;
    p.client.session.SendTo(order, sizeof order, host);
    if (!p.PassUntil([&] { return g_echoes >= target; })) return state.SkipWithError("no echo for 30 s");
  }
}
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace lockstep_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // UseRealTime adds "/real_time" to the reported names, so the lookups must include it.
  const double commands = reporter.Time("BM_LockstepCommands/real_time"), echoed = reporter.Time("BM_EchoedCommands/real_time");
  const double turn = reporter.Time("BM_TurnLatency/real_time"), trip = reporter.Time("BM_EchoRoundTrip/real_time");
  // One iteration is a batch of 1,000 orders and its time is in nanoseconds: 5 ms, or 5,000,000
  // ns, would print 200,000 per second.
  if (commands > 0 && echoed > 0)
    std::printf("lock-step commands: %.0f per second, %.2f x the echoed baseline's time\n", lockstep_bench::kBatch * 1e9 / commands,
                commands / echoed);
  if (turn > 0 && trip > 0) std::printf("turn latency: %.1f us, %.2f x a guaranteed round trip\n", turn / 1e3, turn / trip);
  return 0;
}
