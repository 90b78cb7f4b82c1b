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
#include "tests/support/net_pages.h"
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

std::string HashAt(const std::string& out, int tick) {
  const std::string label = "world-state hash at tick " + std::to_string(tick) + ": ";
  const size_t at = out.find(label);
  return at == std::string::npos ? std::string() : out.substr(at + label.size(), 16);
}

// Orders given in a dialog go through the game control's order entry into the
// lock step: in a game of two copies arranged through the set-up pages, each
// player sets its money shares again and again (the Cash button, then Enter).
// Every order a copy gave is carried out and the copies' world-state hashes
// agree. The guest's player may be beaten early: from then on its defeat
// notice, a modal window, takes the mouse and the Cash button is not pressed
// any more, so only the host's orders must be there.
TEST(NetGameRun, DialogOrdersAreCarriedOutByEveryMachine) {
  constexpr int kRuns = 2, kClicks = 40, kHostOrders = 4;
  // From loop tick 300 (the guest is ready at 200): the game starts some
  // seconds later; before, the pages take no click there.
  const std::string cash = "300,37," + std::to_string(kClicks) + ":ic_click 112 11\n301,37," +
                           std::to_string(kClicks) + ":ic_key 28 13\n";
  for (int run = 0; run < kRuns; ++run) {
    const std::string tag = std::to_string(run), port = FreePort();
    const std::string host = ztest::TempDir() + "/dhost" + tag, guest = ztest::TempDir() + "/dguest" + tag;
    if (!program_run::WriteNetworkMenuTree(
            host, "world_hash_log 1\n" + net_pages::HostLines(port) + net_pages::StartPresses() + cash))
      GTEST_SKIP() << "demo data not built";
    ASSERT_TRUE(program_run::WriteNetworkMenuTree(
        guest, "world_hash_log 1\n" + net_pages::JoinLines(port, "Guester") + net_pages::ReadyLine(200) + cash));
    net_pages::Copy hostCopy(host, "-renderer 640,480,0 -enablelog");
    ASSERT_TRUE(hostCopy.WaitFor("network set-up: hosting", 120)) << hostCopy.All("host");
    net_pages::Copy guestCopy(guest, "-renderer 640,480,0 -enablelog");
    // Once both gave their last orders, the game runs on until every order
    // had time to come back; then both end.
    auto clicked = [](net_pages::Copy& c) {
      return c.WaitUntil([&] { return c.TicksOf("ic_click: (112, 11)").size() == size_t(kClicks); }, 400);
    };
    const bool done = clicked(hostCopy) && clicked(guestCopy);
    const int end = done ? std::max(hostCopy.TicksOf("ic_click: (112, 11)").back(),
                                    guestCopy.TicksOf("ic_click: (112, 11)").back()) + 300
                         : 0;
    const bool reached = done && hostCopy.WaitForTick(end, 400) && guestCopy.WaitForTick(end, 400);
    EXPECT_EQ(0, guestCopy.Stop());
    EXPECT_EQ(0, hostCopy.Stop());
    const std::string all = "\nrun " + tag + hostCopy.All("host") + guestCopy.All("guest");
    ASSERT_TRUE(reached) << all;
    EXPECT_EQ(hostCopy.HashAt(end), guestCopy.HashAt(end)) << all;
    const std::pair<int, int> hostOwn = net_pages::OwnMessages(hostCopy.Output()),
                              guestOwn = net_pages::OwnMessages(guestCopy.Output());
    EXPECT_GE(hostOwn.first, kHostOrders) << all;
    EXPECT_EQ(hostOwn.first, hostOwn.second) << all;
    EXPECT_GE(guestOwn.first, 0) << all;
    EXPECT_EQ(guestOwn.first, guestOwn.second) << all;
  }
}

// Three copies arrange a game through the set-up pages and play; the host is
// killed (SIGKILL) once the game runs. The two others agree on the new host
// and go on in step: equal hashes at a later tick.
TEST(NetGameRun, HostKilledTheOthersGoOnInStep) {
  constexpr int kTick = 600;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/mhost", one = ztest::TempDir() + "/mone", two = ztest::TempDir() + "/mtwo";
  const std::string cash = "300,29,4000:ic_click 112 11\n301,29,4000:ic_key 28 13\n";
  if (!program_run::WriteNetworkMenuTree(
          host, "world_hash_log 1\n" + net_pages::HostLines(port) + net_pages::StartPresses() + cash))
    GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(
      one, "world_hash_log 1\n" + net_pages::JoinLines(port, "One") + net_pages::ReadyLine(200) + cash));
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(
      two, "world_hash_log 1\n" + net_pages::JoinLines(port, "Two") + net_pages::ReadyLine(200) + cash));
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_pages::Copy hostCopy(host, args);
  ASSERT_TRUE(hostCopy.WaitFor("network set-up: hosting", 120)) << hostCopy.All("host");
  net_pages::Copy oneCopy(one, args);
  net_pages::Copy twoCopy(two, args);
  // Once every copy plays and the host's game went on for a while: kill it.
  const bool playing = hostCopy.WaitForTick(150, 300) && oneCopy.WaitForTick(1, 300) && twoCopy.WaitForTick(1, 300);
  hostCopy.Kill();
  const bool reached = playing && oneCopy.WaitForTick(kTick, 400) && twoCopy.WaitForTick(kTick, 400);
  // Before they end: the first to end makes the other host.
  const bool oneHosts = oneCopy.Has("this machine hosts now"), twoHosts = twoCopy.Has("this machine hosts now");
  const bool oneTold = oneCopy.Has("another machine hosts now"), twoTold = twoCopy.Has("another machine hosts now");
  oneCopy.Stop();
  twoCopy.Stop();
  const std::string all = hostCopy.All("host") + oneCopy.All("one") + twoCopy.All("two");
  ASSERT_TRUE(reached) << all;
  EXPECT_EQ(oneCopy.HashAt(kTick), twoCopy.HashAt(kTick)) << all;
  EXPECT_NE(oneHosts, twoHosts) << all;
  EXPECT_TRUE(oneHosts ? twoTold : oneTold) << all;
  for (const net_pages::Copy* c : {&oneCopy, &twoCopy}) {
    EXPECT_FALSE(c->Has("lost the connection to the game and leaves it")) << all;
    EXPECT_FALSE(c->Has("the games diverged")) << all;
  }
}

// Two copies arrange a game that takes late players through the set-up pages
// and play; a third copy connects through the same pages once it runs, picks
// the free position on its page, loads the host's save of the running game
// and plays on in step: all three have the same world-state hash at a tick
// after the join. Each player sets its money shares again and again around
// the join (the host holds the relay while it joins), and every order each
// copy gave is carried out.
TEST(NetGameRun, ThirdProgramJoinsTheRunningGame) {
  constexpr int kClicks = 30;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/jhost", guest = ztest::TempDir() + "/jguest", late = ztest::TempDir() + "/jlate";
  auto cash = [](int from) {
    return std::to_string(from) + ",43," + std::to_string(kClicks) + ":ic_click 112 11\n" + std::to_string(from + 1) +
           ",43," + std::to_string(kClicks) + ":ic_key 28 13\n";
  };
  // Late players may join the running game (1364); Yes when asked.
  if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n" + net_pages::HostLines(port) + "60:fe_press 1364\n" +
                                                   net_pages::StartPresses() + net_pages::AcceptJoinLines() + cash(300)))
    GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(
      guest, "world_hash_log 1\n" + net_pages::JoinLines(port, "Guester") + net_pages::ReadyLine(200) + cash(300)));
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(
      late, "world_hash_log 1\n" + net_pages::JoinLines(port, "Later") + net_pages::PickSeatLines() + cash(150)));
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_pages::Copy hostCopy(host, args);
  ASSERT_TRUE(hostCopy.WaitFor("network set-up: hosting", 120)) << hostCopy.All("host");
  net_pages::Copy guestCopy(guest, args);
  // The third copy comes once the game runs.
  const bool started = hostCopy.WaitForTick(1, 300);
  net_pages::Copy lateCopy(late, args);
  const bool joined = started && lateCopy.WaitFor("joined the running game as player", 400);
  // Once every copy gave its last order, the game runs on until every order
  // had time to come back.
  bool reached = joined;
  int end = 0;
  for (net_pages::Copy* c : {&hostCopy, &guestCopy, &lateCopy}) {
    reached = reached && c->WaitUntil([&] { return c->TicksOf("ic_click: (112, 11)").size() == size_t(kClicks); }, 400);
    if (reached) end = std::max(end, c->TicksOf("ic_click: (112, 11)").back() + 300);
  }
  for (net_pages::Copy* c : {&hostCopy, &guestCopy, &lateCopy}) reached = reached && c->WaitForTick(end, 400);
  lateCopy.Stop();
  guestCopy.Stop();
  hostCopy.Stop();
  const std::string all = hostCopy.All("host") + guestCopy.All("guest") + lateCopy.All("late");
  ASSERT_TRUE(reached) << all;
  EXPECT_TRUE(hostCopy.Has("Later asks to join the running game")) << all;
  // The others' waiting line says who joins while the game is held for him.
  EXPECT_TRUE(guestCopy.Has("wait line \"Game paused while Later joins")) << all;
  const std::string hash = hostCopy.HashAt(end);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(guestCopy.HashAt(end), hash) << all;
  EXPECT_EQ(lateCopy.HashAt(end), hash) << all;
  for (net_pages::Copy* c : {&hostCopy, &guestCopy, &lateCopy}) {
    const std::pair<int, int> own = net_pages::OwnMessages(c->Output());
    EXPECT_EQ(own.first, own.second) << c->Root() << all;
    if (c != &guestCopy) {
      EXPECT_GT(own.first, 0) << c->Root() << all;
    }
  }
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
