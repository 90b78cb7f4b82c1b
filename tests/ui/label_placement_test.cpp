// Tooltip sides and edge placement on a 640 x 480 screen.
#include <gtest/gtest.h>

#include "ui/label_placement.h"

namespace label_placement_test {

TEST(LabelPlacement, SideChoice) {
  struct Case {
    const char* name;
    RECT anchor;
    int32_t w, h, type;
  } cases[] = {
      {"room on the left and above: left-above", {300, 200, 340, 220}, 100, 50, LABEL_ABOVE_LEFT},
      {"no room on the left: right", {50, 200, 90, 220}, 100, 50, LABEL_ABOVE_RIGHT},
      {"no room above: below", {300, 20, 340, 40}, 100, 50, LABEL_BELOW_LEFT},
      {"neither side, centre left: right", {100, 20, 200, 40}, 500, 50, LABEL_BELOW_RIGHT},
      {"neither side, centre right: left", {440, 300, 540, 320}, 500, 50, LABEL_ABOVE_LEFT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.type, ChooseLabelType(c.anchor, c.w, c.h, 640)) << c.name;
}

TEST(LabelPlacement, KeptOnScreen) {
  struct Case {
    const char* name;
    int32_t x, y, type;
    RECT out;
  } cases[] = {
      {"below the pointer", 100, 100, LABEL_BELOW, {100, 124, 200, 174}},
      {"below the pointer at the bottom edge", 100, 470, LABEL_BELOW, {100, 430, 200, 480}},
      {"above-right", 100, 100, LABEL_ABOVE_RIGHT, {100, 50, 200, 100}},
      {"above-left at the top-left corner", 30, 20, LABEL_ABOVE_LEFT, {0, 0, 100, 50}},
      {"below-right at the right edge", 600, 100, LABEL_BELOW_RIGHT, {540, 100, 640, 150}},
      {"below-left", 300, 100, LABEL_BELOW_LEFT, {200, 100, 300, 150}},
  };
  for (const Case& c : cases) {
    const RECT r = PlaceLabel(c.x, c.y, 100, 50, c.type, 24, 640, 480);
    EXPECT_EQ(c.out.left, r.left) << c.name;
    EXPECT_EQ(c.out.top, r.top) << c.name;
    EXPECT_EQ(c.out.right, r.right) << c.name;
    EXPECT_EQ(c.out.bottom, r.bottom) << c.name;
  }
  // Wider than the screen: pinned to the left edge.
  EXPECT_EQ(0, PlaceLabel(300, 0, 700, 10, LABEL_BELOW_RIGHT, 24, 640, 480).left);
}

}  // namespace label_placement_test
