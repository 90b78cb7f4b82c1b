// A skirmish in a real window on an X server (Xvfb) at 640 x 480, where the
// local player (the South, start at 215, 40) finds the level's relic crate
// beside its start, and gets the North's stack and a tank carrying the
// anti-missile gun in its base.
// A hero without a weapon is sent by real clicks onto the crate: he takes it and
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
#include "tests/support/menu_skirmish.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace arsenal_run_test {

using program_run::Number;
using program_run::LinesWith;
using window_run::Has;

TEST(ArsenalRun, AHeroTakesTheRelicGunAndStoreysStandOnTheirFoundation) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco")) GTEST_SKIP() << "demo data not built";
  skirmish_window::Skirmish sk("arsenal_run");
  if (const std::string why = sk.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The view looks at the local start: at 640 x 480 the hero made at cell
  // (208, 44) stands at (266, 268), cell (212, 43) lies at (321, 331) and
  // cell (214, 46) at (416, 318). The computer players are switched off
  // once their scripts have started them; their units still fire on their
  // own.
  ASSERT_TRUE(sk.Start(
      // The hero without his rifle (the level's crate lies at (212, 43)),
      // an unarmed enemy tank, a tank with only the anti-missile gun
      // beside its empty main slot, and the foundation with its storeys.
      "196:create 208, 44 HeroS#NULL\n"
      "198:create 214, 46, 2 TankS#NULL,NULL\n199:create 213, 40 TankN#NULL,AntiMissileN\n"
      "200:createobject StackBaseN 217 45 0 0\n201:devstate\n202:createobject PowerStoreyN 217 45 0 0\n"
      "203:createobject PowerStoreyN 217 45 0 0\n210:devstate\n"))
      << sk.run.Failed();
  xsession::Session& s = *sk.session;
  std::vector<std::string> states, cursors, selections;
  auto any = [](const std::string&) { return true; };
  // The lines of ticks 201 and 210 (the skirmish's own of tick 200 before
  // them).
  sk.run.Step("the storeys", [&] { return sk.run.Count("devstate: ") >= 3; }, 120);
  if (sk.run.Ok()) {
    const std::vector<std::string> all = LinesWith(sk.run.Log(), "devstate: ");
    states = {all[1], all[2]};
    // The hero selected; the cursor over the enemy tank; a click on the
    // crate sends him there; the cursor over the enemy tank again.
    s.Click(266, 268);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x20202025 "),
                                "the hero selected"));
    cursors.push_back(sk.CursorAt(skirmish_window::Point{416, 318}, Has("object class 0x2025 of player 2"),
                                  "the cursor over the enemy tank"));
    s.Click(321, 331);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("parts [0:RelicGun]"), "the gun taken"));
    cursors.push_back(sk.CursorAt(skirmish_window::Point{416, 318}, Has("order 14 "), "the attack offered"));
    states.push_back(sk.Ask("devstate", "devstate: ", any, "the hero on the crate's cell"));
  }
  program_run::Frame frame;
  if (sk.run.Ok()) {
    // The tank selected; then the picture.
    s.Click(283, 388);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the tank selected"));
    s.Click(600, 20);
    sk.Ask("devstate", "devstate: ", any, "a frame after the click");
    frame = s.Grab();
  }
  const std::string log = sk.Finish();
  ASSERT_TRUE(sk.run.Ok()) << sk.run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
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
  EXPECT_NE(selections[2].find("devselection: 0x2025 hp 500 anim 0 "), std::string::npos) << selections[2];
  EXPECT_NE(selections[2].find(" parts [1:AntiMissileN]"), std::string::npos) << selections[2];

  ASSERT_EQ(frame.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "arsenal_base_frame.png");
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
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/arsenal_duels";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  menu_skirmish::Once once(root);
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "2:devcommands\n" << once.Lines(10);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "arsenal_duels_missed.png"); };
  // The menus start a skirmish of three. The anti-missile gun's attacker 6
  // cells off, the others 3 and 6 cells off (beyond the cannons' 7 cells,
  // within the rockets' 9); the computer players are switched off once
  // their scripts have started them.
  if (menu_skirmish::Start(run, s, "Tester!", true))
    once.Run(run,
             "+150:aioff\n+155:devstate\n"
             "+160:create 196, 60 TankN#NULL,AntiMissileN\n+161:create 196, 66, 2 TankN#RocketLauncher,NULL\n"
             "+162:create 232, 60 TankS#DesignCannonS,DecoyLauncherS\n+163:create 235, 66, 2 TankN#RocketLauncher,NULL\n"
             "+164:create 214, 76 TankS#DesignCannonS,ArmourPlate\n+170:devstate\n"
             "+670:devstate\n+671:create 217, 82, 2 TankN#RocketLauncher,NULL\n+672:devstate\n+1370:devstate\n"
             "ui_report\n",
             "ui_report: ", "the duels' lines");
  run.Step("the duels' end", [&] { return run.Count("devstate: ") >= 5; }, 300);
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  program_run::ExpectNoErrorLines(log);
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
