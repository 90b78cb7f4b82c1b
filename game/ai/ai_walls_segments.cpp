// The wall planner's segments: tracing, crossing candidates and their
// costs, the side wall.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/ai/ai_walls.h"
#include "game/ai/ai_walls_util.h"

using namespace ai_walls;

// Traces wall segments over the map grid and rates the places where a wall could cross an opening.
// Candidates are found at ridges of the clearance grid, checked with a trial wall, and later
// priced by how much ground they cut off against their length and shape; the side wall is a
// straight line instead. Trial walls are written into the same layout as real ones, so each trial
// has to be reset before the next, and pricing also puts back the base and dead end grids. Tracing
// walks down a distance grid that the caller must have filled.
void CAIWallPlanner::ResetSegment(AIWallSegment* seg) {
  seg->nLowest = kAIWallUnset, seg->nHighest = 0;
  for (const AIWallPoint& p : seg->arrWalls)
    if (In(p.x, p.y)) m_arrLayout[Idx(p.x, p.y)] = 0;
  seg->arrWalls.clear();
  for (const AIWallPoint& g : seg->arrGates) {
    // Rebuilds the gate's cells to learn its rectangle, which overwrites m_Gate; a caller that
    // still needs the old contents has to copy them first.
    GateCells(g);
    MarkRect(m_Gate.rect, 0);
  }
  seg->arrGates.clear();
}

// Seeds the wall with one cell and grows an arm from each side of it. The seed stays first in
// arrWalls, where WalkObstacleBoundary looks for it. On failure the cells traced so far stay
// marked, so the caller must reset the segment.
bool CAIWallPlanner::StartSegment(AIWallSegment* seg, int32_t x, int32_t y, int32_t shape) {
  ResetSegment(seg);
  if (!IsOpen(x, y)) return false;
  m_arrLayout[Idx(x, y)] = 29;
  seg->arrWalls.push_back(AIWallPoint{x, y, 0, 29});
  seg->nLowest = seg->nHighest = Base(x, y);
  const int32_t* s = kShapes[shape];
  if (!TraceWall(x + s[1], y + s[2], &m_arrClear, seg, &seg->endA, true, 1)) return false;
  return TraceWall(x + s[3], y + s[4], &m_arrClear, seg, &seg->endB, true, 1);
}

// Follows the grid down until it reaches stop or stands beside a cell of value 0. The end is
// written only on success, while walls, marks and the lowest and highest base distance grow with
// each step, even if the trace then fails.
bool CAIWallPlanner::TraceWall(int32_t x, int32_t y, std::vector<int32_t>* grid, AIWallSegment* seg, AIWallPoint* end,
                               bool hug, int32_t stop) {
  const std::vector<int32_t>& g = *grid;
  for (;;) {
    if (!In(x, y)) return false;
    const int32_t b = Base(x, y);
    seg->nLowest = std::min(seg->nLowest, b), seg->nHighest = std::max(seg->nHighest, b);
    const bool open = IsOpen(x, y);
    if (g[Idx(x, y)] == kAIWallUnset && open) return false;
    // A cell that is not open may be passed through but is not added, so a start on an existing
    // wall isn't listed twice.
    if (open) {
      seg->arrWalls.push_back(AIWallPoint{x, y, 0, 29});
      // Marked before the next step, because StepDownhill reads the layout to reward going
      // straight on.
      m_arrLayout[Idx(x, y)] = 29;
    }
    bool touch = g[Idx(x, y)] <= stop;
    for (const auto& d : kOrth)
      if (In(x + d[0], y + d[1]) && g[Idx(x + d[0], y + d[1])] == 0) touch = true;
    if (touch) {
      end->x = x, end->y = y;
      return true;
    }
    if (!StepDownhill(g, &x, &y, hug, 200, false)) return false;
  }
}

// Moves the point one step down the clearance grid, or to the first cell of along that lies
// exactly one cell from there. The result tells whether a further step exists; if even the first
// step fails, the point is left alone.
bool CAIWallPlanner::SnapDownhill(const AIWallSegment& along, int32_t limit, AIWallPoint* point) {
  int32_t nx = point->x, ny = point->y;
  if (!StepDownhill(m_arrClear, &nx, &ny, true, limit, false)) return false;
  AIWallPoint near;
  int32_t best = kAIWallUnset;
  for (const AIWallPoint& w : along.arrWalls)
    if (const int32_t d = Manhattan(w.x, w.y, nx, ny); d > 0 && d < best && d <= 1) best = d, near = w;
  *point = best != kAIWallUnset ? near : AIWallPoint{nx, ny, 0, 29};
  int32_t tx = point->x, ty = point->y;
  return StepDownhill(m_arrClear, &tx, &ty, true, limit, false);
}

bool CAIWallPlanner::StepDownhill(const std::vector<int32_t>& grid, int32_t* px, int32_t* py, bool hug, int32_t limit,
                                  bool strong) {
  const int32_t x = *px, y = *py;
  const int32_t here = In(x, y) ? grid[Idx(x, y)] : kAIWallUnset;
  int64_t best = std::numeric_limits<int64_t>::min();
  int32_t bx = 0, by = 0;
  bool found = false;
  for (const auto& d : kOrth) {
    const int32_t nx = x + d[0], ny = y + d[1];
    if (!IsOpen(nx, ny)) continue;
    const int32_t gn = grid[Idx(nx, ny)];
    if (gn > limit || Base(nx, ny) >= m_nWallReach) continue;
    // Climbing by one is allowed, so that a wall can follow an obstacle around a bump.
    if (here != kAIWallUnset && static_cast<int64_t>(gn) > static_cast<int64_t>(here) + 1) continue;
    const bool touches = TouchesObstacle(nx, ny, true);
    // Hugging pays 4, or 6 when strong, for touching an obstacle; otherwise staying clear pays 3.
    int64_t bonus = hug ? (touches ? (strong ? 6 : 4) : 0) : (touches ? 0 : 3);
    const int32_t ox = x - d[0], oy = y - d[1];
    // The cell behind being wall means this step goes straight on, and a gate there counts double,
    // so walls leave a gate in a straight line.
    if (In(ox, oy)) bonus += Lay(ox, oy) == 29 ? 1 : Lay(ox, oy) == 30 ? 2 : 0;
    const int64_t g = here != kAIWallUnset ? here : 30;
    // Each unit of descent is worth 2. From 10 while hugging, an obstacle cell at 10 scores 4 and
    // beats a free cell at 9 with 2; a strong hug would even take an obstacle cell at 11, with 6 -
    // 2 = 4.
    const int64_t score = bonus + 2 * (g - gn);
    if (score > best) best = score, bx = nx, by = ny, found = true;
  }
  if (!found) return false;
  *px = bx, *py = by;
  return true;
}

bool CAIWallPlanner::TouchesObstacle(int32_t x, int32_t y, bool orthogonalOnly) const {
  // Right next to the base nothing counts as an obstacle to lean on.
  if (Base(x, y) <= 1) return false;
  for (const auto& d : kOrth)
    if (In(x + d[0], y + d[1]) && !m_pMap->IsPassable(x + d[0], y + d[1])) return true;
  if (!orthogonalOnly)
    for (const auto& d : kDiag)
      if (In(x + d[0], y + d[1]) && !m_pMap->IsPassable(x + d[0], y + d[1])) return true;
  return false;
}

void CAIWallPlanner::FindCrossings() {
  m_arrCandidates.clear();
  if (m_bEnclosed) return;
  int32_t r[4];
  std::copy(m_rcBase, m_rcBase + 4, r);
  if (m_nCrossingMargin > 0) AIGrowRect(r, m_nCrossingMargin, m_nW, m_nH);
  const int64_t far = 2 * static_cast<int64_t>(m_nCrossingMargin);
  // x is the outer loop, which leaves the candidates sorted by x; HasCrossing stops early on the
  // strength of that.
  for (int32_t x = r[0] + 1; x < r[2]; ++x)
    for (int32_t y = r[1] + 1; y < r[3]; ++y) {
      if (!IsOpen(x, y)) continue;
      const int32_t b = Base(x, y), c = Clr(x, y);
      if (!(b > 2 && b <= far && c > 0 && c <= 20)) continue;
      int32_t score[6], best = std::numeric_limits<int32_t>::min();
      for (int32_t s = 0; s < 6; ++s) {
        score[s] = CrossingScore(x, y, x + kShapes[s][1], y + kShapes[s][2], x + kShapes[s][3], y + kShapes[s][4]);
        best = std::max(best, score[s]);
      }
      if (best <= 0) continue;
      // Shapes that tie for the best score are each checked and may each become a candidate.
      for (int32_t s = 0; s < 6; ++s)
        if (score[s] == best && CheckCrossing(x, y, kShapes[s][0], s))
          m_arrCandidates.push_back(AIWallCrossing{x, y, kShapes[s][0], s});
    }
  // Marked only after the scan, since each check ends in ResetSegment, which writes 0 over the
  // cells it traced.
  for (const AIWallCrossing& c : m_arrCandidates) m_arrLayout[Idx(c.x, c.y)] = 1;
}

int32_t CAIWallPlanner::CrossingScore(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
  // A neighbour outside the map reads as a barrier (0).
  auto clr = [&](int32_t cx, int32_t cy) -> int64_t { return In(cx, cy) ? Clr(cx, cy) : 0; };
  // Positive when the centre has more clearance than its arms on average, as on a ridge between
  // two obstacles. Centre 5 with arms 5 and 4 gives 1: a straight shape is raised to 2, a bent one
  // is refused.
  int64_t s = 2 * clr(x, y) - clr(bx, by) - clr(ax, ay);
  if (s <= 0) return -1;
  if (ax == bx || ay == by) ++s;
  else if (s == 1) return -1;
  if (!IsOpen(ax, ay) || !IsOpen(bx, by) || SameDescent(ax, ay, bx, by)) return -1;
  return Sat(s);
}

int32_t CAIWallPlanner::DescentAngle(int32_t x, int32_t y) const {
  auto clr = [&](int32_t cx, int32_t cy) { return In(cx, cy) ? Clr(cx, cy) : 0; };
  const int32_t c[4] = {clr(x + 1, y), clr(x - 1, y), clr(x, y + 1), clr(x, y - 1)};
  const int32_t m = std::min({c[0], c[1], c[2], c[3]});
  // Opposite neighbours that tie cancel out. The angles run from 0 towards y - 1 through 90
  // towards x + 1; a tie on all four sides also gives 0.
  const int32_t sx = (c[0] == m) - (c[1] == m), sy = (c[2] == m) - (c[3] == m);
  static constexpr int32_t kAngles[3][3] = {{315, 270, 225}, {0, 0, 180}, {45, 90, 135}};  // [sx+1][sy+1]
  return kAngles[sx + 1][sy + 1];
}

bool CAIWallPlanner::SameDescent(int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
  // Checks both ends of the range because angles wrap: 315 and 0 are only 45 apart. Arms that
  // descend the same way would lead to the same obstacle side.
  const int32_t d = (std::abs(DescentAngle(ax, ay) - DescentAngle(bx, by)) + 360) % 360;
  return d <= 45 || d >= 315;
}

// The end of a traced wall normally touches its own previous cell, so callers test for more than
// one to detect contact with another wall.
int32_t CAIWallPlanner::CountLayoutNeighbours(int32_t x, int32_t y) const {
  int32_t n = 0;
  for (const auto& d : kOrth) n += IsWallOrGate(x + d[0], y + d[1]) ? 1 : 0;
  return n;
}

bool CAIWallPlanner::HasCrossing(int32_t x, int32_t y, int32_t shape) const {
  for (const AIWallCrossing& c : m_arrCandidates) {
    if (c.x > x) break;
    if (c.x == x && c.y == y && c.nShape == shape) return true;
  }
  return false;
}

bool CAIWallPlanner::CheckCrossing(int32_t x, int32_t y, int32_t mask, int32_t shape) {
  AIWallSegment t;
  bool ok = StartSegment(&t, x, y, shape);
  // A wall that stays beyond the crossing margin is accepted only if one of its ends meets an
  // existing wall.
  ok = ok && (t.nLowest < m_nCrossingMargin || CountLayoutNeighbours(t.endA.x, t.endA.y) > 1 ||
              CountLayoutNeighbours(t.endB.x, t.endB.y) > 1);
  ok = ok && t.nLowest >= 4 && t.nHighest < m_nWallReach;
  if (ok) {
    bool allDead = true;
    for (const AIWallPoint& p : t.arrWalls) allDead = allDead && Dead(p.x, p.y);
    ok = !allDead;
  }
  // Thins out rows of equal candidates side by side. Cells later in the scan aren't listed yet, so
  // the first of a row is the one kept.
  if (ok && mask == 3) ok = !HasCrossing(x, y + 1, shape) && !HasCrossing(x, y - 1, shape);
  if (ok && mask == 12) ok = !HasCrossing(x + 1, y, shape) && !HasCrossing(x - 1, y, shape);
  ok = ok && WalkObstacleBoundary(t, mask, 0) && WalkObstacleBoundary(t, mask, 1);
  ResetSegment(&t);
  return ok;
}

// Walks along cell corners with the barrier on the left, from one corner of the seed cell to
// another, and the other way round for side 1. It fails if no step is possible, or if the walk
// closes on its start within 100 steps and no building lies in the box it covered.
bool CAIWallPlanner::WalkObstacleBoundary(const AIWallSegment& seg, int32_t mask, int32_t side) const {
  if (seg.arrWalls.empty()) return false;
  const int32_t x0 = seg.arrWalls[0].x, y0 = seg.arrWalls[0].y;
  const int32_t qx = mask == 6 ? x0 : x0 + 1, qy = mask == 9 ? y0 : y0 + 1;
  const int32_t sx = side ? qx : x0, sy = side ? qy : y0, tx = side ? x0 : qx, ty = side ? y0 : qy;
  auto bar = [&](int32_t x, int32_t y) { return IsBarrier(x, y); };
  // Corner (px, py) is the upper left corner of cell (px, py), so the four cells around it have
  // offsets 0 or -1.
  enum { kNone, kN, kE, kS, kW };
  auto can = [&](int32_t px, int32_t py, int32_t m) {
    switch (m) {
      case kE: return bar(px, py - 1) && !bar(px, py);
      case kW: return bar(px - 1, py) && !bar(px - 1, py - 1);
      case kN: return bar(px - 1, py - 1) && !bar(px, py - 1);
      default: return bar(px, py) && !bar(px - 1, py);
    }
  };
  int32_t px = sx, py = sy, heading = kNone, steps = 0;
  int32_t box[4] = {px, py, px, py};
  bool moved = false;
  for (;;) {
    ++steps;
    box[0] = std::min(box[0], px), box[1] = std::min(box[1], py);
    box[2] = std::max(box[2], px), box[3] = std::max(box[3], py);
    int32_t m = kNone;
    // A left turn is tried first to stay tight against the barrier, and turning straight back is
    // never allowed.
    if (heading == kN && can(px, py, kW)) m = kW;
    else if (heading == kS && can(px, py, kE)) m = kE;
    else if (heading == kE && can(px, py, kN)) m = kN;
    else if (heading == kW && can(px, py, kS)) m = kS;
    else if (heading != kS && can(px, py, kN)) m = kN;
    else if (heading != kW && can(px, py, kE)) m = kE;
    else if (heading != kN && can(px, py, kS)) m = kS;
    else if (heading == kE) m = kNone;
    else if (can(px, py, kW)) m = kW;
    if (m == kNone) return moved;
    moved = true;
    heading = m;
    px += m == kE ? 1 : m == kW ? -1 : 0;
    py += m == kS ? 1 : m == kN ? -1 : 0;
    if (px == tx && py == ty) return true;
    if (px == sx && py == sy) {
      if (steps >= 100) return true;
      box[0] = std::min(box[0], px), box[1] = std::min(box[1], py);
      box[2] = std::max(box[2], px), box[3] = std::max(box[3], py);
      return m_pMap->AnyBuildingInRect(box);
    }
    if (steps >= 100) return true;
  }
}

bool CAIWallPlanner::ChooseCrossing(int32_t* x, int32_t* y, int32_t* shape) {
  if (m_bEnclosed) return false;
  // The redundancy already present is the baseline, so a candidate is charged or credited only for
  // what it changes.
  const int32_t base = CountRedundantCells();
  int32_t best = kAIWallUnset;
  const std::vector<AIWallCrossing> list = m_arrCandidates;
  for (const AIWallCrossing& c : list) {
    const int32_t cost = CrossingCost(c.x, c.y, c.nShape, base);
    if (cost < best) best = cost, *x = c.x, *y = c.y, *shape = c.nShape;
  }
  return best != kAIWallUnset;
}

// Lower is better, and kAIWallUnset means unusable. The wall is really traced into the layout, so
// m_arrSavedBase and m_arrSavedDead must hold the current grids beforehand for restore to put
// back.
int32_t CAIWallPlanner::CrossingCost(int32_t x, int32_t y, int32_t shape, int32_t base) {
  if (m_bEnclosed) return kAIWallUnset;
  AIWallSegment& t = m_Temp;
  const int32_t k0 = m_nDeadEndCount;
  if (!StartSegment(&t, x, y, shape) || t.arrWalls.empty()) {
    ResetSegment(&t);
    return kAIWallUnset;
  }
  auto restore = [&] {
    ResetSegment(&t);
    m_bEnclosed = 0;
    int32_t r[4];
    Grown(70, r);
    for (int32_t cx = r[0]; cx <= r[2]; ++cx)
      for (int32_t cy = r[1]; cy <= r[3]; ++cy)
        if (In(cx, cy)) m_arrBase[Idx(cx, cy)] = m_arrSavedBase[Idx(cx, cy)],
                        m_arrDead[Idx(cx, cy)] = m_arrSavedDead[Idx(cx, cy)];
    m_nDeadEndCount = k0;
  };
  int64_t e = CountCutOff(t);
  ExtendDeadEnds(t);
  const bool joins = CountLayoutNeighbours(t.endA.x, t.endA.y) > 1 || CountLayoutNeighbours(t.endB.x, t.endB.y) > 1;
  if (!m_bEnclosed) e = std::min<int64_t>(e + (m_nDeadEndCount - k0), 500);
  else e = m_nDeadEndCount;
  // A wall that cuts nothing off is worthless, and the logarithm below needs a value above zero.
  if (e == 0) {
    restore();
    return kAIWallUnset;
  }
  // 20 cells cut off is neutral: 200 give -46, while 2 give +46. The logarithm keeps large areas
  // from drowning out the other terms.
  int64_t tc = static_cast<int64_t>(std::trunc(std::log(static_cast<double>(e) / 20.0) * -20.0));
  if (m_bEnclosed) tc -= 50;
  int64_t sum = 0, cnt = 0, top = 0;
  for (const AIWallPoint& p : t.arrWalls)
    if (const int32_t b = Base(p.x, p.y); b < 100) sum += b, ++cnt, top = std::max<int64_t>(top, b);
  const int64_t avg = cnt ? sum / cnt : 0;
  tc += std::abs(avg - 6) / 4;
  if (top - m_nCrossingMargin > 0) tc += 2 * (top - m_nCrossingMargin);
  // Redundant cells that the new wall causes in older ones, less one. If nothing changes c is -1,
  // which the formula below turns into a cost of 2.
  const int64_t c = static_cast<int64_t>(CountRedundantCells()) - base - 1;
  if (c > 0) tc += static_cast<int64_t>(std::trunc(std::log(static_cast<double>(c) * 1.4) * -8.0));
  const int64_t n = static_cast<int64_t>(t.arrWalls.size());
  double rd;
  if (joins) rd = static_cast<double>(n) * 1.5 - 2.0 * static_cast<double>(c) + static_cast<double>(tc);
  else
    rd = static_cast<double>(std::abs(8 - n)) * 1.5 - 2.0 * static_cast<double>(c) +
         std::fabs(5.0 - static_cast<double>(t.nLowest)) + static_cast<double>(tc);
  // Clamped first, because converting a double outside the integer's range is undefined.
  int64_t r = static_cast<int64_t>(std::trunc(std::clamp(rd, -1e15, 1e15)));
  if (!AnyGatePossible(&t, false, nullptr)) r += 50;
  // Very short walls leave little room for a gate: 4 cells add 80, far above the 20 that a usable
  // cost must stay under.
  if (n <= 5 && m_bGateSample) r += 100 - 5 * n;
  const int64_t ra = EndRunLength(t, t.endA), rb = EndRunLength(t, t.endB);
  // The longer run counts four fifths: runs of 3 and 8 give 35 / 5 = 7, which for a 5 cell wall
  // takes 11 off the cost.
  const int64_t m = (std::min(ra, rb) + 4 * std::max(ra, rb)) / 5;
  r += (-8 * m) / n;
  if (m < n) r += 5;
  if (joins) r -= std::max(ra, rb) > n + 1 ? 30 : 15;
  if (EndAttachment(t) > 1) r -= 6;
  // Must follow the terms above, which still read the trial wall from the layout and the changed
  // grids.
  restore();
  return r < 20 ? Sat(r) : kAIWallUnset;
}

// A turn is preferred to going straight on, and x to y if no direction is given yet. On failure dx
// and dy keep their values.
bool CAIWallPlanner::NextWallDirection(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const {
  if (*dx == 0) {
    if (IsWallOrGate(x + 1, y)) return *dx = 1, *dy = 0, true;
    if (IsWallOrGate(x - 1, y)) return *dx = -1, *dy = 0, true;
  }
  if (*dy == 0) {
    if (IsWallOrGate(x, y + 1)) return *dx = 0, *dy = 1, true;
    if (IsWallOrGate(x, y - 1)) return *dx = 0, *dy = -1, true;
  }
  if (*dx != 0 && IsWallOrGate(x + *dx, y)) return *dy = 0, true;
  if (*dy != 0 && IsWallOrGate(x, y + *dy)) return *dx = 0, true;
  return false;
}

// Measures the straight run from the end and the one after its first corner, and returns the
// longer. Cells of other segments count too. Six cells followed by three around the corner give 6
// and 4, as the corner belongs to both.
int32_t CAIWallPlanner::EndRunLength(const AIWallSegment& seg, const AIWallPoint& end) const {
  int32_t x = end.x, y = end.y, dx = 0, dy = 0;
  for (const auto& d : kOrth)
    if (IsWallOrGate(x + d[0], y + d[1]) && seg.Contains(x + d[0], y + d[1])) {
      dx = d[0], dy = d[1];
      break;
    }
  // Without a neighbour of its own the end is a run of one (no zero step).
  if (dx == 0 && dy == 0) return 1;
  int32_t run1 = 1;
  while (IsWallOrGate(x + dx, y + dy)) ++run1, x += dx, y += dy;
  int32_t run2 = 0;
  if (NextWallDirection(x, y, &dx, &dy) && (dx != 0 || dy != 0)) {
    run2 = 1;
    while (IsWallOrGate(x + dx, y + dy)) ++run2, x += dx, y += dy;
  }
  return std::max(run1, run2);
}

int32_t CAIWallPlanner::EndAttachment(const AIWallSegment& seg) const {
  int32_t sum = 0;
  for (const AIWallPoint* e : {&seg.endA, &seg.endB}) {
    int32_t dx = 0, dy = 0;
    if (!NextWallDirection(e->x, e->y, &dx, &dy)) continue;
    // The cell ahead of the end, opposite to where the wall continues. If it is open, the end has
    // not met anything there.
    const int32_t ox = e->x - dx, oy = e->y - dy;
    if (IsOpen(ox, oy)) sum += Base(ox, oy) < seg.nHighest ? 2 : 1;
  }
  return sum;
}

bool CAIWallPlanner::IsRedundantCell(int32_t x, int32_t y, int32_t limit, bool crossTest) const {
  // Once enclosed, the limit becomes the unset marker, so near simply means reached from the base.
  const int32_t lim = m_bEnclosed ? kAIWallUnset : limit;
  const int32_t v = Base(x, y);
  if (v >= lim && v > 1) {
    int32_t n = 0;
    if (x != m_nW - 1 && Base(x + 1, y) < lim) ++n;
    if (x != 0 && Base(x - 1, y) < lim) ++n;
    if (y != m_nH - 1 && Base(x, y + 1) < lim) ++n;
    if (y != 0 && Base(x, y - 1) < lim) ++n;
    // With limit 20, a cell at 25 with a single neighbour below 20 goes; with two such neighbours
    // it stays, as it may be holding a passage shut.
    if (n < 2) return true;
  }
  if (crossTest && m_bEnclosed) {
    auto free = [&](int32_t cx, int32_t cy) { return Base(cx, cy) != kAIWallUnset && !IsWallOrGate(cx, cy); };
    // Reached ground on both opposite sides means that the wall separates nothing here.
    if (x > 0 && x < m_nW - 1 && free(x + 1, y) && free(x - 1, y)) return true;
    if (y > 0 && y < m_nH - 1 && free(x, y - 1) && free(x, y + 1)) return true;
  }
  return false;
}

int32_t CAIWallPlanner::CountRedundantCells() const {
  int32_t sum = 0;
  for (const auto& s : m_arrSegments) {
    // Five more than PruneSegments allows, so cells just past its limit aren't counted. A single
    // redundant cell in a segment is ignored as well.
    const int32_t limit = Sat(static_cast<int64_t>(s->nLowest) + static_cast<int64_t>(s->arrWalls.size()) + 5);
    int32_t r = 0;
    for (const AIWallPoint& p : s->arrWalls) r += IsRedundantCell(p.x, p.y, limit, true) ? 1 : 0;
    if (r > 1) sum += r;
  }
  return sum;
}

bool CAIWallPlanner::ChooseSide(int32_t line[4]) {
  int32_t r[4];
  Grown(6, r);
  const int32_t lines[4][4] = {
      {r[0], r[3], r[2], r[3]}, {r[2], r[1], r[2], r[3]}, {r[0], r[1], r[2], r[1]}, {r[0], r[1], r[0], r[3]}};
  int32_t best = std::numeric_limits<int32_t>::min();
  for (const auto& l : lines) {
    int32_t c[4] = {l[0], l[1], l[2], l[3]};
    // Works on a copy because SideOpenness shortens the line to the open stretch it rated.
    const int32_t s = SideOpenness(c);
    if (s > best) best = s, std::copy(c, c + 4, line);
  }
  return best != std::numeric_limits<int32_t>::min();
}

int32_t CAIWallPlanner::SideOpenness(int32_t line[4]) const {
  const bool alongY = line[0] == line[2];
  const int32_t from = alongY ? line[1] : line[0], to = alongY ? line[3] : line[2];
  auto cell = [&](int32_t i, int32_t* x, int32_t* y) { *x = alongY ? line[0] : i, *y = alongY ? i : line[1]; };
  int64_t sum = 0;
  bool started = false, allDead = true;
  int32_t start = from, end = to;
  for (int32_t i = from; i < to; ++i) {
    int32_t x, y;
    cell(i, &x, &y);
    // Only the first unbroken stretch is rated; whatever lies beyond the first gap is ignored.
    const bool q = IsOpen(x, y) && Base(x, y) != kAIWallUnset && Clr(x, y) > 5;
    if (q) {
      if (!started) start = i, started = true;
      sum += Clr(x, y) == kAIWallUnset ? 100 : Clr(x, y);
      if (!Dead(x, y)) allDead = false;
    } else if (started) {
      // Steps back to the last good cell unless the stretch is very short: from start 4, a break
      // at 9 ends at 8, but a break at 6 ends at 6.
      end = i - 1 > start + 1 ? i - 1 : i;
      break;
    }
  }
  if (!started) return std::numeric_limits<int32_t>::min();
  if (alongY) line[1] = start, line[3] = end;
  else line[0] = start, line[2] = end;
  int64_t score = end != start ? sum / (end - start) : sum;
  if (allDead) score -= 100;
  // Kept one above the minimum, which is reserved for a line without an open stretch.
  return std::max(Sat(score), std::numeric_limits<int32_t>::min() + 1);
}

void CAIWallPlanner::BuildSideWall(AIWallSegment* seg, const int32_t line[4]) {
  seg->endA = AIWallPoint{line[0], line[1], 0, 29};
  seg->endB = AIWallPoint{line[2], line[3], 0, 29};
  seg->nLowest = kAIWallUnset, seg->nHighest = 0;
  const bool alongY = line[0] == line[2];
  const int32_t from = alongY ? line[1] : line[0], to = alongY ? line[3] : line[2];
  for (int32_t i = from; i <= to; ++i) {
    const int32_t x = alongY ? line[0] : i, y = alongY ? i : line[1];
    // Blocked cells are left out, so the wall may have gaps where obstacles already fill the line.
    if (!IsOpen(x, y)) continue;
    seg->arrWalls.push_back(AIWallPoint{x, y, 0, 29});
    m_arrLayout[Idx(x, y)] = 29;
    seg->nLowest = std::min(seg->nLowest, Base(x, y)), seg->nHighest = std::max(seg->nHighest, Base(x, y));
  }
  if (seg->arrWalls.size() > 25) AddBestGate(seg, false, nullptr);
  // Cleared whether or not a gate was placed, so that AddMissingGates leaves this wall alone and
  // DropSegments doesn't remove it for lacking one.
  seg->bNeedsGate = 0;
}
