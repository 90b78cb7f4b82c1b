// Triangles against rays and planes: picking, clipping and splitting.
#pragma once

#include "engine/Math/matrix.h"

// Vertex classes against a plane.
enum {
  PLANE_FRONT = 1,     // n.p + d >= tolerance
  PLANE_BACK = 2,      // n.p + d <= -tolerance
  PLANE_ON = 3,        // strictly between
  PLANE_SPANNING = 4,  // triangle class: vertices on both sides
};

int ClassifyPoint(const c_PLANE& plane, const c_VECTOR4& p);

// Distance parameter t of the hit (negative behind the origin), or -1 for a miss.
float IntersectRayTriangle(const c_RAY& ray, const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2);
// t x t of the hit, or -1 for a miss.
float IntersectRayTriangleSquared(const c_RAY& ray, const c_VECTOR4& p0, const c_VECTOR4& p1,
                                  const c_VECTOR4& p2);
// 1 when two of the three points are equal within the tolerance.
int IsDegenerateTriangle(const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c);

struct c_TRIANGLE {
  c_VECTOR4 p[3];
  c_PLANE plane;  // the plane the triangle was built with or projected onto

  c_TRIANGLE() = default;
  c_TRIANGLE(const c_PLANE& plane, const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2);

  float IntersectRay(const c_RAY& ray) const;
  // PLANE_FRONT, PLANE_BACK or PLANE_SPANNING.
  int Classify(const c_PLANE& by) const;
  int LiesInPlane(const c_PLANE& by) const;
  void ProjectOntoPlane(const c_PLANE& onto);
  // Each list must have room for two triangles.
  void Split(const c_PLANE& by, c_TRIANGLE* backList, int* backCount, c_TRIANGLE* frontList,
             int* frontCount) const;
};
