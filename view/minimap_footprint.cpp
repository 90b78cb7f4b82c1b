/*
 * Works out which part of the minimap the main camera sees. MinimapCameraFootprint sends a ray
 * through each screen corner to a level plane at the ground height under the camera and lets the
 * caller's function turn the hits into view coordinates. MinimapClipQuad then gathers the corner
 * points of the overlap with the rectangle, sorts them by angle round their mean and joins them
 * into triangles. The small geometry functions serve that clipping.
 */
#include "view/minimap_footprint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Math/matrix.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/camera.h"
#include "view/picking.h"

namespace minimap_footprint_cpp {

struct Candidate {
  float x, y, angle;
};

bool InBox(const CMapPoint& a, const CMapPoint& b, float x, float y) {
  return x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y);
}

}  // namespace minimap_footprint_cpp

namespace mf = minimap_footprint_cpp;

bool PointInTriangle(const CMapPoint& a, const CMapPoint& b, const CMapPoint& c, const CMapPoint& p) {
  // Accepts one winding only: (0,0), (0,1), (1,0) gives -1 and goes on, the reverse order gives 1
  // and is refused, as is a triangle without area. Callers must order their corners accordingly.
  // Points on an edge count as inside.
  if ((c.y - b.y) * (b.x - a.x) - (b.y - a.y) * (c.x - b.x) >= 0) return false;
  const CMapPoint* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
  for (const auto& e : edges) {
    const CMapPoint &u = *e[0], &w = *e[1];
    if ((w.y - u.y) * (u.x - p.x) - (u.y - p.y) * (w.x - u.x) > 0) return false;
  }
  return true;
}

bool PointInQuad(const CMapPoint& q0, const CMapPoint& q1, const CMapPoint& q2, const CMapPoint& q3,
                 const CMapPoint& p) {
  return PointInTriangle(q0, q1, q2, p) || PointInTriangle(q3, q0, q2, p);
}

int32_t LineFromPoints(const CMapPoint& a, const CMapPoint& b, float* slope, float* intercept) {
  // The exact comparison keeps the divisions below from dividing by zero.
  if (a.x == b.x) {
    *slope = FLT_MAX, *intercept = 0;
    return 1;
  }
  *slope = (b.y - a.y) / (b.x - a.x);
  *intercept = (b.x * a.y - a.x * b.y) / (b.x - a.x);
  return 0;
}

bool SegmentRectCrossing(const CMapPoint& a, const CMapPoint& b, float slope, float intercept, int32_t vertical,
                         float x1, float y1, float x2, float y2, float* outX, float* outY) {
  // An edge with equal y values is horizontal; any other is taken as vertical at x1.
  if (y1 == y2) {
    const float Y = y1;
    float X;
    if (vertical) X = a.x;
    else if (slope == 0) return false;
    else X = (Y - intercept) / slope;
    if (X < std::min(x1, x2) || X > std::max(x1, x2) || !mf::InBox(a, b, X, Y)) return false;
    *outX = X, *outY = Y;
    return true;
  }
  const float X = x1;
  if (vertical) return false;
  // For a level segment a.y is used as it is: InBox has no height there, and a rounded value could
  // miss it.
  const float Y = slope == 0 ? a.y : intercept + slope * X;
  if (Y < std::min(y1, y2) || Y > std::max(y1, y2) || !mf::InBox(a, b, X, Y)) return false;
  *outX = X, *outY = Y;
  return true;
}

int32_t MinimapClipQuad(const CMapRect& r, const CMapPoint quad[4], std::vector<CMapPoint>* points,
                        std::vector<uint16_t>* indices) {
  points->clear();
  indices->clear();
  std::vector<mf::Candidate> work;
  // Three sources give the overlap's corners: quad corners in the rectangle, rectangle corners in
  // the quad, and crossings of their edges.
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t x = int32_t(quad[i].x), y = int32_t(quad[i].y);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) work.push_back({quad[i].x, quad[i].y, 0});
  }
  // Right and bottom are exclusive, so the last texel is one less.
  const float l = float(r.left), t = float(r.top), rr = float(r.right - 1), b = float(r.bottom - 1);
  const CMapPoint corners[4] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
  for (const CMapPoint& c : corners)
    if (PointInQuad(quad[0], quad[1], quad[2], quad[3], c)) work.push_back({c.x, c.y, 0});
  const float edges[4][4] = {{l, t, rr, t}, {rr, t, rr, b}, {l, b, rr, b}, {l, t, l, b}};
  for (int32_t i = 0; i < 4; ++i) {
    const CMapPoint &a = quad[i], &c = quad[(i + 1) % 4];
    float slope, intercept;
    const int32_t vertical = LineFromPoints(a, c, &slope, &intercept);
    for (const auto& e : edges) {
      float x, y;
      if (SegmentRectCrossing(a, c, slope, intercept, vertical, e[0], e[1], e[2], e[3], &x, &y))
        work.push_back({x, y, 0});
    }
  }
  if (work.empty()) return 0;
  // The mean lies within the convex overlap, so the angle round it gives the outline's order.
  float mx = 0, my = 0;
  for (const auto& c : work) mx += c.x, my += c.y;
  mx /= float(work.size()), my /= float(work.size());
  constexpr float kPi = 3.14159265358979f;
  for (auto& c : work) {
    const float d = std::sqrt((c.x - mx) * (c.x - mx) + (c.y - my) * (c.y - my));
    // A point on the mean has no direction; this also avoids dividing by zero.
    if (d <= 0) {
      c.angle = 0;
      continue;
    }
    // Rounding could push the ratio past 1, where asin is undefined. The offset (-1, 1) gives a =
    // pi/4 and the angle 3pi/4; (1, -1) gives 7pi/4.
    const float a = std::asin(std::clamp((c.y - my) / d, -1.0f, 1.0f));
    c.angle = c.x >= mx ? (a < 0 ? a + 2 * kPi : a) : kPi - a;
  }
  while (!work.empty()) {
    size_t best = 0;
    float lowest = 10000;
    for (size_t i = 0; i < work.size(); ++i)
      if (work[i].angle < lowest) lowest = work[i].angle, best = i;
    points->push_back({work[best].x, work[best].y});
    work.erase(work.begin() + ptrdiff_t(best));
  }
  const int32_t n = int32_t(points->size());
  // One or two points make no triangle.
  if (n < 3) return n;
  auto tri = [&](int32_t a, int32_t b, int32_t c) {
    indices->push_back(uint16_t(a)), indices->push_back(uint16_t(b)), indices->push_back(uint16_t(c));
  };
  tri(0, 1, n - 1);
  // Inwards from both ends: (n-1, 1, 2), (n-1, 2, n-2), (n-2, 2, 3), ...
  int32_t i = n - 1, j = 1;
  // Makes n - 2 triangles in all: for n = 5 they are (0,1,4), (4,1,2) and (4,2,3).
  for (int32_t made = 1; made < n - 2; ++made) {
    if (made % 2 == 1) {
      tri(i, j, j + 1);
      ++j;
    } else {
      tri(i, j, i - 1);
      --i;
    }
  }
  return n;
}

void MinimapCameraFootprint(const CMapRect& rect, void (*toView)(float cellX, float cellY, float out[2]),
                            std::vector<CMapPoint>* points, std::vector<uint16_t>* indices) {
  points->clear();
  indices->clear();
  CWorld* world = CGame::m_pActiveWorld;
  CGameCamera* camera = GetMainCamera();
  if (!world || !camera || !toView || !D3DInterface::Exists()) return;
  const int32_t gx = int32_t(uint16_t(int32_t(camera->m_fX * 256))) >> 8;
  const int32_t gy = int32_t(uint16_t(int32_t(camera->m_fY * 256))) >> 8;
  if (gx >= world->GetWidthInCells() || gy >= world->GetHeightInCells()) return;
  // Height 4096 becomes 0, and 0.09375 is 24/256: a cell is 256 units in the game and 24 in the 3D
  // scene, hence the division by 24 below.
  const float h = float(world->GetHeight(int32_t(camera->m_fX * 256), int32_t(camera->m_fY * 256)) - 4096) * 0.09375f;
  const float w = float(D3DInterface::GetScreenWidth()), sh = float(D3DInterface::GetScreenHeight());
  const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  CMapPoint quad[4];
  for (int32_t k = 0; k < 4; ++k) {
    float n = 0, t = -1;
    c_RAY ray;
    for (;;) {
      // A corner whose ray misses the ground, or meets it beyond the far plane, is moved
      // vertically towards the screen's middle and tried again.
      const float cx = corners[k][0], cy = corners[k][1] == 0 ? corners[k][1] + n : corners[k][1] - n;
      if (!ViewPickRay(cx * w, cy * sh, &ray)) return;
      t = ray.direction.z != 0 ? (h - ray.origin.z) / ray.direction.z : -1;
      // At half the screen the search ends: a hit beyond the far plane is then accepted, while no
      // hit leaves the outputs empty.
      if ((t >= 0 && t <= g_CameraFarPlane) || n >= 0.5f) break;
      n += t < 0 ? 0.05f : 0.005f;
    }
    if (t < 0) return;
    float out[2];
    toView((ray.origin.x + t * ray.direction.x) / 24.0f, (ray.origin.y + t * ray.direction.y) / 24.0f, out);
    quad[k] = {out[0], out[1]};
  }
  MinimapClipQuad(rect, quad, points, indices);
}
