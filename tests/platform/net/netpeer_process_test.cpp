// Three netpeer processes on 127.0.0.1: a host and two joiners exchange
// guaranteed messages under 20% injected loss; each checks the order, and the
// per-turn hashes of all three agree.
#include <gtest/gtest.h>

#include <enet/enet.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/net/net_peer.h"
#include "tests/support/test_support.h"

namespace netpeer_process_test {

// A UDP port nobody holds right now.
uint16_t FreePort() {
  // ENet has to be initialized before its socket calls are used; on Windows this also starts
  // Winsock.
  enet_initialize();
  ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress a = {};
  enet_address_set_host_ip(&a, "127.0.0.1");
  // The zeroed address leaves the port at 0, so the system picks an unused one; the next call
  // reads that choice back into a. Closing the socket then lets the host process bind the same
  // port.
  enet_socket_bind(s, &a);
  enet_socket_get_address(s, &a);
  enet_socket_destroy(s);
  return a.port;
}

}  // namespace netpeer_process_test

TEST(NetPeerProcesses, ThreePeersExchangeInOrderUnderLoss) {
  const std::string tool = ztest::ToolPath("netpeer");
  std::string help;
  ASSERT_EQ(ztest::RunCommand(tool + " --help", &help), 0);
  const std::string port = std::to_string(netpeer_process_test::FreePort());
  const std::string common = " --port " + port + " --players 3 --messages 30 --loss 0.2 --timeout-ms 30000";
  // Each peer runs in a background subshell that echoes its exit code, giving lines such as "rc
  // host 0", and the final wait holds the shell until all three have ended. The script is later
  // wrapped in single quotes, so it must contain none itself; they also keep $? from being
  // expanded too early.
  const std::string script = "(" + tool + " host" + common + " --seed 1; echo \"rc host $?\") & "
                             "(" + tool + " join --name j1" + common + " --seed 2; echo \"rc j1 $?\") & "
                             "(" + tool + " join --name j2" + common + " --seed 3; echo \"rc j2 $?\") & wait";
  std::string output;
  ztest::RunCommand("sh -c '" + script + "'", &output);
  for (const char* who : {"host", "j1", "j2"}) {
    EXPECT_NE(output.find(std::string("rc ") + who + " 0"), std::string::npos) << who << "\n" << output;
    EXPECT_NE(output.find(std::string("netpeer ") + who + ": 3 players, 30 messages each, in order"), std::string::npos)
        << who;
  }
  // turn -> hash per peer
  std::map<int, std::map<std::string, std::string>> hashes;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    char who[16], hash[16];
    int turn;
    // "netpeer host: turn 4 hash ab12" fills hashes[4]["host"]; summary lines stop matching at
    // "turn" and are skipped. The width 15 leaves room for the terminator.
    if (sscanf(line.c_str(), "netpeer %15[^:]: turn %d hash %15s", who, &turn, hash) == 3) hashes[turn][who] = hash;
  }
  ASSERT_EQ(hashes.size(), 30u);
  for (auto& turn : hashes) {
    // Must come before the comparisons: operator[] inserts an empty string for an absent peer, and
    // two absent peers would compare equal.
    ASSERT_EQ(turn.second.size(), 3u) << "turn " << turn.first;
    EXPECT_EQ(turn.second["host"], turn.second["j1"]) << "turn " << turn.first;
    EXPECT_EQ(turn.second["host"], turn.second["j2"]) << "turn " << turn.first;
  }
}
