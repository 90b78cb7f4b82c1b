// Statistics counters of a player: what it built, lost and destroyed and
// what it harvested. Nothing is counted once the player has won, lost or
// left (PLAYER_FINISHED).

#include <vector>

#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/world/world.h"

namespace player_statistics {


std::vector<CActive*> Inside(CActive* object) {
  std::vector<CActive*> out;
  if (const auto hook = GetPlayerServices().objectsInside) hook(object, &out);
  return out;
}

CPlayer* KillerOwner(CActive* killer) { return killer ? dynamic_cast<CPlayer*>(killer->m_pPlayer) : nullptr; }

// The player that counts a loss of an object numbered iff: p itself, or the
// world's player of that number; null when none counts.
CPlayer* Counter(CPlayer* p, const CActive* object) {
  if (!object || !(object->m_nFlags & OBJ_LIVE) || object->m_nIFF < 0) return nullptr;
  if (object->m_nIFF != p->GetPlayerNumber()) {
    CWorld* w = p->GetWorld();
    p = w && object->m_nIFF < 16 ? w->m_arrPlayers[object->m_nIFF] : nullptr;
  }
  return p && p->StatisticsOn() ? p : nullptr;
}

}  // namespace player_statistics

using namespace player_statistics;

void CPlayer::AddStatisticsObject(CActive* building, int32_t unitsInside) {
  if (!building || !StatisticsOn()) return;
  ++m_arrStatistics[PLAYER_STAT_CREATED_BUILDINGS];
  if (unitsInside > 0) m_arrStatistics[PLAYER_STAT_CREATED_INFANTRY] += unitsInside;
}

void CPlayer::CountNewUnit(CActive* unit, int32_t hasCrew) {
  if (!unit || !StatisticsOn()) return;
  if (IsClassOf(unit->GetClassID(), CLASS_INFANTRY))
    ++m_arrStatistics[PLAYER_STAT_CREATED_INFANTRY];
  else
    ++m_arrStatistics[PLAYER_STAT_CREATED_UNITS];
  if (hasCrew) ++m_arrStatistics[PLAYER_STAT_CREATED_INFANTRY];
}

void CPlayer::AddHarvestStatistics(int32_t kind, int32_t amount) {
  if (kind >= 0 && kind < 3 && StatisticsOn()) m_arrStatistics[PLAYER_STAT_HARVESTED + kind] += amount;
}

void CPlayer::CountUnitLoss(CActive* unit, CActive* killer) {
  CPlayer* p = Counter(this, unit);
  if (!p) return;
  const int32_t slot = unit->m_nIFF & 15;
  const bool infantry = IsClassOf(unit->GetClassID(), CLASS_INFANTRY);
  ++p->m_arrStatistics[infantry ? PLAYER_STAT_LOST_INFANTRY : PLAYER_STAT_LOST_UNITS];
  if (CPlayer* k = KillerOwner(killer); k && k->StatisticsOn())
    ++k->m_arrStatistics[(infantry ? PLAYER_STAT_DESTROYED_INFANTRY : PLAYER_STAT_DESTROYED_UNITS) + slot];
  for (CActive* inside : Inside(unit))
    if (inside != unit) p->CountUnitLoss(inside, killer);
}

void CPlayer::CountBuildingLoss(CActive* building, CActive* killer) {
  if (!building || !(building->m_nFlags & OBJ_LIVE) || building->m_nIFF < 0 || !StatisticsOn()) return;
  const std::vector<CActive*> inside = Inside(building);
  // Only a building that was delivered or built from a carrier counts as a
  // building; of the others only the units inside count.
  if (building->RecordInt(BV_FRAME) == 0 && building->RecordInt(BV_KIND) != BUILDING_KIND_FRAME) {
    for (CActive* unit : inside) CountUnitLoss(unit, killer);
    return;
  }
  CPlayer* p = Counter(this, building);
  if (!p) return;
  ++p->m_arrStatistics[PLAYER_STAT_LOST_BUILDINGS];
  if (CPlayer* k = KillerOwner(killer); k && k->StatisticsOn())
    ++k->m_arrStatistics[PLAYER_STAT_DESTROYED_BUILDINGS + (building->m_nIFF & 15)];
  for (CActive* unit : inside) p->CountUnitLoss(unit, killer);
}
