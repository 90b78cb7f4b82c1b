// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the South's air transporter, selected with a
// click, fetches a soldier on its fetch button and a click on him (it flies
// beside him and sets down, and he boards), then flies him to the point
// its unload-there button and a click on open ground give, sets down there
// and lets him out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace air_transporter_window_run_test {

using program_run::Number;
using skirmish_window::Answers;
using skirmish_window::OrderSlot;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// Where the view shows the objects made near the South's start: the
// soldier at cell (208, 44), the air transporter in the air above cell
// (214, 42); open ground at cell (216, 48).
constexpr Point kSoldier{266, 268};
constexpr Point kCarrier{360, 330};
constexpr Point kGround{490, 330};
constexpr Point kFree{470, 230};
const char kUnits[] = R"(player 1 has units (\d+))";
const char kCarrierClass[] = "object class 0x8002025 of player 1,";

TEST(AirTransporterWindowRun, ItSetsDownToFetchASoldierAndToLetHimOutWhereSent) {
  Skirmish game("air_transporter");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:createobject AirTransporterS 214 42 0 0\n122:createobject SoldierS 208 44 0 0\n");
  xsession::Session& s = *game.session;
  auto units = [&](int n, const char* what) {
    return game.Ask("devstate", "devstate: ", [n](const std::string& l) { return Number(l, kUnits) == n; }, what,
                    240);
  };
  int start = -1;
  std::string selected, fetchCursor, fetched, landCursor, landed;
  program_run::Frame unloaded;
  if (game.run.Ok()) {
    start = Number(game.Ask("devstate", "devstate: ", Has("player 1 has units "), "the units"), kUnits);
    for (int tries = 0; tries < 5 && selected.empty(); ++tries) {
      const Point carrier = game.Find(kCarrier, 80, 10, kCarrierClass, "the air transporter under the cursor");
      if (carrier.x < 0) break;
      s.Click(carrier.x, carrier.y);
      game.Pause(kFree);
      const std::string line = game.Ask("devselection", "devselection: ", Has("devselection: "), "the selection");
      if (line.find("devselection: 0x8002025 ") != std::string::npos) selected = line;
    }
    if (!selected.empty()) {
      // Its fetch button, then the soldier: it sets down beside him and he
      // boards.
      s.Click(OrderSlot(8).x, OrderSlot(8).y);
      fetchCursor = game.CursorAt(kSoldier, Has("order 63 "), "the fetch cursor");
      s.Click(kSoldier.x, kSoldier.y);
      s.MoveTo(kFree.x, kFree.y);
      fetched = units(start - 1, "the soldier aboard");
      // Its unload-there button, then open ground: it flies there, sets
      // down and lets him out.
      game.Pause(kFree);
      s.Click(OrderSlot(7).x, OrderSlot(7).y);
      landCursor = game.CursorAt(kGround, Has("order 62 "), "the unload-there cursor");
      s.Click(kGround.x, kGround.y);
      s.MoveTo(kFree.x, kFree.y);
      landed = units(start, "the soldier out at the point");
      game.Pause(kFree);
      unloaded = s.Grab();
    }
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  ASSERT_FALSE(selected.empty()) << "the air transporter was not selected";
  EXPECT_GT(start, 0);
  EXPECT_NE(fetchCursor.find("object class 0x202025 of player 1,"), std::string::npos) << fetchCursor;
  EXPECT_NE(landCursor.find("object class 0x0 "), std::string::npos) << landCursor;
  window_run::Save(unloaded, "air_transporter_unloaded.png");
  // The air transporter set down at the point, the soldier beside it.
  ASSERT_EQ(unloaded.width, 640u);
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(unloaded.bgra, unloaded.width, 430, 290, 100, 70, 50, 35),
                                50, 35, "air_transporter_unloaded_box.png",
                                "tests/Main/golden/air_transporter_unloaded.png", 6.0, 20, true);
}

}  // namespace air_transporter_window_run_test
