// Two copies of the program on 127.0.0.1 arrange a network game through the
// menu pages (console lines press the buttons): the host creates a session
// with a password; the guest first gives a wrong one and is sent back to the
// sessions page, then joins with the right one; they chat, the guest
// declares himself ready, the host counts down and both start the same game
// and stay in lock step (equal world-state hashes at one tick). What the
// players see of each other in the set-up (ready marks, chat by Enter, the
// host leaving) is shown in real frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace netmenu_test {

std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

// Every copy writes the world-state hash of each tick.
bool WriteTree(const std::string& root, const std::string& lines) {
  return program_run::WriteNetworkMenuTree(root, "world_hash_log 1\n" + lines);
}

// A host and a guest copy: the guest starts once the host's session stands,
// `meanwhile` runs, and both end once both played tick 60 (or as their lines
// end them). Their outputs and hashes of tick 60.
struct PairRun {
  std::string hostOut, guestOut, hostHash, guestHash;
};
PairRun RunPair(const std::string& host, const std::string& guest,
                const std::function<void(net_pages::Copy&)>& meanwhile = nullptr) {
  const std::string args = "-renderer 160,120,0 -enablelog";
  net_pages::Copy h(host, args);
  h.WaitFor("network set-up: hosting", 60);
  net_pages::Copy g(guest, args);
  if (meanwhile) meanwhile(h);
  const bool played = h.WaitForTick(60, 150) && g.WaitForTick(60, 150);
  EXPECT_EQ(0, played ? g.Stop() : g.Wait(150));
  EXPECT_EQ(0, played ? h.Stop() : h.Wait(150));
  return {h.Output(), g.Output(), h.HashAt(60), g.HashAt(60)};
}

using net_pages::ExpectInOrder;

// The guest starts once the host's session stands.
void WaitForHosting(const std::string& host) { net_pages::WaitForDebugLog(host, "network set-up: hosting", 60); }

TEST(NetworkMenuRun, HostAndGuestArrangeChatAndPlayInStep) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/host", guest = ztest::TempDir() + "/guest";
  // Start is pressed now and then until the guest is ready.
  if (!WriteTree(host, net_pages::HostLines(port, "secret") + net_pages::StartPresses()))
    GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest,
                        "10:fe_text 1241 Guester!\n"
                        "20:fe_press 1007\n"
                        "25:fe_text 1199 127.0.0.1:" + port + "\n"
                        "26:fe_text 1205 wrong\n"
                        "27:fe_press 1466\n"
                        // The wrong password: its message, then the sessions page's Back.
                        "120:fe_press 1\n"
                        "125:fe_press 1469\n"
                        "130:fe_text 1199 127.0.0.1:" + port + "\n"
                        "131:fe_text 1205 secret\n"
                        "132:fe_press 1466\n"
                        "220:fe_text 1373 hello <b>host</b>!\n"
                        "230:fe_press 1465\n"));
  const PairRun pair = RunPair(host, guest);
  const std::string &hostOut = pair.hostOut, &guestOut = pair.guestOut, &hostHash = pair.hostHash,
                    &guestHash = pair.guestHash;
  const std::string hostLog = program_run::ReadDebugLog(host), guestLog = program_run::ReadDebugLog(guest);
  ExpectInOrder(guestLog, {"network set-up: connection result " + std::to_string(int32_t(0x80158410)),
                           "front end: page 107 opened", "front end: page 106 opened",
                           "network set-up: connection result 0", "front end: page 109 opened",
                           "network set-up: countdown 5", "network set-up: countdown 1",
                           "network set-up: starting \"Levels\\skirmish256.lnd\""});
  ExpectInOrder(hostLog, {"network set-up: hosting \"Arena\"", "front end: page 108 opened",
                          "network set-up: the countdown starts", "network set-up: starting \"Levels\\skirmish256.lnd\""});
  // The chat line reached both, the markup shown as typed.
  for (const std::string* log : {&hostLog, &guestLog})
    EXPECT_NE(std::string::npos, log->find("chat \"Guester : hello <<>b>host<<>/b>\"")) << *log;
  ASSERT_FALSE(hostHash.empty()) << hostOut << hostLog;
  EXPECT_EQ(hostHash, guestHash) << hostOut << "\n" << guestOut;
}

// A game arranged through the pages that takes late players: once it runs,
// a third copy connects through the same pages, gets the join-running-game
// page, picks the free position there and, after Ready, sees the running
// game arrive on the status page and plays on in step with the two (equal
// hashes at a tick after the join).
TEST(NetworkMenuRun, AThirdPlayerJoinsTheRunningGameThroughItsPage) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/jhost", guest = ztest::TempDir() + "/jguest",
                    late = ztest::TempDir() + "/jlate";
  // Late players may join the running game; Start until the guest is
  // ready; Yes (6) when asked whether the third may join.
  const std::string hostLines = net_pages::HostLines(port, "secret") + "60:fe_press 1364\n" + net_pages::StartPresses();
  if (!WriteTree(host, hostLines + net_pages::AcceptJoinLines())) GTEST_SKIP() << "demo data not built";
  auto named = [&](const std::string& name) { return net_pages::JoinLines(port, name, "secret"); };
  ASSERT_TRUE(WriteTree(guest, named("Guester") + "200:fe_press 1465\n"));
  ASSERT_TRUE(WriteTree(late, named("Later") + net_pages::PickSeatLines()));
  const std::string args = "-renderer 160,120,0 -enablelog";
  net_pages::Copy h(host, args);
  h.WaitFor("network set-up: hosting", 60);
  net_pages::Copy g(guest, args);
  // The third copy comes once the game runs: a copy that connects while
  // the host still loads gets the set-up page, not the running game's.
  h.WaitFor("network set-up: starting", 90);
  h.WaitForTick(1, 300);
  net_pages::Copy l(late, args);
  // The hashes are compared 300 ticks after the third copy's first, and
  // not before tick 900: on a slow machine the game may have run past 900
  // before he joins.
  int tick = 900;
  bool played = l.WaitUntil([&] { return l.FirstHashTick() >= 0; }, 400);
  if (played) tick = std::max(tick, l.FirstHashTick() + 300);
  played = played && h.WaitForTick(tick, 240) && g.WaitForTick(tick, 240) && l.WaitForTick(tick, 240);
  l.Stop();
  g.Stop();
  h.Stop();
  const std::string hostOut = h.Output(), guestOut = g.Output(), lateOut = l.Output();
  const std::string hostLog = program_run::ReadDebugLog(host), lateLog = program_run::ReadDebugLog(late);
  const std::string all = "\nhost:\n" + hostOut + hostLog + "\nguest:\n" + guestOut + "\nlate:\n" + lateOut + lateLog;
  // The status page shows the running game's save arriving, up to the whole.
  ExpectInOrder(lateLog, {"front end: page 15586 opened", "network set-up: asking for slot",
                          "front end: page 114 opened", "network set-up: the running game arrives: 100%"});
  ASSERT_NE(std::string::npos, lateOut.find("joined the running game as player")) << all;
  ASSERT_TRUE(played) << all;
  const std::string hash = h.HashAt(tick);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(g.HashAt(tick), hash) << all;
  EXPECT_EQ(l.HashAt(tick), hash) << all;
}

// Host and guest arrange a game without a password: the guest's tree is
// changed by `change` before the run. Returns both debug logs and hashes.
struct ArrangedRun {
  std::string hostLog, guestLog, hostOut, guestOut, hostHash, guestHash;
};
bool RunArranged(const std::string& name, void (*change)(const std::string& guestData), const std::string& extraHost,
                 const std::string& extraGuest, ArrangedRun* run) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/" + name + "host", guest = ztest::TempDir() + "/" + name + "guest";
  if (!WriteTree(host, net_pages::HostLines(port) + extraHost + net_pages::StartPresses())) return false;
  EXPECT_TRUE(WriteTree(guest, net_pages::JoinLines(port, "Guester") + extraGuest));
  change(guest + "/data");
  const PairRun pair = RunPair(host, guest);
  run->hostOut = pair.hostOut;
  run->guestOut = pair.guestOut;
  run->hostHash = pair.hostHash;
  run->guestHash = pair.guestHash;
  run->hostLog = program_run::ReadDebugLog(host);
  run->guestLog = program_run::ReadDebugLog(guest);
  return true;
}

// The guest lacks the host's level: it asks for it, takes it once its
// content is the host's, becomes ready and both play the same game.
TEST(NetworkMenuRun, AGuestWithoutTheLevelFetchesItAndPlaysInStep) {
  ArrangedRun run;
  if (!RunArranged("dl", [](const std::string& data) { std::filesystem::remove(data + "/Levels/skirmish256.lnd"); }, "",
                   "400:fe_press 1465\n", &run))
    GTEST_SKIP() << "demo data not built";
  const std::string all = run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ExpectInOrder(run.guestLog, {"front end: page 109 opened", "network set-up: received \"Download\\Levels\\skirmish256.lnd\"",
                               "network set-up: starting \"Download\\Levels\\skirmish256.lnd\""});
  EXPECT_NE(std::string::npos, run.hostLog.find("network set-up: sending \"Levels\\skirmish256.lnd\" to player")) << all;
  ASSERT_FALSE(run.hostHash.empty()) << all;
  EXPECT_EQ(run.hostHash, run.guestHash) << all;
}

// The guest's level has the host's GUID but other content: the guest is
// told, cannot declare itself ready, and no game starts.
TEST(NetworkMenuRun, AGuestWhoseLevelDiffersIsToldAndCannotStart) {
  ArrangedRun run;
  // One byte in the middle of the level changed: its header (and GUID) stay.
  auto change = [](const std::string& data) {
    const std::string path = data + "/Levels/skirmish256.lnd";
    const std::streamoff middle = std::streamoff(std::filesystem::file_size(path) / 2);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(middle);
    const char byte = char(file.get() ^ 1);
    file.seekp(middle);
    file.put(byte);
  };
  if (!RunArranged("diff", change, "700:exit\n", "300:fe_press 1465\n650:exit\n", &run))
    GTEST_SKIP() << "demo data not built";
  const std::string all = run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ExpectInOrder(run.guestLog, {"front end: page 109 opened", "network set-up: \"Levels\\skirmish256.lnd\" differs from the host's"});
  EXPECT_EQ(std::string::npos, run.hostLog.find("the countdown starts")) << all;
  EXPECT_EQ(std::string::npos, run.guestLog.find("network set-up: starting")) << all;
}

// The host's Load opens the choice of saved network games over the hidden
// set-up page; Back there brings the page back as it was, and the game
// then starts in step as usual.
TEST(NetworkMenuRun, TheHostsLoadChoiceComesBackToTheSetUp) {
  ArrangedRun run;
  if (!RunArranged("load", [](const std::string&) {}, "40:fe_press 1006\n70:fe_press 1469\n", "200:fe_press 1465\n", &run))
    GTEST_SKIP() << "demo data not built";
  const std::string all = run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ExpectInOrder(run.hostLog, {"front end: page 108 opened", "front end: page 15570 opened",
                              "network set-up: the countdown starts", "network set-up: starting \"Levels\\skirmish256.lnd\""});
  ASSERT_FALSE(run.hostHash.empty()) << all;
  EXPECT_EQ(run.hostHash, run.guestHash) << all;
}

// The host's level goes while the countdown runs: the host does not start,
// tells the guest, and both take changes again (their chat goes through).
TEST(NetworkMenuRun, ALevelUnreadableAtTheStartStopsItEverywhere) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/lhost", guest = ztest::TempDir() + "/lguest";
  const std::string hostLines = net_pages::HostLines(port) + "1100:exit\n" + net_pages::StartPresses(100, 1000);
  std::string guestLines = net_pages::JoinLines(port, "Guester") + "200:fe_press 1465\n1050:exit\n";
  // Typed now and then: taken only while no start is in progress.
  for (int t = 230; t < 1000; t += 30) guestLines += std::to_string(t) + ":fe_text 1373 still here!\n";
  if (!WriteTree(host, hostLines)) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, guestLines));
  const PairRun pair = RunPair(host, guest, [&](net_pages::Copy& h) {
    h.WaitFor("network set-up: the countdown starts", 120);
    std::filesystem::remove(host + "/data/Levels/skirmish256.lnd");
  });
  const std::string &hostOut = pair.hostOut, &guestOut = pair.guestOut;
  const std::string hostLog = program_run::ReadDebugLog(host), guestLog = program_run::ReadDebugLog(guest);
  const std::string all = hostOut + hostLog + "\nguest:\n" + guestOut + guestLog;
  ExpectInOrder(hostLog, {"network set-up: the countdown starts", "network set-up: the level cannot be read; no start",
                          "network set-up: the host could not start", "chat \"Guester : still here\""});
  ExpectInOrder(guestLog, {"network set-up: countdown 5", "network set-up: the host could not start",
                           "chat \"Guester : still here\""});
  for (const std::string* log : {&hostLog, &guestLog})
    EXPECT_EQ(std::string::npos, log->find("network set-up: starting")) << all;
}

// How often `text` occurs in a copy's output (which, unlike the debug logs
// of the tree, holds only this copy's run).
size_t Count(const net_pages::Copy& c, const std::string& text) {
  const std::string out = c.Output();
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

// Lines given once through the copy's gate "go.con": it stays open until the
// copy logged `done` once more than before.
bool ThroughGate(net_pages::Copy& c, const std::string& lines, const std::string& done, int seconds = 180) {
  const size_t before = Count(c, done);
  net_pages::Gate gate(c.Root(), "go.con");
  gate.Open(lines);
  const bool ran = c.WaitUntil([&] { return Count(c, done) > before; }, seconds);
  gate.Close();
  return ran;
}

// Whether the host's page took a guest's Ready ("player N is ready").
bool SawReady(const std::string& log) {
  const std::string label = "network set-up: player ";
  for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1)) {
    size_t end = at + label.size();
    while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end]))) ++end;
    if (end > at + label.size() && log.compare(end, 9, " is ready") == 0) return true;
  }
  return false;
}

// The last game tick from `from` on, in steps of 10, whose world-state
// hash the copy wrote (-1: none).
int LastTick(const net_pages::Copy& c, int from) {
  int last = -1;
  for (int t = from; !c.HashAt(t).empty(); t += 10) last = t;
  return last;
}

// The guest presses the quick save keys (Alt+F1) and the host saves under a
// name in a running network game: each request goes through the lock step, every
// machine writes its own save of that tick and reports it done. Both
// programs stop; started again, the host's Load is refused while the guest
// is not ready (he hears nothing of it); once he is, the host picks the named
// save, both load their own save and play on in step (equal hashes at a
// later tick). Every input that must follow what a copy did goes through
// the copy's gate once that is logged.
TEST(NetworkMenuRun, ASavedNetworkGameIsLoadedAgainAndPlaysInStep) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/shost", guest = ztest::TempDir() + "/sguest";
  // Far enough apart that the test closes the gate before it runs again.
  const std::string gateLine = "60,120,20000:@go.con\n";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  auto base = [](const std::string& root) {
    const std::vector<uint8_t> bytes = ztest::ReadFile(root + "/data/autoexec.con");
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string hostBase = base(host) + net_pages::HostLines(port) + gateLine;
  const std::string guestBase = base(guest) + net_pages::JoinLines(port, "Guester") + gateLine;
  const std::string args = "-renderer 160,120,0 -enablelog";
  // Both copies of one run, the guest once the host's session stands; the
  // guest's Ready once the host lists him.
  struct Run {
    std::unique_ptr<net_pages::Copy> h, g;
    std::string All() const { return h->All("host") + (g ? g->All("guest") : ""); }
  };
  auto begin = [&](Run* run) {
    for (const std::string& root : {host, guest}) {
      std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << (root == host ? hostBase : guestBase);
      net_pages::Gate(root, "go.con");
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
        if (entry.path().string().ends_with(".debug.log") || entry.path().filename() == "WorldHash.log")
          std::filesystem::remove(entry.path(), error);
    }
    run->h = std::make_unique<net_pages::Copy>(host, args);
    if (!run->h->WaitUntil([&] { return Count(*run->h, "network set-up: hosting") > 0; }, 120)) return false;
    run->g = std::make_unique<net_pages::Copy>(guest, args);
    return run->h->WaitUntil([&] { return Count(*run->h, "is \"Guester\" online") > 0; }, 180);
  };
  auto ready = [&](Run* run) {
    return ThroughGate(*run->g, "fe_press 1465\n", "network set-up: this player is ready") &&
           run->h->WaitUntil([&] { return SawReady(run->h->Output()); }, 180);
  };
  // Both played `tick`; then both end, the guest first.
  auto finish = [&](Run* run, int tick) {
    const bool played = run->h->WaitForTick(tick, 300) && run->g->WaitForTick(tick, 300);
    EXPECT_TRUE(played) << tick << run->All();
    EXPECT_EQ(0, run->g->Stop());
    EXPECT_EQ(0, run->h->Stop());
  };
  // The save requests carried out and the saves reported done, in order.
  auto saveLines = [](const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = log.find("network game: save "); at != std::string::npos;
         at = log.find("network game: save ", at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      if (line.find("save request of") != std::string::npos || line.find("save done") != std::string::npos)
        lines.push_back(line);
    }
    return lines;
  };
  auto saved = [&](const net_pages::Copy& c, const char* request) {
    const std::vector<std::string> lines = saveLines(c.Output());
    bool asked = false;
    for (const std::string& line : lines) asked = asked || line.find(request) != std::string::npos;
    return asked && lines.back().find("save done at tick") != std::string::npos;
  };

  // The first game: started once the guest is ready; the guest's quick save
  // once both play, the host's named save once the guest's was carried out.
  int end = 0;
  {
    Run run;
    ASSERT_TRUE(begin(&run)) << run.All();
    ASSERT_TRUE(ready(&run)) << run.All();
    ASSERT_TRUE(ThroughGate(*run.h, "fe_press 1472\n", "network set-up: the countdown starts")) << run.All();
    ASSERT_TRUE(run.h->WaitForTick(30, 300) && run.g->WaitForTick(30, 300)) << run.All();
    ASSERT_TRUE(ThroughGate(*run.g, "ic_hold 56 1\n+1:ic_key 59 112\n+2:ic_hold 56 0\n", "ic_hold: 56 down"))
        << run.All();
    const char* quick = "save request of player 2 at tick";
    ASSERT_TRUE(run.h->WaitUntil([&] { return saved(*run.h, quick) && saved(*run.g, quick); }, 300)) << run.All();
    // ic_camera logs at once: the gate closes before it could run again.
    ASSERT_TRUE(ThroughGate(*run.h, "ic_camera\nic_save MidGame\n", "ic_camera: ")) << run.All();
    const char* named = "save request of player 1 at tick";
    ASSERT_TRUE(run.h->WaitUntil([&] { return saved(*run.h, named) && saved(*run.g, named); }, 300)) << run.All();
    end = std::max(LastTick(*run.h, 30), LastTick(*run.g, 30)) + 30;
    finish(&run, end);
    const std::string hostLog = run.h->Output(), guestLog = run.g->Output();
    const std::string all = run.All();
    ASSERT_FALSE(run.h->HashAt(end).empty()) << all;
    ASSERT_EQ(run.h->HashAt(end), run.g->HashAt(end)) << all;
    // The same requests ran at the same ticks on both machines (the quick
    // save of the guest, game player 2, then the host's, game player 1),
    // and each machine wrote both and reported them done.
    const std::vector<std::string> hostSaves = saveLines(hostLog);
    std::vector<std::string> requests;
    for (const std::string& line : hostSaves)
      if (line.find("save request of") != std::string::npos) requests.push_back(line);
    ASSERT_EQ(requests.size(), 2u) << all;
    EXPECT_NE(requests[0].find("of player 2 at tick"), std::string::npos) << all;
    EXPECT_NE(requests[0].find("(kind 1)"), std::string::npos) << all;
    EXPECT_NE(requests[1].find("of player 1 at tick"), std::string::npos) << all;
    EXPECT_NE(requests[1].find("(kind 0)"), std::string::npos) << all;
    EXPECT_EQ(hostSaves.size(), 4u) << all;
    EXPECT_EQ(hostSaves, saveLines(guestLog)) << all;
    ExpectInOrder(guestLog, {"ic_hold: 56 down", "ic_key: 59", "network game: save request of player 2 at tick"});
  }
  for (const std::string& root : {host, guest}) {
    bool named = false, quick = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/output")) {
      named = named || entry.path().filename() == "MidGame.sav";
      quick = quick || entry.path().filename() == "020000.sav";
    }
    EXPECT_TRUE(named) << root;
    EXPECT_TRUE(quick) << root;
  }

  // The second: the host's Load before the guest is ready picks the named
  // save (row 1 of the load page, after the quick save "020000") and is
  // refused with a message; once the guest is ready, the message's OK and
  // Load again take it and the start follows.
  Run run;
  ASSERT_TRUE(begin(&run)) << run.All();
  ASSERT_TRUE(ThroughGate(*run.h, "fe_press 1006\n", "front end: page 15570 opened")) << run.All();
  ASSERT_TRUE(ThroughGate(*run.h, "fe_select 1369 1\nfe_press 1370\n", "network set-up: no start is possible now"))
      << run.All();
  ASSERT_TRUE(ready(&run)) << run.All();
  ASSERT_TRUE(ThroughGate(*run.h, "fe_press 1\nfe_press 1370\n", "network set-up: continuing the saved game"))
      << run.All();
  finish(&run, end + 60);
  const std::string hostLog = run.h->Output(), guestLog = run.g->Output();
  const std::string all = run.All();
  ExpectInOrder(hostLog, {"front end: page 15570 opened", "network set-up: no start is possible now",
                          "network set-up: player ", "network set-up: continuing the saved game", "MidGame.sav\"",
                          "network set-up: the countdown starts", "network set-up: continuing \""});
  ExpectInOrder(guestLog, {"network set-up: this player is ready", "network set-up: the host continues a saved game",
                           "network set-up: countdown 1", "network set-up: continuing \""});
  // Refused, the choice went nowhere: the guest heard of it once.
  EXPECT_EQ(Count(*run.g, "network set-up: the host continues a saved game"), 1u) << all;
  EXPECT_EQ(std::string::npos, hostLog.find("network set-up: starting \"")) << all;
  EXPECT_EQ(std::string::npos, guestLog.find("network set-up: starting \"")) << all;
  ASSERT_FALSE(run.h->HashAt(end + 60).empty()) << all;
  EXPECT_EQ(run.h->HashAt(end + 60), run.g->HashAt(end + 60)) << all;
}

}  // namespace netmenu_test

namespace netmenu_test {

// The pixel at (x, y) of a 640 x 480 screenshot (blue, green, red).
std::array<int, 3> Pixel(const program_run::Frame& f, int x, int y) {
  if (f.width != 640) return {0, 0, 0};
  const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool Ticked(const program_run::Frame& f, int x, int y) {
  const std::array<int, 3> p = Pixel(f, x, y);
  return p[1] > p[2] + 30 && p[1] > p[0] + 20;
}

// The provider page offers the provider of port 6074 only while the console
// variable net_provider_6074 is set: its second row is then that provider,
// and without the variable there is no second row (the first stays chosen).
TEST(NetworkMenuRun, TheProviderOfPort6074IsOfferedOnlyWithItsConsoleVariable) {
  const struct {
    const char* setting;
    const char* chosen;
  } cases[] = {{"", "network set-up: provider \"UDP over IP\""},
               {"net_provider_6074 1\n", "network set-up: provider \"UDP over IP (port 6074)\""}};
  for (const auto& c : cases) {
    const std::string root = ztest::TempDir() + "/provider" + std::to_string(*c.setting != 0);
    if (!WriteTree(root, std::string(c.setting) + "10:fe_text 1241 Solo!\n20:fe_press 1007\n25:fe_select 1196 1\n"
                                                  "27:fe_press 1466\n60:quit\n"))
      GTEST_SKIP() << "demo data not built";
    std::string out;
    EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 160,120,0 -enablelog", &out, 120));
    const std::string log = program_run::ReadDebugLog(root);
    EXPECT_NE(std::string::npos, log.find(c.chosen)) << c.setting << out << log;
    EXPECT_EQ(log.find("network set-up: provider"), log.rfind("network set-up: provider")) << log;
  }
}

// What the players of a set-up see of each other: the guest types a chat
// line and sends it with Enter, declares himself ready (his Ready button
// stays down and both pages tick his row's box); then the host leaves and
// the guest is told and taken back to the provider page.
TEST(NetworkMenuRun, ReadyChatAndTheHostLeavingAreShownToThePlayers) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/fbhost", guest = ztest::TempDir() + "/fbguest";
  if (!WriteTree(host, net_pages::HostLines(port) + "850:screenshot\n900:fe_press 1469\n1000:quit\n"))
    GTEST_SKIP() << "demo data not built";
  // A click on the chat field, the text, then Enter pressed on the keyboard.
  ASSERT_TRUE(WriteTree(guest, net_pages::JoinLines(port, "Guester") + "200:ic_click 483 370\n201:ic_type hello all\n210:fe_dik 28\n"
                                   "220:fe_press 1465\n300:screenshot\n1400:screenshot\n1500:quit\n"));
  const std::string args = "-renderer 640,480,0 -enablelog";
  std::string hostOut, guestOut;
  std::thread hostRun([&] { program_run::RunProgram(host, args, &hostOut, 240); });
  WaitForHosting(host);
  program_run::RunProgram(guest, args, &guestOut, 240);
  hostRun.join();
  const std::string hostLog = program_run::ReadDebugLog(host), guestLog = program_run::ReadDebugLog(guest);
  const std::string all = "host:\n" + hostOut + hostLog + "\nguest:\n" + guestOut + guestLog;
  for (const std::string* log : {&hostLog, &guestLog})
    EXPECT_NE(std::string::npos, log->find("chat \"Guester : hello all\"")) << all;
  ExpectInOrder(guestLog, {"front end: page 109 opened", "network set-up: the host left", "front end: page 106 opened"});
  const program_run::Frame hostShot = program_run::ReadScreenshot(host + "/output/SCREEN_0.BMP");
  const program_run::Frame ready = program_run::ReadScreenshot(guest + "/output/SCREEN_0.BMP");
  const program_run::Frame left = program_run::ReadScreenshot(guest + "/output/SCREEN_1.BMP");
  ASSERT_EQ(hostShot.width, 640u) << all;
  ASSERT_EQ(ready.width, 640u) << all;
  ASSERT_EQ(left.width, 640u) << all;
  // The guest's row (the second) ticks its box on both pages.
  EXPECT_TRUE(Ticked(hostShot, 288, 272)) << all;
  EXPECT_TRUE(Ticked(ready, 288, 272)) << all;
  // The guest's Ready looks pressed: the darker pressed face of the button.
  const std::array<int, 3> face = Pixel(ready, 360, 392);
  EXPECT_LT(face[2], 0x30) << face[0] << " " << face[1] << " " << face[2];
  // The message box over the provider page.
  kept_image::ExpectMatches(program_run::BoxDownscale(left.bgra, 640, 480, 64, 64), 64, "network_host_left.png",
                            "tests/Main/golden/network_host_left.png", 4.0, 25, true);
}

}  // namespace netmenu_test
