/*
 * Lets a unit place building sites and repair its owner's objects. Work starts as a request:
 * ProcessRequest hands it to TakeRobotRequest, which checks the place again and sets a working
 * state, and StepState carries that state back to idle. Scripts may post these requests; for
 * robots without one, Update posts them through StepBuildOrder and StepIdleRepair. An unplaced
 * construction object supplies the footprint for finding a place to stand, and its absence tells
 * the other methods that the building work is over. The construction, repair target and claim are
 * counted references, dropped together by DropRobotLinks.
 */
#include "game/units/build_robot.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/building_flags.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

namespace build_robot {

// Placement flags of a building repaired from its border cells.
constexpr int32_t kRepairedFromBorder = ABILITY_STACK_HOST | ABILITY_STACK_MODULE;
// Hold flags of a hovering controller while the robot works.
constexpr uint32_t kHoldFlags = 0x400 | 0x200;
// Ticks between the idle searches for something to repair (robots without
// a script).
constexpr int32_t kIdleSearchEvery = 16;
const uint32_t kVersion210 = 0x0A020000;

CBuildRobotHooks g_Hooks;
CBuildRobotStatistics g_Statistics;

void Drop(CStoreable** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
}

void Set(CStoreable** slot, CStoreable* object) {
  // Counted before the old object is dropped, so setting a slot to the object it already holds
  // cannot free it.
  if (object) object->AddRef();
  Drop(slot);
  *slot = object;
}

bool Live(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

bool IsBuildingObject(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_BUILDING); }

int64_t Square(int64_t v) { return v * v; }

// The cells of a border list of the object placed at the cell and
// direction; a model that lists none has the ring of cells around its
// footprint (the footprint's own cells left out).
std::vector<CCellOffset> BorderCells(const CStoreable* o, uint8_t dir, int32_t second) {
  const CFootprint* f = o ? o->FootprintOf(dir) : nullptr;
  if (f && !f->border[second ? 1 : 0].empty()) return f->border[second ? 1 : 0];
  std::vector<CCellOffset> ring;
  std::vector<CFootprintCell> cells;
  if (f) cells = f->cells;
  // An object without footprint cells counts as one cell, which gives a ring of eight.
  if (cells.empty()) cells.push_back(CFootprintCell{});
  auto inside = [&](int32_t dx, int32_t dy) {
    for (const CFootprintCell& c : cells)
      if (c.dx == dx && c.dy == dy) return true;
    return false;
  };
  for (const CFootprintCell& c : cells)
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t x = c.dx + dx, y = c.dy + dy;
        if (inside(x, y)) continue;
        bool listed = false;
        // Neighbours shared by two footprint cells are listed once: two cells side by side give a
        // ring of 10, not 16. The order of the list matters too, since callers looking for the
        // nearest cell keep the first of equal distances.
        for (const CCellOffset& r : ring) listed = listed || (r.dx == x && r.dy == y);
        if (!listed) ring.push_back(CCellOffset{static_cast<int8_t>(x), static_cast<int8_t>(y)});
      }
  return ring;
}

bool OnBorder(const CStoreable* o, int32_t cx, int32_t cy, uint8_t dir, const CPosition& p, int32_t second) {
  // Compares whole cells, 256 units to a side, so any point within a border cell counts: x = 1300
  // lies in cell 5, as does 1535.
  for (const CCellOffset& c : BorderCells(o, dir, second))
    if ((p.x >> 8) == cx + c.dx && (p.y >> 8) == cy + c.dy) return true;
  return false;
}

int32_t FlightHeight(CStoreable* o) {
  return GetUnitHooks().modelFlightHeight ? GetUnitHooks().modelFlightHeight(o) : 0;
}

}  // namespace build_robot


CBuildRobotHooks& GetBuildRobotHooks() { return build_robot::g_Hooks; }
CBuildRobotStatistics& GetBuildRobotStatistics() { return build_robot::g_Statistics; }

// The registration is built on the first call, so the class is unknown to the factory until then;
// later calls do nothing.
void RegisterBuildRobotClass() { static CObjectFactoryRegistration<CBuildRobot> registration(CLASS_BUILD_ROBOT); }

CBuildRobot::CBuildRobot() = default;

CBuildRobot::~CBuildRobot() { DropRobotLinks(); }

void CBuildRobot::DropConstruction() {
  // When this is the last reference to an object that was never put on the grid, the world pointer
  // lent to it is cleared first, so its destruction does not act on a world it was not placed in.
  // If someone else still holds it, the pointer stays.
  if (m_pConstruction && m_pConstruction->GetRefCount() == 1 && !(m_pConstruction->m_nFlags & OBJ_ON_GRID))
    m_pConstruction->m_pWorld = nullptr;
  build_robot::Drop(&m_pConstruction);
}

void CBuildRobot::DropRobotLinks() {
  DropConstruction();
  build_robot::Drop(&m_pRepairTarget);
  build_robot::Drop(&m_pClaimed);
}

void CBuildRobot::ReleaseLinks() {
  CUnit::ReleaseLinks();
  DropRobotLinks();
}

// --- saved form ---------------------------------------------------------------------

void CBuildRobot::Save(CStream* stream) {
  CUnit::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nBuildCellX));
  stream->WriteU32(static_cast<uint32_t>(m_nBuildCellY));
  stream->WriteByte(m_nBuildDirection);
  WriteParamID(stream, m_idBuildType);
  WriteObjectReference(stream, m_pConstruction);
  WriteObjectReference(stream, m_pRepairTarget);
  stream->WriteU32(static_cast<uint32_t>(m_nRepairCountdown));
  WriteObjectReference(stream, m_pClaimed);
}

void CBuildRobot::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // The reads below overwrite the slots, so the references held so far are given up first. An
  // older save then leaves the robot without any links.
  DropRobotLinks();
  // Robots saved before 2.10 kept nothing of their own.
  if (!stream->IsVersionAtLeast(build_robot::kVersion210)) return;
  stream->ReadI32(&m_nBuildCellX);
  stream->ReadI32(&m_nBuildCellY);
  stream->ReadU8(&m_nBuildDirection);
  m_idBuildType = ReadParamID(stream);
  ReadObjectReference(stream, &m_pConstruction);
  ReadObjectReference(stream, &m_pRepairTarget);
  stream->ReadI32(&m_nRepairCountdown);
  ReadObjectReference(stream, &m_pClaimed);
  if (stream->m_State != STREAM_OK) return;
  CStoreable* self = this;
  // A slot naming the robot itself would be a counted reference that keeps it alive, and a
  // construction already on the grid contradicts its use here as an unplaced object. Either one
  // fails the whole load, as do cells or a countdown out of range.
  const bool bad = m_nBuildCellX < 0 || m_nBuildCellY < 0 || m_nBuildCellX > 0xFFFF || m_nBuildCellY > 0xFFFF ||
                   m_nRepairCountdown < 0 || m_pConstruction == self || m_pRepairTarget == self ||
                   m_pClaimed == self || (m_pConstruction && (m_pConstruction->m_nFlags & OBJ_ON_GRID));
  if (bad) stream->m_State = STREAM_ERROR;
}

void CBuildRobot::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  hash.AddI32(m_nBuildCellX);
  hash.AddI32(m_nBuildCellY);
  hash.AddI32(m_nBuildDirection);
  hash.AddU32(m_idBuildType);
  // The three links count as present or absent, because pointer values are not the same from run
  // to run.
  hash.AddI32(m_pConstruction ? 1 : 0);
  hash.AddI32(m_pRepairTarget ? 1 : 0);
  hash.AddI32(m_nRepairCountdown);
  hash.AddI32(m_pClaimed ? 1 : 0);
}

// --- abilities ---------------------------------------------------------------------

bool CBuildRobot::IsSameRaceAsOwner() const {
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  return m_pRecord && p && p->m_pGamePlayer && GetRaceOfTemplate() == p->m_pGamePlayer->m_nRace;
}

bool CBuildRobot::IsBuilding() const {
  // The states from STATE_BUILD_START to STATE_BUILD_FINISH must stay adjacent for this test. A
  // posted request counts as well, so the robot already reads as building before the request is
  // taken.
  return (m_nUnitState >= STATE_BUILD_START && m_nUnitState <= STATE_BUILD_FINISH) ||
         IsRequestPending(REQUEST_START_BUILDING);
}

bool CBuildRobot::IsRepairing() const {
  return m_nUnitState == STATE_REPAIRING || IsRequestPending(REQUEST_REPAIR);
}

bool CBuildRobot::IsBuildOrderCurrent() const { return m_pCommand && m_pCommand->m_nType == eCommandBuildBuilding; }

// --- building ----------------------------------------------------------------------

CStoreable* CBuildRobot::Construction() {
  // Lends the robot's world to a construction that has none, which the footprint and place checks
  // may need. Go through this method instead of reading m_pConstruction where the object itself is
  // used.
  if (m_pConstruction && !m_pConstruction->m_pWorld) m_pConstruction->m_pWorld = m_pWorld;
  return m_pConstruction;
}

void CBuildRobot::SetBuildTarget(int32_t x, int32_t y, int32_t direction, ParamID type) {
  // A new target during placing work ends that work through its closing animation; the old
  // construction is dropped below, so the old site is not placed.
  if (m_nUnitState == STATE_BUILD_START || m_nUnitState == STATE_BUILDING) {
    StartAnimation(22);
    SetState(STATE_BUILD_FINISH);
  }
  DropConstruction();
  // Positions become cells by dropping the low 8 bits: x = 1000 gives cell 3. The clamp keeps
  // cells within 0 to 255.
  m_nBuildCellX = std::clamp(x, 0, 0xFFFF) >> 8;
  m_nBuildCellY = std::clamp(y, 0, 0xFFFF) >> 8;
  m_nBuildDirection = static_cast<uint8_t>(direction);
  m_idBuildType = type;
  // Type and cell are stored before this return, so StepBuildOrder recognises a site for which no
  // object could be made and ends the order instead of trying again.
  if (!type || !GetParamRecord(type)) return;
  m_pConstruction = CreateObjectForPlayer(type, m_pPlayer, -1, 0);
  if (m_pConstruction) m_pConstruction->m_pWorld = m_pWorld;
}

void CBuildRobot::GetBuildPosition(int32_t* x, int32_t* y, int32_t* z) {
  *x = m_Pos.x, *y = m_Pos.y, *z = m_Pos.z;
  CStoreable* c = Construction();
  if (!c || !m_pWorld) return;
  // The build cell itself is the answer when no border cell is free. Without a construction or
  // world, the robot's own position set above stands.
  int32_t cx = m_nBuildCellX, cy = m_nBuildCellY;
  int32_t best = -1;
  for (const CCellOffset& o : build_robot::BorderCells(c, m_nBuildDirection, 1)) {
    const int32_t bx = m_nBuildCellX + o.dx, by = m_nBuildCellY + o.dy;
    // The centre of the cell: cell 5 gives 5 * 256 + 128 = 1408.
    const int32_t px = bx * 256 + 128, py = by * 256 + 128;
    if (!IsPlaceFreeForObject(m_pWorld, px, py, 128, this, IsClimbing(), 1, 0, nullptr, 0)) continue;
    const int32_t d = GameDistance(px - m_Pos.x, py - m_Pos.y);
    if (best < 0 || d < best) best = d, cx = bx, cy = by;
  }
  *x = cx * 256 + 128, *y = cy * 256 + 128;
  *z = m_pWorld->GetSurfaceHeight(*x, *y) + 128;
}

uint8_t CBuildRobot::GetBuildDirection() {
  CStoreable* c = Construction();
  if (!c) return 0;
  // The construction's nearest footprint cell, placed at the build cell.
  int32_t best = -1, nx = m_nBuildCellX, ny = m_nBuildCellY;
  // A large footprint is faced at its nearest cell, so a robot beside a long building turns to the
  // wall next to it and not to the build cell. With a single cell the build cell is used.
  const CFootprint* f = c->FootprintOf(m_nBuildDirection);
  if (f && f->cells.size() > 1)
    for (const CFootprintCell& cell : f->cells) {
      const int32_t x = m_nBuildCellX + cell.dx, y = m_nBuildCellY + cell.dy;
      const int32_t d = GameDistance(x * 256 + 128 - m_Pos.x, y * 256 + 128 - m_Pos.y);
      if (best < 0 || d < best) best = d, nx = x, ny = y;
    }
  return CalcAngle256(m_Pos.x, m_Pos.y, nx * 256 + 128, ny * 256 + 128);
}

bool CBuildRobot::IsAtBuildPlace() {
  CStoreable* c = Construction();
  return c && build_robot::OnBorder(c, m_nBuildCellX, m_nBuildCellY, m_nBuildDirection, m_Pos, 1);
}

// --- repairing ---------------------------------------------------------------------

bool CBuildRobot::CanRepair(CStoreable* t) {
  if (!CanRepairAtAll() || !build_robot::Live(t) || t == this || !IsClassOf(t->GetClassID(), CLASS_ACTIVE)) return false;
  auto* active = dynamic_cast<CActive*>(t);
  if (!active || active->m_pPlayer != m_pPlayer) return false;
  if (!build_robot::IsBuildingObject(t)) {
    auto* unit = dynamic_cast<CUnit*>(t);
    if (!unit) return false;
    if (IsClassOf(t->GetClassID(), CLASS_INFANTRY) && t->RecordInt(RV_INFANTRY_MIND) > 0) return false;
    if (unit->GetMovementKind() == MOVEMENT_WINGED) return false;
  }
  // Full hit points do not rule a target out while its electronics are damaged; StepRepair mends
  // those after the hit points.
  if (t->m_nHP >= t->GetMaxHP() && !active->IsElectronicsDamaged()) return false;
  // Leaves a target to another robot that has claimed it and is repairing it or has asked to. A
  // claim by a robot still driving there does not count, so two may set out for one target and the
  // first to start work keeps it.
  if (const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer))
    for (CActive* a : p->m_arrUnits) {
      auto* other = dynamic_cast<CBuildRobot*>(a);
      if (other && other != this && other->m_pClaimed == t && other->IsRepairing()) return false;
    }
  return true;
}

int32_t CBuildRobot::GetRepairHeight(CStoreable* t) {
  if (!t) return m_Pos.z;
  // A building is worked on from above the top of its cell, other objects from above their model;
  // the robot's own flight height is added in both cases.
  if (build_robot::IsBuildingObject(t)) return t->GetCellTopHeight(t->CellX(), t->CellY()) + build_robot::FlightHeight(this);
  return t->ModelHeight() + build_robot::FlightHeight(this) + t->m_Pos.z;
}

bool CBuildRobot::IsInRepairReach(CStoreable* t) {
  if (!t) return false;
  const bool fromBorder = build_robot::IsBuildingObject(t) && (t->RecordInt(BV_ABILITY) & build_robot::kRepairedFromBorder);
  // A robot on the ground works from the cells around its target.
  if (m_nMovementKind == MOVEMENT_GROUND)
    return build_robot::OnBorder(t, t->CellX(), t->CellY(), t->m_Dir.heading, m_Pos, 0);
  int32_t a;
  if (fromBorder) {
    if (!build_robot::OnBorder(t, t->CellX(), t->CellY(), t->m_Dir.heading, m_Pos, 0)) return false;
    a = t->m_Pos.z + t->ModelHeight() / 2;
  } else {
    // A hovering robot works from right above the target, less than 64 units or a quarter of a
    // cell off its centre.
    if (GameDistance(t->m_Pos.x - m_Pos.x, t->m_Pos.y - m_Pos.y) >= 64) return false;
    a = GetRepairHeight(t);
  }
  // The height window is open at both ends: for a = 200 the robot may be at 185 to 247. It reaches
  // further up than down.
  return a - 16 < m_Pos.z && m_Pos.z < a + 48;
}

void CBuildRobot::GetRepairPosition(CStoreable* t, int32_t* x, int32_t* y, int32_t* z) {
  *x = m_Pos.x, *y = m_Pos.y, *z = m_Pos.z;
  if (!t || !(t->m_nFlags & OBJ_ON_GRID) || !m_pWorld) return;
  const bool ground = m_nMovementKind == MOVEMENT_GROUND;
  const bool fromBorder = build_robot::IsBuildingObject(t) && (t->RecordInt(BV_ABILITY) & build_robot::kRepairedFromBorder);
  // These cases must match those of IsInRepairReach, or the robot would be sent to a spot from
  // which it cannot start. A hovering robot goes above the target, unless the target is a building
  // repaired from its border.
  if (!ground && !fromBorder) {
    *x = t->m_Pos.x, *y = t->m_Pos.y, *z = GetRepairHeight(t);
    return;
  }
  // The same half height that IsInRepairReach tests for border repairs; ground robots take the
  // surface height of the chosen cell at the end.
  const int32_t height = ground ? 0 : t->m_Pos.z + t->ModelHeight() / 2;
  *x = t->m_Pos.x, *y = t->m_Pos.y, *z = ground ? m_Pos.z : height;
  // Stays -1 while no free cell is found, and the target's own position set above is then the
  // result.
  int32_t best = -1;
  for (const CCellOffset& o : build_robot::BorderCells(t, t->m_Dir.heading, 0)) {
    const int32_t px = (t->CellX() + o.dx) * 256 + 128, py = (t->CellY() + o.dy) * 256 + 128;
    const bool free = ground ? IsPlaceFreeForObject(m_pWorld, px, py, 128, this, IsClimbing(), 1, 0, nullptr, 0) != 0
                             : ::IsAirPlaceFree(m_pWorld, px, py, height, 128, this, 1, 0) != 0;
    if (!free) continue;
    const int32_t d = GameDistance(px - m_Pos.x, py - m_Pos.y);
    if (best < 0 || d < best) best = d, *x = px, *y = py;
  }
  if (ground && best >= 0) *z = m_pWorld->GetSurfaceHeight(*x, *y);
}

CStoreable* CBuildRobot::FindRepairTarget(int32_t x, int32_t y) {
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  if (!p) return nullptr;
  // The reach in cells, held to the largest map so its square stays in range.
  const int64_t range = std::min<int64_t>(std::llabs(RecordInt(RV_ROBOT_REPAIR_RANGE)), 0x10000) * 256;
  // A script's point far off the map stays far, and two squares of its
  // distances still add up within 64 bits.
  const int64_t px = std::clamp<int64_t>(x, -(int64_t(1) << 28), int64_t(1) << 28);
  const int64_t py = std::clamp<int64_t>(y, -(int64_t(1) << 28), int64_t(1) << 28);
  CStoreable* best = nullptr;
  int64_t bestDistance = INT64_MAX;
  auto consider = [&](CActive* o, bool unit) {
    if (!build_robot::Live(o)) return;
    const int32_t max = o->GetMaxHP();
    // Whole percent, rounded down: with 200 hit points at most, 179 gives 89 and counts as worn,
    // while 180 gives 90 and does not. CanRepair accepts lighter damage, so a repair begun here
    // goes on past this limit. A maximum of 0 is kept from the division.
    const bool worn = max > 0 && int64_t(o->m_nHP) * 100 / max < 90;
    if (!worn && !o->IsElectronicsDamaged()) return;
    if (unit) {
      auto* u = dynamic_cast<CUnit*>(o);
      // Units whose controller is busy are passed over, since they may have left by the time the
      // robot gets there.
      if (!u || u == this || (IsClassOf(o->GetClassID(), CLASS_INFANTRY) && o->RecordInt(RV_INFANTRY_MIND) > 0) ||
          u->GetMovementKind() == MOVEMENT_WINGED || u->IsControllerBusy())
        return;
    }
    const int64_t d = build_robot::Square(o->m_Pos.x - px) + build_robot::Square(o->m_Pos.y - py);
    // The distance is tested before CanRepair because that call walks through all the owner's
    // units.
    if (d >= range * range || d >= bestDistance || !CanRepair(o)) return;
    best = o, bestDistance = d;
  };
  // Buildings are looked at first and a later candidate must be strictly nearer, so a building
  // wins over a unit at the same distance.
  for (CActive* b : p->m_arrBuildings) consider(b, false);
  for (CActive* u : p->m_arrUnits) consider(u, true);
  return best;
}

void CBuildRobot::ClaimObject(CStoreable* object) {
  // Null or an object that is not active clears the claim.
  build_robot::Set(&m_pClaimed, object && IsClassOf(object->GetClassID(), CLASS_ACTIVE) ? object : nullptr);
}

// --- orders and owner ---------------------------------------------------------------

void CBuildRobot::EndCommand(CCommand* order) {
  if (!order || order->m_nType != eCommandBuildBuilding) return;
  // The owner's list is kept by type, cell and direction, so the order's positions are turned into
  // cells as in SetBuildTarget.
  if (auto* p = dynamic_cast<CPlayer*>(m_pPlayer))
    p->RemoveRobotBuildingOrder(order->m_ParamIDs[0], order->m_nValues[0] >> 8, order->m_nValues[1] >> 8,
                                static_cast<uint8_t>(order->m_nValues[2] & 0xFF), 1);
}

int32_t CBuildRobot::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  if (target && CanRepair(target)) return eCommandRepair;
  return CUnit::GetCommandForTarget(place, target);
}

void CBuildRobot::SetOwner(COwnerPlayer* player) {
  // The active object's change of owner ends the running and queued orders
  // (EndCommand drops their sites).
  CUnit::SetOwner(player);
  // The construction was made for the former owner, and the repair target and claim were chosen
  // among that owner's objects, so none of them may pass to the new one.
  m_idBuildType = 0;
  DropRobotLinks();
}

// --- requests -----------------------------------------------------------------------

void CBuildRobot::HoldPosition(int32_t on) {
  // Turning the hold off is refused for an immobile robot, which would otherwise be freed to move
  // when its work ends.
  if (m_nMovementKind != MOVEMENT_HOVER || (IsImmobile() && !on)) return;
  if (m_pMovement && GetUnitHooks().setOption) GetUnitHooks().setOption(m_pMovement, build_robot::kHoldFlags, on);
}

int32_t CBuildRobot::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  const bool working = m_nUnitState >= STATE_BUILD_START && m_nUnitState <= STATE_REPAIRING;
  if (k < REQUEST_START_BUILDING || k > REQUEST_REPAIR) {
    // The request is left pending on this path. Dropping the construction or repair target makes
    // StepState lead the robot back to idle, and the base class handles the request once the work
    // states are over.
    if (!working) return CUnit::ProcessRequest();
    // Another request cuts the work short; the state ends at its next step.
    if (m_nUnitState == STATE_BUILD_START || m_nUnitState == STATE_BUILDING) DropConstruction();
    if (m_nUnitState == STATE_REPAIRING) build_robot::Drop(&m_pRepairTarget);
    return 0;
  }
  // The robot's own requests are taken when it is idle or already working, so a cancel can reach a
  // building under way. In other states the base class decides.
  if (m_nUnitState != STATE_IDLE && !working) return CUnit::ProcessRequest();
  HideGathering();
  TakeRobotRequest();
  return 0;
}

void CBuildRobot::TakeRobotRequest() {
  CUnitRequest r;
  TakePendingRequest(&r);
  switch (r.nKind) {
    case REQUEST_START_BUILDING:
      // Checked again here because the robot may have moved since the request was posted. A
      // refusal drops the construction, which StepBuildOrder reads as the end of its order.
      if (Construction() && IsAtBuildPlace()) {
        PlayTalk(4, nullptr, 0);
        StartAnimation(21);
        SetState(STATE_BUILD_START);
        HoldPosition(1);
      } else {
        DropConstruction();
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_CANCEL_BUILDING:
      // The state is left alone: STATE_BUILD_START finds no construction after its animation and
      // returns to idle.
      DropConstruction();
      break;
    case REQUEST_REPAIR:
      if (CanRepair(r.pTarget) && IsInRepairReach(r.pTarget)) {
        build_robot::Set(&m_pRepairTarget, r.pTarget);
        // The first repair step comes after a full countdown, not on arrival.
        m_nRepairCountdown = RecordInt(RV_ROBOT_REPAIR_TICKS);
        StartAnimation(23);
        SetState(STATE_REPAIRING);
        HoldPosition(1);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    default:
      break;
  }
  // The request carries a counted target. It is released last, when m_pRepairTarget has taken a
  // reference of its own.
  if (r.pTarget) r.pTarget->Release();
}

// --- states -----------------------------------------------------------------------

int32_t CBuildRobot::StepState() {
  if (CUnit::StepState()) return 1;
  const int32_t s = m_nUnitState;
  if (s < STATE_BUILD_START || s > STATE_REPAIRING) {
    // A state past the unit's own that is not one of the robot's has no step here, so it falls
    // back to idle.
    if (s > STATE_LAST_OF_UNIT) SetState(STATE_IDLE);
    return 0;
  }
  m_nFlags |= UNIT_ACTED;
  // True while an animation is still running; a negative m_nAnimation means there is none to wait
  // for.
  auto animating = [&] { return m_nAnimation >= 0 && AdvanceAnimation(); };
  switch (s) {
    case STATE_BUILD_START:
      if (animating()) break;
      if (m_pConstruction) {
        SetStateAndContinue(STATE_BUILDING);
      } else {
        HoldPosition(0);
        SetStateAndContinue(STATE_IDLE);
      }
      break;
    case STATE_BUILDING:
      // placeSite receives the type, cell and direction, not the construction object. Without the
      // hook no site is made, and the robot goes through its closing animation all the same.
      if (m_pConstruction && m_idBuildType && build_robot::g_Hooks.placeSite &&
          build_robot::g_Hooks.placeSite(this, m_idBuildType, m_nBuildCellX, m_nBuildCellY, m_nBuildDirection))
        ++build_robot::g_Statistics.sitesPlaced;
      // Dropped whether or not the site was placed: StepBuildOrder takes the same site without a
      // construction as finished.
      DropConstruction();
      StartAnimation(22);
      SetStateAndContinue(STATE_BUILD_FINISH);
      break;
    case STATE_BUILD_FINISH:
      if (animating()) break;
      HoldPosition(0);
      SetStateAndContinue(STATE_IDLE);
      break;
    case STATE_REPAIRING:
      StepRepair();
      break;
    default:
      break;
  }
  return 1;
}

void CBuildRobot::StepRepair() {
  // The work animation loops while there is a target; the repair step runs
  // on every tick of it.
  if (m_nAnimation < 0 || !AdvanceAnimation()) {
    // With the target gone, the animation plays to its end before the hold is released and the
    // robot turns idle.
    if (!m_pRepairTarget) {
      HoldPosition(0);
      SetStateAndContinue(STATE_IDLE);
      return;
    }
    StartAnimation(23);
    SetStateAndContinue(STATE_REPAIRING);
    // Entering the state again may have led to another one, and then no repair step is due.
    if (m_nUnitState != STATE_REPAIRING) return;
  }
  CStoreable* t = m_pRepairTarget;
  if (!t) return;
  // Checked on each tick, since the target may move off, change owner or be mended. A target
  // restored to full with sound electronics fails CanRepair here on the next tick.
  if (!CanRepair(t) || !IsInRepairReach(t)) {
    build_robot::Drop(&m_pRepairTarget);
    return;
  }
  // With a countdown of 3, the first two ticks return and the third does the work. A record value
  // of 1 or less works on every tick.
  if (m_nRepairCountdown-- > 1) return;
  m_nRepairCountdown = RecordInt(RV_ROBOT_REPAIR_TICKS);
  auto* active = dynamic_cast<CActive*>(t);
  const int32_t max = t->GetMaxHP();
  if (t->m_nHP < max) {
    // The last step is cut to what is missing: 495 of 500 with a step of 20 gains 5. A negative
    // step in the record counts as 0.
    const int32_t gain = std::min(RecordInt(RV_ROBOT_REPAIR_STEP), max - t->m_nHP);
    t->SetHP(t->m_nHP + std::max(gain, 0));
    if (active) active->MarkShieldGained();
    ++build_robot::g_Statistics.repairSteps;
    build_robot::g_Statistics.hitPointsRestored += std::max(gain, 0);
  } else if (active && active->IsElectronicsDamaged()) {
    active->RepairElectronics();
    active->MarkShieldGained();
    ++build_robot::g_Statistics.repairSteps;
  } else {
    ++build_robot::g_Statistics.repairsFinished;
    build_robot::Drop(&m_pRepairTarget);
  }
}

// --- robots without a script --------------------------------------------------------

CCommand* CBuildRobot::OwnBuildOrder() const {
  // Null for robots with a script, which run their build orders themselves, and while no site can
  // be placed.
  return !m_pScript && build_robot::g_Hooks.placeSite && m_pCommand && m_pCommand->m_nType == eCommandBuildBuilding
             ? m_pCommand
             : nullptr;
}

int32_t CBuildRobot::StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) {
  // Stop ends the building or repair under way, whatever the script does
  // (the stop request cuts the work short, as any other request would).
  if (order && order->m_nType == eCommandStop && m_pScript && IsAble() && (IsBuilding() || IsRepairing()))
    PostRequest(REQUEST_STOP);
  if (!order || order->m_nType != eCommandBuildBuilding || m_pScript || !build_robot::g_Hooks.placeSite)
    return CUnit::StartCommand(order, keepCurrent, extra);
  // Calls CActive directly and passes over CUnit's handling, because StepBuildOrder drives the
  // robot to the site itself.
  if (!IsAble() || !CActive::StartCommand(order, keepCurrent, extra)) return 0;
  StepBuildOrder();
  return 1;
}

void CBuildRobot::StepBuildOrder() {
  CCommand* order = OwnBuildOrder();
  if (!order || !m_pWorld || HasPendingRequest()) return;
  // The drive of an idle repair gives way to the order at once (the move to
  // the site replaces it); other work ends first.
  const bool idleDrive = m_nUnitState == STATE_MOVING && m_pClaimed && !m_pConstruction;
  // Orders wait until the robot stands idle, except that an idle repair drive is broken off.
  if (m_nUnitState != STATE_IDLE && !idleDrive) return;
  if (idleDrive) build_robot::Drop(&m_pClaimed);
  const int32_t x = order->m_nValues[0], y = order->m_nValues[1];
  const uint8_t dir = static_cast<uint8_t>(order->m_nValues[2] & 0xFF);
  const ParamID type = order->m_ParamIDs[0];
  const bool same = m_idBuildType == type && m_nBuildCellX == (x >> 8) && m_nBuildCellY == (y >> 8) &&
                    m_nBuildDirection == dir;
  if (same && !m_pConstruction) {
    // Built (or refused at the place): the order is done.
    m_idBuildType = 0;
    // CommandFinished may release the order, so it is held across the call. The type cleared above
    // lets a later order for the same site start afresh.
    order->AddRef();
    if (m_pCommand == order) CommandFinished(0);
    order->Release();
    return;
  }
  if (!same) SetBuildTarget(x, y, dir, type);
  if (!m_pConstruction) return;
  // A robot still on its repair drive may just be passing the site, so it is sent a move first and
  // starts building once it stands there.
  if (IsAtBuildPlace() && !idleDrive) {
    PostRequest(REQUEST_START_BUILDING);
    return;
  }
  // Drives to the nearest free cell beside the site; a robot sent elsewhere
  // heads back once it stands.
  if (IsControllerBusy() && !idleDrive) return;
  int32_t px, py, pz;
  GetBuildPosition(&px, &py, &pz);
  PostRequest(REQUEST_MOVE, px, py, -1);
}

void CBuildRobot::StepIdleRepair() {
  // Any order, script or pending request takes precedence; idle repair fills the gaps between
  // them.
  if (m_pScript || m_pCommand || m_nUnitState != STATE_IDLE || HasPendingRequest() || !CanRepairAtAll()) return;
  CStoreable* t = m_pClaimed;
  // The claim outlasts the repair, so a mended, lost or taken target is let go here before a new
  // search.
  if (t && !CanRepair(t)) {
    build_robot::Drop(&m_pClaimed);
    t = nullptr;
  }
  if (!t) {
    const CWorld* w = dynamic_cast<const CWorld*>(m_pWorld);
    // The interval limits the search alone. A target already claimed is followed up on every tick.
    if (!w || w->m_nTick % build_robot::kIdleSearchEvery) return;
    t = FindRepairTarget(m_Pos.x, m_Pos.y);
    if (!t) return;
    ClaimObject(t);
  }
  if (IsInRepairReach(t)) {
    // The claim is kept while the request runs, which is what makes CanRepair turn other robots
    // away from this target.
    PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, t);
    return;
  }
  // A drive under way is left to finish. If the target has moved by then, the next call sends the
  // robot after it.
  if (IsControllerBusy()) return;
  int32_t px, py, pz;
  GetRepairPosition(t, &px, &py, &pz);
  PostRequest(REQUEST_MOVE, px, py, -1);
}

int32_t CBuildRobot::Update() {
  const int32_t alive = CUnit::Update();
  // Build orders come before idle repairs, and both are skipped once the base update has ended the
  // robot.
  if (alive && (m_nFlags & OBJ_LIVE)) {
    StepBuildOrder();
    StepIdleRepair();
  }
  return alive;
}
