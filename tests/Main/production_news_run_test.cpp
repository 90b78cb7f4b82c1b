// The demo in a real window, the local player's production driven by the
// real pointer: a building the build robot puts up is announced; a design
// made in the unit constructor is ordered from the hall and the unit it
// makes is announced; a second order of it is deleted with the design while
// the hall builds it, and what the hall had collected comes back; the first
// research of the tree given to the player reaches the tanks already on the
// map (their next record with more armour).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/menu_input.h"
#include "tests/support/place_ghost.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace production_news_run_test {

using program_run::Frame;

// The first hall's jobs and orders and the three resources of a
// "devstate:" line.
struct DevState {
  int jobs = -1, orders = -1, resources[3] = {-1, -1, -1};
};
DevState ReadDevState(const std::string& line) {
  DevState s;
  std::smatch m;
  const std::regex form(R"(halls \[\(\d+, \d+\) jobs (\d+) orders (\d+).*resources (-?\d+)/(-?\d+)/(-?\d+))");
  if (!std::regex_search(line, m, form)) return s;
  s.jobs = std::stoi(m[1]);
  s.orders = std::stoi(m[2]);
  for (int k = 0; k < 3; ++k) s.resources[k] = std::stoi(m[3 + k]);
  return s;
}

// In the 640 x 480 window: the main window's constructor button, the build
// panel's robot item (its second) and hall item (its fourth, the second
// row's first cell), and the first cell of the lists over the panel.
struct Spot {
  int x, y;
};
constexpr Spot kDesigner{572, 11}, kRobotItem{585, 420}, kHallItem{540, 460}, kFirstCell{540, 190}, kRest{300, 300};
// The constructor's template in the in-game dialog sources.
constexpr int kConstructor = 15572;

Spot Control(int id) {
  const menu_input::Box b = menu_input::ControlBox(kConstructor, id, 640, 480, "ingame.txt");
  return Spot{b.CentreX(), b.CentreY()};
}

using demo_window::Changed;

// The constructor opened by its button; false when it did not show.
bool OpenConstructor(demo_window::Demo& demo) {
  xsession::Session& s = *demo.session;
  s.MoveTo(kRest.x, kRest.y);
  const Frame view = s.Grab();
  if (demo.run.Ok()) s.Click(kDesigner.x, kDesigner.y);
  Changed(demo, view, 60, 40, 500, 400, 20, "the constructor");
  return demo.run.Ok();
}
void CloseConstructor(demo_window::Demo& demo) {
  xsession::Session& s = *demo.session;
  s.MoveTo(kRest.x, kRest.y);
  const Frame open = s.Grab();
  const Spot close = Control(1417);
  if (demo.run.Ok()) s.Click(close.x, close.y);
  Changed(demo, open, 60, 40, 500, 400, 20, "the constructor closed");
}

TEST(ProductionNewsRun, UnitReadyAnnouncedDeletedDesignRefundedResearchUpgradesTanks) {
  demo_window::Demo demo("production_news_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission picks no tank of its own here (the pointer's clicks are the
  // test's).
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  std::string before, after;
  if (demo.Start("2:devcommands\n")) {
    xsession::Session& s = *demo.session;
    s.MoveTo(kRest.x, kRest.y);
    demo.Ask("devstate", "devstate: ", window_run::Has("halls [("), "the game running");
    // The constructor stores the tank with the demo's cannon and kit (the
    // first chassis and the lists' first items) and its first script
    // option stepped.
    if (OpenConstructor(demo))
      for (const int id : {2300, 2500, 2520, 2460, 1017}) {
        const Spot p = Control(id);
        s.Click(p.x, p.y);
      }
    if (demo.run.Ok())
      demo.run.Step("the design stored", [&] { return demo.run.Logged("unit constructor: design "); }, 60);
    CloseConstructor(demo);
    // The hall's units list orders it once.
    Frame panel = s.Grab();
    if (demo.run.Ok()) s.Click(kHallItem.x, kHallItem.y);
    s.MoveTo(kRest.x, kRest.y);
    Changed(demo, panel, 520, 165, 120, 215, 8, "the hall's units list");
    if (demo.run.Ok()) s.Click(kFirstCell.x, kFirstCell.y);
    demo.Ask("devstate", "devstate: ", [](const std::string& l) { return ReadDevState(l).jobs + ReadDevState(l).orders >= 1; },
             "the hall's first order");
    // Buildings go up in a fifth of their time. The robot's item, its
    // list's first building (a hall), and the ghost moved with the pointer
    // to cell (58, 47) east of the base, where a click orders it.
    demo.Ask("buildingtime 20\ndevstate", "devstate: ", window_run::Has("devstate: "), "the building time");
    panel = s.Grab();
    if (demo.run.Ok()) s.Click(kRobotItem.x, kRobotItem.y);
    s.MoveTo(kRest.x, kRest.y);
    Changed(demo, panel, 520, 165, 120, 215, 8, "the robot's buildings list");
    if (demo.run.Ok()) s.Click(kFirstCell.x, kFirstCell.y);
    demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 1,"), "the hall's placement", 30);
    int px = 0, py = 0;
    place_ghost::Ghost ghost;
    const bool found = demo.run.Ok() && place_ghost::Seek([&](int x, int y) {
      s.MoveTo(x, y);
      const std::string from = "from (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      return demo.Ask("ic_placement", "ic_placement: ", window_run::Has(from), "the ghost's cell", 30);
    }, 58, 47, 320, 240, &px, &py, &ghost);
    if (!found || !ghost.valid) demo.run.Fail("the hall's ghost green at (58, 47)");
    if (demo.run.Ok()) s.Click(px, py);
    if (demo.run.Ok())
      demo.run.Step("the hall's order", [&] { return demo.run.Logged("placement: order 137 for HallN at cell (58, 47)"); },
                    30);
    // The panel goes back to the first hall: its list stays open.
    panel = s.Grab();
    s.MoveTo(kRest.x, kRest.y);
    if (demo.run.Ok()) s.Click(kHallItem.x, kHallItem.y);
    s.MoveTo(kRest.x, kRest.y);
    Changed(demo, panel, 520, 165, 120, 215, 8, "the hall's units list again");
    // The game runs fast until the tank is out and the robot's hall stands.
    demo.Ask("fastforward 20\ndevstate", "devstate: ", [&](const std::string&) {
      return demo.run.Logged(" made TankN ") && demo.run.Logged("announcer: translateTalkDescriptionBuildingComplete");
    }, "the tank made and the hall built", 300);
    // The second order, taken by the hall.
    if (demo.run.Ok()) s.Click(kFirstCell.x, kFirstCell.y);
    s.MoveTo(kRest.x, kRest.y);
    demo.Ask("devstate", "devstate: ", [](const std::string& l) { return ReadDevState(l).jobs + ReadDevState(l).orders >= 1; },
             "the hall's second order");
    // The state just before the deletion; the constructor (the game waits
    // while it is open): the design's tile, Delete; the state once the game
    // ran on.
    before = demo.Ask("devstate", "devstate: ", window_run::Has("halls [("), "the state before the deletion");
    if (OpenConstructor(demo)) {
      const Spot tile = Control(2250), del = Control(1018);
      s.Click(tile.x, tile.y);
      s.Click(del.x, del.y);
    }
    CloseConstructor(demo);
    // A few rounds of the script's answers: the deletion's command has run.
    for (int i = 0; i < 3; ++i) demo.Ask("devstate", "devstate: ", window_run::Has("halls [("), "the game on");
    after = demo.Ask("devstate", "devstate: ", window_run::Has("halls [("), "the state after the deletion");
    // The first research of the tree; its run needs the ticks only.
    demo.Ask("addresearch ResArmourN\nfastforward 20\ndevstate", "devstate: ", [&](const std::string&) {
      return demo.run.Logged("upgrade: ");
    }, "the research's upgrade", 300);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();

  // One unit of the design was made and announced; the second never was.
  const std::string made = " made TankN with DesignCannonN, DesignKitN";
  const size_t first = log.find(made);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(made, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("announcer: translateTalkDescriptionUnitReady", first), std::string::npos) << log;
  // The robot's hall, placed by the pointer, is announced when it stands.
  EXPECT_NE(log.find("announcer: translateTalkDescriptionBuildingComplete"), std::string::npos) << log;

  // Deleting the design dropped the hall's job and gave back what it had
  // collected: the states logged just before and after the deletion.
  const DevState was = ReadDevState(before), is = ReadDevState(after);
  ASSERT_GE(was.jobs + was.orders, 1) << before;
  EXPECT_EQ(is.jobs + is.orders, was.jobs + was.orders - 1) << before << "\n" << after;
  EXPECT_GT(is.resources[0] + is.resources[1] + is.resources[2], was.resources[0] + was.resources[1] + was.resources[2])
      << before << "\n" << after;

  // The research's next tank record reaches the North's tanks on the map:
  // the level's, the demo's and the one the hall made.
  std::smatch upgrade;
  ASSERT_TRUE(std::regex_search(log, upgrade, std::regex(R"(upgrade: (\d+) objects of player 0 take TankN2)"))) << log;
  EXPECT_GE(std::stoi(upgrade[1]), 3) << upgrade[0];
}

}  // namespace production_news_run_test
