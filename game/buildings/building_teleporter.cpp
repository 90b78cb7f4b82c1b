// Teleporters (kind 17): the target order, the charge, the teleport of the
// units on the slots and the alert of the players near the target.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/building_kinds.h"
#include "game/buildings/building_links.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

using building_kinds::Clamp16;
using building_links::IsLive;

bool CBuilding::CanTeleportTo(int32_t x, int32_t y) {
  if (!IsPointOnMap(x, y)) return false;
  const uint8_t cell = m_pWorld->GetCellByte(x >> 8, y >> 8);
  // Bit 0x10 must be clear and the low four bits below 3: a cell byte of 0x02 is accepted, 0x03
  // and 0x12 are refused.
  return !(cell & 0x10) && (cell & 0x0F) < 3;
}

// Stores the target and starts the animation; the units move later, when StepTeleporter reaches
// the marker frame. An order without power, without a required host, with damaged electronics or
// to a forbidden cell is ignored.
void CBuilding::SetTeleportTarget(int32_t x, int32_t y) {
  if (!m_bPowerOn || (RecordInt(BV_HOST_TABLE) != 0 && !m_pHost) || IsElectronicsDamaged() || !CanTeleportTo(x, y))
    return;
  m_ptWeaponTarget.x = static_cast<uint16_t>(x);
  m_ptWeaponTarget.y = static_cast<uint16_t>(y);
  RestartAnimation();
  m_nState = BSTATE_TELEPORTING;
  const ParamID effect = static_cast<ParamID>(RecordInt(BV_TELEPORT_EFFECT));
  // The teleport is already under way at this point, so a missing effect record costs the visuals
  // and nothing else.
  if (!effect || !GetParamRecord(effect)) return;
  int32_t ox = 0, oy = 0, oz = 0;
  if (GetMountPointOffset(MP_USLOT1, m_Dir.heading, &ox, &oy, &oz))
    LeaveEffect(effect, CPosition{Clamp16(m_Pos.x + ox), Clamp16(m_Pos.y + oy), Clamp16(m_Pos.z + oz)}, m_Dir.heading);
  const ParamID there = effect + 1;
  // The arrival effect is the record after the departure effect. Comparing the upper 16 bits stops
  // the step into another table: 0x0007FFFF + 1 would be 0x00080000.
  if ((there >> 16) == (effect >> 16) && GetParamRecord(there))
    LeaveEffect(there, CPosition{Clamp16(x), Clamp16(y), Clamp16(std::max(m_pWorld->GetSurfaceHeight(x, y), 0))},
                m_Dir.heading);
}

int32_t CBuilding::StepTeleporter() {
  // The limit is read afresh on each step, so a change in GetMaxCharge takes effect at once: a
  // raised limit sends a charged teleporter back to charging.
  const int32_t limit = GetMaxCharge();
  switch (m_nState) {
    case BSTATE_TELEPORTER_CHARGING:
      if (m_nCounter < limit) ++m_nCounter;
      // The last step and the change of state fall in the same tick: with a limit of 300, a count
      // of 299 becomes 300 and the teleporter is charged. A count above a lowered limit is cut
      // down to it.
      if (m_nCounter >= limit) m_nCounter = limit, m_nState = BSTATE_TELEPORTER_CHARGED;
      SelectAnimationSegment(0);
      return 1;
    case BSTATE_TELEPORTER_CHARGED:
      if (m_nCounter < limit) m_nState = BSTATE_TELEPORTER_CHARGING;
      SelectAnimationSegment(0);
      return 1;
    case BSTATE_TELEPORTING:
      // The units leave at the marker frame, and the charge is spent even if no unit stands on the
      // slots. The animation then moves on to its end frame, where charging begins again.
      if (m_nAnimationValue == m_nAnimTarget2) {
        m_nCounter = 0;
        Teleport(m_ptWeaponTarget.x, m_ptWeaponTarget.y);
      }
      if (m_nAnimationValue == m_nAnimTarget)
        m_nState = BSTATE_TELEPORTER_CHARGING;
      else
        StepAnimation();
      return 1;
    default:
      return 1;
  }
}

void CBuilding::Teleport(int32_t x, int32_t y) {
  std::vector<CActive*> units;
  CollectUnitsToTeleport(&units);
  // TeleportUnit can kill a unit, so references are held until the whole group has moved and the
  // list is no longer used.
  for (CActive* u : units) u->AddRef();
  for (CActive* u : units) TeleportUnit(u, x, y, units);
  // One alert for the group, and none when the slots were empty.
  if (!units.empty()) AlertPlayersNear(CPosition{Clamp16(x), Clamp16(y), 0});
  for (CActive* u : units) u->Release();
}

// Gathers the live ground units standing in the slot area, then gives each unit slot its nearest
// one. Units left over once the slots are served stay behind.
void CBuilding::CollectUnitsToTeleport(std::vector<CActive*>* out) {
  out->clear();
  CFootprintRect area;
  if (!m_pWorld || !GetUnitSlotBounds(CellX(), CellY(), m_Dir.heading, &area)) return;
  std::vector<CUnit*> candidates;
  const int32_t bx0 = std::max(0, area.left >> 2), by0 = std::max(0, area.top >> 2);
  // The right and bottom edges are exclusive: an area ending at cell 8 has 7 as its last cell, and
  // 7 >> 2 = 1 is the last block to scan.
  const int32_t bx1 = std::min(m_pWorld->GetBlocksX() - 1, (area.right - 1) >> 2);
  const int32_t by1 = std::min(m_pWorld->GetBlocksY() - 1, (area.bottom - 1) >> 2);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        if (o->IsCellPart() || !IsClassOf(o->GetClassID(), CLASS_UNIT) || !IsLive(o)) continue;
        auto* u = static_cast<CUnit*>(o);
        const int32_t cx = u->m_Pos.x >> 8, cy = u->m_Pos.y >> 8;
        // Blocks are 4 cells wide and can reach beyond the area, so the unit's own cell is tested
        // as well.
        if (cx < area.left || cx >= area.right || cy < area.top || cy >= area.bottom) continue;
        if (u->GetMovementKind() != MOVEMENT_GROUND) continue;
        if (std::find(candidates.begin(), candidates.end(), u) == candidates.end()) candidates.push_back(u);
      }
  // Slots choose in order and without a distance limit; on a tie the candidate found first wins.
  // Mount points the model lacks are skipped, and a chosen unit is erased so that no later slot
  // takes it again.
  for (int32_t m = MP_USLOT1; m < MP_USLOT1 + 8 && !candidates.empty(); ++m) {
    int32_t ox = 0, oy = 0, oz = 0;
    if (!GetMountPointOffset(m, m_Dir.heading, &ox, &oy, &oz)) continue;
    const int32_t sx = m_Pos.x + ox, sy = m_Pos.y + oy;
    size_t best = 0;
    int32_t bestD = 0x7FFFFFFF;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const int32_t d = GameDistance(std::abs(candidates[i]->m_Pos.x - sx), std::abs(candidates[i]->m_Pos.y - sy));
      if (d < bestD) bestD = d, best = i;
    }
    out->push_back(candidates[best]);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

// A unit keeps its offset from the first slot; a unit that lands on a
// place it does not fit is destroyed there.
void CBuilding::TeleportUnit(CActive* unit, int32_t x, int32_t y, const std::vector<CActive*>& excluded) {
  int32_t ox = 0, oy = 0, oz = 0;
  CUnit* u = dynamic_cast<CUnit*>(unit);
  if (!u || !m_pWorld || !GetMountPointOffset(MP_USLOT1, m_Dir.heading, &ox, &oy, &oz)) return;
  const int32_t maxX = m_pWorld->GetWidthInCells() * 256 - 1, maxY = m_pWorld->GetHeightInCells() * 256 - 1;
  // With the first slot at 1000, a unit at 1040 and a target of 5000, the unit arrives at 5040.
  // Near the map edge the clamp pulls it inside, which can shorten its offset.
  const int32_t tx = std::clamp(x + u->m_Pos.x - (m_Pos.x + ox), 0, maxX);
  const int32_t ty = std::clamp(y + u->m_Pos.y - (m_Pos.y + oy), 0, maxY);
  std::vector<CStoreable*> except(excluded.begin(), excluded.end());
  // The whole travelling group is excluded from the test, so its members do not block one another,
  // whether they have moved yet or not.
  const bool free = u->IsPlaceFree(m_pWorld, tx, ty, except.data(), static_cast<int32_t>(except.size())) != 0;
  const CPosition place{static_cast<uint16_t>(tx), static_cast<uint16_t>(ty),
                        Clamp16(std::max(m_pWorld->GetSurfaceHeight(tx, ty), 0))};
  u->SetPosition(place, u->m_Dir);
  ++GetBuildingStatistics().nTeleports;
  // The place was judged before the move, but the kill comes after it, so the unit dies at the
  // target and not on the teleporter.
  if (!free) u->KillNow(nullptr);
}

// Works like WarnOfStrike, but goes by which players are present in the blocks and not by what
// they can see. The reach is 8192 units, which is 8 blocks or 32 cells.
uint16_t CBuilding::AlertPlayersNear(const CPosition& p) {
  if (!m_pWorld) return 0;
  const int32_t pbx = p.x >> 10, pby = p.y >> 10;
  uint16_t present = 0;
  for (int32_t by = std::max(0, pby - 8); by <= std::min(m_pWorld->GetBlocksY() - 1, pby + 8); ++by)
    for (int32_t bx = std::max(0, pbx - 8); bx <= std::min(m_pWorld->GetBlocksX() - 1, pbx + 8); ++bx)
      if (GameDistance(std::abs(bx * 1024 - p.x), std::abs(by * 1024 - p.y)) <= 8192)
        present |= m_pWorld->GetBlockPresence(bx, by);
  const int32_t own = m_pPlayer ? m_pPlayer->GetPlayerNumber() : -1;
  uint16_t told = 0;
  for (int32_t slot = 1; slot <= 14; ++slot) {
    if (!((present >> slot) & 1) || slot == own) continue;
    if (CPlayer* player = dynamic_cast<CPlayer*>(m_pWorld->GetSlotOwner(slot))) {
      if (s_PlayerAlert) s_PlayerAlert(player, 16);
      told = static_cast<uint16_t>(told | (1u << slot));
    }
  }
  return told;
}
