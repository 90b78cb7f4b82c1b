// Network games across copies of the program that hold together, each copy
// in a window of its own, arranged through the set-up pages by real clicks
// and keys: through a relay on 127.0.0.1 that drops, delays
// and reorders datagrams the copies play one game; a copy whose link is cut,
// or that stalls, is told and leaves while the others play on; pauses and a
// player who leaves. A copy whose game data differ is told at which tick the
// games went apart. Allies through the alliance dialog see their round trip
// and hand units over on every copy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/menu_input.h"
#include "tests/support/net_link_windows.h"
#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/udp_relay.h"

namespace net_link_test {

using net_link_windows::WindowsGame;
using udp_relay::Clock;

std::filesystem::path DemoFolder() { return program_run::DemoFolder(); }

bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The tick of "the games diverged at tick T" (-1: none).
int DivergedTick(const std::string& out) {
  const size_t at = out.find("the games diverged at tick ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 27);
}


constexpr char kHostLeft[] = "the host left";
constexpr char kLeaves[] = "lost the connection to the game and leaves it";
constexpr char kDiverged[] = "the games diverged";



// The newest game tick whose world-state hash the copy logged (-1: none).
int NewestTick(const net_pages::Copy& c) {
  std::ifstream in(c.Root() + "/output/WorldHash.log");
  std::string line;
  int newest = -1;
  const std::string label = "world 0 tick ";
  while (std::getline(in, line))
    if (line.compare(0, label.size(), label) == 0) newest = std::max(newest, std::atoi(line.c_str() + label.size()));
  return newest;
}

// Waits until `done` holds while the game moves on: it fails only when no
// copy logged a new tick's world-state hash for `stallSeconds`. A loaded
// machine plays slowly; a game that stands is what the wait is for.
bool WaitWhilePlaying(const WindowsGame& game, const std::function<bool()>& done, int stallSeconds) {
  auto logged = [&] {
    uintmax_t n = 0;
    std::error_code error;
    for (const auto& c : game.copies) {
      const uintmax_t size = std::filesystem::file_size(c->Root() + "/output/WorldHash.log", error);
      if (!error) n += size;
    }
    return n;
  };
  uintmax_t seen = logged();
  Clock::time_point moved = Clock::now();
  while (!done()) {
    const uintmax_t now = logged();
    if (now != seen) {
      seen = now;
      moved = Clock::now();
    } else if (Clock::now() - moved > std::chrono::seconds(stallSeconds)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// Four copies through the relay (15 % loss, 20-200 ms, reordered), each
// with a player of its own in a window, arranged through the set-up pages
// with the layer's default timeouts: one game for the whole run, equal
// hashes, nobody dropped, no divergence while the hashes travel the same
// poor link, and every order each copy gave carried out. The waits last
// while the game moves on (a loaded machine plays slowly). The guests'
// programs start side by side, so a start or a player's records may reach a
// guest before its link to another guest stands. Each player sets his money
// shares (the Cash button, then Enter) in turn with the others, and the
// game runs on past the last order for ten seconds, five times the lead a
// game message may take to its execution.
TEST(NetLinkRun, FourCopiesThroughALossyRelayPlayOneGame) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr int kRounds = 6, kRunOn = 300;
  WindowsGame game;
  const bool started = game.Start("lossy", 3, 0.15, nullptr, 20, 200, true);
  ASSERT_TRUE(started) << game.All();
  // A copy that left the game or was told of a divergence never reaches the
  // end: the waits stop there (the checks below say what happened).
  auto broken = [&] {
    for (size_t i = 0; i < 4; ++i)
      for (const char* bad : {kHostLeft, kLeaves, kDiverged})
        if (game[i].Has(bad)) return true;
    return false;
  };
  int given[4] = {};
  for (int round = 0; round < kRounds && !broken(); ++round)
    for (size_t i = 0; i < 4; ++i) given[i] += game[i].Cash();
  // Once every copy gave its last order, the game runs on until every order
  // had time to come back, and to the end of the run.
  int end = 0;
  for (size_t i = 0; i < 4; ++i) end = std::max(end, game[i].NewestTick() + kRunOn);
  bool reached = !broken();
  for (size_t i = 0; i < 4 && reached; ++i)
    reached = WaitWhilePlaying(game, [&] { return !game[i].HashAt(end).empty() || broken(); }, 120) && !broken();
  for (size_t i = 4; i-- > 0;) game[i].Stop();
  const std::string all = game.All();
  ASSERT_TRUE(reached) << all;
  EXPECT_GT(game.relay->Dropped(), 50u) << all;
  // Four players in the game, one of each copy.
  std::set<int> players;
  for (size_t i = 0; i < 4; ++i) {
    const std::string log = game[i].DebugLog(), label = "network set-up: starting \"";
    const size_t at = log.find(label), as = log.find("\" as player ", at);
    if (at != std::string::npos && as != std::string::npos) players.insert(std::atoi(log.c_str() + as + 12));
  }
  EXPECT_EQ(players.size(), 4u) << all;
  const std::string hash = game[0].HashAt(end);
  ASSERT_FALSE(hash.empty()) << all;
  for (size_t i = 0; i < 4; ++i) {
    net_pages::Copy& c = game[i];
    EXPECT_EQ(c.HashAt(end), hash) << c.Root() << all;
    for (const char* bad : {kHostLeft, kLeaves, kDiverged, "dropped a command packet"})
      EXPECT_FALSE(c.Has(bad)) << c.Root() << " " << bad << all;
    const std::pair<int, int> own = net_pages::OwnMessages(c.Output());
    EXPECT_GT(own.first, 0) << c.Root() << all;
    EXPECT_EQ(own.second, own.first) << c.Root() << all;
    EXPECT_GT(given[i], 0) << c.Root() << all;
  }
}

// Every "network game: <what> at tick T" of a copy's output, in order.
std::vector<int> TicksOf(const std::string& out, const std::string& what) {
  std::vector<int> ticks;
  const std::string label = "network game: " + what + " at tick ";
  for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1))
    ticks.push_back(std::atoi(out.c_str() + at + label.size()));
  return ticks;
}

// "network set-up: starting ... as player N" of a copy's debug log: N, or -1.
int PlayerOf(const net_pages::Copy& c) {
  const std::string log = c.DebugLog();
  const size_t at = log.find("network set-up: starting \""), as = log.find("\" as player ", at);
  return at == std::string::npos || as == std::string::npos ? -1 : std::atoi(log.c_str() + as + 12);
}

// Three copies arranged through the set-up pages: the third stalls for a
// while (the host waits for it and says so), then leaves: the host reports
// the player as gone and every machine removes him at the same tick. Then
// the first guest's player and after him the host's press the pause key
// in their windows and press it again, each press
// once the one before took effect on both machines: every machine pauses
// at the same tick, no tick passes while paused, and each is told who
// paused. The others play on in one game.
TEST(NetLinkRun, PauseWaitingAndALeavingPlayerAcrossCopies) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowsGame game;
  const bool started = game.Start("pause", 2, 0.0, nullptr, 1, 5);
  ASSERT_TRUE(started) << game.All();
  net_windows::Player &host = game[0], &one = game[1], &two = game[2];
  const int onePlayer = PlayerOf(one), twoPlayer = PlayerOf(two);
  EXPECT_EQ(PlayerOf(host), 1) << game.All();
  ASSERT_EQ(onePlayer + twoPlayer, 5) << game.All();
  // The third copy stalls: the host waits for it, then it leaves.
  ASSERT_TRUE(host.WaitForTick(60, 300) && two.WaitForTick(60, 300)) << game.All();
  // It goes on once the host shows that it waits for it (or after 8 s, well
  // within the peer timeout, when the host is slow to notice).
  kill(two.Pid(), SIGSTOP);
  host.WaitFor(">Guest2<*> (", 8);
  kill(two.Pid(), SIGCONT);
  const bool waited = host.WaitFor("wait line \"Waiting for <0x", 60);
  const bool ranOn = two.WaitForTick(150, 300);
  two.Stop();
  const std::string left = "player " + std::to_string(twoPlayer) + " left the game";
  const bool removed = host.WaitFor(left, 120) && one.WaitFor(left, 120);
  // The pauses: the guest's key, then again, then the host's twice.
  // A press is given once: a second one would take the pause back.
  auto press = [&](size_t who, const char* effect, int count) {
    game[who].session.Key("Pause");
    auto took = [&](net_pages::Copy& m) {
      return m.WaitUntil([&] { return int(TicksOf(m.Output(), effect).size()) >= count; }, 120);
    };
    return took(host) && took(one);
  };
  const bool paused = waited && ranOn && removed && press(1, "paused", 1) && press(1, "the pause ends", 1) &&
                      press(0, "paused", 2) && press(0, "the pause ends", 2);
  int end = 0;
  for (int t = 0; !host.HashAt(t).empty(); t += 30) end = t;
  end += 150;
  const bool reached = paused && host.WaitForTick(end, 300) && one.WaitForTick(end, 300);
  one.Stop();
  host.Stop();
  const std::string all = game.All();
  ASSERT_TRUE(reached) << all;
  const std::string hostOut = host.Output(), oneOut = one.Output(), twoOut = two.Output();
  // Each key went in once: one pause asked for by each player (a key that
  // went in twice would have ended his pause at once, or asked again).
  auto asked = [&](const std::string& out, int player) {
    const std::string text = "player " + std::to_string(player) + " asked for a pause";
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(asked(hostOut, onePlayer), 1u) << all;
  EXPECT_EQ(asked(hostOut, 1), 1u) << all;
  // Two pauses, each ended at the tick it began, alike on both machines.
  const std::vector<int> pausedAt = TicksOf(hostOut, "paused"), ended = TicksOf(hostOut, "the pause ends");
  ASSERT_EQ(pausedAt.size(), 2u) << all;
  EXPECT_EQ(ended, pausedAt) << all;
  EXPECT_EQ(TicksOf(oneOut, "paused"), pausedAt) << all;
  EXPECT_EQ(TicksOf(oneOut, "the pause ends"), pausedAt) << all;
  const std::string pausedBy = "player " + std::to_string(onePlayer) + " asked for a pause";
  for (const std::string* out : {&hostOut, &oneOut}) {
    const size_t guestAsked = out->find(pausedBy), hostAsked = out->find("player 1 asked for a pause");
    EXPECT_NE(guestAsked, std::string::npos) << all;
    EXPECT_NE(hostAsked, std::string::npos) << all;
    EXPECT_LT(guestAsked, hostAsked) << all;
  }
  // Until the first turn arrives (a copy whose first turn came at once has
  // nothing to wait for).
  EXPECT_TRUE(Has(all, "wait line \"Waiting for the other players to load (")) << all;
  // The player waited for in his palette colour: the stalled one, or the
  // one the host heard least recently, which on a loaded machine may be the
  // other guest.
  EXPECT_TRUE(Has(hostOut, ">Guest2<*> (") || Has(hostOut, ">Guest1<*> (")) << all;
  // The third copy left: reported by the host, its player removed everywhere
  // at one tick.
  EXPECT_TRUE(Has(hostOut, "player " + std::to_string(twoPlayer) + "'s machine left; the game is told")) << all;
  const std::vector<int> leftAt = TicksOf(hostOut, left);
  ASSERT_EQ(leftAt.size(), 1u) << all;
  EXPECT_EQ(TicksOf(oneOut, left), leftAt) << all;
  const std::string hash = host.HashAt(end);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(one.HashAt(end), hash) << all;
  for (const std::string* out : {&hostOut, &oneOut, &twoOut}) {
    EXPECT_FALSE(Has(*out, kDiverged)) << all;
    EXPECT_FALSE(Has(*out, kLeaves)) << all;
  }
}

// Orders of the players `who` (the Cash button, then Enter), one of each in
// turn, until `done` holds (at most `seconds`).
bool OrdersUntil(const std::vector<net_windows::Player*>& who, const std::function<bool()>& done, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done() && Clock::now() < end) {
    bool any = false;
    for (net_windows::Player* p : who)
      if (!done() && p->Running()) any = p->Cash(10) || any;
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// A guest whose link is cut in the relay, or whose process stalls for longer
// than the peer timeout, is told and leaves the game; the host and the other
// guest play on as one game (equal hashes) and nobody hosts a second game.
// The players set their money shares meanwhile, each copy's orders crossing
// the relay's 15 % loss.
TEST(NetLinkRun, ACopyCutOffIsToldAndLeavesTheOthersPlayOn) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  enum Fault { CUT, STALL };
  for (Fault fault : {CUT, STALL}) {
    const std::string tag = fault == CUT ? "cut" : "stall";
    WindowsGame game;
    const bool started = game.Start(tag, 2, 0.15);
    ASSERT_TRUE(started) << tag << game.All();
    net_windows::Player &host = game[0], &one = game[1], &two = game[2];
    ASSERT_TRUE(OrdersUntil({&host, &one, &two}, [&] { return !host.HashAt(60).empty(); }, 300)) << tag << game.All();
    if (fault == CUT) {
      // A guest's face: the host's comes first, then the guests'.
      const std::vector<uint16_t> faces = game.relay->FacePorts();
      ASSERT_EQ(faces.size(), 3u);
      game.relay->Cut(faces[2]);
    } else {
      // Longer than the peer timeout: until the host lost it and told the
      // game.
      kill(two.Pid(), SIGSTOP);
      const bool lost = host.WaitFor("'s machine left; the game is told", 120);
      kill(two.Pid(), SIGCONT);
      ASSERT_TRUE(lost) << tag << game.All();
    }
    // The cut face is the third endpoint the relay heard, which may be either
    // guest; the stalled one is the second guest.
    const bool told = OrdersUntil({&host}, [&] { return one.Has(kLeaves) || two.Has(kLeaves); }, 200);
    const bool oneLeft = one.Has(kLeaves);
    net_windows::Player& leaver = oneLeft ? one : two;
    net_windows::Player& stayer = oneLeft ? two : one;
    // The others play on for a while after the loss, giving orders.
    int end = 0;
    for (int t = 0; !host.HashAt(t).empty(); t += 30) end = t;
    end += 300;
    const bool reached =
        told && OrdersUntil({&host, &stayer}, [&] { return !host.HashAt(end).empty() && !stayer.HashAt(end).empty(); }, 600);
    two.Stop();
    one.Stop();
    host.Stop();
    const std::string all = "\n" + tag + game.All();
    ASSERT_TRUE(reached) << all;
    EXPECT_TRUE(leaver.Has(kLeaves)) << all;
    EXPECT_TRUE(leaver.HashAt(end).empty()) << all;
    EXPECT_FALSE(leaver.Has("this machine hosts now")) << all;
    const std::string hash = host.HashAt(end);
    ASSERT_FALSE(hash.empty()) << all;
    EXPECT_EQ(stayer.HashAt(end), hash) << all;
    for (net_pages::Copy* c : {&host, &stayer}) {
      EXPECT_FALSE(c->Has(kHostLeft)) << all;
      EXPECT_FALSE(c->Has(kLeaves)) << all;
      EXPECT_FALSE(c->Has(kDiverged)) << all;
    }
    for (net_pages::Copy* c : {&host, &one, &two}) EXPECT_FALSE(c->Has("dropped a command packet")) << all;
  }
}

// Two guests whose link to each other stood (both are ready) and is then
// lost for good before the start: the host's start names a player each of
// them has no link to, so each holds it, tells everyone whom it could not
// reach and leaves the set-up instead of starting a game the other does not
// play. The host's game goes on without them.
TEST(NetLinkRun, GuestsWhoseLinkIsLostForGoodBeforeTheStartSayWhomAndLeave) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowsGame game;
  ASSERT_TRUE(game.Start("nolink", 2, 0.0, nullptr, 1, 5, false, false)) << game.All();
  net_windows::Player &host = game[0], &one = game[1], &two = game[2];
  game.relay->BlockGuestLinks(-1);
  const bool lost = one.WaitFor("timed out", 120) && two.WaitFor("timed out", 120);
  const bool counting = lost && host.Start();
  const std::string leaves = "could be made; this machine leaves the game";
  const bool left = counting && one.WaitFor(leaves, 300) && two.WaitFor(leaves, 300);
  // Each guest's line ("No link to GuestN could be made: you leave the
  // game.", 52 characters) reaches the host, whose game runs by then: its
  // message window shows both, each from the slot of the guest who left
  // (whose name the window takes from there).
  auto slotOf = [&](const std::string& name) {
    const std::string log = host.DebugLog(), tail = " is \"" + name + "\" online";
    const size_t at = log.find(tail), player = log.rfind("network set-up: player ", at);
    return at == std::string::npos || player == std::string::npos ? -2 : std::atoi(log.c_str() + player + 23);
  };
  auto lines = [&] {
    const std::string log = host.DebugLog();
    std::multiset<int> slots;
    for (size_t at = log.find("game chat: slot "); at != std::string::npos; at = log.find("game chat: slot ", at + 1))
      if (log.substr(at, log.find('\n', at) - at).find(", 52 characters") != std::string::npos)
        slots.insert(std::atoi(log.c_str() + at + 16));
    return slots;
  };
  const bool heard = left && host.WaitUntil([&] { return lines().size() >= 2; }, 120);
  constexpr int kEnd = 300;
  const bool reached = heard && host.WaitForTick(kEnd, 300);
  for (size_t i = 3; i-- > 0;) game[i].Stop();
  const std::string all = game.All();
  ASSERT_TRUE(lost) << all;
  ASSERT_TRUE(left) << all;
  ASSERT_TRUE(heard) << all;
  ASSERT_TRUE(reached) << all;
  EXPECT_EQ(lines(), (std::multiset<int>{slotOf("Guest1"), slotOf("Guest2")})) << all;
  EXPECT_GE(slotOf("Guest1"), 0) << all;
  EXPECT_GE(slotOf("Guest2"), 0) << all;
  for (net_windows::Player* guest : {&one, &two}) {
    EXPECT_TRUE(guest->Has("network set-up: the start waits for every player's link")) << all;
    // It leaves the set-up for the first network page, where the line is shown.
    net_pages::ExpectInOrder(guest->DebugLog(), {leaves, "front end: page 106 opened"});
    EXPECT_FALSE(guest->Has("network set-up: starting \"")) << all;
    EXPECT_TRUE(guest->HashAt(0).empty()) << all;
  }
  EXPECT_TRUE(one.Has("(\"Guest2\") " + leaves)) << all;
  EXPECT_TRUE(two.Has("(\"Guest1\") " + leaves)) << all;
  for (net_windows::Player* c : {&host, &one, &two})
    for (const char* bad : {kHostLeft, kLeaves, kDiverged, "hosts now", "Internal error", "ZC error", "damaged",
                            "Cannot open", "Failed to load"})
      EXPECT_FALSE(c->Has(bad)) << c->Root() << " " << bad << all;
}

// A guest whose harvester model is wider than the host's arranges the game
// through the set-up pages as any other: they compare the game type, the
// level, the computer players and the parameters and scripts (the data
// identity), not the models. A unit takes its size from its model, so the
// guest's game goes apart from the host's once the harvesters stand: both
// copies are told the games diverged at the tick their world-state hashes
// first differ, and neither steps past it.
TEST(NetLinkRun, AGuestWithOtherGameDataIsToldTheGamesDiverged) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<uint8_t> text = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/models/harvester.txt");
  std::string model(text.begin(), text.end());
  const std::string box = "\nbox -9 -11 0 9 11 12";
  ASSERT_NE(model.find(box), std::string::npos);
  model.replace(model.find(box), box.size(), "\nbox -30 -30 0 30 30 12");
  // The guest's harvester model (every player starts with one), built by
  // the model tool from the changed text.
  auto wider = [&](const std::vector<std::string>& roots) {
    const std::string work = ztest::TempDir() + "/othermodel";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/harvester.txt") << model;
    EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("model") + " build " + work + "/harvester.txt " + roots[1] +
                                   "/data/Models"));
  };
  WindowsGame game;
  const bool started = game.Start("other", 1, 0.0, wider, 1, 5, false);
  ASSERT_TRUE(started) << game.All();
  net_windows::Player &host = game[0], &guest = game[1];
  const bool told = host.WaitFor(kDiverged, 300) && guest.WaitFor(kDiverged, 300);
  // The game stands: no tick passes after the one the games diverged at.
  const int tick = DivergedTick(host.Output());
  const bool stood = told && !host.WaitForTick(tick + 60, 20) && !guest.WaitForTick(tick + 60, 1);
  guest.Stop();
  host.Stop();
  const std::string all = game.All();
  ASSERT_TRUE(told) << all;
  EXPECT_EQ(DivergedTick(guest.Output()), tick) << all;
  int apart = 0;
  while (apart <= tick && host.HashAt(apart) == guest.HashAt(apart)) ++apart;
  EXPECT_EQ(apart, tick) << all;
  EXPECT_TRUE(stood) << all;
  for (const net_pages::Copy* c : {&host, &guest}) {
    EXPECT_TRUE(c->Has("network set-up: starting \"")) << all;
    EXPECT_FALSE(c->Has("differs from the host's")) << all;
  }
}

// Two guests whose link to each other does not stand at first: the relay
// drops everything between them for longer than a try of the link takes.
// The layer tries the link again, each guest's Ready waits until its links
// to every player stand, and the game starts on every copy with all three
// players and plays in step.
TEST(NetLinkRun, AGuestToGuestLinkThatFailsAtFirstStillStartsOneGame) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowsGame game;
  auto block = [&](const std::vector<std::string>&) { game.relay->BlockGuestLinks(12000); };
  const bool started = game.Start("meshretry", 2, 0.0, block, 1, 5, true);
  ASSERT_TRUE(started) << game.All();
  constexpr int kEnd = 400;
  bool reached = true;
  for (size_t i = 0; i < 3 && reached; ++i) reached = game[i].WaitForTick(kEnd, 300);
  for (size_t i = 3; i-- > 0;) game[i].Stop();
  const std::string all = game.All();
  ASSERT_TRUE(reached) << all;
  EXPECT_GT(game.relay->BlockedBetweenGuests(), 0u) << all;
  std::set<int> players;
  for (size_t i = 0; i < 3; ++i) players.insert(PlayerOf(game[i]));
  EXPECT_EQ(players.size(), 3u) << all;
  EXPECT_FALSE(players.count(-1)) << all;
  const std::string hash = game[0].HashAt(kEnd);
  ASSERT_FALSE(hash.empty()) << all;
  bool retried = false;
  for (size_t i = 0; i < 3; ++i) {
    net_pages::Copy& c = game[i];
    EXPECT_EQ(c.HashAt(kEnd), hash) << c.Root() << all;
    retried = retried || c.Has("it is tried again");
    for (const char* bad : {kHostLeft, kLeaves, kDiverged, "no link to player", "starts without", "Internal error",
                            "ZC error", "damaged", "Cannot open", "Failed to load"})
      EXPECT_FALSE(c.Has(bad)) << c.Root() << " " << bad << all;
  }
  EXPECT_TRUE(retried) << all;
}

// What a copy's "ui_report" says, asked through its console script
// "probe.con": the newest report logged after the question that `ok` takes
// ("" when none came in `seconds`).
std::string Report(net_pages::Copy& c, const std::function<bool(const std::string&)>& ok, int seconds = 180) {
  return net_link_windows::Ask(c, "ui_report", "ui_report: ", ok, seconds);
}

// A left click at the centre "X,Y" of `p`'s window, then its report that
// `ok` takes; the click is given again while none comes (at most `seconds`).
std::string ReportAfterClick(net_windows::Player& p, const std::string& centre,
                             const std::function<bool(const std::string&)>& ok, int seconds = 180) {
  int x = -1, y = -1;
  if (std::sscanf(centre.c_str(), "%d,%d", &x, &y) != 2) return "";
  std::string report;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (report.empty() && Clock::now() < end && p.Running()) {
    p.Tap(x, y);
    report = Report(p, ok, 20);
  }
  return report;
}

// The first alliance row of a report (or player's): its place in the
// dialog, its player, relation, round-trip text and the ally and give-units
// buttons' centres ("hidden" when not shown).
struct AllianceRow {
  int row = -1, player = -1, status = -1;
  std::string ping, ally, give;
};
AllianceRow RowOf(const std::string& report, int player = -1) {
  const std::regex row("\\[player (\\d+) status (\\d) ping \"([^\"]*)\" ally (\\S+) give (\\S+)\\]");
  int n = 0;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), row); it != std::sregex_iterator(); ++it, ++n) {
    const std::smatch& m = *it;
    if (player < 0 || std::stoi(m[1]) == player) return {n, std::stoi(m[1]), std::stoi(m[2]), m[3], m[4], m[5]};
  }
  return {};
}
// The centre "X,Y" of control `item` of the in-game window `dialog` where
// the window's source puts it in the 640 x 480 window.
std::string SourceCentre(int dialog, int item) {
  const menu_input::Box b = menu_input::ControlBox(dialog, item, 640, 480, "ingame.txt");
  return b.w > 0 ? std::to_string(b.CentreX()) + "," + std::to_string(b.CentreY()) : std::string("none");
}
// The in-game windows' sources: the main window, the network alliance
// dialog (its ally and give-units buttons by row) and the proposal.
constexpr int kMainWindow = 15582, kAllianceButton = 1053, kAllianceDialog = 15585, kAllyFirst = 2080,
              kGiveUnitsFirst = 2060, kProposal = 151, kAgree = 1305;
// The units player n owns by a report (-1 when it names none).
int UnitsOf(const std::string& report, int n) {
  return program_run::Number(report, ", units of players.* " + std::to_string(n) + ":(\\d+)");
}

// Three copies, each in a window, through a relay that delays every
// datagram by 40 ms: the host's player finds a unit of his under the
// pointer and selects it with a click, opens the alliance dialog with the
// main window's button and asks the guest for an alliance, which the
// guest's question takes; then the ally's row shows the measured round trip
// and the give-units button, which hands the selection to the guest. Each
// button is clicked where its window's source puts it, which the program's
// report confirms. Both copies then count the units with the guest, and
// their world-state hashes agree. On a guest's machine only the host's row
// shows a round trip.
TEST(NetLinkRun, AlliesSeeTheirRoundTripAndGivenUnitsChangeOwnerOnEveryCopy) {
  if (!std::filesystem::exists(DemoFolder() / "Levels" / "demo256.lnd")) GTEST_SKIP() << "demo data not built";
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  WindowsGame game;
  // The third player keeps the two allies from winning at once.
  auto probes = [](const std::vector<std::string>& roots) {
    for (const std::string& root : roots)
      std::ofstream(root + "/data/autoexec.con", std::ios::app) << net_link_windows::ProbeLines(root, 10);
  };
  ASSERT_TRUE(game.Start("ally", 2, 0.0, probes, 40, 40)) << game.All();
  net_windows::Player &host = game[0], &guest = game[1], &third = game[2];
  auto any = [](const std::string&) { return true; };

  // The host's start kit, once it stands, and the main window's alliance
  // button; a unit of his found under the real pointer is selected with a
  // click.
  const std::string first = Report(host, [](const std::string& r) {
    return r.find(" 1053@") != std::string::npos && std::regex_search(r, std::regex(", units of players.* \\d+:[1-9]"));
  });
  ASSERT_FALSE(first.empty()) << game.All();
  const int self = program_run::Number(first, ", local player (\\d+)");
  const int button = program_run::Number(first, " 1053@(\\d+)");
  // The pointer goes to the coloured things the host's frame shows (units
  // and buildings against the ground; a grid's points miss a unit smaller
  // than its step) until one is a unit of his. Each round takes a fresh
  // frame: the first may come before the kit is drawn, and the harvester
  // drives on. The points keep clear of the window's edges, where the
  // pointer's way in would scroll the view.
  const std::regex own("ic_cursor: .* at \\((\\d+), (\\d+)\\), object class 0x([0-9a-f]+) of player " +
                       std::to_string(self) + ",");
  std::string unit;
  auto take = [&](const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, own) || (std::stoul(m[3], nullptr, 16) & 0x2025) != 0x2025) return false;
    unit = m[1].str() + "," + m[2].str();
    return true;
  };
  const auto searchEnd = Clock::now() + std::chrono::seconds(240);
  while (unit.empty() && host.Running() && Clock::now() < searchEnd) {
    std::vector<std::pair<int, int>> points;
    host.WaitUntil([&] {
      return !(points = net_link_windows::ColouredPatches(host.session.Grab(), 40, 40, 500, 460)).empty();
    }, 60);
    net_link_windows::CursorSearch(host, points, take);
  }
  if (unit.empty()) window_run::Save(host.session.Grab(), "allies_search_missed.png");
  ASSERT_FALSE(unit.empty()) << "a unit of player " << self << " in the view" << game.All();
  ASSERT_FALSE(ReportAfterClick(host, unit, [](const std::string& r) {
                 return r.find(", giveable selection 1") != std::string::npos;
               }).empty())
      << game.All();
  // The guest's row (the guests take players 2 and 3 in either order).
  const int other = PlayerOf(guest);
  ASSERT_GE(other, 0) << game.All();
  // The main window's button where its source puts it.
  EXPECT_EQ(button, menu_input::ControlBox(kMainWindow, kAllianceButton, 640, 480, "ingame.txt").x) << first;
  const std::string alliances = SourceCentre(kMainWindow, kAllianceButton);
  const std::string opened =
      ReportAfterClick(host, alliances, [&](const std::string& r) { return RowOf(r, other).player == other; });
  ASSERT_FALSE(opened.empty()) << "the alliance dialog" << game.All();
  const AllianceRow row = RowOf(opened, other);
  EXPECT_EQ(row.give, "hidden") << "no ally yet: " << opened;
  // Its ally button where the dialog's source puts the row's.
  const std::string allyButton = SourceCentre(kAllianceDialog, kAllyFirst + row.row);
  EXPECT_EQ(row.ally, allyButton) << opened;

  // The request; the guest's question; his Yes.
  ASSERT_FALSE(
      ReportAfterClick(host, allyButton, [&](const std::string& r) { return RowOf(r, other).status == 0; }).empty())
      << game.All();
  const std::string asked =
      Report(guest, [](const std::string& r) { return r.find(", alliance proposal from ") != std::string::npos; });
  ASSERT_FALSE(asked.empty()) << game.All();
  std::smatch agree;
  ASSERT_TRUE(std::regex_search(asked, agree, std::regex("proposal from (\\d+) agree (\\d+,\\d+)"))) << asked;
  EXPECT_EQ(std::stoi(agree[1]), self) << asked;
  ASSERT_NE(self, other);
  const int hostUnits = UnitsOf(first, self), guestUnits = UnitsOf(first, other);
  ASSERT_GT(hostUnits, 0) << first;
  EXPECT_EQ(agree[2].str(), SourceCentre(kProposal, kAgree)) << asked;
  ASSERT_FALSE(ReportAfterClick(guest, SourceCentre(kProposal, kAgree), [](const std::string& r) {
                 return r.find(", alliance proposal from ") == std::string::npos;
               }).empty())
      << game.All();

  // The ally's row: the round trip (80 ms and more through the relay, the
  // dialog refreshes it each second) and the give-units button.
  const std::string allied = Report(host, [&](const std::string& r) {
    const AllianceRow a = RowOf(r, other);
    return a.status == 1 && a.give != "hidden" && program_run::Number(a.ping, "^(\\d+) ms$") >= 80;
  });
  ASSERT_FALSE(allied.empty()) << Report(host, any) << game.All();
  const AllianceRow ally = RowOf(allied, other);
  EXPECT_LT(program_run::Number(ally.ping, "^(\\d+) ms$"), 1000) << allied;
  const std::string giveButton = SourceCentre(kAllianceDialog, kGiveUnitsFirst + ally.row);
  EXPECT_EQ(ally.give, giveButton) << allied;

  // The gift: the button goes once nothing giveable is selected, and every
  // copy counts the units with the guest.
  const std::string given = ReportAfterClick(host, giveButton, [&](const std::string& r) {
    return RowOf(r, other).give == "hidden" && UnitsOf(r, other) > guestUnits;
  });
  ASSERT_FALSE(given.empty()) << Report(host, any) << game.All();
  const int moved = UnitsOf(given, other) - guestUnits;
  EXPECT_EQ(UnitsOf(given, self), hostUnits - moved) << given;
  const std::string seen = Report(guest, [&](const std::string& r) { return UnitsOf(r, other) == guestUnits + moved; });
  EXPECT_FALSE(seen.empty()) << Report(guest, any);
  EXPECT_EQ(UnitsOf(seen, self), hostUnits - moved) << seen;
  EXPECT_FALSE(Report(third, [&](const std::string& r) {
                 return UnitsOf(r, other) == guestUnits + moved && UnitsOf(r, self) == hostUnits - moved;
               }).empty())
      << Report(third, any);
  // The host's row shows its round trip on a joined machine, the other
  // guest's none; the host sees both guests'.
  const int late = program_run::Number(Report(third, [](const std::string& r) {
                                         return r.find(", local player ") != std::string::npos;
                                       }),
                                       ", local player (\\d+)");
  ASSERT_GE(late, 0) << game.All();
  const std::string back = ReportAfterClick(guest, alliances, [&](const std::string& r) {
    return program_run::Number(RowOf(r, self).ping, "^(\\d+) ms$") >= 80 && RowOf(r, late).player == late;
  });
  ASSERT_FALSE(back.empty()) << Report(guest, any);
  EXPECT_EQ(RowOf(back, late).ping, "") << back;
  EXPECT_FALSE(Report(host, [&](const std::string& r) {
                 return program_run::Number(RowOf(r, late).ping, "^(\\d+) ms$") >= 80;
               }).empty())
      << Report(host, any);

  // The copies agree on the world after the gift.
  const int end = std::max({NewestTick(host), NewestTick(guest), NewestTick(third)}) + 150;
  const bool reached = host.WaitForTick(end, 400) && guest.WaitForTick(end, 400) && third.WaitForTick(end, 400);
  EXPECT_EQ(0, third.Stop());
  EXPECT_EQ(0, guest.Stop());
  EXPECT_EQ(0, host.Stop());
  const std::string all = game.All();
  ASSERT_TRUE(reached) << all;
  EXPECT_EQ(host.HashAt(end), guest.HashAt(end)) << all;
  EXPECT_EQ(host.HashAt(end), third.HashAt(end)) << all;
  for (net_pages::Copy* c : {&host, &guest, &third}) {
    EXPECT_FALSE(c->Has(kDiverged)) << all;
    const std::string log = c->DebugLog();
    for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load"})
      EXPECT_EQ(log.find(error), std::string::npos) << error;
  }
}


}  // namespace net_link_test
