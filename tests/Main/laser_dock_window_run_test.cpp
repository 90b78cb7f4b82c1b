// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: a laser unit spends its charge on a run over open
// ground (the drone off its line stays); a click on its laser pad docks it there, where it charges again,
// and its next run, ordered with its run button and two clicks, destroys a
// drone of the North on the line; then it flies back to the pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace laser_dock_window_run_test {

using program_run::Number;
using skirmish_window::Answers;
using skirmish_window::OrderSlot;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// Where the view shows cells of the South's start: the laser unit at
// (212, 43), its pad at (216, 42), the runs' start (216, 48) and the second
// run's end (208, 44).
constexpr Point kLaser{321, 331};
constexpr Point kPad{383, 408};
constexpr Point kRunStart{490, 330};
constexpr Point kRunEnd{266, 268};
constexpr Point kFree{470, 230};
// Points around `p` where a unit that went up to it may show.
std::vector<Point> Around(Point p) {
  std::vector<Point> points;
  for (int dy = -48; dy <= 24; dy += 12)
    for (int dx = -30; dx <= 30; dx += 15) points.push_back(Point{p.x + dx, p.y + dy});
  return points;
}

const char kLaserShown[] = "object class 0x4002025 of player 1,";
const char kNorthOwns[] = R"(owned \d+/\d+/(\d+)/)";

TEST(LaserDockWindowRun, ADockedLaserUnitChargesAtItsPadAndItsNextRunSweepsTheLine) {
  Skirmish game("laser_dock");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A drone of the North at (212, 46), on the second run's line and off
  // the first one's, from (216, 48) to (212, 43).
  game.Start("120:createobject LaserN 212 43 0 0\n121:createobject LaserPadN 216 42 0 0\n"
             "124:localplayer 2\n125:createobject DemoDrone 212 46 0 0\n126:localplayer 1\n");
  xsession::Session& s = *game.session;
  auto run = [&](Point end) {
    s.Click(OrderSlot(6).x, OrderSlot(6).y);
    game.CursorAt(kRunStart, Has("order 58 "), "the laser run's cursor");
    s.Click(kRunStart.x, kRunStart.y);
    game.Pause(kFree);
    s.Click(end.x, end.y);
  };
  std::string before, dockCursor, spent, after;
  program_run::Frame docked;
  if (game.run.Ok()) {
    before = game.Ask("devstate", "devstate: ", Has("owned "), "the North's objects");
    const int north = Number(before, kNorthOwns);
    s.Click(kLaser.x, kLaser.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x4002025 "), "the laser unit selected");
    game.Pause(kFree);
    // The first run spends the charge it was made with.
    run(kLaser);
    game.Watch(Around(kLaser), [](const Answers& a) { return Skirmish::Shows(a, kLaserShown); },
               "the laser unit at the first run's end");
    spent = game.Ask("devstate", "devstate: ", Has("owned "), "the North's objects after the first run");
    // Its pad clicked: it flies to the dock point and charges there.
    dockCursor = game.CursorAt(kPad, Has("order 59 "), "the dock cursor");
    s.Click(kPad.x, kPad.y);
    game.Watch(Around(kPad), [](const Answers& a) { return Skirmish::Shows(a, kLaserShown); },
               "the laser unit at its pad");
    game.Watch({kFree}, [](const Answers& a) { return a.size() >= 40; }, "the laser unit charging");
    s.MoveTo(kFree.x, kFree.y);
    game.Pause(kFree);
    docked = s.Grab();
    // Charged, its next run destroys the drone, and it flies home.
    run(kRunEnd);
    after = game.Ask("devstate", "devstate: ",
                     [&](const std::string& line) { return Number(line, kNorthOwns) == north - 1; },
                     "the drone on the line destroyed", 240);
    game.Watch(Around(kPad), [](const Answers& a) { return Skirmish::Shows(a, kLaserShown); },
               "the laser unit back at its pad");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_GT(Number(before, kNorthOwns), 0) << before;
  EXPECT_EQ(Number(spent, kNorthOwns), Number(before, kNorthOwns)) << spent;
  EXPECT_NE(dockCursor.find("object class 0x1025 of player 1,"), std::string::npos) << dockCursor;
  // The unit charging over its pad.
  ASSERT_EQ(docked.width, 640u);
  kept_image::ExpectMatches(program_run::BoxDownscale(docked.bgra, 640, kPad.x - 80, kPad.y - 120, 160, 160, 80, 80),
                            80, "laser_docked.png", "tests/Main/golden/laser_docked.png", 6.0, 20, true);
}

}  // namespace laser_dock_window_run_test
