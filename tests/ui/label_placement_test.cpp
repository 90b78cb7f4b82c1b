// Tooltip sides and edge placement on a 640 x 480 screen.
#include <gtest/gtest.h>

#include <utility>

#include "ui/label_placement.h"

namespace label_placement_test {

// Checks how a tooltip chooses its side, where it is first placed, how it is resized and how wide
// its text may get. The functions work on plain numbers with the screen size passed in, so no
// window or device is needed. In use the steps build on each other: the chosen type goes into
// placement, and the placed rectangle and the same type go into resizing. The last part of the
// resize test runs that chain, with the width taken from the text limit.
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
  // A label 100 wide cannot stand left of an anchor that ends at x 90, nor one 50 high above an
  // anchor that ends at y 40. When 500 fits on neither side, the anchor's centre decides: 150 is
  // left of the middle at 320 and gives right, 490 gives left.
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
    // The 24 is added only for LABEL_BELOW: y 100 gives top 124. At y 470 the bottom would be 544,
    // so the label moves up to 430. The other types put a corner on the point itself, and
    // above-left at (30, 20) would start at (-70, -30), hence (0, 0).
    const RECT r = PlaceLabel(c.x, c.y, 100, 50, c.type, 24, 640, 480);
    EXPECT_EQ(c.out.left, r.left) << c.name;
    EXPECT_EQ(c.out.top, r.top) << c.name;
    EXPECT_EQ(c.out.right, r.right) << c.name;
    EXPECT_EQ(c.out.bottom, r.bottom) << c.name;
  }
  // Wider than the screen: pinned to the left edge.
  EXPECT_EQ(0, PlaceLabel(300, 0, 700, 10, LABEL_BELOW_RIGHT, 24, 640, 480).left);
}

// A tooltip shown at the pointer with its short text, then grown to its
// long one: near each edge and corner, by each type, it lies whole inside
// the screen, keeping the corner its type faces away from where it can.
TEST(LabelPlacement, ResizedNearEachEdgeStaysInside) {
  struct Case {
    const char* name;
    RECT old;
    int32_t w, h, type;
    RECT out;
  } cases[] = {
      {"grows right from its top-left", {100, 100, 200, 150}, 300, 80, LABEL_BELOW_RIGHT, {100, 100, 400, 180}},
      {"grows left from its top-right", {300, 100, 400, 150}, 300, 80, LABEL_BELOW_LEFT, {100, 100, 400, 180}},
      {"grows up and left from its bottom-right", {300, 300, 400, 350}, 300, 80, LABEL_ABOVE_LEFT,
       {100, 270, 400, 350}},
      {"grows up and right from its bottom-left", {100, 300, 200, 350}, 300, 80, LABEL_ABOVE_RIGHT,
       {100, 270, 400, 350}},
      {"right edge: moved left", {500, 100, 600, 150}, 300, 80, LABEL_BELOW_RIGHT, {340, 100, 640, 180}},
      {"left edge: moved right", {0, 100, 100, 150}, 300, 80, LABEL_BELOW_LEFT, {0, 100, 300, 180}},
      {"top edge: moved down", {300, 0, 400, 50}, 300, 80, LABEL_ABOVE_LEFT, {100, 0, 400, 80}},
      {"bottom edge: moved up", {100, 430, 200, 480}, 300, 80, LABEL_BELOW_RIGHT, {100, 400, 400, 480}},
      {"bottom-right corner", {540, 430, 640, 480}, 300, 80, LABEL_BELOW_RIGHT, {340, 400, 640, 480}},
      {"top-left corner", {0, 0, 100, 50}, 300, 80, LABEL_ABOVE_LEFT, {0, 0, 300, 80}},
      {"as wide as the screen at the right edge", {540, 200, 640, 250}, 640, 80, LABEL_ABOVE_RIGHT,
       {0, 170, 640, 250}},
      {"wider and higher than the screen: its top-left on the screen's", {300, 200, 400, 250}, 700, 500,
       LABEL_BELOW_RIGHT, {0, 0, 700, 500}},
  };
  for (const Case& c : cases) {
    // The kept corner is applied first and the screen edges after it. Above-left from {300, 300,
    // 400, 350} keeps (400, 350), so 300 x 80 starts at (100, 270). Below-left from the left edge
    // would start at 100 - 300 = -200 and is moved to 0. If the label exceeds the screen, the left
    // and top edges win and the rest hangs over.
    const RECT r = ResizeLabel(c.old, c.w, c.h, c.type, 640, 480);
    EXPECT_EQ(c.out.left, r.left) << c.name;
    EXPECT_EQ(c.out.top, r.top) << c.name;
    EXPECT_EQ(c.out.right, r.right) << c.name;
    EXPECT_EQ(c.out.bottom, r.bottom) << c.name;
  }
  // Every type at pointer positions along all four edges: shown, then
  // grown to the widest text the screen allows (a 10-pixel border).
  const int32_t wide = LabelTextWidthLimit(-1, 10, 640) + 10;
  // The limit is 630, so wide is the full 640 and only left 0 can pass. The loop relies on the
  // label types being consecutive numbers from LABEL_BELOW to LABEL_ABOVE_LEFT.
  for (int32_t type = LABEL_BELOW; type <= LABEL_ABOVE_LEFT; ++type)
    for (const auto& [x, y] : {std::pair{0, 240}, std::pair{639, 240}, std::pair{320, 0}, std::pair{320, 479},
                               std::pair{0, 0}, std::pair{639, 479}}) {
      const RECT shown = PlaceLabel(x, y, 120, 40, type, 24, 640, 480);
      const RECT r = ResizeLabel(shown, wide, 60, type, 640, 480);
      // Right and bottom are exclusive, so 640 and 480 still count as inside.
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 640 && r.bottom <= 480)
          << "type " << type << " at " << x << ", " << y << ": " << r.left << ", " << r.top << ", " << r.right
          << ", " << r.bottom;
      // The label has to be moved to fit, not narrowed.
      EXPECT_EQ(wide, r.right - r.left);
    }
}

// The result is the smaller of the label's maximum and the screen less the border, but at least 1:
// 40 - 50 would be -10. A maximum of -1 means none.
TEST(LabelPlacement, TextWidthLimit) {
  EXPECT_EQ(1014, LabelTextWidthLimit(-1, 10, 1024)) << "no maximum: the screen less the border";
  EXPECT_EQ(300, LabelTextWidthLimit(300, 10, 1024)) << "the label's own maximum";
  EXPECT_EQ(630, LabelTextWidthLimit(2000, 10, 640)) << "a maximum wider than the screen";
  EXPECT_EQ(1, LabelTextWidthLimit(-1, 50, 40)) << "a border wider than the screen";
}

}  // namespace label_placement_test
