// The base builder's cannon upgrades: an armed building whose weapon does
// not suit the enemies near it, or the enemy's units at large, gets the
// available weapon that kills them fastest in its slot (order 425).
#include <vector>

#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/buildings/building.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/weapons/cannon.h"

namespace ai_base_cannons {

// The building's first cannon that is not a special weapon, when it stands
// idle (no target object or point) on a building whose record does not
// forbid upgrades and has no weapon change under way.
CCannon* IdleCannon(CBuilding* b) {
  // A building of another race (captured) takes no weapon change.
  if (!b || !(b->m_nFlags & OBJ_LIVE) || b->HasWeaponUpgradeJobs() || b->GetBuildingKind() == BUILDING_KIND_FOREIGN)
    return nullptr;
  if (GetParamInt(b->m_nParamID, BV_ABILITY) & ABILITY_TRANSFORMED) return nullptr;
  CCannon* c = dynamic_cast<CCannon*>(b->GetFirstCannon());
  if (!c || c->IsSpecialWeapon() || c->m_pTarget) return nullptr;
  if (c->m_TargetPoint.x != 0 || c->m_TargetPoint.y != 0 || c->m_TargetPoint.z != 0) return nullptr;
  return c;
}

}  // namespace ai_base_cannons

using namespace ai_base_cannons;

int32_t CAIBaseBuilder::NearestSpecialWeaponDistance(int32_t x, int32_t y) const {
  const CPlayer* p = Player();
  int32_t best = 1000;
  if (!p) return best;
  for (const std::vector<CActive*>* list : {&p->m_arrBuildings, &p->m_arrBuildingSites})
    for (CActive* o : *list) {
      bool special = false;
      for (int32_t i = 0; o && i < o->m_Parts.GetSize(); ++i)
        if (const CCannon* c = dynamic_cast<const CCannon*>(o->m_Parts[i]); c && c->IsSpecialWeapon()) special = true;
      if (special) best = std::min(best, AICellDistance(o->CellX(), o->CellY(), x, y));
    }
  return best;
}

bool CAIBaseBuilder::UpgradeCannons() {
  CPlayer* p = Player();
  CAIResearchManager* research = m_pOwner ? m_pOwner->m_pResearch : nullptr;
  CAIPlatoonCommander* commander = m_pOwner ? m_pOwner->m_pCommander : nullptr;
  if (!p || !p->m_pGamePlayer || !research || !commander || m_pOwner->HasOrderOfType(eCommandUpgradeCannon))
    return false;
  if (GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_QUEEN) return false;
  for (CActive* o : p->m_arrBuildings)
    if (const CBuilding* b = dynamic_cast<CBuilding*>(o); b && b->HasWeaponUpgradeJobs()) return false;
  const std::vector<CAIAntiUnitEntry>& table = research->m_arrAntiUnits;
  const CAIAntiUnitEntry* land = research->SelectEntry(table, true, true, eUnitLand);
  const CAIAntiUnitEntry* air = research->SelectEntry(table, true, true, eUnitAir);
  if (!land && !air) return false;
  auto order = [&](CBuilding* b, ParamID weapon, int32_t slot) {
    CAIOrder* o = CAIOrder::Create(eCommandUpgradeCannon, 13);
    if (!o) return false;
    o->SetTarget(b);
    o->m_ParamIDs[0] = weapon;
    o->m_nParam = slot;
    m_pOwner->AddAIOrder(o);
    o->Release();
    ++GetAIBaseActivity().nCannonUpgrades;
    return true;
  };
  // Enemies at the door first.
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    CCannon* c = IdleCannon(b);
    if (!c) continue;
    CStoreable* near = commander->FindEnemyNear(commander->EnemyMask(), b->CellX(), b->CellY(), 8, kAIFilterArmed, 0);
    if (!near) continue;
    int32_t slot = 0;
    const ParamID w = research->BestWeaponAgainst(near, b, &slot);
    if (w && w != c->m_nParamID) return order(b, w, slot);
  }
  // Then the enemy's units at large: an anti-missile weapon away from the
  // player's own special weapons (with that option and such weapons about);
  // else air answers beside an own anti-air building, land answers elsewhere.
  const bool antiMissile = m_pOwner->HasOption(eAIControlAntiMissile) && (commander->m_dwAbilities & eAntiMissile);
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    CCannon* c = IdleCannon(b);
    if (!c) continue;
    if (antiMissile && NearestSpecialWeaponDistance(b->CellX(), b->CellY()) > 10) {
      int32_t slot = 0;
      if (const ParamID w = research->AntiMissileWeaponFor(b, &slot)) return order(b, w, slot);
    }
    int32_t slotA = 0, slotL = 0;
    const ParamID a = air ? research->BestWeaponAgainst(air->pEnemy, b, &slotA) : 0;
    const ParamID l = land ? research->BestWeaponAgainst(land->pEnemy, b, &slotL) : 0;
    ParamID w = a ? a : l;
    int32_t slot = a ? slotA : slotL;
    if (a && l) {
      bool antiAirNear = false;
      for (CActive* q : p->m_arrBuildings) {
        CGameObject* qc = q && q != b ? q->GetFirstCannon() : nullptr;
        if (qc && AICellDistance(b->CellX(), b->CellY(), q->CellX(), q->CellY()) <= 3 &&
            (GetParamInt(qc->m_nParamID, RV_CANNON_TARGETS) & WEAPON_HITS_GROUND))
          antiAirNear = true;
      }
      if (!antiAirNear) w = l, slot = slotL;
    }
    if (w && w != c->m_nParamID) return order(b, w, slot);
  }
  return false;
}
