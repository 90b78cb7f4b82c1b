// Two copies of the program on 127.0.0.1 play the demo skirmish as a
// network game in lock step, each player giving move orders as a person
// does (the selection key, a click on the minimap): both print the same world-state hash at the same game
// tick. The host's recorded game messages, replayed by a third copy without
// any network, give that hash again.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "net/game/net_game_messages.h"
#include "net/game/net_packet_replay.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace net_game_test {

std::filesystem::path DemoFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
}

std::string Tree(const std::string& name) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + DemoFolder().string()));
  return root;
}

// A UDP port on 127.0.0.1 that nothing holds now: the system picks it, so
// runs at the same time and the system's own outgoing ports never collide.
std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

std::string RunProgram(const std::string& root, const std::string& options, std::string* out) {
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 " + options, out);
  EXPECT_EQ(0, status) << *out;
  const std::string label = "world-state hash at tick 150: ";
  const size_t at = out->find(label);
  if (at == std::string::npos || out->size() < at + label.size() + 16) return std::string();
  const std::string hash = out->substr(at + label.size(), 16);
  return hash.find_first_not_of("0123456789abcdef") == std::string::npos ? hash : std::string();
}

// The player's orders as a person gives them (the host's player moves its
// tank, a guest's sets its money shares), for the rest of a run.
void GiveOrders(const std::string& root, bool host) {
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << (host ? program_run::MoveOrderLines(40, 4000, 60) : program_run::CashOrderLines(45, 4000, 20));
}

// The recorded game messages that carry orders (48 bytes and more), counted
// by sender.
std::map<int, int> OrdersBySender(const std::string& path) {
  const std::vector<uint8_t> recorded = ztest::ReadFile(path);
  std::istringstream lines(std::string(recorded.begin(), recorded.end()));
  std::map<int, int> orders;
  for (std::string line; std::getline(lines, line);) {
    int tick = 0, sender = 0, size = 0;
    if (std::sscanf(line.c_str(), "%d %d %d", &tick, &sender, &size) == 3 && size >= 48) ++orders[sender];
  }
  return orders;
}

// The first pair of lines of one number that differ in two files, as
// "a | b"; "" when all lines of the shorter one agree, "no lines" when either
// file has none.
std::string FirstDifferentLine(const std::string& pathA, const std::string& pathB) {
  const std::vector<uint8_t> a = ztest::ReadFile(pathA), b = ztest::ReadFile(pathB);
  std::istringstream linesA(std::string(a.begin(), a.end())), linesB(std::string(b.begin(), b.end()));
  int n = 0;
  for (std::string lineA, lineB; std::getline(linesA, lineA) && std::getline(linesB, lineB); ++n)
    if (lineA != lineB) return lineA + " | " + lineB;
  return n == 0 ? "no lines" : "";
}

TEST(NetGameRun, TwoProgramsAgreeAndTheRecordedPacketsReplayToTheSameHash) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string host = Tree("host"), guest = Tree("guest"), replay = Tree("replay");
  // The guest shares the machine: it must not bind the game port as its own.
  std::ofstream(guest + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n";
  GiveOrders(host, true);
  GiveOrders(guest, false);
  // Both write the world-state hash of every tick: a replay that differs
  // shows the first tick it differs at.
  for (const std::string& root : {host, replay})
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << "world_hash_log 1\n";
  const std::string port = FreePort();
  std::string hostOut, guestOut, replayOut, hostHash, guestHash;
  std::thread hostRun([&] {
    hostHash = RunProgram(host, "-nethost " + port + " -netquittick 150 -netrecord packets.txt", &hostOut);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  guestHash = RunProgram(guest, "-netjoin 127.0.0.1:" + port + " -netquittick 150", &guestOut);
  hostRun.join();
  ASSERT_FALSE(hostHash.empty()) << hostOut;
  EXPECT_EQ(hostHash, guestHash) << hostOut << "\n" << guestOut;

  // Both machines' orders were carried: the host recorded them with the
  // sender each one came from.
  const std::map<int, int> orders = OrdersBySender(host + "/output/packets.txt");
  for (int sender : {1, 2}) EXPECT_GT(orders.count(sender), 0u) << "player " << sender << "\n" << hostOut;
  std::filesystem::copy_file(host + "/output/packets.txt", replay + "/data/LoadPackets.txt");
  EXPECT_EQ(RunProgram(replay, "-netreplay -netquittick 150", &replayOut), hostHash) << replayOut;
  EXPECT_EQ(FirstDifferentLine(host + "/output/WorldHash.log", replay + "/output/WorldHash.log"), "");
}

// Starts a copy in the background with its output in a file; its process id.
int StartProgram(const std::string& root, const std::string& options) {
  std::string out;
  ztest::RunCommand("cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" +
                        root + "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy; " +
                        ztest::ToolPath("zendar4410") + " -renderer 640,480,0 " + options + " > " + root +
                        "/program.log 2>&1 & echo $!",
                    &out);
  return std::atoi(out.c_str());
}

std::string HashAt(const std::string& out, int tick) {
  const std::string label = "world-state hash at tick " + std::to_string(tick) + ": ";
  const size_t at = out.find(label);
  return at == std::string::npos ? std::string() : out.substr(at + label.size(), 16);
}

void AllowSharedMachine(const std::string& root) {
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Network]\n\"ZendarNet_AddGamePortToClientDeviceAddress\"=dword:00000000\n";
}

// The orders of a type (bytes 12-13 of a recorded order) in a recording, as
// "tick:sender".
std::vector<std::string> RecordedOrders(const std::string& path, int type) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  char hex[5];
  std::snprintf(hex, sizeof hex, "%02X%02X", type & 0xFF, type >> 8);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) {
    int tick = 0, sender = 0, size = 0, used = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %n", &tick, &sender, &size, &used) != 3 || size < 48) continue;
    const std::string data = line.substr(size_t(used));
    if (data.size() >= 28 && data.substr(24, 4) == hex)
      out.push_back(std::to_string(tick) + ":" + std::to_string(sender));
  }
  return out;
}

// "S ... E ..." of the line every copy prints after its hash: the game
// messages it gave until two seconds before and those of them it carried
// out; {-1, -1} without it.
std::pair<int, int> OwnMessages(const std::string& out) {
  const size_t at = out.find("game messages of this machine went into the lock step");
  int sent = -1, done = -1;
  if (at == std::string::npos) return {sent, done};
  const size_t line = out.rfind('\n', at);
  std::sscanf(out.c_str() + (line == std::string::npos ? 0 : line + 1),
              "network game: %d game messages of this machine went into the lock step until tick %*d, %d were carried out",
              &sent, &done);
  return {sent, done};
}

// Orders given in a dialog go through the game control's order entry into the
// lock step: in a game of two copies each player sets its money shares
// several times (the Cash button, then Enter). Every order a copy gave is
// carried out, by both machines at the same tick, and the hashes agree. The
// guest's player is beaten early in the demo skirmish: from then on its
// defeat notice, a modal window, takes the mouse and the Cash button is not
// pressed any more, so only the host's count is fixed.
TEST(NetGameRun, DialogOrdersAreCarriedOutByEveryMachine) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  constexpr int kRuns = 2, kHostOrders = 4;
  for (int run = 0; run < kRuns; ++run) {
    const std::string tag = std::to_string(run);
    const std::string host = Tree("dhost" + tag), guest = Tree("dguest" + tag);
    AllowSharedMachine(guest);
    // Lines run at loop ticks, so each copy gives them at its own game ticks.
    std::ofstream hostScript(host + "/data/autoexec.con", std::ios::app);
    for (int i = 0; i < kHostOrders; ++i) hostScript << 160 + 37 * i << ":ic_click 112 11\n" << 161 + 37 * i << ":ic_key 28 13\n";
    hostScript.close();
    std::ofstream guestScript(guest + "/data/autoexec.con", std::ios::app);
    for (int at = 100; at < 260; at += 16) guestScript << at << ":ic_click 112 11\n" << at + 1 << ":ic_key 28 13\n";
    guestScript.close();
    const std::string port = FreePort();
    const std::string common = " -renderer 640,480,0 -netquittick 450 -netrecord packets.txt";
    std::string hostOut, guestOut;
    std::thread hostRun([&] { program_run::RunProgram(host, "-nethost " + port + common, &hostOut); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program_run::RunProgram(guest, "-netjoin 127.0.0.1:" + port + common, &guestOut);
    hostRun.join();
    const std::string all = "\nrun " + tag + "\nhost:\n" + hostOut + "\nguest:\n" + guestOut;
    ASSERT_FALSE(HashAt(hostOut, 450).empty()) << all;
    EXPECT_EQ(HashAt(hostOut, 450), HashAt(guestOut, 450)) << all;
    const std::pair<int, int> hostOwn = OwnMessages(hostOut), guestOwn = OwnMessages(guestOut);
    EXPECT_GE(hostOwn.first, kHostOrders) << all;
    EXPECT_EQ(hostOwn.first, hostOwn.second) << all;
    EXPECT_GE(guestOwn.first, 0) << all;
    EXPECT_EQ(guestOwn.first, guestOwn.second) << all;
    const std::vector<std::string> onHost = RecordedOrders(host + "/output/packets.txt", 145);
    EXPECT_EQ(onHost, RecordedOrders(guest + "/output/packets.txt", 145)) << all;
    std::map<std::string, int> bySender;
    for (const std::string& order : onHost) ++bySender[order.substr(order.find(':') + 1)];
    EXPECT_EQ(bySender["1"], kHostOrders) << all;
    EXPECT_LE(bySender["2"], guestOwn.first) << all;
  }
}

// Three copies play; the host is killed (SIGKILL) in the middle of the game.
// The two others agree on the new host and go on in step: equal hashes.
// The peer timeout leaves room for a copy that a busy machine starves for a
// few seconds (it loads the level without serving the network): at a load of
// 30 and more on eight cores 4 s were not always enough, nor 8 s under the
// sanitizers, and a survivor that times the other out plays on alone.
TEST(NetGameRun, HostKilledTheOthersGoOnInStep) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string host = Tree("mhost"), one = Tree("mone"), two = Tree("mtwo");
  AllowSharedMachine(one);
  AllowSharedMachine(two);
  const std::string port = FreePort();
  GiveOrders(host, true);
  GiveOrders(one, false);
  GiveOrders(two, false);
  const int hostPid = StartProgram(host, "-nethost " + port + " -netplayers 3 -nettimeout 15000 -netquittick 100000 "
                                         "-netrecord packets.txt");
  ASSERT_GT(hostPid, 0);
  std::string oneOut, twoOut;
  std::thread oneRun([&] {
    RunProgram(one, "-netjoin 127.0.0.1:" + port + " -nettimeout 15000 -netquittick 150", &oneOut);
  });
  std::thread twoRun([&] {
    RunProgram(two, "-netjoin 127.0.0.1:" + port + " -nettimeout 15000 -netquittick 150", &twoOut);
  });
  // Once the host executed game messages, the game runs: kill it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && ztest::ReadFile(host + "/output/packets.txt").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(hostPid, SIGKILL);
  oneRun.join();
  twoRun.join();
  const std::string oneHash = HashAt(oneOut, 150), twoHash = HashAt(twoOut, 150);
  ASSERT_FALSE(oneHash.empty()) << oneOut;
  EXPECT_EQ(oneHash, twoHash) << oneOut << "\n" << twoOut;
  // Up to the hash: the first to quit afterwards makes the other host again.
  const std::string oneBefore = oneOut.substr(0, oneOut.find("world-state hash"));
  const std::string twoBefore = twoOut.substr(0, twoOut.find("world-state hash"));
  const bool oneHosts = oneBefore.find("this machine hosts now") != std::string::npos;
  const bool twoHosts = twoBefore.find("this machine hosts now") != std::string::npos;
  EXPECT_NE(oneHosts, twoHosts) << oneOut << "\n" << twoOut;
  EXPECT_NE((oneHosts ? twoBefore : oneBefore).find("another machine hosts now"), std::string::npos);
}

// Two copies play a game that takes a late player; a third copy joins it
// while it runs, loads the host's save of it and plays on in step: all three
// print the same world-state hash at a tick after the join. Orders of the
// two are given around the join (the host holds the relay while it joins).
TEST(NetGameRun, ThirdProgramJoinsTheRunningGame) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string host = Tree("jhost"), guest = Tree("jguest"), late = Tree("jlate");
  AllowSharedMachine(guest);
  AllowSharedMachine(late);
  const std::string port = FreePort();
  GiveOrders(host, true);
  GiveOrders(guest, false);
  GiveOrders(late, false);
  const std::string common = " -nettimeout 8000 -netquittick 900";
  std::string hostOut, guestOut, lateOut;
  std::thread hostRun([&] {
    RunProgram(host, "-nethost " + port + " -netallowjoin -netacceptjoins -netrecord packets.txt" + common, &hostOut);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::thread guestRun([&] { RunProgram(guest, "-netjoin 127.0.0.1:" + port + common, &guestOut); });
  // Once the host executed game messages the game runs: the third copy joins.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end && ztest::ReadFile(host + "/output/packets.txt").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RunProgram(late, "-netjoin 127.0.0.1:" + port + common, &lateOut);
  hostRun.join();
  guestRun.join();
  const std::string all = "\nhost:\n" + hostOut + "\nguest:\n" + guestOut + "\nlate:\n" + lateOut;
  EXPECT_NE(hostOut.find("asks to join the running game"), std::string::npos) << all;
  // The others' waiting line says who joins while the game is held for him.
  EXPECT_NE(guestOut.find("wait line \"Game paused while Guest joins"), std::string::npos) << all;
  ASSERT_NE(lateOut.find("joined the running game as player 3"), std::string::npos) << all;
  const std::string hostHash = HashAt(hostOut, 900);
  ASSERT_FALSE(hostHash.empty()) << all;
  EXPECT_EQ(HashAt(guestOut, 900), hostHash) << all;
  EXPECT_EQ(HashAt(lateOut, 900), hostHash) << all;
  // Every machine's orders were carried, the joined player's too: the
  // host recorded them with the player each came from.
  const std::map<int, int> orders = OrdersBySender(host + "/output/packets.txt");
  for (int sender : {1, 2, 3}) EXPECT_GT(orders.count(sender), 0u) << "player " << sender << all;
}

// The hash printed for tick T is the world's after the game messages of tick
// T, as every machine's lock step compares it, however late that tick's turn
// arrived: replays of one order (a guest's money shares) print, at T, a hash
// other than without it when it comes at T, and the same when it comes at T + 1.
TEST(NetGameRun, TheHashOfATickHoldsThatTicksGameMessages) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  constexpr int kTick = 60;
  constexpr uint8_t kMoneySharesOrder = 145;
  std::vector<uint8_t> order(kNetOrderHeaderSize, 0);
  order[0] = NET_MSG_ORDER;
  order[4] = uint8_t(kNetOrderHeaderSize);
  order[8] = 2;
  order[12] = kMoneySharesOrder;
  order[24] = order[25] = order[26] = 50;  // per cent of each resource
  order[44] = 1;                           // the selection is unchanged
  const int orderTicks[] = {-1, kTick, kTick + 1};
  std::string outs[3], hashes[3];
  std::vector<std::thread> runs;
  for (int i = 0; i < 3; ++i) {
    const std::string root = Tree("tick" + std::to_string(i));
    std::ofstream packets(root + "/data/LoadPackets.txt");
    if (orderTicks[i] >= 0)
      packets << NetFormatReplayLine(orderTicks[i], 2, order.data(), uint32_t(order.size())) << "\n";
    packets.close();
    runs.emplace_back([&, i, root] {
      EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -netreplay -netquittick " + std::to_string(kTick),
                                           &outs[i]));
      hashes[i] = HashAt(outs[i], kTick);
    });
  }
  for (std::thread& run : runs) run.join();
  const std::string all = outs[0] + "\n" + outs[1] + "\n" + outs[2];
  ASSERT_FALSE(hashes[0].empty()) << all;
  EXPECT_NE(hashes[1], hashes[0]) << all;
  EXPECT_EQ(hashes[2], hashes[0]) << all;
}

}  // namespace net_game_test
