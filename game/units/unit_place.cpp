/*
 * Tests whether a body of a given radius fits at a map point, on the ground or in the air, and
 * searches outward for a point where one fits. A test first reads the cell under the point and the
 * side neighbours the body reaches into, then walks the objects of the nearby blocks until one is
 * in the way. The ring search feeds its candidates to these tests, and the CUnit methods supply
 * the unit's own radius and position. Points are in map units, 256 to a cell and 1024 to a block.
 */
#include "game/units/unit_place.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/objects/targets.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace unit_place {

// The top owner of each object in the nearby blocks, once, in block order.
template <class F>
void ForNearbyObjects(CObjectWorld* world, int32_t x, int32_t y, F&& visit) {
  // The visitor returns false to end the whole walk. It must not move objects between blocks,
  // because the loop reads m_pNext of the current object after the call.
  int32_t bx0, bx1, by0, by1;
  NearbyBlocks(world, x, y, &bx0, &bx1, &by0, &by1);
  std::vector<CStoreable*> seen;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // A carried object stands for its outermost owner, so callers measure against the whole
        // unit and not against a part.
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        // Two parts of one owner would otherwise report it twice, and PushAsideLeavingUnits would
        // post it two requests.
        if (std::find(seen.begin(), seen.end(), top) != seen.end()) continue;
        seen.push_back(top);
        if (!visit(top)) return;
      }
}

bool OnCentre(int32_t x, int32_t y) { return (x & 255) == 128 && (y & 255) == 128; }

bool IsException(CStoreable* o, CStoreable* const* exceptions, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (exceptions[i] == o) return true;
  return false;
}

int32_t FlightHeightAt(CObjectWorld* world, int32_t cx, int32_t cy) {
  CWorld* w = dynamic_cast<CWorld*>(world);
  if (w && w->m_arrFlightHeights.Contains(cx, cy)) return w->m_arrFlightHeights.At(cx, cy);
  return world->GetHeight(cx * 256 + 128, cy * 256 + 128);
}

}  // namespace unit_place

// Takes the block holding the point and, on each axis, one neighbour when the point lies near that
// edge, so at most 2 by 2 blocks. x = 2148 is block 2 at offset 100 and gives blocks 1 to 2; x =
// 2900 has offset 852 and gives 2 to 3. The margin does not depend on a caller's radius.
void NearbyBlocks(CObjectWorld* world, int32_t x, int32_t y, int32_t* bx0, int32_t* bx1, int32_t* by0, int32_t* by1) {
  auto axis = [](int32_t v, int32_t blocks, int32_t* lo, int32_t* hi) {
    const int32_t b = std::clamp(v >> 10, 0, std::max(blocks - 1, 0));
    *lo = *hi = b;
    if ((v & 1023) <= 180)
      *lo = std::max(b - 1, 0);
    else if ((v & 1023) > 842)
      *hi = std::min(b + 1, std::max(blocks - 1, 0));
  };
  axis(x, world->GetBlocksX(), bx0, bx1);
  axis(y, world->GetBlocksY(), by0, by1);
}

bool IsCellWalkableFor(CObjectWorld* world, int32_t cx, int32_t cy, int32_t climbing) {
  if (cx < 0 || cy < 0 || cx >= world->GetWidthInCells() || cy >= world->GetHeightInCells()) return false;
  const uint8_t* occ = world->OccupancyAt(cx, cy);
  if (!occ || (*occ & 3)) return false;
  const uint8_t cell = world->GetCellByte(cx, cy);
  if (cell & 0x10) return false;
  return (cell & 0xF) <= (climbing ? 3 : 2);
}

int32_t IsPlaceFreeForObject(CObjectWorld* world, int32_t x, int32_t y, int32_t r, CStoreable* self, int32_t climbing,
                             int32_t centred, int32_t ignoreUnits, CStoreable* const* exceptions, int32_t count) {
  if (!world) return 0;
  const int32_t cx = x >> 8, cy = y >> 8;
  if (x < 0 || y < 0 || cx >= world->GetWidthInCells() || cy >= world->GetHeightInCells()) return 0;
  if (!IsCellWalkableFor(world, cx, cy, climbing)) return 0;
  const int32_t fx = x & 255, fy = y & 255, half = r / 2;
  // With r = 100 half is 50: a point 30 units into its cell also needs the left cell, one at 220
  // the right cell, one at 128 neither. Diagonal cells are not looked at.
  if (fx < half && !IsCellWalkableFor(world, cx - 1, cy, climbing)) return 0;
  if (fx > 255 - half && !IsCellWalkableFor(world, cx + 1, cy, climbing)) return 0;
  if (fy < half && !IsCellWalkableFor(world, cx, cy - 1, climbing)) return 0;
  if (fy > 255 - half && !IsCellWalkableFor(world, cx, cy + 1, climbing)) return 0;
  if (ignoreUnits) return 1;
  int32_t free = 1;
  unit_place::ForNearbyObjects(world, x, y, [&](CStoreable* o) {
    if (o == self || !IsClassOf(o->GetClassID(), CLASS_UNIT)) return true;
    CUnit* u = static_cast<CUnit*>(o);
    if (!u->IsOnGround()) return true;
    if (GameDistance(x - u->m_Pos.x, y - u->m_Pos.y) > r + u->m_nRadius) return true;
    // Bodies standing exactly on the centres of different cells do not block each other. Without
    // this, two radii of 130 would collide on neighbouring cells, 256 units apart.
    if (centred && unit_place::OnCentre(x, y) && unit_place::OnCentre(u->m_Pos.x, u->m_Pos.y) &&
        ((x >> 8) != u->CellX() || (y >> 8) != u->CellY()))
      return true;
    if (unit_place::IsException(u, exceptions, count)) return true;
    free = 0;
    return false;
  });
  return free;
}

// A negative z leaves height out: the obstacle check is skipped and distances are measured flat,
// so a unit at any height can block. Of the terrain just class 6 matters here.
int32_t IsAirPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t z, int32_t r, CStoreable* self,
                       int32_t centred, int32_t ignoreObjects) {
  if (!world) return 0;
  const int32_t cx = x >> 8, cy = y >> 8;
  const int32_t w = world->GetWidthInCells(), h = world->GetHeightInCells();
  if (x < 0 || y < 0 || cx >= w || cy >= h) return 0;
  // A neighbour outside the map counts as a class-6 cell.
  auto class6 = [&](int32_t qx, int32_t qy) {
    if (qx < 0 || qy < 0 || qx >= w || qy >= h) return true;
    return (world->GetCellByte(qx, qy) & 0xF) == 6;
  };
  if (class6(cx, cy)) return 0;
  const int32_t fx = x & 255, fy = y & 255, half = r / 2;
  if ((fx < half && class6(cx - 1, cy)) || (fx > 255 - half && class6(cx + 1, cy)) ||
      (fy < half && class6(cx, cy - 1)) || (fy > 255 - half && class6(cx, cy + 1)))
    return 0;
  if (ignoreObjects) return 1;
  if (z >= 0 && GetUnitHooks().obstacleHeight && z < GetUnitHooks().obstacleHeight(world, x, y)) return 0;
  int32_t free = 1;
  unit_place::ForNearbyObjects(world, x, y, [&](CStoreable* o) {
    if (o == self) return true;
    const uint32_t id = o->GetClassID();
    const int32_t dz = z >= 0 ? std::abs(z - o->m_Pos.z) : 0;
    const int32_t d = ApproxDistance3(std::abs(x - o->m_Pos.x), std::abs(y - o->m_Pos.y), dz);
    if (IsClassOf(id, CLASS_UNIT)) {
      CUnit* u = static_cast<CUnit*>(o);
      if (d > r + u->m_nRadius) return true;
      if (centred && unit_place::OnCentre(x, y) && unit_place::OnCentre(u->m_Pos.x, u->m_Pos.y) &&
          ((x >> 8) != u->CellX() || (y >> 8) != u->CellY()))
        return true;
      free = 0;
      return false;
    }
    if ((IsClassOf(id, CLASS_BUILDING) || IsClassOf(id, CLASS_TRANSFORMATION_COPULA)) &&
        static_cast<CActive*>(o)->IsFlying() && d <= r + GetVisualExtent(o->m_Visual.pModel)) {
      free = 0;
      return false;
    }
    return true;
  });
  return free;
}

// Walks square outlines around (x, y) with d = 0, 128, 256 and so on up to 256 times rings, so
// rings = 5 reaches 1280. The first free point in the start's route area wins; the first one in
// another area is kept as a fallback. On failure outX and outY stay untouched.
int32_t FindFreePlaceNear(CObjectWorld* world, int32_t rings, int32_t x, int32_t y, int32_t r, CStoreable* self,
                          int32_t ground, int32_t climbing, int32_t* outX, int32_t* outY, int32_t ignoreUnits,
                          int32_t preferArea) {
  if (!world) return 0;
  CWorld* cw = dynamic_cast<CWorld*>(world);
  // A negative area turns the preference off, and then the first free point is the answer.
  int32_t area = -1;
  if (ground && preferArea && cw) area = cw->m_RouteMap.AreaAt(x >> 8, y >> 8);
  if (rings & 0x800000) return 0;
  const int32_t step = std::max(r + 16, 1);
  const int64_t limit = int64_t(rings & 0xFFFFFF) * 256;
  const int32_t w = world->GetWidthInCells(), h = world->GetHeightInCells();
  bool remembered = false;
  int32_t rx = 0, ry = 0, d0 = 0;
  auto test = [&](int32_t px, int32_t py) -> int32_t {  // 2: answer now, 1: remembered, 0: no
    const uint16_t ux = static_cast<uint16_t>(px), uy = static_cast<uint16_t>(py);
    // The round trip through 16 bits rejects negative coordinates and those above 65535, which a
    // position could not hold.
    if (px != ux || py != uy || (ux >> 8) >= w || (uy >> 8) >= h) return 0;
    int32_t ok;
    if (ground) {
      ok = IsPlaceFreeForObject(world, ux, uy, r, self, climbing, 0, ignoreUnits, nullptr, 0);
    } else {
      const int32_t z = unit_place::FlightHeightAt(world, ux >> 8, uy >> 8) + GetAirPlacementHeight(self);
      ok = IsAirPlaceFree(world, ux, uy, z, r, self, 0, ignoreUnits);
    }
    if (!ok) return 0;
    if (area < 0 || (cw && cw->m_RouteMap.AreaAt(ux >> 8, uy >> 8) == area)) {
      *outX = ux, *outY = uy;
      return 2;
    }
    return 1;
  };
  for (int32_t d = 0; d <= limit; d += 128) {
    auto visit = [&](int32_t px, int32_t py) -> bool {
      int32_t t = test(px, py);
      if (t == 2) return true;
      if (t == 1 && !remembered) remembered = true, rx = px, ry = py, d0 = d;
      return false;
    };
    for (int32_t px = x - d; px <= x + d; px += step)
      if (visit(px, y - d)) return 1;
    for (int32_t px = x - d; px <= x + d; px += step)
      if (visit(px, y + d)) return 1;
    for (int32_t py = y - d + 1; py < y + d; py += step)
      if (visit(x - d, py)) return 1;
    for (int32_t py = y - d + 1; py < y + d; py += step)
      if (visit(x + d, py)) return 1;
    // Ends the hunt for the preferred area: with a fallback found at d = 256, the rings up to 1152
    // are still tried.
    if (remembered && d - d0 > 768) break;
  }
  if (!remembered) return 0;
  *outX = rx, *outY = ry;
  return 1;
}

// --- unit wrappers ---------------------------------------------------------------------

int32_t CUnit::IsPlaceFree(CObjectWorld* world, int32_t x, int32_t y, CStoreable* const* exceptions, int32_t count) {
  return IsPlaceFreeForObject(world, x, y, m_nRadius, this, IsClimbing(), 0, 0, exceptions, count);
}

// Looks for a building under the four corners of the unit's square, then at the terrain; other
// units do not count, since IsOwnPlaceFree ignores them.
int32_t CUnit::IsStandingFree() {
  if (!m_pWorld) return 0;
  const int32_t r = m_nRadius;
  const int32_t xs[] = {m_Pos.x - r, m_Pos.x + r}, ys[] = {m_Pos.y - r, m_Pos.y + r};
  for (int32_t x : xs)
    for (int32_t y : ys)
      if (FindBuildingAtCell(m_pWorld, std::max(x, 0) >> 8, std::max(y, 0) >> 8)) return 0;
  return IsOwnPlaceFree();
}

int32_t CUnit::IsOwnPlaceFree() {
  return m_pWorld ? IsPlaceFreeForObject(m_pWorld, m_Pos.x, m_Pos.y, m_nRadius, this, IsClimbing(), 0, 1, nullptr, 0)
                  : 0;
}

int32_t CUnit::IsAirPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t z) {
  return ::IsAirPlaceFree(world, x, y, z, m_nRadius, this, 0, 0);
}

// The search starts at d = 0 with the unit as self, so a unit already standing free is relocated
// to its own point. p starts as the old position and keeps its z.
int32_t CUnit::MoveToFreePlaceNear() {
  int32_t x = 0, y = 0;
  if (!m_pWorld || !FindFreePlaceNear(m_pWorld, 5, m_Pos.x, m_Pos.y, m_nRadius, this, m_nMovementKind == MOVEMENT_GROUND,
                                      IsClimbing(), &x, &y, 0, 1))
    return 0;
  CPosition p = m_Pos;
  p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
  Relocate(p, m_Dir);
  return 1;
}

// Moves the point to the nearest walkable cell centre on the first ring that has one, up to five
// cells out. If cell (10, 10) is blocked and (11, 10) is its one walkable neighbour, (2600, 2700)
// becomes (2944, 2688). If the search finds nothing the point stays as it was; units are not
// considered.
void CUnit::SnapToFreeCell(int32_t* x, int32_t* y) {
  if (m_nMovementKind != MOVEMENT_GROUND || !m_pWorld) return;
  const int32_t tx = *x >> 8, ty = *y >> 8;
  const int32_t climbing = IsClimbing();
  if (IsCellWalkableFor(m_pWorld, tx, ty, climbing)) return;
  for (int32_t i = 1; i <= 5; ++i) {
    int32_t best = -1, bx = 0, by = 0;
    auto consider = [&](int32_t cx, int32_t cy) {
      if (!IsCellWalkableFor(m_pWorld, cx, cy, climbing)) return;
      const int32_t d = GameDistance(*x - (cx * 256 + 128), *y - (cy * 256 + 128));
      if (best < 0 || d < best) best = d, bx = cx, by = cy;
    };
    for (int32_t cx = tx - i; cx <= tx + i; ++cx) consider(cx, ty - i);
    for (int32_t cx = tx - i; cx <= tx + i; ++cx) consider(cx, ty + i);
    for (int32_t cy = ty - i + 1; cy < ty + i; ++cy) consider(tx - i, cy);
    for (int32_t cy = ty - i + 1; cy < ty + i; ++cy) consider(tx + i, cy);
    if (best >= 0) {
      *x = bx * 256 + 128, *y = by * 256 + 128;
      return;
    }
  }
}

// Spreads candidates of radius r on a circle just outside the unit. With both radii 100, R is 205
// and the circumference of 1288 holds 6 bodies 200 wide, so g is 42 and the angles tried are a0,
// +42, -42, +84, -84, +126.
int32_t CUnit::FindFreePointAround(CPosition* out, uint8_t* outDir, int32_t r, CStoreable* toward) {
  if (!m_pWorld) return 0;
  if (toward && !(toward->m_nFlags & OBJ_ON_GRID)) toward = nullptr;
  const double R = double(m_nRadius) + r + 5;
  const int32_t n = static_cast<int32_t>(std::floor(R * 2 * 3.14159265358979323846 / (2.0 * std::max(r, 1))));
  if (n <= 0) return 0;
  const uint8_t a0 = toward ? CalcAngle256(m_Pos.x, m_Pos.y, toward->m_Pos.x, toward->m_Pos.y)
                            : static_cast<uint8_t>(m_Dir.heading + 64);
  const int32_t g = 256 / n;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t a = static_cast<uint8_t>((i & 1) ? a0 + g * (i / 2 + 1) : a0 - g * (i / 2));
    const int32_t px = m_Pos.x + static_cast<int32_t>(R * SinTable256(a));
    const int32_t py = m_Pos.y + static_cast<int32_t>(R * CosTable256(a));
    // toward is passed as self so that it does not block the point; this unit is not exempt, and
    // the extra 5 in R keeps the point clear of it.
    if (!IsPlaceFreeForObject(m_pWorld, px, py, r, toward, 0, 0, 0, nullptr, 0)) continue;
    out->x = static_cast<uint16_t>(px), out->y = static_cast<uint16_t>(py);
    out->z = static_cast<uint16_t>(std::clamp(m_pWorld->GetSurfaceHeight(px, py), 0, 0xFFFF));
    if (outDir) *outDir = a;
    return 1;
  }
  return 0;
}

int32_t CUnit::IsNearCell(int32_t cx, int32_t cy) const {
  return GameDistance(cx * 256 + 128 - m_Pos.x, cy * 256 + 128 - m_Pos.y) <= m_nRadius + 128;
}

int32_t CUnit::IsTouching(CUnit* other) {
  if (!other || !IsOnGround() || !other->IsOnGround()) return 0;
  return GameDistance(m_Pos.x - other->m_Pos.x, m_Pos.y - other->m_Pos.y) <= m_nRadius + other->m_nRadius + 64 &&
         std::abs(m_Pos.z - other->m_Pos.z) < 128;
}

// Tries the range offsets around the unit until the hook accepts a place for the object; without
// the hook the answer is 0. out gets the unit's position first, so it is filled on failure too and
// keeps the unit's z on success.
int32_t CUnit::FindBuildingPlaceAround(CStoreable* object, CPosition* out, int32_t firstOnly) {
  *out = m_Pos;
  if (!m_pWorld || !object) return 0;
  const bool ground = m_nMovementKind == MOVEMENT_GROUND;
  int32_t ox = m_Pos.x, oy = m_Pos.y, step = 256;
  uint8_t dir = m_Dir.heading;
  if (ground) {
    // On the ground the search goes cell by cell from a cell centre, with a quarter-turn
    // direction: heading 100 & 0xC0 is 64.
    ox = CellX() * 256 + 128, oy = CellY() * 256 + 128;
    dir = static_cast<uint8_t>(dir & 0xC0);
  } else {
    step = std::max(GetVisualExtent(object->m_Visual.pModel) / 2, 1);
  }
  BuildRangeOffsetTable();
  const auto& offsets = GetRangeOffsets();
  const int32_t w = m_pWorld->GetWidthInCells() * 256, h = m_pWorld->GetHeightInCells() * 256;
  const size_t count = firstOnly ? std::min<size_t>(1, offsets.size()) : offsets.size();
  for (size_t i = 0; i < count; ++i) {
    const int32_t x = ox + step * offsets[i].dx, y = oy + step * offsets[i].dy;
    if (!(16 < x && x < w - 17 && 16 < y && y < h - 17)) continue;
    // A fresh copy for each try, since the hook gets its address and could change it.
    uint8_t d = dir;
    if (!GetUnitHooks().buildingPlaceTest || !GetUnitHooks().buildingPlaceTest(object, m_pWorld, x, y, &d, ground ? 0 : 1))
      continue;
    out->x = static_cast<uint16_t>(x), out->y = static_cast<uint16_t>(y);
    return 1;
  }
  return 0;
}

// Collects the units first and posts the requests after the walk, because a request runs game code
// that could disturb the block lists being followed.
void CUnit::PushAsideLeavingUnits() {
  if (!m_pWorld) return;
  uint8_t a = m_Dir.heading;
  std::vector<CUnit*> leaving;
  unit_place::ForNearbyObjects(m_pWorld, m_Pos.x, m_Pos.y, [&](CStoreable* o) {
    if (o == this || !IsClassOf(o->GetClassID(), CLASS_UNIT)) return true;
    CUnit* u = static_cast<CUnit*>(o);
    if (!u->IsOnGround() || (u->m_pMovement && u->m_pMovement->IsMoving())) return true;
    const int32_t d = GameDistance(u->m_Pos.x - m_Pos.x, u->m_Pos.y - m_Pos.y);
    if (d > m_nRadius || d > u->m_nRadius) return true;
    if (u->m_nUnitState != STATE_LEAVING_CLONING && u->m_nUnitState != STATE_LEAVING_TRANSFORMATION) return true;
    u->AddRef();
    leaving.push_back(u);
    return true;
  });
  for (CUnit* u : leaving) {
    const int32_t x = u->m_Pos.x + static_cast<int32_t>(256 * SinTable256(a));
    const int32_t y = u->m_Pos.y + static_cast<int32_t>(256 * CosTable256(a));
    u->TakeOffIfLanded(0);
    u->PostRequest(REQUEST_MOVE, x, y, -1);
    // 53 of 256 steps is about 75 degrees, so several units leave in different directions.
    a = static_cast<uint8_t>(a + 53);
    u->Release();
  }
}
