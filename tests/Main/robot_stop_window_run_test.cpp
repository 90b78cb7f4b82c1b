// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the stop key ends a build robot's work. The
// South's kit robot, sent to put up a power plant from its buildings list,
// is stopped while it works at the site: no frame goes up and it stays
// idle there. A robot of the North made for the
// player, sent to repair a hall of the player's, is stopped while it
// repairs: the hall stays damaged (too little for an idle robot to look
// after it) and the robot idle beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/devstate_robots.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace robot_stop_window_run_test {

using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// The kit's robot, open ground above the base where the plant goes, the
// power plant's cell of the buildings list (the view at the South's start).
constexpr Point kRobot{258, 375};
constexpr Point kGround{440, 130};
constexpr Point kPlantCell{620, 185};
// The North's robot made for the player at cell (208, 44), and the hall
// made for the player at cell (217, 50).
constexpr Point kRepairer{266, 268};
constexpr Point kHall{480, 325};
// Free ground off the robots' ways, away from the screen's edges (where the
// pointer scrolls the view).
constexpr Point kFree{470, 230};

// Robot 0 is the kit's, 1 the repairer.
using devstate_robots::Robot;
using devstate_robots::RobotOf;

// The player's buildings in a "devstate:" line.
std::string Counted(const std::string& line, const char* pattern) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(pattern)) ? m[1].str() : "";
}
const char kBuildings[] = R"(has units \d+ buildings (\d+))";

int Cells(const Robot& a, const Robot& b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

TEST(RobotStopWindowRun, TheStopKeyEndsARobotsBuildingAndItsRepairAndTheRobotStaysIdle) {
  Skirmish game("robot_stop");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The hall is damaged by 9 % once, under the real pointer, before the
  // test's clicks.
  game.pointer = kHall;
  game.Start("120:createobject BuildRobotN 208 44 0 0\n122:createobject HallS 217 50 0 0\n"
             "132:selectobject\n134:hitpoints 9\n136:devselection\n");
  xsession::Session& s = *game.session;
  auto state = [&](const std::function<bool(const Robot&)>& ok, const char* what, int n = 0, double seconds = 120) {
    return game.Ask("devstate", "devstate: ", [&](const std::string& l) { return ok(RobotOf(l, n)); }, what, seconds);
  };
  // `rounds` of the cursor's answers at one point (five loop ticks each).
  auto Wait = [&](size_t rounds) {
    game.Watch({kFree}, [&](const skirmish_window::Answers& a) { return a.size() >= rounds; }, "the wait");
  };
  std::string before, working, stopped, later, repairCursor, repairing, repairStopped, repairLater, stillDamaged;
  program_run::Frame atSite, byHall;
  if (game.run.Ok()) {
    before = state([](const Robot& r) { return r.x >= 0; }, "the kit's robot");
    // The kit's robot by a click, the plant from its list, placed on the
    // open ground: the robot flies there and starts its work.
    s.Click(kRobot.x, kRobot.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x102025 "), "the robot selected");
    s.Click(kPlantCell.x, kPlantCell.y);
    s.MoveTo(kGround.x, kGround.y);
    game.Ask("ic_placement", "ic_placement: ", Has("), valid,"), "the plant's placement");
    s.Click(kGround.x, kGround.y);
    working = state([](const Robot& r) { return r.state == 31 && r.order == 44; }, "the robot at work on the site");
    // The stop key: the work ends, the robot is idle.
    s.MoveTo(kFree.x, kFree.y);
    s.Key("s");
    stopped = state([](const Robot& r) { return r.order == 0 && r.state == 0; }, "the robot stopped");
    // Long after the work would have ended, no frame went up and the robot
    // still idles where it stopped.
    Wait(60);
    later = game.Ask("devstate", "devstate: ", Has("robots ["), "the robot later");
    atSite = s.Grab();
  }
  if (game.run.Ok()) {
    // The hall selected by a click, then the North's robot: over the
    // damaged hall the cursor offers the repair, and a click has the robot
    // repair it; the stop key ends that.
    s.Click(kHall.x, kHall.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x1025 hp 1820 "), "the damaged hall selected");
    s.Click(kRepairer.x, kRepairer.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x102025 "), "the repairer selected");
    repairCursor = game.CursorAt(kHall, Has("order 45 "), "the repair cursor");
    s.Click(kHall.x, kHall.y);
    repairing = state([](const Robot& r) { return r.state == 34 && r.order == 45; }, "the robot repairing", 1);
    s.MoveTo(kFree.x, kFree.y);
    s.Key("s");
    repairStopped = state([](const Robot& r) { return r.order == 0 && r.state == 0; }, "the repair stopped", 1);
    Wait(60);
    repairLater = game.Ask("devstate", "devstate: ", Has("robots ["), "the repairer later");
    // The hall is still damaged: the cursor over it offers the repair.
    stillDamaged = game.CursorAt(kHall, Has("ic_cursor: "), "the hall under the pointer");
    byHall = s.Grab();
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  // The building work: stopped at the site, nothing built.
  const Robot atWork = RobotOf(working), halted = RobotOf(stopped), idle = RobotOf(later);
  EXPECT_LE(Cells(halted, atWork), 1) << working << "\n" << stopped;
  EXPECT_LE(Cells(idle, halted), 1) << later;
  EXPECT_EQ(idle.state, 0) << later;
  EXPECT_EQ(idle.order, 0) << later;
  EXPECT_EQ(Counted(later, kBuildings), Counted(before, kBuildings)) << before << "\n" << later;
  EXPECT_EQ(log.find("announcer: translateTalkDescriptionBuildingComplete"), std::string::npos);
  // The repair: stopped, the robot idle beside the hall, the hall damaged.
  const Robot mending = RobotOf(repairing, 1), rested = RobotOf(repairLater, 1);
  EXPECT_NE(repairCursor.find("object class 0x1025 of player 1,"), std::string::npos) << repairCursor;
  EXPECT_EQ(rested.state, 0) << repairLater;
  EXPECT_EQ(rested.order, 0) << repairLater;
  EXPECT_LE(Cells(rested, mending), 1) << repairing << "\n" << repairLater;
  EXPECT_NE(stillDamaged.find("order 45 "), std::string::npos) << stillDamaged;
  window_run::Save(atSite, "robot_stopped_at_site.png");
  window_run::Save(byHall, "robot_stopped_by_hall.png");
  ASSERT_EQ(atSite.width, 640u);
  kept_image::ExpectMatches(program_run::BoxDownscale(atSite.bgra, atSite.width, 300, 40, 280, 200, 70, 70), 70,
                            "robot_stopped_at_site_box.png", "tests/Main/golden/robot_stopped_at_site.png", 6.0, 20,
                            true);
}

}  // namespace robot_stop_window_run_test
