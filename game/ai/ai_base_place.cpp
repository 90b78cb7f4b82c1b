// The base builder's places: free cells, the scored place search, defence
// places, carrying out a building order; and the base's upkeep: its
// rectangle, attachment slots and reserved cells, walls and selling.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_walls.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_types.h"
#include "game/buildings/buildings.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace ai_base_place {

using namespace ai_base;

// This is the largest radius a search can use. FindPlaceForBuilding indexes count[] with its
// radius, so a larger target radius is cut down to this value first; the array has one entry more
// so that index 19 itself is valid.
constexpr int32_t kRingRadius = 19;

// An offset from the search centre, with its straight-line distance rounded down to whole cells.
struct RingCell {
  int32_t dx, dy, distance;
};

// The cells within 19 of a centre by growing distance (then row, column);
// count[r] of them lie within r.
struct RingTable {
  // The cells are sorted by squared distance and the rounded distance grows with it, so the cells
  // within r are exactly the first count[r] entries. A search of radius r therefore just walks
  // that prefix.
  std::vector<RingCell> cells;
  int32_t count[kRingRadius + 1] = {};
  RingTable() {
    for (int32_t dy = -kRingRadius; dy <= kRingRadius; ++dy)
      for (int32_t dx = -kRingRadius; dx <= kRingRadius; ++dx) {
        const int32_t sq = dx * dx + dy * dy;
        // Integer square root by counting up, which keeps floating point out of the search. For
        // (3, 2) the square is 13 and d stops at 3, as 16 is more than 13. The corner (19, 19)
        // gives 722 and d = 26, so it is dropped, while (19, 6) gives 397 and stays with d = 19.
        int32_t d = 0;
        while ((d + 1) * (d + 1) <= sq) ++d;
        if (d <= kRingRadius) cells.push_back({dx, dy, d});
      }
    // The sort must be stable: cells at the same distance keep their row and column order, and
    // FindPlaceForBuilding keeps the first of equally scored cells. After the centre come (0, -1),
    // (-1, 0), (1, 0) and (0, 1).
    std::stable_sort(cells.begin(), cells.end(), [](const RingCell& a, const RingCell& b) {
      const int32_t sa = a.dx * a.dx + a.dy * a.dy, sb = b.dx * b.dx + b.dy * b.dy;
      return sa < sb;
    });
    // count[0] is 1, the centre alone. count[1] is 9, because the diagonal neighbours have the
    // square 2, whose root rounds down to 1.
    for (int32_t r = 0; r <= kRingRadius; ++r)
      count[r] = static_cast<int32_t>(
          std::count_if(cells.begin(), cells.end(), [r](const RingCell& c) { return c.distance <= r; }));
  }
};

// The table is built on the first call and shared by later ones, so a search pays nothing for
// sorting.
const RingTable& Ring() {
  static const RingTable table;
  return table;
}

// The directions an untargeted search draws from, by a random index of 0 to 3.
constexpr uint8_t kFourWays[4] = {64, 192, 0, 128};

// Rectangles hold their left and top edge, not their right and bottom one.
bool InRect(const AIRect& r, int32_t x, int32_t y) { return x >= r[0] && x < r[2] && y >= r[1] && y < r[3]; }
// An empty list gives false, so IsFreeCellOutside with nothing taken answers the same as
// IsFreeCell.
bool InAnyRect(const std::vector<AIRect>& rects, int32_t x, int32_t y) {
  return std::any_of(rects.begin(), rects.end(), [&](const AIRect& r) { return InRect(r, x, y); });
}

// A small result means the cell lies toward the other players. Each active slot but the player's
// own counts, with no test for alliance. Distances of 40 and 61 give 50, as the division
// truncates. With no other active slot the result is 0 everywhere, so the scores that use it stop
// telling places apart by it.
int32_t EnemyStartAverage(CAIPlayer* ai, int32_t x, int32_t y) {
  int64_t sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < 16; ++i) {
    if (i == ai->GetPlayerNumber() || !ai->IsActiveSlot(i)) continue;
    sum += ai->GetDistanceToPlayerStart(i, x, y);
    ++n;
  }
  return n ? static_cast<int32_t>(sum / n) : 0;
}

}  // namespace ai_base_place

using namespace ai_base;
using namespace ai_base_place;

// --- cells ---------------------------------------------------------------------------------

bool CAIBaseBuilder::IsFreeCell(int32_t x, int32_t y) const {
  CWorld* w = World();
  // Callers probe cells past the map's edge when they look round a footprint, so the bounds come
  // before the world is read. A cell off the map counts as not free, which makes the edge act like
  // an obstacle in the scores and in the flood fill.
  if (!w || x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) return false;
  const uint8_t cell = w->GetCellByte(x, y);
  // The low four bits may be 0 or 1 and bit 0x10 must be clear; after that the occupancy byte
  // decides by its lowest bit. A cell without an occupancy byte counts as unoccupied.
  if ((cell & 0x0F) > 1 || (cell & 0x10)) return false;
  const uint8_t* occupied = w->OccupancyAt(x, y);
  return !(occupied && (*occupied & 1));
}

bool CAIBaseBuilder::IsFreeCellOutside(int32_t x, int32_t y, const std::vector<AIRect>& taken) const {
  return IsFreeCell(x, y) && !InAnyRect(taken, x, y);
}

void CAIBaseBuilder::MarkReservedCells(bool on) {
  // The searches test the reserved cells against each footprint instead of
  // marking them in the world (RectOf).
  (void)on;
}

// Without a building or a footprint the rectangle becomes the single cell (x, y) and the result is
// false. Callers here ignore the result and go on with that one-cell rectangle, so the fallback
// must stay a valid one.
bool CAIBaseBuilder::RectOf(const CBuilding* b, int32_t x, int32_t y, uint8_t direction, int32_t rect[4]) const {
  CFootprintRect r;
  const bool has = b && b->RectAt(x, y, direction, &r);
  if (!has) r.left = x, r.top = y, r.right = x + 1, r.bottom = y + 1;
  rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
  return has;
}

// --- base rectangle, slots and reserved cells ----------------------------------------------

void CAIBaseBuilder::UpdateBaseRect(const CBuilding* b) {
  if (!b) return;
  // A frame is judged by the template it is turning into, when it has one, so a defence or wall
  // under construction is left out just like a finished one.
  const ParamID own = b->RecordKind() == BUILDING_KIND_FRAME && b->m_idStateTarget ? b->m_idStateTarget : b->m_nParamID;
  if (IsDefensiveType(GetParamInt(own & 0xFFFF0000u, BV_AI_TYPE))) return;
  const int32_t kind = GetParamInt(own, BV_KIND);
  // Walls, posts and wall cannons stand round the base; letting them stretch the rectangle would
  // make the next wall plan grow round the last one. A building in transformation is exempt from
  // this test.
  if (!b->IsInTransformation() && ((kind >= BUILDING_KIND_WALL && kind <= BUILDING_KIND_LASER_WALL_POST) || kind == BUILDING_KIND_WALL_CANNON)) return;
  if (kind == BUILDING_KIND_MINE) return;
  // A building more than 20 from the player's own start is an outpost. Counting it would stretch
  // the rectangle across the land between and spoil the growth scores measured against it.
  if (m_pOwner->GetDistanceToPlayerStart(m_pOwner->GetPlayerNumber(), b->CellX(), b->CellY()) > 20) return;
  int32_t r[4];
  RectOf(b, b->CellX(), b->CellY(), b->m_Dir.heading, r);
  // The rectangle grows by union once it is set and the base has more than one object. Otherwise
  // it starts afresh from this building, so nothing of an earlier base remains in it.
  if (m_rcBase[0] != kAIRectUnset && GetObjectsCount() > 1) {
    m_rcBase[0] = std::min(m_rcBase[0], r[0]);
    m_rcBase[1] = std::min(m_rcBase[1], r[1]);
    m_rcBase[2] = std::max(m_rcBase[2], r[2]);
    m_rcBase[3] = std::max(m_rcBase[3], r[3]);
  } else {
    std::copy(r, r + 4, m_rcBase);
  }
}

// Rebuilds the rectangle from the player's standing buildings by feeding them to UpdateBaseRect.
// Without a valid player slot or starting point it returns early and the old rectangle stays.
void CAIBaseBuilder::RecomputeBaseRect() {
  CWorld* w = World();
  CPlayer* p = Player();
  if (!w || !p || !(p->m_dwFlags & 0x1)) return;
  const int32_t n = m_pOwner->GetPlayerNumber();
  int32_t sx = 0, sy = 0;
  if (n < 0 || n >= 16 || w->m_arrPlayers[n] != p || !w->GetStartingPoint(n, &sx, &sy)) return;
  // The unset mark makes the first building that UpdateBaseRect accepts replace the rectangle.
  // Plain zeros would pull the left and top edges to the map's corner through the minimum.
  m_rcBase[0] = m_rcBase[1] = kAIRectUnset;
  m_rcBase[2] = m_rcBase[3] = 0;
  for (CActive* o : p->m_arrBuildings) UpdateBaseRect(dynamic_cast<CBuilding*>(o));
  // No building was accepted, so a small square round the base position stands in. A base at (50,
  // 60) gives 49, 59, 51, 61, which covers two by two cells.
  if (m_rcBase[0] == kAIRectUnset) {
    int32_t x = 0, y = 0;
    m_pOwner->GetBasePosition(&x, &y);
    m_rcBase[0] = x - 1, m_rcBase[1] = y - 1, m_rcBase[2] = x + 1, m_rcBase[3] = y + 1;
  }
}

// Works for standing buildings and for a place model that a search puts down for a moment. New
// slots go to the end of the list as one run; RemoveAttachSlots and the index walk in
// NextSlotPlace depend on that. Each slot and each reserved cell takes its own reference on the
// building.
void CAIBaseBuilder::AddAttachSlots(CBuilding* b, int32_t x, int32_t y, uint8_t direction) {
  if (!b || (b->RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS)) return;
  for (int32_t m = MP_SOCKET1; m < MP_SOCKET1 + 8; ++m) {
    CCellPair pair;
    if (!b->HasMountPoint(m) || !b->GetMountPointCellAt(m, x, y, direction, &pair)) continue;
    AIAttachSlot s;
    s.innerX = pair.inX, s.innerY = pair.inY, s.outerX = pair.outX, s.outerY = pair.outY;
    // The angle points from the outer cell back to the host, half a turn from the outward
    // direction. The sum wraps in eight bits: 64 becomes 192, and 192 + 128 = 320 becomes 64.
    s.nAngle = static_cast<uint8_t>(AICellDirection(pair.inX, pair.inY, pair.outX, pair.outY) + 128);
    s.pHost = b;
    b->AddRef();
    m_arrSlots.push_back(s);
  }
  int32_t ex = 0, ey = 0;
  if (b->HasMountPoint(MP_MOVETO) && b->GetExitCellAt(x, y, direction, &ex, &ey) && World() &&
      !(World()->GetCellByte(ex, ey) & 0x10)) {
    // The exit cell is reserved so that CheckSpecialPlace refuses footprints over it. IsExitOpen
    // also starts its flood from these cells when it is asked about the whole base.
    AIReservedCell r;
    r.x = ex, r.y = ey, r.nType = AI_UNITS_EXIT, r.pSource = b;
    b->AddRef();
    m_arrReserved.push_back(r);
  }
}

// Undoes AddAttachSlots and gives back the references it took. The building is still used after
// the slots' references are released, so the caller must hold one of its own.
void CAIBaseBuilder::RemoveAttachSlots(CBuilding* b) {
  // The building's run of slots, found from the end.
  bool removed = false;
  // Going from the end finds a run just added at once, and the walk stops where that run ends.
  // Slots before the run keep their indices, so a search that removes its temporary sockets can
  // carry on from the candidate's index.
  for (size_t i = m_arrSlots.size(); i-- > 0;) {
    if (m_arrSlots[i].pHost == b) {
      if (m_arrSlots[i].pHost) m_arrSlots[i].pHost->Release();
      m_arrSlots.erase(m_arrSlots.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    } else if (removed) {
      break;
    }
  }
  // Just gates and buildings with an exit are looked up among the reserved cells. Cells reserved
  // without a source, as BuildWall does for a gate passage, do not match and stay.
  if (!b || !(b->RecordKind() == BUILDING_KIND_WALL_GATE || b->HasMountPoint(MP_MOVETO))) return;
  for (size_t i = m_arrReserved.size(); i-- > 0;)
    if (m_arrReserved[i].pSource == b) {
      b->Release();
      m_arrReserved.erase(m_arrReserved.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CAIBaseBuilder::BuildWall() {
  // Set before the tests, so the wall counts as planned even when the attempt ends without one.
  m_bWallPlanned = 1;
  if (GetAIHarvestQueries().sourcesRunningOut(m_pOwner) || !GetWallType(true)) return;
  RecomputeBaseRect();
  // Width plus height of the base. A base of 30 by 25 cells gives 55 and passes; the sum must lie
  // between 10 and 100.
  const int64_t s = static_cast<int64_t>(m_rcBase[2]) - m_rcBase[0] + m_rcBase[3] - m_rcBase[1];
  if (s > 100 || s < 10) {  // walls given up for a base too small or too large
    // This leaves a rectangle one cell wide. ScorePlace and DefencePoints heed the wall rectangle
    // from a width of 5 on, so to them it means that there is no wall to stay inside.
    m_rcWall[0] = 0, m_rcWall[1] = 0, m_rcWall[2] = 1, m_rcWall[3] = 0;
    return;
  }
  // Wall cells reserved by an earlier plan are released before planning again, going backwards so
  // that erasing does not skip entries.
  for (size_t i = m_arrReserved.size(); i-- > 0;)
    if (m_arrReserved[i].nType == AI_WALL) {
      if (m_arrReserved[i].pSource) m_arrReserved[i].pSource->Release();
      m_arrReserved.erase(m_arrReserved.begin() + static_cast<std::ptrdiff_t>(i));
    }
  std::vector<AIWallPoint> points;
  // The planner works on a copy, so a plan that fails leaves the wall rectangle as it was.
  int32_t rect[4] = {m_rcWall[0], m_rcWall[1], m_rcWall[2], m_rcWall[3]};
  if (!AIPlanBaseWalls(this, &points, rect)) return;
  // The planner's rectangle is inclusive; the wall rectangle ends past its last cell.
  m_rcWall[0] = rect[0], m_rcWall[1] = rect[1], m_rcWall[2] = rect[2] + 1, m_rcWall[3] = rect[3] + 1;
  CWorld* w = World();
  for (size_t i = 0; i < points.size(); ++i) {
    const AIWallPoint& p = points[i];
    if (p.nType == AI_WALL || p.nType == AI_LASER_WALL || p.nType == AI_ARMED_LASER_WALL || p.nType == AI_SINGLE_WALL) {
      // Points with an even index may get a laser wall and those with an odd one are asked for a
      // type without it, so the two can alternate along the line. A result of 0 leaves the point
      // empty.
      if (const int32_t t = GetWallType(i % 2 == 0)) BuildTypeAt(t, p.x, p.y, p.nDirection, nullptr);
    } else if (GetPlace(AI_WALL_GATE)) {
      BuildTypeAt(AI_WALL_GATE, p.x, p.y, p.nDirection, nullptr);
    } else if (w && !(w->GetCellByte(p.x, p.y) & 0x10)) {
      // Without a gate template the passage is kept open instead: the cell is reserved, so that a
      // later building is not put across the gap.
      m_arrReserved.push_back(AIReservedCell{p.x, p.y, AI_WALL_GATE, nullptr});
    }
  }
}

// --- selling -------------------------------------------------------------------------------

bool CAIBaseBuilder::IsExitOpen(const CBuilding* building) const {
  // With a building, its own exit cell is tested. With null, the reserved exits are flooded
  // together, so one exit that reaches open ground is enough. If no exit is reserved the seed list
  // is empty and the answer is false.
  std::vector<std::pair<int32_t, int32_t>> seeds;
  if (building) {
    int32_t x = 0, y = 0;
    if (!building->GetExitCell(&x, &y)) return true;
    seeds.emplace_back(x, y);
  } else {
    for (const AIReservedCell& r : m_arrReserved)
      if (r.nType == AI_UNITS_EXIT) seeds.emplace_back(r.x, r.y);
  }
  return ExitReachesOpenGround(seeds, {});
}

// A breadth-first fill over free cells, one step per pass. It measures how far units could walk
// from the seeds, not how many cells they could reach. Without a world there is nothing to test
// and the answer is true.
bool CAIBaseBuilder::ExitReachesOpenGround(const std::vector<std::pair<int32_t, int32_t>>& seeds,
                                           const std::vector<AIRect>& taken) const {
  CWorld* w = World();
  if (!w) return true;
  const int32_t width = w->GetWidthInCells(), height = w->GetHeightInCells();
  auto free = [&](int32_t x, int32_t y) { return IsFreeCellOutside(x, y, taken); };
  std::vector<std::pair<int32_t, int32_t>> frontier, next;
  std::vector<uint8_t> seen(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (const auto& [x, y] : seeds) {
    // The free test comes first because it also checks the map's bounds; the index into `seen` is
    // valid only after it. The neighbour test below needs the same order.
    if (!free(x, y) || seen[static_cast<size_t>(y) * width + x]) continue;
    seen[static_cast<size_t>(y) * width + x] = 1;
    frontier.emplace_back(x, y);
  }
  // The exit reaches open ground when the fill lasts 34 passes.
  for (int32_t pass = 0; !frontier.empty(); ++pass) {
    // The seeds are pass 0, so a frontier still alive at pass 34 holds a cell 34 steps away. A
    // pocket whose farthest cell is 33 steps from the exit runs dry first and gives false.
    if (pass >= 34) return true;
    next.clear();
    for (const auto& [x, y] : frontier)
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int32_t nx = x + dx, ny = y + dy;
        if (!free(nx, ny) || seen[static_cast<size_t>(ny) * width + nx]) continue;
        // Cells are marked when they are queued, not when they are visited; otherwise two
        // neighbours could queue the same cell and the frontier would swell.
        seen[static_cast<size_t>(ny) * width + nx] = 1;
        next.emplace_back(nx, ny);
      }
    frontier.swap(next);
  }
  return false;
}

// Sells at most one building per call, so the counts and the power balance are taken afresh before
// the next sale. A shut exit is dealt with even while resources remain; the other sales wait for
// the sources to run out or the economy to be stuck.
bool CAIBaseBuilder::SellBuildings() {
  const CAIHarvestQueries& q = GetAIHarvestQueries();
  CPlayer* p = Player();
  if (!p) return false;
  // The order is issued at once rather than queued. Release gives back the reference from Create,
  // and a failed Create ends the whole call with false.
  auto sell = [&](CBuilding* b) {
    CAIOrder* o = CAIOrder::Create(eCommandSellBuilding, 3);
    if (!o) return false;
    o->SetTarget(b);
    m_pOwner->IssueOrder(o, b);
    o->Release();
    ++GetAIBaseActivity().nSales;
    return true;
  };
  // A closed base exit: the first exit building whose own exit is closed.
  if (const CAIBuildPlace* exit = GetPlace(AI_UNITS_EXIT);
      exit && (exit->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT) && !IsExitOpen(nullptr))
    for (CActive* o : p->m_arrBuildings) {
      CBuilding* b = dynamic_cast<CBuilding*>(o);
      if (b && GetParamInt(TemplateOf(b), BV_KIND) == BUILDING_KIND_UNITS_EXIT && !IsExitOpen(b)) return sell(b);
    }
  // economyStuck may be left unset in the query table and is tested for null first;
  // sourcesRunningOut is called without such a test and must be set.
  if (!q.sourcesRunningOut(m_pOwner) && !(q.economyStuck && q.economyStuck(m_pOwner))) return false;
  const bool rich = p->HasUnitLimitRoom(12) && q.hasStorageRoom(m_pOwner, 2000);
  // The balance is demand against supply, so a negative value means more power than is needed,
  // queued buildings included.
  const bool surplus = GetPowerBalance(0, true) < 0;
  int32_t factories = 0, labs = 0;
  // Frames and buildings that are not settled are left out of the counts, so a factory still going
  // up cannot cause the sale of a working one.
  for (CActive* o : p->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    if (!b || b->RecordKind() == BUILDING_KIND_FRAME || !IsSettled(b)) continue;
    factories += GetAIType(b) == AI_UNITS_FACTORY ? 1 : 0;
    labs += b->RecordKind() == BUILDING_KIND_RESEARCH_CENTRE ? 1 : 0;
  }
  const bool manyFactories = GetPlace(AI_UNITS_FACTORY) && factories >= 3 && rich, manyLabs = labs > 1;
  // Going from the end of the list, so among buildings that qualify the one listed last is sold.
  for (size_t i = p->m_arrBuildings.size(); i-- > 0;) {
    CBuilding* b = dynamic_cast<CBuilding*>(p->m_arrBuildings[i]);
    // A building with others attached or with production queued or running is passed over, as
    // selling it would take that along.
    if (!b || b->m_arrAttached.GetSize() > 0 || b->m_arrProductionQueue.GetCount() > 0 ||
        b->m_arrInProduction.GetCount() > 0)
      continue;
    const int32_t kind = b->RecordKind(), t = GetAIType(b);
    // A production hall with the delivery flag takes in resources and so counts with the
    // refineries, which have no use once the sources are gone. Power plants need a surplus,
    // storage needs a rich player, and units factories need both three of them and a rich player.
    const bool refining = kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_DELIVERY);
    if (!(kind == BUILDING_KIND_REFINERY || kind == BUILDING_KIND_MINE || kind == BUILDING_KIND_RESEARCH_CENTRE ||
          refining || t == AI_INFANTRY_FACTORY || (surplus && kind == BUILDING_KIND_POWER_PLANT) ||
          (rich && t == AI_RESOURCE_STORAGE) || (manyFactories && t == AI_UNITS_FACTORY) ||
          (manyLabs && kind == BUILDING_KIND_RESEARCH_CENTRE)))
      continue;
    return sell(b);
  }
  return false;
}

bool CAIBaseBuilder::MoveBuildingTo(CBuilding* b, int32_t x, int32_t y, uint8_t direction) {
  if (!b || !m_pOwner) return false;
  if (!b->CanBePlacedAtDefault(x, y, direction)) {
    CAIBuildPlace* place = GetPlace(GetAIType(b));
    if (!place) return false;
    // The place model is shared by the searches for its type, so the target is cleared whether or
    // not a place was found. Left set, it would tie a later search to this cell. The search looks
    // within 10 cells of the wanted one.
    place->SetTarget(x, y, 10, direction);
    AIPlaceCandidate c;
    const bool found = FindPlaceForBuilding(place, &c);
    place->ClearTarget();
    if (!found) return false;
    x = c.x, y = c.y;
  }
  CAIOrder* o = CAIOrder::Create(eCommandFlyBuildingToNewLocation, 3);
  if (!o) return false;
  // Positions in orders are in 256ths of a cell, and 128 is the cell's middle: cell 12 becomes
  // 3200, and shifting right by 8 gives 12 again. The clamp to 255 keeps the largest value, 65408,
  // within 16 bits.
  o->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 255) * 256 + 128);
  o->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 255) * 256 + 128);
  o->m_nValues[2] = direction;
  o->SetTarget(b);
  m_pOwner->IssueOrder(o, b);
  o->Release();
  return true;
}

// --- place search --------------------------------------------------------------------------

int32_t CAIBaseBuilder::ScorePlace(CAIBuildPlace* place, int32_t x, int32_t y, uint8_t direction, bool defensive,
                                   bool hasTarget) const {
  // The score is a sum of rewards and penalties, higher being better. It is added up in 64 bits
  // and clamped at the end, so large distances cannot overflow on the way.
  const CAIHarvestQueries& q = GetAIHarvestQueries();
  const int32_t kind = place->RecordKind(), flags = place->RecordInt(BV_ABILITY);
  const int32_t objects = GetObjectsCount();
  const int32_t me = m_pOwner->GetPlayerNumber();
  int64_t s = 0;
  // Ten points per cell of Manhattan distance keep the place close to the target. The random part
  // at the end adds at most 9 and cannot outweigh one such step by itself.
  if (hasTarget) s -= 10LL * (std::abs(x - place->m_nTargetX) + std::abs(y - place->m_nTargetY));
  // A mine looks at the resources within its own range, other kinds within 10 cells. The weights
  // below are 30 for a mine, 10 for a refinery or delivery hall, and 2 for a first building that
  // neither is a main building nor plugs into slots.
  const int32_t r =
      q.resourceValueAround(m_pOwner, x, y, kind == BUILDING_KIND_MINE ? place->RecordInt(BV_MINE_RANGE) : 10);
  if (kind == BUILDING_KIND_REFINERY ||
      (kind == BUILDING_KIND_PRODUCTION_HALL && (place->RecordInt(BV_FLAGS) & BFLAG_DELIVERY)))
    s += 10LL * r;
  else if (kind == BUILDING_KIND_MINE) s += 30LL * r;
  else if (objects == 0 && !(flags & (ABILITY_BUILDS_BUILDINGS | ABILITY_PLUG_ANY_SLOT))) s += 2LL * r;
  const CAIBuildPlace* plant = GetPlace(AI_POWER_PLANT);
  // Applies when the power plant template has a limited range, 100 or less. Plug-in buildings skip
  // it, since their places are bound to slots.
  if (plant && plant->RecordInt(BV_RANGE) <= 100 && !(flags & ABILITY_PLUG_ANY_SLOT)) {
    if (kind == BUILDING_KIND_POWER_SOURCE || kind == BUILDING_KIND_POWER_PLANT) {
      const int32_t range = place->RecordInt(BV_RANGE);
      int32_t unpowered = 0;
      for (CActive* o : Player()->m_arrBuildings) {
        const CBuilding* b = dynamic_cast<const CBuilding*>(o);
        if (!b || b->m_bPowerOn) continue;
        // Whole-cell distance by integer root: an offset of (3, 4) gives 5. The building counts
        // when that is below the range, so a range of 6 takes it in and a range of 5 does not.
        const int32_t dx = b->CellX() - x, dy = b->CellY() - y;
        int32_t d = 0;
        while ((d + 1) * (d + 1) <= dx * dx + dy * dy) ++d;
        unpowered += d < range ? 1 : 0;
      }
      s += 50LL * unpowered;
    } else {
      // Other buildings lose 5 points per cell to the nearest transmitter or plant, which draws
      // them into the powered area.
      s -= 5LL * std::min(DistanceToType(AI_POWER_TRANSMITTER, x, y, 0), DistanceToType(AI_POWER_PLANT, x, y, 0));
    }
  }
  // Once a wall rectangle of real width exists, a place outside it costs 200. That is a penalty
  // and not a ban, so a building with no room inside can still be placed.
  if (GetWallType(true) && m_rcWall[2] - m_rcWall[0] > 4 &&
      !(x >= m_rcWall[0] && x < m_rcWall[2] && y >= m_rcWall[1] && y < m_rcWall[3]))
    s -= 200;
  if (defensive)
    s += NearestDefenceDistance(x, y, false) - EnemyStartAverage(m_pOwner, x, y);
  else
    s -= 3LL * m_pOwner->GetDistanceToPlayerStart(me, x, y);
  int32_t rect[4];
  RectOf(place, x, y, direction, rect);
  // Each cell that is not free in the footprint or its margin costs 20. Buildings with slots get a
  // margin of two cells, because plug-in buildings must fit beside them later.
  const int32_t grow = place->m_nSlotCount > 0 ? 2 : 1;
  for (int32_t cy = rect[1] - grow; cy < rect[3] + grow; ++cy)
    for (int32_t cx = rect[0] - grow; cx < rect[2] + grow; ++cx) s -= IsFreeCell(cx, cy) ? 0 : 20;
  if (objects > 0) {
    // Compares width plus height before and after the place is joined to the base, and also
    // punishes a long shape. A 20 by 20 base that would become 24 by 20 loses 6 * 4 = 24 for
    // growth and 8 * 4 = 32 for shape, 56 in total.
    const int32_t u[4] = {std::min(rect[0], m_rcBase[0]), std::min(rect[1], m_rcBase[1]),
                          std::max(rect[2], m_rcBase[2]), std::max(rect[3], m_rcBase[3])};
    const int64_t base = static_cast<int64_t>(m_rcBase[2]) - m_rcBase[0] + m_rcBase[3] - m_rcBase[1];
    const int64_t uw = static_cast<int64_t>(u[2]) - u[0], uh = static_cast<int64_t>(u[3]) - u[1];
    if (m_rcBase[0] != kAIRectUnset) s += 6 * (base - (uw + uh)) - 8 * std::llabs(uh - uw);
  } else {
    // The first building has no base to be measured against, so it looks for open ground instead:
    // 10 points off for each blocked cell within four cells of it.
    for (int32_t cy = rect[1] - 4; cy < rect[3] + 4; ++cy)
      for (int32_t cx = rect[0] - 4; cx < rect[2] + 4; ++cx) s -= IsFreeCell(cx, cy) ? 0 : 10;
  }
  // A building with slots: each of its own slots whose outer cell stays
  // free is worth a plug-in building later.
  if (place->m_nSlotCount > 0)
    for (int32_t m = MP_SOCKET1; m < MP_SOCKET1 + 8; ++m) {
      CCellPair pair;
      if (place->HasMountPoint(m) && place->GetMountPointCellAt(m, x, y, direction, &pair) &&
          IsFreeCell(pair.outX, pair.outY))
        s += 100;
    }
  // Up to 9 random points vary the choice between nearly equal places, so that bases do not come
  // out the same. A first building gets none.
  if (objects > 0) s += AIRandom() % 10;
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN + 1, INT32_MAX));
}

// The rules that FitsAt is not asked about: target radius, reserved cells, connectors and power
// range. The scored search and the slot search both apply it to their candidates, so a rule added
// here holds for both.
bool CAIBaseBuilder::CheckSpecialPlace(CAIBuildPlace* place, const AIPlaceCandidate& c) const {
  if (place->HasTarget() && place->DistanceToTarget(c.x, c.y) == INT32_MAX) return false;
  // A footprint over a reserved cell (an exit or a gate passage) is refused.
  int32_t rect[4];
  RectOf(place, c.x, c.y, c.nDirection, rect);
  for (const AIReservedCell& r : m_arrReserved)
    if (r.x >= rect[0] && r.x < rect[2] && r.y >= rect[1] && r.y < rect[3]) return false;
  // Connectors: a single one bridges a one-cell gap (the cell facing its
  // plug free, both sides not); a multi connector needs one side free.
  const int32_t explicitType = place->RecordInt(BV_AI_TYPE);
  if (explicitType == AI_SINGLE_CONNECTOR || explicitType == AI_MULTI_CONNECTOR) {
    int32_t ox = 0, oy = 0;
    place->PlugOuterCell(c.x, c.y, c.nDirection, &ox, &oy);
    // The step from the connector to its plug's outer cell; swapping its parts gives the two
    // sides. A connector at (10, 10) whose plug reaches (11, 10) has the step (1, 0), the sides
    // (10, 9) and (10, 11), and (9, 10) opposite the plug.
    const int32_t dx = ox - c.x, dy = oy - c.y;
    const bool left = IsFreeCell(c.x - dy, c.y - dx), right = IsFreeCell(c.x + dy, c.y + dx);
    if (explicitType == AI_SINGLE_CONNECTOR) return IsFreeCell(c.x - dx, c.y - dy) && !left && !right;
    return left || right;
  }
  // The source must lie inside the reach of a transmitter or plant with some cells to spare. With
  // a range of 12 the distance must be below 9.
  if (place->RecordKind() == BUILDING_KIND_POWER_SOURCE)
    return std::min(DistanceToType(AI_POWER_TRANSMITTER, c.x, c.y, 0), DistanceToType(AI_POWER_PLANT, c.x, c.y, 0)) <
           place->RecordInt(BV_RANGE) - 3;
  return true;
}

// Tries the cells round a centre from the inside out, drops those where the building may not stand
// and keeps the best score. The result is written to `out` when a place qualifies; otherwise `out`
// is left as it was and false is returned.
bool CAIBaseBuilder::FindPlaceForBuilding(CAIBuildPlace* place, AIPlaceCandidate* out) {
  CWorld* w = World();
  if (!place || !w) return false;
  ++GetAIBaseActivity().nPlaceSearches;
  // The model belongs to no world by itself, so it must be given one before FitsAt is asked.
  place->m_pWorld = w;
  const int32_t type = place->m_nAIType, kind = place->RecordKind();
  const bool defensive = IsDefensiveType(type) ||
                         (kind >= BUILDING_KIND_WALL && kind <= BUILDING_KIND_LASER_WALL_POST) ||
                         kind == BUILDING_KIND_WALL_CANNON;
  int32_t cx = 0, cy = 0, radius = 0;
  uint8_t direction = 0;
  const bool target = place->HasTarget();
  if (target) {
    cx = place->m_nTargetX, cy = place->m_nTargetY;
    // The whole search uses one direction. A target direction of 255 is taken as 0, and without a
    // target one of the four is drawn once for all cells.
    direction = place->m_nTargetDirection == 255 ? 0 : place->m_nTargetDirection;
    radius = std::min(place->m_nTargetRadius, kRingRadius);
  } else {
    direction = kFourWays[AIRandom() & 3];
    m_pOwner->GetBasePosition(&cx, &cy);
    w->GetStartingPoint(m_pOwner->GetPlayerNumber(), &cx, &cy);
    // A mine may go 18 cells out to reach resources. Other buildings stay within 8 cells while the
    // base has three objects or fewer, and within 16 after that.
    radius = kind == BUILDING_KIND_MINE ? 18 : GetObjectsCount() > 3 ? 16 : 8;
  }
  const RingTable& ring = Ring();
  int32_t best = INT32_MIN;
  bool found = false;
  for (int32_t i = 0; i < ring.count[radius]; ++i) {
    const int32_t x = cx + ring.cells[static_cast<size_t>(i)].dx, y = cy + ring.cells[static_cast<size_t>(i)].dy;
    if (x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) continue;
    AIPlaceCandidate c;
    c.x = x, c.y = y, c.nDirection = direction;
    if (target && place->DistanceToTarget(x, y) == INT32_MAX) continue;
    if (!place->FitsAt(x, y, direction) || !CheckSpecialPlace(place, c)) continue;
    const int32_t s = ScorePlace(place, x, y, direction, defensive, target);
    // Strictly greater, so on equal scores the cell nearer the centre stays. The `found` flag
    // decides the first hit, so no score value has to mean "none yet".
    if (!found || s > best) {
      best = s, found = true;
      *out = c;
      out->nType = type;
    }
  }
  if (found) ++GetAIBaseActivity().nPlacesFound;
  return found;
}

// One step of a walk over the slot list. The candidate is also the walk's state: pass in a fresh
// one to start, and the same one again to go on. The list may gain or lose slots behind the
// candidate's index between calls without upsetting it.
bool CAIBaseBuilder::NextSlotPlace(const CAIBuildPlace* model, AIPlaceCandidate* c, const CBuilding* host) const {
  const int32_t flags = model ? model->RecordInt(BV_ABILITY) : 0;
  if (!(flags & (ABILITY_PLUG_ANY_SLOT | ABILITY_PLUG_TYPED_SLOT)) || (flags & ABILITY_NO_PLUGS) || !model->HasPlug() || !World()) return false;
  // The model is only asked where it would fit.
  CAIBuildPlace* place = const_cast<CAIBuildPlace*>(model);
  place->m_pWorld = World();
  const uint32_t hostTable = HostTableOf(place);
  // A new walk starts behind the last slot and goes down to the first.
  const int32_t from = (c->nIndex < 0 && !c->x && !c->y) ? static_cast<int32_t>(m_arrSlots.size()) : c->nIndex;
  for (int32_t i = std::min(from, static_cast<int32_t>(m_arrSlots.size())) - 1; i >= 0; --i) {
    const AIAttachSlot& slot = m_arrSlots[static_cast<size_t>(i)];
    if (!slot.pHost || (host && slot.pHost != host)) continue;
    // A typed plug goes just into hosts of one parameter table, compared by the high half of the
    // record ID.
    if ((flags & ABILITY_PLUG_TYPED_SLOT) && (slot.pHost->m_nParamID & 0xFFFF0000u) != hostTable) continue;
    if (!IsFreeCell(slot.outerX, slot.outerY)) continue;
    if (place->HasTarget() && place->DistanceToTarget(slot.outerX, slot.outerY) == INT32_MAX) continue;
    int32_t x = 0, y = 0;
    uint8_t direction = 0;
    if (!place->FitsOnSlot(slot, &x, &y, &direction)) continue;
    c->x = x, c->y = y, c->nDirection = direction, c->nIndex = i;
    c->nType = place->m_nAIType;
    c->pHost = slot.pHost;
    return true;
  }
  // Index 0 marks the walk as ended: the next call would start at -1 and return false at once.
  c->nIndex = 0;
  return false;
}

bool CAIBaseBuilder::NextPlace(CAIBuildPlace* place, AIPlaceCandidate* c, const CBuilding* host) {
  const int32_t flags = place->RecordInt(BV_ABILITY);
  if (flags & (ABILITY_PLUG_ANY_SLOT | ABILITY_PLUG_TYPED_SLOT)) return NextSlotPlace(place, c, host);
  const bool module = (flags & ABILITY_STACK_MODULE) != 0, cannon = place->RecordKind() == BUILDING_KIND_WALL_CANNON;
  if (!module && !cannon) {
    // The scored search returns a single best place, so a second call with the filled candidate
    // ends the walk. Callers can then use the same loop for every kind of template.
    if (c->nIndex >= 0 || c->x || c->y) return false;
    return FindPlaceForBuilding(place, c);
  }
  // A module goes on the next tower base with room for one; a wall cannon
  // on the next wall it fits on, turned as the wall.
  const CPlayer* p = Player();
  if (!p || !World()) return false;
  place->m_pWorld = World();
  const std::vector<CActive*>& buildings = p->m_arrBuildings;
  // Here the index counts the player's buildings and goes upward, unlike the slot walk, which goes
  // down through the slots. A candidate must therefore not be carried from one kind of template to
  // another.
  for (size_t i = static_cast<size_t>(std::max(c->nIndex + 1, 0)); i < buildings.size(); ++i) {
    CBuilding* b = dynamic_cast<CBuilding*>(buildings[i]);
    if (!b) continue;
    if (module) {
      if (!(b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) || (host && b != host) || !b->HasRoomForModule(nullptr, 0))
        continue;
      // A module stands on its tower base, so it takes that building's own cell, with direction 0.
      c->x = b->CellX(), c->y = b->CellY(), c->nDirection = 0, c->pHost = b;
    } else {
      if (b->RecordKind() != BUILDING_KIND_WALL || !place->FitsAt(b->CellX(), b->CellY(), b->m_Dir.heading)) continue;
      c->x = b->CellX(), c->y = b->CellY(), c->nDirection = b->m_Dir.heading, c->pHost = nullptr;
    }
    c->nIndex = static_cast<int32_t>(i);
    c->nType = place->m_nAIType;
    return true;
  }
  c->nIndex = static_cast<int32_t>(buildings.size());
  return false;
}

bool CAIBaseBuilder::SlotAccess(const CAIBuildPlace* place, const AIPlaceCandidate& c,
                                const std::vector<AIRect>& taken) const {
  if (!(place->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT)) return true;
  // The ring round the footprint: a free cell beside one that is not free
  // is a break in the room round it; three or more breaks leave it no way in.
  int32_t r[4];
  RectOf(place, c.x, c.y, c.nDirection, r);
  const AIRect own{r[0], r[1], r[2], r[3]};
  auto ring = [&](int32_t x, int32_t y) {
    return x >= r[0] - 1 && x <= r[2] && y >= r[1] - 1 && y <= r[3] && !InRect(own, x, y);
  };
  auto free = [&](int32_t x, int32_t y) { return IsFreeCellOutside(x, y, taken); };
  int32_t breaks = 0;
  for (int32_t y = r[1] - 1; y <= r[3]; ++y)
    for (int32_t x = r[0] - 1; x <= r[2]; ++x) {
      // Counted from the free cell's side, and corners belong to the ring. A host along one side
      // interrupts the ring once and gives 2 breaks, which still leaves a way in; two separate
      // obstacles give 4, and access is refused.
      if (!ring(x, y) || !free(x, y)) continue;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
        if (ring(x + dx, y + dy) && !free(x + dx, y + dy)) ++breaks;
    }
  return breaks < 3;
}

int32_t CAIBaseBuilder::ScoreSlotLayout(const CAIBuildPlace* place, const AIPlaceCandidate& c,
                                        const std::vector<AIRect>& taken) const {
  int64_t s = 100;
  const CBuilding* host = c.pHost;
  if (host) {
    // A host that is still a frame, or a connector model a search has put down for a moment, costs
    // 20, so a socket that stands now is preferred. Plugging into a host of the same template
    // costs 5.
    const uint32_t cls = host->GetClassID();
    if (host->RecordKind() == BUILDING_KIND_FRAME || (cls & CLASS_AI_BUILD_PLACE) == CLASS_AI_BUILD_PLACE) s -= 20;
    if (TemplateOf(host) == place->m_nParamID) s -= 5;
  }
  if (!c.nAccess) s -= 15;
  const int32_t v = c.nType, x = c.x, y = c.y;
  const int32_t flags = place->RecordInt(BV_ABILITY);
  int32_t bx = 0, by = 0;
  m_pOwner->GetBasePosition(&bx, &by);
  // Both averages measure distance to the other players, so `average - baseAverage` is positive
  // where the place lies farther from them than the base does. Plants, special weapons and bunkers
  // gain 2 points per cell of that: 60 against 50 adds 20.
  const int64_t baseAverage = EnemyStartAverage(m_pOwner, bx, by), average = EnemyStartAverage(m_pOwner, x, y);
  // The cells the layout takes: the other elements' and this one's footprint.
  int32_t r[4];
  RectOf(place, x, y, c.nDirection, r);
  // The element's own footprint is added to the other elements' because none of them is in the
  // world yet. Without it the exit flood and the room counts would run through the planned
  // buildings.
  std::vector<AIRect> takenHere = taken;
  takenHere.push_back({r[0], r[1], r[2], r[3]});
  auto free = [&](int32_t cx, int32_t cy) { return IsFreeCellOutside(cx, cy, takenHere); };
  const int32_t explicitType = place->RecordInt(BV_AI_TYPE);
  if (explicitType == AI_SINGLE_CONNECTOR || explicitType == AI_MULTI_CONNECTOR) {
    s -= 5;
  } else if (v == AI_DEFENCE_TOWER) {
    s += 10LL * DistanceToType(AI_DEFENCE_TOWER, x, y, 1);
  } else if (v == AI_POWER_PLANT || v == AI_SPECIAL_WEAPON || v == AI_DEFENCE_BUNKER) {
    s += 2 * (average - baseAverage);
  } else if (v == AI_HIGH_DEFENCE_TOWER) {
    s += 15LL * DistanceToType(AI_SINGLE_WALL, x, y, 0);
  } else if (v == AI_UNITS_EXIT && (flags & ABILITY_PLUG_ANY_SLOT)) {
    // An exit whose units could not reach open ground makes the layout worthless.
    int32_t ex = 0, ey = 0;
    if (place->HasMountPoint(MP_MOVETO) && place->GetExitCellAt(x, y, c.nDirection, &ex, &ey) &&
        !ExitReachesOpenGround({{ex, ey}}, takenHere))
      return INT32_MIN;
    int32_t around = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) around += free(x + dx, y + dy) ? 1 : 0;
    // An exit gains 4 per defence tower within 3 cells, 9 per cell of distance to another exit, 3
    // per cell it lies farther from the enemies than the base, and 3 per free cell around it.
    s += 4LL * CountNear(AI_DEFENCE_TOWER, x, y, 3) +
         3 * (3LL * DistanceToType(AI_UNITS_EXIT, x, y, 1) - baseAverage + average) + 3LL * around;
  }
  // The distance is 0 when no target is set. Candidates beyond the target's radius have been
  // refused by CheckSpecialPlace before the search asks for a score.
  s -= 5LL * place->DistanceToTarget(x, y);
  // Room for plug-in buildings round a slot building: the usable slots (their
  // outer cell free), its own among them, within one and two cells of it.
  if ((flags & ABILITY_PLUG_ANY_SLOT) && v != AI_SINGLE_CONNECTOR && v != AI_MULTI_CONNECTOR) {
    std::vector<std::pair<int32_t, int32_t>> outer;
    for (const AIAttachSlot& slot : m_arrSlots) outer.emplace_back(slot.outerX, slot.outerY);
    if (!(flags & ABILITY_NO_PLUGS))
      for (int32_t m = MP_SOCKET1; m < MP_SOCKET1 + 8; ++m) {
        CCellPair pair;
        if (place->HasMountPoint(m) && place->GetMountPointCellAt(m, x, y, c.nDirection, &pair))
          outer.emplace_back(pair.outX, pair.outY);
      }
    auto within = [&](int32_t grow) {
      const AIRect g{r[0] - grow, r[1] - grow, r[2] + grow, r[3] + grow};
      int32_t n = 0;
      for (const auto& [ox, oy] : outer) n += InRect(g, ox, oy) && free(ox, oy) ? 1 : 0;
      return n;
    };
    // The wider count includes the nearer one. Two usable slots within one cell and three within
    // two give 10 + 6 = 16 points; none at all costs 30 + 70 = 100, as much as the starting score.
    const int32_t z = within(1), w = within(2);
    s += z ? 5LL * z : -30;
    s += w ? 2LL * w : -70;
  }
  // The lower bound is one above the smallest value, which is kept for the refusal of a shut exit.
  // A poor score can thus not be mistaken for a refusal.
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN + 1, INT32_MAX));
}

int32_t CAIBaseBuilder::CountModuleHosts() const {
  int32_t hosts = 0;
  if (const CPlayer* p = Player())
    for (CActive* o : p->m_arrBuildings)
      if (CBuilding* b = dynamic_cast<CBuilding*>(o);
          b && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_HOST) && b->HasRoomForModule(nullptr, 0))
        ++hosts;
  return hosts;
}

int32_t CAIBaseBuilder::LayoutMeasures(const std::vector<std::pair<CAIBuildPlace*, AIPlaceCandidate>>& layout,
                                       int32_t hosts) const {
  // Cells already taken by a slot's outer cell or an element's ring.
  std::set<std::pair<int32_t, int32_t>> stamped;
  for (const AIAttachSlot& slot : m_arrSlots) stamped.emplace(slot.outerX, slot.outerY);
  const bool baseSet = m_rcBase[0] != kAIRectUnset;
  int32_t u[4] = {m_rcBase[0], m_rcBase[1], m_rcBase[2], m_rcBase[3]};
  // Without a base rectangle the size is 0 and the union starts from the first plug-in element, so
  // the whole layout then counts as growth.
  const int32_t baseSize = baseSet ? (m_rcBase[2] - m_rcBase[0]) + (m_rcBase[3] - m_rcBase[1]) : 0;
  int32_t blocked = 0, free = 0, around = 0;
  bool joined = baseSet;
  for (const auto& [place, c] : layout) {
    if (!(place->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT)) continue;
    int32_t r[4];
    RectOf(place, c.x, c.y, c.nDirection, r);
    if (!joined) std::copy(r, r + 4, u), joined = true;
    u[0] = std::min(u[0], r[0]), u[1] = std::min(u[1], r[1]), u[2] = std::max(u[2], r[2]), u[3] = std::max(u[3], r[3]);
    // An exit onto a socket's cell is as good as shut.
    int32_t ex = 0, ey = 0;
    if (place->HasMountPoint(MP_MOVETO) && place->GetExitCellAt(c.x, c.y, c.nDirection, &ex, &ey) &&
        stamped.count({ex, ey}))
      blocked += 4;
    // The ring of cells round the footprint: free ones hemmed in by three
    // or four cells that are not free are lost room.
    for (int32_t y = r[1] - 1; y <= r[3]; ++y)
      for (int32_t x = r[0] - 1; x <= r[2]; ++x) {
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) continue;
        ++around;
        // The set remembers ring cells across the elements and starts with the sockets' cells. A
        // hemmed-in cell already in it adds 1 to the blocked room, a new one adds 3 or 4, so that
        // room shared by two elements is not charged in full twice.
        const bool seen = !stamped.emplace(x, y).second;
        if (!IsFreeCell(x, y)) continue;
        ++free;
        const int32_t j = !IsFreeCell(x + 1, y) + !IsFreeCell(x - 1, y) + !IsFreeCell(x, y + 1) + !IsFreeCell(x, y - 1);
        if (j > 2) blocked += seen ? 1 : j;
      }
  }
  if (!joined) return 0;
  // Guards the division below when the layout has no plug-in element and so no ring.
  around = std::max(around, 1);
  if (hosts < 0) hosts = CountModuleHosts();
  const int32_t growth = (u[2] - u[0]) + (u[3] - u[1]) - baseSize;
  // With 2 hosts, 3 blocked, a growth of 4 and 9 free cells of 12 around, this is 5 * (6 - 3) - 12
  // + 20 * 3 / 12 = 15 - 12 + 5 = 8. A ring that is more filled scores higher, which packs plug-in
  // buildings closely.
  return 5 * (3 * hosts - blocked) - 3 * growth + 20 * (around - free) / around;
}

bool CAIBaseBuilder::SearchSlotLayout(CAIBuildPlace* place, AIPlaceCandidate* best, bool withConnectors) {
  ++GetAIBaseActivity().nPlaceSearches;
  int32_t bestScore = INT32_MIN, scored = 0;
  bool found = false;
  auto offer = [&](const AIPlaceCandidate& first, int64_t score) {
    // Refused layouts count too, so the limit of 500 further down bounds the work done and not the
    // number of usable layouts.
    ++scored;
    if (score <= INT32_MIN) return;  // an element refused the layout
    const int32_t s = static_cast<int32_t>(std::clamp<int64_t>(score, INT32_MIN + 1, INT32_MAX));
    if (!found || s > bestScore) {
      bestScore = s, found = true;
      *best = first;
    }
  };
  // Counted once here, since the number stays the same throughout the search, and handed to
  // LayoutMeasures for each layout.
  const int32_t hosts = CountModuleHosts();
  AIPlaceCandidate c;
  while (NextPlace(place, &c)) {
    if (!CheckSpecialPlace(place, c)) continue;
    c.nAccess = SlotAccess(place, c, {}) ? 1 : 0;
    const int32_t own = ScoreSlotLayout(place, c);
    // A refusal is passed on as the 64-bit minimum, because adding the measures to the 32-bit one
    // could lift it to a score that looks usable.
    offer(c, own == INT32_MIN ? INT64_MIN : int64_t{own} + LayoutMeasures({{place, c}}, hosts));
  }
  // A connector on a free slot, its own sockets put there for a moment,
  // and the place on one of them; the layout's score is the two elements'
  // (the layout's base 100 counted once).
  for (const int32_t type : {AI_SINGLE_CONNECTOR, AI_MULTI_CONNECTOR}) {
    CAIBuildPlace* connector = withConnectors ? GetPlace(type) : nullptr;
    if (!connector || connector == place) continue;
    connector->ClearTarget();
    AIPlaceCandidate cc;
    // The search stops once a layout is found and more than 500 have been scored; while nothing is
    // found it runs through all candidates. The limit is looked at between connector places, not
    // within one.
    while ((!found || scored <= 500) && NextPlace(connector, &cc)) {
      if (!CheckSpecialPlace(connector, cc)) continue;
      int32_t own[4];
      RectOf(connector, cc.x, cc.y, cc.nDirection, own);
      // Tells afterwards whether the connector added sockets of its own. They must be gone before
      // the next connector place is tried, or its model would appear as a host in two places.
      const size_t before = m_arrSlots.size();
      AddAttachSlots(connector, cc.x, cc.y, cc.nDirection);
      cc.nAccess = SlotAccess(connector, cc, {}) ? 1 : 0;
      const int32_t first = ScoreSlotLayout(connector, cc);
      const std::vector<AIRect> connectorCells{{own[0], own[1], own[2], own[3]}};
      AIPlaceCandidate pc;
      place->m_bPlugOnPlace = true;
      // Passing the connector as host restricts this walk to the temporary sockets. They lie at
      // the end of the list, where a fresh walk begins.
      while (first != INT32_MIN && m_arrSlots.size() > before && NextPlace(place, &pc, connector)) {
        int32_t rect[4];
        RectOf(place, pc.x, pc.y, pc.nDirection, rect);
        // The connector is not in the world, so FitsAt cannot see it and the two footprints are
        // compared here. Edges that just touch are allowed: columns 10 to 12 and 12 to 14 do not
        // overlap.
        const bool overlaps = rect[0] < own[2] && own[0] < rect[2] && rect[1] < own[3] && own[1] < rect[3];
        if (overlaps || !CheckSpecialPlace(place, pc)) continue;
        pc.nAccess = SlotAccess(place, pc, connectorCells) ? 1 : 0;
        const int32_t second = ScoreSlotLayout(place, pc, connectorCells);
        if (second == INT32_MIN) continue;
        // What is offered is the connector's place, not the building's. Its type in the candidate
        // tells ExecuteBuildOrder to raise the connector first and let the order wait.
        offer(cc, int64_t{first} + second - 100 + LayoutMeasures({{connector, cc}, {place, pc}}, hosts));
      }
      place->m_bPlugOnPlace = false;
      if (m_arrSlots.size() > before) RemoveAttachSlots(connector);
    }
  }
  if (found) ++GetAIBaseActivity().nPlacesFound;
  return found;
}

std::vector<std::array<int32_t, 3>> CAIBaseBuilder::DefencePoints(const std::vector<std::pair<int32_t, int32_t>>& towers,
                                                                  int32_t spacing, bool skipConnectors) const {
  // Points 4 cells around every settled ordinary building.
  std::vector<std::array<int32_t, 3>> points;
  for (CActive* o : Player()->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    if (!b || !IsSettled(b) || IsDefensiveType(GetAIType(b)) ||
        (b->RecordKind() >= BUILDING_KIND_WALL && b->RecordKind() <= BUILDING_KIND_WALL_CANNON) ||
        (b->RecordInt(BV_ABILITY) & (ABILITY_STACK_MODULE | ABILITY_PLUG_TYPED_SLOT)))
      continue;
    if (skipConnectors) {
      const int32_t t = GetAIType(b);
      if (t == AI_SINGLE_CONNECTOR || t == AI_MULTI_CONNECTOR) continue;
    }
    int32_t rect[4];
    RectOf(b, b->CellX(), b->CellY(), b->m_Dir.heading, rect);
    const int32_t mx = (rect[0] + rect[2]) / 2, my = (rect[1] + rect[3]) / 2;
    // Steps of 4 give eight points round the middle of the footprint; the middle itself is left
    // out.
    for (int32_t dy = -4; dy <= 4; dy += 4)
      for (int32_t dx = -4; dx <= 4; dx += 4) {
        if (!dx && !dy) continue;
        const int32_t px = mx + dx, py = my + dy;
        if (m_rcWall[2] - m_rcWall[0] >= 5 &&
            !(px >= m_rcWall[0] && px < m_rcWall[2] && py >= m_rcWall[1] && py < m_rcWall[3]))
          continue;
        bool near = false;
        // The distance must reach the full spacing: with a spacing of 8, a defence 7 cells away
        // rules the point out and one 8 cells away does not.
        for (const auto& t : towers) near = near || AICellDistance(t.first, t.second, px, py) <= spacing - 1;
        if (near) continue;
        int32_t free = 0;
        for (int32_t fy = -4; fy <= 4; ++fy)
          for (int32_t fx = -4; fx <= 4; ++fx) free += IsFreeCell(px + fx, py + fy) ? 1 : 0;
        // Of the 81 cells round the point at least 10 must be free, so that the search which
        // follows has some chance of finding a place.
        if (free <= 9) continue;
        points.push_back({px, py, EnemyStartAverage(m_pOwner, px, py)});
      }
  }
  return points;
}

bool CAIBaseBuilder::ExtendForDefence(CAIBuildPlace* place, const std::vector<std::pair<int32_t, int32_t>>& towers,
                                      int32_t spacing) {
  if (!(place->RecordInt(BV_ABILITY) & ABILITY_PLUG_ANY_SLOT)) return false;
  // One connector at a time: the next one goes on from where it stands.
  if (CountOfType(AI_SINGLE_CONNECTOR, false, true) > 0 || CountOfType(AI_MULTI_CONNECTOR, false, true) > 0)
    return false;
  // Connectors around connectors would be guarded and extended again.
  const std::vector<std::array<int32_t, 3>> points = DefencePoints(towers, spacing, true);
  if (points.empty()) return false;
  // A socket's standing for a point: how far short of the spacing it lies
  // from the nearest defence of the type (0: it takes one), then how far
  // from the point. Per point, the best free socket near it the defence
  // fits on; a connector must bring a socket better than that on those two
  // counts, in that order. Measured by the distance alone a chain came to
  // a standstill a step from a point it could not reach (diagonal to its
  // last connector) with a socket still too near a defence, and began a
  // new chain elsewhere: connectors were raised that no defence took.
  // Every connector gains on the last, so a chain ends at a socket that
  // takes the defence, at most half the spacing from its point.
  using Standing = std::pair<int32_t, int32_t>;
  // How near a socket must come to a point to count for it: 5 cells with a spacing of 8.
  const int32_t reach = spacing / 2 + 1;
  auto shortfall = [&](int32_t x, int32_t y) {
    int32_t nearest = INT32_MAX;
    for (const auto& t : towers) nearest = std::min(nearest, AICellDistance(t.first, t.second, x, y));
    // With a spacing of 8 and the nearest defence 5 cells away the shortfall is 3. With no defence
    // of the type it is 0, so any socket will do.
    return nearest >= spacing ? 0 : spacing - nearest;
  };
  // The largest values mean that no socket in reach serves the point yet, so any standing within
  // reach beats them. Pairs compare by shortfall first and then by distance: (3, 2) is better than
  // (3, 4), and both are better than (4, 0).
  std::vector<Standing> reached(points.size(), Standing{INT32_MAX, INT32_MAX});
  for (const AIAttachSlot& slot : m_arrSlots) {
    AIPlaceCandidate tc;
    if (!slot.pHost || !IsSettled(slot.pHost) || !IsFreeCell(slot.outerX, slot.outerY) ||
        !place->FitsOnSlot(slot, &tc.x, &tc.y, &tc.nDirection))
      continue;
    const int32_t s = shortfall(slot.outerX, slot.outerY);
    for (size_t k = 0; k < points.size(); ++k) {
      const int32_t d = AICellDistance(slot.outerX, slot.outerY, points[k][0], points[k][1]);
      if (d <= reach) reached[k] = std::min(reached[k], Standing{s, d});
    }
  }
  Standing bestStanding{INT32_MAX, INT32_MAX};
  int32_t bestAverage = INT32_MAX, bestType = 0;
  AIPlaceCandidate best;
  for (const int32_t type : {AI_SINGLE_CONNECTOR, AI_MULTI_CONNECTOR}) {
    CAIBuildPlace* connector = GetPlace(type);
    if (!connector || connector == place) continue;
    connector->ClearTarget();
    AIPlaceCandidate cc;
    while (NextPlace(connector, &cc)) {
      if (!cc.pHost || !IsSettled(cc.pHost) || !CheckSpecialPlace(connector, cc)) continue;
      // The connector's own sockets, put there for a moment; the best one
      // the defence would plug into wins, nearer the enemies on ties.
      const size_t before = m_arrSlots.size();
      AddAttachSlots(connector, cc.x, cc.y, cc.nDirection);
      place->m_bPlugOnPlace = true;
      for (size_t i = before; i < m_arrSlots.size(); ++i) {
        const AIAttachSlot& own = m_arrSlots[i];
        AIPlaceCandidate tc;
        if (!IsFreeCell(own.outerX, own.outerY) || !place->FitsOnSlot(own, &tc.x, &tc.y, &tc.nDirection)) continue;
        // A socket far enough from the defences takes one at once.
        const int32_t s = shortfall(own.outerX, own.outerY);
        for (size_t k = 0; k < points.size(); ++k) {
          // A socket that can take the defence at once counts as if it lay on the point, so the
          // reach test does not shut it out. Ties among such sockets go to the point nearest the
          // enemies.
          const int32_t d = s == 0 ? 0 : AICellDistance(own.outerX, own.outerY, points[k][0], points[k][1]);
          const Standing standing{s, d};
          if (d > reach || !(standing < reached[k]) || standing > bestStanding ||
              (standing == bestStanding && points[k][2] >= bestAverage))
            continue;
          bestStanding = standing, bestAverage = points[k][2], bestType = type, best = cc;
        }
      }
      place->m_bPlugOnPlace = false;
      if (m_arrSlots.size() > before) RemoveAttachSlots(connector);
    }
  }
  if (!bestType) return false;
  BuildTypeAt(bestType, best.x, best.y, best.nDirection, best.pHost);
  return true;
}

// Gathers the standing defences of the type and hands over to the search above. The template must
// plug into any slot; typed plugs are turned away, since a connector's sockets are no use to them.
bool CAIBaseBuilder::ExtendForDefence(int32_t type, int32_t spacing) {
  CAIBuildPlace* place = GetPlace(type);
  if (!place || !CanBuildType(type) || !World()) return false;
  const int32_t flags = place->RecordInt(BV_ABILITY);
  if (!(flags & ABILITY_PLUG_ANY_SLOT) || (flags & (ABILITY_PLUG_TYPED_SLOT | ABILITY_NO_PLUGS)) || !place->HasPlug()) return false;
  place->ClearTarget();
  place->m_pWorld = World();
  std::vector<std::pair<int32_t, int32_t>> towers;
  int32_t counter = -1;
  while (CActive* o = NextBuildingOfType(type, &counter)) towers.emplace_back(o->CellX(), o->CellY());
  return ExtendForDefence(place, towers, spacing);
}

// The template's kind picks one of three ways: walls and tower bases, attachment slots, or open
// ground near a point to guard. There is no falling back from one to the next, so false means that
// this way had no place. A success queues one order.
bool CAIBaseBuilder::PlaceDefence(int32_t type, int32_t spacing, bool outer) {
  CAIBuildPlace* place = GetPlace(type);
  if (!CanBuildType(type) || !place) return false;
  place->ClearTarget();
  const int32_t flags = place->RecordInt(BV_ABILITY);
  std::vector<std::pair<int32_t, int32_t>> towers;
  int32_t counter = -1;
  while (CActive* o = NextBuildingOfType(type, &counter)) towers.emplace_back(o->CellX(), o->CellY());
  auto nearest = [&](int32_t x, int32_t y) {
    int32_t d = INT32_MAX;
    for (const auto& t : towers) d = std::min(d, AICellDistance(t.first, t.second, x, y));
    // Without a defence of the type the distance is 100. That passes the usual spacing and is the
    // same for each candidate, so it has no say in the ranking.
    return d == INT32_MAX ? 100 : d;
  };
  // Wall cannons on walls and modules on tower bases, spread by the
  // spacing: cannons nearest the enemies at the spacing from their
  // neighbours, modules nearest the enemies.
  const bool cannon = place->RecordKind() == BUILDING_KIND_WALL_CANNON;
  if (cannon || (flags & ABILITY_STACK_MODULE)) {
    int64_t bestScore = INT64_MIN;
    AIPlaceCandidate best, c;
    while (NextPlace(place, &c)) {
      const int32_t d = nearest(c.x, c.y);
      if (d < spacing) continue;
      const int64_t average = EnemyStartAverage(m_pOwner, c.x, c.y);
      // A cannon at distance 10 with a spacing of 8 and an enemy average of 60 scores -60 - 10 =
      // -70. The second part keeps cannons from drifting farther apart than the spacing asks.
      const int64_t score = cannon ? -average - 5LL * std::abs(d - spacing) : -average;
      if (score > bestScore) bestScore = score, best = c;
    }
    if (bestScore == INT64_MIN) return false;
    BuildTypeAt(type, best.x, best.y, best.nDirection, nullptr);
    return true;
  }
  // Plug-in defences go on a free slot of a settled host, spread by the
  // spacing; outer ones only on slots away from the base, nearer the
  // enemies than its centre.
  if (flags & (ABILITY_PLUG_ANY_SLOT | ABILITY_PLUG_TYPED_SLOT)) {
    if ((flags & ABILITY_NO_PLUGS) || !place->HasPlug() || !World()) return false;
    place->m_pWorld = World();
    const uint32_t hostTable = static_cast<uint32_t>(place->RecordInt(BV_HOST_TABLE)) & 0xFFFF0000u;
    int32_t bx = 0, by = 0;
    m_pOwner->GetBasePosition(&bx, &by);
    const int32_t baseAverage = EnemyStartAverage(m_pOwner, bx, by);
    int64_t bestScore = INT64_MIN;
    AIPlaceCandidate best;
    for (const AIAttachSlot& slot : m_arrSlots) {
      if (!slot.pHost || !IsSettled(slot.pHost) || !IsFreeCell(slot.outerX, slot.outerY)) continue;
      const int32_t average = EnemyStartAverage(m_pOwner, slot.outerX, slot.outerY);
      // Outer places must lie within 3 cells of the base rectangle's edge or beyond it, and nearer
      // the enemies than the base. With columns 10 to 40, those from 13 to 36 count as inside.
      if (outer && ((slot.outerX >= m_rcBase[0] + 3 && slot.outerX < m_rcBase[2] - 3 &&
                     slot.outerY >= m_rcBase[1] + 3 && slot.outerY < m_rcBase[3] - 3) ||
                    average >= baseAverage))
        continue;
      if (nearest(slot.outerX, slot.outerY) < spacing) continue;
      if ((flags & ABILITY_PLUG_TYPED_SLOT) && (slot.pHost->m_nParamID & 0xFFFF0000u) != hostTable) continue;
      AIPlaceCandidate c;
      if (!place->FitsOnSlot(slot, &c.x, &c.y, &c.nDirection)) continue;
      // Nearness to the enemies weighs 3 per cell and the miss from the wanted spacing 5. An
      // average of 50 and a distance of 10 at spacing 8 give -150 - 10 = -160.
      const int64_t score = -3LL * average - 5LL * std::abs(nearest(slot.outerX, slot.outerY) - spacing);
      if (score > bestScore) bestScore = score, best = c, best.pHost = slot.pHost;
    }
    if (bestScore == INT64_MIN) return false;
    BuildTypeAt(type, best.x, best.y, best.nDirection, best.pHost);
    return true;
  }
  // The point nearest the enemies (the first on ties).
  int32_t bestX = 0, bestY = 0, bestAverage = INT32_MAX;
  for (const auto& point : DefencePoints(towers, spacing, false))
    if (point[2] < bestAverage) bestX = point[0], bestY = point[1], bestAverage = point[2];
  if (bestAverage == INT32_MAX) return false;
  // The chosen point is only a wish: the search may settle up to 5 cells away. The target is
  // cleared right after it, since the model is shared.
  place->SetTarget(bestX, bestY, 5, 255);
  AIPlaceCandidate c;
  const bool found = FindPlaceForBuilding(place, &c);
  place->ClearTarget();
  if (!found) return false;
  BuildTypeAt(type, c.x, c.y, c.nDirection, nullptr);
  return true;
}

bool CAIBaseBuilder::BuildAtEnclosedPlaces() {
  if (GetAIHarvestQueries().sourcesRunningOut(m_pOwner) || !World()) return false;
  // One pocket is filled at a time. A queued order is not in the world yet, so a second call could
  // otherwise choose the same socket again.
  for (const int32_t t : {int32_t{1}, int32_t{AI_POWER_PLANT}, int32_t{AI_SINGLE_CONNECTOR}})
    if (m_pOwner->CountOrders(eCommandPlayerBuildBuilding, t, 0, INT32_MIN) > 0) return false;
  CAIBuildPlace* tower = GetPlace(1);
  CAIBuildPlace* plant = GetPlace(AI_POWER_PLANT);
  CAIBuildPlace* connector = GetPlace(AI_SINGLE_CONNECTOR);
  const bool plantPlugs = plant && (plant->RecordInt(BV_ABILITY) & (ABILITY_BUILDS_BUILDINGS | ABILITY_PLUG_ANY_SLOT));
  for (const AIAttachSlot& slot : m_arrSlots) {
    if (!slot.pHost || !(slot.pHost->RecordInt(BV_ABILITY) & (ABILITY_BUILDS_BUILDINGS | ABILITY_PLUG_ANY_SLOT))) continue;
    // A socket in a pocket: its outer cell free, the four around it not.
    const int32_t x = slot.outerX, y = slot.outerY;
    if (!IsFreeCell(x, y) || IsFreeCell(x + 1, y) || IsFreeCell(x - 1, y) || IsFreeCell(x, y + 1) ||
        IsFreeCell(x, y - 1))
      continue;
    auto build = [&](CAIBuildPlace* place, int32_t type) {
      int32_t px = 0, py = 0;
      uint8_t direction = 0;
      place->m_pWorld = World();
      if (!place->FitsOnSlot(slot, &px, &py, &direction)) return false;
      BuildTypeAt(type, px, py, direction, slot.pHost);
      return true;
    };
    if (tower) {
      // Beside a units exit, or where the towers stand sparse.
      const bool exitNear = FreeExitDistance(x, y) <= 6;
      // With a tower spacing of 8 this asks for a tower nearer than 4 cells and fewer than two
      // towers within 6, since 64 / 10 truncates to 6.
      const bool sparse = DistanceToType(1, x, y, 0) < m_nTowerSpacing / 2 &&
                          CountNear(1, x, y, m_nTowerSpacing * 8 / 10) < 2;
      if ((exitNear || sparse) && build(tower, 1)) return true;
      // While a tower template exists, a pocket that gets no tower is left alone; plants and
      // connectors are considered just when there is none.
      continue;
    }
    if (plantPlugs && GetPowerBalance(0, true) >= -1 && build(plant, AI_POWER_PLANT)) return true;
    if (connector && build(connector, AI_SINGLE_CONNECTOR)) return true;
  }
  return false;
}

std::vector<std::pair<int32_t, int32_t>> CAIBaseBuilder::GateCannonCells(const CBuilding* gate) const {
  // The cells beside the gate's footprint, where the walls it joins stand:
  // its west and east sides, then its north and south sides.
  std::vector<std::pair<int32_t, int32_t>> cells;
  if (!gate) return cells;
  int32_t r[4];
  RectOf(gate, gate->CellX(), gate->CellY(), gate->m_Dir.heading, r);
  // For a gate covering columns 10 to 12 of row 20 this gives (9, 20) and (13, 20), and then the
  // cells 10 to 12 of rows 19 and 21. The order matters because PlaceWallCannons takes the first
  // cell that fits.
  for (const int32_t x : {r[0] - 1, r[2]})
    for (int32_t y = r[1]; y < r[3]; ++y) cells.emplace_back(x, y);
  for (const int32_t y : {r[1] - 1, r[3]})
    for (int32_t x = r[0]; x < r[2]; ++x) cells.emplace_back(x, y);
  return cells;
}

bool CAIBaseBuilder::PlaceWallCannons() {
  CAIBuildPlace* cannon = GetPlace(AI_WALL_CANNON);
  const CPlayer* p = Player();
  if (!cannon || !p || !World() || m_pOwner->CountOrders(eCommandPlayerBuildBuilding, AI_WALL_CANNON, 0, INT32_MIN) > 0)
    return false;
  cannon->m_pWorld = World();
  // A cannon beside every gate: the first of its cells where one fits,
  // turned as the gate.
  for (CActive* o : p->m_arrBuildings) {
    const CBuilding* gate = dynamic_cast<const CBuilding*>(o);
    if (!gate || gate->RecordKind() != BUILDING_KIND_WALL_GATE) continue;
    for (const auto& [x, y] : GateCannonCells(gate))
      if (cannon->FitsAt(x, y, gate->m_Dir.heading)) {
        // One order per call; the count of pending orders at the top holds back the next cannon
        // until this order has left the queue.
        BuildTypeAt(AI_WALL_CANNON, x, y, gate->m_Dir.heading, nullptr);
        return true;
      }
  }
  return false;
}

// --- carrying out a building order ---------------------------------------------------------

CActive* CAIBaseBuilder::FindFreeBuildRobot() const {
  const CPlayer* p = Player();
  if (!p) return nullptr;
  for (CActive* u : p->m_arrUnits) {
    if (!(u->m_nFlags & OBJ_LIVE) || !p->MayBuildFor(u)) continue;
    // A robot without a command has type 0 and is free. One that is moving or doing something else
    // may be taken too; just building and repairing keep it from being chosen.
    const uint16_t current = u->m_pCommand ? u->m_pCommand->m_nType : 0;
    if (current != eCommandBuildBuilding && current != eCommandRepair) return u;
  }
  return nullptr;
}

// True means the order is finished with, whether issued or dropped. False means it cannot be
// carried out yet and waits for another try, so a condition that can pass must return false and a
// hopeless one true.
bool CAIBaseBuilder::ExecuteBuildOrder(CAIOrder* order, CAIOrder* next) {
  (void)next;
  CPlayer* p = Player();
  const int32_t type = order->m_nKindKey;
  if (!p || type <= 0 || type >= AI_BUILDING_TYPE_COUNT || GetAIHarvestQueries().resourcesFinished(m_pOwner)) return true;
  // The values change meaning with this flag. When 0 and 1 hold a position, 2 is the direction.
  // Otherwise 2 and 3 may name a cell to build near, with m_nParam as the radius.
  const bool positioned = order->m_nValues[0] != 0 || order->m_nValues[1] != 0;
  auto dropped = [] {
    ++GetAIBaseActivity().nOrdersDropped;
    return true;
  };
  // A type that is not allowed normally ends the order. With the rebuild option an order for a
  // fixed place waits instead, so a lost building can return once its type is allowed again.
  if (!IsTypeAllowed(type)) return Option(eAIControlRebuild) && positioned ? false : dropped();
  CAIBuildPlace* place = GetPlace(type);
  if (!place) {
    // Without a template the order waits if some research could bring the type, and is dropped if
    // there is none or no research manager.
    const ResearchID r =
        m_pOwner->m_pResearch ? m_pOwner->m_pResearch->ChooseResearch(eBuilding, static_cast<uint32_t>(type), 0) : -1;
    return r < 1 ? dropped() : false;
  }
  if (!positioned && order->m_nValues[2] && order->m_nValues[3])
    place->SetTarget(order->m_nValues[2], order->m_nValues[3], order->m_nParam, 255);
  else
    place->ClearTarget();
  const int32_t raceFlags = p->m_pGamePlayer ? GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) : 0;
  const int32_t flags = place->RecordInt(BV_ABILITY);
  // Not while enemies stand near the place to guard.
  if (!(raceFlags & RACE_FLAG_QUEEN) && m_pOwner->m_pCommander) {
    int32_t gx = 0, gy = 0;
    if (positioned) gx = order->m_nValues[0] >> 8, gy = order->m_nValues[1] >> 8;
    else if (place->HasTarget()) gx = place->m_nTargetX, gy = place->m_nTargetY;
    else m_pOwner->GetBasePosition(&gx, &gy);
    CAIPlatoonCommander* c = m_pOwner->m_pCommander;
    // Armed enemies whose weapons reach the building (air for flag 0x2).
    const uint32_t reach = (flags & ABILITY_SITE_PAID) ? kAIWeaponAir : kAIWeaponGround;
    if (c->FindEnemyNear(c->EnemyMask(), gx, gy, 15, kAIFilterArmed, reach)) return false;
  }
  if (const int32_t needed = GetNeededBuilding(place)) {
    // The missing building is ordered just when none is under way; the order comes back here on
    // each try and would otherwise queue another one each time.
    if (GetPlace(needed) && CountOfType(needed, false, true) == 0) {
      if (place->HasTarget()) BuildTypeNear(needed, order->m_nValues[2], order->m_nValues[3], 15);
      else BuildType(needed, true);
    }
    return false;
  }
  if ((flags & ABILITY_SITE_PAID) && !p->IsBelowRaceLimit()) return false;
  CActive* robot = nullptr;
  // Races with build robots need a free one and wait for it. A building with a typed plug is
  // exempt: its order goes to the host instead.
  if ((raceFlags & RACE_FLAG_BUILD_ROBOTS) && !(flags & ABILITY_PLUG_TYPED_SLOT)) {
    robot = FindFreeBuildRobot();
    if (!robot) return false;
  }
  AIPlaceCandidate c;
  CActive* host = nullptr;
  if (positioned) {
    c.x = order->m_nValues[0] >> 8, c.y = order->m_nValues[1] >> 8, c.nDirection = static_cast<uint8_t>(order->m_nValues[2]);
    place->m_pWorld = World();
    // The place was chosen when the order was queued and may have been taken since; then the order
    // is dropped rather than moved elsewhere.
    if (!place->FitsAt(c.x, c.y, c.nDirection)) return dropped();
    if (IsDefensiveType(type)) {
      const int32_t d = DistanceToType(type, c.x, c.y, 0);
      // A defence far from others of its type is more pressing: 11 cells or more give priority 14,
      // 8 to 10 give 11, and nearer ones keep what they had.
      order->m_nPriority = d >= 11 ? 14 : d > 7 ? 11 : order->m_nPriority;
    }
    // A plug-in building goes to the host its plug meets now.
    if (flags & ABILITY_PLUG_TYPED_SLOT) {
      int32_t ox = 0, oy = 0;
      place->PlugOuterCell(c.x, c.y, c.nDirection, &ox, &oy);
      host = FindBuildingOnCell(World(), ox, oy);
      if (!host) return dropped();
    }
  } else if (flags & (ABILITY_PLUG_ANY_SLOT | ABILITY_PLUG_TYPED_SLOT)) {
    // Wait while a host is still on its way in the air.
    const uint32_t hostTable = HostTableOf(place);
    for (CActive* o : p->m_arrBuildingSites) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      if (!b || !b->IsFlyingPhase()) continue;
      const int32_t f = GetParamInt(TemplateOf(b), BV_ABILITY);
      if ((flags & ABILITY_PLUG_TYPED_SLOT) ? (TemplateOf(b) & 0xFFFF0000u) == hostTable : (f & (ABILITY_BUILDS_BUILDINGS | ABILITY_PLUG_ANY_SLOT)) != 0) return false;
    }
    const auto connector = [](int32_t t) { return t == AI_SINGLE_CONNECTOR || t == AI_MULTI_CONNECTOR; };
    // Connectors are considered in the first two attempts only, and not when this order or the
    // next one is for a connector itself. This keeps an order from raising one connector after
    // another.
    const bool withConnectors =
        order->m_nAttempts < 2 && !connector(type) && !(next && connector(next->m_nKindKey));
    if (!SearchSlotLayout(place, &c, withConnectors)) {
      // A connector still on its way brings the socket this order may
      // need; without the wait the order was dropped before its connector
      // stood, and the connector was left empty.
      const bool connectorComing = (flags & ABILITY_PLUG_ANY_SLOT) && (CountOfType(AI_SINGLE_CONNECTOR, false, true) > 0 ||
                                                        CountOfType(AI_MULTI_CONNECTOR, false, true) > 0);
      return connectorComing ? false : dropped();
    }
    const CBuilding* h = c.pHost;
    CAIBuildPlace* first = c.nType == type ? place : GetPlace(c.nType);
    // The host may still be a frame, and the search can name a socket before its building is
    // ready. The order then waits instead of being issued.
    if (!h || !first || h->RecordKind() == BUILDING_KIND_FRAME || !first->FitsAt(c.x, c.y, c.nDirection)) return false;
    // A connector won the first place: it is built first, and the order
    // waits for it.
    if (c.nType != type) {
      BuildTypeAt(c.nType, c.x, c.y, c.nDirection, c.pHost);
      ++order->m_nAttempts;
      return false;
    }
    if (flags & ABILITY_PLUG_TYPED_SLOT) host = c.pHost;
  } else {
    if (!NextPlace(place, &c)) return dropped();
    if (!place->FitsAt(c.x, c.y, c.nDirection)) return false;
  }
  // The chosen place is written into the order in 256ths of a cell, cell 12 as 3200, in the form a
  // positioned order has. This overwrites the cell to build near, so it must come after the last
  // use of it.
  order->m_nValues[0] = static_cast<uint16_t>(c.x * 256 + 128);
  order->m_nValues[1] = static_cast<uint16_t>(c.y * 256 + 128);
  order->m_nValues[2] = c.nDirection;
  order->m_nValues[3] = 0;
  order->m_ParamIDs[0] = place->m_nParamID;
  // The order goes to the host for a typed plug, else to the build robot, else to the target it
  // already had.
  CActive* target = host ? host : robot ? robot : dynamic_cast<CActive*>(order->m_pTarget);
  order->SetTarget(target);
  m_pOwner->IssueOrder(order, nullptr);
  CAIBaseActivity& activity = GetAIBaseActivity();
  ++activity.nOrdersIssued;
  if (place->RecordKind() == BUILDING_KIND_WALL_CANNON) ++activity.nWallCannonsPlaced;
  if (place->RecordKind() == BUILDING_KIND_LASER_WALL_POST) ++activity.nLaserWallsPlaced;
  if (flags & ABILITY_STACK_MODULE) ++activity.nModulesPlaced;
  return true;
}
