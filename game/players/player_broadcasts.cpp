// Operations a player runs over all its objects: upgrades reaching what is
// already built, and production changes when designs or types change.
#include <vector>

#include "engine/Misc/error.h"

#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"

namespace player_broadcasts {

// Units first, then buildings; a copy, since an upgrade may change what the
// lists hold.
template <class F>
void EachUnitThenBuilding(const CPlayer& player, F f) {
  std::vector<CActive*> objects(player.m_arrUnits);
  objects.insert(objects.end(), player.m_arrBuildings.begin(), player.m_arrBuildings.end());
  for (CActive* object : objects)
    if (object) f(object);
}

}  // namespace player_broadcasts

using player_broadcasts::EachUnitThenBuilding;

// Maps a type to its upgraded version through the game player. The record's class decides which
// lookup applies; types that are neither building nor unit, and ID 0, come back unchanged.
ParamID CPlayer::GetCurrentTypeVersion(ParamID id) const {
  if (!m_pGamePlayer || !id) return id;
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID));
  if (IsClassOf(cls, CLASS_BUILDING)) return m_pGamePlayer->GetUpgradedBuildingId(id);
  if (IsClassOf(cls, CLASS_UNIT)) return m_pGamePlayer->GetUpgradedUnitId(id);
  return id;
}

void CPlayer::BroadcastUpgradeCannons(ParamID missile) {
  EachUnitThenBuilding(*this, [&](CActive* a) { a->UpgradeCannons(missile); });
}

void CPlayer::BroadcastTemplateUpgrade(ParamID type) {
  int32_t changed = 0;
  // Counts the objects that really changed; the count serves only the log line below, which is
  // left out when nothing took the upgrade.
  EachUnitThenBuilding(*this, [&](CActive* a) { changed += a->ApplyTemplateUpgrade(type) ? 1 : 0; });
  const CParamRecord* record = changed ? GetParamRecord(type) : nullptr;
  if (record && record->GetName())
    LogWarning("upgrade: %d objects of player %d take %s", changed, GetPlayerNumber(), record->GetName());
}

void CPlayer::BroadcastUpgrade(ParamID part) {
  EachUnitThenBuilding(*this, [&](CActive* a) { a->ApplyUpgrade(part); });
}

void CPlayer::RepriceTemplateProduction(int32_t design) {
  const CPlayerServices& s = GetPlayerServices();
  if (!s.repriceDesignJobs) return;
  // Walks a copy, so the list may change while the service works on a building. The two drop
  // methods below do the same.
  const std::vector<CActive*> buildings(m_arrBuildings);
  // Only production halls are asked to reprice, whereas dropping jobs asks every building.
  for (CActive* b : buildings)
    if (b && b->RecordInt(BV_KIND) == BUILDING_KIND_PRODUCTION_HALL) s.repriceDesignJobs(b, design);
}

void CPlayer::DropTemplateProduction(int32_t design) {
  const CPlayerServices& s = GetPlayerServices();
  if (!s.dropDesignJobs) return;
  const std::vector<CActive*> buildings(m_arrBuildings);
  for (CActive* b : buildings)
    if (b) s.dropDesignJobs(b, design);
}

// Removes queued jobs for a type the player can no longer produce. A nonzero keep leaves running
// production alone, so the call does nothing.
void CPlayer::DropTypeProduction(ParamID type, int32_t keep) {
  const CPlayerServices& s = GetPlayerServices();
  if (keep || !s.dropTypeJobs) return;
  const std::vector<CActive*> buildings(m_arrBuildings);
  for (CActive* b : buildings)
    if (b) s.dropTypeJobs(b, type);
}

// The choice of harvester lies with the service; without one installed the request has no effect.
void CPlayer::SendHarvesterFor(int32_t kind) {
  const CPlayerServices& s = GetPlayerServices();
  if (s.sendHarvesterFor) s.sendHarvesterFor(this, kind);
}
