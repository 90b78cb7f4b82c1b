// Exit places: where a unit comes out of a building group, sampled along
// the entrance segments of the buildings' models.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/objects/model_desc.h"
#include "game/buildings/building.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

namespace building_exits {

// More cells than this reached from an exit cell: not a pocket.
constexpr size_t kPocketCells = 4;

bool Open(CObjectWorld* world, int32_t cx, int32_t cy) { return IsCellWalkableFor(world, cx, cy, 0); }

}  // namespace building_exits

// Tells whether an exit cell leads anywhere. It does when the walk from it meets the unit's own
// cell or finds more than four further open cells; fewer make it a pocket, where a unit would be
// stuck.
bool CBuilding::IsExitCellOpen(int32_t cx, int32_t cy, CActive* unit) {
  using namespace building_exits;
  if (!m_pWorld || !Open(m_pWorld, cx, cy)) return false;
  const int32_t ux = unit ? unit->m_Pos.x >> 8 : -1, uy = unit ? unit->m_Pos.y >> 8 : -1;
  // One sortable number per cell: (3, 2) becomes 2 * 65536 + 3 = 131075.
  auto key = [](int32_t x, int32_t y) { return static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * 65536u; };
  // Kept sorted, the list is at once the work list and the record of cells already found.
  std::vector<uint32_t> listed{key(cx, cy)};
  size_t added = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const int32_t x = static_cast<int32_t>(listed[i] & 0xFFFF), y = static_cast<int32_t>(listed[i] >> 16);
    if (unit && x == ux && y == uy) return true;
    const int32_t next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[1] < 0 || !Open(m_pWorld, n[0], n[1])) continue;
      const uint32_t k = key(n[0], n[1]);
      auto at = std::lower_bound(listed.begin(), listed.end(), k);
      if (at != listed.end() && *at == k) continue;
      // Inserting before the walking index shifts the cell being walked.
      if (at - listed.begin() <= static_cast<std::ptrdiff_t>(i)) ++i;
      listed.insert(at, k);
      if (++added > kPocketCells) return true;
    }
  }
  return false;
}

// Samples a line outside each entrance and takes the first free place, or the one nearest to a
// reference point. It needs a model, which supplies the entrances.
bool CBuilding::FindExitAtSides(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit, bool nearest,
                                const CPosition* preferred) {
  using namespace building_exits;
  const CModelDesc* model = m_Visual.pModel;
  if (!m_pWorld || !model) return false;
  CPosition reference{};
  if (preferred) {
    // A preferred place outranks the unit and switches the search to nearest, whatever the caller
    // passed.
    reference = *preferred;
    nearest = true;
  } else if (unit && nearest) {
    reference = unit->m_Pos;
  } else {
    nearest = false;
  }
  // Serves as the distance from the wall, the spacing of the samples and the radius tested. Radius
  // 64 gives 80, so t runs through 0, 80, 160 and 240.
  const int32_t step = radius + 16;
  const int32_t maxX = m_pWorld->GetWidthInCells() * 256, maxY = m_pWorld->GetHeightInCells() * 256;
  bool found = false;
  int32_t best = 0;
  // The top two bits of the heading choose the entrance set for that quarter turn: 192 uses set 3.
  for (const CEntranceSegment& s : model->entrances[m_Dir.heading >> 6]) {
    const int32_t cx = CellX() + s.dx, cy = CellY() + s.dy;
    int32_t ox = cx, oy = cy, x0 = 0, y0 = 0, dx = 0, dy = 0;
    switch (s.side) {
      // For an entrance at cell (10, 5) with step 80, the cell beyond is (10, 6) and the samples
      // run from x 2560 at y 1616.
      case 0: oy = cy + 1, x0 = cx * 256, y0 = (cy + 1) * 256 + step, dx = 1; break;
      case 1: ox = cx + 1, x0 = (cx + 1) * 256 + step, y0 = cy * 256, dy = 1; break;
      case 2: oy = cy - 1, x0 = cx * 256, y0 = cy * 256 - step, dx = 1; break;
      case 3: ox = cx - 1, x0 = cx * 256 - step, y0 = cy * 256, dy = 1; break;
      default: return false;
    }
    if (!IsExitCellOpen(ox, oy, unit)) continue;
    // The minimum of 1 keeps the loop moving if step is not positive.
    for (int32_t t = 0; t <= 256; t += std::max(step, 1)) {
      const int32_t x = x0 + dx * t, y = y0 + dy * t;
      if (x < 0 || y < 0 || x >= maxX || y >= maxY) continue;
      if (!IsPlaceFreeForObject(m_pWorld, x, y, step, unit, 0, 0, 0, nullptr, 0)) continue;
      const int32_t d = nearest ? GameDistance(std::abs(x - reference.x), std::abs(y - reference.y)) : 0;
      // Equal distances keep the earlier place.
      if (found && (!nearest || d >= best)) continue;
      *place = CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                         static_cast<uint16_t>(std::max(m_pWorld->GetSurfaceHeight(x, y), 0))};
      *direction = static_cast<uint8_t>(s.side * 64);
      found = true;
      best = d;
      if (!nearest) return true;
    }
  }
  return found;
}

// Looks for the exit nearest to a unit across the whole group. The unit must not be null.
bool CBuilding::FindNearestGroupExit(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit) {
  CBuilding* top = this;
  // Climbs to the head of the group; the guard ends the climb if hosts should form a ring.
  for (int32_t guard = 0; top->m_pHost && guard < 64; ++guard) top = top->m_pHost;
  const int32_t ability = top->RecordInt(BV_ABILITY);
  if (ability & ABILITY_STACK_MODULE) return false;
  // A stack host offers only its own exits, as its attached modules sit on top of it.
  if ((ability & ABILITY_STACK_HOST) || top->m_arrAttached.GetSize() == 0)
    return top->FindExitAtSides(place, direction, radius, unit, true, nullptr);
  std::vector<std::pair<uint32_t, CBuilding*>> order{{top->DistanceTo(unit), top}};
  for (CBuilding* m : top->m_arrAttached)
    if (m) order.emplace_back(m->DistanceTo(unit), m);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool found = false;
  int32_t best = 0;
  for (const auto& [distance, b] : order) {
    // Members are sorted by distance, so the search can stop early: with a best place at 500,
    // those farther than 756 are not tried.
    if (found && static_cast<int64_t>(distance) > static_cast<int64_t>(best) + 256) break;
    CPosition p;
    uint8_t d = 0;
    if (!b->FindExitAtSides(&p, &d, radius, unit, true, nullptr)) continue;
    const int32_t g = GameDistance(std::abs(p.x - unit->m_Pos.x), std::abs(p.y - unit->m_Pos.y));
    if (found && g >= best) continue;
    *place = p, *direction = d, best = g, found = true;
  }
  return found;
}

// A unit already on the map gets the nearest exit of the group. Otherwise the search starts at
// this building and climbs host by host.
bool CBuilding::FindExitPlace(CPosition* place, uint8_t* direction, int32_t radius, CActive* unit, CBuilding* excluded,
                              const CPosition* preferred) {
  if (unit && (unit->m_nFlags & OBJ_ON_GRID)) return FindNearestGroupExit(place, direction, radius, unit);
  CBuilding* b = this;
  for (int32_t guard = 0; b && guard < 64; ++guard) {
    // A module has no exit of its own and uses its host's; without a host it has none.
    if (b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE)
      return b->m_pHost && b->m_pHost->FindExitAtSides(place, direction, radius, unit, false, preferred);
    if (b->FindExitAtSides(place, direction, radius, unit, false, preferred)) return true;
    if (!b->m_pHost) {
      if (b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) return false;
      // At the head of the group the attached members are tried too, except the one just climbed
      // from.
      for (CBuilding* m : b->m_arrAttached)
        if (m && m != excluded && m->FindExitAtSides(place, direction, radius, unit, false, preferred)) return true;
      return false;
    }
    excluded = b;
    // The preferred place applies only to the building the search began with.
    preferred = nullptr;
    b = b->m_pHost;
  }
  return false;
}
