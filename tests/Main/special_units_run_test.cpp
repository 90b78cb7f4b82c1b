// A skirmish in a real window on an X server (Xvfb) at 640 x 480, where the
// local player (the South, start at 215, 40) has every unit kind of the
// demo races standing in its base beside a guard post and a laser pad. The
// orders are given with real pointer and key events: a click selects a
// unit, a click on a target gives the order the cursor shows, a key gives a
// panel order.
// A soldier enters the guard post; the hero picks up the land mine of the
// start kit and lays it again elsewhere; one cloner is cloned and another
// turned into two twins. Before all that an agent is hired on the agents
// panel and placed on the map with a click, and the soldier driving a scout
// car leaves it, and the car turns neutral. At the end a hall put up east of
// the base makes a scout car, ordered from its units list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace special_units_run_test {

using program_run::Number;
using window_run::Has;
using window_run::HasNot;

TEST(SpecialUnitsRun, EveryKindStandsInTheBaseAndTakesItsOrdersFromClicksAndKeys) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco")) GTEST_SKIP() << "demo data not built";
  skirmish_window::Skirmish sk("special_units_run");
  if (const std::string why = sk.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The kit (with its armed land mine at 210, 43) stands at game tick 60.
  // The view looks at the local start: at 640 x 480 the soldier stands at
  // (321, 331), the guard post at (416, 318), the hero at (266, 268), the
  // mine at (282, 309), the cloners at (383, 408) and (462, 383), the tank
  // at about (283, 388), the plane at about (336, 383); the agents panel's
  // first offer is its top left icon (16, 45). The computer players are
  // off, so the person's bid on the first offer stands.
  ASSERT_TRUE(sk.Start("120:createobject SoldierS 212 43 0 0\n121:createobject HeroS 208 44 0 0\n"
                       "122:createobject HackerN 206 47 0 0\n123:createobject SupplierS 204 44 0 0\n"
                       "124:createobject TransporterS 206 41 0 0\n125:createobject LaserN 213 50 0 0\n"
                       "126:createobject ClonerS 216 42 0 0\n127:createobject ClonerS 217 45 0 0\n"
                       "128:createobject GuardPostS 214 46 0 0\n129:createobject LaserPadN 216 52 0 0\n"
                       "130:createobject TwinS 210 48 0 0\n"
                       // The race's armed tank beside the unarmed vehicles, and
                       // a plane (made without an airfield, it stays on the
                       // ground).
                       "131:createobject TankS 213 40 0 0\n132:createobject JetN 217 39 0 0\n"
                       // The South's air transporter, hovering at about (223, 192).
                       "133:createobject AirTransporterS 206 44 0 0\n"
                       // A scout car driven by its soldier, at (490, 330).
                       "150:createobject ScoutS 216 48 0 0\n"
                       // A hall and a power plant east of the base.
                       "151:createobject HallS 222 36 0 0\n152:createobject PowerPlantS 226 39 0 0\n"))
      << sk.run.Failed();
  xsession::Session& s = *sk.session;
  using skirmish_window::Point;
  auto any = [](const std::string&) { return true; };
  std::vector<std::string> states, cursors, selections;
  auto state = [&](const std::function<bool(const std::string&)>& ok, const char* what) {
    states.push_back(sk.Ask("devstate", "devstate: ", ok, what));
  };
  const std::string units = R"(player 1 has units (\d+))";
  auto unitsAre = [&units](int n) { return [&units, n](const std::string& l) { return Number(l, units) == n; }; };
  // An attempt made again until it answers true (at most `seconds`).
  auto again = [&](const char* what, const std::function<bool()>& attempt, double seconds) {
    bool done = false;
    sk.run.Step(what, [&] { return done || (done = attempt()); }, seconds);
  };
  // The hired spy's contract runs out within the run: the question whether
  // to prolong it holds the game until it is answered ("No" at (358, 197)).
  auto answerContract = [&] {
    const std::string shown = sk.Ask("ui_report", "ui_report: ", any, "the windows");
    if (shown.find(", question \"The contract of ") == std::string::npos) return;
    s.Click(358, 197);
    sk.Ask("ui_report", "ui_report: ", HasNot(", question \""), "the contract's question answered");
  };
  // The state once `ok` takes it, the contract's question answered while
  // it is waited for (on a loaded machine more of the game passes in each
  // wait, and the question comes earlier among the steps).
  auto stateAnswering = [&](const std::string& lines, const std::function<bool(const std::string&)>& ok,
                            const char* what) {
    std::string line;
    again(what, [&] {
      answerContract();
      line = sk.Ask(lines, "devstate: ", any, what);
      return ok(line);
    }, 240);
    states.push_back(line);
  };
  program_run::Frame base;
  if (sk.run.Ok()) {
    base = s.Grab();
    state(any, "the base");
    // The bid on the first offer; the agent arrives 240 ticks later (a
    // click while the bid stands does nothing), then waits for its place:
    // a click on free ground places it (nothing is selected meanwhile).
    for (int i = 0; i < 3; ++i) {
      s.Click(16, 45);
      sk.Ask("devstate", "devstate: ", any, "the bid");
    }
    sk.Ask("fastforward 20\ndevstate", "devstate: ", any, "the bid's wait");
    again("the agent placed", [&] {
      s.Click(330, 200);
      const std::string line = sk.Ask("devstate", "devstate: ", any, "the agent's wait");
      return Number(line, R"(agentunits (\d+))") == 1;
    }, 300);
    state(any, "the agent on the map");
  }
  if (sk.run.Ok()) {
    // The scout car selected, its leave key: its soldier steps out.
    s.Click(490, 330);
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x2025 "), "the scout car"));
    s.Key("e");
    selections.push_back(sk.Ask("devselection", "devselection: ", Has("devselection: 0x202025 "), "its soldier out"));
    cursors.push_back(sk.CursorAt(Point{490, 330}, Has("object class 0x2025 of player 0,"), "the empty car"));
    state(any, "the car neutral");
  }
  if (sk.run.Ok()) {
    const int start = Number(states.back(), units);
    // The soldier into the guard post.
    s.Click(321, 331);
    cursors.push_back(sk.CursorAt(Point{416, 318}, Has("order 43 "), "the enter order"));
    s.Click(416, 318);
    // The hero to the mine, which it picks up.
    s.Click(266, 268);
    cursors.push_back(sk.CursorAt(Point{282, 309}, Has("order 55 "), "the pick-up"));
    s.Click(282, 309);
    stateAnswering("devstate", unitsAre(start - 1), "the soldier inside");
    sk.Ask("fastforward 20\ndevstate", "devstate: ", any, "the hero's walk");
    cursors.push_back(sk.CursorAt(Point{282, 309}, HasNot("order 55 "), "the mine picked up"));
    // Its mine key, then a click on free ground lays the mine there. The
    // contract's question may come meanwhile and holds the game until
    // answered.
    answerContract();
    s.Key("n");
    s.Click(240, 330);
    std::string laid;
    again("the mine laid", [&] {
      answerContract();
      laid = sk.CursorAt(Point{240, 330}, any, "the cursor at the mine");
      return laid.find("order 55 ") != std::string::npos;
    }, 240);
    cursors.push_back(laid);
  }
  if (sk.run.Ok()) {
    // A clone of the first cloner, then the second turned into twins.
    answerContract();
    s.Click(383, 408);
    state(any, "the cloner selected");
    const int before = Number(states.back(), units);
    s.Key("c");
    stateAnswering("devstate", unitsAre(before + 1), "the clone");
    answerContract();
    s.Click(462, 383);
    sk.Ask("devselection", "devselection: ", Has("devselection: 0x"), "the second cloner");
    s.Key("v");
    stateAnswering("fastforward 20\ndevstate", unitsAre(before + 2), "the twins");
  }
  if (sk.run.Ok()) {
    // The hall and the power plant east of the base: the panel's hall item
    // (580, 460) opens its units list, whose scout car (540, 270: after
    // the tank, the harvester, the build robot and the others) is ordered.
    answerContract();
    state(any, "before the scout car");
    const int before = Number(states.back(), units);
    s.Click(580, 460);
    sk.Ask("devstate", "devstate: ", any, "the hall's list");
    s.Click(540, 270);
    s.MoveTo(300, 120);
    stateAnswering("fastforward 20\ndevstate", unitsAre(before + 1), "the scout car made");
  }
  const std::string log = sk.Finish();
  // The base as the run began (kept whatever the later steps did).
  ASSERT_EQ(base.width, 640u) << sk.run.Failed();
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(base, "special_units_frame.png");
  // The whole window: the base with every kind standing in it.
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(base.bgra, base.width, 0, 0, 640, 480, 160, 120), 160, 120,
                                "special_units_base.png", "tests/Main/golden/special_units_base.png", 6.0, 20, true);
  ASSERT_TRUE(sk.run.Ok()) << sk.run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  ASSERT_EQ(states.size(), 9u) << log;
  ASSERT_EQ(cursors.size(), 5u) << log;
  ASSERT_EQ(selections.size(), 2u) << log;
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
  EXPECT_NE(log.find("production: design -1 made ScoutS"), std::string::npos) << log;
  EXPECT_EQ(Number(states[8], units), Number(states[7], units) + 1) << states[8];
}

}  // namespace special_units_run_test
