// Two copies of the program on 127.0.0.1 arrange a network game through the
// menu pages, each in a window of its own driven by the real pointer and
// keyboard (tests/support/net_windows.h): the host creates a session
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
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace netmenu_test {

std::string FreePort() { return std::to_string(program_run::FreeUdpPort()); }

// Every copy writes the world-state hash of each tick.
bool WriteTree(const std::string& root, const std::string& lines) {
  return program_run::WriteNetworkMenuTree(root, "world_hash_log 1\n" + lines);
}

using net_pages::ExpectInOrder;

// A chat line typed into the set-up page's chat line and sent with Enter:
// the signs of markup on their key, the rest as menu_input types it.
void Chat(net_windows::Player& c, int page, const std::string& text) {
  const menu_input::Box line = menu_input::ControlBox(page, 1373);
  c.Tap(line.CentreX(), line.CentreY());
  const unsigned shift = c.session.x.keycode(c.session.display, c.session.x.keysym("Shift_L"));
  std::string plain;
  for (char ch : text) {
    if (ch != '<' && ch != '>') {
      plain += ch;
      continue;
    }
    menu_input::Type(c.session, plain);
    plain.clear();
    // Xvfb's keyboard has a key of its own for both: '<' alone, '>' with
    // Shift.
    if (ch == '<') {
      c.session.Key("less");
      continue;
    }
    c.session.x.fakeKey(c.session.display, shift, 1, 0);
    c.session.Key("greater");
    c.session.x.fakeKey(c.session.display, shift, 0, 0);
    c.session.x.flush(c.session.display);
  }
  menu_input::Type(c.session, plain);
  c.session.Key("Return");
}

// Two copies, each in a window of its own driven by the real pointer and
// keyboard.
TEST(NetworkMenuRun, HostAndGuestArrangeChatAndPlayInStep) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/host", guest = ztest::TempDir() + "/guest";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_windows::Player h(host, args);
  ASSERT_TRUE(h.Host(port, "secret")) << h.Failed() << h.All("host");
  net_windows::Player g(guest, args);
  // The wrong password: its message, then the sessions page's Back; the
  // right one.
  const std::string wrong = "network set-up: connection result " + std::to_string(int32_t(0x80158410));
  size_t from = g.Mark();
  if (g.ToConnectionPage("Guester")) g.Connect(port, "wrong");
  g.Step("the host's answer", [&] { return g.After("network set-up: connection result", from); }, 240);
  if (g.Ok() && g.After(wrong, from)) g.BackFromSessions(from);
  from = g.Mark();
  g.Connect(port, "secret");
  g.Step("the host's second answer", [&] { return g.After("network set-up: connection result", from); }, 240);
  // The chat line, then Ready; the host starts once it is there.
  const std::string chat = "chat \"Guester : hello <<>b>host<<>/b>\"";
  // Typed again while it does not come: keys that come with the click on
  // the line, before it holds the focus, are lost on a loaded machine.
  if (g.Page(109, from)) {
    g.Step("the chat line", [&] {
      if (g.Has(chat)) return true;
      Chat(g, 109, "hello <b>host</b>");
      return g.WaitUntil([&] { return g.Has(chat); }, 15);
    }, 120);
  }
  const bool played = g.Ready() && h.Start() && h.Step("tick 60", [&] { return !h.HashAt(60).empty(); }, 300) &&
                      g.Step("tick 60", [&] { return !g.HashAt(60).empty(); }, 300);
  EXPECT_EQ(0, g.Stop());
  EXPECT_EQ(0, h.Stop());
  const std::string hostOut = h.Output(), guestOut = g.Output(), hostHash = h.HashAt(60), guestHash = g.HashAt(60);
  const std::string hostLog = h.DebugLog(), guestLog = g.DebugLog();
  ASSERT_TRUE(played) << h.Failed() << g.Failed() << h.All("host") << g.All("guest");
  ExpectInOrder(guestLog, {wrong, "front end: page 107 opened", "front end: page 106 opened",
                           "network set-up: connection result 0", "front end: page 109 opened",
                           "network set-up: countdown 5", "network set-up: countdown 1",
                           "network set-up: starting \"Levels\\skirmish256.lnd\""});
  ExpectInOrder(hostLog, {"network set-up: hosting \"Arena\"", "front end: page 108 opened",
                          "network set-up: the countdown starts", "network set-up: starting \"Levels\\skirmish256.lnd\""});
  // The chat line reached both, the markup shown as typed.
  for (const std::string* log : {&hostLog, &guestLog}) EXPECT_NE(std::string::npos, log->find(chat)) << *log;
  ASSERT_FALSE(hostHash.empty()) << hostOut << hostLog;
  EXPECT_EQ(hostHash, guestHash) << hostOut << "\n" << guestOut;
}

// A game arranged through the pages that takes late players: once it runs,
// a third copy connects through the same pages, gets the join-running-game
// page, picks the free position there and, after Ready, sees the running
// game arrive on the status page and plays on in step with the two (equal
// hashes at a tick after the join). Each copy in a window of its own.
TEST(NetworkMenuRun, AThirdPlayerJoinsTheRunningGameThroughItsPage) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/menu_jhost", guest = ztest::TempDir() + "/menu_jguest",
                    late = ztest::TempDir() + "/menu_jlate";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  ASSERT_TRUE(WriteTree(late, ""));
  const std::string args = "-renderer 640,480,0 -enablelog";
  // Late players may join the running game.
  net_windows::Player h(host, args);
  ASSERT_TRUE(h.Host(port, "secret")) << h.Failed() << h.All("host");
  h.AllowLateJoin();
  net_windows::Player g(guest, args);
  const bool started = g.Join(port, "Guester", "secret") && g.Ready() && h.Start() && h.WaitForTick(1, 300);
  // The third copy comes once the game runs: a copy that connects while
  // the host still loads gets the set-up page, not the running game's. The
  // host says Yes when asked whether he may join.
  net_windows::Player l(late, args);
  bool asked = false;
  const std::string question = "Later asks to join the running game";
  const bool joined = started && l.Join(port, "Later", "secret") && l.WaitUntil([&] {
    if (!asked && h.Has(question)) asked = h.AnswerYes(question);
    if (l.FirstHashTick() >= 0) return true;
    l.PickSeat();
    return l.FirstHashTick() >= 0;
  }, 400);
  // The hashes are compared 300 ticks after the third copy's first, and
  // not before tick 900: on a slow machine the game may have run past 900
  // before he joins.
  int tick = 900;
  if (joined) tick = std::max(tick, l.FirstHashTick() + 300);
  const bool played = joined && h.WaitForTick(tick, 240) && g.WaitForTick(tick, 240) && l.WaitForTick(tick, 240);
  l.Stop();
  g.Stop();
  h.Stop();
  const std::string lateOut = l.Output(), lateLog = l.DebugLog();
  const std::string all = h.Failed() + g.Failed() + l.Failed() + h.All("host") + g.All("guest") + l.All("late");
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

// Host and guest arrange a game without a password, each in a window of its
// own driven by the real pointer and keyboard: the guest's tree is changed
// by `change` before the run, `hosted` runs on the host's set-up page before
// the guest comes. When `ready`, the guest declares himself ready, the host
// starts and both play to tick 60; else the guest's page is given Ready and
// the host's Start three times each, once `told` is logged. Returns both
// debug logs and hashes; false when the demo data is not built.
struct ArrangedRun {
  std::string hostLog, guestLog, hostOut, guestOut, hostHash, guestHash, failed;
};
bool RunArranged(const std::string& name, void (*change)(const std::string& guestData),
                 const std::function<void(net_windows::Player&)>& hosted, bool ready, const std::string& told,
                 ArrangedRun* run) {
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/" + name + "host", guest = ztest::TempDir() + "/" + name + "guest";
  if (!WriteTree(host, "")) return false;
  EXPECT_TRUE(WriteTree(guest, ""));
  change(guest + "/data");
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_windows::Player h(host, args);
  if (h.Host(port) && hosted) hosted(h);
  net_windows::Player g(guest, args);
  const bool joined = h.Ok() && g.Join(port, "Guester");
  if (ready) {
    const bool played = joined && g.Ready() && h.Start() &&
                        h.Step("tick 60", [&] { return !h.HashAt(60).empty(); }, 300) &&
                        g.Step("tick 60", [&] { return !g.HashAt(60).empty(); }, 300);
    EXPECT_TRUE(played);
  } else if (joined && g.Page(109, 0) && g.Step(told, [&] { return g.Has(told); }, 240)) {
    const menu_input::Box start = menu_input::ControlBox(108, 1472);
    for (int i = 0; i < 3; ++i) {
      g.Press(109, 1465);
      g.WaitUntil([&] { return g.Has("network set-up: this player is ready"); }, 5);
      h.Tap(start.CentreX(), start.CentreY());
      h.WaitUntil([&] { return h.Has("network set-up: the countdown starts"); }, 5);
    }
  }
  EXPECT_EQ(0, g.Stop());
  EXPECT_EQ(0, h.Stop());
  *run = {h.DebugLog(), g.DebugLog(), h.Output(), g.Output(), h.HashAt(60), g.HashAt(60), h.Failed() + g.Failed()};
  return true;
}

// The guest lacks the host's level: it asks for it, takes it once its
// content is the host's, becomes ready and both play the same game.
TEST(NetworkMenuRun, AGuestWithoutTheLevelFetchesItAndPlaysInStep) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ArrangedRun run;
  if (!RunArranged("dl", [](const std::string& data) { std::filesystem::remove(data + "/Levels/skirmish256.lnd"); },
                   nullptr, true, "", &run))
    GTEST_SKIP() << "demo data not built";
  const std::string all = run.failed + run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ExpectInOrder(run.guestLog, {"front end: page 109 opened", "network set-up: received \"Download\\Levels\\skirmish256.lnd\"",
                               "network set-up: starting \"Download\\Levels\\skirmish256.lnd\""});
  EXPECT_NE(std::string::npos, run.hostLog.find("network set-up: sending \"Levels\\skirmish256.lnd\" to player")) << all;
  ASSERT_FALSE(run.hostHash.empty()) << all;
  EXPECT_EQ(run.hostHash, run.guestHash) << all;
}

// The guest's level has the host's GUID but other content: the guest is
// told, cannot declare itself ready, and no game starts.
TEST(NetworkMenuRun, AGuestWhoseLevelDiffersIsToldAndCannotStart) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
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
  const std::string told = "network set-up: \"Levels\\skirmish256.lnd\" differs from the host's";
  if (!RunArranged("diff", change, nullptr, false, told, &run)) GTEST_SKIP() << "demo data not built";
  const std::string all = run.failed + run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ASSERT_TRUE(run.failed.empty()) << all;
  ExpectInOrder(run.guestLog, {"front end: page 109 opened", told});
  EXPECT_EQ(std::string::npos, run.hostLog.find("the countdown starts")) << all;
  EXPECT_EQ(std::string::npos, run.guestLog.find("network set-up: starting")) << all;
}

// The host's Load opens the choice of saved network games over the hidden
// set-up page; Back there brings the page back as it was, and the game
// then starts in step as usual.
TEST(NetworkMenuRun, TheHostsLoadChoiceComesBackToTheSetUp) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ArrangedRun run;
  auto load = [](net_windows::Player& h) {
    size_t from = h.Mark();
    h.Press(108, 1006);
    if (!h.Page(15570, from)) return;
    // The set-up page comes back as it was (not opened again): its Load
    // button shows in place of the choice's Back.
    auto setUp = [&] { return menu_input::ButtonShown(h.session.Grab(), 108, 1006); };
    h.Step("Back on the load choice", [&] {
      if (setUp()) return true;
      if (menu_input::ButtonShown(h.session.Grab(), 15570, 1469)) h.Press(15570, 1469);
      return h.WaitUntil(setUp, 15);
    }, 120);
  };
  if (!RunArranged("load", [](const std::string&) {}, load, true, "", &run)) GTEST_SKIP() << "demo data not built";
  const std::string all = run.failed + run.hostOut + run.hostLog + "\nguest:\n" + run.guestOut + run.guestLog;
  ExpectInOrder(run.hostLog, {"front end: page 108 opened", "front end: page 15570 opened",
                              "network set-up: the countdown starts", "network set-up: starting \"Levels\\skirmish256.lnd\""});
  ASSERT_FALSE(run.hostHash.empty()) << all;
  EXPECT_EQ(run.hostHash, run.guestHash) << all;
}

// The host's level goes while the countdown runs: the host does not start,
// tells the guest, and both take changes again (their chat goes through).
TEST(NetworkMenuRun, ALevelUnreadableAtTheStartStopsItEverywhere) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/lhost", guest = ztest::TempDir() + "/lguest";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_windows::Player h(host, args);
  ASSERT_TRUE(h.Host(port)) << h.Failed() << h.All("host");
  net_windows::Player g(guest, args);
  // Once the countdown runs the level goes.
  if (g.Join(port, "Guester") && g.Ready() && h.Start()) std::filesystem::remove(host + "/data/Levels/skirmish256.lnd");
  // A chat line typed once the start failed (taken only while no start is
  // in progress), again while it does not come.
  const std::string chat = "chat \"Guester : still here\"";
  g.Step("the failed start", [&] { return g.Has("network set-up: the host could not start"); }, 240);
  g.Step("the chat line", [&] {
    if (h.Has(chat) && g.Has(chat)) return true;
    Chat(g, 109, "still here");
    return g.WaitUntil([&] { return h.Has(chat) && g.Has(chat); }, 15);
  }, 120);
  EXPECT_EQ(0, g.Stop());
  EXPECT_EQ(0, h.Stop());
  const std::string hostLog = h.DebugLog(), guestLog = g.DebugLog();
  const std::string all = h.Failed() + g.Failed() + h.All("host") + g.All("guest");
  ASSERT_TRUE(h.Ok() && g.Ok()) << all;
  ExpectInOrder(hostLog, {"network set-up: the countdown starts", "network set-up: the level cannot be read; no start",
                          "network set-up: the host could not start", chat});
  ExpectInOrder(guestLog, {"network set-up: countdown 5", "network set-up: the host could not start", chat});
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
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/menu_shost", guest = ztest::TempDir() + "/menu_sguest";
  // The host's named save goes through its console script "go.con"; far
  // enough apart that the test closes the gate before it runs again.
  if (!WriteTree(host, "60,120,20000:@go.con\n")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  const std::string args = "-renderer 640,480,0 -enablelog";
  // Both copies of one run, each in a window of its own, the guest once the
  // host's session stands; the guest's Ready once the host lists him.
  struct Run {
    std::unique_ptr<net_windows::Player> h, g;
    std::string All() const {
      return (h ? h->Failed() + h->All("host") : "") + (g ? g->Failed() + g->All("guest") : "");
    }
  };
  auto begin = [&](Run* run) {
    for (const std::string& root : {host, guest}) {
      net_pages::Gate(root, "go.con");
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(root + "/output", error))
        if (entry.path().string().ends_with(".debug.log") || entry.path().filename() == "WorldHash.log")
          std::filesystem::remove(entry.path(), error);
    }
    run->h = std::make_unique<net_windows::Player>(host, args);
    if (!run->h->Host(port)) return false;
    run->g = std::make_unique<net_windows::Player>(guest, args);
    return run->g->Join(port, "Guester") &&
           run->h->WaitUntil([&] { return Count(*run->h, "is \"Guester\" online") > 0; }, 180);
  };
  auto ready = [&](Run* run) {
    return run->g->Ready() && run->h->WaitUntil([&] { return SawReady(run->h->Output()); }, 180);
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
  // (Alt+F1 on his keyboard) once both play, the host's named save once the
  // guest's was carried out.
  int end = 0;
  {
    Run run;
    ASSERT_TRUE(begin(&run)) << run.All();
    ASSERT_TRUE(ready(&run)) << run.All();
    ASSERT_TRUE(run.h->Start()) << run.All();
    ASSERT_TRUE(run.h->WaitForTick(30, 300) && run.g->WaitForTick(30, 300)) << run.All();
    xsession::Session& keys = run.g->session;
    const unsigned alt = keys.x.keycode(keys.display, keys.x.keysym("Alt_L"));
    keys.x.fakeKey(keys.display, alt, 1, 0);
    keys.Key("F1");
    keys.x.fakeKey(keys.display, alt, 0, 0);
    keys.x.flush(keys.display);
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
  net_windows::Player& h = *run.h;
  size_t from = h.Mark();
  h.Press(108, 1006);
  ASSERT_TRUE(h.Page(15570, from)) << run.All();
  from = h.Mark();
  ASSERT_TRUE(h.Step("the refusal", [&] {
    if (h.After("network set-up: no start is possible now", from)) return true;
    menu_input::PickRow(h.session, 15570, 1369, 1);
    h.Press(15570, 1370);
    return h.WaitUntil([&] { return h.After("network set-up: no start is possible now", from); }, 15);
  }, 120)) << run.All();
  ASSERT_TRUE(ready(&run)) << run.All();
  from = h.Mark();
  ASSERT_TRUE(h.Step("the saved game taken", [&] {
    if (h.After("network set-up: continuing the saved game", from)) return true;
    // The message's OK in the middle of the window (over the load page's
    // list), then Load.
    h.Tap(318, 255);
    if (h.WaitUntil([&] { return h.After("network set-up: continuing the saved game", from); }, 3)) return true;
    h.Press(15570, 1370);
    return h.WaitUntil([&] { return h.After("network set-up: continuing the saved game", from); }, 15);
  }, 120)) << run.All();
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
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* setting;
    const char* chosen;
  } cases[] = {{"", "network set-up: provider \"UDP over IP\""},
               {"net_provider_6074 1\n", "network set-up: provider \"UDP over IP (port 6074)\""}};
  // The player "Solo": the main menu's Network, a click on the provider
  // list's second row, Continue.
  for (const auto& c : cases) {
    const std::string root = ztest::TempDir() + "/provider" + std::to_string(*c.setting != 0);
    if (!WriteTree(root, c.setting)) GTEST_SKIP() << "demo data not built";
    net_windows::Player solo(root, "-renderer 640,480,0 -enablelog");
    if (solo.ToConnectionPage("Solo")) {
      // The program takes the clicks in their order: the row's before
      // Continue's.
      menu_input::PickRow(solo.session, 106, 1196, 1);
      solo.Press(106, 1466);
    }
    solo.Step("the provider", [&] { return solo.Has("network set-up: provider"); }, 120);
    solo.Stop();
    const std::string log = solo.DebugLog();
    ASSERT_TRUE(solo.Ok()) << solo.Failed() << solo.All("solo");
    EXPECT_NE(std::string::npos, log.find(c.chosen)) << c.setting << solo.All("solo");
    EXPECT_EQ(log.find("network set-up: provider"), log.rfind("network set-up: provider")) << log;
  }
}

// What the players of a set-up see of each other: the guest types a chat
// line and sends it with Enter, declares himself ready (his Ready button
// stays down and both pages tick his row's box); then the host leaves and
// the guest is told and taken back to the provider page.
TEST(NetworkMenuRun, ReadyChatAndTheHostLeavingAreShownToThePlayers) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = FreePort();
  const std::string host = ztest::TempDir() + "/fbhost", guest = ztest::TempDir() + "/fbguest";
  if (!WriteTree(host, "")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(WriteTree(guest, ""));
  const std::string args = "-renderer 640,480,0 -enablelog";
  net_windows::Player h(host, args);
  ASSERT_TRUE(h.Host(port)) << h.Failed() << h.All("host");
  net_windows::Player g(guest, args);
  // A click on the chat field, the text, then Enter pressed on the keyboard.
  const std::string chat = "chat \"Guester : hello all\"";
  if (g.Join(port, "Guester") && g.Page(109, 0)) {
    g.Step("the chat line", [&] {
      if (h.Has(chat) && g.Has(chat)) return true;
      Chat(g, 109, "hello all");
      return g.WaitUntil([&] { return h.Has(chat) && g.Has(chat); }, 15);
    }, 120);
  }
  // Ready; the pointer then leaves the button. Both pages tick the guest's
  // row (the second).
  program_run::Frame hostShot, ready, left;
  if (g.Ready()) {
    g.session.MoveTo(620, 20);
    h.Step("the host's tick", [&] { return Ticked(hostShot = h.session.Grab(), 288, 272); }, 60);
    g.Step("the guest's tick", [&] { return Ticked(ready = g.session.Grab(), 288, 272); }, 60);
  }
  // The host leaves (Back): the guest is told over the provider page, drawn
  // whole once two frames a second apart are alike.
  if (h.Ok() && g.Ok()) h.Press(108, 1469);
  g.Step("the host left", [&] {
    const std::string log = g.DebugLog();
    const size_t told = log.find("network set-up: the host left");
    return told != std::string::npos && log.find("front end: page 106 opened", told) != std::string::npos;
  }, 120);
  g.Step("the message", [&] {
    const program_run::Frame a = g.session.Grab();
    xsession::Sleep(1000);
    left = g.session.Grab();
    return program_run::CountBright(left, 160, 180, 320, 120) > 100 &&
           program_run::BoxDifference(a, left, 0, 0, 640, 480, 4) < 0.5;
  }, 60);
  g.Stop();
  h.Stop();
  const std::string hostLog = h.DebugLog(), guestLog = g.DebugLog();
  const std::string all = h.Failed() + g.Failed() + h.All("host") + g.All("guest");
  ASSERT_TRUE(h.Ok() && g.Ok()) << all;
  for (const std::string* log : {&hostLog, &guestLog}) EXPECT_NE(std::string::npos, log->find(chat)) << all;
  ExpectInOrder(guestLog, {"front end: page 109 opened", "network set-up: the host left", "front end: page 106 opened"});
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
