// The cell search across the map and the local search on the turned grid.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/objects/storeable.h"
#include "game/world/route_map.h"
#include "game/world/route_tables.h"
#include "game/world/world.h"

namespace route_search {

// Once this many nodes are set aside, FindCellsRoute puts a group back in the heap and expands the
// current node instead of deferring it.
constexpr size_t kMaxDeferred = 1024;
constexpr size_t kMaxGroups = 1024;

int32_t Dist(int32_t ax, int32_t ay, int32_t bx, int32_t by) { return GameDistance(ax - bx, ay - by); }

int32_t Sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The line from b towards a, one cell per call: err = major / 2, the minor
// step first when err reaches major.
struct LineWalk {
  int32_t x, y, sx, sy, major, minor, err;
  bool xMajor;
  LineWalk(int32_t ax, int32_t ay, int32_t bx, int32_t by) : x(bx), y(by) {
    int32_t dx = std::abs(ax - bx), dy = std::abs(ay - by);
    sx = Sign(ax - bx);
    sy = Sign(ay - by);
    xMajor = dx >= dy;
    major = std::max(dx, dy);
    minor = std::min(dx, dy);
    err = major / 2;
  }
  // Advances one major step; *minorCell tells whether a minor step came first.
  void Step(bool* minorStep) {
    // Walking from (0, 0) towards (5, 2), major is 5, minor is 2 and err starts at 2. The second
    // and fourth calls bring err to 6 and 5, so y moves there, and after major calls the walk
    // stands on (5, 2).
    err += minor;
    *minorStep = false;
    if (err >= major) {
      err -= major;
      *minorStep = true;
      if (xMajor)
        y += sy;
      else
        x += sx;
    }
  }
  void Major() {
    if (xMajor)
      x += sx;
    else
      y += sy;
  }
};

}  // namespace route_search

// Heuristic for FindCellsRoute, at 32 per cell of open distance. Across regions it leans on the
// stored region distances and can exceed the real remaining cost, so the search does not promise
// the cheapest route.
int32_t CRouteMap::EstimateRouteCost(int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
  using route_search::Dist;
  const int64_t d = Dist(ax, ay, bx, by);
  const int32_t ra = Region(ax, ay), rb = Region(bx, by);
  if (ra < 0 || rb < 0 || ra == rb) return static_cast<int32_t>(32 * d);
  const CRouteRegion& A = m_Regions[static_cast<size_t>(ra)];
  const CRouteRegion& Bq = m_Regions[static_cast<size_t>(rb)];
  const int32_t hop = A.nextHop[static_cast<size_t>(rb)], hop2 = Bq.nextHop[static_cast<size_t>(ra)];
  if (hop < 0 || hop2 < 0) return static_cast<int32_t>(32 * d);
  auto dist = [this](int32_t p, int32_t q) -> int64_t {
    return m_Regions[static_cast<size_t>(p)].distance[static_cast<size_t>(q)];
  };
  auto centreDist = [this](int32_t p, int32_t q) -> int64_t {
    const CRouteRegion& P = m_Regions[static_cast<size_t>(p)];
    const CRouteRegion& Q = m_Regions[static_cast<size_t>(q)];
    return Dist(P.cx, P.cy, Q.cx, Q.cy);
  };
  // Neighbouring regions scale the distance by their stored cost per unit between centres: d = 10,
  // stored 960 and centres 20 apart give 480, or 48 per cell instead of 32.
  if (hop == rb) {
    int64_t g = centreDist(ra, rb);
    return g > 0 ? static_cast<int32_t>(d * dist(ra, rb) / g) : static_cast<int32_t>(32 * d);
  }
  const CRouteRegion& H = m_Regions[static_cast<size_t>(hop)];
  const CRouteRegion& H2 = m_Regions[static_cast<size_t>(hop2)];
  // The path is split in three: a to the centre of its next region, the stored distance between
  // the two hop regions, and the centre of hop2 to b. The end pieces are scaled by their own
  // region pair's cost per unit.
  int64_t g1 = centreDist(hop2, rb), g2 = centreDist(ra, hop);
  int64_t x1 = g1 > 0 ? Dist(H2.cx, H2.cy, bx, by) * dist(hop2, rb) / g1 : 0;
  int64_t x2 = g2 > 0 ? Dist(ax, ay, H.cx, H.cy) * dist(ra, hop) / g2 : 0;
  int64_t D = x1 + x2 + dist(hop, hop2);
  // The square makes far targets dearer out of proportion: D = 3200 gives 3200 + 100 * 100 =
  // 13200. The cap below leaves room to add the cost so far without overflowing 32 bits.
  int64_t e = D + (D / 32) * (D / 32);
  return static_cast<int32_t>(std::min<int64_t>(e, INT32_MAX / 4));
}

bool CRouteMap::IsStraightLineFree(const CCellMap& map, int32_t ax, int32_t ay, int32_t bx, int32_t by) const {
  if (ax == bx && ay == by) return true;
  route_search::LineWalk line(ax, ay, bx, by);
  // The walk starts at b, whose own cell is not tested, and ends on a, which is. After a minor
  // step the corner cell is tested too, so a line cannot slip diagonally between blocked cells.
  for (int32_t i = 0; i < line.major; ++i) {
    bool minor = false;
    line.Step(&minor);
    if (minor && !map.IsCellPassable(line.x, line.y)) return false;
    line.Major();
    if (!map.IsCellPassable(line.x, line.y)) return false;
  }
  return true;
}

CCellRoute* CRouteMap::FindCellsRoute(const CCellMap& map, int32_t sx, int32_t sy, int32_t tx, int32_t ty,
                                      uint8_t includeStart) {
  const int32_t w = map.GetCellWidth(), h = map.GetCellHeight();
  if (sx < 0 || sy < 0 || sx >= w || sy >= h || tx < 0 || ty < 0 || tx >= w || ty >= h) return nullptr;
  if (m_Nodes.empty() || w != m_nWidth || h != m_nHeight) return nullptr;  // no route data for this map
  // Areas are built by the first search that finds the count at zero; the AreaAt calls below
  // depend on them.
  if (m_nAreaCount == 0) m_nAreaCount = BuildAreas(map);
  const int32_t rs = Region(sx, sy), rt = Region(tx, ty);
  const int32_t as = AreaAt(sx, sy), at = AreaAt(tx, ty);
  if (as < 0) return nullptr;

  // A target out of reach moves to the first cell of the start's area on the
  // line back to the start.
  if (!(rs == eSingleRegion && rt == eSingleRegion) && as != at) {
    route_search::LineWalk line(sx, sy, tx, ty);
    if (line.major - 1 < 1) return nullptr;
    bool found = false;
    // Takes major - 1 steps, which stops one cell short of the start. Corner cells don't matter
    // here, since this picks an end point and not a path.
    for (int32_t i = 0; i <= line.major - 2; ++i) {
      bool minor = false;
      line.Step(&minor);
      line.Major();
      if (map.IsCellPassable(line.x, line.y) && AreaAt(line.x, line.y) == as && !(line.x == sx && line.y == sy)) {
        tx = line.x;
        ty = line.y;
        found = true;
        break;
      }
    }
    if (!found) return nullptr;
  }

  // A clear line skips the search and yields just its end point, so neighbouring points of a route
  // may lie many cells apart.
  if (IsStraightLineFree(map, sx, sy, tx, ty)) {
    std::vector<CCellPoint> points;
    if (includeStart) points.push_back({sx, sy});
    points.push_back({tx, ty});
    return new CCellRoute(std::move(points));
  }

  CRouteTables& t = GetRouteTables();
  // A new stamp makes older table entries count as unreached without clearing 65536 cells. The
  // local search uses the same stamp, cost and parent tables, so two searches must not overlap.
  t.NewStamp();
  CRouteNodeHeap& heap = t.heap;
  heap.Clear();
  using Cell = CRouteTables;
  CRouteNode* start = &m_Nodes[Index(sx, sy)];
  CRouteNode* target = &m_Nodes[Index(tx, ty)];
  t.stamp[Cell::Cell(sx, sy)] = t.current;
  t.direction[Cell::Cell(sx, sy)] = -1;
  const int32_t h0 = EstimateRouteCost(sx, sy, tx, ty);
  start->key = h0;
  heap.Push(start);
  t.cost[Cell::Cell(sx, sy)] = 0;
  // The reached cell with the lowest estimate. If the target is never popped, the route leads here
  // instead.
  CRouteNode* best = start;
  int32_t bestH = h0;
  // Nodes estimated above T are set aside, and an estimate below B tightens both limits. G counts
  // the nodes deferred since the last tightening; G plus the sum of groups equals deferred.size().
  int32_t T = INT32_MAX, B = h0 / 2, G = 0;
  std::vector<CRouteNode*> deferred;
  std::vector<int32_t> groups;

  // Brings back the most recently deferred group, which was set aside under the tightest limit. T
  // at its maximum and B at 0 switch deferring and tightening off for the rest of the search.
  auto restore = [&]() {
    T = INT32_MAX;
    B = 0;
    while (G == 0 && !groups.empty()) {
      G = groups.back();
      groups.pop_back();
    }
    if (G == 0) G = static_cast<int32_t>(deferred.size());
    for (; G > 0 && !deferred.empty(); --G) {
      heap.Push(deferred.back());
      deferred.pop_back();
    }
    G = 0;
    if (!groups.empty()) {
      G = groups.back();
      groups.pop_back();
    }
  };
  auto relax = [&](CRouteNode* c, int32_t nx, int32_t ny, int32_t s, int32_t dir) {
    if (nx < 0 || ny < 0 || nx >= m_nWidth || ny >= m_nHeight) return;
    const size_t ci = Cell::Cell(c->x, c->y), ni = Cell::Cell(nx, ny);
    const int32_t g = t.cost[ci] + s;
    const int32_t hn = EstimateRouteCost(nx, ny, tx, ty);
    const int32_t f = g + hn;
    CRouteNode* n = &m_Nodes[Index(nx, ny)];
    // A strict comparison keeps the start from becoming best again and means a new best is a cell
    // reached for the first time, so its parent is filled in below.
    if (hn < bestH) {
      best = n;
      bestH = hn;
    }
    if (t.stamp[ni] != t.current) {
      t.stamp[ni] = t.current;
      n->key = f;
      heap.Push(n);
    } else if (n->heapPos != -1 && n->key > f) {
      // Only a node still in the heap can be improved. Expanded and deferred nodes keep their
      // first cost and parent.
      heap.Lower(n, f);
    } else {
      return;
    }
    t.cost[ni] = g;
    t.parent[ni] = {c->x, c->y};
    t.direction[ni] = static_cast<int8_t>(dir);
  };

  for (;;) {
    CRouteNode* n = nullptr;
    if (heap.Empty()) {
      if (deferred.empty()) break;
      restore();
      if (heap.Empty()) break;
    }
    n = heap.Pop();
    // Key and cost are written together in relax, so their difference gives back the estimate
    // without working it out again.
    const int32_t hn = n->key - t.cost[Cell::Cell(n->x, n->y)];
    if (hn > T) {
      if (deferred.size() < route_search::kMaxDeferred) {
        deferred.push_back(n);
        ++G;
        continue;
      }
      restore();
    }
    if (hn < B) {
      // With h0 = 4000, B starts at 2000. A node estimated at 1900 sets T = 3000 and B = 1500, the
      // next below 1500 sets 2250 and 1125, and so on until T is held at 512 and B = 0 ends the
      // tightening.
      T = (3 * B) / 2;
      B = T / 2;
      if (T <= 512) {
        T = 512;
        B = 0;
      }
      if (groups.size() < route_search::kMaxGroups)
        groups.push_back(G);
      else
        groups.back() += G;
      G = 0;
    }
    if (n == target) break;
    const int32_t dir = t.direction[Cell::Cell(n->x, n->y)];
    bool blocked = false;
    // After the first step the search looks at 13 of 24 directions, up to a quarter turn either
    // side of the last one. Direction 2 gives 20 to 23 and then 0 to 8.
    const int32_t firstLong = dir < 0 ? 0 : (dir - 6 < 0 ? dir - 6 + 24 : dir - 6);
    const int32_t longCount = dir < 0 ? 24 : 13;
    for (int32_t i = 0; i < longCount; ++i) {
      int32_t k = (firstLong + i) % 24;
      int32_t c = n->longCost[k];
      if (c == -1) {
        blocked = true;
        continue;
      }
      relax(n, n->x + kLongStep[k][0], n->y + kLongStep[k][1], c, k);
    }
    // Unit steps get through where a long step is blocked, and close to the target they let the
    // search land on the exact cell.
    if (blocked || route_search::Dist(n->x, n->y, tx, ty) < 5) {
      int32_t firstUnit = 0, unitCount = 8;
      if (dir >= 0) {
        // Rounds the 24-step direction to the nearest of 8: 2 and 4 give 1, and 23 wraps to 0.
        // Storing 3 * u below turns it back.
        int32_t u = ((dir + 1) / 3) % 8;
        firstUnit = u - 2 < 0 ? u - 2 + 8 : u - 2;
        unitCount = 5;
      }
      for (int32_t i = 0; i < unitCount; ++i) {
        int32_t u = (firstUnit + i) % 8;
        int32_t c = n->unitCost[u];
        if (c == -1) continue;
        relax(n, n->x + kUnitStep[u][0], n->y + kUnitStep[u][1], c, 3 * u);
      }
    }
  }
  heap.Clear();

  // No reached cell was estimated closer than the start, so there is not even a partial route to
  // offer.
  if (best == start && best != target) return nullptr;
  std::vector<CCellPoint> points;
  // The start has no parent entry, so the walk must stop on it before reading one.
  for (CRouteNode* c = best; c != start;) {
    points.push_back({c->x, c->y});
    CCellPoint p = t.parent[Cell::Cell(c->x, c->y)];
    c = &m_Nodes[Index(p.x, p.y)];
  }
  if (includeStart) points.push_back({sx, sy});
  std::reverse(points.begin(), points.end());
  return new CCellRoute(std::move(points));
}

// --- local search -----------------------------------------------------------------------

void CLocalWorld::Reset(int32_t originX, int32_t originY, uint8_t heading, int32_t cellSize) {
  auto sine = [](int32_t i) { return static_cast<int32_t>(SinTable256(static_cast<uint8_t>(i & 255)) * 65536.0); };
  auto cosine = [&](int32_t i) { return sine(i + 64); };
  const int32_t a = heading;
  m_c[0] = cosine(a);
  m_c[1] = cosine(a + 64);
  m_c[2] = sine(a);
  m_c[3] = sine(a + 64);
  // The first four factors turn by the heading, these four by its opposite. Angles count 256 to
  // the circle, so adding 64 turns sine into cosine.
  m_c[4] = cosine(-a);
  m_c[5] = cosine(64 - a);
  m_c[6] = sine(-a);
  m_c[7] = sine(64 - a);
  m_nOriginX = originX;
  m_nOriginY = originY;
  // ToLocal divides by the cell size, so it must not be zero.
  m_nCellSize = cellSize > 0 ? cellSize : 1;
}

void CLocalWorld::ToLocal(int32_t x, int32_t y, int32_t* lx, int32_t* ly) const {
  const int64_t dx = int64_t(x) - m_nOriginX, dy = int64_t(y) - m_nOriginY;
  // Factors are scaled by 65536 and 64-bit products avoid overflow. The origin lands in cell (128,
  // 128), with half a cell added for rounding: rx = 40 at size 32 gives (4096 + 16 + 40) / 32 =
  // 129. Results may fall outside 0 to 255.
  const int64_t rx = (dx * m_c[0] + dy * m_c[1]) / 65536, ry = (dx * m_c[2] + dy * m_c[3]) / 65536;
  const int64_t s = m_nCellSize;
  *lx = static_cast<int32_t>((128 * s + s / 2 + rx) / s);
  *ly = static_cast<int32_t>((128 * s + s / 2 + ry) / s);
}

void CLocalWorld::SetPassable(int32_t lx, int32_t ly, uint8_t flag) {
  if (lx < 0 || ly < 0 || lx > 255 || ly > 255) return;
  GetRouteTables().local[CRouteTables::Cell(lx, ly)].passable = flag;
}

void CLocalWorld::ResetGrid() {
  CRouteTables& t = GetRouteTables();
  t.localHeap.Clear();
  // The search steps from the x and y stored here, so they must match Cell(): the low byte is x,
  // the high byte y. Cells start out blocked.
  for (int32_t i = 0; i < CRouteTables::kCells; ++i) {
    CLocalNode& n = t.local[static_cast<size_t>(i)];
    n.heapPos = -1;
    n.x = static_cast<int16_t>(i & 255);
    n.y = static_cast<int16_t>(i >> 8);
    n.passable = 0;
  }
}

// Marks a square, both ends included, whose cells the search puts to its probe when it first
// touches them.
void CLocalWorld::MarkUnworked(int32_t lo, int32_t hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, 255);
  CRouteTables& t = GetRouteTables();
  for (int32_t y = lo; y <= hi; ++y)
    for (int32_t x = lo; x <= hi; ++x) t.local[CRouteTables::Cell(x, y)].passable = kUnworked;
}

// Returns the turning points and the target, without the start, or null if the target is not
// reached. If start and target are the same cell, the route is empty.
CCellRoute* CLocalWorld::FindLocalCellsRoute(int32_t sx, int32_t sy, int32_t tx, int32_t ty, PassableProbe probe,
                                             void* context) {
  auto inside = [](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < 256 && y < 256; };
  if (!inside(sx, sy) || !inside(tx, ty)) return nullptr;
  CRouteTables& t = GetRouteTables();
  using Cell = CRouteTables;
  t.NewStamp();
  CKeyHeap<CLocalNode>& heap = t.localHeap;
  heap.Clear();
  CLocalNode* start = &t.local[Cell::Cell(sx, sy)];
  CLocalNode* target = &t.local[Cell::Cell(tx, ty)];
  t.stamp[Cell::Cell(sx, sy)] = t.current;
  t.localDirection[Cell::Cell(sx, sy)] = 0;
  start->key = 0;
  heap.Push(start);
  t.cost[Cell::Cell(sx, sy)] = 0;
  bool reached = false;
  while (!heap.Empty()) {
    CLocalNode* n = heap.Pop();
    if (n == target) {
      reached = true;
      break;
    }
    const size_t ci = Cell::Cell(n->x, n->y);
    const int32_t cost = t.cost[ci];
    const uint8_t direction = t.localDirection[ci];
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t mx = n->x + kUnitStep[i][0], my = n->y + kUnitStep[i][1];
      if (!inside(mx, my)) continue;
      const size_t mi = Cell::Cell(mx, my);
      CLocalNode* m = &t.local[mi];
      // The answer is kept in the grid, so later searches don't ask again until the cell is marked
      // or reset.
      if (probe && m->passable == kUnworked) m->passable = probe(context, mx, my);
      if (!m->passable) continue;
      // Diagonals cost 46 against 32, close to the square root of two. The extra 1 per change of
      // direction favours the route with fewer bends among equally long ones.
      const int32_t g = cost + ((i & 1) ? 46 : 32) + (i != direction ? 1 : 0);
      // The distance to the target is worked out when a cell is first
      // reached; a closed cell needs none.
      if (t.stamp[mi] != t.current) {
        t.stamp[mi] = t.current;
        const int32_t h = Distance2D(32 * (mx - tx), 32 * (my - ty));
        t.localHeuristic[mi] = h;
        m->key = g + h;
        heap.Push(m);
      } else if (m->heapPos != -1 && g + t.localHeuristic[mi] < m->key) {
        heap.Lower(m, g + t.localHeuristic[mi]);
      } else {
        continue;
      }
      t.cost[mi] = g;
      t.parent[mi] = {n->x, n->y};
      t.localDirection[mi] = static_cast<uint8_t>(i);
    }
  }
  heap.Clear();
  if (!reached) return nullptr;
  std::vector<CCellPoint> points;
  CCellPoint c{tx, ty};
  // Keeps the last cell of each straight run. The path (0,0), (1,0), (2,0), (3,1), (4,2) comes out
  // as (2,0), (4,2).
  while (!(c.x == sx && c.y == sy)) {
    points.push_back(c);
    CCellPoint leaving = c;
    CCellPoint p = t.parent[Cell::Cell(c.x, c.y)];
    // The start is tested first because its direction 0 is a placeholder and it has no parent to
    // follow.
    while (!(p.x == sx && p.y == sy) &&
           t.localDirection[Cell::Cell(p.x, p.y)] == t.localDirection[Cell::Cell(leaving.x, leaving.y)]) {
      leaving = p;
      p = t.parent[Cell::Cell(p.x, p.y)];
    }
    c = p;
  }
  std::reverse(points.begin(), points.end());
  return new CCellRoute(std::move(points));
}
