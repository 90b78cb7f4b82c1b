// A chat line between two copies of the program in a network game, each in
// a real window of its own, arranged through the set-up pages and typed with
// the real keyboard: the guest's player opens the chat input line with
// Enter, types a line with markup and sends it with Enter; the host's chat
// history (F10, closed by Escape) shows it as typed, the markup left as it
// is. (The host's newest message row cannot be read for it: the console
// script that answers the test writes a row of its own at every round.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace net_chat_run_test {

const char* const kArgs = "-renderer 640,480,0 -enablelog";

// The newest "ui_report" line `copy` logged after its console script
// `probe` was given the report, once `ok` takes it; the script is emptied
// again. "" when it did not come in `seconds`: the player has failed then
// at the step `what`, unless `what` is empty (a try that is given again).
std::string Report(net_windows::Player& copy, net_pages::Gate& probe, const std::function<bool(const std::string&)>& ok,
                   const std::string& what, int seconds = 120) {
  std::string line;
  const size_t from = copy.Mark();
  probe.Open("ui_report\n");
  auto answered = [&] {
    line = window_run::LastLine(copy.DebugLog(), "ui_report: ", from);
    return !line.empty() && ok(line);
  };
  const bool done = what.empty() ? copy.WaitUntil(answered, seconds) : copy.Step(what, answered, seconds);
  probe.Close();
  return done ? line : "";
}

// Types `text` with the real keyboard: '<' and '>' are Shift with the comma
// and the period (US layout), the rest as menu_input::Type types it.
void Type(xsession::Session& s, const std::string& text) {
  const unsigned shift = s.x.keycode(s.display, s.x.keysym("Shift_L"));
  std::string plain;
  for (char c : text) {
    if (c != '<' && c != '>') {
      plain += c;
      continue;
    }
    menu_input::Type(s, plain);
    plain.clear();
    s.x.fakeKey(s.display, shift, 1, 0);
    s.Key(c == '<' ? "comma" : "period");
    s.x.fakeKey(s.display, shift, 0, 0);
    s.x.flush(s.display);
  }
  menu_input::Type(s, plain);
}

TEST(NetChatRun, AGuestsTypedLineReachesTheHostsHistoryAsTyped) {
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = std::to_string(program_run::FreeUdpPort());
  const std::string host = ztest::TempDir() + "/chat_host", guest = ztest::TempDir() + "/chat_guest";
  // Each copy runs its console script every three loop ticks of the game:
  // it stays empty until a report is asked for.
  const std::string lines = "world_hash_log 1\n1,3,1000000:@probe.con\n";
  if (!program_run::WriteNetworkMenuTree(host, lines)) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(guest, lines));
  net_pages::Gate hostProbe(host, "probe.con"), guestProbe(guest, "probe.con");
  net_windows::Player hostCopy(host, kArgs);
  ASSERT_TRUE(hostCopy.Host(port)) << hostCopy.Failed() << hostCopy.All("host");
  net_windows::Player guestCopy(guest, kArgs);
  const bool playing = guestCopy.Join(port, "Guester") && guestCopy.Ready() && hostCopy.Start() &&
                       hostCopy.Step("the game", [&] { return !hostCopy.HashAt(1).empty(); }, 300) &&
                       guestCopy.Step("the game", [&] { return !guestCopy.HashAt(1).empty(); }, 300);

  const std::string text = "<b>hi</b> <0xFFFF0000>red";
  std::string sent, history, closed;
  if (playing) {
    // Enter opens the guest's chat input line (given again while it does
    // not open: the game's first frames may come before it takes keys).
    xsession::Session& g = guestCopy.session;
    guestCopy.Step("the guest's chat input line", [&] {
      g.Key("Return");
      return !Report(guestCopy, guestProbe, window_run::Has("chat input open"), "", 20).empty();
    }, 120);
    if (guestCopy.Ok()) Type(g, text);
    // The typed text reaches the line at the end of an input pass: the line
    // is asked for once more before Enter sends it.
    Report(guestCopy, guestProbe, window_run::Has("chat input open"), "the chat input line with its text");
    if (guestCopy.Ok()) g.Key("Return");
    sent = Report(guestCopy, guestProbe, window_run::HasNot("chat input open"), "the chat input line closed");
    // F10 opens the host's chat history; the guest's line comes there.
    xsession::Session& h = hostCopy.session;
    hostCopy.Step("the host's chat history", [&] {
      h.Key("F10");
      return !Report(hostCopy, hostProbe, window_run::Has("chat dialog lines"), "", 20).empty();
    }, 120);
    history = Report(hostCopy, hostProbe, window_run::Has("last \"Guester: "), "the guest's line in the history");
    hostCopy.Step("the host's chat history closed", [&] {
      h.Key("Escape");
      closed = Report(hostCopy, hostProbe, window_run::HasNot("chat dialog"), "", 20);
      return !closed.empty();
    }, 120);
  }
  EXPECT_EQ(0, guestCopy.Stop());
  EXPECT_EQ(0, hostCopy.Stop());
  const std::string all = "\n" + hostCopy.Failed() + guestCopy.Failed() + hostCopy.All("host") + guestCopy.All("guest");
  ASSERT_TRUE(hostCopy.Ok() && guestCopy.Ok() && playing) << all;
  program_run::ExpectNoErrorLines(hostCopy.DebugLog());
  program_run::ExpectNoErrorLines(guestCopy.DebugLog());

  // The guest's line closed; the host's history lists the line as the
  // guest's player typed it.
  EXPECT_EQ(sent.find("chat input open"), std::string::npos) << sent;
  EXPECT_NE(history.find("chat dialog lines 1, last \"Guester: " + text + "\""), std::string::npos) << history;
  EXPECT_EQ(closed.find("chat dialog"), std::string::npos) << closed;
}

}  // namespace net_chat_run_test
