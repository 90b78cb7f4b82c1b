// A skirmish in a real 1024 x 768 window on an X server (Xvfb), with real
// pointer events: the person opens the South's build robot's list and rests
// the pointer on the power hub, whose description is longer than the window
// is wide. The tooltip lies whole inside the window, its text wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"
#include "tests/support/x_session.h"

namespace tooltip_window_run_test {

using program_run::Frame;

constexpr int kWidth = 1024, kHeight = 768;
// The build panel's robot item (its third, after the orbital list and the
// plug-in buildings) and the robot list's power hub (item 10: the fourth
// row's second cell) at 1024 x 768.
constexpr int kRobotItemX = 991, kRobotItemY = 675;
constexpr int kHubItemX = 927, kHubItemY = 495;
// Where the pointer rests on the map, left of the lists, while the frame
// without a tooltip is taken.
constexpr int kRestX = 600, kRestY = 200;

// The tooltip: the light pixels on a dark neighbourhood (text on its box)
// that the frame before it did not have, above the hub's cell and below the
// console's lines; its text's rows and columns.
struct Box {
  int top = -1, bottom = -1, left = kWidth, right = -1, lines = 0;
};

Box FindTooltip(const Frame& before, const Frame& f) {
  auto sum = [](const Frame& g, int x, int y) {
    const uint8_t* p = &g.bgra[(size_t(y) * g.width + x) * 4];
    return p[0] + p[1] + p[2];
  };
  Box box;
  bool inLine = false;
  for (int y = 340; y < kHubItemY; ++y) {
    int n = 0;
    for (int x = 3; x < kWidth; ++x) {
      if (sum(f, x, y) <= 600 || sum(before, x, y) > 600 || sum(f, x - 3, y) > 300) continue;
      ++n;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
    }
    if (n > 0 && box.top < 0) box.top = y;
    if (n > 0) box.bottom = y;
    if (n > 0 && !inLine) ++box.lines;
    inLine = n > 0;
  }
  return box;
}

TEST(TooltipWindowRun, ABuildListTooltipLongerThanTheWindowIsWrappedAndLiesInsideIt) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "powerhub.std")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run("1280x1024x24");
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/tooltip_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South; the computer players are off.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n";
  skirmish_window::SetUp setUp(root, "152:aioff\n160:devstate\n");
  xsession::Session& s =
      run.Start(root, {"-renderer", std::to_string(kWidth) + "," + std::to_string(kHeight) + ",0", "-enablelog"},
                kWidth, kHeight);

  Frame before, shot;
  Box box;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, false)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Logged("devstate: "); }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The skirmish starts with the robot's list open; the click keeps it
    // so. With the pointer on the map the frame shows no tooltip, taken
    // once two frames in turn show the list alike. Then the pointer rests
    // on the hub until its tooltip shows, with its description.
    s.Click(kRobotItemX, kRobotItemY);
    s.MoveTo(kRestX, kRestY);
    run.Step("the list at rest", [&] {
      const Frame previous = before;
      before = s.Grab();
      if (before.width != unsigned(kWidth) || previous.width != before.width) return false;
      for (int y = kHubItemY - 240; y < kHubItemY + 92; ++y)
        for (int x = kHubItemX - 100; x < kWidth; ++x) {
          const size_t i = (size_t(y) * kWidth + x) * 4;
          for (int k = 0; k < 3; ++k)
            if (std::abs(int(before.bgra[i + k]) - int(previous.bgra[i + k])) > 24) return false;
        }
      return true;
    }, 20);
    s.MoveTo(kHubItemX, kHubItemY);
    run.Step("the hub's tooltip", [&] {
      shot = s.Grab();
      if (shot.width != unsigned(kWidth) || before.width != unsigned(kWidth)) return false;
      box = FindTooltip(before, shot);
      return box.lines >= 4;
    }, 30);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached; tooltip rows " << box.top << ".." << box.bottom
                        << ", columns " << box.left << ".." << box.right << ", " << box.lines << " lines\n"
                        << text;
  program_run::ExpectNoErrorLines(text);
  // Name and description (wrapped to two lines), price, time: the text
  // keeps clear of both edges of the window.
  EXPECT_GE(box.lines, 4);
  EXPECT_GT(box.left, 3);
  EXPECT_LT(box.right, kWidth - 6);
  // The window's right half: the tooltip's end, the list under it.
  ASSERT_EQ(shot.width, unsigned(kWidth));
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, kWidth, kWidth - 512, kHubItemY + 40 - 512, 512, 512,
                                                      128, 128),
                            128, "tooltip_window.png", "tests/Main/golden/tooltip_window.png", 6.0, 20, true);
}

}  // namespace tooltip_window_run_test
