// netpeer: a headless session peer for runs across processes on one machine.
//
//   netpeer host --port P --players N [options]
//   netpeer join --port P --name NAME [options]
//
// Every peer sends --messages guaranteed messages to all players, one per
// turn, and checks that each sender's messages arrive in order. When every
// player's messages are in, it prints one line per turn on stderr:
//   "netpeer NAME: turn T hash XXXXXXXX"
// (a hash over the turn's messages of all senders, ordered by sender name, so
// equal on every peer) and exits 0; 1 on a timeout or failure, 2 on a message
// out of order.
//
// Options: --players N (all peers, default 3), --messages M (default 50),
// --loss X (share of received datagrams dropped, from the start),
// --seed S (fault seed), --password W, --timeout-ms T (default 20000). A
// joiner asks again until the host answers or the time is up.
// Traffic stays on 127.0.0.1. Reports go to stderr; nothing is written to disk
// but the settings store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/net_session.h"
#include "tools/tool_cli.h"

namespace {

const GUID kToolGuid = {0x6E657470, 0x6565, 0x7200, {'n', 'e', 't', 'p', 'e', 'e', 'r', 1}};
constexpr uint32_t kTurnWord = 0x00540010;  // type 16, "T"
constexpr uint32_t kDoneWord = 0x00440010;  // type 16, "D"

struct Options {
  bool host = false;
  int port = 0;
  int players = 3;
  int messages = 50;
  double loss = 0;
  uint64_t seed = 1;
  std::string name;
  std::u16string password;
  int timeoutMs = 20000;
};

struct Received {
  std::map<DPNID, std::u16string> names;
  std::map<std::u16string, std::vector<uint32_t>> values;  // per sender name, by turn
  std::map<std::u16string, bool> done;
  int gone = 0;
  int32_t connectResult = 1;
  bool outOfOrder = false;
};

Received g_received;
CNetSession* g_session = nullptr;

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

uint32_t Fnv(uint32_t h, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

uint32_t ValueOf(const std::u16string& name, uint32_t turn) {
  uint32_t h = Fnv(2166136261u, name.data(), name.size() * 2);
  return Fnv(h, &turn, 4);
}

uint32_t ReadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::u16string SenderName(int slot) {
  if (slot < 0 || slot >= kNetSlotCount) return u"?";
  return g_session->m_slots[slot].name;
}

int OnTurn(int slot, const uint8_t* data, uint32_t size) {
  if (size != 12) return 0;
  const uint32_t turn = ReadWord(data + 4);
  const uint32_t value = ReadWord(data + 8);
  const std::u16string sender = SenderName(slot);
  std::vector<uint32_t>& list = g_received.values[sender];
  if (turn != list.size() || value != ValueOf(sender, turn)) g_received.outOfOrder = true;
  list.push_back(value);
  return 1;
}

int OnDone(int slot, const uint8_t*, uint32_t) {
  g_received.done[SenderName(slot)] = true;
  return 1;
}

int Usage(int code) {
  fprintf(code ? stderr : stdout,
          "usage: netpeer host --port P [--players N] [options]\n"
          "       netpeer join --port P --name NAME [options]\n"
          "options: --players N --messages M --loss X --seed S --password W --timeout-ms T\n");
  return code;
}

bool Parse(int argc, char** argv, Options* o) {
  if (argc < 2) return false;
  const std::string mode = argv[1];
  if (mode != "host" && mode != "join") return false;
  o->host = mode == "host";
  o->name = o->host ? "host" : "";
  for (int i = 2; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (key == "--port") o->port = atoi(value);
    else if (key == "--players") o->players = atoi(value);
    else if (key == "--messages") o->messages = atoi(value);
    else if (key == "--loss") o->loss = atof(value);
    else if (key == "--seed") o->seed = strtoull(value, nullptr, 10);
    else if (key == "--name") o->name = value;
    else if (key == "--password") o->password = Widen(value);
    else if (key == "--timeout-ms") o->timeoutMs = atoi(value);
    else return false;
  }
  return o->port > 0 && o->port < 65536 && !o->name.empty() && o->players >= 1 && o->players <= kNetSlotCount &&
         o->messages >= 0 && o->messages <= 100000 && o->loss >= 0 && o->loss < 1 && o->timeoutMs > 0;
}

int ActivePlayers(const CNetSession& s) {
  int n = 0;
  for (const NetSlot& slot : s.m_slots) n += (slot.flags & SLOT_ACTIVE) != 0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  toolcli::Start("netpeer", &argc, argv);
  if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) return Usage(0);
  Options o;
  if (!Parse(argc, argv, &o)) return Usage(1);
  const std::u16string name = Widen(o.name);

  CNetSession session;
  g_session = &session;
  NetPeerOptions peerOptions;
  peerOptions.bindAddress = "127.0.0.1";
  peerOptions.enumRetryMs = 100;
  peerOptions.faults.seed = o.seed;
  peerOptions.faults.loss = o.loss;
  // Under injected loss a join takes several resends; give it the link time.
  if (o.loss > 0) peerOptions.admitTimeoutMs = peerOptions.linkTimeoutMs;
  session.SetPeerOptions(peerOptions);
  session.m_callbacks.OnConnectResult = {nullptr, [](int32_t code, void*, const uint8_t*, uint32_t) {
                                           g_received.connectResult = code;
                                         }};
  session.m_callbacks.OnPlayerDestroyed = {nullptr, [](int, const char16_t*, void*) { ++g_received.gone; }};
  if (!session.Init(1)) return 1;
  session.SelectServiceProvider(0);
  session.SetApplicationGuid(kToolGuid, GUID{});
  session.RegisterHandler(kTurnWord, OnTurn);
  session.RegisterHandler(kDoneWord, OnDone);
  if (o.host) {
    if (!session.Host(u"netpeer", name.c_str(), o.password.c_str(), o.port, 0)) return 1;
    const uint8_t data[1] = {1};
    session.SetHostApplicationData(data, 1);
  }
  const auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  auto pump = [&] {
    session.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  auto startJoin = [&] {
    session.SetupClient("127.0.0.1", o.port, nullptr, name.c_str(), o.password.c_str(), 0);
    // The host listens on the game port of this machine; take any port here.
    session.m_deviceAddress->AddComponent("port", 0u);
    return session.EnumHosts();
  };
  if (!o.host && !startJoin()) return 1;
  // The session forms. A joiner that started before the host asks again.
  while (ActivePlayers(session) < o.players) {
    if (!o.host && g_received.connectResult == NET_RESULT_FAILED && elapsedMs() < o.timeoutMs) {
      g_received.connectResult = 1;
      if (!startJoin()) return 1;
    }
    if (elapsedMs() > o.timeoutMs || (!o.host && g_received.connectResult != 1 && g_received.connectResult != 0)) {
      fprintf(stderr, "netpeer %s: session did not form (result %d)\n", o.name.c_str(), g_received.connectResult);
      session.Close();
      return 1;
    }
    pump();
  }
  fprintf(stderr, "netpeer %s: session formed after %d ms\n", o.name.c_str(), elapsedMs());
  // One message per turn to all players, the sender included.
  for (int turn = 0; turn < o.messages; ++turn) {
    uint8_t message[12];
    const uint32_t value = ValueOf(name, uint32_t(turn));
    const uint32_t words[3] = {kTurnWord, uint32_t(turn), value};
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < 4; ++b) message[4 * i + b] = uint8_t(words[i] >> (8 * b));
    if (!session.SendTo(message, sizeof(message), 0)) {
      fprintf(stderr, "netpeer %s: send refused\n", o.name.c_str());
      session.Close();
      return 1;
    }
    pump();
  }
  auto allIn = [&] {
    if (int(g_received.values.size()) < o.players) return false;
    for (auto& entry : g_received.values)
      if (int(entry.second.size()) < o.messages) return false;
    return true;
  };
  bool doneSent = false;
  int lingerUntil = -1;
  for (;;) {
    if (g_received.outOfOrder) {
      fprintf(stderr, "netpeer %s: messages out of order\n", o.name.c_str());
      session.Close();
      return 2;
    }
    if (allIn() && !doneSent) {
      const uint8_t done[4] = {uint8_t(kDoneWord), uint8_t(kDoneWord >> 8), uint8_t(kDoneWord >> 16), uint8_t(kDoneWord >> 24)};
      session.SendTo(done, 4, 0);
      doneSent = true;
    }
    if (doneSent && lingerUntil < 0 && int(g_received.done.size()) + g_received.gone >= o.players)
      lingerUntil = elapsedMs() + 300;  // keep acknowledging while the others finish
    if (lingerUntil >= 0 && elapsedMs() >= lingerUntil) break;
    if (elapsedMs() > o.timeoutMs) {
      fprintf(stderr, "netpeer %s: timed out with %zu senders\n", o.name.c_str(), g_received.values.size());
      session.Close();
      return 1;
    }
    pump();
  }
  for (int turn = 0; turn < o.messages; ++turn) {
    uint32_t h = 2166136261u;
    for (auto& entry : g_received.values) {  // ordered by sender name
      h = Fnv(h, entry.first.data(), entry.first.size() * 2);
      h = Fnv(h, &entry.second[size_t(turn)], 4);
    }
    fprintf(stderr, "netpeer %s: turn %d hash %08x\n", o.name.c_str(), turn, h);
  }
  fprintf(stderr, "netpeer %s: %d players, %d messages each, in order\n", o.name.c_str(), o.players, o.messages);
  session.Close();
  return 0;
}
