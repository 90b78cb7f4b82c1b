/*
 * Turns switched-on area equipment into a centre and a radius in 1/256 cell. Both lookups for a
 * single object begin with the same working-order test and cap the radius at 16 bits. One follows
 * the object's own choice of active equipment, while the other scans the mounted parts for a
 * sensor. The collecting function runs the first lookup over a player's units and, on request,
 * over those of its allies.
 */
#include "game/buildings/equipment_ranges.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/weapons/mounted_part.h"
#include "game/world/world.h"

namespace equipment_ranges {

constexpr uint32_t kFlagNotWorking = 0x4000;
constexpr int32_t kSensorBit = 0x4;

bool InWorkingOrder(CActive* object) {
  if (!object || (object->m_nFlags & kFlagNotWorking)) return false;
  if (auto* u = dynamic_cast<CUnit*>(object)) return u->IsOperational() != 0;
  if (auto* b = dynamic_cast<CBuilding*>(object)) return b->IsOperational();
  return false;
}

void AddUnits(CPlayer* player, std::vector<CRangeCircle>* list) {
  for (CActive* a : player->m_arrUnits) {
    CRangeCircle c;
    if (EquipmentRangeOf(a, &c)) list->push_back(c);
  }
}

}  // namespace equipment_ranges

bool EquipmentRangeOf(CActive* object, CRangeCircle* out) {
  if (!equipment_ranges::InWorkingOrder(object)) return false;
  const int32_t at = object->FindActiveEquipment();
  auto* e = at >= 0 ? dynamic_cast<CAreaEquipment*>(object->m_Parts[at]) : nullptr;
  if (!e || !e->m_nActive) return false;
  // The record counts whole cells, so 5 becomes 1280. A negative value gives radius 0 and still
  // returns true. The 64-bit product is capped at 65535; without the cap, 256 cells would wrap to
  // 0.
  const int64_t radius = int64_t(std::max(e->RecordInt(RV_EQUIPMENT_RADIUS), 0)) * 256;
  *out = CRangeCircle{object->m_Pos.x, object->m_Pos.y, static_cast<uint16_t>(std::min<int64_t>(radius, 0xFFFF))};
  return true;
}

void CollectEquipmentRanges(CPlayer* player, std::vector<CRangeCircle>* list, bool withAllies) {
  if (!player || !list) return;
  if (withAllies) list->clear();
  equipment_ranges::AddUnits(player, list);
  CWorld* world = player->GetWorld();
  if (!withAllies || !world) return;
  const uint16_t allies = player->GetVisionAllyMask();
  for (int32_t n = 0; n < 16; ++n) {
    CPlayer* other = world->m_arrPlayers[n];
    // Bit n of the mask belongs to player slot n. The player itself is skipped because its units
    // are already in the list.
    if ((allies & (1u << n)) && other && other != player) equipment_ranges::AddUnits(other, list);
  }
}

bool RevealingPointOf(CActive* object, RevealingPoint* out) {
  if (!out || !equipment_ranges::InWorkingOrder(object)) return false;
  // One comparison demands both the live and the on-grid flag and refuses either inside flag.
  if ((object->m_nFlags & (OBJ_LIVE | OBJ_ON_GRID | OBJ_INSIDE | OBJ_INSIDE_OBJECT)) != (OBJ_LIVE | OBJ_ON_GRID))
    return false;
  for (int32_t i = 0; i < object->m_Parts.GetSize(); ++i) {
    auto* e = dynamic_cast<CAreaEquipment*>(object->m_Parts[i]);
    if (!e || !e->m_nActive || !(e->RecordInt(RV_EQUIPMENT_FLAGS) & equipment_ranges::kSensorBit)) continue;
    const int64_t radius = int64_t(e->RecordInt(RV_EQUIPMENT_RADIUS)) * 256;
    // A sensor without a radius does not end the search; a later part may still qualify.
    if (radius <= 0) continue;
    *out = RevealingPoint{object->m_Pos.x, object->m_Pos.y, static_cast<uint16_t>(std::min<int64_t>(radius, 0xFFFF))};
    return true;
  }
  return false;
}
