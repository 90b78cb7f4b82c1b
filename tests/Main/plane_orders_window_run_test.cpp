// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: a North jet made without an airfield is selected
// with a click, the cursor over the player's airfield offers the landing
// order, and its land button and a click on the airfield send it there: it
// flies down onto a slot, parks and refuels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace plane_orders_window_run_test {

using program_run::Number;
using skirmish_window::Answers;
using skirmish_window::OrderSlot;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// Where the view shows the objects made near the South's start: the
// airfield at cell (214, 47), the jet in the air above cell (208, 44).
constexpr Point kAirfield{432, 311};
constexpr Point kJet{270, 200};
constexpr Point kFree{470, 230};
const char kFuel[] = R"( fuel (\d+) of )";
const char kJetClass[] = "object class 0x1002025 of player 1,";

TEST(PlaneOrdersWindowRun, AJetLandsAtTheAirfieldClickedAfterItsLandButton) {
  Skirmish game("plane_orders");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:createobject AirfieldN 214 47 0 0\n121:createobject JetN 208 44 0 0\n");
  xsession::Session& s = *game.session;
  std::string selected, clickCursor, buttonCursor, parked;
  program_run::Frame landed;
  if (game.run.Ok()) {
    // The jet, found where the cursor shows it in the air and clicked there
    // (again until it is selected).
    for (int tries = 0; tries < 5 && selected.empty(); ++tries) {
      const Point jet = game.Find(kJet, 60, 10, kJetClass, "the jet under the cursor");
      if (jet.x < 0) break;
      s.Click(jet.x, jet.y);
      game.Pause(kFree);
      const std::string line = game.Ask("devselection", "devselection: ", Has("devselection: "), "the selection");
      if (line.find("devselection: 0x1002025 ") != std::string::npos) selected = line;
    }
    // Over the airfield the cursor offers the landing; its land button
    // gives the order with the click on the airfield.
    const Point field = game.Find(kAirfield, 30, 10, "object class 0x1025 of player 1,", "the airfield");
    if (!selected.empty() && field.x >= 0) {
      clickCursor = game.CursorAt(field, Has("order 57 "), "the landing cursor over the airfield");
      s.MoveTo(kFree.x, kFree.y);
      game.Pause(kFree);
      s.Click(OrderSlot(1).x, OrderSlot(1).y);
      buttonCursor = game.CursorAt(field, Has("order 57 "), "the land button's cursor");
      s.Click(field.x, field.y);
      s.MoveTo(kFree.x, kFree.y);
      // Parked once it refuels there (more fuel than when it first stood
      // at its slot).
      int fuel = -1;
      parked = game.Ask("devselection", "devselection: ", [&](const std::string& l) {
        if (l.find(" at its airfield 1 ") == std::string::npos) return false;
        const int now = Number(l, kFuel);
        if (fuel < 0) fuel = now;
        return now > fuel;
      }, "the jet parked at the airfield, refuelling", 240);
      landed = s.Grab();
    }
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  ASSERT_FALSE(selected.empty()) << "the jet was not selected";
  EXPECT_NE(selected.find(" at its airfield 0"), std::string::npos) << selected;
  EXPECT_NE(clickCursor.find("object class 0x1025 of player 1,"), std::string::npos) << clickCursor;
  EXPECT_NE(buttonCursor.find("object class 0x1025 of player 1,"), std::string::npos) << buttonCursor;
  EXPECT_NE(parked.find("devselection: 0x1002025 "), std::string::npos) << parked;
  window_run::Save(landed, "plane_landed.png");
  // The airfield with the jet on its first slot, below the jet's status
  // bars (its fuel bar grows while it refuels).
  ASSERT_EQ(landed.width, 640u);
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(landed.bgra, landed.width, 380, 298, 140, 56, 70, 28), 70,
                                28, "plane_landed_box.png", "tests/Main/golden/plane_landed.png", 6.0, 20, true);
}

}  // namespace plane_orders_window_run_test
