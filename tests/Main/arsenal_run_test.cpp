// A skirmish started from the main menu, headless at 640 x 480, where the
// local player (the South, start at 215, 40) finds the level's relic crate
// beside its start, and gets the North's stack and a tank carrying the
// anti-missile gun in its base.
// A hero without a weapon is sent by clicks onto the crate: he takes it and
// carries its gun, so the cursor over an enemy tank offers the attack.
// Beside him a foundation carries two power storeys, and a click on the tank
// shows the gun in its slot 1. Out of the view three of its tanks stand
// each before an enemy rocket tank, out of reach of one another: one with
// the anti-missile gun only, one with a cannon and the decoy launcher, one
// with a cannon and an armour plate; the rocket tanks stand beyond the
// cannons' reach.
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

namespace arsenal_run_test {

using program_run::Number;
using program_run::LinesWith;

TEST(ArsenalRun, AHeroTakesTheRelicGunAndStoreysStandOnTheirFoundation) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/arsenal_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The menu starts the skirmish at line tick 46; the view looks at the
  // local start: at 640 x 480 the hero made at cell (208, 44) stands at
  // (266, 268), cell (212, 43) lies at (321, 331) and cell (214, 46) at
  // (416, 318). The computer players are switched off once their scripts
  // have started them; their units still fire on their own.
  std::ostringstream lines;
  lines << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
        << "48:devcommands\n180:aioff\n"
        // The hero without his rifle (the level's crate lies at (212, 43)),
        // an unarmed enemy tank, a tank with only the anti-missile gun
        // beside its empty main slot, and the foundation with its storeys.
        << "196:create 208, 44 HeroS#NULL\n"
        << "198:create 214, 46, 2 TankS#NULL,NULL\n199:create 213, 40 TankN#NULL,AntiMissileN\n"
        << "200:createobject StackBaseN 217 45 0 0\n201:devstate\n202:createobject PowerStoreyN 217 45 0 0\n"
        << "203:createobject PowerStoreyN 217 45 0 0\n210:devstate\n"
        // The hero selected; the cursor over the enemy tank; a click on the
        // crate sends him there; the cursor over the enemy tank again.
        << "260:ic_click 266 268\n262:devselection\n264:ic_mouse 416 318\n265:ic_cursor\n266:ic_click 321 331\n"
        << "420:ic_mouse 416 318\n421:ic_cursor\n422:devselection\n424:devstate\n"
        // The tank selected; then the picture.
        << "430:ic_click 283 388\n432:devselection\n440:ic_click 600 20\n450:screenshot\n460:quit\n";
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
  ASSERT_EQ(states.size(), 3u) << log;
  ASSERT_EQ(cursors.size(), 2u) << log;
  ASSERT_EQ(selections.size(), 3u) << log;
  const std::string buildings = R"(player 1 has units \d+ buildings (\d+))";
  // Both storeys stand on the foundation (its cell holds no other place).
  EXPECT_EQ(Number(states[1], buildings), Number(states[0], buildings) + 2) << states[1];
  // Without a weapon the hero offers no attack on the enemy tank; once he
  // walked onto the crate he carries its gun in slot 0 and the attack is
  // offered.
  EXPECT_NE(selections[0].find("devselection: 0x20202025 "), std::string::npos) << selections[0];
  EXPECT_NE(selections[0].find("parts []"), std::string::npos) << selections[0];
  EXPECT_NE(cursors[0].find("object class 0x2025 of player 2"), std::string::npos) << cursors[0];
  EXPECT_EQ(cursors[0].find("order 14 "), std::string::npos) << cursors[0];
  EXPECT_EQ(Number(states[2], R"(hero (\d+),)"), 212) << states[2];
  EXPECT_NE(selections[1].find("parts [0:RelicGun]"), std::string::npos) << selections[1];
  EXPECT_NE(cursors[1].find("order 14 "), std::string::npos) << cursors[1];
  // The anti-missile gun sits in the tank's slot 1.
  EXPECT_NE(selections[2].find("devselection: 0x2025 hp 500 anim 0 parts [1:AntiMissileN]"), std::string::npos)
      << selections[2];

  const program_run::Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 160, 170, 320, 260, 96, 96), 96,
                            "arsenal_base.png", "tests/Main/golden/arsenal_base.png", 6.0, 20, true);
}

// The rockets of the first two attackers are shot down and lured away, so
// their tanks stand 500 ticks under fire; the third attacker, which starts
// later, destroys the tank that has only its armour. No attacker falls.
TEST(ArsenalRun, RocketsAreShotDownAndLuredAwayWhileTheyDestroyAnArmouredTank) {
  const std::filesystem::path demo = program_run::DemoFolder();
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Unit.zco") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/arsenal_duels";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  // The anti-missile gun's attacker 6 cells off, the others 3 and 6 cells
  // off (beyond the cannons' 7 cells, within the rockets' 9).
  std::ostringstream lines;
  lines << "20:fe_text 1241 Tester!\n40:fe_press 1001\n42:fe_select 1297 0\n44:fe_select 2002 2\n46:fe_press 1472\n"
        << "48:devcommands\n180:aioff\n185:devstate\n"
        << "190:create 196, 60 TankN#NULL,AntiMissileN\n191:create 196, 66, 2 TankN#RocketLauncher,NULL\n"
        << "192:create 232, 60 TankS#DesignCannonS,DecoyLauncherS\n193:create 235, 66, 2 TankN#RocketLauncher,NULL\n"
        << "194:create 214, 76 TankS#DesignCannonS,ArmourPlate\n200:devstate\n"
        << "700:devstate\n701:create 217, 82, 2 TankN#RocketLauncher,NULL\n702:devstate\n1400:devstate\n1410:quit\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines.str();
  std::string out;
  const int status = program_run::RunProgram(root, "-renderer 640,480,0 -enablelog", &out, 400);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  const std::vector<std::string> states = LinesWith(log, "devstate: ");
  ASSERT_EQ(states.size(), 5u) << log;
  const std::string units = R"(player 1 has units (\d+))", attackers = R"(owned \d+/\d+/(\d+)/)";
  EXPECT_EQ(Number(states[1], units), Number(states[0], units) + 3) << states[1];
  EXPECT_EQ(Number(states[2], units), Number(states[1], units)) << states[2];
  // No attacker falls before the third one is made. The computer player's
  // count may grow by what its robot's last building brings after its brain
  // was switched off, never shrink.
  EXPECT_GE(Number(states[2], attackers), Number(states[1], attackers)) << states[2];
  EXPECT_EQ(Number(states[3], attackers), Number(states[2], attackers) + 1) << states[3];
  EXPECT_EQ(Number(states[4], units), Number(states[1], units) - 1) << states[4];
  EXPECT_EQ(Number(states[4], attackers), Number(states[3], attackers)) << states[4];
}

}  // namespace arsenal_run_test
