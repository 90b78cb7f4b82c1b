// The demo in a real window on an X server (Xvfb) with a mission of its
// own that marks the main window's picture-in-picture button (index 11):
// the button shows the mark, a click of the real pointer on it sends the
// mission's order 144 with the button's index (world event 20), where the
// mission takes the mark off again; once the view is hidden, a click on the
// unmarked button only shows the view and sends no order. The mission
// reports what event 20 brought as its goal 21 (state 1 once with index 11,
// 2 otherwise), which "devstate" logs. The marked button's strip is kept as
// a small picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace marked_button_window_run_test {

using program_run::Frame;

const char* const kMission = R"(owner world;
int marked;
int pressed;

state Run {
  if (marked == 0 && owner.GetWorldTick() >= 20) {
    owner.SetGoal(21, "translateDemoGoalHold");
    owner.MarkInterfaceButton(11, 1);
    marked = 1;
  }
  return 1;
}

// A marked main-window button was pressed (order 144).
event 20 Pressed(int index) {
  pressed += 1;
  if (pressed == 1 && index == 11) owner.SetGoalState(21, 1);
  else owner.SetGoalState(21, 2);
  owner.MarkInterfaceButton(index, 0);
  return 0;
}
)";

// The main window's top row, where its left-hand buttons stand.
std::vector<uint32_t> Strip(const Frame& f) { return program_run::BoxDownscale(f.bgra, 640, 0, 0, 192, 24, 192, 24); }
double StripDifference(const Frame& a, const Frame& b) {
  return a.width == 640u && b.width == 640u ? program_run::BoxDifference(a, b, 0, 0, 192, 24, 1) : 0;
}

TEST(MarkedButtonWindowRun, AMarkedMainWindowButtonSendsTheMissionsOrderOnceAndAnUnmarkedOneNone) {
  demo_window::Demo demo("marked_button_window_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame marked, unmarked;
  std::string pressed, again;
  bool pipShown = false, pipHidden = false, pipShownAgain = false;
  if (demo.MissionSource(kMission) && demo.Start()) {
    // The button's place: "1050@left" of the main window's buttons.
    const std::string buttons = demo.Ask("ui_report", "ui_report: ", window_run::Has("1050@"), "the main buttons");
    int left = -1;
    if (const size_t at = buttons.find("1050@"); at != std::string::npos) std::sscanf(buttons.c_str() + at, "1050@%d", &left);
    const int x = left + 16, y = 11;
    // The goal stands once the mission marked the button.
    demo.Ask("devstate", "devstate: ", window_run::Has("21:0"), "the mission's mark");
    demo.session->MoveTo(320, 300);
    marked = placement_window::Settled(demo, 0, 0, 192, 24, "the marked button");
    demo.session->Click(x, y);
    pressed = demo.Ask("devstate", "devstate: ", window_run::HasNot("21:0"), "the order of the marked button");
    pipShown = !demo.Ask("ic_pip", "ic_pip: ", window_run::Has("shown"), "the view shown").empty();
    demo.session->MoveTo(320, 300);
    unmarked = demo_window::Changed(demo, marked, 0, 0, 192, 24, 2.0, "the mark taken off");
    // The view's own button at its bottom right hides it, and the main
    // window's button is back, unmarked: it shows the view again and sends
    // nothing.
    demo.session->Click(197, 174);
    pipHidden = !demo.Ask("ic_pip", "ic_pip: ", window_run::Has("hidden"), "the view hidden").empty();
    demo.session->Click(x, y);
    pipShownAgain = !demo.Ask("ic_pip", "ic_pip: ", window_run::Has("shown"), "the view shown again").empty();
    again = demo.Ask("devstate", "devstate: ", window_run::Has("goals ["), "the goals after the second click");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(pressed.find("21:1"), std::string::npos) << pressed;
  EXPECT_TRUE(pipShown);
  EXPECT_TRUE(pipHidden);
  EXPECT_TRUE(pipShownAgain);
  EXPECT_NE(again.find("21:1"), std::string::npos) << "the unmarked button sent the order: " << again;
  EXPECT_GT(StripDifference(marked, unmarked), 2.0) << "the mark did not show, or stayed";
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(marked, "marked_button_frame.png");
  kept_image::ExpectMatchesRect(Strip(marked), 192, 24, "marked_button_strip.png",
                                "tests/Main/golden/marked_button_strip.png", 6.0, 20, true);
}

}  // namespace marked_button_window_run_test
