// A skirmish in a real window on an X server (Xvfb): the message rows, the
// picture-in-picture window (opened by a real click on its button) and a
// briefing each start to the right of what the agents panel occupies (its
// hire offers' portraits above, its group icons below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace panel_clearance_window_run_test {


// The main window's picture-in-picture button (136..180 of the top row).
constexpr int kPipButtonX = 158, kPipButtonY = 11;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// The rectangle after `label` in `line`; false without one.
bool ReadRect(const std::string& line, const std::string& label, Rect* r) {
  const size_t at = line.find(label);
  return at != std::string::npos &&
         std::sscanf(line.c_str() + at + label.size(), "%d %d %d %d", &r->left, &r->top, &r->right, &r->bottom) == 4;
}

TEST(PanelClearanceWindowRun, MessagesThePictureInPictureWindowAndABriefingKeepClearOfTheAgentsPanel) {
  skirmish_window::Skirmish game("panel_clearance");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(game.Start("130:briefing DemoHeadScout translateNoSuchKey Scout 0 0\n"))
      << game.run.Failed() << " not reached\n" << game.run.Log();
  game.session->Click(kPipButtonX, kPipButtonY);
  const std::string report = game.Ask("ui_report", "ui_report: ", [](const std::string& line) {
    return line.find(", briefing at ") != std::string::npos && line.find(", picture-in-picture at ") != std::string::npos;
  }, "the briefing and the picture-in-picture window");
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  Rect upper, lower1, lower2, pip, briefing;
  const size_t panel = report.find(", agents panel ");
  ASSERT_NE(panel, std::string::npos) << report;
  ASSERT_EQ(std::sscanf(report.c_str() + panel, ", agents panel %d %d %d %d / %d %d %d %d / %d %d %d %d", &upper.left,
                        &upper.top, &upper.right, &upper.bottom, &lower1.left, &lower1.top, &lower1.right,
                        &lower1.bottom, &lower2.left, &lower2.top, &lower2.right, &lower2.bottom),
            12)
      << report;
  ASSERT_TRUE(ReadRect(report, ", picture-in-picture at ", &pip)) << report;
  ASSERT_TRUE(ReadRect(report, ", briefing at ", &briefing)) << report;
  // The panel shows the hire offers' portraits and the group icons.
  EXPECT_GT(upper.right, upper.left) << report;
  EXPECT_GT(upper.bottom, upper.top) << report;
  EXPECT_GT(lower1.right, lower1.left) << report;
  const size_t row = report.find(", newest row at x ");
  ASSERT_NE(row, std::string::npos) << report;
  EXPECT_GE(std::stoi(report.substr(row + 18)), upper.right) << report;
  // The small window and the briefing 10 pixels beyond the portraits (at
  // 640 x 480 the interface's scale is 1), and beyond the group icons when
  // they reach down past the icons' top.
  const auto clearLeft = [&](const Rect& r) {
    int x = upper.right;
    if (lower2.top < r.bottom) x = std::max(x, lower2.right);
    else if (lower1.top < r.bottom) x = std::max(x, lower1.right);
    return x + 10;
  };
  EXPECT_EQ(pip.left, clearLeft(pip)) << report;
  EXPECT_EQ(briefing.left, clearLeft(briefing)) << report;
}

}  // namespace panel_clearance_window_run_test
