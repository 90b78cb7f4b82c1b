// Units exits (kind 4) and halls with an exit point: the exit building a
// finished product leaves through, its release at a free place and the
// door's sequence.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

using building_links::Drop;

// Searches the whole building group for the free exit nearest to near, starting from its topmost
// host, so it can be called on any member. Returns null when no exit is idle and operational; near
// must not be null.
CBuilding* CBuilding::FindExitBuilding(CStoreable* near) {
  CBuilding* root = this;
  // The depth limit ends the climb even if the host links form a ring.
  for (int32_t depth = 0; root->m_pHost && depth < 64; ++depth) root = root->m_pHost;
  CBuilding* best = nullptr;
  int64_t bestDistance = 0;
  auto consider = [&](CBuilding* b) {
    if (!b || b->GetBuildingKind() == BUILDING_KIND_FOREIGN) return;
    const int32_t kind = b->RecordKind();
    if (kind != BUILDING_KIND_UNITS_EXIT && !(kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & (BFLAG_EXIT_POINT | BFLAG_UNITS_OUTSIDE)))) return;
    // An exit still serving a unit is passed over, so two products cannot share one door sequence.
    if (b->m_pServiced || b->m_nState != BSTATE_IDLE || !b->IsOperational()) return;
    const int64_t dx = b->m_Pos.x - near->m_Pos.x, dy = b->m_Pos.y - near->m_Pos.y;
    // Squared distances need 64 bits: two differences of 65535 add up to about 8.6 billion.
    const int64_t d = dx * dx + dy * dy;
    if (!best || d < bestDistance) {
      best = b;
      bestDistance = d;
    }
  };
  consider(root);
  for (CBuilding* member : root->m_arrAttached) consider(member);
  return best;
}

// Puts a finished unit on the map, near its destination if that is within reach, otherwise near
// the exit point. Returns 0 with the unit unplaced and the building unchanged when no free place
// is found.
int32_t CBuilding::ReleaseUnit(CActive* unit, const CPosition& destination) {
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  if (!world || !unit) return 0;
  const CUnit* asUnit = dynamic_cast<const CUnit*>(unit);
  const int32_t radius = std::max<int32_t>(asUnit ? asUnit->GetRadius() : 0, 64);
  int32_t px = 0, py = 0;
  bool found = false;
  // A destination of 0, 0 means that none was given.
  if (destination.x || destination.y) {
    const int32_t range = RecordInt(BV_EXIT_DISTANCE);
    const int64_t dx = destination.x - m_Pos.x, dy = destination.y - m_Pos.y;
    // The range is in cells: 10 allows 2560 units, compared as squares in 64 bits. A range of 0 or
    // less sets no limit.
    if (range <= 0 || dx * dx + dy * dy <= static_cast<int64_t>(range) * 256 * range * 256)
      found = FindFreePlaceNear(world, 16, destination.x, destination.y, radius, unit, 1, 0, &px, &py, 0, 0) != 0;
  }
  if (!found) {
    const CPosition from = (m_ptUnitsExit.x || m_ptUnitsExit.y) ? m_ptUnitsExit : m_Pos;
    found = FindFreePlaceNear(world, 16, from.x, from.y, radius, unit, 1, 0, &px, &py, 0, 0) != 0;
  }
  if (!found) return 0;
  CPosition place;
  place.x = static_cast<uint16_t>(px);
  place.y = static_cast<uint16_t>(py);
  place.z = static_cast<uint16_t>(std::max(world->GetSurfaceHeight(px, py), 0));
  CDirection dir;
  dir.heading = CalcAngle256(m_Pos.x, m_Pos.y, px, py);
  unit->SetSeenMask(m_nSeenBy);
  unit->CreatePosition(world, place, dir, 0, 0, 0);
  if (CUnit* left = dynamic_cast<CUnit*>(unit)) left->SetLastContact(this);
  // With BFLAG_UNITS_OUTSIDE the unit is simply set down and the building stays idle, ready for
  // the next one.
  if (!(RecordInt(BV_FLAGS) & BFLAG_UNITS_OUTSIDE)) {
    // A door exit holds the door open while the unit drives off.
    building_links::Hold(&m_pServiced, static_cast<CGameObject*>(unit));
    m_nState = BSTATE_EXIT_DRIVING_OUT;
    m_nFlags |= BUILDING_REFRESH;
    if (CUnit* leaving = dynamic_cast<CUnit*>(unit)) leaving->HoldForBuildingLaunch(place);
  }
  return 1;
}

// Moves the exit point if a building or unwalkable ground has come to cover it. The old point is
// kept when it is still usable or when no replacement is found; 0, 0 means there is none to fix.
void CBuilding::FixUnitsExitPoint() {
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  if (!world || (!m_ptUnitsExit.x && !m_ptUnitsExit.y)) return;
  const int32_t cx = m_ptUnitsExit.x >> 8, cy = m_ptUnitsExit.y >> 8;
  if (!FindBuildingAtCell(world, cx, cy) && IsCellWalkableFor(world, cx, cy, 0)) return;
  int32_t x = 0, y = 0;
  if (!FindFreePlaceNear(world, 8, m_ptUnitsExit.x, m_ptUnitsExit.y, 170, nullptr, 1, 1, &x, &y, 0, 0)) return;
  m_ptUnitsExit.x = static_cast<uint16_t>(x);
  m_ptUnitsExit.y = static_cast<uint16_t>(y);
}

bool CBuilding::HasUnitDoor() const {
  const int32_t kind = RecordKind();
  return kind == BUILDING_KIND_UNITS_EXIT || (kind == BUILDING_KIND_PRODUCTION_HALL && !IsAirfield() && (RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT));
}

// Meant to be called repeatedly by the same object. The first call on an idle building reserves
// the door and returns false; true follows once StepUnitsExit has opened it. Others get false
// meanwhile.
bool CBuilding::StartService(CGameObject* object) {
  if (!object) return false;
  if (m_nState == BSTATE_IDLE) {
    building_links::Hold(&m_pServiced, object);
    m_nState = BSTATE_EXIT_DOCKING;
    m_nFlags |= BUILDING_REFRESH;
    return false;
  }
  return m_nState == BSTATE_EXIT_ENTERING && m_pServiced == object;
}

// Door sequence: 26 the door opens for the unit that came out, 27 it
// drives off until it stands free; 28 the door opens for a docking unit, 29
// it drives in. Then the door stays open m_nCounter ticks and closes.
int32_t CBuilding::StepUnitsExit() {
  // Liveness is checked anew on each step, since the object may die while the door moves. unit is
  // also null for a live object that is not a CUnit, so alive and unit are tested separately.
  CUnit* unit = m_pServiced && (m_pServiced->m_nFlags & OBJ_LIVE) ? dynamic_cast<CUnit*>(m_pServiced) : nullptr;
  const bool alive = m_pServiced && (m_pServiced->m_nFlags & OBJ_LIVE);
  switch (m_nState) {
    case BSTATE_IDLE:
      // The door stays open while the counter runs: 30 means 30 idle ticks, and closing starts on
      // the next one.
      if (m_nCounter > 0) {
        --m_nCounter;
        return 1;
      }
      if (m_nGateState != 0) CloseDoor();
      else if (RecordKind() == BUILDING_KIND_UNITS_EXIT) SelectAnimationSegment(0);
      return 1;
    case BSTATE_EXIT_DRIVING_OUT:
      if (alive) {
        if (!OpenDoor()) return 1;
        FixUnitsExitPoint();
        if (unit) {
          int32_t x = unit->m_Pos.x, y = unit->m_Pos.y;
          int32_t cx = 0, cy = 0;
          if (GetExitCell(&cx, &cy)) {
            // The middle of the exit cell: cell 5 gives 5 * 256 + 128 = 1408. Without an exit cell
            // the unit's own position is used.
            x = cx * 256 + 128;
            y = cy * 256 + 128;
          }
          unit->DriveOutOfBuilding(x, y, this);
        }
        m_nState = BSTATE_EXIT_LEAVING;
        m_nFlags |= BUILDING_REFRESH;
        return 1;
      }
      break;
    case BSTATE_EXIT_LEAVING:
      // Waits while a live unit is still in its launch and not standing free. A dead or non-unit
      // object ends the sequence at once.
      if (alive && unit && (unit->m_nFlags & UNIT_BUILDING_LAUNCH) && !unit->IsStandingFree()) return 1;
      if (unit) unit->EndBuildingLaunch();
      break;
    case BSTATE_EXIT_DOCKING:
      if (alive) {
        if (!OpenDoor()) return 1;
        m_nState = BSTATE_EXIT_ENTERING;
        m_nFlags |= BUILDING_REFRESH;
        return 1;
      }
      break;
    case BSTATE_EXIT_ENTERING:
      if (alive && unit && unit->IsEnteringBuilding()) return 1;
      break;
    default:
      return 1;
  }
  // Common end for every break above, whether the unit is through or has died: the door is given
  // free and the idle state closes it after the counter has run out.
  Drop(&m_pServiced);
  m_nCounter = RecordKind() == BUILDING_KIND_UNITS_EXIT ? 300 : 30;
  m_nState = BSTATE_IDLE;
  m_nFlags |= BUILDING_REFRESH;
  return 1;
}
