// A skirmish of the South in a real window on an X server (Xvfb), played
// with real pointer events: the person opens the build panel's orbital
// list (its first item) and queues two bomb pits from it, each placed with
// a click on the map. The pit's cell counts 2 and shows the first one's
// payment as a bar, which grows while the player pays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace orbital_list_run_test {

using program_run::Frame;
using skirmish_window::Point;
using skirmish_window::Skirmish;
using window_run::Has;

// On the 640 x 480 screen while the view looks at the South's start: the
// build panel's orbital item, the orbital list's bomb pit (its second cell,
// after the silo) and the top left corner of that cell.
constexpr Point kOrbitalItem{540, 420};
constexpr Point kPitItem{580, 190};
constexpr Point kPitCell{556, 168};

// The pit's cell, 44 pixels square.
std::vector<uint32_t> Cell(const Frame& f) {
  return program_run::BoxDownscale(f.bgra, 640, kPitCell.x, kPitCell.y, 44, 44, 44, 44);
}

// The pixels of the payment bar's green part.
int Filled(const std::vector<uint32_t>& cell) {
  int n = 0;
  for (const uint32_t p : cell) n += ((p >> 8) & 0xFF) > 0xD0 && ((p >> 16) & 0xFF) < 0xA0 && (p & 0xFF) < 0xC0;
  return n;
}

// The white pixels of the count label, right of the middle of the cell
// near its bottom.
int CountLabel(const std::vector<uint32_t>& cell) {
  int n = 0;
  for (int y = 24; y < 36; ++y)
    for (int x = 28; x < 40; ++x) {
      const uint32_t p = cell[size_t(y) * 44 + size_t(x)];
      n += (p & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) > 200;
    }
  return n;
}

TEST(OrbitalListRun, TheOrbitalListCountsQueuedBombPitsAndShowsTheFirstOnesPayment) {
  Skirmish game("orbital_list_run");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Paid sites take ten times their build time (the pit 1,200 ticks), so
  // that the bar is seen growing.
  game.Start("120:buildingtime 1000\n");
  xsession::Session& s = *game.session;
  // The pointer moved until the placement's ghost stands valid on the cell
  // (about 19 pixels right and 13 down a cell east, 19 right and 13 up a
  // cell south), then a click orders the building there.
  auto placeAt = [&](int cellX, int cellY, int px, int py) {
    for (int i = 0; i < 8 && game.run.Ok(); ++i) {
      s.MoveTo(px, py);
      const std::string from = "from (" + std::to_string(px) + ", " + std::to_string(py) + ")";
      const std::string line = game.Ask("ic_placement", "ic_placement: ", Has(from), "the ghost's cell", 20);
      int x = 0, y = 0;
      if (std::sscanf(line.c_str() + std::min(line.find("cell ("), line.size()), "cell (%d, %d)", &x, &y) != 2) break;
      if (x == cellX && y == cellY && line.find(", valid,") != std::string::npos) {
        s.Click(px, py);
        return;
      }
      px += (cellX - x) * 19 + (cellY - y) * 19;
      py += (cellX - x) * 13 - (cellY - y) * 13;
    }
    game.run.Fail("a pit's place");
  };

  Frame early, later;
  if (game.run.Ok()) {
    int orders = 0;
    for (const Point& cell : {Point{205, 48}, Point{209, 48}}) {
      // The orbital item, then the pit in its list.
      s.Click(kOrbitalItem.x, kOrbitalItem.y);
      s.Click(kPitItem.x, kPitItem.y);
      game.Ask("ic_placement", "ic_placement: ", Has("state 1,"), "the pit's placement", 20);
      placeAt(cell.x, cell.y, 280 + (cell.x - 205) * 19, 190 + (cell.x - 205) * 13);
      ++orders;
      game.run.Step("the pit's order", [&] {
        return program_run::LinesWith(game.run.Log(), "placement: order 137 for BombPitS").size() >= size_t(orders);
      }, 20);
    }
    // The list shows both: the pit's cell counts 2 and its bar has started;
    // later it is longer.
    s.MoveTo(300, 120);
    game.run.Step("the first pit's payment", [&] {
      early = s.Grab();
      return early.width == 640u && Filled(Cell(early)) > 0;
    }, 60);
    game.run.Step("the payment going on", [&] {
      later = s.Grab();
      return later.width == 640u && Filled(Cell(later)) > Filled(Cell(early)) + 6;
    }, 120);
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log;
  // Both queued as paid sites, neither built yet.
  EXPECT_EQ(program_run::LinesWith(log, "placement: order 137 for BombPitS").size(), 2u) << log;
  // Both pictures show the count 2.
  EXPECT_GT(CountLabel(Cell(early)), 10);
  EXPECT_GT(CountLabel(Cell(later)), 10);
  kept_image::ExpectMatches(Cell(early), 44, "orbital_cell_early.png", "tests/Main/golden/orbital_cell_early.png", 5.0,
                            20, true);
  kept_image::ExpectMatches(Cell(later), 44, "orbital_cell_later.png", "tests/Main/golden/orbital_cell_later.png", 5.0,
                            20, true);
}

}  // namespace orbital_list_run_test
