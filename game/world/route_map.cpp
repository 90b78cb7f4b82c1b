/*
 * Precomputes what route searches over the cell map need: the cost of single and long steps from
 * each cell, a graph of small regions with travel costs and next hops between them, and areas of
 * connected passable cells. BuildRouteData makes all of it in a fixed order, since later stages
 * read what earlier ones leave in the nodes and regions. After a cell changes, the update methods
 * recompute the step costs around it and patch the areas, but do not rebuild the region graph.
 * When a patch cannot be settled locally, the area count is set to 0. The searches share one set
 * of stamp tables and a node heap.
 */
#include "game/world/route_map.h"

#include <algorithm>
#include <climits>

#include "engine/Misc/error.h"
#include "engine/Misc/stream.h"
#include "game/objects/state_hash.h"
#include "game/objects/storeable.h"
#include "game/world/route_tables.h"
#include "game/world/world.h"

// Even indices are straight steps and odd ones diagonal, in turning order. The code relies on
// this: u & 1 tests for a diagonal and u += 2 visits the four straight neighbours.
const int8_t kUnitStep[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
// Six steps per quarter turn: entry k + 6 is entry k with (dx, dy) turned into (dy, -dx), as (1,
// 4) at 1 becomes (4, -1) at 7. The sample and corner tables use the same numbering.
const int8_t kLongStep[24][2] = {{0, 4},  {1, 4},   {2, 4},   {3, 3},   {4, 2},   {4, 1},   {4, 0},   {4, -1},
                                 {4, -2}, {3, -3},  {2, -4},  {1, -4},  {0, -4},  {-1, -4}, {-2, -4}, {-3, -3},
                                 {-4, -2}, {-4, -1}, {-4, 0}, {-4, 1},  {-4, 2},  {-3, 3},  {-2, 4},  {-1, 4}};

namespace route_map {

const float kUnitWeight[8] = {1.0f, 1.4142f, 1.0f, 1.4142f, 1.0f, 1.4142f, 1.0f, 1.4142f};
// Lengths of the first six long steps, indexed by step % 6 because a quarter turn keeps the
// length: (1, 4) gives the root of 17, about 4.1231.
const float kLongLength[6] = {4.0f, 4.1231f, 4.4721f, 4.2426f, 4.4721f, 4.1231f};

// The cells a long step passes over, relative to its start, with some listed twice so that they
// weigh more in the mean. Four base rows are enough: places 4 and 5 of a quarter are rows 2 and 1
// with x and y swapped, and the other quarters are turned copies. Step 10 is place 4 of quarter 1:
// row 2 ends at (2, 4), swapped (4, 2), turned once (2, -4), which is kLongStep[10].
struct LongSamples {
  int8_t cells[24][8][2];
  int32_t count[24];
  LongSamples() {
    static const int8_t base[4][8][2] = {{{0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 3}, {0, 3}, {0, 4}},
                                         {{0, 0}, {0, 1}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 3}, {1, 4}},
                                         {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 3}, {2, 3}, {2, 4}},
                                         {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {3, 3}, {0, 0}, {0, 0}}};
    for (int32_t j = 0; j < 6; ++j) {
      int32_t src = j <= 3 ? j : (j == 4 ? 2 : 1);
      bool mirror = j >= 4;
      int32_t n = j == 3 ? 6 : 8;
      for (int32_t k = 0; k < 4; ++k) {
        int32_t step = 6 * k + j;
        count[step] = n;
        for (int32_t i = 0; i < n; ++i) {
          int32_t dx = base[src][i][0], dy = base[src][i][1];
          if (mirror) std::swap(dx, dy);
          for (int32_t q = 0; q < k; ++q) {
            int32_t t = dx;
            dx = dy;
            dy = -t;
          }
          cells[step][i][0] = static_cast<int8_t>(dx);
          cells[step][i][1] = static_cast<int8_t>(dy);
        }
      }
    }
  }
};
const LongSamples& Samples() {
  static const LongSamples s;
  return s;
}

// Corner pairs of the diagonal long steps 3, 9, 15, 21.
const int8_t kLongCorners[4][3][2][2] = {
    {{{0, 1}, {1, 0}}, {{1, 2}, {2, 1}}, {{2, 3}, {3, 2}}},
    {{{1, 0}, {0, -1}}, {{2, -1}, {1, -2}}, {{3, -2}, {2, -3}}},
    {{{0, -1}, {-1, 0}}, {{-1, -2}, {-2, -1}}, {{-2, -3}, {-3, -2}}},
    {{{-1, 0}, {0, 1}}, {{-2, 1}, {-1, 2}}, {{-3, 2}, {-2, 3}}},
};

int32_t Dist(int32_t ax, int32_t ay, int32_t bx, int32_t by) { return GameDistance(ax - bx, ay - by); }

// The walkable and passable flags and the step weights of a rectangle of the
// map and a border of four cells around it (as far as a long step's samples
// reach), asked once per cell through the map's interface. Answers as the map
// does for every cell of the rectangle and its border, and nothing outside.
class CellGrid {
 public:
  static constexpr int32_t kBorder = 4;
  static constexpr uint8_t kWalkable = 1, kPassable = 2;

  // A rectangle from 0 to 9 gives 10 + 8 = 18 columns. The border can lie beyond the map's edge,
  // so the map is also asked about coordinates such as -4.
  CellGrid(const CCellMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom)
      : m_nLeft(left - kBorder),
        m_nTop(top - kBorder),
        m_nWidth(right - left + 1 + 2 * kBorder),
        m_nHeight(bottom - top + 1 + 2 * kBorder) {
    const size_t cells = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
    m_Flags.assign(cells, 0);
    m_Weight.assign(cells, 0);
    size_t i = 0;
    for (int32_t y = m_nTop; y < m_nTop + m_nHeight; ++y)
      for (int32_t x = m_nLeft; x < m_nLeft + m_nWidth; ++x, ++i) {
        const uint8_t flags = static_cast<uint8_t>((map.IsCellWalkable(x, y) ? kWalkable : 0) |
                                                   (map.IsCellPassable(x, y) ? kPassable : 0));
        m_Flags[i] = flags;
        // The weight is asked only of cells a step may enter.
        if (flags) m_Weight[i] = map.GetStepWeight(x, y);
      }
  }
  bool IsCellWalkable(int32_t x, int32_t y) const { return (m_Flags[At(x, y)] & kWalkable) != 0; }
  bool IsCellPassable(int32_t x, int32_t y) const { return (m_Flags[At(x, y)] & kPassable) != 0; }
  int32_t GetStepWeight(int32_t x, int32_t y) const { return m_Weight[At(x, y)]; }

  // Mode 0 asks for walkable cells, any other mode for passable ones.
  static uint8_t ModeFlag(int32_t mode) { return mode == 0 ? kWalkable : kPassable; }
  int32_t Stride() const { return m_nWidth; }
  // Does no range check: x and y must lie in the rectangle or its border of four cells.
  size_t At(int32_t x, int32_t y) const {
    return static_cast<size_t>(y - m_nTop) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x - m_nLeft);
  }
  const uint8_t* Flags() const { return m_Flags.data(); }
  const int32_t* Weights() const { return m_Weight.data(); }

 private:
  int32_t m_nLeft, m_nTop, m_nWidth, m_nHeight;
  std::vector<uint8_t> m_Flags;
  std::vector<int32_t> m_Weight;
};

bool Passable(const CellGrid& grid, int32_t x, int32_t y, int32_t mode) {
  return mode == 0 ? grid.IsCellWalkable(x, y) : grid.IsCellPassable(x, y);
}

// A FIFO of cells (the design's ring queues, unbounded here).
struct CellQueue {
  std::vector<CCellPoint> cells;
  size_t head = 0;
  bool Empty() const { return head == cells.size(); }
  size_t Size() const { return cells.size() - head; }
  void Push(int32_t x, int32_t y) { cells.push_back({x, y}); }
  // Must not be called on an empty queue. Popped cells stay in the vector, and only the head moves
  // on.
  CCellPoint Pop() { return cells[head++]; }
};

}  // namespace route_map

using route_map::CellGrid;
using route_map::CellQueue;

// --- shared tables --------------------------------------------------------------

CRouteTables& GetRouteTables() {
  // One instance serves all route maps, so a search has to be finished with its stamps and heap
  // before another one starts.
  static CRouteTables tables;
  return tables;
}

CRouteTables::CRouteTables()
    : stamp(kCells, 0), cost(kCells, 0), parent(kCells), direction(kCells, -1), localDirection(kCells, 0),
      localHeuristic(kCells, 0), local(kCells) {
  for (int32_t i = 0; i < kCells; ++i) {
    // The index holds x in the low eight bits and y above them: cell 515 is x 3, y 2.
    local[static_cast<size_t>(i)].x = static_cast<int16_t>(i & 255);
    local[static_cast<size_t>(i)].y = static_cast<int16_t>(i >> 8);
  }
}

// Raising the current number makes all earlier marks stale without touching the array. When the
// number would wrap, the array is cleared and counting restarts at 1, so that old marks cannot
// match a reused number.
void CRouteTables::NewStamp() {
  if (current == 0xFFFFFFFFu) {
    std::fill(stamp.begin(), stamp.end(), 0u);
    current = 1;
  } else {
    ++current;
  }
}

// --- CCellRoute --------------------------------------------------------------------

void CCellRoute::Save(CStream* s) {
  // All points up to the capacity are written, including those past the count, and the count comes
  // last. Load depends on this order.
  s->WriteU32(static_cast<uint32_t>(m_nCapacity));
  for (int32_t i = 0; i < m_nCapacity; ++i) {
    s->WriteU32(static_cast<uint32_t>(m_Points[static_cast<size_t>(i)].x));
    s->WriteU32(static_cast<uint32_t>(m_Points[static_cast<size_t>(i)].y));
  }
  s->WriteU32(static_cast<uint32_t>(m_nCount));
}

// Reads into locals and hands them over at the end, so a failed load leaves an empty route and not
// a half-filled one.
void CCellRoute::Load(CStream* s) {
  m_Points.clear();
  m_nCapacity = m_nCount = 0;
  int32_t capacity = 0, count = 0;
  if (!s->ReadI32(&capacity)) return;
  int32_t remaining = s->GetRemaining();
  // A point takes 8 bytes, so a capacity of 10 needs 80 bytes left. The product is formed in 64
  // bits to avoid overflow. A negative remainder skips that test, and the fixed limit still bounds
  // the allocation.
  if (capacity < 0 || (remaining >= 0 && int64_t(capacity) * 8 > remaining) || capacity > (1 << 24)) {
    s->m_State = STREAM_ERROR;
    return;
  }
  std::vector<CCellPoint> points(static_cast<size_t>(capacity));
  for (CCellPoint& p : points)
    if (!s->ReadI32(&p.x) || !s->ReadI32(&p.y)) return;
  if (!s->ReadI32(&count)) return;
  if (count < 0 || count > capacity) {
    s->m_State = STREAM_ERROR;
    return;
  }
  m_Points = std::move(points);
  m_nCapacity = capacity;
  m_nCount = count;
}

// --- route data --------------------------------------------------------------------

void CRouteMap::Clear() {
  m_nWidth = m_nHeight = 0;
  m_Nodes.clear();
  m_Region.clear();
  m_Area.clear();
  m_Regions.clear();
  m_nAreaCount = 0;
  // Until a new build sets this again, CheckPassableAround and UpdateRouteDataInRect return
  // without doing anything.
  m_bStepCostsReady = 0;
}

int32_t CRouteMap::RegionAt(int32_t x, int32_t y) const { return Region(x, y); }
int32_t CRouteMap::AreaAt(int32_t x, int32_t y) const {
  return Inside(x, y) && !m_Area.empty() ? m_Area[Index(x, y)] : -1;
}
const CRouteNode* CRouteMap::NodeAt(int32_t x, int32_t y) const {
  return Inside(x, y) && !m_Nodes.empty() ? &m_Nodes[Index(x, y)] : nullptr;
}

// A diagonal step may brush one closed corner but not squeeze between two. From (5, 5) to (6, 6),
// either (5, 6) or (6, 5) must be open.
bool CRouteMap::DiagonalAllowed(const CellGrid& map, int32_t x, int32_t y, int32_t u, int32_t mode) const {
  if ((u & 1) == 0) return true;
  return route_map::Passable(map, x, y + kUnitStep[u][1], mode) ||
         route_map::Passable(map, x + kUnitStep[u][0], y, mode);
}

bool CRouteMap::AreInSameArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  int32_t a = AreaAt(x1, y1), b = AreaAt(x2, y2);
  // Closed cells and cells outside the map have area -1, and two of those do not count as being in
  // the same area.
  return a >= 0 && a == b;
}

// Returns the number of areas, or 0 when the map's size is not supported, in which case the route
// data stays empty.
int32_t CRouteMap::BuildRouteData(const CCellMap& map) {
  Clear();
  const int32_t w = map.GetCellWidth(), h = map.GetCellHeight();
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    LogWarning("route data: map of %d x %d cells not supported", w, h);
    return 0;
  }
  m_nWidth = w;
  m_nHeight = h;
  const size_t cells = static_cast<size_t>(w) * h;
  m_Nodes.assign(cells, CRouteNode());
  m_Region.assign(cells, -1);
  m_Area.assign(cells, -1);
  const CellGrid grid(map, 0, 0, w - 1, h - 1);
  BuildSeedRegions(grid);
  FindRegionCentres(grid);
  // Wipes the cells' region numbers but keeps the centres just found, from which RegrowRegions
  // spreads the regions again more evenly.
  std::fill(m_Region.begin(), m_Region.end(), -1);
  RegrowRegions(grid);
  FindRegionCentres(grid);
  LinkRegions(grid);
  DropSingleRegions();
  // The cost searches work on node pointers and read the position from the node, so the
  // coordinates must be set before the first of them.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      m_Nodes[Index(x, y)].x = x;
      m_Nodes[Index(x, y)].y = y;
    }
  // Mode 0 first: the links between regions are measured over walkable cells. The later pass with
  // mode 1 overwrites these costs with those for passable cells, so the measuring must stay
  // between the two.
  StepCostsIn(grid, 0, 0, w - 1, h - 1, 0);
  m_bStepCostsReady = 1;
  for (int32_t a = 0; a < GetRegionCount(); ++a) MeasureRegionLinks(a);
  const int32_t n = GetRegionCount();
  for (int32_t i = 0; i < n; ++i) {
    m_Regions[static_cast<size_t>(i)].index = i;
    // Each region gets a full row before the searches run, because RouteFromRegion writes one
    // column across all regions.
    m_Regions[static_cast<size_t>(i)].nextHop.assign(static_cast<size_t>(n), -1);
    m_Regions[static_cast<size_t>(i)].distance.assign(static_cast<size_t>(n), -1);
  }
  for (int32_t s = 0; s < n; ++s) RouteFromRegion(s);
  CLocalWorld::ResetGrid();
  StepCostsIn(grid, 0, 0, w - 1, h - 1, 1);
  m_nAreaCount = BuildAreasIn(grid);
  return m_nAreaCount;
}

// Cuts the walkable cells into connected pieces of at most 100, flooding from the first unassigned
// cell in row order. What a full piece leaves over seeds further ones, so a room of 250 cells
// gives at least three.
void CRouteMap::BuildSeedRegions(const CellGrid& map) {
  int32_t n = 0;
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      if (m_Region[Index(x, y)] != -1 || !map.IsCellWalkable(x, y)) continue;
      CellQueue q;
      m_Region[Index(x, y)] = n;
      q.Push(x, y);
      int32_t size = 1;
      while (!q.Empty() && size < 100) {
        CCellPoint c = q.Pop();
        for (int32_t u = 0; u < 8 && size < 100; ++u) {
          int32_t nx = c.x + kUnitStep[u][0], ny = c.y + kUnitStep[u][1];
          if (!Inside(nx, ny) || m_Region[Index(nx, ny)] != -1 || !map.IsCellWalkable(nx, ny)) continue;
          if (!DiagonalAllowed(map, c.x, c.y, u, 0)) continue;
          m_Region[Index(nx, ny)] = n;
          q.Push(nx, ny);
          ++size;
        }
      }
      ++n;
    }
  m_Regions.assign(static_cast<size_t>(n), CRouteRegion());
}

// Floods each region inwards from the cells that touch another region. The cell popped last is
// among the farthest from those borders and becomes the centre. Walls do not count as borders
// here.
void CRouteMap::FindRegionCentres(const CellGrid& map) {
  std::vector<CellQueue> queues(m_Regions.size());
  std::vector<uint8_t> mark(m_Region.size(), 0);
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      int32_t r = m_Region[Index(x, y)];
      if (r < 0) continue;
      // Overwritten by each later cell of the region, so one that touches no other region ends up
      // with its last cell in row order as centre.
      m_Regions[static_cast<size_t>(r)].cx = x;
      m_Regions[static_cast<size_t>(r)].cy = y;
      for (int32_t u = 0; u < 8; ++u) {
        int32_t o = Region(x + kUnitStep[u][0], y + kUnitStep[u][1]);
        if (o == r || o == -1 || !DiagonalAllowed(map, x, y, u, 0)) continue;
        queues[static_cast<size_t>(r)].Push(x, y);
        mark[Index(x, y)] = 1;
        break;
      }
    }
  for (size_t r = 0; r < queues.size(); ++r) {
    CellQueue& q = queues[r];
    if (q.Empty()) continue;
    CCellPoint last{};
    while (!q.Empty()) {
      last = q.Pop();
      for (int32_t u = 0; u < 8; ++u) {
        int32_t nx = last.x + kUnitStep[u][0], ny = last.y + kUnitStep[u][1];
        if (Region(nx, ny) != static_cast<int32_t>(r) || mark[Index(nx, ny)]) continue;
        if (!DiagonalAllowed(map, last.x, last.y, u, 0)) continue;
        mark[Index(nx, ny)] = 1;
        q.Push(nx, ny);
      }
    }
    m_Regions[r].cx = last.x;
    m_Regions[r].cy = last.y;
  }
}

// Grows all regions from their centres in turns, one ring per round, so a cell goes to the region
// that reaches it in the fewest rounds, with ties decided by the order within the round.
void CRouteMap::RegrowRegions(const CellGrid& map) {
  std::vector<CellQueue> queues(m_Regions.size());
  std::vector<int32_t> active;
  for (size_t r = 0; r < m_Regions.size(); ++r) {
    queues[r].Push(m_Regions[r].cx, m_Regions[r].cy);
    m_Region[Index(m_Regions[r].cx, m_Regions[r].cy)] = static_cast<int32_t>(r);
    active.push_back(static_cast<int32_t>(r));
  }
  while (!active.empty()) {
    for (size_t i = 0; i < active.size();) {
      int32_t r = active[i];
      CellQueue& q = queues[static_cast<size_t>(r)];
      if (q.Empty()) {
        // The last active region moves into the freed place, and i stays put so that this one gets
        // its turn too.
        active[i] = active.back();
        active.pop_back();
        continue;
      }
      // The size is taken before the ring is worked through. Cells pushed meanwhile wait for the
      // next round, otherwise the first region would take everything it can reach.
      for (size_t take = q.Size(); take > 0; --take) {
        CCellPoint c = q.Pop();
        for (int32_t u = 0; u < 8; ++u) {
          int32_t nx = c.x + kUnitStep[u][0], ny = c.y + kUnitStep[u][1];
          if (!Inside(nx, ny) || m_Region[Index(nx, ny)] != -1 || !map.IsCellWalkable(nx, ny)) continue;
          if (!DiagonalAllowed(map, c.x, c.y, u, 0)) continue;
          m_Region[Index(nx, ny)] = r;
          q.Push(nx, ny);
        }
      }
      ++i;
    }
  }
}

// Makes two passes. The first links regions that share a straight cell border. The second floods
// from each centre and also links regions met close by, such as ones that touch across a corner.
// The costs stay 0 until MeasureRegionLinks fills them in.
void CRouteMap::LinkRegions(const CellGrid& map) {
  auto link = [this](int32_t a, int32_t b) {
    auto& links = m_Regions[static_cast<size_t>(a)].links;
    for (const CRouteLink& l : links)
      if (l.region == b) return;
    links.push_back({b, 0});
  };
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      int32_t a = m_Region[Index(x, y)];
      if (a < 0) continue;
      // One direction is enough here, since the neighbouring cell adds the opposite link when the
      // scan visits it.
      for (int32_t u = 0; u < 8; u += 2) {
        int32_t b = Region(x + kUnitStep[u][0], y + kUnitStep[u][1]);
        if (b != a && b != -1) link(a, b);
      }
    }
  CRouteTables& t = GetRouteTables();
  for (size_t a = 0; a < m_Regions.size(); ++a) {
    t.NewStamp();
    const int32_t cx = m_Regions[a].cx, cy = m_Regions[a].cy;
    CellQueue q;
    q.Push(cx, cy);
    t.stamp[CRouteTables::Cell(cx, cy)] = t.current;
    int32_t reached = 1;
    // The flood marks at most 255 cells, and a region is linked if one of its marked cells lies
    // within a distance of 10 from the centre.
    while (!q.Empty() && reached < 255) {
      CCellPoint c = q.Pop();
      for (int32_t u = 0; u < 8 && reached < 255; ++u) {
        int32_t nx = c.x + kUnitStep[u][0], ny = c.y + kUnitStep[u][1];
        if (!Inside(nx, ny) || !map.IsCellWalkable(nx, ny) || t.stamp[CRouteTables::Cell(nx, ny)] == t.current) continue;
        if (!DiagonalAllowed(map, c.x, c.y, u, 0)) continue;
        t.stamp[CRouteTables::Cell(nx, ny)] = t.current;
        ++reached;
        q.Push(nx, ny);
        int32_t b = m_Region[Index(nx, ny)];
        if (b >= 0 && b != static_cast<int32_t>(a) && route_map::Dist(cx, cy, nx, ny) <= 10) {
          link(static_cast<int32_t>(a), b);
          link(b, static_cast<int32_t>(a));
        }
      }
    }
  }
}

// Removes regions without links and closes the gaps in the numbering: if region 1 of 0, 1, 2 has
// none, region 2 becomes 1. The cells of a removed region are marked eSingleRegion.
void CRouteMap::DropSingleRegions() {
  std::vector<int32_t> renumber(m_Regions.size(), eSingleRegion);
  int32_t n = 0;
  for (size_t r = 0; r < m_Regions.size(); ++r)
    if (!m_Regions[r].links.empty()) renumber[r] = n++;
  if (n > kMaxRegions) {
    // Beyond the region heap's reach: the estimate falls back to distances.
    LogWarning("route data: %d linked regions, estimate by distance only", n);
    std::fill(renumber.begin(), renumber.end(), eSingleRegion);
    n = 0;
  }
  std::vector<CRouteRegion> kept;
  kept.reserve(static_cast<size_t>(n));
  for (size_t r = 0; r < m_Regions.size(); ++r) {
    if (renumber[r] < 0) continue;
    CRouteRegion region = std::move(m_Regions[r]);
    // Links are made in both directions, so the target of a link has links of its own and was
    // given a new number as well.
    for (CRouteLink& l : region.links) l.region = renumber[static_cast<size_t>(l.region)];
    region.links.shrink_to_fit();
    kept.push_back(std::move(region));
  }
  for (int32_t& id : m_Region)
    if (id >= 0) id = renumber[static_cast<size_t>(id)];
  m_Regions = std::move(kept);
}

void CRouteMap::ComputeStepCosts(const CCellMap& map, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                 int32_t mode) {
  // Needs nodes from an earlier build. The rectangle may reach past the map; it is cut to the
  // map's edges, and nothing happens if no cell remains.
  if (m_Nodes.empty()) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, m_nWidth - 1);
  bottom = std::min(bottom, m_nHeight - 1);
  if (left > right || top > bottom) return;
  StepCostsIn(CellGrid(map, left, top, right, bottom), left, top, right, bottom, mode);
}

// The cells of left..right x top..bottom, which lie inside the map and the
// grid's rectangle; every neighbour and sample is read by its offset in the grid.
void CRouteMap::StepCostsIn(const CellGrid& grid, int32_t left, int32_t top, int32_t right, int32_t bottom,
                            int32_t mode) {
  const route_map::LongSamples& samples = route_map::Samples();
  const uint8_t* flags = grid.Flags();
  const int32_t* weights = grid.Weights();
  const uint8_t open = CellGrid::ModeFlag(mode);
  const std::ptrdiff_t stride = grid.Stride();
  // Neighbours become fixed distances in the grid's array, so the loops below add a number instead
  // of computing coordinates. This works up to the rectangle's edge because the grid's border is
  // as wide as the longest step.
  std::ptrdiff_t unitOffset[8], sampleOffset[24][8], cornerOffset[4][3][2];
  for (int32_t u = 0; u < 8; ++u) unitOffset[u] = kUnitStep[u][1] * stride + kUnitStep[u][0];
  for (int32_t k = 0; k < 24; ++k)
    for (int32_t i = 0; i < samples.count[k]; ++i)
      sampleOffset[k][i] = samples.cells[k][i][1] * stride + samples.cells[k][i][0];
  for (int32_t d = 0; d < 4; ++d)
    for (int32_t p = 0; p < 3; ++p)
      for (int32_t q = 0; q < 2; ++q)
        cornerOffset[d][p][q] = route_map::kLongCorners[d][p][q][1] * stride + route_map::kLongCorners[d][p][q][0];
  auto passable = [&](std::ptrdiff_t g) { return (flags[g] & open) != 0; };
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x) {
      const std::ptrdiff_t g = static_cast<std::ptrdiff_t>(grid.At(x, y));
      // A closed cell keeps its old costs. It is shut off by its neighbours, whose steps into it
      // become -1 when they are recomputed.
      if (!passable(g)) continue;
      int32_t& region = m_Region[Index(x, y)];
      // An open cell without a region takes that of a straight neighbour. Cells scanned later can
      // take it on from this one, so a region can spread along the scan.
      if (region == -1) {
        static const int32_t kOrth[4] = {0, 2, 4, 6};
        for (int32_t u : kOrth) {
          int32_t o = Region(x + kUnitStep[u][0], y + kUnitStep[u][1]);
          if (o != -1) {
            region = o;
            break;
          }
        }
      }
      CRouteNode& node = m_Nodes[Index(x, y)];
      const int32_t wc = weights[g];
      for (int32_t u = 0; u < 8; ++u) {
        const std::ptrdiff_t n = g + unitOffset[u];
        // A diagonal step needs one of the two cells beside it open.
        const bool diagonal = (u & 1) == 0 || passable(g + kUnitStep[u][1] * stride) || passable(g + kUnitStep[u][0]);
        if (!passable(n) || !diagonal) {
          node.unitCost[u] = -1;
          continue;
        }
        float sum = static_cast<float>(weights[n] + wc);
        // The length times the mean weight of both cells, cut to a whole number: a diagonal
        // between two cells of weight 10 costs 1.4142 * 20 / 2 = 14.
        node.unitCost[u] = static_cast<int32_t>(route_map::kUnitWeight[u] * sum / 2.0f);
      }
      for (int32_t k = 0; k < 24; ++k) {
        int32_t sum = 0;
        bool ok = true;
        // One closed sample rules out the whole long step. Otherwise the cost is the length times
        // the mean weight of the samples: the straight step over cells of weight 10 has a sum of
        // 80 and costs 4 * 80 / 8 = 40.
        for (int32_t i = 0; i < samples.count[k] && ok; ++i) {
          const std::ptrdiff_t sg = g + sampleOffset[k][i];
          if (!passable(sg))
            ok = false;
          else
            sum += weights[sg];
        }
        // The exact diagonal passes three cell corners, and at each one of the two side cells must
        // be open, the same rule as for a single diagonal step.
        if (ok && k % 6 == 3) {
          const auto& pairs = cornerOffset[k / 6];
          for (int32_t p = 0; p < 3 && ok; ++p)
            if (!passable(g + pairs[p][0]) && !passable(g + pairs[p][1])) ok = false;
        }
        node.longCost[k] =
            ok ? static_cast<int32_t>(route_map::kLongLength[k % 6] * static_cast<float>(sum) /
                                      static_cast<float>(samples.count[k]))
               : -1;
      }
    }
}

// Searches outwards from the region's centre by lowest cost until the centres of all linked
// regions have been reached. It uses the unit costs now in the nodes, so they must be computed
// first.
void CRouteMap::MeasureRegionLinks(int32_t a) {
  CRouteRegion& region = m_Regions[static_cast<size_t>(a)];
  std::vector<size_t> open;
  for (size_t i = 0; i < region.links.size(); ++i) open.push_back(i);
  CRouteTables& t = GetRouteTables();
  t.NewStamp();
  CRouteNodeHeap& heap = t.heap;
  heap.Clear();
  CRouteNode* start = &m_Nodes[Index(region.cx, region.cy)];
  start->key = 0;
  t.stamp[CRouteTables::Cell(region.cx, region.cy)] = t.current;
  heap.Push(start);
  // Gives a link the key its target's centre holds at this moment, even if that centre is still in
  // the heap and its key could yet drop. The interval between these checks can therefore affect
  // the costs.
  auto settle = [&]() {
    for (size_t i = 0; i < open.size();) {
      const CRouteRegion& target = m_Regions[static_cast<size_t>(region.links[open[i]].region)];
      if (t.stamp[CRouteTables::Cell(target.cx, target.cy)] == t.current) {
        region.links[open[i]].cost = m_Nodes[Index(target.cx, target.cy)].key;
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  };
  int32_t expansions = 0;
  while (!open.empty() && !heap.Empty()) {
    CRouteNode* n = heap.Pop();
    for (int32_t u = 0; u < 8; ++u) {
      int32_t c = n->unitCost[u];
      if (c < 0) continue;
      int32_t nx = n->x + kUnitStep[u][0], ny = n->y + kUnitStep[u][1];
      if (!Inside(nx, ny)) continue;
      CRouteNode* m = &m_Nodes[Index(nx, ny)];
      int32_t key = n->key + c;
      uint32_t& st = t.stamp[CRouteTables::Cell(nx, ny)];
      if (st != t.current) {
        st = t.current;
        m->key = key;
        heap.Push(m);
      } else if (m->heapPos != -1 && key < m->key) {
        heap.Lower(m, key);
      }
    }
    if (++expansions % 256 == 0) settle();
  }
  // A search that ran dry still knows the costs of the centres it reached.
  settle();
  heap.Clear();
}

// The search keeps its keys, heap places and the column of hops and
// distances in arrays of its own, then writes the column and the keys of the
// regions it reached back (as a search on the regions themselves leaves them).
void CRouteMap::RouteFromRegion(int32_t s) {
  // The search runs outwards from s, so the region before r on the path is the one to enter next
  // when going from r to s. With links 0 to 1 at 40 and 1 to 2 at 50, a search from 0 gives region
  // 2 the next hop 1 and the distance 90.
  struct Visit {
    int32_t key = 0, heapPos = -1;
  };
  const size_t n = m_Regions.size();
  std::vector<Visit> visit(n);
  std::vector<int32_t> hop(n, -1), dist(n, -1);
  std::vector<uint8_t> stamped(n, 0);
  CKeyHeap<Visit> heap;
  visit[static_cast<size_t>(s)].key = 0;
  hop[static_cast<size_t>(s)] = s;
  dist[static_cast<size_t>(s)] = 0;
  stamped[static_cast<size_t>(s)] = 1;
  heap.Push(&visit[static_cast<size_t>(s)]);
  while (!heap.Empty()) {
    Visit* c = heap.Pop();
    // The region number comes from the entry's position in the vector, which must therefore not be
    // resized while the heap holds pointers into it.
    const int32_t ci = static_cast<int32_t>(c - visit.data());
    for (const CRouteLink& l : m_Regions[static_cast<size_t>(ci)].links) {
      const size_t ri = static_cast<size_t>(l.region);
      Visit& r = visit[ri];
      const int32_t h = c->key + l.cost;
      if (!stamped[ri]) {
        stamped[ri] = 1;
        r.key = h;
        heap.Push(&r);
        hop[ri] = ci;
        dist[ri] = h;
      } else if (r.heapPos != -1 && h < r.key) {
        heap.Lower(&r, h);
        hop[ri] = ci;
        dist[ri] = h;
      } else if (r.heapPos != -1 && h == r.key && ci < hop[ri]) {
        hop[ri] = ci;
        dist[ri] = h;
      }
    }
  }
  for (size_t r = 0; r < n; ++r) {
    CRouteRegion& region = m_Regions[r];
    // Regions that s cannot reach get -1 for both the hop and the distance.
    region.nextHop[static_cast<size_t>(s)] = hop[r];
    region.distance[static_cast<size_t>(s)] = dist[r];
    if (stamped[r]) region.key = visit[r].key;
  }
}

// Returns 0 if no build has been made. The count is returned and not stored here; BuildRouteData
// stores it itself.
int32_t CRouteMap::BuildAreas(const CCellMap& map) {
  if (m_Area.empty()) return 0;
  return BuildAreasIn(CellGrid(map, 0, 0, m_nWidth - 1, m_nHeight - 1));
}

// Numbers the connected groups of passable cells, using straight steps only. Two cells that touch
// at a corner alone can be in different areas. UpdateAreasAtCell looks at the same four
// neighbours, and the two must keep to one rule.
int32_t CRouteMap::BuildAreasIn(const CellGrid& map) {
  CRouteTables& t = GetRouteTables();
  t.NewStamp();
  int32_t n = 0;
  CellQueue q;
  for (int32_t y = 0; y < m_nHeight; ++y)
    for (int32_t x = 0; x < m_nWidth; ++x) {
      uint32_t& st = t.stamp[CRouteTables::Cell(x, y)];
      if (st == t.current) continue;
      st = t.current;
      if (!map.IsCellPassable(x, y)) {
        m_Area[Index(x, y)] = -1;
        continue;
      }
      m_Area[Index(x, y)] = n;
      q.cells.clear();
      q.head = 0;
      q.Push(x, y);
      while (!q.Empty()) {
        CCellPoint c = q.Pop();
        for (int32_t u = 0; u < 8; u += 2) {
          int32_t nx = c.x + kUnitStep[u][0], ny = c.y + kUnitStep[u][1];
          if (!Inside(nx, ny) || t.stamp[CRouteTables::Cell(nx, ny)] == t.current || !map.IsCellPassable(nx, ny))
            continue;
          t.stamp[CRouteTables::Cell(nx, ny)] = t.current;
          m_Area[Index(nx, ny)] = n;
          q.Push(nx, ny);
        }
      }
      ++n;
    }
  return n;
}

// For use after the cell at x, y has opened or closed. A long step that starts up to four cells
// away can cross it, so the costs of that whole square are computed again.
int32_t CRouteMap::CheckPassableAround(const CCellMap& map, int32_t x, int32_t y) {
  if (!m_bStepCostsReady || !Inside(x, y)) return 0;
  ComputeStepCosts(map, std::max(x - 4, 0), std::max(y - 4, 0), std::min(x + 4, m_nWidth - 1),
                   std::min(y + 4, m_nHeight - 1), 1);
  UpdateAreasAtCell(map, x, y);
  return 1;
}

void CRouteMap::UpdateRouteDataInRect(const CCellMap& map, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom) {
  if (!m_bStepCostsReady) return;
  // Widened before the rectangle is cut to the map, so that cells outside it whose long steps
  // reach in are updated too.
  ComputeStepCosts(map, left - 4, top - 4, right + 4, bottom + 4, 1);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, m_nWidth - 1);
  bottom = std::min(bottom, m_nHeight - 1);
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x)
      if (map.IsCellPassable(x, y)) UpdateAreasAtCell(map, x, y);
  // All closed cells lose their area before any is checked for a split. Otherwise, of two adjacent
  // cells closed together, one would see the other's old area, could not reach it through passable
  // cells, and would report a split that may not exist.
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x)
      if (!map.IsCellPassable(x, y)) m_Area[Index(x, y)] = -1;
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x)
      if (!map.IsCellPassable(x, y)) UpdateAreasAtCell(map, x, y);
}

void CRouteMap::UpdateAreasAtCell(const CCellMap& map, int32_t x, int32_t y) {
  // A count of 0 means the area numbers are out of date or were not built, and patching them would
  // be pointless.
  if (m_nAreaCount == 0 || !Inside(x, y)) return;
  int32_t around[4];
  // Neighbours beyond the map's edge come back as -1, the same as closed ones.
  for (int32_t i = 0; i < 4; ++i) around[i] = AreaAt(x + kUnitStep[2 * i][0], y + kUnitStep[2 * i][1]);
  int32_t& area = m_Area[Index(x, y)];
  if (map.IsCellPassable(x, y)) {
    int32_t b = area;
    for (int32_t d : around) {
      if (d == -1) continue;
      if (b == -1) {
        b = d;
      } else if (b != d) {
        m_nAreaCount = 0;  // two areas joined
        return;
      }
    }
    // An open cell with no area beside it starts a new one: with a count of 3 it becomes area 3
    // and the count 4.
    if (b == -1) b = m_nAreaCount++;
    area = b;
    return;
  }
  // The cell is closed: it leaves its area (also when it stood between two
  // areas already apart).
  area = -1;
  int32_t b = -1, first = -1;
  for (int32_t i = 0; i < 4; ++i) {
    if (around[i] == -1) continue;
    if (b == -1) {
      b = around[i];
      first = i;
    } else if (around[i] != b) {
      // The neighbours already belonged to different areas, so the split search is skipped and the
      // count stays.
      return;
    }
  }
  if (b == -1) return;
  // May the area have split? Search a little way from the first neighbour.
  CRouteTables& t = GetRouteTables();
  t.NewStamp();
  CRouteNodeHeap& heap = t.heap;
  heap.Clear();
  int32_t fx = x + kUnitStep[2 * first][0], fy = y + kUnitStep[2 * first][1];
  CRouteNode* start = &m_Nodes[Index(fx, fy)];
  // The key is the distance to the closed cell, not a path length, so the search stays close
  // around that cell and looks for a short way round it.
  start->key = route_map::Dist(fx, fy, x, y);
  t.stamp[CRouteTables::Cell(fx, fy)] = t.current;
  heap.Push(start);
  // After 63 expansions the search gives up. A way round that is longer than this counts as a
  // split, which costs a rebuild but does not leave two separate areas under one number.
  for (int32_t expansions = 0; expansions < 63 && !heap.Empty(); ++expansions) {
    CRouteNode* n = heap.Pop();
    for (int32_t u = 0; u < 8; u += 2) {
      int32_t nx = n->x + kUnitStep[u][0], ny = n->y + kUnitStep[u][1];
      if (!Inside(nx, ny) || t.stamp[CRouteTables::Cell(nx, ny)] == t.current || !map.IsCellPassable(nx, ny))
        continue;
      t.stamp[CRouteTables::Cell(nx, ny)] = t.current;
      CRouteNode* m = &m_Nodes[Index(nx, ny)];
      m->key = route_map::Dist(nx, ny, x, y);
      heap.Push(m);
    }
  }
  heap.Clear();
  // Starts after the first neighbour, because those before it had no area. If it was the only one,
  // nothing is left to check and the area stays whole.
  for (int32_t i = first + 1; i < 4; ++i) {
    if (around[i] == -1) continue;
    int32_t nx = x + kUnitStep[2 * i][0], ny = y + kUnitStep[2 * i][1];
    if (t.stamp[CRouteTables::Cell(nx, ny)] != t.current) {
      m_nAreaCount = 0;  // the area may have split
      return;
    }
  }
}

// Links are added in stored order, so the same links listed in a different order change the
// result.
void CRouteMap::Hash(CStateHash& hash) const {
  hash.AddI32(m_nWidth);
  hash.AddI32(m_nHeight);
  hash.AddI32(m_nAreaCount);
  hash.AddI32(m_bStepCostsReady);
  hash.AddI32(GetRegionCount());
  hash.AddBytes(m_Region.data(), m_Region.size() * sizeof(int32_t));
  hash.AddBytes(m_Area.data(), m_Area.size() * sizeof(int32_t));
  // Step costs follow from the cells (hashed with the grids) and are left out.
  for (const CRouteRegion& r : m_Regions) {
    hash.AddI32(r.cx);
    hash.AddI32(r.cy);
    for (const CRouteLink& l : r.links) {
      hash.AddI32(l.region);
      hash.AddI32(l.cost);
    }
    hash.AddBytes(r.nextHop.data(), r.nextHop.size() * sizeof(int32_t));
    hash.AddBytes(r.distance.data(), r.distance.size() * sizeof(int32_t));
  }
}
