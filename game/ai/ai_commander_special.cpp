// The commander's special weapons: a special-weapon building is kept, loaded
// whenever it is idle and fired at the main enemy's best cluster of
// buildings once loaded.
#include <climits>
#include <cstdlib>
#include <vector>

#include "game/ai/ai_army_util.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_order.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/players/player.h"
#include "game/weapons/cannon.h"

using namespace ai_army;

namespace ai_special {

// Building state of a loaded special-weapon building.

bool HasStandingHall(CPlayer* player) {
  for (CActive* o : player->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(o);
    if (b && IsLiveObject(b) && b->RecordKind() == BUILDING_KIND_PRODUCTION_HALL) return true;
  }
  return false;
}

bool IsSpecialWeapon(CGameObject* weapon) {
  const CCannon* c = dynamic_cast<const CCannon*>(weapon);
  return c && c->IsSpecialWeapon();
}

// A building puts its weapon down only at a point within its launch range
// (record values 125 and 126, in cells); a laser unit runs to any point.
bool InLaunchRange(const CBuilding* shooter, const CStoreable* target) {
  if (!shooter) return true;
  const int32_t d =
      GameDistance(std::abs(target->m_Pos.x - shooter->m_Pos.x), std::abs(target->m_Pos.y - shooter->m_Pos.y));
  return d >= shooter->RecordInt(BV_LAUNCH_MIN) * 256 && d <= shooter->RecordInt(BV_LAUNCH_MAX) * 256;
}

}  // namespace ai_special

using namespace ai_special;

void CAIPlatoonCommander::StepAttackSpecialWeapon() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlAttack)) return;
  CAIBaseBuilder* base = m_pAIPlayer->m_pBase;
  const CAIBuildPlace* place = base ? base->GetPlace(AI_SPECIAL_WEAPON) : nullptr;
  CPlayer* player = GetPlayer();
  if (!place || !player) return;
  int32_t counter = -1;
  if (!base->NextBuildingOfType(AI_SPECIAL_WEAPON, &counter)) {
    // Not before a production hall stands: the place search keeps no way
    // out for the build robot, and one more building among the first ones
    // could wall it in.
    if (!HasStandingHall(player)) return;
    if (m_pAIPlayer->CountOrders(eCommandPlayerBuildBuilding, AI_SPECIAL_WEAPON, 0, 3) == 0)
      base->BuildType(AI_SPECIAL_WEAPON, true);
    return;
  }
  // The readiest laser platoon that is not fighting runs at the best target.
  if (m_dwKinds & eLaserUnit) {
    CAIPlatoon* best = nullptr;
    int32_t bestScore = INT32_MIN;
    for (CAIPlatoon* p : m_arrPlatoons) {
      if (!(p->m_dwKinds & eLaserUnit) || !p->IsHalfFull()) continue;
      const int32_t score = 2 * p->MemberCount() - (p->IsAttacking() ? 100 : 0);
      if (score > bestScore) bestScore = score, best = p;
    }
    if (best && !best->IsAttacking() && best->Leader())
      if (CStoreable* target = ChooseSpecialWeaponTarget(best->Leader())) {
        best->LaserAttack(target);
        return;
      }
  }
  const ParamID id = place->m_nParamID;
  if (GetParamInt(id, BV_KIND) != BUILDING_KIND_SPECIAL_WEAPON ||
      !(GetParamInt(id, BV_FLAGS) & (BFLAG_MISSILE_SILO | BFLAG_BOMB_UNIT)) ||
      m_pAIPlayer->HasOrderOfType(eCommandBuildSpecialWeapon))
    return;
  const std::vector<CActive*> buildings = player->m_arrBuildings;
  for (CActive* o : buildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !IsLiveObject(b) || b->GetBuildingKind() != BUILDING_KIND_SPECIAL_WEAPON) continue;
    if (b->m_nState != BSTATE_WEAPON_READY) {
      if (!b->IsIdle()) continue;
      std::vector<ParamID> weapons;
      CBuilding::GetSpecialWeaponChoices(b->m_nParamID, player, &weapons);
      if (weapons.empty()) continue;
      CAIOrder* order = CAIOrder::Create(eCommandBuildSpecialWeapon, 14);
      if (!order) return;
      order->m_ParamIDs[0] = b->m_nParamID;
      order->m_ParamIDs[1] = weapons.back();
      order->SetTarget(b);
      order->m_nKindKey = static_cast<int32_t>(eSpecialWeapon);
      m_pAIPlayer->AddAIOrder(order);
      order->Release();
      continue;
    }
    CStoreable* target = ChooseSpecialWeaponTarget(b);
    if (!target) continue;
    CAIOrder* fire = CAIOrder::Create(eCommandLaunchSpecialWeapon, 14);
    if (!fire) return;
    fire->m_nValues[0] = target->m_Pos.x;
    fire->m_nValues[1] = target->m_Pos.y;
    fire->SetTarget(target);
    m_pAIPlayer->IssueOrder(fire, b);
    fire->Release();
    ++GetAIArmyActivity().nSpecialFired;
    return;
  }
}

CStoreable* CAIPlatoonCommander::ChooseSpecialWeaponTarget(CActive* shooter) {
  const CBuilding* b = dynamic_cast<const CBuilding*>(shooter);
  bool missile = false, interceptable = false, laser = false;
  if (b) {
    const int32_t flags = GetParamInt(b->m_nParamID, BV_FLAGS);
    // The missile shooter is the bomb-unit launcher (its record's kind
    // decides); a silo's shots (its current kind decides) may be intercepted.
    missile = GetParamInt(b->m_nParamID, BV_KIND) == BUILDING_KIND_SPECIAL_WEAPON && (flags & BFLAG_BOMB_UNIT);
    interceptable = b->GetBuildingKind() == BUILDING_KIND_SPECIAL_WEAPON && (flags & BFLAG_MISSILE_SILO);
  } else {
    laser = shooter && IsClassOf(shooter->GetClassID(), 0x4002025);
  }
  if (!missile && !interceptable && !laser) return nullptr;
  CPlayer* enemy = MainEnemy();
  if (!enemy) return nullptr;
  std::vector<std::pair<int32_t, int32_t>> points;
  CollectPointClusters(enemy, points, 6);
  const int32_t me = m_pAIPlayer->GetPlayerNumber();
  int32_t best = INT_MIN;
  CStoreable* target = nullptr;
  for (const auto& pt : points) {
    const std::vector<CStoreable*>& around = GetObjectsAround(enemy, pt.first, pt.second, false);
    int32_t score = 0, weapons = 0;
    CStoreable* last = nullptr;
    bool rejected = false;
    for (CStoreable* o : around) {
      if (CGameObject* w = GetUsableWeapon(o, true)) {
        // A point guarded by a special weapon could intercept the shot.
        if (interceptable && IsSpecialWeapon(w)) {
          rejected = true;
          break;
        }
        const int32_t hits = GetParamInt(w->m_nParamID, RV_CANNON_TARGETS);
        if ((missile && (hits & WEAPON_HITS_GROUND)) || (laser && (hits & WEAPON_HITS_AIR))) ++weapons;
      }
      if (IsBuildingObject(o)) {
        score += GetTargetValue(o);
        if (InLaunchRange(b, o)) last = o;
      }
    }
    if (rejected || !last || ((missile || laser) && weapons > 2)) continue;
    score -= 20 * weapons + 10 * m_pAIPlayer->GetDistanceToPlayerStart(me, pt.first, pt.second);
    if (score > best) best = score, target = last;
  }
  return target;
}
