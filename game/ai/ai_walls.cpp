// The wall planner: fields, planning passes, output.
#include "game/ai/ai_walls.h"
#include "game/ai/ai_walls_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/objects/building_kinds.h"

using namespace ai_walls;

CAIWallActivity& GetAIWallActivity() {
  static CAIWallActivity a;
  return a;
}

CAIWallPlanner& GetAIWallPlanner() {
  static CAIWallPlanner planner;
  return planner;
}

// The longer axis plus half the shorter one: offsets 4 and 3 give 4 + 1 = 5.
int32_t AIWallGameDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const int32_t dx = std::abs(ax - bx), dy = std::abs(ay - by);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// The low edges move out by n, the high ones by n + 1. With n 70 on a 256 by 256 map, {100, 100,
// 110, 110} becomes {30, 30, 181, 181}. The sum is made in 64 bits so that a large n cannot
// overflow it.
void AIGrowRect(int32_t r[4], int32_t n, int32_t width, int32_t height) {
  r[0] = std::max(0, r[0] - n);
  r[1] = std::max(0, r[1] - n);
  r[2] = std::min(width - 1, Sat(static_cast<int64_t>(r[2]) + n + 1));
  r[3] = std::min(height - 1, Sat(static_cast<int64_t>(r[3]) + n + 1));
  if (r[2] < r[0]) r[2] = r[0] + 1;
  if (r[3] < r[1]) r[3] = r[1] + 1;
}

bool AIGetRectCorner(const int32_t r[4], int32_t i, int32_t* x, int32_t* y) {
  switch (i % 4) {
    case 0: *x = r[0], *y = r[3]; return true;
    case 1: *x = r[2], *y = r[3]; return true;
    case 2: *x = r[2], *y = r[1]; return true;
    case 3: *x = r[0], *y = r[1]; return true;
    default: return false;
  }
}

bool AIAnyPointWithin(const std::vector<std::pair<int32_t, int32_t>>& list, int32_t x, int32_t y, int32_t r) {
  for (const auto& p : list)
    if (AIWallGameDistance(p.first, p.second, x, y) < r) return true;
  return false;
}

bool AICountPointsWithin(const std::vector<std::pair<int32_t, int32_t>>& list, int32_t x, int32_t y, int32_t r,
                         int32_t n) {
  int32_t c = 0;
  for (const auto& p : list)
    if (AIWallGameDistance(p.first, p.second, x, y) <= r && ++c >= n) return true;
  return c >= n;
}

// --- segment record ------------------------------------------------------------------------

bool AIWallSegment::Contains(int32_t x, int32_t y) const {
  for (const AIWallPoint& p : arrWalls)
    if (p.x == x && p.y == y) return true;
  return false;
}

int32_t AIWallSegment::DistanceTo(int32_t x, int32_t y) const {
  int32_t best = kAIWallUnset;
  for (const AIWallPoint& p : arrWalls) best = std::min(best, Manhattan(p.x, p.y, x, y));
  return best;
}

int32_t AIWallSegment::FarthestCell(AIWallPoint* out, int32_t x, int32_t y) const {
  int32_t best = std::numeric_limits<int32_t>::min();
  for (const AIWallPoint& p : arrWalls)
    if (const int32_t d = Manhattan(p.x, p.y, x, y); d > best) best = d, *out = p;
  return best;
}

int32_t AIWallSegment::ClosestPair(const AIWallSegment& other, AIWallPoint* mine, AIWallPoint* theirs) const {
  int32_t best = kAIWallUnset;
  for (const AIWallPoint& a : arrWalls)
    for (const AIWallPoint& b : other.arrWalls)
      if (const int32_t d = Manhattan(a.x, a.y, b.x, b.y); d < best) best = d, *mine = a, *theirs = b;
  return best;
}

// The lists are joined without looking for duplicates. With joinEnds the closest pair of ends is
// the joint, and this segment's end there moves to the other's far end. When (0,0)-(5,0) takes in
// (6,0)-(10,0), the smallest distance is 1, from endB to the other's endA, so endB becomes (10,0).
void AIWallSegment::Append(const AIWallSegment& other, bool joinEnds) {
  arrWalls.insert(arrWalls.end(), other.arrWalls.begin(), other.arrWalls.end());
  arrGates.insert(arrGates.end(), other.arrGates.begin(), other.arrGates.end());
  if (joinEnds) {
    const int32_t m1 = Manhattan(other.endA.x, other.endA.y, endB.x, endB.y);
    const int32_t m2 = Manhattan(other.endA.x, other.endA.y, endA.x, endA.y);
    const int32_t m3 = Manhattan(other.endB.x, other.endB.y, endB.x, endB.y);
    const int32_t m4 = Manhattan(other.endB.x, other.endB.y, endA.x, endA.y);
    const int32_t m = std::min({m1, m2, m3, m4});
    if (m == m1) endB = other.endB;
    else if (m == m2) endA = other.endB;
    else if (m == m3) endB = other.endA;
    else endA = other.endA;
  }
  nLowest = std::min(nLowest, other.nLowest);
  nHighest = std::max(nHighest, other.nHighest);
}

void AIWallSegment::CopyFrom(const AIWallSegment& other) {
  bNeedsGate = other.bNeedsGate;
  nLowest = other.nLowest, nHighest = other.nHighest;
  endA = other.endA, endB = other.endB;
  arrWalls = other.arrWalls;
  arrGates.clear();
}

// --- planner -------------------------------------------------------------------------------

CAIWallPlanner::CAIWallPlanner()
    : m_arrBase(kAIWallGrid * kAIWallGrid, kAIWallUnset),
      m_arrClear(kAIWallGrid * kAIWallGrid, kAIWallUnset),
      m_arrSavedBase(kAIWallGrid * kAIWallGrid, kAIWallUnset),
      m_arrDead(kAIWallGrid * kAIWallGrid, 0),
      m_arrSavedDead(kAIWallGrid * kAIWallGrid, 0),
      m_arrLayout(kAIWallGrid * kAIWallGrid, 0),
      m_arrStamp(kAIWallGrid * kAIWallGrid, 0) {}

CAIWallPlanner::~CAIWallPlanner() { Clear(); }

bool CAIWallPlanner::IsOpen(int32_t x, int32_t y) const {
  return In(x, y) && !IsWallOrGate(x, y) && m_pMap->IsPassable(x, y);
}

// Not the opposite of IsOpen: this reads the cell byte where IsOpen asks IsPassable, and a cell
// that fails In is a barrier here but not open there either.
bool CAIWallPlanner::IsBarrier(int32_t x, int32_t y) const {
  if (!In(x, y)) return true;
  const uint8_t c = m_pMap->CellByte(x, y);
  return (c & 0x0F) >= 3 || (c & 0x10) || IsWallOrGate(x, y);
}

void CAIWallPlanner::Grown(int32_t n, int32_t r[4]) const {
  std::copy(m_rcBase, m_rcBase + 4, r);
  AIGrowRect(r, n, m_nW, m_nH);
}

void CAIWallPlanner::MarkRect(const int32_t rect[4], uint8_t mark) {
  for (int32_t x = rect[0]; x < rect[2]; ++x)
    for (int32_t y = rect[1]; y < rect[3]; ++y)
      if (In(x, y)) m_arrLayout[Idx(x, y)] = mark;
}

// The saved grids and the stamps are left alone: ComputeFields rewrites the former, and the stamp
// counter goes on rising, so old stamps no longer match.
void CAIWallPlanner::Clear() {
  std::fill(m_arrDead.begin(), m_arrDead.end(), 0);
  std::fill(m_arrLayout.begin(), m_arrLayout.end(), 0);
  std::fill(m_arrBase.begin(), m_arrBase.end(), kAIWallUnset);
  std::fill(m_arrClear.begin(), m_arrClear.end(), kAIWallUnset);
  m_arrSegments.clear();
  m_arrCandidates.clear();
  m_bEnclosed = 0;
  m_bGateSample = false;
  m_Temp = AIWallSegment();
}

void CAIWallPlanner::Begin(CAIWallMap* map) {
  Clear();
  m_pMap = map;
  m_bGateSample = map->HasGate();
  m_nW = std::min(map->Width(), kAIWallGrid);
  m_nH = std::min(map->Height(), kAIWallGrid);
  map->BaseRect(m_rcBase);
  m_nAttempts = 0;
  int32_t a = 0, b = 0, kind = 0;
  // The defaults hold when the map gives no wall parameters. For a laser wall post with a = 6 and
  // b = 3, base reach and margin become 5, wall reach 17 and spacing 3. Other kinds set only the
  // base reach, which returns to 10 when a - 1 is not positive.
  m_nBaseReach = 10, m_nCrossingMargin = 10, m_nWallReach = 20, m_nPieceSpacing = 0;
  if (map->WallParams(&a, &b, &kind)) {
    m_nBaseReach = a - 1;
    if (kind == BUILDING_KIND_LASER_WALL_POST) {
      m_nCrossingMargin = a - 1, m_nWallReach = Sat(static_cast<int64_t>(a) + 11), m_nPieceSpacing = b;
    } else if (a - 1 <= 0) {
      m_nBaseReach = 10;
    }
  }
}

// On false, points and rect stay as they were. The output must be written before the last Clear,
// which empties the segments and fields it is made from; m_nLastSegments outlives it.
bool CAIWallPlanner::PlanWalls(CAIWallMap* map, std::vector<AIWallPoint>* points, int32_t rect[4]) {
  if (!map || map->Width() > kAIWallGrid || map->Height() > kAIWallGrid || map->Width() <= 0 || map->Height() <= 0)
    return false;
  Begin(map);
  if (!map->HasWallTemplate()) return false;
  RunPlanning();
  WritePoints(points);
  GetEnclosedRect(rect);
  m_nLastSegments = static_cast<int32_t>(m_arrSegments.size());
  Clear();
  return true;
}

// The order matters: clearance is seeded only where a base distance exists, and dead ends read
// both fields and m_bEnclosed. The saved copies are taken once these are complete; CountCutOff
// reads m_arrSavedBase while it erases m_arrBase.
void CAIWallPlanner::ComputeFields() {
  ComputeBaseDistance();
  ComputeClearance();
  ComputeDeadEnds();
  FindCrossings();
  m_arrSavedDead = m_arrDead;
  m_arrSavedBase = m_arrBase;
}

// Each pass adds one segment, at a crossing if one is chosen, otherwise along a side, and then
// measures the fields again. It ends when the base is enclosed, when neither choice finds a place,
// or after ten segments. Merging repeats until nothing merges, and the base distance is computed
// afresh before the segments are connected.
void CAIWallPlanner::RunPlanning() {
  for (;;) {
    ComputeFields();
    if (m_bEnclosed || m_nAttempts >= 10) break;
    ++m_nAttempts;
    auto seg = std::make_unique<AIWallSegment>();
    int32_t x = 0, y = 0, shape = 0;
    int32_t line[4];
    if (ChooseCrossing(&x, &y, &shape)) {
      StartSegment(seg.get(), x, y, shape);
    } else if (ChooseSide(line)) {
      BuildSideWall(seg.get(), line);
    } else {
      ComputeFields();
      break;
    }
    m_arrSegments.push_back(std::move(seg));
  }
  PruneSegments(true);
  if (m_bGateSample) AddMissingGates();
  while (MergeSegments()) {
  }
  PruneSegments(false);
  ComputeBaseDistance();
  for (size_t i = 0; i < m_arrSegments.size(); ++i) ConnectToBase(m_arrSegments[i].get());
  DropSegments();
}

// --- output --------------------------------------------------------------------------------

void CAIWallPlanner::WritePoints(std::vector<AIWallPoint>* points) {
  points->clear();
  size_t total = 0;
  for (const auto& s : m_arrSegments) total += s->arrWalls.size() + s->arrGates.size();
  points->reserve(total);
  // A segment without walls gets 256 and later writes nothing, as it has no start cell.
  for (auto& s : m_arrSegments)
    s->nKey = s->arrWalls.empty() ? 256 : m_pMap->MinDistanceToOthers(s->arrWalls[0].x, s->arrWalls[0].y);
  // The sorted array's quicksort (equal keys keep no particular order).
  auto sort = [this](auto&& self, int32_t lo, int32_t hi) -> void {
    if (lo >= hi) return;
    const int32_t pivot = m_arrSegments[static_cast<size_t>((lo + hi) / 2)]->nKey;
    int32_t i = lo, j = hi;
    do {
      while (m_arrSegments[static_cast<size_t>(i)]->nKey < pivot) ++i;
      while (pivot < m_arrSegments[static_cast<size_t>(j)]->nKey) --j;
      if (i <= j) std::swap(m_arrSegments[static_cast<size_t>(i++)], m_arrSegments[static_cast<size_t>(j--)]);
    } while (i < j);
    self(self, lo, j);
    self(self, i, hi);
  };
  sort(sort, 0, static_cast<int32_t>(m_arrSegments.size()) - 1);
  for (const auto& s : m_arrSegments) SegmentWritePoints(*s, points);
}

// Distances from the base fill end at 71, so the limit of 100 lets them all through. When no wall
// qualifies, the result is kAIWallUnset and out stays untouched.
int32_t CAIWallPlanner::LowestWallBase(const AIWallSegment& seg, AIWallPoint* out) const {
  int32_t best = kAIWallUnset;
  for (const AIWallPoint& p : seg.arrWalls)
    if (const int32_t b = Base(p.x, p.y); b < 100 && b < best) {
      best = b;
      if (out) *out = p;
    }
  return best;
}

int32_t CAIWallPlanner::HighestWallBase(const AIWallSegment& seg) const {
  int32_t best = 0;
  for (const AIWallPoint& p : seg.arrWalls)
    if (const int32_t b = Base(p.x, p.y); b < 100) best = std::max(best, b);
  return best;
}

// Writes one segment as a chain: it starts at the wall with the lowest base distance and goes each
// time to the nearest cell still stamped, measured from the last point written. Clearing a stamp
// takes the cell out of the search, so a cell listed twice is written once.
void CAIWallPlanner::SegmentWritePoints(const AIWallSegment& seg, std::vector<AIWallPoint>* points) {
  const bool passage = !m_bGateSample && seg.arrGates.empty();
  // Raising the stamp unmarks the whole grid at once. Only when the counter wraps to 0, the value
  // of an unmarked cell, is the grid really wiped.
  if (++m_nStamp == 0) std::fill(m_arrStamp.begin(), m_arrStamp.end(), 0), m_nStamp = 1;
  auto stamped = [&](int32_t x, int32_t y) { return In(x, y) && m_arrStamp[Idx(x, y)] == m_nStamp; };
  auto setStamp = [&](int32_t x, int32_t y, bool on) {
    if (In(x, y)) m_arrStamp[Idx(x, y)] = on ? m_nStamp : 0;
  };
  for (const AIWallPoint& p : seg.arrWalls) setStamp(p.x, p.y, true);
  for (const AIWallPoint& p : seg.arrGates) setStamp(p.x, p.y, true);
  AIWallPoint start;
  if (LowestWallBase(seg, &start) == kAIWallUnset) return;
  points->push_back(AIWallPoint{start.x, start.y, 0, 29});
  setStamp(start.x, start.y, false);
  int32_t lx = start.x, ly = start.y;
  const AIWallPoint& first = seg.arrWalls[0];
  auto nearest = [&](const std::vector<AIWallPoint>& list, size_t* at) {
    int32_t best = kAIWallUnset;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!stamped(list[i].x, list[i].y)) continue;
      const int32_t d = Manhattan(list[i].x, list[i].y, lx, ly);
      if (d > 0 && d < best) {
        best = d, *at = i;
        if (d == 1) break;
      }
    }
    return best;
  };
  for (int32_t n = 0; n < 150; ++n) {
    size_t wi = 0, gi = 0;
    const int32_t w = nearest(seg.arrWalls, &wi), g = nearest(seg.arrGates, &gi);
    if (w == kAIWallUnset && g == kAIWallUnset) break;
    if (w < g) {
      const AIWallPoint& c = seg.arrWalls[wi];
      setStamp(c.x, c.y, false);
      bool joined = false;
      for (const auto& d : kOrth) joined = joined || stamped(c.x + d[0], c.y + d[1]);
      const bool edge = c.x == 0 || c.y == 0 || c.x == m_nW - 1 || c.y == m_nH - 1;
      // Thins the wall to the piece spacing. With spacing 3 and walls at x 10 to 14 in a row,
      // starting from 10, cells 11 and 12 are skipped and 13 is written; 14 is written too, though
      // only 1 away, because no stamped neighbour is left and it is not on the map edge. Skipping
      // leaves lx and ly at the last written point. A spacing of 0 skips nothing.
      if (w < m_nPieceSpacing && (edge || joined)) continue;
      // Where neither the map nor the segment has a gate, cells at the first wall or right beside
      // it get 30, the value gate points carry. The start point is already written as 29.
      const bool keep = passage && Manhattan(c.x, c.y, first.x, first.y) <= 1;
      points->push_back(AIWallPoint{c.x, c.y, 0, keep ? 30 : 29});
      lx = c.x, ly = c.y;
    } else {
      const AIWallPoint& c = seg.arrGates[gi];
      setStamp(c.x, c.y, false);
      points->push_back(AIWallPoint{c.x, c.y, c.nDirection, 30});
      lx = c.x, ly = c.y;
    }
  }
}

void CAIWallPlanner::GetEnclosedRect(int32_t rect[4]) const {
  std::copy(m_rcBase, m_rcBase + 4, rect);
  int32_t r[4];
  Grown(70, r);
  for (int32_t x = r[0]; x <= r[2]; ++x)
    for (int32_t y = r[1]; y <= r[3]; ++y) {
      // Closed cells can carry a base distance too, hence the IsOpen test. Cells right beside a
      // barrier or on the map edge have clearance 1 and do not widen the rectangle.
      if (Base(x, y) == kAIWallUnset || Clr(x, y) <= 1 || !IsOpen(x, y)) continue;
      rect[0] = std::min(rect[0], x), rect[1] = std::min(rect[1], y);
      rect[2] = std::max(rect[2], x), rect[3] = std::max(rect[3], y);
    }
}

// --- fields --------------------------------------------------------------------------------

template <class Rule>
void CAIWallPlanner::FloodFill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<int32_t>* grid, Rule rule,
                               bool orthogonalOnly) {
  // Breadth-first: the caller puts the seeds into m_arrList1, and each pass offers the neighbours
  // of one ring to the rule. The rule must mark a cell as it accepts it, or the cell is taken
  // again and the fill may never end. The rectangle's edges are inclusive, and both lists are
  // empty afterwards.
  std::vector<std::pair<int32_t, int32_t>>* cur = &m_arrList1;
  std::vector<std::pair<int32_t, int32_t>>* next = &m_arrList2;
  auto tryCell = [&](int32_t nx, int32_t ny, int32_t fx, int32_t fy) {
    if (In(nx, ny) && rule(nx, ny, fx, fy)) next->emplace_back(nx, ny);
  };
  while (!cur->empty()) {
    next->clear();
    for (size_t i = 0; i < cur->size(); ++i) {
      const int32_t x = (*cur)[i].first, y = (*cur)[i].second;
      if (x < x1) tryCell(x + 1, y, x, y);
      if (x > x0) tryCell(x - 1, y, x, y);
      if (y < y1) tryCell(x, y + 1, x, y);
      if (y > y0) tryCell(x, y - 1, x, y);
      if (!orthogonalOnly) {
        if (x < x1 && y < y1) tryCell(x + 1, y + 1, x, y);
        if (x > x0 && y > y0) tryCell(x - 1, y - 1, x, y);
        if (y < y1 && x > x0) tryCell(x - 1, y + 1, x, y);
        if (y > y0 && x < x1) tryCell(x + 1, y - 1, x, y);
      }
    }
    std::swap(cur, next);
  }
  m_arrList1.clear();
  m_arrList2.clear();
  if (grid) MarkGateSurroundings(grid);
}

void CAIWallPlanner::MarkGateSurroundings(std::vector<int32_t>* grid) {
  if (!m_bGateSample) return;
  for (const auto& s : m_arrSegments)
    for (const AIWallPoint& g : s->arrGates) {
      GateCells(g);
      for (const auto& c : m_Gate.sides)
        if (In(c.first, c.second) && (*grid)[Idx(c.first, c.second)] != kAIWallUnset)
          (*grid)[Idx(c.first, c.second)] = kAIWallRaised;
    }
}

void CAIWallPlanner::ComputeBaseDistance() {
  int32_t r[4];
  Grown(70, r);
  for (int32_t x = r[0]; x <= r[2]; ++x)
    for (int32_t y = r[1]; y <= r[3]; ++y)
      if (In(x, y)) m_arrBase[Idx(x, y)] = kAIWallUnset;
  m_arrList1.clear();
  // The reserved marks are wanted only while seeds are tested and the fill runs, so any new way
  // out of this method must also pass MarkReserved(false).
  m_pMap->MarkReserved(true);
  std::vector<std::pair<int32_t, int32_t>> seeds;
  m_pMap->BaseSeeds(&seeds);
  for (const auto& c : seeds)
    if (IsOpen(c.first, c.second) && m_arrBase[Idx(c.first, c.second)] != 1) {
      m_arrBase[Idx(c.first, c.second)] = 1;
      m_arrList1.push_back(c);
    }
  m_bEnclosed = 1;
  FloodFill(
      r[0], r[1], r[2], r[3], &m_arrBase,
      [this](int32_t nx, int32_t ny, int32_t fx, int32_t fy) {
        const int32_t v = m_arrBase[Idx(fx, fy)];
        const bool open = IsOpen(nx, ny);
        // Distances run from 1 to 71. A cell at 71 was entered from an open cell at 70, and
        // offering that one back is enough to clear the flag, so reaching 71 on open ground means
        // the base is not enclosed.
        if (m_bEnclosed && open && v > 70) m_bEnclosed = 0;
        if (v > 70 || m_arrBase[Idx(nx, ny)] != kAIWallUnset) return false;
        // A closed cell gets a distance too but does not carry the fill on. ComputeClearance needs
        // this to find the barriers around the reached area, and LowestWallBase to rate wall
        // cells.
        m_arrBase[Idx(nx, ny)] = v + 1;
        return open;
      },
      true);
  m_pMap->MarkReserved(false);
}

void CAIWallPlanner::ComputeClearance() {
  int32_t r[4];
  Grown(70, r);
  m_arrList1.clear();
  for (int32_t x = r[0]; x <= r[2]; ++x)
    for (int32_t y = r[1]; y <= r[3]; ++y) {
      if (!In(x, y)) continue;
      int32_t& c = m_arrClear[Idx(x, y)];
      const bool barrier = IsBarrier(x, y), edge = x == 0 || y == 0 || x == m_nW - 1 || y == m_nH - 1;
      // Only barriers and map-edge cells that the base fill touched become seeds, with 0 and 1;
      // the others start unset. The fill then counts steps away from the seeds, up to 20.
      if (m_arrBase[Idx(x, y)] == kAIWallUnset || (!barrier && !edge)) {
        c = kAIWallUnset;
        continue;
      }
      c = barrier ? 0 : 1;
      m_arrList1.emplace_back(x, y);
    }
  FloodFill(
      r[0], r[1], r[2], r[3], &m_arrClear,
      [this](int32_t nx, int32_t ny, int32_t fx, int32_t fy) {
        const int32_t c = m_arrClear[Idx(fx, fy)];
        const int32_t n = Idx(nx, ny);
        if (c >= 20 || m_arrBase[n] == kAIWallUnset || m_arrClear[n] != kAIWallUnset || IsWallOrGate(nx, ny) ||
            !m_pMap->IsPassable(nx, ny))
          return false;
        m_arrClear[n] = c + 1;
        return true;
      },
      true);
}

// A cell is a dead end when no usable neighbour lies farther from the base and it is either mostly
// blocked or has few neighbours at its own distance. Dead neighbours count as blocked, so the
// marks creep from the tip of a pocket back towards the base.
bool CAIWallPlanner::MarkDeadEnd(int32_t x, int32_t y) {
  if (Base(x, y) > 70 || !IsOpen(x, y) || Dead(x, y)) return false;
  const int32_t v = Base(x, y);
  int32_t blocked = 0, level = 0;
  auto usable = [&](int32_t nx, int32_t ny) { return In(nx, ny) && !IsWallOrGate(nx, ny) && m_pMap->IsPassable(nx, ny); };
  for (const auto& d : kOrth) {
    const int32_t nx = x + d[0], ny = y + d[1];
    const bool u = usable(nx, ny) && !Dead(nx, ny);
    if (u) {
      if (Base(nx, ny) == v) ++level;
      if (Base(nx, ny) > v) return false;
    } else {
      ++blocked;
    }
  }
  for (const auto& d : kDiag) {
    if (!usable(x + d[0], y) && !usable(x, y + d[1])) continue;
    const int32_t nx = x + d[0], ny = y + d[1];
    if (usable(nx, ny) && !Dead(nx, ny)) {
      if (Base(nx, ny) == v) ++level;
      if (Base(nx, ny) > v) return false;
    }
  }
  // A cell at distance 10 with neighbours at 9, 10 and 10, one blocked side and no usable diagonal
  // has level 2 and stays alive. The same layout around a cell at distance 5 is dead, since up to
  // distance 6 the limit is 2.
  if (!(blocked > 2 || (v <= 6 ? level <= 2 : level <= 1))) return false;
  m_arrDead[Idx(x, y)] = 1;
  ++m_nDeadEndCount;
  return true;
}

void CAIWallPlanner::ComputeDeadEnds() {
  int32_t r[4];
  Grown(70, r);
  std::fill(m_arrDead.begin(), m_arrDead.end(), 0);
  m_nDeadEndCount = 0;
  // In an enclosed area nothing leads out, so every reached cell counts as dead and no fill is
  // needed.
  if (m_bEnclosed) {
    for (int32_t x = r[0]; x <= r[2]; ++x)
      for (int32_t y = r[1]; y <= r[3]; ++y)
        if (Base(x, y) != kAIWallUnset) m_arrDead[Idx(x, y)] = 1, ++m_nDeadEndCount;
    return;
  }
  m_arrList1.clear();
  for (int32_t x = r[0]; x <= r[2]; ++x)
    for (int32_t y = r[1]; y <= r[3]; ++y)
      if (Clr(x, y) == 1 && MarkDeadEnd(x, y)) m_arrList1.emplace_back(x, y);
  FloodFill(
      r[0], r[1], r[2], r[3], nullptr, [this](int32_t nx, int32_t ny, int32_t, int32_t) { return MarkDeadEnd(nx, ny); },
      false);
}

// Adds to the present marks instead of starting over, beginning at the open cells beside the
// segment's walls. Only the enclosed case falls back to the full pass.
void CAIWallPlanner::ExtendDeadEnds(const AIWallSegment& seg) {
  m_arrList1.clear();
  if (m_bEnclosed) {
    ComputeDeadEnds();
    return;
  }
  for (const AIWallPoint& p : seg.arrWalls)
    for (const auto& d : kOrth)
      if (IsOpen(p.x + d[0], p.y + d[1]) && MarkDeadEnd(p.x + d[0], p.y + d[1]))
        m_arrList1.emplace_back(p.x + d[0], p.y + d[1]);
  FloodFill(
      0, 0, m_nW - 1, m_nH - 1, nullptr,
      [this](int32_t nx, int32_t ny, int32_t, int32_t) { return MarkDeadEnd(nx, ny); }, false);
}

// Erases from m_arrBase the cells the segment's walls shut off and gives their number. m_arrBase
// and m_bEnclosed stay changed; m_arrSavedBase still holds the earlier distances. The wall cells
// must lie on the map, as they index the grids directly.
int32_t CAIWallPlanner::CountCutOff(const AIWallSegment& seg) {
  m_arrList1.clear();
  for (const AIWallPoint& p : seg.arrWalls) m_arrList1.emplace_back(p.x, p.y);
  m_nCutOffCount = 0;
  FloodFill(
      0, 0, m_nW - 1, m_nH - 1, nullptr,
      [this](int32_t nx, int32_t ny, int32_t fx, int32_t fy) {
        // The source cell may have been erased one ring earlier, so its distance comes from the
        // saved grid.
        const int32_t b = m_arrSavedBase[Idx(fx, fy)];
        const int32_t dx = nx - fx, dy = ny - fy;
        const int32_t v = m_arrBase[Idx(nx, ny)];
        if (v == kAIWallUnset || v <= b) return false;
        // These are the two cells beside the target, across the step. Going from 10 to 11, an open
        // side cell at 10 still joins the target to the base, so the target stays. With both sides
        // closed or at 12 it is erased, and the fill goes on behind it if it is open.
        const int32_t s[2][2] = {{nx + dy, ny + dx}, {nx - dy, ny - dx}};
        for (const auto& c : s)
          if (IsOpen(c[0], c[1]) && Base(c[0], c[1]) != kAIWallUnset && Base(c[0], c[1]) <= b) return false;
        ++m_nCutOffCount;
        m_arrBase[Idx(nx, ny)] = kAIWallUnset;
        return IsOpen(nx, ny);
      },
      true);
  m_bEnclosed = 1;
  int32_t r[4];
  Grown(70, r);
  // Enclosure is decided afresh: one open cell with a distance next to an open cell without one is
  // a leak.
  for (int32_t x = r[0] + 1; x < r[2] && m_bEnclosed; ++x)
    for (int32_t y = r[1] + 1; y < r[3]; ++y) {
      if (Base(x, y) == kAIWallUnset || !IsOpen(x, y)) continue;
      bool leak = false;
      for (const auto& d : kOrth)
        if (IsOpen(x + d[0], y + d[1]) && Base(x + d[0], y + d[1]) == kAIWallUnset) leak = true;
      if (leak) {
        m_bEnclosed = 0;
        break;
      }
    }
  for (const AIWallPoint& p : seg.arrWalls) {
    if (Base(p.x, p.y) != kAIWallUnset) continue;
    // A wall cell without a distance takes the lowest one among its open neighbours, with no step
    // added, and stays unset when it has none.
    int32_t best = kAIWallUnset;
    for (const auto& d : kOrth)
      if (IsOpen(p.x + d[0], p.y + d[1])) best = std::min(best, Base(p.x + d[0], p.y + d[1]));
    m_arrBase[Idx(p.x, p.y)] = best;
  }
  return m_nCutOffCount;
}

// The same step as in ComputeClearance, but without asking for a base distance, so it also crosses
// ground the base fill did not reach.
bool CAIWallPlanner::StepClearance(int32_t nx, int32_t ny, int32_t fx, int32_t fy) {
  const int32_t c = m_arrClear[Idx(fx, fy)];
  const int32_t n = Idx(nx, ny);
  if (c >= 20 || m_arrClear[n] != kAIWallUnset || IsWallOrGate(nx, ny) || !m_pMap->IsPassable(nx, ny)) return false;
  m_arrClear[n] = c + 1;
  return true;
}

// Here the field holds steps from (x, y) plus 1, not the distance to a barrier: the cell itself
// gets 1, an open neighbour 2. This overwrites m_arrClear, so ComputeClearance must run again
// before the grid is read as clearance.
void CAIWallPlanner::ComputeLocalClearance(int32_t x, int32_t y, int32_t r) {
  if (!In(x, y)) return;
  for (int32_t bx = std::max(0, x - r); bx < std::min(m_nW, x + r); ++bx)
    for (int32_t by = std::max(0, y - r); by < std::min(m_nH, y + r); ++by)
      m_arrClear[Idx(bx, by)] = IsBarrier(bx, by) ? 0 : kAIWallUnset;
  m_arrList1.clear();
  m_arrList1.emplace_back(x, y);
  m_arrClear[Idx(x, y)] = 1;
  auto step = [this](int32_t nx, int32_t ny, int32_t fx, int32_t fy) { return StepClearance(nx, ny, fx, fy); };
  FloodFill(std::max(0, x - r), std::max(0, y - r), std::min(m_nW, x + r), std::min(m_nH, y + r), &m_arrClear, step,
            true);
}

// Fills m_arrClear with steps from the segment's walls. With x of -1 every wall on the map is a
// seed, otherwise only those within 4 steps of (x, y). StepClearance stops at 20, and the box
// cleared beforehand reaches 20 cells beyond the ends: ends at x 30 and 40 clear x 10 to 60.
void CAIWallPlanner::ComputeSegmentDistance(const AIWallSegment& seg, int32_t x, int32_t y) {
  m_arrList1.clear();
  const int32_t x0 = std::max(0, std::min(seg.endA.x, seg.endB.x) - 20);
  const int32_t y0 = std::max(0, std::min(seg.endA.y, seg.endB.y) - 20);
  const int32_t x1 = std::min(m_nW, std::max(seg.endA.x, seg.endB.x) + 21);
  const int32_t y1 = std::min(m_nH, std::max(seg.endA.y, seg.endB.y) + 21);
  for (int32_t bx = x0; bx < x1; ++bx)
    for (int32_t by = y0; by < y1; ++by) m_arrClear[Idx(bx, by)] = kAIWallUnset;
  for (const AIWallPoint& p : seg.arrWalls)
    if (In(p.x, p.y) && (x == -1 || Manhattan(p.x, p.y, x, y) <= 4)) {
      m_arrClear[Idx(p.x, p.y)] = 0;
      m_arrList1.emplace_back(p.x, p.y);
    }
  auto step = [this](int32_t nx, int32_t ny, int32_t fx, int32_t fy) { return StepClearance(nx, ny, fx, fy); };
  FloodFill(0, 0, m_nW - 1, m_nH - 1, &m_arrClear, step, true);
}
