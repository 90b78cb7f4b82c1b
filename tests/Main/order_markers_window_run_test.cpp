// Skirmishes in a real window on an X server (Xvfb), played with real
// pointer events (the local player is the South, start at 215, 40): a tank
// sent off with a click shows the race's move marker at its destination
// until it gets there, and a hacker sent to take over a drone of the North
// shows the target marker, which follows the drone. A power plant the
// build robot is sent to build shows its ghost until the robot begins it.
// The destination and the ghost are kept as small pictures.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace order_markers_window_run_test {

using program_run::Frame;
using skirmish_window::Answers;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// Where the view shows cells of the South's start on the 640 x 480 screen.
constexpr Point kCell208x44{266, 268};
constexpr Point kCell212x43{321, 331};
constexpr Point kCell216x48{490, 330};
constexpr int kFreeX = 470, kFreeY = 230;

std::string Markers(Skirmish& game, const std::function<bool(const std::string&)>& ok, const char* what) {
  return game.Ask("ic_markers", "ic_markers: ", ok, what);
}

TEST(OrderMarkersWindowRun, AMovingTanksDestinationIsMarkedUntilItArrives) {
  Skirmish game("order_markers_move");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:createobject TankS 212 43 0 0\n");
  xsession::Session& s = *game.session;
  std::string none, moving, arrived;
  Frame before, marked;
  if (game.run.Ok()) {
    s.Click(kCell212x43.x, kCell212x43.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the tank selected");
    game.Pause(Point{kFreeX, kFreeY});
    none = Markers(game, Has("ic_markers: "), "the markers of the standing tank");
    before = s.Grab();
    s.Click(kCell216x48.x, kCell216x48.y);
    s.MoveTo(kFreeX, kFreeY);
    moving = Markers(game, Has("ic_markers: [1 at (216, 48)]"), "the destination's marker");
    marked = s.Grab();
    game.Watch({kCell216x48}, [](const Answers& a) { return Skirmish::Shows(a, "object class 0x2025 of player 1,"); },
               "the tank there");
    arrived = Markers(game, Has("ic_markers: []"), "no marker once the tank is there");
  }
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  EXPECT_NE(none.find("ic_markers: [], planned ghosts 0"), std::string::npos) << none;
  // The marker stands where nothing stood before (the tank is still on its
  // way, well to the left).
  EXPECT_GT(program_run::BoxDifference(before, marked, kCell216x48.x - 20, kCell216x48.y - 20, 40, 40), 6);
  kept_image::ExpectMatches(program_run::BoxDownscale(marked.bgra, 640, uint32_t(kCell216x48.x - 40),
                                                      uint32_t(kCell216x48.y - 40), 80, 80, 80, 80),
                            80, "move_marker.png", "tests/Main/golden/move_marker.png", 6.0, 20, true);
}

TEST(OrderMarkersWindowRun, AHackersTargetIsMarkedOnTheDrone) {
  Skirmish game("order_markers_hack");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The North's hacker made for the South (the demo gives the hacker to
  // one race), the North's drone made while the North is local; the South
  // sees every object. The drone is no soldier: the target marker's kind
  // is 7.
  game.Start("120:createobject HackerN 208 44 0 0\n124:localplayer 2\n125:createobject DemoDrone 216 48 0 0\n"
             "126:localplayer 1\n127:revealall 1\n");
  xsession::Session& s = *game.session;
  std::string cursor, target;
  if (game.run.Ok()) {
    s.Click(kCell208x44.x, kCell208x44.y);
    game.Ask("devselection", "devselection: ", Has(" hp "), "the hacker selected");
    game.Pause(Point{kFreeX, kFreeY});
    cursor = game.CursorAt(kCell216x48, Has("order 50 "), "the take-over cursor over the drone");
    s.Click(kCell216x48.x, kCell216x48.y);
    s.MoveTo(kFreeX, kFreeY);
    target = game.Ask("ic_markers", "ic_markers: ", Has("ic_markers: [7 at (216, 48)+]"), "the target marker on the drone", 60);
  }
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached (cursor " << cursor << ")";
}

// The kit's build robot, open ground above the base and the power plant's
// cell of the robot's buildings list (as in the robot orders run).
constexpr Point kRobot{258, 375}, kGround{440, 130}, kPlantCell{620, 185};

TEST(OrderMarkersWindowRun, APlannedPlantShowsItsGhostUntilTheRobotBeginsIt) {
  Skirmish game("order_markers_plan");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("");
  xsession::Session& s = *game.session;
  std::string planned, begun;
  Frame before, ghost;
  if (game.run.Ok()) {
    s.Click(kRobot.x, kRobot.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x102025 "), "the robot selected");
    s.MoveTo(kGround.x, kGround.y);
    before = s.Grab();
    s.Click(kPlantCell.x, kPlantCell.y);
    s.MoveTo(kGround.x, kGround.y);
    game.Ask("ic_placement", "ic_placement: ", Has("), valid,"), "the plant's placement");
    s.Click(kGround.x, kGround.y);
    s.MoveTo(kFreeX, kFreeY + 150);
    planned = game.Ask("ic_markers", "ic_markers: ", Has("planned ghosts 1"), "the planned plant's ghost");
    ghost = s.Grab();
    begun = game.Ask("ic_markers", "ic_markers: ", Has("planned ghosts 0"), "the plant begun", 240);
  }
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  // The ghost stands on the ground where the pointer was before.
  EXPECT_GT(program_run::BoxDifference(before, ghost, kGround.x - 20, kGround.y - 20, 40, 40), 6);
  kept_image::ExpectMatches(program_run::BoxDownscale(ghost.bgra, 640, uint32_t(kGround.x - 50),
                                                      uint32_t(kGround.y - 50), 100, 100, 100, 100),
                            100, "planned_ghost.png", "tests/Main/golden/planned_ghost.png", 6.0, 20, true);
}

}  // namespace order_markers_window_run_test
