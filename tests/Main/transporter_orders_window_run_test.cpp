// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: a soldier boards the player's transporter on a
// click; the transporter selected, its unload-there button and a click on
// open ground send it there, where it sets down and lets him out; its fetch
// button and a click on another soldier send it to him, and he boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace transporter_orders_window_run_test {

using program_run::Number;
using skirmish_window::Answers;
using skirmish_window::OrderSlot;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// Where the view shows the objects made at the South's start: the soldier
// at cell (212, 43), the transporter at (216, 42), the soldier to fetch at
// (208, 44); open ground at cell (216, 48).
constexpr Point kSoldier{321, 331};
constexpr Point kTransporter{383, 408};
constexpr Point kOther{266, 268};
constexpr Point kGround{490, 330};
constexpr Point kFree{470, 230};
const char kUnits[] = R"(player 1 has units (\d+))";

TEST(TransporterOrdersWindowRun, ItUnloadsWhereSentAndFetchesASoldierOnItsButtons) {
  Skirmish game("transporter_orders");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:createobject SoldierS 212 43 0 0\n121:createobject TransporterS 216 42 0 0\n"
             "122:createobject SoldierS 208 44 0 0\n");
  xsession::Session& s = *game.session;
  auto units = [&](int n, const char* what) {
    return game.Ask("devstate", "devstate: ", [n](const std::string& l) { return Number(l, kUnits) == n; }, what);
  };
  int start = -1;
  std::string landCursor, landed, fetchCursor, fetched;
  program_run::Frame unloaded, boarded;
  if (game.run.Ok()) {
    start = Number(game.Ask("devstate", "devstate: ", Has("player 1 has units "), "the units"), kUnits);
    // The soldier, then the transporter: he boards it.
    s.Click(kSoldier.x, kSoldier.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x202025 "), "the soldier selected");
    game.Pause(kFree);
    s.Click(kTransporter.x, kTransporter.y);
    units(start - 1, "the soldier aboard");
    // The selection passed to the transporter: its unload-there button,
    // then open ground, where the cursor offers the order: it drives there
    // and lets him out.
    game.Ask("devselection", "devselection: ", Has("devselection: 0x8002025 "), "the transporter selected");
    game.Pause(kFree);
    s.Click(OrderSlot(7).x, OrderSlot(7).y);
    landCursor = game.CursorAt(kGround, Has("order 62 "), "the unload-there cursor");
    s.Click(kGround.x, kGround.y);
    game.Ask("devstate", "devstate: ", [&](const std::string& l) { return Number(l, kUnits) == start - 1; },
             "the soldier still aboard on the way");
    landed = units(start, "the soldier out at the point");
    game.Watch({kGround, Point{kGround.x - 15, kGround.y}, Point{kGround.x + 15, kGround.y},
                Point{kGround.x, kGround.y - 12}, Point{kGround.x, kGround.y + 12}},
               [](const Answers& a) { return Skirmish::Shows(a, "object class 0x8002025 of player 1,"); },
               "the transporter at the point");
    s.MoveTo(kFree.x, kFree.y);
    game.Pause(kFree);
    unloaded = s.Grab();
    // Its fetch button, then the other soldier: it goes to him and he
    // boards.
    s.Click(OrderSlot(8).x, OrderSlot(8).y);
    fetchCursor = game.CursorAt(kOther, Has("order 63 "), "the fetch cursor");
    s.Click(kOther.x, kOther.y);
    fetched = units(start - 1, "the other soldier fetched");
    s.MoveTo(kFree.x, kFree.y);
    game.Pause(kFree);
    boarded = s.Grab();
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  EXPECT_GT(start, 0);
  EXPECT_NE(landCursor.find("object class 0x0 "), std::string::npos) << landCursor;
  EXPECT_NE(fetchCursor.find("object class 0x202025 of player 1,"), std::string::npos) << fetchCursor;
  window_run::Save(unloaded, "transporter_unloaded.png");
  window_run::Save(boarded, "transporter_fetched.png");
  ASSERT_EQ(unloaded.width, 640u);
  kept_image::ExpectMatches(program_run::BoxDownscale(unloaded.bgra, unloaded.width, 380, 250, 220, 160, 70, 70), 70,
                            "transporter_unloaded_box.png", "tests/Main/golden/transporter_unloaded.png", 6.0, 20,
                            true);
}

}  // namespace transporter_orders_window_run_test
