// The wall planner's gates and the tidying of its segments: pruning,
// joining, connecting to the base and dropping.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/ai/ai_walls.h"
#include "game/ai/ai_walls_util.h"

using namespace ai_walls;

// Turns traced walls into usable ones by fitting gates into them, then trims, joins, links and
// drops segments until the list is worth building. A gate goes from a facing guess through a fit
// test and a score to its marking, which may retrace the whole wall around it. The steps share
// m_Gate, which GateCells overwrites for each gate examined, and the layout grid, where 29 is a
// wall cell and 30 a gate cell. Reachability comes from the base distance grid, which is
// recomputed where a trial gate or linking wall could change it.
int32_t CAIWallPlanner::GateQuadrant(int32_t x, int32_t y) const {
  const int32_t nx = IsWallOrGate(x + 1, y) + IsWallOrGate(x - 1, y);
  const int32_t ny = IsWallOrGate(x, y + 1) + IsWallOrGate(x, y - 1);
  if (nx > ny) return Base(x, y + 1) != kAIWallUnset && Base(x, y + 1) <= Base(x, y - 1) ? 2 : 0;
  return Base(x + 1, y) != kAIWallUnset && Base(x + 1, y) <= Base(x - 1, y) ? 3 : 1;
}

// Leaves m_Gate filled for p, which GateScore relies on. Zero means the listed cells already lie
// on walls, the case in which AddGate can cut the gate in without retracing.
int32_t CAIWallPlanner::GateMismatchCount(const AIWallPoint& p) {
  GateCells(p);
  int32_t n = 0;
  for (const auto* list : {&m_Gate.passage, &m_Gate.slots, &m_Gate.footprint})
    for (const auto& c : *list) n += Lay(c.first, c.second) != 29 ? 1 : 0;
  return n;
}

// A side cell counts when the base distance grid reaches it, and two are needed, so the answer is
// only as current as m_arrBase.
bool CAIWallPlanner::GateJoinsAreas(const AIWallPoint& p) {
  GateCells(p);
  int32_t n = 0;
  for (const auto& c : m_Gate.sides) n += Base(c.first, c.second) != kAIWallUnset ? 1 : 0;
  return n > 1;
}

bool CAIWallPlanner::AllGatesJoinAreas() {
  for (const auto& s : m_arrSegments)
    for (const AIWallPoint& g : s->arrGates)
      if (!GateJoinsAreas(g)) return false;
  return true;
}

// The cell lists have different rules: sides and footprint accept only this segment's walls, while
// slots accept walls of other segments too. With reroute, a gate that passes these tests is also
// built on a copy, to see whether the planner's existing gates still join two areas.
bool CAIWallPlanner::CanPlaceGate(AIWallSegment* seg, const AIWallPoint& p, bool reroute, AIWallSegment* other) {
  GateCells(p);
  for (const auto& c : m_Gate.border)
    if (!In(c.first, c.second)) return false;
  auto free = [&](int32_t x, int32_t y) { return In(x, y) && !IsWallOrGate(x, y) && m_pMap->IsPassable(x, y); };
  auto own = [&](int32_t x, int32_t y) { return Lay(x, y) == 29 && seg->Contains(x, y); };
  for (const auto& c : m_Gate.sides)
    if (!own(c.first, c.second) && !free(c.first, c.second)) return false;
  for (const auto& c : m_Gate.slots)
    if (!free(c.first, c.second) && Lay(c.first, c.second) != 29) return false;
  for (const auto& c : m_Gate.footprint)
    if (!IsOpen(c.first, c.second) && !own(c.first, c.second)) return false;
  for (const auto& c : m_Gate.passage)
    if (!IsOpen(c.first, c.second) &&
        !(Lay(c.first, c.second) == 29 && (reroute || seg->Contains(c.first, c.second))))
      return false;
  if (!reroute) return true;
  AIWallSegment t;
  t.CopyFrom(*seg);
  // The trial overwrites the base distances, so they are saved here. CrossingCost restores from
  // the same buffer, but it asks about gates without reroute and so never gets this far.
  m_arrSavedBase = m_arrBase;
  AddGate(&t, p, reroute, other);
  ComputeBaseDistance();
  const bool ok = AllGatesJoinAreas();
  m_arrBase = m_arrSavedBase;
  ResetSegment(&t);
  // The copy shares its cells with seg, so resetting it wiped seg's marks from the layout; they
  // are written back here.
  for (const AIWallPoint& w : seg->arrWalls)
    if (In(w.x, w.y)) m_arrLayout[Idx(w.x, w.y)] = 29;
  return ok;
}

bool CAIWallPlanner::AnyGatePossible(AIWallSegment* seg, bool reroute, AIWallSegment* other) {
  if (!m_bGateSample) return true;
  for (size_t i = 0; i < seg->arrWalls.size(); ++i) {
    const int32_t x = seg->arrWalls[i].x, y = seg->arrWalls[i].y;
    const int32_t q = GateQuadrant(x, y);
    if (CanPlaceGate(seg, AIWallPoint{x, y, static_cast<uint8_t>(q * 64), 30}, reroute, other)) return true;
    // The angle byte has 64 steps to a quadrant, so adding 128 faces the gate the other way:
    // quadrant 3 is 192, and 320 & 255 gives 64, quadrant 1.
    if (CanPlaceGate(seg, AIWallPoint{x, y, static_cast<uint8_t>((q * 64 + 128) & 255), 30}, reroute, other))
      return true;
  }
  return false;
}

int32_t CAIWallPlanner::GateScore(const AIWallSegment& seg, const AIWallPoint& p, bool reroute) {
  int64_t r = 0;
  const int32_t c = GateMismatchCount(p);  // places the gate cells
  // Cells off the wall force AddGate to retrace, hence a fixed 50 plus 10 a cell: two of them give
  // -70.
  if (c > 0) r = -10 * static_cast<int64_t>(c) - 50;
  const std::pair<int32_t, int32_t> p1 = m_Gate.passage.size() > 0 ? m_Gate.passage[0] : std::make_pair(p.x, p.y);
  const std::pair<int32_t, int32_t> p2 = m_Gate.passage.size() > 1 ? m_Gate.passage[1] : p1;
  const int64_t dA = Manhattan(p1.first, p1.second, seg.endA.x, seg.endA.y);
  const int64_t dB = Manhattan(p2.first, p2.second, seg.endB.x, seg.endB.y);
  for (const auto& b : m_Gate.border) {
    const int32_t x = b.first, y = b.second;
    // A blocked border costs 30 once, however many of its cells are blocked.
    if ((!In(x, y) || Lay(x, y) == 30 || !m_pMap->IsPassable(x, y)) && Lay(x, y) != 29) {
      r -= 30;
      break;
    }
  }
  if (reroute) {
    const int64_t eA = Manhattan(p2.first, p2.second, seg.endA.x, seg.endA.y);
    const int64_t eB = Manhattan(p1.first, p1.second, seg.endB.x, seg.endB.y);
    // The best spot is a third of the way along the wall: distances 4 and 8 cost nothing, while 6
    // and 6 cost 3. The smaller of dA and eA decides which passage cell is paired with endA.
    r -= dA < eA ? std::abs(2 * dA - dB) / 2 : std::abs(2 * eA - eB) / 2;
  } else {
    const int64_t b1 = Base(p1.first, p1.second), b2 = Base(p2.first, p2.second);
    // Here the middle of the wall is favoured, and passage cells with similar base distances: 10
    // and 4 cost 3. If one of them is unreached, half the other's distance is taken off instead.
    r -= 2 * std::abs(dA - dB);
    if (b1 == kAIWallUnset) r -= b2 / 2;
    else if (b2 == kAIWallUnset) r -= b1 / 2;
    else r -= std::abs(b1 / 2 - b2 / 2);
    if (b1 < 3 || b2 < 3) r -= 20;
  }
  if ((p.x == seg.endA.x && p.y == seg.endA.y) || (p.x == seg.endB.x && p.y == seg.endB.y)) r -= 10;
  return Sat(r);
}

bool CAIWallPlanner::FindBestGate(AIWallSegment* seg, AIWallPoint* out, bool reroute, AIWallSegment* other) {
  int32_t best = std::numeric_limits<int32_t>::min();
  bool found = false;
  for (size_t i = 0; i < seg->arrWalls.size(); ++i) {
    const int32_t x = seg->arrWalls[i].x, y = seg->arrWalls[i].y;
    const int32_t q = GateQuadrant(x, y);
    AIWallPoint p{x, y, static_cast<uint8_t>(q * 64), 30};
    if (!CanPlaceGate(seg, p, reroute, other)) {
      if (!CanPlaceGate(seg, AIWallPoint{x, y, static_cast<uint8_t>(((q + 2) % 4) * 64), 30}, reroute, other))
        continue;
      // Only the opposite facing fitted, but p keeps its own facing and moves its origin three
      // cells instead: with q 0, x 10 becomes 7.
      static constexpr int32_t kMove[4][2] = {{-3, 0}, {0, -3}, {3, 0}, {0, 3}};
      p.x += kMove[q][0], p.y += kMove[q][1];
    }
    const int32_t s = GateScore(*seg, p, reroute);
    // The strict comparison keeps the earliest wall cell on a tie, so the order of arrWalls can
    // decide the gate.
    if (!found || s > best) best = s, *out = p, found = true;
  }
  return found;
}

void CAIWallPlanner::AddGate(AIWallSegment* seg, const AIWallPoint& p, bool reroute, AIWallSegment* other) {
  GateCells(p);
  // A copy is needed because ResetSegment calls GateCells for the segment's old gates and so
  // overwrites m_Gate.
  const AIGateCells gate = m_Gate;
  if (reroute && !other) return;
  if (GateMismatchCount(p) == 0) {
    seg->arrGates.push_back(p);
    for (size_t i = 0; i < seg->arrWalls.size();) {
      const AIWallPoint& w = seg->arrWalls[i];
      if (w.x >= gate.rect[0] && w.x < gate.rect[2] && w.y >= gate.rect[1] && w.y < gate.rect[3]) {
        // The last wall fills the hole, so i stays put to test it next. This changes the order of
        // arrWalls.
        seg->arrWalls[i] = seg->arrWalls.back();
        seg->arrWalls.pop_back();
      } else {
        ++i;
      }
    }
    MarkRect(gate.rect, 30);
    return;
  }
  // Clears walls and old gates but leaves endA and endB, which the retrace below still needs as
  // targets.
  ResetSegment(seg);
  seg->arrGates.push_back(p);
  MarkRect(gate.rect, 30);
  if (gate.passage.size() < 2) return;
  const auto p1 = gate.passage[0], p2 = gate.passage[1];
  if (reroute) {
    ComputeSegmentDistance(*other, -1, -1);
    ComputeBaseDistance();
    // 32-bit signed arithmetic, wrapping as the comparison was made.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    // Compares the two ways to share out the passage cells, one leading to the base and the other
    // to the other segment. With Base(p1) 12 and Clr(p2) 5, l is -183; with Clr(p1) 9 and Base(p2)
    // 10, r is -181, so p1 goes to the base.
    const int32_t l = wrap(static_cast<int64_t>(Base(p1.first, p1.second)) + Clr(p2.first, p2.second) - 200);
    const int32_t r = wrap(static_cast<int64_t>(Clr(p1.first, p1.second)) + Base(p2.first, p2.second) - 200);
    if (l < r) {
      TraceWall(p1.first, p1.second, &m_arrBase, seg, &seg->endA, false, 1);
      TraceWall(p2.first, p2.second, &m_arrClear, seg, &seg->endB, false, 1);
    } else {
      TraceWall(p1.first, p1.second, &m_arrClear, seg, &seg->endA, false, 1);
      TraceWall(p2.first, p2.second, &m_arrBase, seg, &seg->endB, false, 1);
    }
    return;
  }
  const AIWallPoint a = seg->endA, b = seg->endB;
  const int32_t m1A = Manhattan(p1.first, p1.second, a.x, a.y), m2B = Manhattan(p2.first, p2.second, b.x, b.y);
  const int32_t m2A = Manhattan(p2.first, p2.second, a.x, a.y), m1B = Manhattan(p1.first, p1.second, b.x, b.y);
  // Picks the pairing with the shorter total distance, so that the two new wall arms don't cross
  // over; a tie gives p2 to end a.
  const auto first = m1A + m2B < m2A + m1B ? p1 : p2, second = m1A + m2B < m2A + m1B ? p2 : p1;
  // The radius is half as large again as the direct distance, leaving room for a detour: 10 cells
  // give 15.
  ComputeLocalClearance(a.x, a.y, static_cast<int32_t>(Manhattan(first.first, first.second, a.x, a.y) * 1.5));
  TraceWall(first.first, first.second, &m_arrClear, seg, &seg->endA, true, 1);
  ComputeLocalClearance(b.x, b.y, static_cast<int32_t>(Manhattan(second.first, second.second, b.x, b.y) * 1.5));
  TraceWall(second.first, second.second, &m_arrClear, seg, &seg->endB, true, 1);
}

bool CAIWallPlanner::AddBestGate(AIWallSegment* seg, bool reroute, AIWallSegment* other) {
  if (!m_bGateSample) return true;
  AIWallPoint p;
  if (!FindBestGate(seg, &p, reroute, other)) return false;
  AddGate(seg, p, reroute, other);
  return true;
}

void CAIWallPlanner::AddMissingGates() {
  for (size_t i = 0; i < m_arrSegments.size(); ++i) {
    AIWallSegment* s = m_arrSegments[i].get();
    if (s->arrGates.empty() && s->bNeedsGate) AddBestGate(s, false, nullptr);
  }
}

bool CAIWallPlanner::IsNearBase(const AIWallSegment& seg) const {
  return LowestWallBase(seg, nullptr) <= m_nBaseReach;
}

void CAIWallPlanner::PruneSegments(bool crossTest) {
  size_t d = 0;
  while (d < m_arrSegments.size()) {
    AIWallSegment* s = m_arrSegments[d].get();
    // Taken before any removal, so the limit doesn't shrink as the walls go.
    const int32_t limit = Sat(static_cast<int64_t>(s->nLowest) + static_cast<int64_t>(s->arrWalls.size()));
    int32_t removed = 0;
    for (size_t i = 0; i < s->arrWalls.size();) {
      const AIWallPoint w = s->arrWalls[i];
      if (IsRedundantCell(w.x, w.y, limit, crossTest)) {
        // Cleared at once, because the cross test for the following cells reads the layout.
        if (In(w.x, w.y)) m_arrLayout[Idx(w.x, w.y)] = 0;
        s->arrWalls[i] = s->arrWalls.back();
        s->arrWalls.pop_back();
        ++removed;
      } else {
        ++i;
      }
    }
    if (s->arrWalls.empty()) {
      m_arrSegments.erase(m_arrSegments.begin() + static_cast<std::ptrdiff_t>(d));
      continue;
    }
    bool joined = false;
    if (removed > 1) {
      // RepairEnds: the end that is no longer a wall cell moves to the far end of the walls.
      AIWallPoint e;
      bool repaired = true;
      if (s->Contains(s->endA.x, s->endA.y)) {
        if (s->Contains(s->endB.x, s->endB.y)) repaired = false;
        else s->FarthestCell(&s->endB, s->endA.x, s->endA.y), e = s->endB;
      } else {
        s->FarthestCell(&s->endA, s->endB.x, s->endB.y), e = s->endA;
      }
      if (repaired)
        for (size_t t = m_arrSegments.size() - 1; t >= 1 && !joined; --t) {
          if (t == d) continue;
          AIWallSegment* o = m_arrSegments[t].get();
          if (o->DistanceTo(e.x, e.y) >= 2) continue;
          // A gate is added before the join, while the segment still has its own walls to choose
          // from.
          if (s->arrWalls.size() > 9 && s->arrGates.empty() && s->bNeedsGate) AddBestGate(s, false, nullptr);
          s->Append(*o, true);
          s->nHighest = HighestWallBase(*s);
          s->nLowest = LowestWallBase(*s, nullptr);
          m_arrSegments.erase(m_arrSegments.begin() + static_cast<std::ptrdiff_t>(t));
          joined = true;
        }
    }
    // If t was below d, the erase shifted the list and d now names the segment after s. If t was
    // above, the joined s is pruned again.
    if (joined) continue;
    if (s->arrWalls.size() == 1) {
      ResetSegment(s);
      m_arrSegments.erase(m_arrSegments.begin() + static_cast<std::ptrdiff_t>(d));
      continue;
    }
    ++d;
  }
}

bool CAIWallPlanner::MergeSegments() {
  bool result = false;
  for (size_t i = 0; i < m_arrSegments.size(); ++i) {
    size_t j = i + 1;
    while (j < m_arrSegments.size() && i < m_arrSegments.size()) {
      AIWallSegment* p = m_arrSegments[i].get();
      AIWallSegment* s = m_arrSegments[j].get();
      if (IsNearBase(*p) && IsNearBase(*s)) {
        ++j;
        continue;
      }
      AIWallPoint cp, cs;
      const int32_t b = p->ClosestPair(*s, &cp, &cs);
      int64_t off = std::max(p->nLowest, s->nLowest);
      // With nLowest 5 and 10, off is 10 and gaps up to 16 pass. From off 12 upwards the limit of
      // b < 20 below decides.
      if (!(static_cast<double>(off) * 1.6 >= static_cast<double>(b))) {
        ++j;
        continue;
      }
      off += 8;
      if (!(b <= off && b < 20)) {
        ++j;
        continue;
      }
      if (b > 1) {
        AIWallSegment l;
        bool traced = false;
        const int32_t lim = Sat(off);
        if (TouchesObstacle(cp.x, cp.y, false)) {
          ComputeSegmentDistance(*s, cs.x, cs.y);
          if (SnapDownhill(*p, lim, &cp)) {
            ++j;
            continue;
          }
          l.endA = cp;
          traced = TraceWall(cp.x, cp.y, &m_arrClear, &l, &l.endB, true, 1);
          // A failed trace leaves marked cells behind, which must go before the attempt from the
          // other side.
          if (!traced) ResetSegment(&l);
        }
        if (!traced) {
          ComputeSegmentDistance(*p, cp.x, cp.y);
          if (SnapDownhill(*s, lim, &cs)) {
            ++j;
            continue;
          }
          l.endA = cs;
          if (!TraceWall(cs.x, cs.y, &m_arrClear, &l, &l.endB, true, 1)) {
            ResetSegment(&l);
            ++j;
            continue;
          }
        }
        // The link may have closed off an area, so the distances are renewed before the gates are
        // checked against them.
        ComputeBaseDistance();
        if (!AllGatesJoinAreas()) {
          ResetSegment(&l);
          ++j;
          continue;
        }
        p->Append(l, true);
      }
      if (s->arrWalls.size() > 15 && s->arrGates.empty() && s->bNeedsGate) AddBestGate(s, false, nullptr);
      p->Append(*s, true);
      m_arrSegments.erase(m_arrSegments.begin() + static_cast<std::ptrdiff_t>(j));
      result = true;
      // p has grown, so the neighbour before the erased slot gets another try: with i 0, j goes
      // from 3 to 2.
      j = std::max(j - 1, i + 1);
    }
  }
  return result;
}

bool CAIWallPlanner::ConnectToBase(AIWallSegment* seg) {
  if (IsNearBase(*seg)) return true;
  int64_t best = std::numeric_limits<int64_t>::min();
  size_t bestAt = 0;
  bool any = false;
  // Steps off the wall cell first, since the link has to start on an open one. A trial marks its
  // cells in the layout even when it fails, so the loop resets l each time.
  auto trial = [&](size_t i, AIWallSegment* l) {
    const AIWallPoint w = seg->arrWalls[i];
    l->endA = w;
    int32_t nx = w.x, ny = w.y;
    return StepDownhill(m_arrBase, &nx, &ny, true, 200, true) &&
           TraceWall(nx, ny, &m_arrBase, l, &l->endB, true, m_nBaseReach);
  };
  for (size_t i = 0; i < seg->arrWalls.size(); ++i) {
    const int32_t b = Base(seg->arrWalls[i].x, seg->arrWalls[i].y);
    if (b > 100) continue;
    AIWallSegment l;
    if (trial(i, &l)) {
      // A link that can hold a gate wins over a nearer one that cannot: distance 10 with a gate
      // scores -20, distance 5 without one -110.
      int64_t v = -2 * static_cast<int64_t>(b);
      if (!AnyGatePossible(&l, true, seg)) v -= 100;
      if (!any || v > best) best = v, bestAt = i, any = true;
    }
    ResetSegment(&l);
  }
  if (!any) return false;
  AIWallSegment l;
  // The winner's cells were erased after its test, so it is traced again.
  trial(bestAt, &l);
  if (AnyGatePossible(&l, true, seg)) AddBestGate(&l, true, seg);
  seg->Append(l, true);
  return true;
}

void CAIWallPlanner::DropSegments() {
  size_t i = 0;
  while (i < m_arrSegments.size()) {
    AIWallSegment* s = m_arrSegments[i].get();
    const int32_t m = LowestWallBase(*s, nullptr);
    // Without a gate sample no gate can be built, so a missing one is no reason to drop the
    // segment.
    const bool gateOk = !m_bGateSample || !s->arrGates.empty() || !s->bNeedsGate;
    if (gateOk && (m_nBaseReach <= 0 || m <= m_nBaseReach)) {
      ++i;
      continue;
    }
    ResetSegment(s);
    m_arrSegments.erase(m_arrSegments.begin() + static_cast<std::ptrdiff_t>(i));
  }
}
