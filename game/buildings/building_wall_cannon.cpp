// Wall cannons (kind 16): the route along the owner's walls and the move
// along it.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

using namespace building_links;

namespace {

// Moves a wall cannon from the wall it stands on to another wall of the same owner and race.
// MoveCannonToWall gets its route from FindRouteAlongWalls: MarkWallGrid fills a shared grid,
// SearchWallDistances spreads from the target back to the cannon, and TraceWallRoute follows the
// falling distances into a list of cell centres. EnterWallMove then starts the folding stages, and
// StepWallCannon advances whichever state the cannon is in. On the way the cannon reserves the
// next wall before entering it, and cannon and wall point at each other through m_pStacked.
int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

}  // namespace

// --- wall-cannon route ------------------------------------------------------------------------

namespace {

// The wall grid (step cost and distance per cell) and the open list are
// shared by every search and rebuilt for each one.
enum : uint16_t { kNotWall = 0xFEFE, kUnvisited = 0xFFFF, kTooFar = 0xFFFE };
// Limits for one search: 8192 cells are expanded at most, and a route that needs more than 512
// steps counts as no route.
constexpr int32_t kOpenListSize = 8256;
constexpr int32_t kSearchSteps = 8192;
constexpr int32_t kTraceSteps = 512;

// A byte holds each coordinate because the grid is 256 cells a side. The cost repeats the cell's
// distance, so the heap orders entries without looking into the grid.
struct COpenEntry {
  uint8_t x, y;
  uint16_t cost;
};

// A cost of 0 marks a cell without a usable wall; its distance is then kNotWall, which keeps the
// search out of it. The tables hold one search at a time, and busy is set while they are in use.
struct CWallGrid {
  uint8_t cost[256 * 256];
  uint16_t distance[256 * 256];
  std::vector<COpenEntry> open;
  bool busy = false;
};

// Built on first use and kept from then on; the two tables alone take 196608 bytes. The heap never
// has to reallocate, because PushOpen stops at the size reserved here.
CWallGrid& Grid() {
  static CWallGrid* grid = [] {
    auto* g = new CWallGrid();
    g->open.reserve(kOpenListSize);
    return g;
  }();
  return *grid;
}

// Masking keeps the index inside the tables, at the price that column 255 is a neighbour of column
// 0, and likewise for rows.
inline int32_t Cell(int32_t x, int32_t y) { return (y & 0xFF) * 256 + (x & 0xFF); }

constexpr int32_t kNeighbours[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// false when the list is full: the search then ends without a route.
bool PushOpen(std::vector<COpenEntry>& heap, COpenEntry e) {
  if (static_cast<int32_t>(heap.size()) >= kOpenListSize) return false;
  heap.push_back(e);
  size_t i = heap.size() - 1;
  // Dearer parents sink into the gap until e fits below one that costs no more.
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (heap[parent].cost <= e.cost) break;
    heap[i] = heap[parent];
    i = parent;
  }
  heap[i] = e;
  return true;
}

// The list must not be empty. The last entry fills the hole left at the top: cheaper children move
// up until it can be put back in order.
COpenEntry PopOpen(std::vector<COpenEntry>& heap) {
  const COpenEntry top = heap[0];
  const COpenEntry last = heap.back();
  heap.pop_back();
  const size_t n = heap.size();
  if (n == 0) return top;
  size_t i = 0;
  for (;;) {
    size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && heap[child + 1].cost < heap[child].cost) ++child;
    if (heap[child].cost >= last.cost) break;
    heap[i] = heap[child];
    i = child;
  }
  heap[i] = last;
  return top;
}

// The distance of the cannon's cell from the target along the walls; 0 when
// the search does not arrive there (or the open list overflows).
int32_t SearchWallDistances(int32_t cx, int32_t cy, int32_t tx, int32_t ty) {
  CWallGrid& g = Grid();
  g.open.clear();
  PushOpen(g.open, COpenEntry{static_cast<uint8_t>(tx), static_cast<uint8_t>(ty), 0});
  g.distance[Cell(tx, ty)] = 0;
  for (int32_t step = 0; step < kSearchSteps && !g.open.empty(); ++step) {
    const COpenEntry e = PopOpen(g.open);
    const int32_t d = g.distance[Cell(e.x, e.y)];
    for (const auto& n : kNeighbours) {
      const int32_t nx = (e.x + n[0]) & 0xFF, ny = (e.y + n[1]) & 0xFF;
      uint16_t& nd = g.distance[Cell(nx, ny)];
      // A cell gets its distance once and is never improved. That is enough because the price
      // belongs to the cell entered, not to the step: entries leave the heap in rising distance,
      // so the first one to reach a cell offers the lowest sum.
      if (nd != kUnvisited) continue;
      const int32_t next = d + g.cost[Cell(nx, ny)];
      if (next >= 0xFFFF) {
        nd = kTooFar;
        continue;
      }
      if (!PushOpen(g.open, COpenEntry{static_cast<uint8_t>(nx), static_cast<uint8_t>(ny), static_cast<uint16_t>(next)}))
        return 0;
      nd = static_cast<uint16_t>(next);
      // Only a cell that was still unvisited can end the search. A target on the cannon's own cell
      // therefore gives 0, and so does a cannon whose cell is not a marked wall.
      if (nx == (cx & 0xFF) && ny == (cy & 0xFF)) return next;
    }
  }
  return 0;
}

CPosition CellCentre(int32_t x, int32_t y) {
  return CPosition{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128), 0};
}

// Returns the number of centres, both ends included, or 0 with an empty route. With free walls
// between a cannon in cell (10, 5) and a target in (13, 5), the distances fall 3, 2, 1, 0 and the
// route's x values are 2688, 2944, 3200 and 3456, with y at 1408.
int32_t TraceWallRoute(int32_t cx, int32_t cy, int32_t tx, int32_t ty, std::vector<CPosition>* route) {
  const CWallGrid& g = Grid();
  route->clear();
  route->push_back(CellCentre(cx, cy));
  int32_t best = g.distance[Cell(cx, cy)];
  int32_t x = cx, y = cy;
  for (int32_t step = 0; step < kTraceSteps && (x != tx || y != ty); ++step) {
    int32_t nx = x, ny = y;
    // Where no neighbour is nearer, the same cell is added again until the steps run out, and the
    // whole route is then discarded.
    if (g.cost[Cell(x, y)])
      for (const auto& n : kNeighbours) {
        const int32_t ax = (x + n[0]) & 0xFF, ay = (y + n[1]) & 0xFF;
        if (g.distance[Cell(ax, ay)] < best) nx = ax, ny = ay, best = g.distance[Cell(ax, ay)];
      }
    x = nx, y = ny;
    route->push_back(CellCentre(x, y));
  }
  if (x != tx || y != ty) {
    route->clear();
    return 0;
  }
  return static_cast<int32_t>(route->size());
}

}  // namespace

// RecordKind and GetBuildingKind must both say wall; owner and race are compared with this
// building's. Null gives false, so lookups can be passed straight in.
bool CBuilding::IsSameOwnerWall(const CBuilding* wall) const {
  return wall && IsLive(wall) && wall->RecordKind() == BUILDING_KIND_WALL && wall->GetBuildingKind() == BUILDING_KIND_WALL &&
         wall->m_pPlayer == m_pPlayer && wall->GetRaceOfTemplate() == GetRaceOfTemplate();
}

// Both tables are cleared first, so without an owner no cell is open to the search.
void CBuilding::MarkWallGrid() {
  CWallGrid& g = Grid();
  std::fill(std::begin(g.cost), std::end(g.cost), 0);
  std::fill(std::begin(g.distance), std::end(g.distance), static_cast<uint16_t>(kNotWall));
  CPlayer* owner = Owner();
  if (!owner) return;
  for (CActive* a : owner->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(a);
    if (!b || b->GetBuildingKind() == BUILDING_KIND_FOREIGN || b->RecordKind() != BUILDING_KIND_WALL || b->GetRaceOfTemplate() != GetRaceOfTemplate() ||
        !(b->m_nFlags & OBJ_ON_GRID))
      continue;
    const int32_t x = b->CellX(), y = b->CellY();
    if (x < 0 || y < 0 || x > 255 || y > 255) continue;
    // A wall with something else on it stays passable but costs as much as 64 free ones, so the
    // search prefers a way round that uses up to 63 free cells in its place. The cannon's own wall
    // costs 1.
    g.cost[Cell(x, y)] = (b->m_pStacked && b->m_pStacked != this) ? 64 : 1;
    g.distance[Cell(x, y)] = kUnvisited;
  }
}

// Fills route, or a local list when it is null, and says whether there is a way. The given list is
// emptied before the search, so a failed search leaves it empty.
bool CBuilding::FindRouteAlongWalls(CBuilding* target, std::vector<CPosition>* route) {
  if (!target || target->GetBuildingKind() != BUILDING_KIND_WALL || target->m_pPlayer != m_pPlayer ||
      target->GetRaceOfTemplate() != GetRaceOfTemplate())
    return false;
  CWallGrid& g = Grid();
  // The grid is shared, so a call made while another search is using it fails instead of
  // overwriting its distances.
  if (g.busy) return false;
  std::vector<CPosition> own;
  std::vector<CPosition>* r = route ? route : &own;
  r->clear();
  g.busy = true;
  MarkWallGrid();
  const int32_t cx = CellX(), cy = CellY(), tx = target->CellX(), ty = target->CellY();
  bool found = SearchWallDistances(cx, cy, tx, ty) != 0 && TraceWallRoute(cx, cy, tx, ty, r) != 0;
  g.busy = false;
  if (!found) return false;
  if ((*r)[0].x == m_Pos.x && (*r)[0].y == m_Pos.y) return true;
  // A cannon between two centres need not return to its own one when it already stands on the side
  // it must leave by. At x 2730 in cell 10 (centre 2688) with 2944 next, both signs are +1 and the
  // first centre is dropped; with 2432 next it stays, and the cannon goes back through the centre.
  if (r->size() >= 2) {
    const CPosition& a = (*r)[0];
    const CPosition& b = (*r)[1];
    if (Sign(b.x - a.x) == Sign(m_Pos.x - a.x) && Sign(b.y - a.y) == Sign(m_Pos.y - a.y)) r->erase(r->begin());
  }
  return !r->empty();
}

// --- wall-cannon moves -------------------------------------------------------------------------

void CBuilding::MoveCannonToWall(CStoreable* wall) {
  CBuilding* w = dynamic_cast<CBuilding*>(wall);
  if (GetBuildingKind() != BUILDING_KIND_WALL_CANNON || !w || w->GetBuildingKind() != BUILDING_KIND_WALL) return;
  std::vector<CPosition> route;
  // The old route is replaced only after a new one is found, so an unreachable wall leaves a
  // running move as it was.
  if (!FindRouteAlongWalls(w, &route)) return;
  m_arrWallRoute.RemoveAll();
  for (const CPosition& p : route) m_arrWallRoute.Add(p);
  EnterWallMove();
}

// Turns the cannon towards moving from whatever stage it is in. Folding, folded, moving and
// turning keep their state, since they already lead to a move and simply pick up the new route.
void CBuilding::EnterWallMove() {
  switch (m_nState) {
    case BSTATE_IDLE:
      RestartAnimation();
      m_nState = BSTATE_WALL_CANNON_FOLDED;
      break;
    case BSTATE_WALL_CANNON_UNFOLDING:
      m_nState = BSTATE_WALL_CANNON_FOLDED;
      break;
    case BSTATE_WALL_CANNON_UNFOLDED:
      m_nState = BSTATE_WALL_CANNON_FOLDING;
      break;
    default:
      break;
  }
}

namespace {

// Cell (0, 0) in m_ptWallCell means that nothing is reserved. The flag on the wall is found
// through that cell, so this has to run before the cell is overwritten.
void ReleaseWallReservation(CBuilding* cannon) {
  if (cannon->m_ptWallCell.x || cannon->m_ptWallCell.y)
    if (CBuilding* w = FindBuildingOnCell(cannon->m_pWorld, cannon->m_ptWallCell.x, cannon->m_ptWallCell.y);
        w && w->RecordKind() == BUILDING_KIND_WALL)
      w->m_bWallReserved = 0;
  cannon->m_ptWallCell.x = cannon->m_ptWallCell.y = 0;
}

}  // namespace

// Ends a move without leaving the cannon between two walls: it may still have to travel to a
// centre after this returns, with the state unchanged and one route entry left.
void CBuilding::StopWallMove() {
  if (m_nState != BSTATE_WALL_CANNON_MOVING && m_nState != BSTATE_WALL_CANNON_TURNING) {
    m_arrWallRoute.RemoveAll();
    FinishWallMove();
    return;
  }
  if ((m_Pos.x & 0xFF) == 0x80 && (m_Pos.y & 0xFF) == 0x80) {
    ReleaseWallReservation(this);
    m_arrWallRoute.RemoveAll();
    // A turning cannon keeps its state here; TurnOnWall completes the turn, finds the route empty
    // and finishes the move itself.
    if (m_nState == BSTATE_WALL_CANNON_MOVING) FinishWallMove();
    return;
  }
  const CPosition centre = CellCentre(CellX(), CellY());
  CBuilding* reserved = (m_ptWallCell.x || m_ptWallCell.y) ? FindBuildingOnCell(m_pWorld, m_ptWallCell.x, m_ptWallCell.y)
                                                            : nullptr;
  // Already on the way to the next cell, whose wall is reserved and still valid: go on to that
  // centre and stop there. Otherwise the reservation is given up and the cannon heads for the
  // centre of its own cell.
  if (m_arrWallRoute.GetSize() > 0 && !(m_arrWallRoute[0].x == centre.x && m_arrWallRoute[0].y == centre.y) &&
      IsSameOwnerWall(reserved)) {
    m_arrWallRoute.SetSize(1);
    return;
  }
  ReleaseWallReservation(this);
  m_arrWallRoute.RemoveAll();
  m_arrWallRoute.Add(centre);
}

// The counterpart of EnterWallMove: folding and folded stages are turned back towards idle, and a
// cannon that was moving or turning begins its last stage with segment 1.
void CBuilding::FinishWallMove() {
  switch (m_nState) {
    case BSTATE_WALL_CANNON_FOLDING:
      m_nState = BSTATE_WALL_CANNON_UNFOLDED;
      break;
    case BSTATE_WALL_CANNON_FOLDED:
      m_nState = BSTATE_WALL_CANNON_UNFOLDING;
      break;
    case BSTATE_WALL_CANNON_MOVING:
    case BSTATE_WALL_CANNON_TURNING:
      PlayAnimationSegment(1);
      m_nState = BSTATE_WALL_CANNON_UNFOLDED;
      break;
    default:
      break;
  }
}

// The first entry may be the cell the cannon is in, and the one after it is then the next. False,
// with x and y untouched, means that the route leads to no further cell.
bool CBuilding::NextRouteCell(int32_t* x, int32_t* y) const {
  if (m_arrWallRoute.GetSize() == 0) return false;
  int32_t i = 0;
  if ((m_arrWallRoute[0].x >> 8) == CellX() && (m_arrWallRoute[0].y >> 8) == CellY()) {
    if (m_arrWallRoute.GetSize() < 2) return false;
    i = 1;
  }
  *x = m_arrWallRoute[i].x >> 8;
  *y = m_arrWallRoute[i].y >> 8;
  return true;
}

bool CBuilding::IsHeadingForCell(int32_t x, int32_t y) const {
  int32_t nx = 0, ny = 0;
  return NextRouteCell(&nx, &ny) && nx == x && ny == y;
}

// Used on both sides, so a wall and its cannon each hold a counted reference to the other. One of
// the links must be cleared before both can go away.
void CBuilding::SetStacked(CBuilding* building) { Hold(&m_pStacked, building); }

// Answers 2 to go on, 1 to wait at the own centre and 0 to give up the move. An answer of 2 for a
// further cell means that its wall is reserved for this cannon.
int32_t CBuilding::CheckNextWallCell() {
  int32_t nx = 0, ny = 0;
  if (!NextRouteCell(&nx, &ny)) return 2;
  CBuilding* wall = FindBuildingOnCell(m_pWorld, nx, ny);
  if (!IsSameOwnerWall(wall)) return 0;
  if (wall->m_bWallReserved) return (m_ptWallCell.x == nx && m_ptWallCell.y == ny) ? 2 : 1;
  if (wall->m_pStacked && wall->m_pStacked != this) {
    CBuilding* other = wall->m_pStacked;
    if (other->GetBuildingKind() != BUILDING_KIND_WALL_CANNON) return 0;
    // A cannon that is moving elsewhere will clear the wall, so waiting pays. One that is parked,
    // or is heading for this cell, would block for good.
    return other->IsMovingOnWall() && !other->IsHeadingForCell(CellX(), CellY()) ? 1 : 0;
  }
  ReleaseWallReservation(this);
  wall->m_bWallReserved = 1;
  m_ptWallCell.x = static_cast<uint16_t>(nx);
  m_ptWallCell.y = static_cast<uint16_t>(ny);
  return 2;
}

// The cannon travels with its heading at a right angle to the route, in units of 256 to a full
// circle. A heading that already fits is kept; otherwise the answer is a quarter turn, its side
// chosen from the cell the cannon came from.
uint8_t CBuilding::GetRouteTurnDirection() const {
  const uint8_t dir = m_Dir.heading;
  int32_t nx = 0, ny = 0;
  if (!NextRouteCell(&nx, &ny)) return dir;
  const int32_t cx = CellX(), cy = CellY();
  const uint8_t d = CalcAngle256(cx, cy, nx, ny);
  if (dir == static_cast<uint8_t>(d + 64) || dir == static_cast<uint8_t>(d - 64)) return dir;
  const int32_t ax = m_ptPrevWallCell.x, ay = m_ptPrevWallCell.y;
  if (ax == 0) return static_cast<uint8_t>(dir - 64);
  // Coming from (9, 5) to (10, 5) with (10, 6) next, the comparisons differ and the result is dir
  // - 64; with (10, 4) next they agree and it is dir + 64.
  if (ax != cx) return static_cast<uint8_t>(dir + 64 - 128 * ((cx < ax) != (cy < ny)));
  if (ay != cy) return static_cast<uint8_t>(dir - 64 + 128 * ((cx < nx) != (cy < ay)));
  return static_cast<uint8_t>(dir - 64);
}

namespace {

int32_t WallTop(const CBuilding* wall) { return wall->m_Pos.z + const_cast<CBuilding*>(wall)->ModelHeight(); }

}  // namespace

void CBuilding::MoveAlongWall() {
  if (m_arrWallRoute.GetSize() == 0) {
    FinishWallMove();
    return;
  }
  const int32_t c = CheckNextWallCell();
  // StopWallMove may leave a one-entry route and the moving state; this step then goes on towards
  // that entry.
  if (c == 0) {
    StopWallMove();
    if (m_nState != BSTATE_WALL_CANNON_MOVING) return;
    if (m_arrWallRoute.GetSize() == 0) return;
  }
  const CPosition target = m_arrWallRoute[0];
  const int32_t dx = target.x - m_Pos.x, dy = target.y - m_Pos.y;
  const int32_t speed = std::max(1, RecordInt(BV_WALL_SPEED));
  int32_t x = m_Pos.x, y = m_Pos.y;
  uint8_t dir = m_Dir.heading;
  auto stepAxis = [&](int32_t v) {
    if (dx != 0)
      x += Sign(dx) * v;
    else
      y += Sign(dy) * v;
  };
  if (c == 1) {
    // Wait at the own cell's centre.
    const int32_t centre = dx != 0 ? (x & ~0xFF) + 128 : (y & ~0xFF) + 128;
    const int32_t at = dx != 0 ? x : y;
    const int32_t sign = Sign(dx != 0 ? dx : dy);
    // At or beyond the centre the cannon stands still. Before it, the step is cut to fit: from x
    // 2670 towards 2688 at speed 40 it moves 18.
    if ((centre - at) * sign <= 0) return;
    stepAxis(std::min(speed, std::abs(centre - at)));
  } else if (speed < GameDistance(std::abs(dx), std::abs(dy))) {
    stepAxis(speed);
  } else {
    if (m_arrWallRoute.GetSize() == 1) {
      x = target.x, y = target.y;
      m_arrWallRoute.RemoveAll();
      CPosition p = m_Pos;
      p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
      SetPosition(p, m_Dir);
      ++GetBuildingStatistics().nWallCannonMoves;
      FinishWallMove();
      return;
    }
    const CPosition next = m_arrWallRoute[1];
    const bool turns = Sign(next.x - target.x) != Sign(dx) || Sign(next.y - target.y) != Sign(dy);
    if (turns) {
      // The order matters: GetRouteTurnDirection reads the cannon's cell and the front of the
      // route, so the corner must be removed and the position set on it first.
      m_arrWallRoute.RemoveAt(0);
      CPosition p = m_Pos;
      p.x = target.x, p.y = target.y;
      SetPosition(p, m_Dir);
      const uint8_t turn = GetRouteTurnDirection();
      if (turn != m_Dir.heading) {
        m_nMoveTargetDir = turn;
        m_nState = BSTATE_WALL_CANNON_TURNING;
        return;
      }
      x = target.x, y = target.y;
    } else {
      // Straight on, the full step carries past the centre so that no speed is lost: from 2680
      // with the centre at 2688 and speed 20, x becomes 2700.
      stepAxis(speed);
      m_arrWallRoute.RemoveAt(0);
    }
  }
  const int32_t ncx = x >> 8, ncy = y >> 8;
  CBuilding* wall = m_pStacked;
  if (ncx != CellX() || ncy != CellY()) {
    CBuilding* next = FindBuildingOnCell(m_pWorld, ncx, ncy);
    if (!IsSameOwnerWall(next)) return;
    if (wall && wall->m_pStacked == this) wall->SetStacked(nullptr);
    // CellX and CellY still give the old cell here, because the position is set only at the end.
    m_ptPrevWallCell.x = static_cast<uint16_t>(CellX());
    m_ptPrevWallCell.y = static_cast<uint16_t>(CellY());
    if (next->m_bWallReserved && m_ptWallCell.x == ncx && m_ptWallCell.y == ncy) {
      next->m_bWallReserved = 0;
      m_ptWallCell.x = m_ptWallCell.y = 0;
    }
    next->SetStacked(this);
    SetStacked(next);
    wall = next;
  }
  CPosition p = m_Pos;
  p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
  if (wall && IsSameOwnerWall(wall)) {
    int32_t z = WallTop(wall);
    const int32_t ox = (x & 0xFF) - 128, oy = (y & 0xFF) - 128;
    const int32_t o = ox != 0 ? ox : oy;
    // The height slides between the tops of neighbouring walls. With tops at 100 and 140 and an
    // offset of 64 it is 110; at the border both walls give 120, so there is no jump.
    if (o != 0) {
      const int32_t ax = ox != 0 ? ncx + Sign(ox) : ncx, ay = ox != 0 ? ncy : ncy + Sign(oy);
      CBuilding* beside = FindBuildingOnCell(m_pWorld, ax, ay);
      if (IsSameOwnerWall(beside)) z += (WallTop(beside) - z) * std::abs(o) / 256;
    }
    p.z = static_cast<uint16_t>(std::max(z, 0));
  }
  SetPosition(p, CDirection{dir, m_Dir.pitch, m_Dir.roll});
}

void CBuilding::TurnOnWall() {
  const int32_t step = std::max(1, RecordInt(BV_TURN_SPEED));
  // The signed byte picks the shorter way round: from 250 to 4 the difference is +10, not -246.
  const int32_t diff = static_cast<int8_t>(static_cast<uint8_t>(m_nMoveTargetDir - m_Dir.heading));
  if (std::abs(diff) > step) {
    const uint8_t dir = static_cast<uint8_t>(m_Dir.heading + (diff > 0 ? step : -step));
    SetPosition(m_Pos, CDirection{dir, m_Dir.pitch, m_Dir.roll});
    return;
  }
  SetPosition(m_Pos, CDirection{m_nMoveTargetDir, m_Dir.pitch, m_Dir.roll});
  if (m_arrWallRoute.GetSize() > 0)
    m_nState = BSTATE_WALL_CANNON_MOVING;
  else
    FinishWallMove();
}

// The way out is folding, folded, moving; the way back is unfolding, unfolded, idle. Folded and
// unfolded are stages of their own that last until StepAnimation returns 0.
int32_t CBuilding::StepWallCannon() {
  switch (m_nState) {
    case BSTATE_WALL_CANNON_FOLDING:
      if (!StepAnimation()) {
        PlayAnimationSegment(0);
        m_nState = BSTATE_WALL_CANNON_FOLDED;
      }
      break;
    case BSTATE_WALL_CANNON_FOLDED:
      if (!StepAnimation()) m_nState = BSTATE_WALL_CANNON_MOVING;
      break;
    case BSTATE_WALL_CANNON_MOVING:
      MoveAlongWall();
      break;
    case BSTATE_WALL_CANNON_TURNING:
      TurnOnWall();
      break;
    case BSTATE_WALL_CANNON_UNFOLDING:
      if (!StepAnimation()) {
        PlayAnimationSegment(1);
        m_nState = BSTATE_WALL_CANNON_UNFOLDED;
      }
      break;
    case BSTATE_WALL_CANNON_UNFOLDED:
      if (!StepAnimation()) m_nState = BSTATE_IDLE;
      break;
    default:
      break;
  }
  return 1;
}
