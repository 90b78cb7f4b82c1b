// A network game arranged through the menu pages by two copies of the
// program, each in a window of its own driven by the real pointer and
// keyboard. The host's machine dies while the game runs: the guest's session
// is lost, its game ends, and the main menu comes back with the reason in a
// message box, whose OK closes it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/net_windows.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace lost_session_run_test {

// Pixels of the box whose three channels all exceed 180 (light text).
int CountLight(const program_run::Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = top; y < top + h && y < int(f.height); ++y)
    for (int x = left; x < left + w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
  return n;
}

TEST(LostSessionRun, AMenuGameWhoseHostDiesEndsWithTheReasonInABoxOnTheMainMenu) {
  constexpr int kTick = 30;
  if (const std::string why = net_windows::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string port = std::to_string(program_run::FreeUdpPort());
  const std::string host = ztest::TempDir() + "/lost_host", guest = ztest::TempDir() + "/lost_guest";
  if (!program_run::WriteNetworkMenuTree(host, "world_hash_log 1\n")) GTEST_SKIP() << "demo data not built";
  ASSERT_TRUE(program_run::WriteNetworkMenuTree(guest, "world_hash_log 1\n"));
  const char* const args = "-renderer 640,480,0 -enablelog";
  net_windows::Player hostCopy(host, args);
  ASSERT_TRUE(hostCopy.Host(port)) << hostCopy.Failed() << hostCopy.All("host");
  net_windows::Player guestCopy(guest, args);
  const bool arranged = guestCopy.Join(port, "Guester") && guestCopy.Ready() && hostCopy.Start();
  // Once the guest's game ran a while, the host's machine dies.
  const bool playing =
      arranged && guestCopy.Step("the game's ticks", [&] { return !guestCopy.HashAt(kTick).empty(); }, 300);
  hostCopy.Kill();
  // The main menu opened after the loss.
  auto menuAfterLoss = [&] {
    const std::string log = guestCopy.DebugLog();
    const size_t lost = log.find("network game: the connection to the game was lost at tick ");
    return lost != std::string::npos && log.find("front end: page 103 opened", lost) != std::string::npos;
  };
  xsession::Session& s = guestCopy.session;
  // The box's text lies over the main menu, wider than the menu's buttons;
  // OK, its one button in the middle of its lower row, closes it.
  auto boxText = [](const program_run::Frame& f) { return CountLight(f, 40, 200, 190, 40) + CountLight(f, 410, 200, 190, 40); };
  program_run::Frame box;
  const bool boxed = playing && guestCopy.Step("the main menu after the loss", menuAfterLoss, 120) &&
                     guestCopy.Step("the box", [&] {
                       box = s.Grab();
                       return boxText(box) > 150;
                     }, 30);
  if (boxed) guestCopy.Tap(320, 264);
  const bool closed = boxed && guestCopy.Step("the box closed", [&] { return boxText(s.Grab()) < 20; }, 30);
  const bool guestAlive = guestCopy.Running();
  guestCopy.Stop();
  const std::string log = guestCopy.DebugLog();
  ASSERT_TRUE(closed) << hostCopy.Failed() << guestCopy.Failed() << guestCopy.All("guest") << hostCopy.All("host");
  EXPECT_TRUE(guestAlive) << "the guest stays in its menus";
  const size_t lost = log.find("network game: the connection to the game was lost at tick ");
  EXPECT_NE(std::string::npos, log.find("front end: the game ends at tick ", lost)) << log;
  for (const char* error : {"Internal error", "no dialog template", "damaged"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  kept_image::ExpectMatches(program_run::BoxDownscale(box.bgra, box.width, box.height, 64, 64), 64, "lost_session_box.png",
                            "tests/Main/golden/lost_session_box.png", 4.0, 25, true);
}

}  // namespace lost_session_run_test
