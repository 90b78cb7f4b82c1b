/*
 * Casts rays at the terrain and reports the nearest hit distance, a negative value meaning a miss.
 * c_TERRAIN::Pick walks large nodes, big nodes and cells with one ray, pruning by the best hit so
 * far, and can count water surfaces as hits. c_TERRAIN::TraceFourRays makes the same walk with
 * four rays together, ignores water and keeps squared distances until its last step. Both end in a
 * cell, which builds its 5 by 5 vertex grid only after the box test has passed.
 */
#include <cmath>

#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Math/triangle.h"

namespace terrain_pick_cpp {

// Slab test with candidate planes; returns the squared distance or -1.
float BoxHitSquared(const c_AABB& box, const c_RAY& ray) {
  const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  const float lo[3] = {box.min.x, box.min.y, box.min.z};
  const float hi[3] = {box.max.x, box.max.y, box.max.z};
  float candidate[3] = {0, 0, 0};
  bool middle[3];
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    middle[k] = false;
    if (o[k] < lo[k]) candidate[k] = lo[k], inside = false;
    else if (o[k] > hi[k]) candidate[k] = hi[k], inside = false;
    else middle[k] = true;
  }
  if (inside) return 0.0f;
  float t[3];
  // Only an axis whose slab the origin lies outside of, and along which the ray moves, gets a real
  // t; -1 keeps the others from winning and avoids a division by zero. The largest t marks the
  // entry plane. Example: origin (-5, 1, 1), direction (1, 0, 0), box 0 to 2 on each axis: t is
  // (5, -1, -1), the entry point (0, 1, 1) and the result 25.
  for (int k = 0; k < 3; ++k) t[k] = (middle[k] || d[k] == 0.0f) ? -1.0f : (candidate[k] - o[k]) / d[k];
  int m = 0;
  if (t[1] > t[m]) m = 1;
  if (t[2] > t[m]) m = 2;
  if (t[m] < 0.0f) return -1.0f;
  float p[3];
  for (int k = 0; k < 3; ++k) {
    if (k == m) {
      p[k] = candidate[k];
      continue;
    }
    // A ray parallel to a slab it starts outside of is rejected here, since p[k] stays equal to
    // o[k].
    p[k] = o[k] + t[m] * d[k];
    if (p[k] < lo[k] || p[k] > hi[k]) return -1.0f;
  }
  const float dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
  return dx * dx + dy * dy + dz * dz;
}

// Nearest non-negative triangle hit of the cell grid, -1 for none.
float GridHit(const c_VECTOR4* grid, const c_RAY& ray) {
  float best = -1.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Vertices run five to a row: the last quad (r = 3, c = 3) has v = 18 and far corner v + 6 =
      // 24. The cell's TraceFourRays splits quads along the same diagonal, so keep the two in
      // step.
      const int v = 5 * r + c;
      const float a = IntersectRayTriangle(ray, grid[v], grid[v + 1], grid[v + 5]);
      const float b = IntersectRayTriangle(ray, grid[v + 1], grid[v + 6], grid[v + 5]);
      for (float h : {a, b})
        if (h >= 0.0f && (best < 0.0f || h < best)) best = h;
    }
  return best;
}

// Needs cell.water to be set, which IntersectRay checks first. The surface is a flat square of two
// triangles at the water's height.
float WaterHit(const c_LEVEL_TERRAIN_CELL& cell, const c_RAY& ray) {
  const float h = cell.water->Height();
  const float x0 = cell.x * TERRAIN_CELL_SIZE, y0 = cell.y * TERRAIN_CELL_SIZE;
  const c_VECTOR4 c0 = Vec4(x0, y0, h, 1), c1 = Vec4(x0 + 24, y0, h, 1), c2 = Vec4(x0 + 24, y0 + 24, h, 1),
                  c3 = Vec4(x0, y0 + 24, h, 1);
  const float a = IntersectRayTriangle(ray, c0, c1, c2), b = IntersectRayTriangle(ray, c0, c2, c3);
  if (a >= 0.0f && (b < 0.0f || a <= b)) return a;
  return b >= 0.0f ? b : -1.0f;
}

float Nearest(float a, float b) {
  if (a < 0.0f) return b < 0.0f ? -1.0f : b;
  if (b < 0.0f) return a;
  return a < b ? a : b;
}

}  // namespace terrain_pick_cpp

using namespace terrain_pick_cpp;

float BoxIntersectRaySquared(const c_AABB& box, const c_RAY& ray) { return BoxHitSquared(box, ray); }

float BoxIntersectRay(const c_AABB& box, const c_RAY& ray) {
  const float s = BoxHitSquared(box, ray);
  // Passes -1 and 0 through unchanged; a square root of -1 would be NaN and break the callers'
  // sign tests.
  return s <= 0.0f ? s : std::sqrt(s);
}

// best only prunes: a box entered beyond it cannot hold a nearer triangle, so the grid is not
// built. The result may still exceed best, and the caller must compare. Water is tested even when
// the terrain box is missed or pruned.
float c_LEVEL_TERRAIN_CELL::IntersectRay(const c_RAY& ray, int32_t terrainOnly, float best) {
  const bool withWater = !terrainOnly && water;
  const float b = BoxIntersectRay(box, ray);
  if (b < 0.0f) return withWater ? WaterHit(*this, ray) : -1.0f;
  float result = -1.0f;
  if (best < 0.0f || b <= best) {
    c_VECTOR4 grid[25];
    BuildGrid(grid);
    result = GridHit(grid, ray);
  }
  if (!withWater) return result;
  return Nearest(result, WaterHit(*this, ray));
}

float c_TERRAIN::Pick(const c_RAY& ray, int32_t* outX, int32_t* outY, int32_t terrainOnly) const {
  float best = -1.0f;
  const c_LEVEL_TERRAIN_CELL* hit = nullptr;
  auto skip = [&](float d) { return d < 0.0f || (best > 0.0f && (d > best || d > g_TerrainViewDistance)); };
  for (auto* large : m_largeNodes) {
    if (skip(BoxIntersectRay(terrainOnly ? large->box : large->GetWaterBounds(), ray))) continue;
    for (auto* big : large->bigNodes) {
      if (skip(BoxIntersectRay(terrainOnly ? big->box : big->GetWaterBounds(), ray))) continue;
      for (auto* cell : big->cells) {
        const float h = cell->IntersectRay(ray, terrainOnly ? 1 : 0, best);
        if (h >= 0.0f && (best < 0.0f || h < best)) best = h, hit = cell;
      }
    }
  }
  if (best < 0.0f || !hit) return -1.0f;
  // The cell indices are written only on a hit, and either pointer may be null.
  if (outX) *outX = hit->x;
  if (outY) *outY = hit->y;
  return best;
}

void c_LEVEL_TERRAIN_CELL::TraceFourRays(const c_RAY* const* rays, float* outs, float maxSquared) {
  bool stay[4] = {};
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    if (!rays[i]) continue;
    const float e = BoxHitSquared(box, *rays[i]);
    // outs holds squared distances, negative for no hit yet. The limit applies to the box entry,
    // not to the triangle hit itself.
    stay[i] = e >= 0.0f && e <= maxSquared && (outs[i] < 0.0f || e <= outs[i]);
    any = any || stay[i];
  }
  if (!any) return;
  c_VECTOR4 grid[25];
  BuildGrid(grid);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      const int v = 5 * r + c;
      const int tris[2][3] = {{v, v + 1, v + 5}, {v + 1, v + 6, v + 5}};
      for (const auto& t : tris)
        for (int i = 0; i < 4; ++i) {
          if (!stay[i]) continue;
          const float s = IntersectRayTriangleSquared(*rays[i], grid[t[0]], grid[t[1]], grid[t[2]]);
          if (s >= 0.0f) outs[i] = outs[i] < 0.0f ? s : (s < outs[i] ? s : outs[i]);
        }
    }
}

void c_TERRAIN::TraceFourRays(const c_RAY* rays, float* outs, float maxDistance) const {
  for (int i = 0; i < 4; ++i) outs[i] = -1.0f;
  // Cells are culled by distance from the first ray's origin alone, with a margin of 24. For
  // maxDistance 10, reach is 34 * 34 = 1156 and maxSquared is 100.
  const float reach = (maxDistance + 24.0f) * (maxDistance + 24.0f);
  const float maxSquared = maxDistance * maxDistance;
  // Narrows the set of live rays on the way down: a ray that fails a large node's box is not
  // tested against the big nodes inside it.
  auto activeSet = [&](const c_AABB& box, const bool* in, bool* out) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      out[i] = false;
      if (!in[i]) continue;
      const float d = BoxHitSquared(box, rays[i]);
      out[i] = d >= 0.0f && d <= maxSquared;
      any = any || out[i];
    }
    return any;
  };
  const bool all[4] = {true, true, true, true};
  for (auto* large : m_largeNodes) {
    bool largeActive[4];
    if (!activeSet(large->box, all, largeActive)) continue;
    for (auto* big : large->bigNodes) {
      bool active[4];
      if (!activeSet(big->box, largeActive, active)) continue;
      const c_RAY* list[4];
      for (int i = 0; i < 4; ++i) list[i] = active[i] ? &rays[i] : nullptr;
      for (auto* cell : big->cells)
        if (cell->box.DistanceSquaredTo(rays[0].origin) < reach) cell->TraceFourRays(list, outs, maxSquared);
    }
  }
  for (int i = 0; i < 4; ++i)
    if (outs[i] > 0.0f) outs[i] = std::sqrt(outs[i]);
}
