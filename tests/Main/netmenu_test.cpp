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

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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
  // The third copy comes once the game runs.
  h.WaitFor("network set-up: starting", 90);
  net_pages::Copy l(late, args);
  const bool played = h.WaitForTick(900, 240) && g.WaitForTick(900, 240) && l.WaitForTick(900, 240);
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
  const std::string hash = h.HashAt(900);
  ASSERT_FALSE(hash.empty()) << all;
  EXPECT_EQ(g.HashAt(900), hash) << all;
  EXPECT_EQ(l.HashAt(900), hash) << all;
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

// The guest presses the quick save keys (Alt+F1) and the host saves under a
// name in a running network game: each request goes through the lock step, every
// machine writes its own save of that tick and reports it done. Both
// programs stop; started again, the host picks the named save through Load
// on the set-up page, both load their own save and play on in step (equal
// hashes at a later tick).
TEST(NetworkMenuRun, ASavedNetworkGameIsLoadedAgainAndPlaysInStep) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/shost", guest = ztest::TempDir() + "/sguest";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  auto base = [](const std::string& root) {
    const std::vector<uint8_t> bytes = ztest::ReadFile(root + "/data/autoexec.con");
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string hostBase = base(host), guestBase = base(guest);
  const std::string arrange = net_pages::HostLines(port);
  const std::string join = net_pages::JoinLines(port, "Guester");
  std::string hashes[2];  // host, guest at the run's last tick
  auto run = [&](const std::string& hostLines, const std::string& guestLines, const std::string& hostArgs,
                 const std::string& guestArgs, int quitTick, std::string* hostOut, std::string* guestOut) {
    std::ofstream(host + "/data/autoexec.con", std::ios::trunc) << hostBase << hostLines;
    std::ofstream(guest + "/data/autoexec.con", std::ios::trunc) << guestBase << guestLines;
    for (const std::string& root : {host, guest}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
        if (entry.path().string().ends_with(".debug.log")) std::filesystem::remove(entry.path(), error);
    }
    const std::string args = "-renderer 160,120,0 -enablelog";
    net_pages::Copy h(host, args + " " + hostArgs);
    h.WaitFor("network set-up: hosting", 60);
    net_pages::Copy g(guest, args + " " + guestArgs);
    const bool played = h.WaitForTick(quitTick, 240) && g.WaitForTick(quitTick, 240);
    EXPECT_TRUE(played) << h.All("host") << g.All("guest");
    EXPECT_EQ(0, g.Stop());
    EXPECT_EQ(0, h.Stop());
    *hostOut = h.Output();
    *guestOut = g.Output();
    hashes[0] = h.HashAt(quitTick);
    hashes[1] = g.HashAt(quitTick);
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

  // The first game: the guest presses the quick save, then the host saves
  // "MidGame". The lines run at loop ticks: the game starts near line tick
  // 450 and they come some 250 ticks later, leaving room for a late start.
  std::string starts;
  for (int t = 100; t < 3000; t += 40) starts += std::to_string(t) + ":fe_press 1472\n";
  std::string hostOut, guestOut;
  // A loaded machine's lock step may carry a request out some 50 ticks after
  // it was asked for: the game runs on to tick 400.
  run(arrange + starts + "760:ic_save MidGame\n",
      join + "200:fe_press 1465\n700:ic_hold 56 1\n701:ic_key 59 112\n702:ic_hold 56 0\n", "", "", 400, &hostOut,
      &guestOut);
  std::string hostLog = program_run::ReadDebugLog(host), guestLog = program_run::ReadDebugLog(guest);
  std::string all = hostOut + hostLog + "\nguest:\n" + guestOut + guestLog;
  ASSERT_FALSE(hashes[0].empty()) << all;
  ASSERT_EQ(hashes[0], hashes[1]) << all;
  // The same requests ran at the same ticks on both machines (the quick
  // save of the guest, game player 2, and the host's, game player 1, in the
  // order the lock step delivered them), and each machine wrote both and
  // reported them done (once for both when they came in one tick).
  const std::vector<std::string> hostSaves = saveLines(hostLog);
  std::vector<std::string> requests;
  size_t done = 0;
  for (const std::string& line : hostSaves) {
    if (line.find("save request of") != std::string::npos) requests.push_back(line);
    else ++done;
  }
  ASSERT_EQ(requests.size(), 2u) << all;
  auto requested = [&](const char* player, const char* kind) {
    for (const std::string& line : requests)
      if (line.find(player) != std::string::npos && line.find(kind) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(requested("of player 2 at tick", "(kind 1)")) << all;
  EXPECT_TRUE(requested("of player 1 at tick", "(kind 0)")) << all;
  EXPECT_GE(done, 1u) << all;
  EXPECT_LE(done, 2u) << all;
  EXPECT_NE(hostSaves.back().find("save done at tick"), std::string::npos) << all;
  EXPECT_EQ(hostSaves, saveLines(guestLog)) << all;
  ExpectInOrder(guestLog, {"ic_hold: 56 down", "ic_key: 59", "network game: save request of player 2 at tick"});
  for (const std::string& root : {host, guest}) {
    bool named = false, quick = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/output")) {
      named = named || entry.path().filename() == "MidGame.sav";
      quick = quick || entry.path().filename() == "020000.sav";
    }
    EXPECT_TRUE(named) << root;
    EXPECT_TRUE(quick) << root;
  }

  // The second: the guest is ready, the host loads the named save (row 1 of
  // the load page, after the quick save "020000", its Load) and the start
  // follows.
  std::string later;
  for (int t = 1100; t < 3000; t += 40) later += std::to_string(t) + ":fe_press 1472\n";
  hostOut.clear();
  guestOut.clear();
  run(arrange + "1000:fe_press 1006\n1040:fe_select 1369 1\n1050:fe_press 1370\n" + later,
      join + "200:fe_press 1465\n", "", "", 500, &hostOut, &guestOut);
  hostLog = program_run::ReadDebugLog(host);
  guestLog = program_run::ReadDebugLog(guest);
  all = hostOut + hostLog + "\nguest:\n" + guestOut + guestLog;
  ExpectInOrder(hostLog, {"front end: page 15570 opened", "network set-up: continuing the saved game",
                          "MidGame.sav\"", "network set-up: continuing \""});
  ExpectInOrder(guestLog, {"network set-up: the host continues a saved game", "network set-up: continuing \""});
  EXPECT_EQ(std::string::npos, hostLog.find("network set-up: starting \"")) << all;
  // The save is of a tick before 400 (the first game's end).
  ASSERT_FALSE(hashes[0].empty()) << all;
  EXPECT_EQ(hashes[0], hashes[1]) << all;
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
