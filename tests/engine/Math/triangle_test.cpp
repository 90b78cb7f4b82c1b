/*
 * Tests ray hits on triangles, and classifying, splitting and projecting triangles against a
 * plane. A shared right triangle at z = 0 and rays falling from z = 1 serve the hit tests, so a
 * hit has distance 1 there. The split tests cut at x = 0, where the sign of a vertex's x tells its
 * side directly. Several cases sit just inside or outside a tolerance to pin down where it
 * applies.
 */
#include "engine/Math/triangle.h"

#include <gtest/gtest.h>

namespace {

const c_VECTOR4 kTriP0 = Vec4(0, 0, 0), kTriP1 = Vec4(1, 0, 0), kTriP2 = Vec4(0, 1, 0);

c_RAY TriRayDown(float x, float y) {
  c_RAY r;
  return r.Set(Vec4(x, y, 1, 1), Vec4(0, 0, -1));
}

TEST(RayTriangle, EdgesHitAndTheDeterminantBoundIsAbsolute) {
  struct Case {
    const char* name;
    c_RAY ray;
    c_VECTOR4 p0, p1, p2;
    float expected;
  };
  // Points exactly on an edge count as hits. The two small triangles differ only in one side, 0.02
  // against 0.03, which puts the determinant on either side of the bound.
  const Case cases[] = {
      {"inside", TriRayDown(0.25f, 0.25f), kTriP0, kTriP1, kTriP2, 1.0f},
      {"edge u = 0", TriRayDown(0.0f, 0.5f), kTriP0, kTriP1, kTriP2, 1.0f},
      {"edge u + v = 1", TriRayDown(0.5f, 0.5f), kTriP0, kTriP1, kTriP2, 1.0f},
      {"outside", TriRayDown(0.8f, 0.8f), kTriP0, kTriP1, kTriP2, -1.0f},
      // det = e1 . (dir x e2) = 0.2 * 0.02 = 0.004: too small, a miss
      {"det 0.004", TriRayDown(0.01f, 0.001f), kTriP0, Vec4(0.2f, 0, 0), Vec4(0, 0.02f, 0), -1.0f},
      {"det 0.006", TriRayDown(0.01f, 0.001f), kTriP0, Vec4(0.2f, 0, 0), Vec4(0, 0.03f, 0), 1.0f},
      {"parallel", c_RAY{Vec4(1, 0, 0), Vec4(0, 0, 0)}, kTriP0, kTriP1, kTriP2, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(IntersectRayTriangle(c.ray, c.p0, c.p1, c.p2), c.expected) << c.name;
  }
  // Hits behind the origin come back negative, squared positive.
  c_RAY up;
  // The upward direction makes the determinant -1, where a downward ray gives 1, so only its size
  // may be compared with the bound. The triangle lies 2 behind the origin, hence -2 and, squared,
  // 4.
  up.Set(Vec4(0.2f, 0.2f, 2, 1), Vec4(0, 0, 1));
  EXPECT_FLOAT_EQ(IntersectRayTriangle(up, kTriP0, kTriP1, kTriP2), -2.0f);
  EXPECT_FLOAT_EQ(IntersectRayTriangleSquared(up, kTriP0, kTriP1, kTriP2), 4.0f);
  c_PLANE floor;
  floor.FromPoints(kTriP0, kTriP2, kTriP1);
  const c_TRIANGLE tri(floor, kTriP0, kTriP1, kTriP2);
  EXPECT_FLOAT_EQ(tri.IntersectRay(TriRayDown(0.25f, 0.25f)), 1.0f);
}

c_PLANE TriPlaneX0() {  // x = 0, front is +x
  c_PLANE p;
  p.d = 0;
  p.n = Vec4(1, 0, 0);
  return p;
}

TEST(TriangleSplit, ClassesAndPieces) {
  c_PLANE own;
  own.FromPoints(kTriP0, kTriP2, kTriP1);
  struct Case {
    const char* name;
    c_VECTOR4 a, b, c;
    int cls, front, back;
  };
  // Cutting off one vertex leaves a triangle on its side and a quad on the other, which takes two
  // triangles. A cut through a vertex gives one each. Vertices at 0.004 or -0.004 count as on the
  // plane, and a triangle with all three there is classed as front.
  const Case cases[] = {
      {"one vertex on the plane", Vec4(0, 1, 0), Vec4(-1, -1, 0), Vec4(1, -1, 0), PLANE_SPANNING, 1, 1},
      {"two in front, one behind", Vec4(1, 0, 0), Vec4(2, 1, 0), Vec4(-1, 1, 0), PLANE_SPANNING, 2, 1},
      {"one in front, two behind", Vec4(1, 0, 0), Vec4(-2, 1, 0), Vec4(-1, -1, 0), PLANE_SPANNING, 1, 2},
      {"within tolerance of the plane", Vec4(0.004f, 0, 0), Vec4(-0.004f, 1, 0), Vec4(0, 0, 1), PLANE_FRONT, 1, 0},
      {"wholly behind", Vec4(-1, 0, 0), Vec4(-2, 1, 0), Vec4(-0.004f, 0, 1), PLANE_BACK, 0, 1},
  };
  for (const Case& c : cases) {
    const c_TRIANGLE tri(own, c.a, c.b, c.c);
    EXPECT_EQ(tri.Classify(TriPlaneX0()), c.cls) << c.name;
    // Two entries are enough for either side, as a quad is the largest piece. The counts start at
    // -1 to show that Split writes them even when a side is empty.
    c_TRIANGLE back[2], front[2];
    int backCount = -1, frontCount = -1;
    tri.Split(TriPlaneX0(), back, &backCount, front, &frontCount);
    EXPECT_EQ(frontCount, c.front) << c.name;
    EXPECT_EQ(backCount, c.back) << c.name;
    for (int i = 0; i < frontCount; ++i) {
      EXPECT_EQ(front[i].plane.n.z, own.n.z) << c.name;  // pieces keep the source plane
      // Pieces may reach slightly across the plane, but by less than the tolerance.
      for (const c_VECTOR4& v : front[i].p) EXPECT_GT(v.x, -MATH_TOLERANCE) << c.name;
    }
    for (int i = 0; i < backCount; ++i)
      for (const c_VECTOR4& v : back[i].p) EXPECT_LT(v.x, MATH_TOLERANCE) << c.name;
  }
}

TEST(TriangleSplit, ProjectionAndDegenerates) {
  c_TRIANGLE tri(TriPlaneX0(), Vec4(1, 0, 0, 7), Vec4(-2, 1, 0), Vec4(3, 0, 1));
  EXPECT_EQ(tri.LiesInPlane(TriPlaneX0()), 0);
  c_PLANE floor;
  // A plane holds the points where n . p + d = 0, so z = 1 needs d = -1.
  floor.d = -1;
  floor.n = Vec4(0, 0, 1);  // z = 1
  // The vertices move to z = 1 and the triangle takes over the floor's plane, while the w of a
  // vertex, 7 here, is kept.
  tri.ProjectOntoPlane(floor);
  EXPECT_EQ(tri.LiesInPlane(floor), 1);
  EXPECT_EQ(tri.p[0].w, 7.0f);
  EXPECT_EQ(tri.plane.d, -1.0f);

  EXPECT_EQ(IsDegenerateTriangle(kTriP0, Vec4(0.005f, 0, 0), kTriP1), 1);
  // The third point repeats the first in x, y and z; the small w does not make it a separate
  // corner.
  EXPECT_EQ(IsDegenerateTriangle(kTriP0, kTriP1, Vec4(0, 0, 0, 0.004f)), 1);
  EXPECT_EQ(IsDegenerateTriangle(kTriP0, Vec4(0.006f, 0, 0), kTriP2), 0);
}

}  // namespace
