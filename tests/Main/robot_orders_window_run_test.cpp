// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the local player's build robot (the South's start
// kit) is selected by a click, and its command panel offers the orders of
// every unit beside its buildings list. A click on open ground shows the
// move cursor and the robot flies there; sent back, the stop key halts it
// on its way, and it stays there. Then it places a power plant from its
// list where it stood before and builds it. A robot of the North made for
// the player repairs the damaged plant on a click, and by itself while
// idle once the plant is damaged more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/devstate_robots.h"
#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace robot_orders_window_run_test {

using program_run::Frame;
using window_run::Has;

// Where things stand on the 640 x 480 screen while the view looks at the
// South's start: the kit's robot, open ground above the base where it is
// sent first (and where the plant goes at the end), the power plant's cell
// of the buildings list.
constexpr int kRobotX = 258, kRobotY = 375;
constexpr int kGroundX = 440, kGroundY = 130;
constexpr int kPlantCellX = 620, kPlantCellY = 185;
// The North's robot made for the player at cell (208, 44): the South's
// robot does not repair.
constexpr int kRepairerX = 266, kRepairerY = 268;

// Robot 0 is the kit's, 1 the repairer.
using devstate_robots::Robot;
using devstate_robots::RobotOf;

// Cells between two robots' places (the larger of the two distances).
int Cells(const Robot& a, const Robot& b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

TEST(RobotOrdersWindowRun, TheRobotFliesWhereClickedStopsOnItsKeyAndStillBuildsFromItsList) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "BuildRobot.zco")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/robot_orders_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South against one computer player
  // (switched off, so that nothing but the test moves); the kit stands at
  // once, the stock arrives at game tick 60. The test reads the world
  // through a script it fills when it needs to (`probe`).
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(140, 5);
  skirmish_window::SetUp setUp(root, "120:createobject BuildRobotN 208 44 0 0\n124:aioff\n130:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  // The selected object loses `percent` of its hit points (the console
  // script may run twice before it is emptied); its selection line after.
  auto Damage = [&](int percent) {
    const size_t from = run.Log().size();
    probe.Open("hitpoints " + std::to_string(percent) + "\ndevselection\n");
    run.Step("the damage", [&] { return run.Log().find("devselection: ", from) != std::string::npos; }, 20);
    probe.Close();
    return window_run::LastLine(run.Log(), "devselection: ", from);
  };
  auto state = [&](const std::function<bool(const Robot&)>& ok, const char* what, double seconds, int n = 0) {
    return run.Ask(probe, "devstate\n", "devstate: ", [&](const std::string& l) { return ok(RobotOf(l, n)); }, what,
                   seconds);
  };

  std::string selected, moveCursor, arrivedCursor, stopped, stayed, damaged, repairCursor, repairedCursor, damagedMore,
      tended;
  Robot start, arrived, halted, later, sentBack;
  Frame panel;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, true)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Logged("devstate: "); }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    start = RobotOf(state([](const Robot& r) { return r.x >= 0; }, "the kit's robot", 30));
    // A click selects the robot: its buildings list opens and its command
    // panel shows the orders.
    s.Click(kRobotX, kRobotY);
    selected = run.Ask(probe, "devselection\n", "devselection: ", Has("0x102025"), "the robot selected", 20);
    s.MoveTo(8, 300);
    run.Ask(probe, "devselection\n", "devselection: ", Has("0x102025"), "the pointer moved off", 20);
    panel = s.Grab();
  }
  if (run.Ok()) {
    // Over open ground the cursor offers the move; a click there sends the
    // robot, which arrives under the pointer.
    s.MoveTo(kGroundX, kGroundY);
    moveCursor = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 6 "), "the move cursor", 20);
    s.Click(kGroundX, kGroundY);
    state([&](const Robot& r) { return r.order == 6; }, "the robot on its way", 30);
    arrived = RobotOf(state([&](const Robot& r) { return r.order == 0 && Cells(r, start) >= 3; },
                            "the robot at the point", 120));
    s.MoveTo(kGroundX + 2, kGroundY);
    arrivedCursor = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("object class 0x102025 of player 1"),
                            "the robot under the pointer", 30);
  }
  if (run.Ok()) {
    // Sent back to where it started, it is stopped by its key on the way.
    s.Click(kRobotX, kRobotY);
    state([&](const Robot& r) { return r.order == 6 && Cells(r, arrived) >= 2; }, "the robot flying back", 60);
    s.Key("s");
    stopped = state([&](const Robot& r) { return r.order == 0; }, "the robot stopped", 20);
    halted = RobotOf(stopped);
    // Long after it would have been back it stands where it halted.
    const size_t from = run.Log().size();
    probe.Open("devstate\n");
    run.Step("the wait", [&] {
      const std::string text = run.Log();
      size_t n = 0;
      for (size_t at = text.find("devstate: ", from); at != std::string::npos; at = text.find("devstate: ", at + 1)) ++n;
      return n >= 90;
    }, 120);
    probe.Close();
    stayed = window_run::LastLine(run.Log(), "devstate: ", from);
    later = RobotOf(stayed);
  }
  if (run.Ok()) {
    // Its buildings list still open, the power plant placed where the robot
    // stood first: it flies over and builds it (the game runs fast from
    // here; the pointer and clicks were a person's).
    s.Click(kPlantCellX, kPlantCellY);
    s.MoveTo(kGroundX, kGroundY);
    run.Ask(probe, "ic_placement\n", "ic_placement: ", Has("), valid,"), "the plant's placement", 20);
    s.Click(kGroundX, kGroundY);
    sentBack = RobotOf(state([](const Robot& r) { return r.order == 44; }, "the building order", 30));
    probe.Open("fastforward 20\n");
    run.Step("the plant built", [&] { return run.Logged("announcer: translateTalkDescriptionBuildingComplete"); },
             240);
    probe.Close();
  }
  if (run.Ok()) {
    // The plant selected by a click and damaged a little (the developer
    // console takes 4 % of its hit points, perhaps twice: too little for an
    // idle robot to look after it), the North's robot selected: the cursor
    // over the plant offers the repair, and a click has the robot repair it
    // until it is whole, when the cursor offers it no more.
    s.Click(kGroundX, kGroundY);
    run.Ask(probe, "devselection\n", "devselection: ", Has("devselection: 0x1025 "), "the plant selected", 20);
    damaged = Damage(4);
    // The robot is small: a click that did not select it (a slow frame, a
    // pixel off) is given again a little beside it.
    bool picked = false;
    for (const auto& o : {std::pair{0, 0}, {0, -5}, {0, 5}, {-5, 0}, {5, 0}, {0, -10}}) {
      if (picked || !run.Ok()) break;
      s.Click(kRepairerX + o.first, kRepairerY + o.second);
      const size_t from = run.Log().size();
      probe.Open("devselection\n");
      picked = xsession::WaitFor([&] {
        return window_run::LastLine(run.Log(), "devselection: ", from).find("devselection: 0x102025 ") != std::string::npos;
      }, 15);
      probe.Close();
    }
    if (!picked) run.Fail("the repairer selected");
    s.MoveTo(kGroundX, kGroundY);
    repairCursor = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 45 "), "the repair cursor", 20);
    s.Click(kGroundX, kGroundY);
    state([](const Robot& r) { return r.state == 34 && r.order == 45; }, "the robot repairing", 60, 1);
    state([](const Robot& r) { return r.order == 0 && r.state == 0; }, "the repair done", 120, 1);
    s.MoveTo(kGroundX + 2, kGroundY);
    repairedCursor = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("object class 0x1025 of player 1,"),
                             "the whole plant", 20);
    // Damaged more, the plant is repaired by the idle robot without an
    // order.
    s.Click(kGroundX, kGroundY);
    run.Ask(probe, "devselection\n", "devselection: ", Has("devselection: 0x1025 "), "the plant selected again", 20);
    damagedMore = Damage(20);
    state([](const Robot& r) { return r.state == 34 && r.order == 0; }, "the robot repairing by itself", 60, 1);
    tended = run.Ask(probe, "devselection\n", "devselection: ", Has("devselection: 0x1025 hp 1500 "),
                     "the plant whole again", 120);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  EXPECT_NE(moveCursor.find("object class 0x0 "), std::string::npos) << moveCursor;
  // It halted on its way back: away from where it was sent first and from
  // where it started, and it stayed there.
  EXPECT_GE(Cells(halted, arrived), 2) << stopped;
  EXPECT_GE(Cells(halted, start), 2) << stopped;
  EXPECT_LE(Cells(later, halted), 1) << stopped << "\n" << stayed;
  EXPECT_EQ(later.order, 0) << stayed;
  EXPECT_EQ(sentBack.order, 44);
  EXPECT_NE(damaged.find("devselection: 0x1025 "), std::string::npos) << damaged;
  EXPECT_NE(repairCursor.find("object class 0x1025 of player 1,"), std::string::npos) << repairCursor;
  EXPECT_EQ(damagedMore.find("hp 1500 "), std::string::npos) << damagedMore;
  EXPECT_EQ(repairedCursor.find("order 45 "), std::string::npos) << repairedCursor;
  net_pages::ExpectInOrder(text, {"placement: order 137 for PowerPlantS at cell (", "by its requester",
                                  "announcer: translateTalkDescriptionBuildingComplete"});
  // The command panel of the selected robot: its orders (stop, move, guard,
  // patrol) beside the buildings list.
  ASSERT_EQ(panel.width, 640u);
  window_run::Save(panel, "robot_selected.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(panel.bgra, panel.width, 0, 380, 140, 100, 70, 70), 70,
                            "robot_command_panel.png", "tests/Main/golden/robot_command_panel.png", 6.0, 20, true);
}

}  // namespace robot_orders_window_run_test
