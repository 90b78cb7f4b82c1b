// Skirmishes on the demo level, headless at 640 x 480, where the person's
// build robot raises the buildings the races' lists end with, and each
// works. The South: a power mast powers the garage beside it; the garage's
// tank, ordered from its units list, drives out through the garage's own
// door; a barrier stands alone; the bomb pit builds a crawler bomb from its
// weapons list, its queue's ready bomb is put down with a click on the map
// and blows up there. The North (through the local-player switch): a power
// booster from the plug-in list goes into a power hub's socket and raises
// the hub's output by half.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace power_and_launch_buildings_run_test {

bool DemoBuilt() {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  return std::filesystem::exists(program_run::DemoFolder() / "Models" / "crawler.std") &&
         std::filesystem::exists(bin / "zendar4410.res");
}

// The menu starts a skirmish of the South at line tick 46; the stock
// arrives by tick 60 and buildings go up in a twentieth of their time.
const char* const kStart =
    "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n46:fe_press 1472\n50:devcommands\n";

// Console lines that click the robot's panel item and item `item` of its
// buildings list, then put the ghost on the cell and confirm.
std::string Place(int tick, int item, int x, int y, int panelItem = 1) {
  std::string lines;
  auto line = [&](const std::string& text) { lines += std::to_string(tick++) + ":" + text + "\n"; };
  line("build_click 200 " + std::to_string(panelItem));
  line("build_click 201 " + std::to_string(item));
  line("place_cursor " + std::to_string(x) + " " + std::to_string(y));
  line("place_confirm");
  line("place_cancel");
  return lines;
}

// The view centred on a cell, the pointer in the middle of the screen, and
// its hover label written five times (the label shows once the pointer has
// rested a moment).
std::string HoverAt(int tick, const std::string& cell) {
  return std::to_string(tick) + ":cam_setview " + cell + ",3,0,45\n" + std::to_string(tick + 10) +
         ":ic_mouse 320 240\n" + std::to_string(tick + 20) + ",20,5:ic_hover\n";
}

std::string RunSkirmish(const std::string& root, const std::string& lines) {
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << kStart << lines;
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 400)) << out;
  return program_run::ReadDebugLog(root);
}

// The first hover label after `from` that names `name`, up to its object
// class.
std::string LabelAfter(const std::string& log, size_t from, const std::string& name) {
  const size_t at = log.find("ic_hover: \"" + name + "\n", from);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find("object class", at) - at);
}

// The local player's unit counts of the "devstate" lines, in order.
std::vector<int> UnitCounts(const std::string& log) {
  std::vector<int> counts;
  const std::regex units("player 1 has units (\\d+) ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), units); it != std::sregex_iterator(); ++it)
    counts.push_back(std::atoi((*it)[1].str().c_str()));
  return counts;
}

TEST(PowerAndLaunchBuildingsRun, TheSouthsMastPowersItsGarageWhoseTankDrivesOutAndItsPitPutsABombDownAtAClick) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/power_and_launch_south";
  // The robot's list ends with the mast (15), the barrier (16), the bomb
  // pit (17) and the garage (18). The mast and the garage go up first
  // (the game fast-forwarded while they do), then the barrier and the pit.
  std::string lines = "60:resources 9000\n61:buildingtime 5\n";
  // The South's robot item is the panel's third, after the orbital list
  // and the plug-ins.
  lines += Place(200, 15, 206, 46, 2) + Place(205, 18, 200, 52, 2) + "62,10,50:fastforward 20\n";
  lines += Place(600, 16, 218, 46, 2) + Place(605, 17, 212, 52, 2) + "610,10,30:fastforward 20\n";
  // The mast's label: its power and how much of it the garage takes; the
  // barrier's label.
  lines += "950:devstate\n" + HoverAt(960, "206.5,46.5") + HoverAt(1100, "218.5,46.5");
  // The build panel's pit item (7) opens its weapons list: its crawler
  // bomb is ordered (431). The garage's item (5) opens its units list:
  // its first item, the tank, is ordered (422).
  lines += "1240:build_click 200 7\n1241:build_click 205 0\n1242:build_click 200 5\n1243:build_click 202 0\n";
  lines += "1244:devstate\n1250,10,40:fastforward 20\n";
  // The tank has come out of the garage: a wide view of both, the pointer
  // off the map (no label).
  lines += "1700:cam_setview 200.5,54.5,16,0,45\n1702:ic_mouse 600 60\n1790:screenshot\n1830:devstate\n";
  // The pit's queue shows the ready bomb: a click on it, then on the map
  // twelve cells beyond the pit (+y), puts it down there (433).
  lines += "1840:build_click 200 7\n1842:build_click 206 0\n1844:cam_setview 212.5,64.5,3,0,45\n"
           "1850:ic_mouse 320 240\n1860:ic_click 320 240\n1870:devstate\n" +
           HoverAt(1880, "212.5,64.5") + "2000:cam_setview 212.5,58.5,28,0,45\n2002:ic_mouse 600 60\n"
           "2010:screenshot\n";
  // It blows up 600 ticks after it landed.
  lines += "2020,10,70:fastforward 20\n2800:devstate\n2840:fe_leave\n2880:quit\n";
  const std::string log = RunSkirmish(root, lines);
  program_run::ExpectNoErrorLines(log);
  for (const char* design : {"PowerMastS", "GarageS", "BarrierS", "BombPitS"})
    EXPECT_NE(log.find(std::string("placement: order 137 for ") + design + " at cell ("), std::string::npos)
        << design << " never placed\n"
        << log;

  // The mast is a power source of its own: its 60 feed the garage's 50.
  const std::string mast = LabelAfter(log, 0, "South power mast");
  EXPECT_NE(mast.find("Power 50 of 60"), std::string::npos) << mast;
  EXPECT_NE(LabelAfter(log, 0, "South barrier").find("Hit points 1200/1200"), std::string::npos) << log;

  // The garage made the tank, which drove out through its door.
  EXPECT_NE(log.find("production: design -1 made TankS"), std::string::npos) << log;
  // The tank at the garage's door (the picture below the console's lines);
  // the bomb twelve cells from the pit (a wider view).
  const program_run::Frame garage = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame bomb = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(garage.width, 640u);
  ASSERT_EQ(bomb.width, 640u);
  kept_image::ExpectMatches(program_run::BoxDownscale(garage.bgra, garage.width, 100, 230, 240, 240, 80, 80), 80,
                            "garage_tank_out.png", "tests/Main/golden/garage_tank_out.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(bomb.bgra, bomb.width, 170, 100, 300, 300, 75, 75), 75,
                            "bomb_pit_crawler.png", "tests/Main/golden/bomb_pit_crawler.png", 6.0, 20, true);

  // The pit's weapons list offered the crawler; the bomb is put down where
  // the click went and later blows up: the player's units go up by one and
  // down again.
  EXPECT_NE(log.find("build_click: item 0 of window 205 (South crawler bomb)"), std::string::npos) << log;
  const size_t click = log.find("ic_click: (320, 240), window kind -1");
  ASSERT_NE(click, std::string::npos) << log;
  EXPECT_NE(LabelAfter(log, click, "South crawler bomb"), "") << log.substr(click);
  // The devstate lines before the orders, after them, after the tank came
  // out, after the bomb was put down and once it blew up.
  const std::vector<int> units = UnitCounts(log);
  ASSERT_EQ(units.size(), 5u) << log;
  EXPECT_EQ(units[1] + 1, units[2]) << log;
  EXPECT_EQ(units[2] + 1, units[3]) << log;
  EXPECT_EQ(units[3] - 1, units[4]) << log;
}

TEST(PowerAndLaunchBuildingsRun, TheNorthsBoosterInAHubsSocketRaisesTheHubsOutputByHalf) {
  if (!DemoBuilt()) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/power_and_launch_north";
  // The North is the computer player's side: its brain is switched off.
  // The robot puts up a power hub (item 14); the booster (the plug-in
  // list's item 1, after the power cell) goes into its east socket.
  std::string lines = "52:localplayer 2\n53,10,30:aioff\n60:resources 9000\n61:buildingtime 5\n";
  lines += Place(200, 14, 39, 226) + "62,10,50:fastforward 20\n" + HoverAt(560, "39.5,226.5");
  lines += Place(700, 1, 41, 226, 0) + "710,10,30:fastforward 20\n" + HoverAt(1020, "39.5,226.5");
  lines += "1160:fe_leave\n1200:quit\n";
  const std::string log = RunSkirmish(root, lines);
  program_run::ExpectNoErrorLines(log);
  const size_t booster = log.find("placement: order 137 for BoosterN at cell (41, 226) by its requester");
  ASSERT_NE(booster, std::string::npos) << log;
  const std::string before = LabelAfter(log, 0, "North power hub");
  EXPECT_LT(log.find("ic_hover: \"North power hub"), booster);
  EXPECT_NE(before.find("Power 0 of 60"), std::string::npos) << before;
  const std::string after = LabelAfter(log, booster, "North power hub");
  EXPECT_NE(after.find("Power 0 of 90"), std::string::npos) << after;
}

}  // namespace power_and_launch_buildings_run_test
