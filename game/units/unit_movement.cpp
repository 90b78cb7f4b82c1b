/*
 * Links a movement controller to the object it moves and lets it read and change that object's
 * pose. Readers fall back to constant defaults when nothing is attached, while writers do nothing.
 * PushUnitsAhead clears the way by ordering ground units in front to move. When a game is loaded,
 * Load restores the link, and AdoptSavedController then checks that it leads back to the expected
 * owner before the controller is accepted.
 */
#include "game/units/unit_movement.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/units/ammo_carrier.h"
#include "game/units/unit.h"
#include "game/world/world.h"

CUnitMovement::~CUnitMovement() {}

// A null reference is accepted and leaves the controller unattached; an object that is not a
// CActive is refused through the stream.
void CUnitMovement::Load(CStream* stream) {
  m_pUnit = nullptr;
  CSerializable* owner = ReadObjectReference(stream);
  m_pUnit = dynamic_cast<CActive*>(owner);
  if (owner && !m_pUnit) RefuseObjectReference(stream, owner);
}

void CUnitMovement::Save(CStream* stream) { WriteObjectReference(stream, m_pUnit); }

// No reference is taken, so the owner must outlive the controller or detach it by passing null.
void CUnitMovement::AttachToUnit(CActive* owner) { m_pUnit = owner; }

void CUnitMovement::MoveToPoint(int32_t x, int32_t y, int32_t dir, int32_t groupId, int32_t, int32_t force) {
  MoveTo(x, y, dir, groupId, force);
}

// Only the presence of a unit is hashed, as a pointer's value differs from one run to the next.
void CUnitMovement::HashState(CStateHash& hash) const {
  hash.AddU32(GetClassID());
  hash.AddU32(m_pUnit ? 1u : 0u);
}

CUnit* CUnitMovement::GetUnit() const {
  return m_pUnit && IsClassOf(m_pUnit->GetClassID(), CLASS_UNIT) ? static_cast<CUnit*>(m_pUnit) : nullptr;
}

CWorld* CUnitMovement::GetWorld() const {
  return m_pUnit && m_pUnit->m_pWorld ? dynamic_cast<CWorld*>(m_pUnit->m_pWorld) : nullptr;
}

namespace unit_movement {
// Kept at namespace scope because the getters return references, which must stay valid after the
// call.
const CPosition kNoPosition;
const CDirection kNoDirection;
}  // namespace unit_movement

const CPosition& CUnitMovement::GetUnitPosition() const {
  return m_pUnit ? m_pUnit->m_Pos : unit_movement::kNoPosition;
}

const CDirection& CUnitMovement::GetUnitDirection() const {
  return m_pUnit ? m_pUnit->m_Dir : unit_movement::kNoDirection;
}

// A cell is 256 position units wide: x = 700 lies in cell 2.
int32_t CUnitMovement::GetUnitCellX() const { return GetUnitPosition().x >> 8; }
int32_t CUnitMovement::GetUnitCellY() const { return GetUnitPosition().y >> 8; }

void CUnitMovement::SetUnitPose(const CPosition& pos, const CDirection& dir) {
  if (m_pUnit) m_pUnit->SetPosition(pos, dir);
}

void CUnitMovement::SetUnitDirection(uint8_t yaw, uint8_t pitch, uint8_t roll) {
  if (!m_pUnit) return;
  const CDirection dir{yaw, pitch, roll};
  // On the grid the turn goes through SetPosition with the position unchanged. Off the grid only
  // the direction, the turned flag and the particle angles are written.
  if ((m_pUnit->m_nFlags & OBJ_ON_GRID) && m_pUnit->m_pWorld) {
    SetUnitPose(m_pUnit->m_Pos, dir);
    return;
  }
  m_pUnit->m_Dir = dir;
  m_pUnit->m_nFlags |= OBJ_TURNED;
  m_pUnit->m_Visual.particleDir[0] = yaw;
  m_pUnit->m_Visual.particleDir[1] = pitch;
  m_pUnit->m_Visual.particleDir[2] = roll;
}

void CUnitMovement::SetUnitYaw(uint8_t yaw) {
  const CDirection& d = GetUnitDirection();
  SetUnitDirection(yaw, d.pitch, d.roll);
}

void CUnitMovement::AlignUnitToTerrain() {
  if (m_pUnit) m_pUnit->AlignToTerrainNow();
}

// Returns 1 when the way is clear and 0 when a ground unit stands in front, even if that unit is
// busy and gets no order. The search covers the unit's own block and its eight neighbours.
int32_t CUnitMovement::PushUnitsAhead(int32_t range) {
  CActive* self = m_pUnit;
  if (!self || !self->m_pWorld) return 1;
  CObjectWorld* world = self->m_pWorld;
  const CPosition& me = self->m_Pos;
  const int32_t bx0 = self->BlockX(), by0 = self->BlockY();
  int32_t result = 1;
  // Collect first: ordering a unit may move it between block lists.
  std::vector<CUnit*> met;
  for (int32_t by = by0 - 1; by <= by0 + 1; ++by)
    for (int32_t bx = bx0 - 1; bx <= bx0 + 1; ++bx) {
      if (bx < 0 || by < 0 || bx >= world->GetBlocksX() || by >= world->GetBlocksY()) continue;
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        if (o == self || o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT)) continue;
        CUnit* unit = static_cast<CUnit*>(o);
        if (unit->m_nMovementKind != MOVEMENT_GROUND) continue;
        const int32_t dx = int32_t(unit->m_Pos.x) - me.x, dy = int32_t(unit->m_Pos.y) - me.y;
        if (GameDistance(dx, dy) > unit->m_nRadius + range + 32) continue;
        const uint8_t toward = CalcAngle256(me.x, me.y, unit->m_Pos.x, unit->m_Pos.y);
        // The signed 8-bit difference handles the wrap at 256: heading 250 and bearing 10 differ
        // by 16. Units 48 steps or more to either side, about 67 degrees, are not in the way.
        if (std::abs(int32_t(int8_t(uint8_t(toward - self->m_Dir.heading)))) >= 48) continue;
        result = 0;
        // Held until the second loop is done with it, since an order to one unit could otherwise
        // free another on the list.
        unit->AddRef();
        met.push_back(unit);
      }
    }
  for (CUnit* unit : met) {
    if (!unit->m_pMovement || unit->m_pMovement->IsBusy()) {
      unit->Release();
      continue;
    }
    const int32_t dx = int32_t(unit->m_Pos.x) - me.x, dy = int32_t(unit->m_Pos.y) - me.y;
    const int32_t d = GameDistance(dx, dy);
    int32_t tx, ty;
    // Units on the same spot have no direction between them, and dividing by a distance of 0 must
    // be avoided.
    if (d < 1) {
      tx = unit->m_Pos.x + 768, ty = unit->m_Pos.y + 768;
    } else {
      tx = unit->m_Pos.x + dy * 768 / d, ty = unit->m_Pos.y + dx * 768 / d;
    }
    if (CCommand* order = new CCommand(eCommandMove)) {
      order->m_nValues[0] = static_cast<uint16_t>(std::clamp(tx, 0, 0xFFFF));
      order->m_nValues[1] = static_cast<uint16_t>(std::clamp(ty, 0, 0xFFFF));
      unit->StartCommand(order, 0, 0);
      order->Release();
    }
    unit->Release();
  }
  return result;
}

// Returns the controller only if it names this owner; otherwise the stream is marked as failed,
// unless it already carries another state.
CUnitMovement* AdoptSavedController(CStream* stream, CSerializable* read, CActive* owner) {
  if (!read) return nullptr;
  CUnitMovement* movement = dynamic_cast<CUnitMovement*>(read);
  if (movement && movement->GetOwner() == owner) return movement;
  if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
  if (!movement) return nullptr;  // another object of the graph: its holders own it
  CActive* holder = movement->GetOwner();
  bool held = false;
  if (holder && IsClassOf(holder->GetClassID(), CLASS_UNIT))
    held = static_cast<CUnit*>(holder)->GetMovement() == movement;
  else if (holder && IsClassOf(holder->GetClassID(), CLASS_AMMO_CARRIER))
    held = static_cast<CAmmoCarrier*>(holder)->GetMovement() == movement;
  // A controller that its named owner really holds is left to that owner; one that nobody holds
  // would leak, so it is deleted here.
  if (!held) delete movement;
  return nullptr;
}
