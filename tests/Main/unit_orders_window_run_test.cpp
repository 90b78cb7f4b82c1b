// Skirmishes in a real window on an X server (Xvfb), played with real
// pointer and key events: the local player (the South, start at 215, 40)
// gives orders of the command panel and of clicks. A tank sent off with a
// click patrols the way it came from its patrol button, and its stop key
// halts it on a leg; its guard button, which gives the order without a
// target, holds it at its own place. A laser unit's run button and two clicks send it over
// a drone of the North to the run's end; each click on a selected
// transporter lets one passenger out. The computer players are switched
// off, so nothing but the test moves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace unit_orders_window_run_test {

using program_run::Number;

using window_run::Has;

using skirmish_window::Answers;
using skirmish_window::Point;
using skirmish_window::Skirmish;

// Where the view shows cells of the South's start on the 640 x 480 screen.
constexpr Point kCell212x43{321, 331};
constexpr Point kCell216x48{490, 330};
// Free ground off the units' ways.
constexpr int kFreeX = 470, kFreeY = 230;
// The top row of the South's command panel (three rows of five).
constexpr int kSouthPanelTop = 414;

// The command panel's order slot `position` (rows of five from its top
// row at `top`, 28 pixels apart).
Point Slot(int position, int top) { return Point{15 + 28 * (position % 5), top + 26 * (position / 5)}; }


// Points around `p` (a cell and a half to each side), where a unit that
// went up to it may stand.
std::vector<Point> Around(Point p) {
  std::vector<Point> points;
  for (int dy = -36; dy <= 36; dy += 12)
    for (int dx = -45; dx <= 45; dx += 15) points.push_back(Point{p.x + dx, p.y + dy});
  return points;
}

const char kTank[] = "object class 0x2025 of player 1,";

// The number that the first group of `pattern` finds in `line` (-1 none).
// In a devstate answer: the local player's units, and the objects the
// North owns (the world's owned counts per slot: 0, 1, 2, 3).
const char kUnits[] = R"(player 1 has units (\d+))";
const char kNorthOwns[] = R"(owned \d+/\d+/(\d+)/)";

TEST(UnitOrdersWindowRun, ATankPatrolsTheWayItCameAndItsStopKeyHaltsIt) {
  Skirmish game("unit_orders_tank");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The tank at cell (212, 43).
  game.Start("120:createobject TankS 212 43 0 0\n");
  xsession::Session& s = *game.session;
  std::string moveCursor, selected;
  bool reachedAfterStop = false;
  if (game.run.Ok()) {
    // The tank clicked, then free ground: it drives there.
    s.Click(kCell212x43.x, kCell212x43.y);
    selected = game.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the tank selected");
    game.Pause(Point{kFreeX, kFreeY});
    moveCursor = game.CursorAt(kCell216x48, Has("ic_cursor: "), "the move cursor");
    s.Click(kCell216x48.x, kCell216x48.y);
    game.Watch({kCell216x48}, [](const Answers& a) { return Skirmish::Shows(a, kTank); }, "the tank there");
    // Its patrol button: it patrols the way it came, back to where it
    // started and out again.
    s.Click(Slot(4, kSouthPanelTop).x, Slot(4, kSouthPanelTop).y);
    game.Watch({kCell212x43}, [](const Answers& a) { return Skirmish::Shows(a, kTank); },
               "the patrolling tank back at the start");
    game.Watch({kCell216x48}, [](const Answers& a) { return Skirmish::Shows(a, kTank); },
               "the patrolling tank out again");
    game.Watch({kCell216x48}, [](const Answers& a) { return !a.empty() && a.back().find(kTank) == std::string::npos; },
               "the tank off on the next leg");
    // On that leg, the stop key (S): it halts on the way and does not reach
    // the start in 60 rounds, longer than a leg takes.
    s.MoveTo(kFreeX, kFreeY);
    s.Key("s");
    game.Watch({kCell212x43}, [&](const Answers& a) {
      reachedAfterStop = Skirmish::Shows(a, kTank);
      return a.size() >= 60 || reachedAfterStop;
    }, "the stopped tank watched");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_NE(moveCursor.find("order 6 "), std::string::npos) << moveCursor;
  EXPECT_FALSE(reachedAfterStop) << "the stop key did not halt the tank";
}

TEST(UnitOrdersWindowRun, TheGuardButtonHoldsAPatrollingTankAtItsPlace) {
  Skirmish game("unit_orders_guard");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:createobject TankS 212 43 0 0\n");
  xsession::Session& s = *game.session;
  bool reachedAfterGuard = false;
  if (game.run.Ok()) {
    s.Click(kCell212x43.x, kCell212x43.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the tank selected");
    game.Pause(Point{kFreeX, kFreeY});
    s.Click(kCell216x48.x, kCell216x48.y);
    game.Watch({kCell216x48}, [](const Answers& a) { return Skirmish::Shows(a, kTank); }, "the tank there");
    // Patrolling back the way it came, then its guard button on the way:
    // it guards where it is and does not reach the start in 60 rounds.
    s.Click(Slot(4, kSouthPanelTop).x, Slot(4, kSouthPanelTop).y);
    game.Watch({kCell216x48}, [](const Answers& a) { return !a.empty() && a.back().find(kTank) == std::string::npos; },
               "the patrolling tank on its way");
    s.Click(Slot(3, kSouthPanelTop).x, Slot(3, kSouthPanelTop).y);
    game.Watch({kCell212x43}, [&](const Answers& a) {
      reachedAfterGuard = Skirmish::Shows(a, kTank);
      return a.size() >= 60 || reachedAfterGuard;
    }, "the guarding tank watched");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_FALSE(reachedAfterGuard) << "the guard button did not hold the tank";
}

TEST(UnitOrdersWindowRun, ALaserRunFliesToItsStartAndSweepsItsLineToTheEnd) {
  Skirmish game("unit_orders_laser");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The laser unit at cell (212, 43), charged as it is made; a drone of the
  // North on the run's line, between its start (216, 48) and its end (208,
  // 44), which the view shows at (266, 268).
  constexpr Point kRunEnd{266, 268};
  game.Start("120:createobject LaserN 212 43 0 0\n124:localplayer 2\n125:createobject DemoDrone 212 46 0 0\n"
             "126:localplayer 1\n");
  xsession::Session& s = *game.session;
  std::string before, after, cursor;
  if (game.run.Ok()) {
    before = game.Ask("devstate", "devstate: ", Has("owned "), "the North's objects");
    s.Click(kCell212x43.x, kCell212x43.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x4002025 "), "the laser unit selected");
    // Its run button, the run's start, then its end.
    s.Click(Slot(6, kSouthPanelTop).x, Slot(6, kSouthPanelTop).y);
    cursor = game.CursorAt(kCell216x48, Has("order 58 "), "the laser run's cursor");
    s.Click(kCell216x48.x, kCell216x48.y);
    game.Pause(Point{kFreeX, kFreeY});
    s.Click(kRunEnd.x, kRunEnd.y);
    const int north = Number(before, kNorthOwns);
    after = game.Ask("devstate", "devstate: ",
                     [&](const std::string& line) { return Number(line, kNorthOwns) == north - 1; },
                     "the drone on the line destroyed", 240);
    game.Watch(Around(kRunEnd), [](const Answers& a) { return Skirmish::Shows(a, "object class 0x4002025 of player 1,"); },
               "the laser unit at the run's end");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_GT(Number(before, kNorthOwns), 0) << before;
}

TEST(UnitOrdersWindowRun, EachClickOnASelectedTransporterLetsOnePassengerOut) {
  Skirmish game("unit_orders_transporter");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The transporter at cell (216, 42), shown at (383, 408); soldiers at
  // (212, 43) and (208, 44), shown at (321, 331) and (266, 268).
  constexpr Point kTransporter{383, 408};
  const Point soldiers[] = {kCell212x43, Point{266, 268}};
  game.Start("120:createobject TransporterS 216 42 0 0\n121:createobject SoldierS 212 43 0 0\n"
             "122:createobject SoldierS 208 44 0 0\n");
  xsession::Session& s = *game.session;
  int start = -1;
  std::string oneOut, afterPause, cursor;
  auto units = [&](int n) { return [n](const std::string& line) { return Number(line, kUnits) == n; }; };
  if (game.run.Ok()) {
    start = Number(game.Ask("devstate", "devstate: ", Has("has units "), "the units"), kUnits);
    // Each soldier clicked, then the transporter: he boards it, and the
    // selection passes to the transporter.
    for (int i = 0; i < 2 && game.run.Ok(); ++i) {
      s.Click(soldiers[i].x, soldiers[i].y);
      game.Ask("devselection", "devselection: ", Has("devselection: 0x202025 "), "a soldier selected");
      s.Click(kTransporter.x, kTransporter.y);
      game.Ask("devstate", "devstate: ", units(start - 1 - i), "a soldier aboard", 240);
      game.Ask("devselection", "devselection: ", Has("devselection: 0x8002025 "), "the transporter selected");
      game.Pause(Point{kFreeX, kFreeY});
    }
    // One click on it: one passenger leaves, the other stays aboard.
    cursor = game.CursorAt(kTransporter, Has("order 61 "), "the unload cursor");
    s.Click(kTransporter.x, kTransporter.y);
    oneOut = game.Ask("devstate", "devstate: ", units(start - 1), "one passenger out");
    game.Pause(Point{kFreeX, kFreeY});
    afterPause = game.Ask("devstate", "devstate: ", Has("has units "), "the units after a pause");
    // The next click lets out the other one.
    s.Click(kTransporter.x, kTransporter.y);
    game.Ask("devstate", "devstate: ", units(start), "the second passenger out");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_EQ(Number(afterPause, kUnits), start - 1) << afterPause;
}

}  // namespace unit_orders_window_run_test
