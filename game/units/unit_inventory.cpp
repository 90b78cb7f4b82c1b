// A vehicle's inventory operations, which reach its hero crew, and the
// kill-time estimate heroes choose their weapons by.
#include <algorithm>
#include <climits>

#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/units/unit.h"

namespace unit_inventory {

// The crew that answers an inventory operation: a hero, or for the first two
// operations an agent.
CUnit* HeroCrew(CUnit* vehicle, uint32_t cls) {
  // The pointer is borrowed from the vehicle: no reference is added, so it must not be kept beyond
  // the call.
  CUnit* crew = vehicle->GetCrew();
  return crew && IsClassOf(crew->GetClassID(), cls) ? crew : nullptr;
}

}  // namespace unit_inventory

// Only the first cannon decides; a unit without one can attack neither ground nor air.
int32_t CUnit::CanAttackGround() {
  const CGameObject* weapon = GetFirstCannon();
  return weapon && (weapon->RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) ? 1 : 0;
}
int32_t CUnit::CanAttackAir() {
  const CGameObject* weapon = GetFirstCannon();
  return weapon && (weapon->RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) ? 1 : 0;
}

// The vehicle has no inventory of its own here: the call goes to the crew and its result comes
// back unchanged. An empty vehicle, or one with another kind of crew, answers 0, as in the
// forwarding methods below.
int32_t CUnit::UseRegenerateInfantryHPMind() {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_AGENT);
  return hero ? hero->UseRegenerateInfantryHPMind() : 0;
}
int32_t CUnit::UseRegenerateUnitHP() {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_AGENT);
  return hero ? hero->UseRegenerateUnitHP() : 0;
}
int32_t CUnit::UseRegenerateShield() {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->UseRegenerateShield() : 0;
}
int32_t CUnit::SetUseRegenerateInfantryHPMindAutoMode(int32_t on) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->SetUseRegenerateInfantryHPMindAutoMode(on) : 0;
}
int32_t CUnit::SetUseRegenerateUnitHPAutoMode(int32_t on) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->SetUseRegenerateUnitHPAutoMode(on) : 0;
}
int32_t CUnit::SetUseRegenerateShieldAutoMode(int32_t on) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->SetUseRegenerateShieldAutoMode(on) : 0;
}
int32_t CUnit::UseObjectFromInventory(ParamID item) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->UseObjectFromInventory(item) : 0;
}
int32_t CUnit::MoveEquipmentToInventory(ParamID part) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->MoveEquipmentToInventory(part) : 0;
}
int32_t CUnit::DropObjectFromInventory(ParamID item) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->DropObjectFromInventory(item) : 0;
}
int32_t CUnit::DropEquipment(ParamID part) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->DropEquipment(part) : 0;
}
int32_t CUnit::OnAttackPoint(int32_t x, int32_t y) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->OnAttackPoint(x, y) : 0;
}
int32_t CUnit::OnAttackObject(CStoreable* target) {
  CUnit* hero = unit_inventory::HeroCrew(this, CLASS_HERO);
  return hero ? hero->OnAttackObject(target) : 0;
}

// Estimates hits needed, divided by the salvo and multiplied by the reload time. INT32_MAX means
// the weapon cannot do it, so a caller looking for the smallest figure passes over such weapons.
// Ten hits with a salvo of 4 and a reload of 30 give 2 * 30 = 60 ticks.
int32_t CUnit::EstimateTicksToKill(CStoreable* target, const CParamRecord* weapon) {
  if (!target || !weapon) return INT32_MAX;
  auto* active = dynamic_cast<CActive*>(target);
  const int32_t layer = !active || active->IsOnGround() ? 1 : 2;  // other map objects stand on the ground
  if (!(weapon->GetInt(RV_CANNON_TARGETS) & layer)) return INT32_MAX;
  const CParamRecord* missile = GetParamRecord(static_cast<ParamID>(weapon->GetInt(RV_CANNON_MISSILE)));
  if (!missile) return INT32_MAX;
  const int32_t kind = missile->GetInt(RV_MISSILE_KIND);
  // Decoys and interceptors get no estimate, whatever damage their record holds.
  if (kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT) return INT32_MAX;
  // Alternate fire has its own percentage and reload columns; both must be read from the same
  // mode.
  const bool alternate = (m_nFlags & UNIT_ALTERNATE_FIRE) != 0;
  const CWeaponValues values = CWeaponValues::FromRecord(missile);
  int64_t n = target->HitsToDestroy(&values, weapon->GetInt(alternate ? RV_CANNON_ALTERNATE_PERCENT : RV_CANNON_PERCENT), 0);
  // This has to come before the scaling: divided by a salvo of 4, the marker would become
  // 536870911 and pass for a real estimate.
  if (n == INT32_MAX) return INT32_MAX;
  const int32_t salvo = GetUnitHooks().weaponSalvoSize ? GetUnitHooks().weaponSalvoSize(weapon) : 1;
  // The division rounds down but never below one salvo: 7 hits at 3 per salvo count as 2, and 2
  // hits count as 1.
  if (salvo > 1) n = std::max<int64_t>(n / salvo, 1);
  // A reload of 0 counts as 1, otherwise the weapon would seem to kill in no time. The 64-bit
  // product is capped on return.
  n *= std::max(weapon->GetInt(alternate ? RV_CANNON_ALTERNATE_RELOAD : RV_CANNON_RELOAD), 1);
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// All six entries are cleared first, so the caller can read them even when nobody supplies a
// bonus. Infantry use their own level; other units borrow their crew's, with 1 as the first
// argument instead of 0.
int32_t CUnit::GetShotDamageBonus(int32_t percent[6]) {
  for (int32_t i = 0; i < 6; ++i) percent[i] = 0;
  if (IsClassOf(GetClassID(), CLASS_INFANTRY)) return GetLevelDamageBonus(0, percent);
  return m_pCrew ? m_pCrew->GetLevelDamageBonus(1, percent) : 0;
}
