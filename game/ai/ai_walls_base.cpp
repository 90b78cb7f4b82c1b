// The wall planner's view of a base builder's world and base.
#include <algorithm>

#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_walls.h"
#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "game/world/world.h"

using namespace ai_base;

namespace {

// Answers the wall planner's questions about terrain, buildings, gates and rival players from a
// live base builder and its world. AIPlanBaseWalls builds one such view on the stack for a single
// call, hands it to the shared planner and, when planning succeeds, adds the result to the
// activity counters. The view borrows both pointers, so builder and world must outlive it. Its one
// piece of changing state is the reserved-cell mask, which MarkReserved fills and IsPassable
// consults while the switch is on.
class CBaseWallMap : public CAIWallMap {
 public:
  CBaseWallMap(CAIBaseBuilder* builder, CWorld* world) : m_pBuilder(builder), m_pWorld(world) {}

  int32_t Width() const override { return m_pWorld->GetCellWidth(); }
  int32_t Height() const override { return m_pWorld->GetCellHeight(); }
  uint8_t CellByte(int32_t x, int32_t y) const override { return m_pWorld->GetCellByte(x, y); }
  bool IsPassable(int32_t x, int32_t y) const override {
    // The mask is indexed x * 256 + y, so (3, 5) is entry 773. There is no bounds check here:
    // callers must pass cells inside the map.
    if (m_bReserved && !m_arrReserved.empty() && m_arrReserved[static_cast<size_t>(x * kAIWallGrid + y)]) return false;
    return m_pWorld->IsCellPassable(x, y);
  }
  void BaseRect(int32_t r[4]) const override { std::copy(m_pBuilder->m_rcBase, m_pBuilder->m_rcBase + 4, r); }

  void BaseSeeds(std::vector<std::pair<int32_t, int32_t>>* out) override {
    out->clear();
    int32_t counter = -1;
    while (CActive* o = m_pBuilder->NextBuildingOfType(0, &counter)) {
      const CBuilding* b = dynamic_cast<const CBuilding*>(o);
      if (!b) continue;
      int32_t kind = b->RecordKind();
      // The kind found here only feeds the wall test below. A flying building with a link is
      // judged by the linked object's kind, one in transformation by 0.
      if (b->IsFlyingPhase() && b->m_pLinked) kind = b->m_pLinked->RecordKind();
      else if (b->IsInTransformation()) kind = 0;
      if (IsWallKind(kind)) continue;
      // The cells touching the footprint, diagonals included.
      CFootprintRect r;
      if (!b->RectAt(b->CellX(), b->CellY(), b->m_Dir.heading, &r)) r = {b->CellX(), b->CellY(), b->CellX() + 1, b->CellY() + 1};
      // right and bottom are exclusive, so running up to and including them covers the ring
      // outside. A 2 by 2 footprint at (10, 10) scans 9 to 12 both ways and gives 16 - 4 = 12
      // cells. A cell bordering two buildings is listed twice.
      for (int32_t x = r.left - 1; x <= r.right; ++x)
        for (int32_t y = r.top - 1; y <= r.bottom; ++y)
          if ((x < r.left || y < r.top || x >= r.right || y >= r.bottom) && x >= 0 && y >= 0 && x < Width() &&
              y < Height())
            out->emplace_back(x, y);
    }
  }

  // Takes a snapshot: reservations made after switching on stay unseen until the next call with
  // true. Switching off keeps the mask, but IsPassable then ignores it.
  void MarkReserved(bool on) override {
    m_bReserved = on;
    if (!on) return;
    m_arrReserved.assign(static_cast<size_t>(kAIWallGrid * kAIWallGrid), 0);
    auto mark = [&](int32_t x, int32_t y) {
      if (x >= 0 && y >= 0 && x < Width() && y < Height()) m_arrReserved[static_cast<size_t>(x * kAIWallGrid + y)] = 1;
    };
    for (const AIReservedCell& c : m_pBuilder->m_arrReserved) mark(c.x, c.y);
    CPlayer* p = m_pBuilder->m_pOwner ? m_pBuilder->m_pOwner->GetOwner() : nullptr;
    if (!p) return;
    for (const auto* list : {&p->m_arrReservedSlots, &p->m_arrRobotOrders})
      for (const PlannedPlace& e : *list) {
        const CBuilding* b = dynamic_cast<const CBuilding*>(e.pPlaceholder);
        // A plan without a building placeholder counts as its single cell. With one, the footprint
        // is asked for at the placeholder's own cell and heading, not at e.x, e.y.
        CFootprintRect r{e.x, e.y, e.x + 1, e.y + 1};
        if (b) b->RectAt(b->CellX(), b->CellY(), b->m_Dir.heading, &r);
        for (int32_t x = r.left; x < r.right; ++x)
          for (int32_t y = r.top; y < r.bottom; ++y) mark(x, y);
      }
  }

  bool HasWallTemplate() const override {
    return m_pBuilder->GetPlace(AI_WALL) || m_pBuilder->GetPlace(AI_LASER_WALL) || m_pBuilder->GetPlace(AI_SINGLE_WALL);
  }
  // On false the three outputs are left untouched, so callers must test the result before using
  // them.
  bool WallParams(int32_t* a, int32_t* b, int32_t* kind) const override {
    const CAIBuildPlace* place = m_pBuilder->GetPlace(m_pBuilder->GetWallType(false));
    if (!place || !place->m_nParamID) return false;
    *a = GetParamInt(place->m_nParamID, BV_SPREAD), *b = GetParamInt(place->m_nParamID, BV_WALL_REACH);
    *kind = GetParamInt(place->m_nParamID, BV_KIND);
    return true;
  }
  bool HasGate() const override { return m_pBuilder->GetPlace(AI_WALL_GATE) != nullptr; }

  void GateAt(int32_t x, int32_t y, uint8_t direction, AIGateCells* g) override {
    *g = AIGateCells();
    const CAIBuildPlace* place = m_pBuilder->GetPlace(AI_WALL_GATE);
    CFootprintRect r{x, y, x + 1, y + 1};
    if (place) place->RectAt(x, y, direction, &r);
    g->rect[0] = r.left, g->rect[1] = r.top, g->rect[2] = r.right, g->rect[3] = r.bottom;
    for (int32_t cx = r.left; cx < r.right; ++cx)
      for (int32_t cy = r.top; cy < r.bottom; ++cy) g->footprint.emplace_back(cx, cy);
    for (int32_t cx = r.left - 1; cx <= r.right; ++cx)
      for (int32_t cy = r.top - 1; cy <= r.bottom; ++cy)
        if (cx < r.left || cy < r.top || cx >= r.right || cy >= r.bottom) g->border.emplace_back(cx, cy);
    for (int32_t m = MP_USLOT1; place && m < MP_USLOT1 + 8; ++m) {
      int32_t ox = 0, oy = 0, oz = 0;
      if (!place->GetMountPointOffset(m, direction, &ox, &oy, &oz)) continue;
      // Offsets are in 1/256 of a cell, measured from the cell's centre. With x = 10 and ox =
      // -200, (2560 + 128 - 200) >> 8 gives column 9. Slots falling in the same cell are kept
      // once.
      const std::pair<int32_t, int32_t> c{(x * 256 + 128 + ox) >> 8, (y * 256 + 128 + oy) >> 8};
      if (std::find(g->slots.begin(), g->slots.end(), c) == g->slots.end()) g->slots.push_back(c);
    }
    // Guarantees at least one slot, which slots[0] below relies on.
    if (g->slots.empty()) g->slots.emplace_back(x, y);
    // The gate spans its footprint's longer side; the wall goes on past both ends.
    const bool alongX = r.right - r.left >= r.bottom - r.top;
    const auto s = g->slots[0];
    // The low end needs - 1, while the exclusive high edge already lies outside. A footprint of
    // 10, 20, 13, 21 with its slot at (11, 20) gives (9, 20) and (13, 20).
    std::pair<int32_t, int32_t> lo = alongX ? std::make_pair(r.left - 1, s.second) : std::make_pair(s.first, r.top - 1);
    std::pair<int32_t, int32_t> hi = alongX ? std::make_pair(r.right, s.second) : std::make_pair(s.first, r.bottom);
    // Directions 128 and 192 swap the ends, so the order of passage follows the gate's half turn;
    // 0 and 64 keep low before high.
    if (direction / 64 >= 2) std::swap(lo, hi);
    g->passage = {lo, hi};
    for (const auto& c : g->slots) {
      if (alongX) g->sides.emplace_back(c.first, c.second + 1), g->sides.emplace_back(c.first, c.second - 1);
      else g->sides.emplace_back(c.first + 1, c.second), g->sides.emplace_back(c.first - 1, c.second);
    }
  }

  bool AnyBuildingInRect(const int32_t rect[4]) const override { return m_pBuilder->AnyBuildingInRect(rect, false); }

  int32_t MinDistanceToOthers(int32_t x, int32_t y) const override {
    // Without an owner, -1 matches no player number, so no start is skipped.
    const int32_t own = m_pBuilder->m_pOwner ? m_pBuilder->m_pOwner->GetPlayerNumber() : -1;
    // Doubles as the cap and as the answer when no other active player has a start.
    int32_t best = 256;
    for (int32_t n = 0; n < 16; ++n) {
      int32_t sx = 0, sy = 0;
      if (n == own || !m_pWorld->HasActivePlayer(n) || !m_pWorld->GetStartingPoint(n, &sx, &sy)) continue;
      best = std::min(best, AIWallGameDistance(sx, sy, x, y));
    }
    return best;
  }

 private:
  CAIBaseBuilder* m_pBuilder;
  CWorld* m_pWorld;
  bool m_bReserved = false;
  std::vector<uint8_t> m_arrReserved;
};

}  // namespace

bool AIPlanBaseWalls(CAIBaseBuilder* builder, std::vector<AIWallPoint>* points, int32_t rect[4], bool probe,
                     int32_t* segments) {
  CWorld* world = builder && builder->m_pOwner ? builder->m_pOwner->GetWorld() : nullptr;
  if (!world) return false;
  CBaseWallMap map(builder, world);
  const bool ok = GetAIWallPlanner().PlanWalls(&map, points, rect);
  // The count lives in the shared planner and the next planning overwrites it, so it is copied out
  // straight after the call.
  if (ok && segments) *segments = GetAIWallPlanner().m_nLastSegments;
  const int32_t n = builder->m_pOwner->GetPlayerNumber();
  if (ok && !probe && n >= 0 && n < 16) {
    CAIWallActivity& a = GetAIWallActivity();
    // The old count is tested before it goes up, so tick and rectangle are stored for a player's
    // first counted plan only.
    if (a.nPlans[n]++ == 0) {
      a.nFirstTick[n] = static_cast<int32_t>(world->m_nTick);
      std::copy(rect, rect + 4, a.rcFirst[n]);
    }
    a.nSegments[n] += GetAIWallPlanner().m_nLastSegments;
    for (const AIWallPoint& p : *points) (p.nType == AI_WALL_GATE ? a.nGates[n] : a.nPieces[n])++;
  }
  return ok;
}
