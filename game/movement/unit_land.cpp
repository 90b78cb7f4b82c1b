/*
 * Moves ground units along cell routes, one path state a tick, and settles the traffic between
 * them. An order turns a world route into a path; the tick then looks for blockers, tests the cell
 * ahead, scans the neighbours and checks the clearance before it takes a state and sets the pose.
 * A conflict ends in a wait, in a detour found on a small local grid, or in an idle unit being
 * sent aside. Units share a memo of failed routes and a budget of local searches, refilled through
 * a world hook. The same state is saved, loaded and hashed, and installing the module connects
 * these functions to the world.
 */
#include "game/movement/unit_land.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/movement/land_stream.h"
#include "game/movement/unit_land_manager.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/world/route_map.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "game/world/world_services.h"

namespace unit_land {

// Streams older than this hold neither the deferral counter nor the shared search budget; loading
// then takes 0 and 3.
const uint32_t kVersion21 = 0x01025653;
// Streams older than this hold no current speed; loading then takes the top speed.
const uint32_t kVersion24 = 0x04025653;

int32_t LandDist(int32_t ax, int32_t ay, int32_t bx, int32_t by) { return GameDistance(bx - ax, by - ay); }
int32_t LandDist(const CPosition& a, const CLandPoint& b) { return LandDist(a.x, a.y, b.x, b.y); }
int32_t LandMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t LandMin(int32_t a, int32_t b) { return a < b ? a : b; }
// No root is needed to compare distances. The squares are 64-bit because a difference of 65535
// already squares to 4294836225, more than an int32_t holds.
int64_t SquaredDist(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const int64_t dx = int64_t(bx) - ax, dy = int64_t(by) - ay;
  return dx * dx + dy * dy;
}
// States compared when two moving units settle who goes first.
const int32_t kClearanceAhead = 6;
// Ticks without a step after which a moving unit in the way is steered around.
const int32_t kClearanceStall = 8;

// Even indexes are the straight neighbours and odd ones the diagonals. On equal distances
// NearestPassableNeighbour keeps the earlier entry, so the order decides ties.
const int8_t kNeighbours[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// The passable neighbour of a blocked cell nearest to (x, y), below 512;
// -1 for none.
int32_t NearestPassableNeighbour(CWorld* world, int32_t cx, int32_t cy, int32_t x, int32_t y) {
  int32_t best = -1, bestDist = 512;
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t nx = cx + kNeighbours[i][0], ny = cy + kNeighbours[i][1];
    if (!IsLandCellPassable(world, nx, ny)) continue;
    const int32_t d = LandDist(x, y, nx * 256 + 128, ny * 256 + 128);
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}


// The cast is valid only for the unit class; any other object has no controller and is left out of
// the traffic.
CUnitMovement* DefaultController(CStoreable* unit) {
  return IsClassOf(unit->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(unit)->GetMovement() : nullptr;
}
// Only a unit that is doing nothing makes way.
int32_t DefaultCanMakeWay(CStoreable* unit) {
  return IsClassOf(unit->GetClassID(), CLASS_UNIT) && static_cast<CUnit*>(unit)->GetState() == STATE_IDLE;
}
int32_t DefaultIgnored(CStoreable*) { return 0; }
void DefaultMoveAside(CStoreable* unit, int32_t x, int32_t y) {
  CUnitMovement* c = GetLandUnitServices().getController(unit);
  if (!c || !unit->m_pWorld) return;
  // Keeps the goal 16 cells, or 4096 units, away from every map edge.
  const int32_t w = (unit->m_pWorld->GetWidthInCells() - 16) * 256, h = (unit->m_pWorld->GetHeightInCells() - 16) * 256;
  x = LandMax(4096, LandMin(x, w));
  y = LandMax(4096, LandMin(y, h));
  c->Stop();
  c->MoveTo(x, y, -1, -1, 0);
}
int32_t DefaultPlaceFree(CWorld* world, int32_t x, int32_t y, int32_t, CStoreable*) {
  // Only the cell under the point is tested; the radius and the object are not used by this
  // default.
  return x >= 0 && y >= 0 && IsLandCellPassable(world, x >> 8, y >> 8);
}

// The passable byte of a cell of the local window, worked out when the local
// search first reaches it: blocked off the map, free in the unit's own world
// cell, else free when its world cell is passable and so is the neighbour on
// the side of the cell's quarter it lies in. Each world cell of the window is
// asked once per detour.
class DetourProbe {
 public:
  DetourProbe(CWorld* world, const CLocalWorld& local, int32_t homeX, int32_t homeY)
      : m_pWorld(world), m_Local(local), m_nHomeX(homeX), m_nHomeY(homeY) {
    // The window is turned with the unit's heading, so all four corners are converted to find the
    // world cells it spans.
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int32_t j : {96, 160})
      for (int32_t i : {96, 160}) {
        int32_t px = 0, py = 0;
        local.ToWorld(i, j, &px, &py);
        minX = LandMin(minX, px >> 8), maxX = LandMax(maxX, px >> 8);
        minY = LandMin(minY, py >> 8), maxY = LandMax(maxY, py >> 8);
      }
    // Two spare cells on each side leave room for the neighbours that Free asks about. With cells
    // 10 to 14 the box starts at 8 and is 9 wide, so it ends at 16.
    m_nBoxX = minX - 2;
    m_nBoxY = minY - 2;
    m_nBoxW = maxX - minX + 5;
    m_nBoxH = maxY - minY + 5;
    // The cache is shared and wiped here, so only one probe may be in use at a time.
    Cache().assign(static_cast<size_t>(m_nBoxW) * static_cast<size_t>(m_nBoxH), kUnknown);
  }
  // The form the local search calls; the context it hands back must be the probe itself.
  static uint8_t Probe(void* context, int32_t i, int32_t j) { return static_cast<DetourProbe*>(context)->Free(i, j); }

 private:
  static constexpr uint8_t kUnknown = 0xFF;
  static std::vector<uint8_t>& Cache() {
    static std::vector<uint8_t> cache;
    return cache;
  }
  bool Passable(int32_t cx, int32_t cy) {
    const int32_t bx = cx - m_nBoxX, by = cy - m_nBoxY;
    // A cell outside the box is still answered correctly, only without being remembered.
    if (bx < 0 || by < 0 || bx >= m_nBoxW || by >= m_nBoxH) return IsLandCellPassable(m_pWorld, cx, cy);
    uint8_t& c = Cache()[static_cast<size_t>(by) * static_cast<size_t>(m_nBoxW) + static_cast<size_t>(bx)];
    if (c == kUnknown) c = IsLandCellPassable(m_pWorld, cx, cy) ? 1 : 0;
    return c != 0;
  }
  uint8_t Free(int32_t i, int32_t j) {
    int32_t px = 0, py = 0;
    m_Local.ToWorld(i, j, &px, &py);
    const int32_t cx = px >> 8, cy = py >> 8;
    if (px < 0 || py < 0 || cx >= m_pWorld->m_nWidth || cy >= m_pWorld->m_nHeight) return 0;
    // The unit's own cell counts as free even when it is blocked, or a unit standing on such a
    // cell could find no way off it.
    if (cx == m_nHomeX && cy == m_nHomeY) return 1;
    if (!Passable(cx, cy)) return 0;
    // The offset from the cell centre gives 0 in the middle half and a nonzero value near a side.
    // At 30 it is -98 / 64 = -1, so the left neighbour has to be passable; at 200 it is 1, so the
    // right one.
    const int32_t fx = ((px & 255) - 128) / 64, fy = ((py & 255) - 128) / 64;
    if (fx < 0 && !Passable(cx - 1, cy)) return 0;
    if (fx > 0 && !Passable(cx + 1, cy)) return 0;
    if (fy < 0 && !Passable(cx, cy - 1)) return 0;
    if (fy > 0 && !Passable(cx, cy + 1)) return 0;
    return 1;
  }

  CWorld* m_pWorld;
  // Held by reference: the local world must outlive the probe, and must not be reset after the box
  // was worked out from it.
  const CLocalWorld& m_Local;
  int32_t m_nHomeX, m_nHomeY;
  int32_t m_nBoxX = 0, m_nBoxY = 0, m_nBoxW = 0, m_nBoxH = 0;
};

CLandUnitServices& Services() {
  static CLandUnitServices services{DefaultController, DefaultCanMakeWay, DefaultMoveAside, DefaultIgnored,
                                    DefaultPlaceFree};
  return services;
}

void HashHook(const CWorld*, CStateHash& hash) { HashLandMovement(hash); }

// A unit sent aside takes a move request, so its own tick drives it there.
void UnitMoveAside(CStoreable* unit, int32_t x, int32_t y) {
  if (!unit->m_pWorld || !IsClassOf(unit->GetClassID(), CLASS_UNIT)) return DefaultMoveAside(unit, x, y);
  const int32_t w = (unit->m_pWorld->GetWidthInCells() - 16) * 256, h = (unit->m_pWorld->GetHeightInCells() - 16) * 256;
  // The goal gets the same 16-cell margin as in DefaultMoveAside.
  static_cast<CUnit*>(unit)->PostRequest(REQUEST_MOVE, LandMax(4096, LandMin(x, w)), LandMax(4096, LandMin(y, h)), -1);
}

}  // namespace unit_land

using namespace unit_land;
using namespace land_stream;

const CLandUnitServices& GetLandUnitServices() { return Services(); }
// A null entry puts the default back, which is why the code here calls each service without
// testing it.
void SetLandUnitServices(const CLandUnitServices& s) {
  CLandUnitServices& d = Services();
  d.getController = s.getController ? s.getController : DefaultController;
  d.canMakeWay = s.canMakeWay ? s.canMakeWay : DefaultCanMakeWay;
  d.moveAside = s.moveAside ? s.moveAside : DefaultMoveAside;
  d.isIgnoredByTraffic = s.isIgnoredByTraffic ? s.isIgnoredByTraffic : DefaultIgnored;
  d.isPlaceFree = s.isPlaceFree ? s.isPlaceFree : DefaultPlaceFree;
}


// A cell off the map, or any cell without a world, counts as blocked, so callers may pass
// neighbours and order points unchecked.
bool IsLandCellPassable(CWorld* world, int32_t cx, int32_t cy) {
  if (!world || cx < 0 || cy < 0 || cx >= world->m_nWidth || cy >= world->m_nHeight) return false;
  return world->IsCellPassable(cx, cy);
}

std::map<CUnitLand::MemoKey, CUnitLand::MemoValue> CUnitLand::s_noRouteMemo;
int32_t CUnitLand::s_nLocalRouteBudget = 3;
int32_t CUnitLand::s_nLastRouteTick = 0;

// --- construction --------------------------------------------------------------------

CUnitLand::CUnitLand() = default;

// The avoid radius is one and a half times the radius, and their sum has to stay below one cell of
// 256. Radius 102 gives 102 + 153 = 255 and stays; 103 gives 257 and becomes 101 and 152.
CUnitLand::CUnitLand(int32_t radius, int32_t topSpeed, int32_t turnRate) {
  m_nRadius = radius;
  m_nAvoidRadius = radius * 3 / 2;
  if (radius + radius * 3 / 2 >= 256) {
    m_nRadius = 101;
    m_nAvoidRadius = 152;
  }
  m_nMaxSpeed = m_nSpeed = topSpeed;
  m_nTurnRate = turnRate;
}

// The manager must drop its request for this unit first, as it would otherwise keep a pointer to a
// dead controller.
CUnitLand::~CUnitLand() {
  GetUnitLandManager().Withdraw(this);
  ClearAvoided();
  if (m_pBlocker) m_pBlocker->Release();
  m_pBlocker = nullptr;
}

// Gives up the references to other units and the queued request while the controller itself lives
// on.
void CUnitLand::ReleaseLinks() {
  ClearAvoidance();
  GetUnitLandManager().Withdraw(this);
}

// The class number is the one InstallLandMovement registers. It is tested before the cast, so
// other kinds of controller yield null.
CUnitLand* CUnitLand::Of(CStoreable* unit) {
  if (!unit) return nullptr;
  CUnitMovement* c = Services().getController(unit);
  return c && c->GetClassID() == 0x202 ? static_cast<CUnitLand*>(c) : nullptr;
}

int32_t CUnitLand::WorldTick() const {
  CWorld* world = GetWorld();
  return world ? world->m_nTick : 0;
}

// The new unit is referenced before the old one is released; setting the same unit again can't
// drop its last reference.
void CUnitLand::SetBlocker(CStoreable* unit) {
  if (unit) unit->AddRef();
  if (m_pBlocker) m_pBlocker->Release();
  m_pBlocker = unit;
}

// --- queries -------------------------------------------------------------------------

int32_t CUnitLand::IsRouteActive() { return m_bDrive || m_bSlide || !m_path.IsFinished(); }

// Also true between arrival attempts, when the path is finished but retries are left.
int32_t CUnitLand::IsBusy() { return m_bDrive || m_bSlide || !m_path.IsFinished() || m_nArrivalRetries > 0; }

int32_t CUnitLand::IsAboutToMove() {
  if (m_path.GetCount() == 0 || m_path.IsFinished()) return 0;
  // A wait at zero speed hides the coming step: the unit counts as standing until the wait is
  // over.
  if (m_nWaitTicks > 0 && m_nWaitSpeed <= 0) return 0;
  return !m_path.PeekAhead(0).pt.SamePlace(m_path.GetTaken().pt);
}

int32_t CUnitLand::IsMoving() {
  if (m_bDrive || m_bSlide) return 1;
  // A step sets this counter to 3 and each tick takes one off, so a unit still counts as moving
  // for two ticks without a step.
  if (m_nMovedTicks <= 0) return 0;
  return !m_path.PeekAhead(0).pt.SamePlace(m_path.GetTaken().pt);
}

int32_t CUnitLand::GetSpeed() {
  if (!IsMoving()) return 0;
  return m_nWaitTicks > 0 ? m_nWaitSpeed : m_nSpeed;
}

int32_t CUnitLand::IsTurning() {
  if (m_nMovedTicks <= 0) return 0;
  return m_path.PeekAhead(0).pt.dir[0] != m_path.GetTaken().pt.dir[0];
}

// A waiting unit reaches its states later: with a wait of 3, asking 5 ticks ahead reads path state
// 2, and asking 3 or fewer reads state 0.
CLandPathState CUnitLand::PeekAhead(int32_t k) { return m_path.PeekAhead(LandMax(k - m_nWaitTicks, 0)); }

// Follows the chain of blockers, so waiting through other units counts as well. Fifteen links at
// most end the walk in a ring, and a chain that leads back to this unit answers 0.
int32_t CUnitLand::IsWaitingFor(CStoreable* unit) {
  CUnitLand* c = this;
  for (int32_t n = 0; n < 15; ++n) {
    CStoreable* b = c->m_pBlocker;
    if (!b || b == m_pUnit) return 0;
    if (b == unit) return 1;
    c = Of(b);
    if (!c) return 0;
  }
  return 0;
}

void CUnitLand::GetPosition(int32_t* x, int32_t* y, int32_t* dir) {
  *x = GetUnitPosition().x;
  *y = GetUnitPosition().y;
  *dir = GetUnitDirection().heading;
}

void CUnitLand::GetDestination(int32_t* x, int32_t* y, int32_t* dir) {
  if (IsBusy()) {
    *x = m_ptTarget.x;
    *y = m_ptTarget.y;
  } else {
    *x = GetUnitPosition().x;
    *y = GetUnitPosition().y;
  }
  *dir = GetUnitDirection().heading;
}

int32_t CUnitLand::GetCourse() {
  if (m_path.IsFinished()) return GetUnitDirection().heading;
  return m_path.GetPoint(0).dir[0];
}

int32_t CUnitLand::GetTurnSide() {
  if (m_path.IsFinished()) return 0;
  // The signed byte picks the shorter way round: heading 250 against path heading 10 gives -16, so
  // the answer is 1. Equal headings also give 1.
  return SignedByte(GetUnitDirection().heading - m_path.GetPoint(0).dir[0]) <= 0 ? 1 : -1;
}

int32_t CUnitLand::IsAvoiding(CStoreable* unit) const {
  // An entry with value 0 means the unit was seen but not avoided; LocalMoveToPoint stores it for
  // a unit that covers the detour's target.
  for (const auto& e : m_mapAvoided)
    if (e.first == unit) return e.second != 0;
  return 0;
}

void CUnitLand::SetAvoided(CStoreable* unit, uint8_t value) {
  for (auto& e : m_mapAvoided)
    if (e.first == unit) {
      e.second = value;
      return;
    }
  // The reference is taken only with a new entry, which matches the single release per entry in
  // ClearAvoided.
  unit->AddRef();
  m_mapAvoided.push_back({unit, value});
}

void CUnitLand::ClearAvoided() {
  std::vector<std::pair<CStoreable*, uint8_t>> old;
  // The member is emptied before the first release, so code that runs from a release can't meet an
  // entry already given up.
  old.swap(m_mapAvoided);
  for (auto& e : old) e.first->Release();
}

void CUnitLand::ClearAvoidance() {
  SetBlocker(nullptr);
  ClearAvoided();
}

// --- orders --------------------------------------------------------------------------

void CUnitLand::SetSpeed(int32_t maxSpeed, int32_t turnRate) {
  m_nMaxSpeed = maxSpeed;
  m_nTurnRate = turnRate;
  // A current speed above the new top speed is lowered; a lower one is not raised.
  if (m_nSpeed > maxSpeed) m_nSpeed = maxSpeed;
  m_path.Restart();
  m_path.SetSpeed(m_nSpeed, m_nTurnRate);
}

// Called after the new path is built, with the answer IsAboutToMove gave for the old one. A unit
// already under way goes on without a wait.
void CUnitLand::BeginPathMotion(int32_t wasAboutToMove) {
  if (wasAboutToMove) {
    // Within 32 steps (45 degrees) of the new direction the unit may go straight over to the new
    // path.
    if (std::abs(SignedByte(m_path.GetTaken().pt.dir[0] - m_path.GetPoint(0).dir[0])) <= 32) {
      m_path.Restart();
      m_path.SetCornerState(1);
    }
    m_nWaitTicks = 0;
  } else {
    // Update counts this down to 1 on its next tick, checks for blockers and returns; the first
    // step can follow a tick later.
    m_nWaitTicks = 2;
  }
  // Units compare this tick to tell whose route is newer, and so whether a detour already took the
  // neighbour's present route into account.
  m_nRouteTick = WorldTick();
}

void CUnitLand::MoveToPoint(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t formation, int32_t force) {
  CWorld* world = GetWorld();
  if (!world) return;
  const int32_t tick = world->m_nTick;
  // Stop leaves -1 here, so a fresh order gets four attempts, while an order repeated by Arrive
  // keeps its falling count.
  if (m_nArrivalRetries < 0) m_nArrivalRetries = 4;
  s_nLastRouteTick = LandMax(s_nLastRouteTick, tick);
  // Both answers describe the old path, so they are taken before anything below clears or rebuilds
  // it.
  const int32_t wasAboutToMove = IsAboutToMove(), wasActive = IsRouteActive();
  // A group order is only queued here; the path stays as it is until the manager deals with the
  // request.
  if (groupId > 0) {
    GetUnitLandManager().RequestMoveToPoint(this, GetUnitPosition().x, GetUnitPosition().y, x, y, dir, groupId,
                                            formation);
    return;
  }
  const CPosition& pos = GetUnitPosition();
  int32_t sx = pos.x >> 8, sy = pos.y >> 8;
  // A unit on a blocked cell has its route searched from the nearest passable neighbour.
  if (!IsLandCellPassable(world, sx, sy)) {
    const int32_t n = NearestPassableNeighbour(world, sx, sy, pos.x, pos.y);
    if (n >= 0) {
      sx += kNeighbours[n][0];
      sy += kNeighbours[n][1];
    }
  }
  // Order points are 16-bit map units: their cell may lie off the map.
  int32_t tx = x >> 8, ty = y >> 8;
  if (!IsLandCellPassable(world, tx, ty)) {
    const int32_t n = NearestPassableNeighbour(world, tx, ty, x, y);
    if (n >= 0) {
      const int32_t dx = kNeighbours[n][0], dy = kNeighbours[n][1];
      // The point moves 256 units from the blocked cell's centre toward the neighbour. A straight
      // step ends on the neighbour's centre; a diagonal one moves 181 on each axis and ends 53
      // units inside it.
      const double l = (dx && dy) ? 1.4142 : 1.0;
      x = tx * 256 + 128 + static_cast<int32_t>(dx * 256 / l);
      y = ty * 256 + 128 + static_cast<int32_t>(dy * 256 / l);
      tx += dx;
      ty += dy;
    }
  }
  // The key holds the area of the start and not its cell, so units of one area share an answer for
  // the same target cell.
  const MemoKey key{world->m_RouteMap.AreaAt(sx, sy), tx, ty};
  auto memo = s_noRouteMemo.find(key);
  if (memo != s_noRouteMemo.end() && memo->second.expiry < tick) {
    s_noRouteMemo.erase(memo);
    memo = s_noRouteMemo.end();
  }
  if (memo != s_noRouteMemo.end()) {
    // The remembered cell is where an earlier route ended short of this target; the order is sent
    // there directly.
    if (memo->second.x >= 0) {
      tx = memo->second.x;
      ty = memo->second.y;
      x = tx * 256 + 128;
      y = ty * 256 + 128;
    } else {
      // No route was found a short while ago, so the search is skipped and the unit only notes its
      // target.
      if (wasActive) m_path.Clear();
      m_ptTarget = CLandPoint{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0,
                              {static_cast<uint8_t>(dir), 0, 0}};
      m_bDetour = 0;
      return;
    }
  }
  if (wasActive) {
    // Repeating the same order must not throw away a path in use.
    if (x == m_ptTarget.x && y == m_ptTarget.y) return;
    if (!force && tx == (m_ptTarget.x >> 8) && ty == (m_ptTarget.y >> 8)) {
      m_ptTarget.x = static_cast<uint16_t>(x);
      m_ptTarget.y = static_cast<uint16_t>(y);
      // During a detour it is enough to store the target, because Arrive plans toward it once the
      // detour ends.
      if (m_bDetour || m_path.ReplaceLastPoint(x, y)) return;
    }
  }
  m_bDetour = 0;
  m_nDeferTicks = 0;
  CCellRoute* route = world->FindCellsRoute(sx, sy, tx, ty, 0);
  if (!route) {
    // Remembered for 100 ticks, so units ordered to an unreachable cell do not repeat the full
    // search each time.
    s_noRouteMemo[key] = MemoValue{tick + 100, -1, -1};
    if (wasActive) m_path.Clear();
    // With no attempts left the unit stops counting as busy, and Arrive ends the order instead of
    // trying again.
    m_nArrivalRetries = 0;
    return;
  }
  // The route stops short of the target cell, so its last cell becomes the target and is
  // remembered for later orders.
  if (route->GetCount() > 0 && !(route->Last().x == tx && route->Last().y == ty)) {
    x = route->Last().x * 256 + 128;
    y = route->Last().y * 256 + 128;
    s_noRouteMemo[key] = MemoValue{tick + 100, route->Last().x, route->Last().y};
  }
  m_path.Clear();
  m_path.SetSpeed(m_nSpeed, m_nTurnRate);
  const CDirection& d = GetUnitDirection();
  const CLandPoint start{pos.x, pos.y, pos.z, {d.heading, d.pitch, d.roll}};
  m_ptTarget = CLandPoint{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, {static_cast<uint8_t>(dir), 0, 0}};
  // How far the unit stands from its cell's centre. At x 1000 the cell is 3 with centre 896, so
  // the offset is 104.
  const int32_t offX = pos.x - ((pos.x >> 8) * 256 + 128), offY = pos.y - ((pos.y >> 8) * 256 + 128);
  // A heading of -1 is stored in the target as the byte 255, which could be a real heading; the
  // last argument tells the two cases apart.
  m_path.BuildFromCells(route, start, m_ptTarget, offX, offY, dir != -1);
  // The route belongs to this method once the world returns it.
  delete route;
  m_bCheckAhead = 1;
  // For its next ticks the unit counts as freshly routed, and neighbours leave it out of their
  // detour grids.
  m_nFreshRouteTicks = 2;
  BeginPathMotion(wasAboutToMove);
}

// The path has no route, only the present place with a new heading, so the unit turns on the spot
// through the normal tick.
void CUnitLand::TurnTo(int32_t dir) {
  const CPosition& pos = GetUnitPosition();
  const CDirection& d = GetUnitDirection();
  m_ptTarget = CLandPoint{pos.x, pos.y, pos.z, {static_cast<uint8_t>(dir), 0, 0}};
  const CLandPoint start{pos.x, pos.y, pos.z, {d.heading, d.pitch, d.roll}};
  m_path.SetSpeed(m_nSpeed, m_nTurnRate);
  m_path.BuildFromCells(nullptr, start, m_ptTarget, 0, 0, 1);
  m_bDetour = 0;
}

// Leaves the path unused: Update hands the tick to UpdateDirectMove, which first turns the unit
// toward the point and then moves it.
void CUnitLand::DriveStraightTo(int32_t x, int32_t y) {
  m_bDrive = 1;
  m_bSlide = 0;
  m_ptTarget.x = static_cast<uint16_t>(x);
  m_ptTarget.y = static_cast<uint16_t>(y);
}

// Like DriveStraightTo, but the heading is kept, so the unit may move sideways.
void CUnitLand::SlideTo(int32_t x, int32_t y) {
  m_bSlide = 1;
  m_bDrive = 0;
  m_ptTarget.x = static_cast<uint16_t>(x);
  m_ptTarget.y = static_cast<uint16_t>(y);
}

void CUnitLand::Stop() {
  m_path.Clear();
  m_bDetour = 0;
  // Marks that no order is running; MoveToPoint turns a negative count into four new attempts.
  m_nArrivalRetries = -1;
  m_nMovedTicks = 0;
  ClearAvoided();
  m_nDeferTicks = 0;
  m_nSpeed = m_nMaxSpeed;
}

void CUnitLand::Replan() {
  if (IsBusy()) {
    Stop();
    // Stop leaves m_ptTarget alone, which is why the old target can be ordered again.
    MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
  }
  m_nRouteTick = WorldTick();
}

// --- the tick ------------------------------------------------------------------------

int32_t CUnitLand::Update() {
  // Goes on falling below zero while the unit stands. A step sets 3, so after eight ticks without
  // one it is -5, the limit the clearance rules compare with. The method answers 1 while the order
  // runs and 0 when it is over.
  --m_nMovedTicks;
  // While a group request is still queued there is no path for it yet, so the unit holds still.
  if (!GetUnitLandManager().IsRequestDispatched(this)) return 1;
  if (m_bDrive || m_bSlide) return UpdateDirectMove();
  if (m_nDeferTicks > 0) {
    if (--m_nDeferTicks > 0) return 1;
    // The local search put off for lack of budget is now forced, so it can't be put off again.
    LocalMoveToPoint(m_ptDetourTarget.x, m_ptDetourTarget.y, 1);
  }
  int32_t speed = m_nSpeed;
  if (m_nWaitTicks > 0) {
    if (--m_nWaitTicks > 0) speed = m_nWaitSpeed;
    m_bCheckAhead = 1;
    // A standing unit skips the work until one tick of its wait is left. With a wait of 8 it
    // returns on 7 down to 2, looks for blockers on 1 and may step on 0.
    if (speed <= 0 && m_nWaitTicks > 1) return 1;
  }
  if (m_nFreshRouteTicks > 0) --m_nFreshRouteTicks;
  CStoreable* previousBlocker = m_pBlocker;  // the reference moves here
  // A blocker has to be found anew each working tick. The old one is kept by the local holder,
  // which releases it on every return below.
  m_pBlocker = nullptr;
  struct Holder {
    CStoreable* p;
    ~Holder() {
      if (p) p->Release();
    }
  } hold{previousBlocker};
  if (m_path.IsFinished()) return Arrive();
  const CPosition& pos = GetUnitPosition();
  const CLandPathState p0 = PeekAhead(0);
  if (p0.pt.x == pos.x && p0.pt.y == pos.y) {
    const CLandPathState p1 = PeekAhead(1);
    // The unit is about to leave the spot, so the way is checked before its first step.
    if (p1.pt.x != p0.pt.x || p1.pt.y != p0.pt.y) m_bCheckAhead = 1;
  }
  if (m_bCheckAhead) {
    // On 0 the check stays armed, so the next working tick looks again before the unit moves.
    if (!CheckBlockers(previousBlocker)) return 1;
    m_bCheckAhead = 0;
  }
  if (m_nWaitTicks > 0) return 1;
  const CLandPathState a = PeekAhead(6), b = PeekAhead(2);
  if (!CheckCellAhead(a)) return 1;
  if (ScanNeighbours(a, b, previousBlocker)) return 1;
  if (m_nWaitTicks > 0) return 1;
  const int32_t before = IsAboutToMove();
  // The speed has to be set before the clearance test, which looks at the states that follow from
  // it.
  m_path.SetSpeed(LandMin(speed, m_nMaxSpeed), m_nTurnRate);
  if (HoldsForClearance()) return 1;
  const CLandPathState& s = m_path.Advance();
  // A turn on the spot has ended and the next state moves; the short wait brings a blocker check
  // before that.
  if (!before && IsAboutToMove()) m_nWaitTicks = 2;
  m_nMovedTicks = 3;
  SetUnitPose(CPosition{s.pt.x, s.pt.y, s.pt.z}, CDirection{s.pt.dir[0], s.pt.dir[1], s.pt.dir[2]});
  AlignUnitToTerrain();
  // A step made restores the full count, so only attempts that get nowhere use it up.
  m_nArrivalRetries = 4;
  return 1;
}

int32_t CUnitLand::Arrive() {
  // A detour ends at a point on the way. When that lies more than 8 units from the real target,
  // the unit plans the rest from here.
  if (m_bDetour && LandDist(m_ptTarget.x, m_ptTarget.y, m_ptDetourTarget.x, m_ptDetourTarget.y) > 8) {
    MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
    return 1;
  }
  // The first arrival must be within 8 units. After a failed attempt four cells are near enough,
  // so a crowd around one point comes to rest.
  const int32_t tolerance = m_nArrivalRetries == 4 ? 8 : 1024;
  if (LandDist(GetUnitPosition(), m_ptTarget) > tolerance) {
    if (--m_nArrivalRetries > 0) {
      MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
      // Set after MoveTo, whose new path would otherwise replace the wait with a shorter one.
      m_nWaitTicks = 64;
      return 1;
    }
  }
  Stop();
  return 0;
}

// Moves without path or route and answers 0 on reaching the target, 1 before that.
int32_t CUnitLand::UpdateDirectMove() {
  const CPosition pos = GetUnitPosition();
  CDirection dir = GetUnitDirection();
  if (m_bDrive) {
    const uint8_t a = CalcAngle256(pos.x, pos.y, m_ptTarget.x, m_ptTarget.y);
    if (dir.heading != a) {
      const int32_t diff = SignedByte(dir.heading - a);
      // The unit turns by its turn rate each tick and does not advance until the rest of the turn
      // fits into one tick.
      if (std::abs(diff) > m_nTurnRate) {
        dir.heading = static_cast<uint8_t>(diff > 0 ? dir.heading - m_nTurnRate : dir.heading + m_nTurnRate);
        SetUnitPose(pos, dir);
        AlignUnitToTerrain();
        return 1;
      }
      dir.heading = a;
    }
  }
  if (!PushUnitsAhead(m_nRadius)) return 1;
  const int32_t d = LandDist(pos.x, pos.y, m_ptTarget.x, m_ptTarget.y);
  // Less than a step remains, so the unit is put exactly on the target. This also keeps a zero
  // distance out of the division below.
  if (d < m_nMaxSpeed) {
    SetUnitPose(CPosition{m_ptTarget.x, m_ptTarget.y, pos.z}, dir);
    m_bDrive = m_bSlide = 0;
    ClearAvoided();
    return 0;
  }
  CPosition next = pos;
  // Takes the part of the way that one step covers: from 1000 to 2000 along x at speed 20 the next
  // x is 1020.
  next.x = static_cast<uint16_t>(pos.x + (int64_t(m_ptTarget.x) - pos.x) * m_nMaxSpeed / d);
  next.y = static_cast<uint16_t>(pos.y + (int64_t(m_ptTarget.y) - pos.y) * m_nMaxSpeed / d);
  SetUnitPose(next, dir);
  AlignUnitToTerrain();
  return 1;
}

// A neighbour scan walks each block's entries in list order (the bucket's
// order, beside the links) and works each entry out in stages some entries
// ahead of the one handed on, fetching what the next stage reads: the
// object's table, owner and place (kStageAhead x 4 ahead), the unit's
// controller pointer (x 3), the controller (x 2), whose class is then
// tested and whose radii and blocker are fetched (x 1). A crowded block holds
// dozens of units, and following the links waited on each object, then on
// its controller. The stages ahead only read; the answers and their order
// are those of the walk along the links.
constexpr uint32_t kStageAhead = 3;

// Calls f for the land units in the nine blocks around this unit and stops with 1 at its first
// nonzero answer. Cell parts lead to their owner and repeats are not filtered out, so f must bear
// meeting a unit twice.
template <class F>
int32_t CUnitLand::ForNeighbours(F f) {
  CWorld* world = GetWorld();
  if (!world) return 0;
  const CLandUnitServices& services = Services();
  struct Entry {
    CStoreable* unit = nullptr;  // null: not a unit of another
    CUnitMovement* movement = nullptr;
    CUnitLand* controller = nullptr;  // null: not a land unit
  };
  constexpr uint32_t kRingMask = 15;
  // Entries up to 12 ahead are in work at once; a smaller ring would overwrite one before it is
  // handed on.
  static_assert(kStageAhead * 4 <= kRingMask);
  Entry ring[kRingMask + 1];
  const int32_t bx = GetUnitPosition().x >> 10, by = GetUnitPosition().y >> 10;
  // Blocks are 1024 units wide, so nothing nearer than that on either axis falls outside the nine.
  for (int32_t y = by - 1; y <= by + 1; ++y) {
    if (y < 0 || y >= world->GetBlocksY()) continue;
    for (int32_t x = bx - 1; x <= bx + 1; ++x) {
      if (x < 0 || x >= world->GetBlocksX()) continue;
      const CObjectBucket* bucket = world->GetBucket(x, y);
      if (!bucket) continue;
      const CObjectOrder& order = bucket->Order();
      const int32_t n = static_cast<int32_t>(order.Size());
      // Stage s of entry i runs when entry i - kStageAhead * s is handed on.
      auto stage = [&](int32_t s, int32_t i) {
        if (i < 0 || i >= n) return;
        Entry& e = ring[static_cast<uint32_t>(i) & kRingMask];
        switch (s) {
          case 4: {
            const CStoreable* o = order.At(static_cast<uint32_t>(i));
            __builtin_prefetch(o);
            __builtin_prefetch(&o->m_pOwner);
            __builtin_prefetch(&o->m_Pos);
            break;
          }
          case 3: {
            CStoreable* o = order.At(static_cast<uint32_t>(i));
            CStoreable* u = o->IsCellPart() ? o->m_pOwner : o;
            // The slot still holds an entry from 16 places before and must be cleared, or a
            // skipped object would inherit its controller.
            e = Entry{};
            if (!u || u == m_pUnit || !IsClassOf(u->GetClassID(), CLASS_UNIT)) break;
            e.unit = u;
            __builtin_prefetch(&static_cast<const CUnit*>(u)->m_pMovement);
            break;
          }
          case 2:
            if (!e.unit) break;
            e.movement = services.getController(e.unit);
            if (e.movement) __builtin_prefetch(e.movement);
            break;
          case 1:
            if (!e.movement || e.movement->GetClassID() != 0x202) break;
            e.controller = static_cast<CUnitLand*>(e.movement);
            e.controller->FetchForTraffic();
            break;
          default: break;
        }
      };
      // The stages the entries before the first would have run.
      for (int32_t i = -static_cast<int32_t>(kStageAhead) * 4; i < 0; ++i)
        for (int32_t s = 4; s >= 1; --s) stage(s, i + static_cast<int32_t>(kStageAhead) * s);
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t s = 4; s >= 1; --s) stage(s, i + static_cast<int32_t>(kStageAhead) * s);
        const Entry& e = ring[static_cast<uint32_t>(i) & kRingMask];
        if (!e.controller || services.isIgnoredByTraffic(e.unit)) continue;
        if (f(e.unit, e.controller)) return 1;
      }
    }
  }
  return 0;
}

// --- traffic rules -------------------------------------------------------------------

int32_t CUnitLand::ScanNeighbours(const CLandPathState& a, const CLandPathState& b, CStoreable* previousBlocker) {
  // Answers 1 when the tick must end without a step, because a wait was set or a new path was
  // asked for.
  int32_t blockerSet = 0;
  return ForNeighbours([&](CStoreable* u, CUnitLand* c) -> int32_t {
    // The distances from the neighbour's present place to this unit's states 2 and 6 ahead;
    // comparing them tells whether the path closes in on it.
    const int32_t dB = LandDist(u->m_Pos, b.pt), dA = LandDist(u->m_Pos, a.pt);
    if (c->IsWaitingFor(m_pUnit)) {
      // The neighbour waits for this unit yet is about to move, and the two would come within one
      // and a half times their radii: 240 units for two radii of 80.
      if (c->IsAboutToMove() &&
          LandDist(c->PeekAhead(5).pt.x, c->PeekAhead(5).pt.y, a.pt.x, a.pt.y) < (m_nRadius + c->m_nRadius) * 3 / 2) {
        m_nWaitSpeed = 0;
        // Waits four ticks longer than the neighbour does, and at least eight.
        m_nWaitTicks = LandMax(c->m_nWaitTicks + 4, 8);
        SetBlocker(u);
        blockerSet = 1;
        // The scan ends at once only for the blocker of the last tick, or when there was none;
        // otherwise the other neighbours are still looked at.
        if (!previousBlocker || previousBlocker == u) return 1;
      }
      if (dB >= c->m_nAvoidRadius + m_nAvoidRadius) return 0;
      // The neighbour has no route and will not clear the way by itself, so it is steered around.
      // Inside a detour that already counts it, nothing changes; otherwise the whole order is
      // planned again.
      if (!c->IsRouteActive()) {
        if (!m_bDetour) {
          const CLandPoint p = m_path.GetPoint(3);
          LocalMoveToPoint(p.x, p.y, 0);
          return 1;
        }
        if (IsAvoiding(u) && c->m_nRouteTick < m_nRouteTick) return 0;
        MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
        m_nWaitTicks = 8;
        return 1;
      }
      if (c->IsAboutToMove() || c->m_nFreshRouteTicks != 0 || dB >= c->m_nRadius + m_nRadius) return 0;
      m_nWaitSpeed = 0;
      m_nWaitTicks = LandMax(c->m_nWaitTicks + 4, 8);
      if (!blockerSet) {
        SetBlocker(u);
        if (!previousBlocker || previousBlocker == u) return 1;
      }
      return 0;
    }
    // Here the neighbour does not wait for this unit. It matters only if state 2 comes too near
    // and state 6 is nearer still; a path that leads away is left alone.
    if (dB >= c->m_nRadius + m_nAvoidRadius || dA >= dB) return 0;
    if (!m_bDetour) {
      const CLandPoint p = m_path.GetPoint(3);
      LocalMoveToPoint(p.x, p.y, 0);
      return 1;
    }
    if (IsAvoiding(u) && c->m_nRouteTick < m_nRouteTick) return 0;
    // The detour does not account for this neighbour, so it is searched again to the same end
    // point.
    LocalMoveToPoint(m_ptDetourTarget.x, m_ptDetourTarget.y, 0);
    return 1;
  });
}

// Keeping clear. A step may never bring this unit closer than the two radii
// to another land unit unless it also does not bring it nearer (moving apart
// or sideways stays allowed, so units that start too close can separate).
// Units whose next states converge settle who goes first before they touch:
// see YieldsTo.
int32_t CUnitLand::HoldsForClearance() {
  const CPosition& pos = GetUnitPosition();
  const CLandPoint next = m_path.PeekAhead(0).pt;
  if (next.x == pos.x && next.y == pos.y) return 0;  // turning on the spot
  // Every neighbour is looked at, so the answer does not depend on the
  // order of the world's block lists.
  int32_t held = 0, touchedStanding = 0, touchedMoving = 0;
  ForNeighbours([&](CStoreable* u, CUnitLand* c) -> int32_t {
    const int64_t sum = m_nRadius + c->m_nRadius;
    const int64_t dNext = SquaredDist(next.x, next.y, u->m_Pos.x, u->m_Pos.y);
    // With radii adding up to 200 and a present distance of 190, a step to 180 is held, while one
    // to 195 is allowed because it moves apart.
    if (dNext < sum * sum && dNext < SquaredDist(pos.x, pos.y, u->m_Pos.x, u->m_Pos.y)) {
      held = 1;
      (c->IsRouteActive() ? touchedMoving : touchedStanding) = 1;
    } else if (YieldsTo(u, c)) {
      held = 1;
    }
    return 0;
  });
  // A standing unit the step would touch, or a moving one that has kept
  // this unit from stepping for kClearanceStall ticks, is steered around as
  // a unit ahead is. A detour that runs into one is given up: the path is
  // cleared, so the arrival step plans again and counts the attempt.
  if (touchedStanding || (touchedMoving && m_nMovedTicks <= 3 - kClearanceStall)) {
    if (!m_bDetour) {
      const CLandPoint p = m_path.GetPoint(3);
      LocalMoveToPoint(p.x, p.y, 0);
    } else {
      m_bDetour = 0;
      m_path.Clear();
    }
  }
  return held;
}

// Two moving units whose next kClearanceAhead states come within the two
// radii (plus half the faster speed) of each other at the same tick: the
// one standing in the other's way goes first; when both or neither do, the
// one farther from the first meeting point waits, ties by position.
int32_t CUnitLand::YieldsTo(CStoreable* u, CUnitLand* c) {
  const CPosition& pos = GetUnitPosition();
  const int64_t sum = m_nRadius + c->m_nRadius;
  // Radii of 100 each with speeds 20 and 30 give a reach of 215. If those are also the top speeds,
  // units 515 or more apart are skipped by the test below.
  const int64_t reach = sum + LandMax(m_nSpeed, c->m_nSpeed) / 2;
  // Each state lies at most one speed from the last: units farther apart
  // than this cannot meet within the states compared.
  const int64_t apart =
      reach + int64_t(kClearanceAhead) * (LandMax(m_nSpeed, m_nMaxSpeed) + LandMax(c->m_nSpeed, c->m_nMaxSpeed));
  if (SquaredDist(pos.x, pos.y, u->m_Pos.x, u->m_Pos.y) >= apart * apart) return 0;
  // Only a unit that still moves is waited for: one that has not stepped
  // for kClearanceStall ticks may be waiting itself, and yielding to it
  // could close a ring of units each waiting for the next.
  if (c->m_bDrive || c->m_bSlide || c->m_nMovedTicks <= 3 - kClearanceStall || !c->IsRouteActive() ||
      !c->IsAboutToMove())
    return 0;
  int32_t meet = -1, mineInWay = 0, itsInWay = 0;
  CLandPoint meetMine, meetIts;
  for (int32_t k = 0; k < kClearanceAhead; ++k) {
    const CLandPoint p = m_path.PeekAhead(k).pt, q = c->PeekAhead(k).pt;
    // Only the first meeting is kept; it is the point the distances below are measured to.
    if (meet < 0 && SquaredDist(p.x, p.y, q.x, q.y) < reach * reach) {
      meet = k;
      meetMine = p;
      meetIts = q;
    }
    // The neighbour's present place lies on this unit's way, so the neighbour has to leave first.
    if (SquaredDist(p.x, p.y, u->m_Pos.x, u->m_Pos.y) < sum * sum) itsInWay = 1;
    if (SquaredDist(q.x, q.y, pos.x, pos.y) < sum * sum) mineInWay = 1;
  }
  if (meet < 0) return 0;
  // Exactly one stands in the other's way: the answer is 1, and this unit waits, when that one is
  // the neighbour.
  if (itsInWay != mineInWay) return itsInWay;
  const int32_t mx = (meetMine.x + meetIts.x) / 2, my = (meetMine.y + meetIts.y) / 2;
  const int64_t dMine = SquaredDist(pos.x, pos.y, mx, my), dIts = SquaredDist(u->m_Pos.x, u->m_Pos.y, mx, my);
  // Seen from the other unit the comparison turns round, so for the same meeting point only one of
  // the two waits. Ties go by y, then by x, with the larger value waiting.
  if (dMine != dIts) return dMine > dIts;
  if (pos.y != u->m_Pos.y) return pos.y > u->m_Pos.y;
  return pos.x > u->m_Pos.x;
}

// Compares each neighbour's present place with the next nine states, or six in a detour. On 1 the
// tick may go on; on 0 the unit waits, has a new path or has lost its path.
int32_t CUnitLand::CheckBlockers(CStoreable* previousBlocker) {
  int32_t blocked = 0;
  CStoreable* firstBlocker = nullptr;
  int32_t answer = -1;
  const CPosition& pos = GetUnitPosition();
  // The box around the states the loop below reads for the current wait,
  // when the path holds them already: a neighbour farther from every side of
  // it than the radii the loop compares with cannot block this step.
  struct {
    int32_t wait = INT32_MIN, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool ok = false;
  } box;
  auto makeBox = [&]() {
    // A neighbour's turn in the loop below may change the wait, and with it the states read, so
    // the box is valid for one wait only.
    box.wait = m_nWaitTicks;
    box.ok = false;
    int32_t n = m_bDetour ? 6 : 9;
    CLandPoint last{pos.x, pos.y, pos.z, {0, 0, 0}};
    CLandPathState p;
    for (int32_t k = 0; k < n; ++k) {
      // A state the path has not worked out yet leaves the box unusable, and the neighbour then
      // goes through the full loop.
      if (!m_path.PeekStepped(LandMax(k - m_nWaitTicks, 0), &p)) return;
      box.x0 = k ? LandMin(box.x0, p.pt.x) : p.pt.x;
      box.x1 = k ? LandMax(box.x1, p.pt.x) : p.pt.x;
      box.y0 = k ? LandMin(box.y0, p.pt.y) : p.pt.y;
      box.y1 = k ? LandMax(box.y1, p.pt.y) : p.pt.y;
      if (p.pt.SamePlace(last)) {
        // Must match the loop below: a state at the same place lengthens the look ahead, up to 63,
        // so a turn on the spot does not use it up.
        if (n - 1 < 63) ++n;
        if (k < n - 1) continue;
      }
      last = p.pt;
    }
    box.ok = true;
  };
  ForNeighbours([&](CStoreable* u, CUnitLand* c) -> int32_t {
    if (box.wait != m_nWaitTicks || !box.ok) makeBox();
    if (box.ok) {
      // The game distance is at least the larger axis distance.
      const int32_t ux = u->m_Pos.x, uy = u->m_Pos.y;
      const int32_t dx = ux < box.x0 ? box.x0 - ux : ux > box.x1 ? ux - box.x1 : 0;
      const int32_t dy = uy < box.y0 ? box.y0 - uy : uy > box.y1 ? uy - box.y1 : 0;
      if (LandMax(dx, dy) >= m_nAvoidRadius + LandMax(c->m_nRadius, c->m_nAvoidRadius)) {
        // The loop asks a waiting neighbour this once at least; its answer
        // may take the neighbour's next state into its path.
        if (c->IsWaitingFor(m_pUnit) && c->IsRouteActive()) (void)(c->IsAboutToMove() || c->IsTurning());
        return 0;
      }
    }
    // The largest distance so far tells whether the path is closing in: 120 then 130 is no block,
    // 120 then 110 is one.
    int32_t n = m_bDetour ? 6 : 9, stalls = 0, largest = -1;
    CLandPoint last{pos.x, pos.y, pos.z, {0, 0, 0}};
    const int32_t waiting = c->IsWaitingFor(m_pUnit);
    const int32_t active = waiting ? c->IsRouteActive() : 0;
    for (int32_t k = 0; k < n; ++k) {
      const CLandPathState p = PeekAhead(k);
      if (p.pt.SamePlace(last)) {
        ++stalls;
        if (n - 1 < 63) ++n;
        if (k < n - 1) continue;
      }
      last = p.pt;
      const int32_t d = LandDist(u->m_Pos, p.pt);
      if (waiting && active) {
        // The unit waited for last tick has begun to move or turn, so a short wait is enough to
        // let it get away.
        if ((c->IsAboutToMove() || c->IsTurning()) && u == previousBlocker &&
            d < c->m_nAvoidRadius + m_nAvoidRadius) {
          m_nWaitTicks = 4;
          answer = 0;
          return 1;
        }
        if (d >= c->m_nRadius + m_nAvoidRadius) continue;
        if (d >= largest) {
          largest = d;
          continue;
        }
        m_nWaitSpeed = 0;
        // States spent turning on the spot already take up time, so they are taken off the wait;
        // if that leaves less than nothing, there is no wait.
        m_nWaitTicks = LandMax(c->m_nWaitTicks + 4, 8) - stalls;
        SetBlocker(u);
        if (m_nWaitTicks < 0) {
          m_nWaitTicks = 0;
          continue;
        }
        if (!previousBlocker || previousBlocker == u) {
          answer = 0;
          return 1;
        }
        continue;
      }
      if (waiting) {
        if (d >= c->m_nAvoidRadius + m_nAvoidRadius) continue;
        if (m_bDetour) {
          // The detour was planned after this neighbour's last route and already leads around it.
          if (IsAvoiding(u) && c->m_nRouteTick < m_nRouteTick) continue;
          m_nWaitTicks = 16;
        }
      } else {
        if (d >= c->m_nRadius + m_nAvoidRadius) continue;
        if (d >= largest) {
          largest = d;
          continue;
        }
        // Inside a detour, a neighbour that is not waiting for this unit is left to the scan and
        // clearance tests of the same tick.
        if (m_bDetour) continue;
      }
      // Only the first blocker able to make way is kept; it may be asked to move below.
      if (!firstBlocker && Services().canMakeWay(u)) firstBlocker = u;
      blocked = 1;
    }
    return 0;
  });
  if (answer == 0) return 0;
  if (!blocked) return 1;
  if (m_bDetour) {
    // A detour that is blocked in turn is given up for a fresh route to the real target, after a
    // longer wait.
    MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
    m_nWaitTicks = 32;
    return 0;
  }
  const CLandPoint p3 = m_path.GetPoint(3);
  // Forced, so it does not depend on the budget; on success the detour path has replaced the old
  // one.
  if (LocalMoveToPoint(p3.x, p3.y, 1)) return 0;
  CWorld* world = GetWorld();
  // The blocker is disturbed only if the place this unit wants would then be free to take.
  if (firstBlocker && Services().isPlaceFree(world, p3.x, p3.y, m_nAvoidRadius, m_pUnit)) {
    int32_t r = m_nAvoidRadius;
    if (CUnitLand* bc = Of(firstBlocker)) r = LandMax(r, bc->m_nRadius);
    const uint8_t a = CalcAngle256(pos.x, pos.y, firstBlocker->m_Pos.x, firstBlocker->m_Pos.y);
    for (int32_t k = 1; k <= 8; ++k) {
      // Tries places 45 degrees to either side of the line from this unit to the blocker, one to
      // eight radii out: with r 150, the second round lies 300 units away.
      for (int32_t side : {-32, 32}) {
        const uint8_t d = static_cast<uint8_t>(a + side);
        const int32_t x = firstBlocker->m_Pos.x + static_cast<int32_t>(k * r * SinTable256(d));
        const int32_t y = firstBlocker->m_Pos.y + static_cast<int32_t>(k * r * CosTable256(d));
        if (!Services().isPlaceFree(world, x, y, r, firstBlocker)) continue;
        Services().moveAside(firstBlocker, x, y);
        MoveTo(m_ptTarget.x, m_ptTarget.y, -1, -1, 0);
        m_nWaitTicks = 32;
        return 0;
      }
    }
  }
  // Nothing helped. With the path cleared, the next working tick ends in Arrive, which counts the
  // attempt and plans again or stops.
  m_path.Clear();
  return 0;
}

int32_t CUnitLand::CheckCellAhead(const CLandPathState& ahead) {
  if (m_bDetour || IsLandCellPassable(GetWorld(), ahead.pt.x >> 8, ahead.pt.y >> 8)) return 1;
  const int32_t fx = ((ahead.pt.x & 255) - 128) / 64, fy = ((ahead.pt.y & 255) - 128) / 64;
  // Only a corner of the blocked cell is touched, and that is let pass: offset (30, 30) gives -1
  // on both axes, while (30, 128) gives -1 and 0 and leads to a detour.
  if (fx != 0 && fy != 0) return 1;
  const CLandPoint p = m_path.GetPoint(3);
  LocalMoveToPoint(p.x, p.y, 0);
  return 0;
}

// --- local avoidance -----------------------------------------------------------------

int32_t CUnitLand::LocalMoveToPoint(int32_t x, int32_t y, int32_t force) {
  // Answers 1 only when a detour path was built. Forced searches use up the budget but never push
  // it below zero; others past the budget are put off and store their goal for Update.
  if (force) {
    if (s_nLocalRouteBudget > 0) --s_nLocalRouteBudget;
  } else if (--s_nLocalRouteBudget < 0) {
    m_ptDetourTarget.x = static_cast<uint16_t>(x);
    m_ptDetourTarget.y = static_cast<uint16_t>(y);
    // The further the budget is overdrawn, the longer the delay: -1 and -2 give one tick, -3 gives
    // two and -6 gives three, which spreads a rush of searches over several ticks.
    m_nDeferTicks = 1 - s_nLocalRouteBudget / 3;
    return 0;
  }
  m_nDeferTicks = 0;
  CWorld* world = GetWorld();
  if (!world) return 0;
  const int32_t wasAboutToMove = IsAboutToMove(), wasActive = IsRouteActive();
  const CPosition pos = GetUnitPosition();
  const CDirection dir = GetUnitDirection();
  // Without a detour the old path is dropped too, so Arrive decides whether to try again.
  auto fail = [&]() {
    if (wasActive) m_path.Clear();
    return 0;
  };
  auto inWindow = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  CLocalWorld local(pos.x, pos.y, dir.heading, m_nRadius);
  int32_t tx = 0, ty = 0;
  local.ToLocal(x, y, &tx, &ty);
  // The goal must lie within 32 local cells of the centre at 128. If it does not with cells sized
  // by the radius, a cell size of 128 is tried once.
  if (!inWindow(tx, 96, 160) || !inWindow(ty, 96, 160)) {
    local.Reset(pos.x, pos.y, dir.heading, 128);
    local.ToLocal(x, y, &tx, &ty);
    if (!inWindow(tx, 96, 160) || !inWindow(ty, 96, 160)) return fail();
  }
  // The grid is shared by all searches and needs its full reset only before the first one.
  static bool gridReset = false;
  if (!gridReset) {
    CLocalWorld::ResetGrid();
    gridReset = true;
  }
  const int32_t l = local.m_nCellSize;
  // Created after any reset of the local world, because it works out its box from it at once.
  DetourProbe probe(world, local, pos.x >> 8, pos.y >> 8);
  CLocalWorld::MarkUnworked(96, 160);
  // The list is filled anew for this detour, so IsAvoiding speaks only of neighbours seen in this
  // search.
  ClearAvoided();
  const int32_t near = LandDist(pos.x, pos.y, x, y) < 512;
  int32_t tooNear = 0;
  ForNeighbours([&](CStoreable* u, CUnitLand* c) -> int32_t {
    int32_t ux = 0, uy = 0;
    local.ToLocal(u->m_Pos.x, u->m_Pos.y, &ux, &uy);
    // Wider than the searched window, since a unit just outside it can still cover cells inside.
    if (!inWindow(ux, 32, 223) || !inWindow(uy, 32, 223)) return 0;
    // A unit stands right on the goal. Close by, the detour is pointless and fails; farther off,
    // the unit is ignored, as it is not reached for some time.
    if (ux == tx && uy == ty) {
      if (near) {
        tooNear = 1;
        return 1;
      }
      return 0;
    }
    if (c->IsRouteActive()) {
      // A freshly routed neighbour is about to leave its place, so the search does not plan around
      // it.
      if (c->m_nFreshRouteTicks != 0) return 0;
      if (c->IsWaitingFor(m_pUnit)) SetAvoided(u, 1);
    } else {
      SetAvoided(u, 1);
    }
    // Half a cell is added and the result cut to whole cells: with l 100 and f 250 the reach is
    // 301 / 100 = 3 cells to each side.
    const int32_t f = c->m_nRadius + m_nAvoidRadius, reach = (l / 2 + f + 1) / l;
    const int32_t px = u->m_Pos.x, py = u->m_Pos.y;
    for (int32_t j = uy - reach; j <= uy + reach; ++j)
      if (local.ForRowInWorld(ux - reach, ux + reach, j, [&](int32_t i, int32_t cx, int32_t cy) {
            if (LandDist(px, py, cx, cy) >= f) return false;
            CLocalWorld::SetPassable(i, j, 0);
            if (i == tx && j == ty) {
              // This neighbour covers the goal cell, which is opened again below, so it must not
              // count as avoided; later checks then still react to it.
              SetAvoided(u, 0);
              if (near) return true;
            }
            return false;
          })) {
        tooNear = 1;
        return 1;
      }
    return 0;
  });
  if (tooNear) return fail();
  // Neighbours may have blocked the unit's own cell or the goal, and without these two the search
  // could not begin or end.
  CLocalWorld::SetPassable(128, 128, 1);
  CLocalWorld::SetPassable(tx, ty, 1);
  CCellRoute* route = CLocalWorld::FindLocalCellsRoute(128, 128, tx, ty, &DetourProbe::Probe, &probe);
  if (!route) return fail();
  m_path.Clear();
  m_path.SetSpeed(m_nSpeed, m_nTurnRate);
  const CLandPoint start{pos.x, pos.y, pos.z, {dir.heading, dir.pitch, dir.roll}};
  const CLandPoint target{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, {255, 0, 0}};
  // Only the detour's own target changes. m_ptTarget keeps the real one, which Arrive returns to.
  m_ptDetourTarget = target;
  m_path.BuildLocal(local, route, start, target, 0);
  m_bDetour = 1;
  delete route;
  m_bCheckAhead = 1;
  BeginPathMotion(wasAboutToMove);
  return 1;
}

// --- saved form ----------------------------------------------------------------------

void CUnitLand::Save(CStream* stream) {
  CUnitMovement::Save(stream);
  // The order of the fields is the stream format; Load has to read them in exactly this order.
  for (int32_t v : {m_nAvoidRadius, m_nRadius, m_nMaxSpeed, m_nTurnRate, m_nWaitTicks, m_nWaitSpeed, m_bCheckAhead,
                    m_nRouteTick})
    stream->WriteU32(static_cast<uint32_t>(v));
  WritePoint(stream, m_ptTarget);
  m_path.Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_bDetour));
  WritePoint(stream, m_ptDetourTarget);
  WriteObjectReference(stream, m_pBlocker);
  stream->WriteU32(static_cast<uint32_t>(m_mapAvoided.size()));
  for (const auto& e : m_mapAvoided) {
    WriteObjectReference(stream, e.first);
    stream->WriteByte(e.second);
  }
  for (int32_t v : {m_nFreshRouteTicks, m_bSlide, m_bDrive, m_nArrivalRetries, m_nMovedTicks, m_nDeferTicks, m_nSpeed})
    stream->WriteU32(static_cast<uint32_t>(v));
}

void CUnitLand::Load(CStream* stream) {
  // The old references are given back before the stream overwrites the pointer and fills the list.
  ClearAvoidance();
  CUnitMovement::Load(stream);
  for (int32_t* v : {&m_nAvoidRadius, &m_nRadius, &m_nMaxSpeed, &m_nTurnRate, &m_nWaitTicks, &m_nWaitSpeed,
                     &m_bCheckAhead, &m_nRouteTick})
    stream->ReadI32(v);
  ReadPoint(stream, m_ptTarget);
  if (!stream->IsOk() || !m_path.Load(stream)) return;
  stream->ReadI32(&m_bDetour);
  ReadPoint(stream, m_ptDetourTarget);
  ReadObjectReference(stream, &m_pBlocker);
  int32_t count = 0;
  stream->ReadI32(&count);
  if (!stream->IsOk()) return;
  // Each entry takes at least a reference and a byte.
  if (count < 0 || int64_t(count) * 5 > stream->GetRemaining()) {
    Damaged(stream);
    return;
  }
  for (int32_t i = 0; i < count && stream->IsOk(); ++i) {
    CSerializable* object = ReadObjectReference(stream);
    uint8_t value = 0;
    stream->ReadByte(&value);
    // The stream may name an object of another kind; it is refused and the stream marked as
    // damaged instead of being cast blindly.
    CStoreable* unit = dynamic_cast<CStoreable*>(object);
    if (!unit) {
      if (object) RefuseObjectReference(stream, object);
      Damaged(stream);
      return;
    }
    // The list owns a reference for each entry, which ClearAvoided releases later.
    unit->AddRef();
    m_mapAvoided.push_back({unit, value});
  }
  for (int32_t* v : {&m_nFreshRouteTicks, &m_bSlide, &m_bDrive, &m_nArrivalRetries, &m_nMovedTicks})
    stream->ReadI32(v);
  // The default is set first, so an older stream leaves a defined value.
  m_nDeferTicks = 0;
  if (stream->IsVersionAtLeast(kVersion21)) stream->ReadI32(&m_nDeferTicks);
  m_nSpeed = m_nMaxSpeed;
  if (stream->IsVersionAtLeast(kVersion24)) stream->ReadI32(&m_nSpeed);
}

void CUnitLand::HashState(CStateHash& hash) const {
  CUnitMovement::HashState(hash);
  for (int32_t v : {m_nAvoidRadius, m_nRadius, m_nMaxSpeed, m_nTurnRate, m_nWaitTicks, m_nWaitSpeed, m_bCheckAhead,
                    m_nRouteTick})
    hash.AddI32(v);
  HashPoint(hash, m_ptTarget);
  m_path.HashState(hash);
  hash.AddI32(m_bDetour);
  HashPoint(hash, m_ptDetourTarget);
  // Pointer values differ from run to run, so only the presence of a blocker goes into the hash,
  // and for the avoided units only their values.
  hash.AddI32(m_pBlocker ? 1 : 0);
  hash.AddI32(static_cast<int32_t>(m_mapAvoided.size()));
  for (const auto& e : m_mapAvoided) hash.AddU32(e.second);
  for (int32_t v : {m_nFreshRouteTicks, m_bSlide, m_bDrive, m_nArrivalRetries, m_nMovedTicks, m_nDeferTicks, m_nSpeed})
    hash.AddI32(v);
}

// --- shared state --------------------------------------------------------------------

void ResetLandMovement() {
  // Leaves the same start values the static members are defined with, plus an empty manager.
  CUnitLand::s_noRouteMemo.clear();
  CUnitLand::s_nLocalRouteBudget = 3;
  CUnitLand::s_nLastRouteTick = 0;
  GetUnitLandManager().Clear();
}

void RefillLocalRouteBudget() {
  // Adds three but never saves up more than three. An overdrawn budget is paid off first: -4
  // becomes -1, so unforced searches are still put off.
  CUnitLand::s_nLocalRouteBudget = LandMin(CUnitLand::s_nLocalRouteBudget + 3, 3);
  GetUnitLandManager().Flush();
}

void SaveLandMovement(CStream* stream) {
  stream->WriteU32(static_cast<uint32_t>(CUnitLand::s_nLastRouteTick));
  stream->WriteU32(static_cast<uint32_t>(CUnitLand::s_noRouteMemo.size()));
  // The map is sorted by key, so equal contents give the same byte order, and the same hash in
  // HashLandMovement.
  for (const auto& [key, value] : CUnitLand::s_noRouteMemo)
    for (int32_t v : {std::get<0>(key), std::get<1>(key), std::get<2>(key), value.expiry, value.x, value.y})
      stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU32(static_cast<uint32_t>(CUnitLand::s_nLocalRouteBudget));
  GetUnitLandManager().Save(stream);
}

// Loads everything or nothing: on each failure the shared state is left reset and the answer is 0.
int LoadLandMovement(CStream* stream) {
  ResetLandMovement();
  int32_t lastTick = 0, count = 0;
  stream->ReadI32(&lastTick);
  stream->ReadI32(&count);
  if (!stream->IsOk()) return 0;
  // An entry is six values of four bytes, so a count the rest of the stream can't hold is refused
  // before the loop starts.
  if (count < 0 || int64_t(count) * 24 > stream->GetRemaining()) {
    Damaged(stream);
    return 0;
  }
  CUnitLand::s_nLastRouteTick = lastTick;
  for (int32_t i = 0; i < count; ++i) {
    int32_t v[6] = {};
    for (int32_t& x : v) stream->ReadI32(&x);
    CUnitLand::s_noRouteMemo[{v[0], v[1], v[2]}] = CUnitLand::MemoValue{v[3], v[4], v[5]};
  }
  CUnitLand::s_nLocalRouteBudget = 3;
  if (stream->IsVersionAtLeast(kVersion21)) stream->ReadI32(&CUnitLand::s_nLocalRouteBudget);
  if (!stream->IsOk()) {
    ResetLandMovement();
    return 0;
  }
  // The manager's data comes last, as SaveLandMovement writes it; if it fails, the memo and budget
  // read so far are thrown away too.
  if (!GetUnitLandManager().Load(stream)) {
    ResetLandMovement();
    return 0;
  }
  return 1;
}

void HashLandMovement(CStateHash& hash) {
  hash.AddI32(CUnitLand::s_nLastRouteTick);
  hash.AddI32(static_cast<int32_t>(CUnitLand::s_noRouteMemo.size()));
  for (const auto& [key, value] : CUnitLand::s_noRouteMemo)
    for (int32_t v : {std::get<0>(key), std::get<1>(key), std::get<2>(key), value.expiry, value.x, value.y})
      hash.AddI32(v);
  // The budget decides which searches are put off, so two runs that differ in it would soon move
  // their units differently.
  hash.AddI32(CUnitLand::s_nLocalRouteBudget);
  GetUnitLandManager().HashState(hash);
}

void InstallLandMovement() {
  // Being static, the registration is made on the first call only, also when the module is
  // installed again later.
  static CObjectFactoryRegistration<CUnitLand> registration(0x202);
  RegisterUnitLandClasses();
  // The hooks are read, changed and written back, so entries set by others are kept.
  CWorldHooks hooks = GetWorldHooks();
  hooks.refillRouteAllowance = nullptr;
  // Each call of this hook refills the search budget and then lets the manager work off the queued
  // group requests.
  hooks.stepMovementControllers = [](CWorld*) { RefillLocalRouteBudget(); };
  hooks.saveMovementStatics = SaveLandMovement;
  hooks.loadMovementStatics = LoadLandMovement;
  SetWorldHooks(hooks);
  AddWorldHashHook(HashHook);
  CLandUnitServices services = GetLandUnitServices();
  // The default orders the controller directly; this version posts a request to the unit instead.
  services.moveAside = UnitMoveAside;
  SetLandUnitServices(services);
}

// Takes back the hooks and then clears the shared state, so no memo or queued request is left for
// a later world.
void UninstallLandMovement() {
  CWorldHooks hooks = GetWorldHooks();
  hooks.stepMovementControllers = nullptr;
  hooks.saveMovementStatics = nullptr;
  hooks.loadMovementStatics = nullptr;
  SetWorldHooks(hooks);
  RemoveWorldHashHook(HashHook);
  CLandUnitServices services = GetLandUnitServices();
  // Put back only if it is still the function installed here; one set by someone else in the
  // meantime stays.
  if (services.moveAside == UnitMoveAside) services.moveAside = DefaultMoveAside;
  SetLandUnitServices(services);
  ResetLandMovement();
}
