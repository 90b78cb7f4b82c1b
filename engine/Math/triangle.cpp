/*
 * Tests rays against triangles and sorts or cuts triangles by a plane. Everything on the plane
 * side rests on ClassifyPoint, which treats a thin band around the plane as lying on it. Split
 * first classifies the whole triangle, then walks its edges to build one polygon per side and fans
 * each into triangles. The pieces keep the source triangle's plane, so that plane must already
 * match the corners.
 */
#include "engine/Math/triangle.h"

#include "engine/Math/math_report.h"

// Distances are compared with the tolerance itself, so exactly 0.005 already counts as front. The
// plane's normal must be of unit length for the band to have that width.
int ClassifyPoint(const c_PLANE& plane, const c_VECTOR4& p) {
  const float dist = plane.Distance(p);
  if (dist >= MATH_TOLERANCE) return PLANE_FRONT;
  if (dist <= -MATH_TOLERANCE) return PLANE_BACK;
  return PLANE_ON;
}

// Moller-Trumbore with an absolute bound on the determinant.
static bool RayTriangleParameter(const c_RAY& ray, const c_VECTOR4& p0, const c_VECTOR4& p1,
                                 const c_VECTOR4& p2, float* t) {
  const c_VECTOR4 e1 = Sub3(p1, p0), e2 = Sub3(p2, p0);
  const c_VECTOR4 pv = Cross3(ray.direction, e2);
  const float det = Dot3(e1, pv);
  // The bound grows with the triangle's size: right-angled edges of 0.05 hit head-on by a unit ray
  // give 0.0025 and count as a miss. Both signs pass, so either face can be hit, and t may come
  // out negative behind the origin.
  if (det > -MATH_TOLERANCE && det < MATH_TOLERANCE) return false;
  const c_VECTOR4 tv = Sub3(ray.origin, p0);
  const float u = Dot3(tv, pv) / det;
  if (u < 0.0f || u > 1.0f) return false;
  const c_VECTOR4 qv = Cross3(tv, e1);
  const float v = Dot3(ray.direction, qv) / det;
  if (v < 0.0f || u + v > 1.0f) return false;
  *t = Dot3(e2, qv) / det;
  return true;
}

float IntersectRayTriangle(const c_RAY& ray, const c_VECTOR4& p0, const c_VECTOR4& p1, const c_VECTOR4& p2) {
  float t;
  return RayTriangleParameter(ray, p0, p1, p2, &t) ? t : -1.0f;
}

// For a unit direction this is the squared distance. Squaring drops the sign of t, so the result
// does not tell a hit ahead from one behind.
float IntersectRayTriangleSquared(const c_RAY& ray, const c_VECTOR4& p0, const c_VECTOR4& p1,
                                  const c_VECTOR4& p2) {
  float t;
  return RayTriangleParameter(ray, p0, p1, p2, &t) ? t * t : -1.0f;
}

// Only coinciding corners count, not three spread along a line. The comparison includes w, so
// corners need matching w values; cut points carry w = 0.
int IsDegenerateTriangle(const c_VECTOR4& a, const c_VECTOR4& b, const c_VECTOR4& c) {
  return VectorNearlyEqual(b, a) || VectorNearlyEqual(b, c) || VectorNearlyEqual(a, c);
}

c_TRIANGLE::c_TRIANGLE(const c_PLANE& triPlane, const c_VECTOR4& p0, const c_VECTOR4& p1,
                       const c_VECTOR4& p2)
    : p{p0, p1, p2}, plane(triPlane) {}

float c_TRIANGLE::IntersectRay(const c_RAY& ray) const { return IntersectRayTriangle(ray, p[0], p[1], p[2]); }

int c_TRIANGLE::Classify(const c_PLANE& by) const {
  bool front = false, back = false;
  for (const c_VECTOR4& v : p) {
    const int cls = ClassifyPoint(by, v);
    front |= cls == PLANE_FRONT;
    back |= cls == PLANE_BACK;
  }
  // A triangle lying wholly on the plane has no back corner and so counts as front. Use
  // LiesInPlane to tell that case apart.
  if (!back) return PLANE_FRONT;
  if (!front) return PLANE_BACK;
  return PLANE_SPANNING;
}

int c_TRIANGLE::LiesInPlane(const c_PLANE& by) const {
  for (const c_VECTOR4& v : p)
    if (ClassifyPoint(by, v) != PLANE_ON) return 0;
  return 1;
}

void c_TRIANGLE::ProjectOntoPlane(const c_PLANE& onto) {
  for (c_VECTOR4& v : p) {
    const float dist = onto.Distance(v);
    v.x -= dist * onto.n.x;
    v.y -= dist * onto.n.y;
    v.z -= dist * onto.n.z;
  }
  plane = onto;
}

namespace {

struct SplitPolygon {
  c_VECTOR4 pts[4];
  int count = 0;
  bool overflow = false;
  void Add(const c_VECTOR4& v) {
    // A fifth point only sets the flag, so the array is never overrun.
    if (count < 4) pts[count++] = v;
    else overflow = true;
  }
};

}  // namespace

// Fans a polygon of three or four points into its side's list, dropping
// degenerate triangles.
static void EmitSplitFan(const SplitPolygon& poly, const c_PLANE& source, c_TRIANGLE* list, int* count) {
  if (!IsDegenerateTriangle(poly.pts[0], poly.pts[1], poly.pts[2]))
    list[(*count)++] = c_TRIANGLE(source, poly.pts[0], poly.pts[1], poly.pts[2]);
  if (poly.count == 4 && !IsDegenerateTriangle(poly.pts[0], poly.pts[2], poly.pts[3]))
    list[(*count)++] = c_TRIANGLE(source, poly.pts[0], poly.pts[2], poly.pts[3]);
}

// Each list needs room for two triangles. With one corner in front and two behind, the front
// polygon has 3 points and the back one 4, giving one and two triangles. Dropping degenerate
// pieces can leave fewer.
void c_TRIANGLE::Split(const c_PLANE& by, c_TRIANGLE* backList, int* backCount, c_TRIANGLE* frontList,
                       int* frontCount) const {
  *backCount = 0;
  *frontCount = 0;
  const int cls = Classify(by);
  if (cls == PLANE_FRONT) {
    frontList[(*frontCount)++] = *this;
    return;
  }
  if (cls == PLANE_BACK) {
    backList[(*backCount)++] = *this;
    return;
  }

  SplitPolygon front, back;
  for (int i = 0; i < 3; ++i) {
    const c_VECTOR4& a = p[i];
    const c_VECTOR4& b = p[(i + 1) % 3];
    const int ca = ClassifyPoint(by, a), cb = ClassifyPoint(by, b);
    // A corner on the plane goes to both sides, since neither test excludes it.
    if (ca != PLANE_BACK) front.Add(a);
    if (ca != PLANE_FRONT) back.Add(a);
    // Only a strict front-to-back change is cut, so the two distances differ by at least 0.01 and
    // the division in IntersectSegment cannot be by zero.
    if ((ca == PLANE_FRONT && cb == PLANE_BACK) || (ca == PLANE_BACK && cb == PLANE_FRONT)) {
      c_VECTOR4 cut;
      by.IntersectSegment(cut, a, b);
      front.Add(cut);
      back.Add(cut);
    }
  }
  const auto usable = [](const SplitPolygon& poly) { return !poly.overflow && poly.count >= 3; };
  if (!usable(front) || !usable(back)) {
    MATH_REPORT("triangle", "fcnt = %i, bcnt %i !", front.count + (front.overflow ? 1 : 0),
                back.count + (back.overflow ? 1 : 0));
  }
  if (usable(front)) EmitSplitFan(front, plane, frontList, frontCount);
  if (usable(back)) EmitSplitFan(back, plane, backList, backCount);
}
