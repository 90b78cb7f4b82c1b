// A skirmish started from the main menu, headless at 640 x 480, where the
// local player (the South, start at 215, 40) has a soldier, a transporter
// and a hacker in its base, and the North has a robot drone there. The
// orders are given as a person gives them: a click on the soldier, then a
// click on the transporter boards it; the transporter selected, its unload
// key puts the soldier out again. The hacker selected, the crawl key lays
// him down and pressed again gets him up; then a click on the drone has him
// walk up to it and take it over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace specialist_orders_run_test {

using program_run::Number;
using program_run::LinesWith;

TEST(SpecialistOrdersRun, ASoldierBoardsAndLeavesATransporterAndAHackerCrawlsStandsAndTakesADrone) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Transporter.zco") ||
      !std::filesystem::exists(demo / "Scripts" / "Units" / "Hacker.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/specialist_orders_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The view looks at the local start: at 640 x 480 the soldier stands at
  // (321, 331), the transporter at (383, 408), the hacker at (266, 268) and
  // the drone at (490, 330). The computer players are kept off, so the
  // North's brain gives its drone no order. The drone is made while the
  // North is the local player (player 2), then the view goes back.
  std::ostringstream lines;
  lines << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
        << "48:devcommands\n53,10,60:aioff\n"
        << "120:createobject SoldierS 212 43 0 0\n121:createobject TransporterS 216 42 0 0\n"
        << "122:createobject HackerN 208 44 0 0\n"
        << "124:localplayer 2\n125:createobject DemoDrone 216 48 0 0\n126:localplayer 1\n"
        << "140:devstate\n"
        // The soldier, then the transporter: the enter order boards it.
        << "150:ic_click 321 331\n152:ic_mouse 383 408\n153:ic_cursor\n154:ic_click 383 408\n230:devstate\n"
        // The transporter selected, its unload key (E).
        << "240:ic_click 383 408\n242:devselection\n244:ic_key 18 69\n300:devstate\n"
        // The hacker, his crawl key (C) twice, then the drone: the take-over
        // order.
        << "310:ic_click 266 268\n311:devselection\n312:ic_key 46 67\n318:devselection\n320:ic_key 46 67\n"
        << "330:devselection\n332:ic_mouse 490 330\n333:ic_cursor\n334:ic_click 490 330\n"
        // The hacker's walk and work need only the game's ticks: unpaced,
        // 20 ticks a line.
        << "340,20,20:fastforward 20\n800:devstate\n810:quit\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines.str();
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 400);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;

  const std::vector<std::string> states = LinesWith(log, "devstate: ");
  const std::vector<std::string> cursors = LinesWith(log, "ic_cursor: ");
  const std::vector<std::string> selections = LinesWith(log, "devselection: ");
  ASSERT_EQ(states.size(), 4u) << log;
  ASSERT_EQ(cursors.size(), 2u) << log;
  ASSERT_EQ(selections.size(), 4u) << log;
  const std::string units = R"(player 1 has units (\d+))";
  const int start = Number(states[0], units);
  ASSERT_GT(start, 0) << states[0];
  // With the soldier selected the transporter offers the enter order; once
  // aboard he is off the map, and the unload key puts him back on it.
  EXPECT_NE(cursors[0].find("order 43 "), std::string::npos) << cursors[0];
  EXPECT_NE(cursors[0].find("object class 0x8002025 of player 1,"), std::string::npos) << cursors[0];
  EXPECT_EQ(Number(states[1], units), start - 1) << states[1];
  EXPECT_NE(selections[0].find("devselection: 0x8002025 "), std::string::npos) << selections[0];
  EXPECT_EQ(Number(states[2], units), start) << states[2];
  // The crawl key lays the hacker down (another pose) and, pressed again,
  // gets him up.
  const std::string anim = R"( anim (\d+) )";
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
