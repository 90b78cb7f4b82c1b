// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the person plays the North (through the
// local-player switch) with its tracks research done, and has a North build
// robot put up a foundation from its buildings list and then a power
// storey on it: the storey's ghost over the foundation stands on top of it,
// and the storey is raised there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace stack_window_run_test {

using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// The view at the South's start: the robot made at cell (208, 44), the
// robot list's foundation and storey cells once the wheel has scrolled it
// three rows on, the foundation's cell (211, 48) and free ground.
constexpr Point kRobot{266, 268};
constexpr Point kBaseItem{580, 310};
constexpr Point kStoreyItem{620, 310};
constexpr int kSiteX = 211, kSiteY = 48;
constexpr Point kSite{390, 262};
constexpr Point kFree{470, 230};

TEST(StackWindowRun, ARobotPutsUpAFoundationAndAPowerStoreyOnIt) {
  Skirmish game("stack_window");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The North's robot stands at the South's start, where the view looks;
  // the tracks research (and the engines before it) are done, and
  // buildings go up in a twentieth of their time.
  game.Start("120:localplayer 2\n121:addresearch ResEnginesN\n122:addresearch ResTracksN\n123:buildingtime 5\n"
             "124:createobject BuildRobotN 208 44 0 0\n");
  xsession::Session& s = *game.session;
  // The pointer moved until the placement's ghost stands on the cell
  // (about 19 pixels right and 13 down a cell east, 19 right and 13 up a
  // cell south), then a click orders the building there; the pixel clicked.
  auto placeAt = [&](int cellX, int cellY, Point p) {
    for (int i = 0; i < 10 && game.run.Ok(); ++i) {
      s.MoveTo(p.x, p.y);
      const std::string from = "from (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
      const std::string line = game.Ask("ic_placement", "ic_placement: ", Has(from), "the ghost's cell", 30);
      int x = 0, y = 0;
      if (std::sscanf(line.c_str() + std::min(line.find("cell ("), line.size()), "cell (%d, %d)", &x, &y) != 2) break;
      if (x == cellX && y == cellY && line.find(", valid,") != std::string::npos) {
        s.Click(p.x, p.y);
        return p;
      }
      const int dx = cellX - x, dy = cellY - y;
      p.x += dx * 19 + dy * 19;
      p.y += dx * 13 - dy * 13;
    }
    game.run.Fail("the building's place");
    return p;
  };
  // The label of what stands under the pointer at `p`.
  auto hover = [&](Point p, const std::string& name, const char* what) {
    s.MoveTo(p.x, p.y);
    return game.Ask("ic_hover", "ic_hover: ", Has("ic_hover: \"" + name), what, 240);
  };
  std::string baseLabel, storeyPlacement, storeyLabel;
  program_run::Frame stack;
  Point site = kSite;
  if (game.run.Ok()) {
    // The robot selected by a click shows its list; three turns of the
    // wheel over the list scroll it three rows on, where the fourth row
    // holds the foundation and the storey (items 19 and 20: the computer
    // script this player had takes the silo off its list).
    s.Click(kRobot.x, kRobot.y);
    game.Ask("devselection", "devselection: ", Has("devselection: 0x102025 "), "the robot selected");
    s.MoveTo(kBaseItem.x, kBaseItem.y);
    for (int i = 0; i < 3; ++i) s.Click(kBaseItem.x, kBaseItem.y, 5);
    game.Pause(kFree);
    s.Click(kBaseItem.x, kBaseItem.y);
    game.Ask("ic_placement", "ic_placement: ", Has("state 1,"), "the foundation's placement");
    site = placeAt(kSiteX, kSiteY, kSite);
    game.run.Step("the foundation's order", [&] {
      return game.run.Logged("placement: order 137 for StackBaseN at cell (211, 48) by its requester");
    }, 30);
    baseLabel = hover(site, "Foundation", "the foundation built");
    // The robot stays selected with its list open: the storey, whose ghost
    // over the foundation stands on top of it.
    s.Click(kStoreyItem.x, kStoreyItem.y);
    game.Ask("ic_placement", "ic_placement: ", Has("state 4,"), "the storey's placement", 30);
    s.MoveTo(site.x, site.y);
    storeyPlacement = game.Ask("ic_placement", "ic_placement: ", Has("cell (211, 48), valid,"),
                               "the storey's ghost on the foundation", 30);
    s.Click(site.x, site.y);
    game.run.Step("the storey's order", [&] {
      return game.run.Logged("placement: order 137 for PowerStoreyN at cell (211, 48) by its requester");
    }, 30);
    storeyLabel = hover(Point{site.x, site.y - 12}, "Power storey", "the storey built");
    s.MoveTo(kFree.x, kFree.y);
    game.Pause(kFree);
    stack = s.Grab();
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  // Both stand as the player's buildings: their labels have their
  // descriptions, the storey's its power.
  const size_t base = log.find("ic_hover: \"Foundation\nA foundation for up to three power storeys");
  ASSERT_NE(base, std::string::npos) << baseLabel;
  EXPECT_NE(log.find("Hit points 2000/2000\", object class 0x1025", base), std::string::npos) << log.substr(base, 300);
  const size_t storey = log.find("ic_hover: \"Power storey\nPower for the base", base);
  ASSERT_NE(storey, std::string::npos) << storeyLabel;
  EXPECT_NE(log.find("Power 0 of 60\", object class 0x1025", storey), std::string::npos) << log.substr(storey, 300);
  EXPECT_NE(storeyPlacement.find("state 4, cell (211, 48), valid,"), std::string::npos) << storeyPlacement;
  // The foundation with its storey, the robot beside it.
  ASSERT_EQ(stack.width, 640u);
  const int left = std::clamp(site.x - 80, 0, 480), top = std::clamp(site.y - 100, 0, 320);
  kept_image::ExpectMatches(program_run::BoxDownscale(stack.bgra, 640, left, top, 160, 160, 160, 160), 160,
                            "stack_storey.png", "tests/Main/golden/stack_storey.png", 6.0, 20, true);
}

}  // namespace stack_window_run_test
