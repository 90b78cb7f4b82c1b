// Network games arranged through the multiplayer set-up pages as players
// arrange them, each copy in a window of its own driven by the real pointer
// and keyboard: orders given in dialogs reach every machine, a killed host's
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
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/replay_lines.h"
#include "tests/support/test_support.h"

namespace net_game_test {

// A UDP port on 127.0.0.1 that nothing holds now: the system picks it, so
// runs at the same time and the system's own outgoing ports never collide.
std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

// A copy's window: 640 x 480, the debug log.
const char* const kArgs = "-renderer 640,480,0 -enablelog";

// Orders given in a dialog go through the game control's order entry into the
// lock step: in a game of two copies, each in its own window, arranged
// through the set-up pages with the real pointer and keyboard, each player
// sets its money shares again and again (the Cash button, then Enter). Every
// order a copy gave is carried out and the copies' world-state hashes agree.
// The guest's player may be beaten early: from then on its defeat notice, a
// modal window, takes the mouse and the Cash button opens nothing any more,
// so only the host's orders must be there.
TEST(NetGameRun, DialogOrdersAreCarriedOutByEveryMachine) {
  constexpr int kRuns = 2, kClicks = 12, kHostOrders = 4;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (int run = 0; run < kRuns; ++run) {
    const std::string tag = std::to_string(run), port = FreePort();
    const std::string host = ztest::TempDir() + "/dhost" + tag, guest = ztest::TempDir() + "/dguest" + tag;
    if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n")) GTEST_SKIP() << "demo data not built";
    ASSERT_TRUE(program_run::WriteNetworkMenuTree(guest, "world_hash_log 1\n"));
    net_windows::Player hostCopy(host, kArgs);
    ASSERT_TRUE(hostCopy.Host(port)) << hostCopy.Failed() << hostCopy.All("host");
    net_windows::Player guestCopy(guest, kArgs);
    const bool arranged = guestCopy.Join(port, "Guester") && guestCopy.Ready() && hostCopy.Start();
    // Each player clicks in turn from its first game tick; then the game
    // runs on until every order had time to come back, and both end.
    const bool playing = arranged && hostCopy.Step("the game", [&] { return !hostCopy.HashAt(1).empty(); }, 300) &&
                         guestCopy.Step("the game", [&] { return !guestCopy.HashAt(1).empty(); }, 300);
    int hostCash = 0, guestCash = 0;
    for (int i = 0; playing && i < kClicks; ++i) {
      hostCash += hostCopy.Cash();
      guestCash += guestCopy.Cash(hostCash > 0 && guestCash == 0 ? 20 : 60);
    }
    const int end = playing ? std::max(hostCopy.NewestTick(), guestCopy.NewestTick()) + 300 : 0;
    const bool reached = playing && hostCopy.WaitForTick(end, 400) && guestCopy.WaitForTick(end, 400);
    EXPECT_EQ(0, guestCopy.Stop());
    EXPECT_EQ(0, hostCopy.Stop());
    const std::string all = "\nrun " + tag + " " + hostCopy.Failed() + guestCopy.Failed() + hostCopy.All("host") +
                            guestCopy.All("guest");
    ASSERT_TRUE(reached) << all;
    EXPECT_GE(hostCash, kHostOrders) << all;
    EXPECT_EQ(hostCopy.HashAt(end), guestCopy.HashAt(end)) << all;
    const std::pair<int, int> hostOwn = net_pages::OwnMessages(hostCopy.Output()),
                              guestOwn = net_pages::OwnMessages(guestCopy.Output());
    EXPECT_GE(hostOwn.first, kHostOrders) << all;
    EXPECT_EQ(hostOwn.first, hostOwn.second) << all;
    EXPECT_GE(guestOwn.first, 0) << all;
    EXPECT_EQ(guestOwn.first, guestOwn.second) << all;
  }
}

// Three copies, each in its own window, arrange a game through the set-up
// pages and play; the host is killed (SIGKILL) once the game runs. The two
// others agree on the new host and go on in step: equal hashes at a later
// tick.
TEST(NetGameRun, HostKilledTheOthersGoOnInStep) {
  constexpr int kTick = 600;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/mhost", one = ztest::TempDir() + "/mone", two = ztest::TempDir() + "/mtwo";
  if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(one, "world_hash_log 1\n"));
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(two, "world_hash_log 1\n"));
  net_windows::Player hostCopy(host, kArgs);
  ASSERT_TRUE(hostCopy.Host(port)) << hostCopy.Failed() << hostCopy.All("host");
  net_windows::Player oneCopy(one, kArgs);
  net_windows::Player twoCopy(two, kArgs);
  const bool joined = oneCopy.Join(port, "One") && twoCopy.Join(port, "Two");
  const bool arranged = joined && oneCopy.Ready() && twoCopy.Ready() && hostCopy.Start();
  // Once every copy plays and the host's game went on for a while (the
  // players giving orders meanwhile): kill it.
  const bool playing = arranged && oneCopy.WaitForTick(1, 300) && twoCopy.WaitForTick(1, 300);
  while (playing && hostCopy.NewestTick() < 150 && hostCopy.Running())
    hostCopy.Cash(20), oneCopy.Cash(20), twoCopy.Cash(20);
  hostCopy.Kill();
  const bool reached = playing && oneCopy.WaitForTick(kTick, 400) && twoCopy.WaitForTick(kTick, 400);
  // Before they end: the first to end makes the other host.
  const bool oneHosts = oneCopy.Has("this machine hosts now"), twoHosts = twoCopy.Has("this machine hosts now");
  const bool oneTold = oneCopy.Has("another machine hosts now"), twoTold = twoCopy.Has("another machine hosts now");
  oneCopy.Stop();
  twoCopy.Stop();
  const std::string all = hostCopy.Failed() + oneCopy.Failed() + twoCopy.Failed() + hostCopy.All("host") +
                          oneCopy.All("one") + twoCopy.All("two");
  ASSERT_TRUE(reached) << all;
  EXPECT_EQ(oneCopy.HashAt(kTick), twoCopy.HashAt(kTick)) << all;
  EXPECT_NE(oneHosts, twoHosts) << all;
  EXPECT_TRUE(oneHosts ? twoTold : oneTold) << all;
  for (const net_pages::Copy* c : {&oneCopy, &twoCopy}) {
    EXPECT_FALSE(c->Has("lost the connection to the game and leaves it")) << all;
    EXPECT_FALSE(c->Has("the games diverged")) << all;
  }
}

// Two copies, each in its own window, arrange a game that takes late players
// through the set-up pages and play; a third copy connects through the same
// pages once it runs, picks the free position on its page, loads the host's
// save of the running game and plays on in step: all three have the same
// world-state hash at a tick after the join. Each player sets its money
// shares again and again around the join (the host holds the relay while it
// joins), and every order each copy gave is carried out.
TEST(NetGameRun, ThirdProgramJoinsTheRunningGame) {
  constexpr int kClicks = 8;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/jhost", guest = ztest::TempDir() + "/jguest", late = ztest::TempDir() + "/jlate";
  if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(guest, "world_hash_log 1\n"));
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(late, "world_hash_log 1\n"));
  // The late copy's own state, asked once it plays.
  net_pages::Gate lateState(late, "state.con");
  std::ofstream(late + "/data/autoexec.con", std::ios::app) << lateState.Lines(10, 10, 1000000);
  net_windows::Player hostCopy(host, kArgs);
  ASSERT_TRUE(hostCopy.Host(port)) << hostCopy.Failed() << hostCopy.All("host");
  // Late players may join the running game.
  hostCopy.AllowLateJoin();
  net_windows::Player guestCopy(guest, kArgs);
  const bool arranged = guestCopy.Join(port, "Guester") && guestCopy.Ready() && hostCopy.Start();
  const bool started = arranged && hostCopy.WaitForTick(1, 300) && guestCopy.WaitForTick(1, 300);
  // The third copy comes once the game runs; the others give orders until
  // it asks to join, the host says Yes, and they go on giving orders while
  // the third one picks its position and then once it plays.
  int given[3] = {};
  for (int i = 0; started && i < 2; ++i) given[0] += hostCopy.Cash(), given[1] += guestCopy.Cash();
  net_windows::Player lateCopy(late, kArgs);
  bool joined = started && lateCopy.Join(port, "Later");
  bool asked = false;
  joined = joined && lateCopy.WaitUntil([&] {
    const std::string question = "Later asks to join the running game";
    if (!asked && hostCopy.Has(question)) asked = hostCopy.AnswerYes(question);
    if (lateCopy.Has("joined the running game as player")) return true;
    lateCopy.PickSeat();
    if (!asked) given[1] += guestCopy.Cash(10);
    return lateCopy.Has("joined the running game as player");
  }, 600);
  // The joiner's game is held until the join ends; an order given before
  // that is refused (the game is paused), so its orders wait for the end.
  joined = joined && lateCopy.WaitUntil([&] {
    const std::string out = lateCopy.Output();
    const size_t at = out.find("joined the running game as player");
    return at != std::string::npos && out.find("the pause ends at tick", at) != std::string::npos;
  }, 120);
  // Then the slot's start kit stands (its units bring the panels that go
  // with them) and a second of the game goes by.
  if (joined) {
    lateState.Open("devstate\n");
    joined = lateCopy.WaitUntil([&] {
      const std::string log = lateCopy.DebugLog();
      const size_t last = log.rfind("devstate: ");
      const size_t at = last == std::string::npos ? last : log.find(" has units ", last);
      return at != std::string::npos && std::atoi(log.c_str() + at + 11) >= 2;
    }, 120);
    lateState.Close();
    joined = joined && lateCopy.WaitForTick(lateCopy.NewestTick() + 30, 60);
  }
  for (int i = 0; joined && i < kClicks; ++i)
    given[0] += hostCopy.Cash(), given[1] += guestCopy.Cash(20), given[2] += lateCopy.Cash();
  // The slot nobody played got the game type's start kit when he took it.
  std::string lateUnits;
  if (joined) {
    lateState.Open("devstate\n");
    lateCopy.WaitFor("devstate: ", 120);
    lateState.Close();
    const std::string log = lateCopy.DebugLog();
    const size_t at = log.find(" has units ", log.rfind("devstate: "));
    if (at != std::string::npos) lateUnits = log.substr(at + 11, log.find(' ', at + 11) - at - 11);
  }
  // Once every copy gave its last order, the game runs on until every order
  // had time to come back.
  int end = 0;
  for (net_windows::Player* c : {&hostCopy, &guestCopy, &lateCopy}) end = std::max(end, c->NewestTick() + 300);
  bool reached = joined;
  for (net_pages::Copy* c : {&hostCopy, &guestCopy, &lateCopy}) reached = reached && c->WaitForTick(end, 400);
  lateCopy.Stop();
  guestCopy.Stop();
  hostCopy.Stop();
  const std::string all = hostCopy.Failed() + guestCopy.Failed() + lateCopy.Failed() + hostCopy.All("host") +
                          guestCopy.All("guest") + lateCopy.All("late");
  ASSERT_TRUE(reached) << all;
  EXPECT_TRUE(hostCopy.Has("Later asks to join the running game")) << all;
  // The others' waiting line says who joins while the game is held for him.
  EXPECT_TRUE(guestCopy.Has("wait line \"Game paused while Later joins")) << all;
  const std::string hash = hostCopy.HashAt(end);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(guestCopy.HashAt(end), hash) << all;
  EXPECT_EQ(lateCopy.HashAt(end), hash) << all;
  EXPECT_GT(given[0], 0) << all;
  EXPECT_GT(given[2], 0) << all;
  EXPECT_GE(std::atoi(lateUnits.c_str()), 2) << "the late player's build robot and harvester: " << lateUnits << all;
  for (net_pages::Copy* c : {&hostCopy, &guestCopy, &lateCopy}) {
    const std::pair<int, int> own = net_pages::OwnMessages(c->Output());
    EXPECT_EQ(own.first, own.second) << c->Root() << all;
    if (c != &guestCopy) {
      EXPECT_GT(own.first, 0) << c->Root() << all;
    }
  }
}

// The packet replay in a skirmish a person starts from the main menu, each
// copy in a window of its own driven by the real pointer and keyboard. Each
// copy plays the game twice: first with "net_packet_replay 0" (the file is
// not read), then, with "net_packet_replay 1" set on its console, the same
// game again from the game menu's Restart (its restart save: the same game),
// which reads the "LoadPackets.txt" the writer made. The two games are
// compared by the world-state hash of every tick:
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
// The last two lines act on a game's start, which a restart (a load) does
// not have: their second game is started afresh from the skirmish page
// (the game menu's "Leave the game"), under a new game identifier.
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
  constexpr int kTick = 60;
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
    // Whether the second game is started afresh from the set-up page (the
    // file's lines of a game's start applied, under a new game identifier)
    // rather than restarted (from the restart save: a game's state, which
    // those lines do not change).
    bool fresh = false;
  };
  // Each file ends with the order its packets left in force, later: the
  // end's pause comes once the parting is in the hashes.
  const std::vector<Run> runs = {
      {"none", {}, -1, -1},
      {"order", {order, replay_lines::Packet(kTick + 20, 2, MoneySharesOrder(50))}, kTick + 1, kTick + 20},
      {"twice", {"a line of nothing", later, again, replay_lines::Packet(kTick + 20, 2, MoneySharesOrder(20))},
       kTick + 2, kTick + 20},
      {"seed", {replay_lines::Srand(4410)}, 0, -1, true},
      {"user", {replay_lines::UserPlayer(2, "Ann")}, 0, -1, true}};
  // The replay is switched on through a console script once the first game
  // ran past the packets' ticks.
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::unique_ptr<net_windows::Player>> copies;
  std::vector<std::unique_ptr<net_pages::Gate>> gates;
  for (const Run& run : runs) {
    const std::string root = ztest::TempDir() + "/replay_" + run.name;
    if (!program_run::WriteNetworkMenuTree(root, "world_hash_log 1\nnet_packet_replay 0\n")) GTEST_SKIP() << "demo data not built";
    gates.push_back(std::make_unique<net_pages::Gate>(root, "replay.con"));
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << gates.back()->Lines(60, 10);
    ASSERT_TRUE(replay_lines::Write(root + "/data/LoadPackets.txt", run.lines));
    copies.push_back(std::make_unique<net_windows::Player>(root, "-renderer 640,480,0 -enablelog"));
  }
  // From the main menu: the skirmish page, the first level, a computer
  // player in the second slot, Start.
  auto startSkirmish = [](net_windows::Player& c) {
    const size_t from = c.Mark();
    c.Step("the skirmish set-up", [&] {
      if (c.After("front end: page 104 opened", from)) return true;
      c.Press(103, 1001);
      return c.WaitUntil([&] { return c.After("front end: page 104 opened", from); }, 20);
    }, 120);
    const menu_input::Box levels = menu_input::ControlBox(104, 1297);
    if (c.Ok()) c.Tap(levels.x + 40, levels.y + 8);
    if (c.Ok()) c.ChooseRow(104, 2002, 2);
    const size_t start = c.Mark();
    if (c.Ok()) c.Press(104, 1472);
    c.Step("the skirmish", [&] { return c.After("front end: started \"", start); }, 180);
  };
  // In the game: Escape opens the game menu, its button `button` asks, Yes;
  // true once `done` is logged.
  auto fromGameMenu = [](net_windows::Player& c, int button, const std::string& done) {
    const size_t from = c.Mark();
    auto menu = [&] { return menu_input::ButtonShown(c.session.Grab(), 15553, button, "ingame.txt"); };
    c.Step("the game menu", [&] {
      c.session.Key("Escape");
      return c.WaitUntil(menu, 10);
    }, 120);
    const menu_input::Box b = menu_input::ControlBox(15553, button, 640, 480, "ingame.txt");
    if (c.Ok()) c.Tap(b.CentreX(), b.CentreY());
    int row = -1;
    c.Step("the game menu's question", [&] { return (row = menu_input::QuestionRow(c.session.Grab())) >= 0; }, 60);
    return c.Step(done, [&] {
      if (c.After(done, from)) return true;
      if ((row = menu_input::QuestionRow(c.session.Grab())) >= 0) c.Tap(279, row);
      return c.WaitUntil([&] { return c.After(done, from); }, 20);
    }, 180);
  };
  // The profile "Tester", the first game.
  for (auto& c : copies)
    if (c->ToMainMenu("Tester")) startSkirmish(*c);
  // Once the first game played past the packets: the replay on, then the
  // game menu's Restart and Yes, or its "Leave the game", Yes and the next
  // game from the set-up page.
  for (size_t i = 0; i < copies.size(); ++i) {
    net_windows::Player& c = *copies[i];
    c.Step("the first game's ticks", [&] { return c.NewestTick() >= kTick + 40; }, 300);
    const size_t from = c.Mark();
    if (c.Ok()) gates[i]->Open("net_packet_replay 1\nfe_hash\n");
    c.Step("the replay switched on", [&] { return c.After("front end: world-state hash at tick ", from); }, 120);
    gates[i]->Close();
    if (!runs[i].fresh) fromGameMenu(c, 1005, "front end: restarted at tick ");
    else if (fromGameMenu(c, 1007, "front end: page 103 opened")) startSkirmish(c);
  }
  const std::string end = "packet replay: End of packets from LoadPackets.txt at tick ";
  // A second game that pauses at its file's end, else one that played on
  // past kTick + 30.
  auto secondGameAt = [](net_windows::Player& c, size_t ticks) {
    const std::vector<std::vector<std::string>> games = GamesOfHashLog(c.Root());
    return games.size() >= 2 && games[1].size() >= ticks;
  };
  bool reached = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    net_windows::Player& c = *copies[i];
    reached = reached && c.Ok() && (runs[i].end >= 0 ? c.WaitFor(end, 400)
                                           : c.WaitUntil([&] { return secondGameAt(c, kTick + 30); }, 400));
  }
  // The paused games had the time the others took to play 30 ticks and more.
  std::string all;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(0, copies[i]->Stop()) << runs[i].name;
    all += copies[i]->Failed() + copies[i]->All(runs[i].name);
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
