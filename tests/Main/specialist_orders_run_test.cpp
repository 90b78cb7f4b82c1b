// A skirmish in a real window on an X server (Xvfb) at 640 x 480, where the
// local player (the South, start at 215, 40) has a soldier, a transporter
// and a hacker in its base, and the North has a robot drone there. The
// orders are given with real pointer and key events: a click on the
// soldier, then a click on the transporter boards it; the transporter selected, its unload
// key puts the soldier out again. The hacker selected, the crawl key lays
// him down and pressed again gets him up; then a click on the drone has him
// walk up to it and take it over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace specialist_orders_run_test {

using program_run::Number;
using skirmish_window::Point;
using window_run::Has;

TEST(SpecialistOrdersRun, ASoldierBoardsAndLeavesATransporterAndAHackerCrawlsStandsAndTakesADrone) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Transporter.zco") ||
      !std::filesystem::exists(demo / "Scripts" / "Units" / "Hacker.zco"))
    GTEST_SKIP() << "demo data not built";
  skirmish_window::Skirmish sk("specialist_orders_run");
  if (const std::string why = sk.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The view looks at the local start: at 640 x 480 the soldier stands at
  // (321, 331), the transporter at (383, 408), the hacker at (266, 268) and
  // the drone at (490, 330). The computer players are kept off, so the
  // North's brain gives its drone no order. The drone is made while the
  // North is the local player (player 2), then the view goes back.
  ASSERT_TRUE(sk.Start("120:createobject SoldierS 212 43 0 0\n121:createobject TransporterS 216 42 0 0\n"
                       "122:createobject HackerN 208 44 0 0\n"
                       "124:localplayer 2\n125:createobject DemoDrone 216 48 0 0\n126:localplayer 1\n"))
      << sk.run.Failed();
  xsession::Session& s = *sk.session;
  const std::string units = R"(player 1 has units (\d+))";
  auto unitsAre = [&](int n) {
    return [&units, n](const std::string& line) { return Number(line, units) == n; };
  };
  const std::string anim = R"( anim (\d+) )";
  auto any = [](const std::string&) { return true; };
  std::vector<std::string> states, cursors, selections;
  states.push_back(sk.Ask("devstate", "devstate: ", any, "the start"));
  const int start = Number(states[0], units);
  ASSERT_GT(start, 0) << states[0];
  // The soldier, then the transporter: the enter order boards it.
  if (sk.run.Ok()) {
    s.Click(321, 331);
    cursors.push_back(sk.CursorAt(Point{383, 408}, Has("order 43 "), "the enter order"));
    s.Click(383, 408);
    states.push_back(sk.Ask("devstate", "devstate: ", unitsAre(start - 1), "the soldier aboard"));
  }
  // The transporter selected, its unload key (E).
  if (sk.run.Ok()) {
    s.Click(383, 408);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x8002025 "),
                                "the transporter selected"));
    s.Key("e");
    states.push_back(sk.Ask("devstate", "devstate: ", unitsAre(start), "the soldier out again"));
  }
  // The hacker, his crawl key (C) twice, then the drone: the take-over
  // order.
  if (sk.run.Ok()) {
    s.Click(266, 268);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x10202025 "),
                                "the hacker selected"));
    const int standing = Number(selections.back(), anim);
    s.Key("c");
    selections.push_back(sk.Ask("devselection", "devselection: ",
                                [&](const std::string& l) { return Number(l, anim) != standing; }, "the hacker down"));
    s.Key("c");
    selections.push_back(sk.Ask("devselection", "devselection: ",
                                [&](const std::string& l) { return Number(l, anim) == standing; }, "the hacker up"));
  }
  if (sk.run.Ok()) {
    cursors.push_back(sk.CursorAt(Point{490, 330}, Has("order 50 "), "the take-over order"));
    s.Click(490, 330);
    // The hacker's walk and work need only the game's ticks: unpaced, 20
    // ticks a round.
    states.push_back(sk.Ask("fastforward 20\ndevstate", "devstate: ", unitsAre(start + 1), "the drone taken over",
                            240));
  }
  sk.Finish();
  ASSERT_TRUE(sk.run.Ok()) << sk.run.Failed() << " not reached";
  ASSERT_EQ(states.size(), 4u);
  ASSERT_EQ(cursors.size(), 2u);
  ASSERT_EQ(selections.size(), 4u);
  // With the soldier selected the transporter offers the enter order; once
  // aboard he is off the map, and the unload key puts him back on it.
  EXPECT_NE(cursors[0].find("order 43 "), std::string::npos) << cursors[0];
  EXPECT_NE(cursors[0].find("object class 0x8002025 of player 1,"), std::string::npos) << cursors[0];
  EXPECT_EQ(Number(states[1], units), start - 1) << states[1];
  EXPECT_NE(selections[0].find("devselection: 0x8002025 "), std::string::npos) << selections[0];
  EXPECT_EQ(Number(states[2], units), start) << states[2];
  // The crawl key lays the hacker down (another pose) and, pressed again,
  // gets him up.
  EXPECT_NE(selections[1].find("devselection: 0x10202025 "), std::string::npos) << selections[1];
  EXPECT_NE(Number(selections[2], anim), Number(selections[1], anim)) << selections[1] << "\n" << selections[2];
  EXPECT_EQ(Number(selections[3], anim), Number(selections[1], anim)) << selections[1] << "\n" << selections[3];
  // With the hacker selected the North's drone offers the take-over; the
  // drone becomes the player's: one unit more for him, one object less for
  // the North (the world's owned counts per slot: 0, 1, 2, 3).
  EXPECT_NE(cursors[1].find("order 50 "), std::string::npos) << cursors[1];
  EXPECT_NE(cursors[1].find("object class 0x2025 of player 2,"), std::string::npos) << cursors[1];
  EXPECT_EQ(Number(states[3], units), start + 1) << states[3];
  EXPECT_EQ(Number(states[3], R"(owned \d+/\d+/(\d+)/)"), Number(states[2], R"(owned \d+/\d+/(\d+)/)") - 1)
      << states[2] << "\n" << states[3];
}

}  // namespace specialist_orders_run_test
