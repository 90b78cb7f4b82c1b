// A skirmish started from the main menu, headless at 640 x 480, where the
// local player (the South, start at 215, 40) has every unit kind of the
// demo races standing in its base beside a guard post and a laser pad. The
// orders are given as a person gives them: a click selects a unit, a click
// on a target gives the order the cursor shows, a key gives a panel order.
// A soldier enters the guard post; the hero picks up the land mine of the
// start kit and lays it again elsewhere; one cloner is cloned and another
// turned into two twins. Before all that an agent is hired on the agents
// panel and placed on the map with a click, and the soldier driving a scout
// car leaves it, and the car turns neutral. At the end a hall put up east of
// the base makes a scout car, ordered from its units list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace special_units_run_test {

using program_run::Number;
using program_run::LinesWith;

TEST(SpecialUnitsRun, EveryKindStandsInTheBaseAndTakesItsOrdersFromClicksAndKeys) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/special_units_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46; the kit (with its armed
  // land mine at 210, 43) stands at game tick 60. The view looks at the
  // local start: at 640 x 480 the soldier stands at (321, 331), the guard
  // post at (416, 318), the hero at (266, 268), the mine at (282, 309), the
  // cloners at (383, 408) and (462, 383), the tank at about (283, 388), the
  // plane at about (336, 383); the agents panel's first offer is its top
  // left icon (16, 45) from game tick 61.
  std::ostringstream lines;
  lines << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
        << "48:devcommands\n"
        << "120:createobject SoldierS 212 43 0 0\n121:createobject HeroS 208 44 0 0\n"
        << "122:createobject HackerN 206 47 0 0\n123:createobject SupplierS 204 44 0 0\n"
        << "124:createobject TransporterS 206 41 0 0\n125:createobject LaserN 213 50 0 0\n"
        << "126:createobject ClonerS 216 42 0 0\n127:createobject ClonerS 217 45 0 0\n"
        << "128:createobject GuardPostS 214 46 0 0\n129:createobject LaserPadN 216 52 0 0\n"
        << "130:createobject TwinS 210 48 0 0\n"
        // The race's armed tank beside the unarmed vehicles, and a plane
        // (made without an airfield, it stays on the ground).
        << "131:createobject TankS 213 40 0 0\n132:createobject JetN 217 39 0 0\n"
        << "140:screenshot\n141:devstate\n"
        // A scout car driven by its soldier, at (490, 330).
        << "150:createobject ScoutS 216 48 0 0\n";
  // The computer players bid for the offered agents at random and outbid
  // any standing bid as long as they can pay, every harvest phase (the
  // first at game tick 186): they are switched off once their scripts have
  // started them, so the person's bid on the first offer stands and the
  // agent arrives 240 ticks later (a click while his bid stands does
  // nothing). Nothing is selected meanwhile, so a click on free ground does
  // nothing until the hired agent waits for its place, and then places it
  // there.
  lines << "180:aioff\n";
  for (int tick = 110; tick < 200; tick += 10) lines << tick << ":ic_click 16 45\n";
  // Stretches where only the game's ticks matter (no click, key or picture)
  // run unpaced, 20 ticks a line (a news item the player is told of ends
  // one): the bid's wait, the twins' transformation, the wait up to the
  // hall and the scout car's production.
  lines << "200,20,6:fastforward 20\n1050,20,7:fastforward 20\n1201,20,44:fastforward 20\n"
        << "2113,20,9:fastforward 20\n";
  for (int tick = 340; tick < 600; tick += 10) lines << tick << ":ic_click 330 200\n";
  lines << "605:devstate\n"
        // The scout car selected, its leave key: its soldier steps out.
        << "610:ic_click 490 330\n612:devselection\n614:ic_key 18 69\n640:devselection\n"
        << "642:ic_mouse 490 330\n643:ic_cursor\n650:devstate\n"
        // The soldier into the guard post.
        << "660:ic_click 321 331\n662:ic_mouse 416 318\n663:ic_cursor\n664:ic_click 416 318\n"
        // The hero to the mine, which it picks up.
        << "700:ic_click 266 268\n702:ic_mouse 282 309\n703:ic_cursor\n704:ic_click 282 309\n"
        << "830:devstate\n831:ic_cursor\n"
        // Its mine key, then a click on free ground lays the mine there.
        << "840:ic_key 49 78\n842:ic_click 240 330\n950:ic_mouse 240 330\n951:ic_cursor\n"
        // A clone of the first cloner, then the second turned into twins.
        << "960:ic_click 383 408\n962:devstate\n964:ic_key 46 67\n1030:devstate\n"
        << "1040:ic_click 462 383\n1044:ic_key 47 86\n1200:devstate\n"
        // With the soldier inside the guard post, a hall and a power plant
        // stand east of the base; the panel's hall item opens its units
        // list, whose scout car is ordered.
        << "2100:devstate\n2102:createobject HallS 222 36 0 0\n2103:createobject PowerPlantS 226 39 0 0\n"
        << "2110:build_click 200 4\n2112:build_click 202 4\n2300:devstate\n2310:quit\n";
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
  ASSERT_EQ(states.size(), 9u) << log;
  ASSERT_EQ(cursors.size(), 5u) << log;
  ASSERT_EQ(selections.size(), 2u) << log;
  const std::string units = R"(player 1 has units (\d+))";
  // The agent was hired on the agents panel and placed with a click: it
  // stands on the map for the player, and its effects are in force.
  EXPECT_EQ(Number(states[0], R"(agentunits (\d+))"), 0) << states[0];
  EXPECT_EQ(Number(states[0], R"(effects (\d+))"), 0) << states[0];
  EXPECT_EQ(Number(states[1], R"(agentunits (\d+))"), 1) << states[1];
  EXPECT_GT(Number(states[1], R"(effects (\d+))"), 0) << states[1];
  // The scout car's leave key puts its soldier out beside it, who is
  // selected then and may board the empty car again. The car without its
  // crew turned neutral: the world's slot 0 owns one object more, the
  // player as many units (the soldier for the car).
  EXPECT_NE(selections[0].find("devselection: 0x2025 "), std::string::npos) << selections[0];
  EXPECT_NE(selections[1].find("devselection: 0x202025 "), std::string::npos) << selections[1];
  EXPECT_NE(cursors[0].find("order 43 "), std::string::npos) << cursors[0];
  EXPECT_NE(cursors[0].find("object class 0x2025 of player 0,"), std::string::npos) << cursors[0];
  EXPECT_EQ(Number(states[2], R"(owned (\d+)/)"), Number(states[1], R"(owned (\d+)/)") + 1) << states[2];
  EXPECT_EQ(Number(states[2], units), Number(states[1], units)) << states[2];
  const int start = Number(states[2], units);
  // A click on the guard post with the soldier selected is its enter order,
  // and the soldier is inside (off the map) soon after.
  EXPECT_NE(cursors[1].find("order 43 "), std::string::npos) << cursors[1];
  EXPECT_EQ(Number(states[3], units), start - 1) << states[3];
  // With the hero selected the armed mine of the kit offers the pick-up;
  // once picked up nothing lies there; the mine laid with the mine key lies
  // where the click was and offers the pick-up again.
  EXPECT_NE(cursors[2].find("order 55 "), std::string::npos) << cursors[2];
  EXPECT_EQ(cursors[3].find("order 55 "), std::string::npos) << cursors[3];
  EXPECT_NE(cursors[4].find("order 55 "), std::string::npos) << cursors[4];
  // The clone key adds a unit; the transformation key turns one cloner
  // into two twins.
  EXPECT_EQ(Number(states[5], units), Number(states[4], units) + 1) << states[5];
  EXPECT_EQ(Number(states[6], units), Number(states[5], units) + 1) << states[6];
  // The hall's units list offers the scout car, and the hall makes it.
  EXPECT_NE(log.find("build_click: item 4 of window 202 (South scout car)"), std::string::npos) << log;
  EXPECT_NE(log.find("production: design -1 made ScoutS"), std::string::npos) << log;
  EXPECT_EQ(Number(states[8], units), Number(states[7], units) + 1) << states[8];

  const program_run::Frame base = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(base.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(base.bgra, base.width, 160, 170, 320, 260, 96, 96), 96,
                            "special_units_base.png", "tests/Main/golden/special_units_base.png", 6.0, 20, true);
}

}  // namespace special_units_run_test
