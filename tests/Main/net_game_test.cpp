// Network games arranged through the multiplayer set-up pages as players
// arrange them: orders given in dialogs reach every machine, a killed host's
// game goes on, a third copy joins the running game; and the packet replay,
// switched on by its console variable, plays recorded game messages into a
// skirmish without any network.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "net/game/net_game_messages.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/replay_lines.h"
#include "tests/support/test_support.h"

namespace net_game_test {

// A UDP port on 127.0.0.1 that nothing holds now: the system picks it, so
// runs at the same time and the system's own outgoing ports never collide.
std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

// Orders given in a dialog go through the game control's order entry into the
// lock step: in a game of two copies arranged through the set-up pages, each
// player sets its money shares again and again (the Cash button, then Enter).
// Every order a copy gave is carried out and the copies' world-state hashes
// agree. The guest's player may be beaten early: from then on its defeat
// notice, a modal window, takes the mouse and the Cash button is not pressed
// any more, so only the host's orders must be there.
TEST(NetGameRun, DialogOrdersAreCarriedOutByEveryMachine) {
  constexpr int kRuns = 2, kClicks = 40, kHostOrders = 4;
  // The Cash button every 37 loop ticks and Enter the tick after, through
  // two console scripts that stay empty until the copy plays: a loaded
  // machine may reach the game many ticks after the set-up pages, and
  // before, the pages take no click there.
  const std::string click = "ic_click 112 11\n", key = "ic_key 28 13\n";
  for (int run = 0; run < kRuns; ++run) {
    const std::string tag = std::to_string(run), port = FreePort();
    const std::string host = ztest::TempDir() + "/dhost" + tag, guest = ztest::TempDir() + "/dguest" + tag;
    const std::string gates = "300,37,20000:@cashclick.con\n301,37,20000:@cashkey.con\n";
    if (!program_run::WriteNetworkMenuTree(
            host, "world_hash_log 1\n" + net_pages::HostLines(port) + net_pages::StartPresses() + gates))
      GTEST_SKIP() << "demo data not built";
    ASSERT_TRUE(program_run::WriteNetworkMenuTree(
        guest, "world_hash_log 1\n" + net_pages::JoinLines(port, "Guester") + net_pages::ReadyLine(200) + gates));
    net_pages::Gate hostClick(host, "cashclick.con"), hostKey(host, "cashkey.con");
    net_pages::Gate guestClick(guest, "cashclick.con"), guestKey(guest, "cashkey.con");
    net_pages::Copy hostCopy(host, "-renderer 640,480,0 -enablelog");
    ASSERT_TRUE(hostCopy.WaitFor("network set-up: hosting", 120)) << hostCopy.All("host");
    net_pages::Copy guestCopy(guest, "-renderer 640,480,0 -enablelog");
    // Each copy clicks from its first game tick until it gave its clicks;
    // once both did, the game runs on until every order had time to come
    // back; then both end.
    struct Player {
      net_pages::Copy& copy;
      net_pages::Gate &click, &key;
      int state = 0;  // 0 waits for the game, 1 clicks, 2 done
    } players[] = {{hostCopy, hostClick, hostKey}, {guestCopy, guestClick, guestKey}};
    const bool done = hostCopy.WaitUntil([&] {
      for (Player& p : players) {
        if (p.state == 0 && !p.copy.HashAt(1).empty()) {
          p.click.Open(click);
          p.key.Open(key);
          p.state = 1;
        }
        if (p.state == 1 && p.copy.TicksOf("ic_click: (112, 11)").size() >= size_t(kClicks)) {
          p.click.Close();
          p.key.Close();
          p.state = 2;
        }
      }
      return players[0].state == 2 && players[1].state == 2;
    }, 600);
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

// The packet replay in a skirmish a person starts from the main menu, run
// headless. Each copy plays the game twice: first with "net_packet_replay 0"
// (the file is not read), then, with "net_packet_replay 1" typed on the
// console, the same description again (`fe_restart`: the same game
// identifier, so the same game), which reads the "LoadPackets.txt" the
// writer made. The two games are compared by the world-state hash of every
// tick:
// - no packets: the same game, no end message;
// - a money-shares order of player 2 at tick T: the games part there, and
//   once the file's last packet went (at T + 20) the game says so and
//   pauses;
// - a line of nothing, then that order twice at T + 1 (one tick, file
//   order): the games part there, not before;
// - only a "srand" line: the random streams are reseeded at the start, the
//   games part before T, and nothing is delivered;
// - only a "userplayer" line: the computer player's entry becomes a user
//   player's (no computer player steps for him), the games part before T.
std::vector<uint8_t> MoneySharesOrder(uint8_t percent) {
  constexpr uint8_t kMoneySharesOrder = 145;
  std::vector<uint8_t> order(kNetOrderHeaderSize, 0);
  order[0] = NET_MSG_ORDER;
  order[4] = uint8_t(kNetOrderHeaderSize);
  order[8] = 2;
  order[12] = kMoneySharesOrder;
  order[24] = order[25] = order[26] = percent;  // per cent of each resource
  order[44] = 1;                                // the selection is unchanged
  return order;
}

// WorldHash.log's lines of world 0 split into games (its tick starts again).
std::vector<std::vector<std::string>> GamesOfHashLog(const std::string& root) {
  std::vector<std::vector<std::string>> games;
  std::ifstream in(root + "/output/WorldHash.log");
  int last = 0;
  for (std::string line; std::getline(in, line);) {
    int world = -1, tick = 0;
    if (std::sscanf(line.c_str(), "world %d tick %d", &world, &tick) != 2 || world != 0) continue;
    if (games.empty() || tick <= last) games.emplace_back();
    games.back().push_back(line);
    last = tick;
  }
  return games;
}

// The game tick of the first line at which two games' hashes differ; -1
// when one ends before they do.
int FirstDifferentTick(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) {
      int world = 0, tick = -1;
      std::sscanf(a[i].c_str(), "world %d tick %d", &world, &tick);
      return tick;
    }
  return -1;
}

TEST(NetGameRun, PacketReplayPlaysRecordedGameMessagesIntoASkirmish) {
  constexpr int kTick = 60, kGameTicks = 120;
  const std::string order = replay_lines::Packet(kTick, 2, MoneySharesOrder(50)),
                    later = replay_lines::Packet(kTick + 1, 2, MoneySharesOrder(50)),
                    again = replay_lines::Packet(kTick + 1, 2, MoneySharesOrder(20));
  struct Run {
    const char* name;
    std::vector<std::string> lines;
    // The first line at which the games part (-1: never, 0: before kTick):
    // a line holds the world after the step of the tick before, so a
    // message of tick T shows in line T + 1.
    int parts;
    int end;  // the tick of the end message (-1: none)
  };
  // Each file ends with the order its packets left in force, later: the
  // end's pause comes once the parting is in the hashes.
  const std::vector<Run> runs = {
      {"none", {}, -1, -1},
      {"order", {order, replay_lines::Packet(kTick + 20, 2, MoneySharesOrder(50))}, kTick + 1, kTick + 20},
      {"twice", {"a line of nothing", later, again, replay_lines::Packet(kTick + 20, 2, MoneySharesOrder(20))},
       kTick + 2, kTick + 20},
      {"seed", {replay_lines::Srand(4410)}, 0, -1},
      {"user", {replay_lines::UserPlayer(2, "Ann")}, 0, -1}};
  // The profile "Tester", the skirmish page, a computer player in the
  // second slot, Start; back to the menu after kGameTicks and the same game
  // again with the replay on.
  const std::string lines = "world_hash_log 1\nnet_packet_replay 0\n20:fe_text 1241 Tester!\n40:fe_press 1001\n"
                            "42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n" +
                            std::to_string(60 + kGameTicks) + ":fe_leave\n" + std::to_string(70 + kGameTicks) +
                            ":net_packet_replay 1\n" + std::to_string(80 + kGameTicks) + ":fe_restart\n";
  std::vector<std::unique_ptr<net_pages::Copy>> copies;
  for (const Run& run : runs) {
    const std::string root = ztest::TempDir() + "/replay_" + run.name;
    if (!program_run::WriteNetworkMenuTree(root, lines)) GTEST_SKIP() << "demo data not built";
    ASSERT_TRUE(replay_lines::Write(root + "/data/LoadPackets.txt", run.lines));
    copies.push_back(std::make_unique<net_pages::Copy>(root, "-renderer 640,480,0 -enablelog"));
  }
  const std::string end = "packet replay: End of packets from LoadPackets.txt at tick ";
  // A second game that pauses at its file's end, else one that played on
  // past kTick + 30.
  auto secondGameAt = [](net_pages::Copy& c, size_t ticks) {
    const std::vector<std::vector<std::string>> games = GamesOfHashLog(c.Root());
    return games.size() >= 2 && games[1].size() >= ticks;
  };
  bool reached = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    net_pages::Copy& c = *copies[i];
    reached = reached && (runs[i].end >= 0 ? c.WaitFor(end, 400)
                                           : c.WaitUntil([&] { return secondGameAt(c, kTick + 30); }, 400));
  }
  // The paused games had the time the others took to play 30 ticks and more.
  std::string all;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(0, copies[i]->Stop()) << runs[i].name;
    all += copies[i]->All(runs[i].name);
  }
  ASSERT_TRUE(reached) << all;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const std::vector<std::vector<std::string>> games = GamesOfHashLog(copies[i]->Root());
    ASSERT_EQ(games.size(), 2u) << run.name << all;
    ASSERT_GE(games[0].size(), size_t(kTick + 30)) << run.name << all;
    const int parts = FirstDifferentTick(games[0], games[1]);
    if (run.parts == 0) {
      EXPECT_GE(parts, 0) << run.name;
      EXPECT_LT(parts, kTick) << run.name;
    } else {
      EXPECT_EQ(parts, run.parts) << run.name;
    }
    const std::string out = copies[i]->Output();
    if (run.end >= 0) {
      EXPECT_NE(out.find(end + std::to_string(run.end) + "\n"), std::string::npos) << run.name << all;
      EXPECT_LE(games[1].size(), size_t(run.end + 2)) << run.name << ": the game went on after the end";
    } else {
      EXPECT_EQ(out.find(end), std::string::npos) << run.name;
    }
    // The computer player's entry became a user player's in the second game.
    const std::string summary = out + copies[i]->DebugLog();
    EXPECT_NE(summary.find("skirmish: player 2 (computer)"), std::string::npos) << run.name;
    EXPECT_EQ(summary.find("skirmish: player 2 (human)") != std::string::npos, std::string(run.name) == "user")
        << run.name;
    const std::string log = copies[i]->DebugLog();
    for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load", "damaged"})
      EXPECT_EQ(log.find(error), std::string::npos) << run.name << ": " << error;
  }
}

}  // namespace net_game_test
