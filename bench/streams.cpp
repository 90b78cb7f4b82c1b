// File throughput of the reliable stream on loopback (a 4 MB file of random
// bytes from one session to another: chunks deflated, windows confirmed,
// written to disk below the output folder) against the same bytes sent in
// 8 KB packets over a plain ENet reliable channel.
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/Misc/registry.h"
#include "net/net_stream.h"

namespace streams_bench {

const GUID kBase = {0x0B0B0C1D, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const GUID kPrint = {0xC0C0C0C1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr uint32_t kFileSize = 4u << 20;
// Divides kFileSize evenly into 512 packets, so the send loop never reads past the end of the
// bytes.
constexpr uint32_t kPacket = 8192;

// The process id keeps the folders of simultaneous runs apart, and the static keeps the name the
// same for every caller.
std::string Folder() {
  static const std::string folder = std::filesystem::temp_directory_path().string() + "/bench_streams_" + std::to_string(getpid());
  return folder;
}

// Built on the first call and then shared by both benchmarks, so they send identical data. The
// fixed seed repeats the bytes from run to run, and random content leaves deflate almost nothing
// to gain.
std::vector<uint8_t>& Bytes() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kFileSize);
    std::mt19937 rng(5);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  }();
  return bytes;
}

// A host and a guest session in one process, joined over loopback. The constructor does the whole
// handshake, and ok stays false if hosting fails or the guest never learns the host's slot, so
// callers check it before sending.
struct Pair {
  CNetStreams hostStreams, guestStreams;  // outlive the sessions
  CNetSession host, guest;
  int arrived = 0;
  bool ok = false;
  Pair() {
    CRegistryKeyPair("Network").WriteDword("ZendarNet_AddGamePortToClientDeviceAddress", 0);
    NetPeerOptions o;
    o.bindAddress = "127.0.0.1";
    for (CNetSession* s : {&host, &guest}) {
      s->SetPeerOptions(o);
      s->Init(1);
      s->SelectServiceProvider(0);
      s->SetApplicationGuid(kBase, kPrint);
    }
    hostStreams.Attach(&host);
    guestStreams.Attach(&guest);
    hostStreams.m_sourceDir = Folder() + "/src";
    guestStreams.m_outputDir = Folder() + "/out";
    // The callback captures nothing and reaches its Pair through this pointer, so a Pair must stay
    // at the same address while its sessions live.
    guestStreams.m_callbacks.context = this;
    // Counts the arrival, which is what the timed loop waits for, and deletes the written file so
    // that the runs don't pile up 4 MB each on disk.
    guestStreams.m_callbacks.received = [](void* c, int, const char* name) {
      ++static_cast<Pair*>(c)->arrived;
      std::filesystem::remove(static_cast<Pair*>(c)->guestStreams.m_outputDir + "/" + Slashes(name));
    };
    if (!host.Host(u"bench", u"host", nullptr, 0, 0)) return;
    const uint8_t data[1] = {1};
    host.SetHostApplicationData(data, 1);
    guest.SetupClient("127.0.0.1", host.m_peer->BoundPort(), nullptr, u"g", nullptr, 0);
    guest.EnumHosts();
    // One thread pumps both sessions in turn, since each side needs the other's messages to
    // progress. The wait ends when the guest is connected and both sides know each other's slot,
    // or after 20 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end &&
           (!(guest.m_flags & NET_CONNECTED) || host.SlotOfDpnid(guest.m_localDpnid) < 0 || guest.SlotOfDpnid(host.m_localDpnid) < 0)) {
      host.ProcessMessages();
      guest.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // BM_StreamFile writes its source files here, and an ofstream does not create missing folders.
    std::filesystem::create_directories(Folder() + "/src");
    ok = guest.SlotOfDpnid(host.m_localDpnid) >= 0;
  }
  // Both sessions close before their folder is removed. The error_code overload reports failure
  // without throwing, as an exception leaving a destructor would end the program.
  ~Pair() {
    guest.Close();
    host.Close();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
  // Turns a name such as a\b.bin into a/b.bin, so it can be joined to the output folder as a path.
  static std::string Slashes(std::string s) {
    for (char& c : s)
      if (c == '\\') c = '/';
    return s;
  }
};

void BM_StreamFile(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; each
  // call gets new sessions, so the names can start again at 0.
  Pair p;
  if (!p.ok) return state.SkipWithError("no session");
  int n = 0;
  for (auto _ : state) {
    // A file goes to a peer once per session: every run sends a new name.
    state.PauseTiming();
    std::string name = std::to_string(n++);
    name += ".bin";
    std::ofstream(Folder() + "/src/" + name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes().data()), kFileSize);
    state.ResumeTiming();
    // Read before the file is sent, so an arrival can't slip in ahead of the count that is waited
    // for.
    const int target = p.arrived + 1;
    // The guest is told to expect the file before the host sends it. Each call is made under its
    // own session's lock, and the two locks are never held together here.
    p.guest.Lock();
    p.guestStreams.ExpectFile(p.host.m_localDpnid, "bin");
    p.guest.Unlock();
    p.host.Lock();
    p.hostStreams.SendFile(p.guest.m_localDpnid, name.c_str());
    p.host.Unlock();
    // Passes as the program makes them: between frames the layer's threads
    // get the session locks.
    while (p.arrived < target) {
      p.host.ProcessMessages();
      p.guest.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_StreamFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnetReliable(benchmark::State& state) {
  enet_initialize();
  // The port stays 0, so the system picks a free one for each host; the server's actual port is
  // read back below before the client connects.
  ENetAddress a = {};
  enet_address_set_host_ip(&a, "127.0.0.1");
  ENetHost* server = enet_host_create(&a, 4, 2, 0, 0);
  ENetHost* client = enet_host_create(&a, 4, 2, 0, 0);
  if (!server || !client) return state.SkipWithError("no hosts");
  enet_socket_get_address(server->socket, &a);
  ENetPeer* toServer = enet_host_connect(client, &a, 2, 0);
  ENetEvent ev;
  bool up = false;
  // Both hosts are served from this thread until the client sees the connection, for at most 2000
  // rounds of up to 1 ms waiting on the client.
  for (int i = 0; i < 2000 && !up; ++i) {
    enet_host_service(server, &ev, 0);
    if (enet_host_service(client, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) up = true;
  }
  std::atomic<bool> quit{false};
  std::atomic<uint64_t> received{0};
  // From here on the server host is used by this thread alone and the client host by the benchmark
  // thread, because an ENet host must not be used from two threads at once. Only the two atomics
  // are shared.
  std::thread thread([&] {
    ENetEvent e;
    while (!quit.load()) {
      if (enet_host_service(server, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
        received.fetch_add(e.packet->dataLength, std::memory_order_release);
        // A received packet belongs to the receiver, which has to free it.
        enet_packet_destroy(e.packet);
      }
    }
  });
  for (auto _ : state) {
    // The previous iteration waited for all its bytes, so the counter stands still here and the
    // target is exactly one file further.
    const uint64_t target = received.load() + kFileSize;
    for (uint32_t at = 0; at < kFileSize; at += kPacket)
      enet_peer_send(toServer, 0, enet_packet_create(Bytes().data() + at, kPacket, ENET_PACKET_FLAG_RELIABLE));
    // Sends what is queued at once; the service calls that follow handle acknowledgements, resends
    // and the packets still waiting for window space.
    enet_host_flush(client);
    while (received.load(std::memory_order_acquire) < target) enet_host_service(client, &ev, 1);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
  // The thread must be joined before the hosts are destroyed, since it is still servicing the
  // server.
  quit = true;
  thread.join();
  enet_host_destroy(client);
  enet_host_destroy(server);
}
BENCHMARK(BM_EnetReliable)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace streams_bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // UseRealTime adds the /real_time suffix to the names. The times are taken as nanoseconds:
  // 4194304 bytes in 10,000,000 ns print as 419.4 MB/s.
  const double stream = reporter.Time("BM_StreamFile/real_time"), enet = reporter.Time("BM_EnetReliable/real_time");
  if (stream > 0 && enet > 0)
    std::printf("stream file: %.1f MB/s, %.2f x the time of a plain ENet reliable channel\n",
                streams_bench::kFileSize / (stream / 1e9) / 1e6, stream / enet);
  return 0;
}
