// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events: the local player (the South, start at 215, 40) selects
// its missile silo, loads the missile from the silo's weapon list, and once
// it is ready launches it from the queue beside it at a building of the
// North, which the missile destroys; aimed at the player's own tank the
// launch cursor still launches there. The weapon list's cell shows the
// missile's picture. The computer players are switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace special_weapon_window_run_test {

using window_run::Has;

using skirmish_window::Answers;
using skirmish_window::Point;
using skirmish_window::Skirmish;

// Where the 640 x 480 screen shows them: the silo at cell (216, 48), the
// North's power plant at cell (212, 43), the weapon list's first cell (the
// list above the build panel) and the first cell of the queue left of it.
constexpr Point kSilo{490, 330};
constexpr Point kTarget{321, 331};
constexpr Point kWeaponCell{540, 190};
constexpr Point kQueueCell{492, 197};


const char kNorthPlant[] = "object class 0x1025 of player 2,";

TEST(SpecialWeaponWindowRun, TheSiloLoadsItsMissileFromItsListAndLaunchesItAtTheClickedBuilding) {
  Skirmish game("special_weapon_silo");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The player's silo with a power plant of its own; the missile takes 2 %
  // of its build time (30 ticks). The target is a power plant handed to the
  // North with 5 % of its hit points left, so one missile destroys it: the
  // real pointer rests on it while the developer console hands it over.
  game.pointer = skirmish_window::Point{321, 331};
  game.Start("110:unittime 2\n120:createobject SiloS 216 48 0 0\n121:createobject PowerPlantS 220 45 0 0\n"
             "122:createobject PowerPlantS 212 43 0 0\n127:giveto 2\n128:hitpoints 95\n");
  xsession::Session& s = *game.session;
  std::string selected, target, unloaded, launch;
  program_run::Frame list;
  if (game.run.Ok()) {
    target = game.CursorAt(kTarget, Has(kNorthPlant), "the North's power plant");
    // The silo clicked: its weapon list opens above the build panel.
    s.Click(kSilo.x, kSilo.y);
    selected = game.Ask("devselection", "devselection: ", Has("devselection: 0x1025 "), "the silo selected");
    game.Pause(kTarget);
    list = s.Grab();
    // Nothing is loaded yet: the queue's cell gives no launch.
    s.Click(kQueueCell.x, kQueueCell.y);
    unloaded = game.CursorAt(kTarget, Has("ic_cursor: "), "the cursor without a missile");
    // The missile of the weapon list: the silo loads it. Twenty rounds (a
    // hundred ticks) are more than the loading takes.
    s.Click(kWeaponCell.x, kWeaponCell.y);
    game.Watch({kTarget}, [](const Answers& a) { return a.size() >= 20; }, "the loading");
    // The ready missile in the queue: the launch cursor, then the click on
    // the target launches it, and the power plant is gone once it hit.
    s.Click(kQueueCell.x, kQueueCell.y);
    launch = game.CursorAt(kTarget, Has("order 433 "), "the launch cursor");
    s.Click(kTarget.x, kTarget.y);
    game.Watch({kTarget}, [](const Answers& a) { return !a.empty() && a.back().find(kNorthPlant) == std::string::npos; },
               "the power plant destroyed");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_NE(target.find(kNorthPlant), std::string::npos) << target;
  EXPECT_EQ(unloaded.find("order 433 "), std::string::npos) << unloaded;
  EXPECT_NE(launch.find(kNorthPlant), std::string::npos) << launch;
  // The weapon list's cell: the missile's model, not a dot.
  ASSERT_EQ(list.width, 640u);
  window_run::Save(list, "silo_weapon_list.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(list.bgra, list.width, kWeaponCell.x - 20, kWeaponCell.y - 20, 40,
                                                      40, 40, 40),
                            40, "silo_weapon_cell.png", "tests/Main/golden/silo_weapon_cell.png", 6.0, 20, true);
}

TEST(SpecialWeaponWindowRun, TheLaunchCursorOverTheOwnTankLaunchesAtItAndKeepsTheSiloSelected) {
  Skirmish game("special_weapon_own_unit");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The player's own tank stands where the missile is aimed.
  game.Start("110:unittime 2\n120:createobject SiloS 216 48 0 0\n121:createobject PowerPlantS 220 45 0 0\n"
             "122:createobject TankS 212 43 0 0\n");
  xsession::Session& s = *game.session;
  const char kOwnTank[] = "object class 0x2025 of player 1,";
  std::string target, launch, after, spent;
  if (game.run.Ok()) {
    target = game.CursorAt(kTarget, Has(kOwnTank), "the own tank");
    s.Click(kSilo.x, kSilo.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x1025 "), "the silo selected");
    s.Click(kWeaponCell.x, kWeaponCell.y);
    game.Watch({kTarget}, [](const Answers& a) { return a.size() >= 20; }, "the loading");
    s.Click(kQueueCell.x, kQueueCell.y);
    // Over the own tank the cursor is the launch's, and the click launches
    // there: the silo stays selected, and its queue holds no missile after.
    launch = game.CursorAt(kTarget, Has("order 433 "), "the launch cursor over the own tank");
    s.Click(kTarget.x, kTarget.y);
    after = game.Ask("devselection", "devselection: ", Has("devselection: "), "the selection after the click");
    game.Pause(kTarget);
    s.Click(kQueueCell.x, kQueueCell.y);
    spent = game.CursorAt(kTarget, Has("ic_cursor: "), "the cursor after the launch");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_NE(target.find(kOwnTank), std::string::npos) << target;
  EXPECT_NE(launch.find(kOwnTank), std::string::npos) << launch;
  EXPECT_NE(after.find("devselection: 0x1025 "), std::string::npos) << after;
  EXPECT_EQ(spent.find("order 433 "), std::string::npos) << spent;
}

}  // namespace special_weapon_window_run_test
