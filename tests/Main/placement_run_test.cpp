// The demo in a real window, the building placement worked with the real
// pointer: a power plant taken from the robot's buildings list shows its
// ghost green on a free place and red on the base's power plant, a click on
// the taken place keeps the placement on and one on the free place gives
// the order; a mine's ghost carries its range ring, drawn on the ground, and
// a right click ends its placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace placement_run_test {

using placement_window::ListCell;
using placement_window::Point;
using placement_window::PointerOnCell;
using program_run::Frame;

// Pixels of the rectangle where one channel clearly leads the other two.
int CountTinted(const Frame& f, int channel, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  int n = 0;
  for (uint32_t y = top; y < top + h && y < f.height; ++y)
    for (uint32_t x = left; x < left + w && x < f.width; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int c[3] = {p[2], p[1], p[0]};  // r, g, b
      const int other = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
      if (c[channel] > 120 && c[channel] > other + 60) ++n;
    }
  return n;
}

// The robot's buildings list, sorted by type: the hall, the airfield, the
// mine, the laser post, the power plant, the wall.
constexpr int kMineCell = 2, kPlantCell = 4;

// The placement of the list's cell `cell` started by a click on it (given
// again while the placement does not start); its "ic_placement" answer.
std::string StartPlacement(demo_window::Demo& demo, int cell) {
  if (!placement_window::RobotList(demo)) return "";
  const Point p = ListCell(cell);
  demo.session->Click(p.x, p.y);
  return demo.Ask("ic_placement", "ic_placement: ", window_run::HasNot("state 0,"), "the placement");
}

// The frame once the program has drawn what it answered with the pointer at
// `p` (the answer to "ic_placement" there).
Frame FrameAt(demo_window::Demo& demo, Point p, std::string* answer) {
  *answer = placement_window::PlacementAt(demo, p.x, p.y, "the ghost drawn");
  return demo.session->Grab();
}

TEST(PlacementRun, TheGhostIsGreenOnAFreePlaceRedOnATakenOneAndTheConfirmOrders) {
  demo_window::Demo demo("placement_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const uint32_t left = 400, top = 60, w = 160, h = 160;
  Frame green, red;
  std::string onFree, onPlant, afterTaken, afterOrder, rings, mine, cancelled;
  // The mission's tank stays where it starts, unselected, as in the demo's
  // first game seconds.
  if (demo.Mission({{"PICK_TICK", "1000000"}}) && demo.Start() && placement_window::PanelShown(demo)) {
    StartPlacement(demo, kPlantCell);
    // Cell (58, 47) is free flat ground east of the north base; (53, 42) is
    // its power plant.
    const Point free = PointerOnCell(demo, {58, 47}, {460, 150}, "the ghost on (58, 47)");
    green = FrameAt(demo, free, &onFree);
    const Point plant = PointerOnCell(demo, {53, 42}, free, "the ghost on (53, 42)");
    FrameAt(demo, plant, &onPlant);
    // The pointer rests on the base's plant: its label comes up beside the
    // ghost.
    red = placement_window::Settled(demo, left, top, w, h, "the plant's label over the red ghost",
                                    [](const Frame& f) { return program_run::CountBright(f, 330, 155, 180, 70) > 100; });
    // The click on the plant is taken and leaves the placement on; the one
    // on the free place gives the order and ends it.
    demo.session->Click(plant.x, plant.y);
    afterTaken = placement_window::PlacementAt(demo, plant.x, plant.y, "the placement after the click on the plant");
    const Point again = PointerOnCell(demo, {58, 47}, free, "the ghost on (58, 47) again");
    demo.session->Click(again.x, again.y);
    demo.run.Step("the order", [&] { return demo.run.Logged("placement: order 137 for PowerPlantN at cell (58, 47)"); },
                  120);
    afterOrder = demo.Ask("ic_placement", "ic_placement: ", window_run::Has(""), "the placement after the order");
    // A mine's range (value 111) follows its ghost as the race's range ring,
    // the demo's marker model of kind 19; the plant has no ring model.
    StartPlacement(demo, kMineCell);
    placement_window::PlacementAt(demo, again.x, again.y + 8, "the mine's ghost");
    const Point beside = PointerOnCell(demo, {58, 47}, again, "the mine's ghost on (58, 47)");
    mine = placement_window::PlacementAt(demo, beside.x, beside.y, "the mine's ghost on the plant's site");
    rings = demo.Ask("ic_rings", "ic_rings: ", window_run::Has(""), "the mine's rings");
    // A right click ends the placement.
    demo.session->Click(beside.x, beside.y, 3);
    cancelled = demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 0,"), "the placement ended");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(onFree.find("state 1, cell (58, 47), valid,"), std::string::npos) << onFree;
  EXPECT_NE(onPlant.find("state 1, cell (53, 42), not valid,"), std::string::npos) << onPlant;
  EXPECT_NE(afterTaken.find("state 1,"), std::string::npos) << afterTaken;
  EXPECT_NE(afterOrder.find("state 0,"), std::string::npos) << afterOrder;
  EXPECT_EQ(log.find("placement: order 137 for PowerPlantN at cell (53, 42)"), std::string::npos);
  EXPECT_NE(mine.find("state 1, cell (58, 47), "), std::string::npos) << mine;
  EXPECT_NE(rings.find("ic_rings: 1 follow"), std::string::npos) << rings;
  EXPECT_NE(cancelled.find("state 0,"), std::string::npos) << cancelled;

  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(green, "placement_green_frame.png");
    window_run::Save(red, "placement_red_frame.png");
  }
  // The ghost stands right of the screen's middle, above the plant; the
  // buildings list and the plant's label cover most of the red one.
  ASSERT_EQ(green.width, 640u);
  ASSERT_EQ(red.width, 640u);
  EXPECT_GT(CountTinted(green, 1, left, top, w, h), 1200);
  EXPECT_LT(CountTinted(green, 0, left, top, w, h), 80);
  EXPECT_GT(CountTinted(red, 0, left, top, w, h), 250);
  EXPECT_LT(CountTinted(red, 1, left, top, w, h), 80);
  // The plant's ghost has no ring: nothing green on the ground below and
  // left of it.
  EXPECT_LT(CountTinted(green, 1, 340, 180, 96, 96), 5);
  kept_image::ExpectMatches(program_run::BoxDownscale(green.bgra, green.width, left, top, w, h, 48, 48), 48,
                            "placement_green.png", "tests/Main/golden/placement_green.png", 6.0, 20, true);
  // The minimap window at the top right: the base's building marks and the
  // camera's footprint outlined in white to pale blue (it pulses).
  const uint32_t mapLeft = 528, mapTop = 20, mapSide = 96;
  int32_t white = 0;
  for (uint32_t y = mapTop; y < mapTop + mapSide; ++y)
    for (uint32_t x = mapLeft; x < mapLeft + mapSide && x < green.width; ++x) {
      const uint8_t* p = &green.bgra[(size_t(y) * green.width + x) * 4];
      white += p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
  EXPECT_GT(white, 6);
  kept_image::ExpectMatches(program_run::BoxDownscale(green.bgra, green.width, mapLeft, mapTop, mapSide, mapSide, 96, 96),
                            96, "placement_minimap.png", "tests/Main/golden/placement_minimap.png", 12.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(red.bgra, red.width, left, top, w, h, 48, 48), 48,
                            "placement_red.png", "tests/Main/golden/placement_red.png", 6.0, 20, true);
}

// The mine's range ring (ten cells) is a chain effect: its marks lie on the
// ground around the ghost, under the level's fog, and the near side of the
// circle runs below the base's buildings. A right click ends the placement
// and the ring goes.
TEST(PlacementRun, AMinesRangeRingIsDrawnOnTheGroundAroundItsGhost) {
  demo_window::Demo demo("range_ring_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame ring, none;
  std::string at, rings, ended;
  // The mission's tank stays where it starts, unselected, as in the demo's
  // first game seconds.
  if (demo.Mission({{"PICK_TICK", "1000000"}}) && demo.Start() && placement_window::PanelShown(demo)) {
    StartPlacement(demo, kMineCell);
    const Point p = PointerOnCell(demo, {58, 47}, {460, 150}, "the mine's ghost on (58, 47)");
    ring = FrameAt(demo, p, &at);
    rings = demo.Ask("ic_rings", "ic_rings: ", window_run::Has(""), "the mine's rings");
    demo.session->Click(p.x, p.y, 3);
    ended = demo.Ask("ic_placement", "ic_placement: ", window_run::Has("state 0,"), "the placement ended");
    none = demo.session->Grab();
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(at.find("state 1, cell (58, 47), valid,"), std::string::npos) << at;
  EXPECT_NE(rings.find("ic_rings: 1 follow"), std::string::npos) << rings;
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(ring, "range_ring_frame.png");
    window_run::Save(none, "range_ring_none_frame.png");
  }
  ASSERT_EQ(ring.width, 640u);
  ASSERT_EQ(none.width, 640u);
  // Below and left of the ghost the ring's green marks cross the ground;
  // without the placement nothing there is green.
  const uint32_t left = 340, top = 180, side = 96;
  EXPECT_GT(CountTinted(ring, 1, left, top, side, side), 60);
  EXPECT_LT(CountTinted(none, 1, left, top, side, side), 5);
  // The box also holds the base's moving units, which stand elsewhere on a
  // loaded machine (up to 7 % of its pixels off).
  kept_image::ExpectMatches(program_run::BoxDownscale(ring.bgra, ring.width, left, top, side, side, side, side), side,
                            "range_ring.png", "tests/Main/golden/range_ring.png", 6.0, 12, true);
}

}  // namespace placement_run_test
