// The supply-area outline: circle crossings, clusters, inner circles and
// the arcs of a group's outer boundary.
#include <gtest/gtest.h>

#include <cmath>

#include "view/area_rings.h"

namespace {

constexpr int32_t C = 256;  // one cell

TEST(AreaRingsTest, CirclesCrossOnlyWhenTheyTrulyOverlap) {
  const struct {
    const char* what;
    int32_t x1, y1, r1, x2, y2, r2;
    bool cross;
  } cases[] = {
      {"crossing", 10 * C, 10 * C, 5 * C, 18 * C, 10 * C, 5 * C, true},
      {"touching from outside", 10 * C, 10 * C, 5 * C, 20 * C, 10 * C, 5 * C, false},
      {"apart", 10 * C, 10 * C, 5 * C, 30 * C, 10 * C, 5 * C, false},
      {"touching from inside", 10 * C, 10 * C, 5 * C, 12 * C, 10 * C, 3 * C, false},
      {"one inside the other", 10 * C, 10 * C, 8 * C, 11 * C, 10 * C, 2 * C, false},
      {"the same circle", 10 * C, 10 * C, 5 * C, 10 * C, 10 * C, 5 * C, false},
      {"same centre, other radius", 10 * C, 10 * C, 5 * C, 10 * C, 10 * C, 3 * C, false},
      {"far apart across the map", 2 * C, 2 * C, 200 * C, 250 * C, 250 * C, 200 * C, true},
  };
  for (const auto& c : cases) {
    int32_t p[2] = {-1, -1}, q[2] = {-1, -1};
    EXPECT_EQ(IntersectCircles(c.x1, c.y1, c.r1, c.x2, c.y2, c.r2, p, q), c.cross) << c.what;
    if (!c.cross) continue;
    // Both points lie on both circles (within rounding).
    for (const int32_t* pt : {p, q}) {
      EXPECT_NEAR(std::hypot(pt[0] - c.x1, pt[1] - c.y1), c.r1, 3.0) << c.what;
      EXPECT_NEAR(std::hypot(pt[0] - c.x2, pt[1] - c.y2), c.r2, 3.0) << c.what;
    }
  }
  // 3-4-5: the crossings of two radius-5 circles 8 apart are 3 off the axis.
  int32_t p[2], q[2];
  ASSERT_TRUE(IntersectCircles(10 * C, 10 * C, 5 * C, 18 * C, 10 * C, 5 * C, p, q));
  EXPECT_EQ(p[0], 14 * C);
  EXPECT_EQ(q[0], 14 * C);
  EXPECT_EQ(std::abs(p[1] - 10 * C), 3 * C);
  EXPECT_EQ(p[1] + q[1], 20 * C);
}

TEST(AreaRingsTest, OutlineKeepsLoneCirclesWholeAndDrawsTheOuterArcsOfGroups) {
  const AreaCircleShape lone{100 * C, 100 * C, 5 * C}, a{10 * C, 10 * C, 5 * C}, b{18 * C, 10 * C, 5 * C},
      c{26 * C, 10 * C, 5 * C}, small{11 * C, 10 * C, 2 * C}, touching{110 * C, 100 * C, 5 * C};
  const struct {
    const char* what;
    std::vector<AreaCircleShape> areas;
    size_t whole, arcs;
  } cases[] = {
      {"nothing", {}, 0, 0},
      {"one lone area", {lone}, 1, 0},
      {"two overlapping: one arc each", {a, b}, 0, 2},
      {"a small area inside a large one disappears", {a, small}, 1, 0},
      {"touching areas stay apart", {lone, touching}, 2, 0},
      {"a chain of three: the middle keeps its top and bottom", {a, b, c}, 0, 4},
      {"a group and a lone area", {lone, a, b}, 1, 2},
  };
  for (const auto& t : cases) {
    std::vector<AreaCircleShape> whole;
    std::vector<BoundaryArc> arcs;
    ComputeAreaOutline(t.areas, &whole, &arcs);
    EXPECT_EQ(whole.size(), t.whole) << t.what;
    EXPECT_EQ(arcs.size(), t.arcs) << t.what;
    // Arcs start and end on their own circle.
    for (const BoundaryArc& arc : arcs) {
      EXPECT_NEAR(std::hypot(arc.startX - arc.centreX, arc.startY - arc.centreY), arc.radius, 3.0) << t.what;
      EXPECT_NEAR(std::hypot(arc.endX - arc.centreX, arc.endY - arc.centreY), arc.radius, 3.0) << t.what;
    }
  }
  // Two overlapping circles: each keeps the long arc away from the other
  // (the crossings at x 14, the far side of a at x 5).
  std::vector<AreaCircleShape> whole;
  std::vector<BoundaryArc> arcs;
  ComputeAreaOutline({a, b}, &whole, &arcs);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].centreX, a.x);
  const float sweep = std::fmod(arcs[0].endAngle - arcs[0].startAngle + 6.2831853f, 6.2831853f);
  EXPECT_GT(sweep, 3.1415926f) << "the outer arc is the longer one";
}

}  // namespace
