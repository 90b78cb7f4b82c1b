/*
 * Walks an owner's part list to answer questions about, or give orders to, its weapons and
 * equipment as a group. Each walk looks at a part and at most its first sub-part, and a null owner
 * simply gives the empty result. Target orders leave special weapons out, while the regain step
 * includes them.
 */
#include "game/weapons/weapon_queries.h"

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/weapons/cannon.h"
#include "game/weapons/mounted_part.h"

namespace weapon_queries {

CCannon* AsCannon(CGameObject* o) {
  return o && IsClassOf(o->GetClassID(), CLASS_CANNON) ? static_cast<CCannon*>(o) : nullptr;
}

// Every ordinary weapon and its first sub-part when that is an ordinary
// weapon.
template <class F>
void EachOrdinaryWeapon(CActive* owner, F&& visit) {
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CCannon* c = AsCannon(owner->m_Parts[i]);
    // Skipping a special weapon skips its sub-weapon too.
    if (!c || c->IsSpecialWeapon()) continue;
    visit(c);
    if (CCannon* sub = c->GetSubWeapon(); sub && !sub->IsSpecialWeapon()) visit(sub);
  }
}

}  // namespace weapon_queries

CGameObject* GetFirstSpecialWeapon(const CActive* owner) {
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CGameObject* p = owner->m_Parts[i];
    if (CCannon* c = weapon_queries::AsCannon(p); c && c->IsSpecialWeapon()) return c;
    // Any mounted part may carry the special weapon as its first item, not only a cannon; the part
    // itself is tested before its sub-part.
    if (!p || !IsClassOf(p->GetClassID(), CLASS_MOUNTED_PART)) continue;
    CCannon* sub = weapon_queries::AsCannon(static_cast<CMountedPart*>(p)->GetSubPart());
    if (sub && sub->IsSpecialWeapon()) return sub;
  }
  return nullptr;
}

void CancelWeaponTargets(CActive* owner) {
  weapon_queries::EachOrdinaryWeapon(owner, [](CCannon* c) { c->StopNotAutoAttack(); });
}

void ClearWeaponTargetPoints(CActive* owner) {
  weapon_queries::EachOrdinaryWeapon(owner, [](CCannon* c) {
    // A point with x and y both 0 counts as no point, so only a cannon with no target object and a
    // point set is stopped.
    if (!c->m_pTarget && (c->m_TargetPoint.x || c->m_TargetPoint.y)) c->StopAttack();
  });
}

void ReloadWeapons(CActive* owner) {
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CCannon* c = weapon_queries::AsCannon(owner->m_Parts[i]);
    if (!c) continue;
    c->RegainAmmo();
    if (CCannon* sub = c->GetSubWeapon()) sub->RegainAmmo();
  }
}

int32_t IsDamageReductionShown(const CActive* owner) {
  if (!owner || !owner->HasEffect(EFFECT_DAMAGE_REDUCTION)) return 0;
  for (int32_t i = 0; i < owner->m_Parts.GetSize(); ++i) {
    CCannon* c = weapon_queries::AsCannon(owner->m_Parts[i]);
    if (!c) continue;
    // One weapon or sub-weapon with a regain time above 0 is enough; special weapons count as
    // well.
    if (c->RecordInt(RV_CANNON_AMMO_TICKS) > 0) return 1;
    if (CCannon* sub = c->GetSubWeapon(); sub && sub->RecordInt(RV_CANNON_AMMO_TICKS) > 0) return 1;
  }
  return 0;
}

int32_t IsWeaponModifierShown(const CActive* owner) {
  return owner && owner->HasEffect(EFFECT_WEAPON_MODIFIER) && owner->GetFirstCannon() ? 1 : 0;
}

int32_t FindRangeEquipment(const CActive* owner, int32_t* range) {
  // Cleared first so that a caller who ignores the -1 still reads a range of 0. The pointer may be
  // null when only the index is wanted.
  if (range) *range = 0;
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    const CGameObject* p = owner->m_Parts[i];
    if (!p || !IsClassOf(p->GetClassID(), CLASS_EQUIPMENT29) || !(p->RecordInt(RV_EQUIPMENT_FLAGS) & 0x4)) continue;
    if (range) *range = p->RecordInt(RV_EQUIPMENT_SHOWN_RANGE);
    return i;
  }
  return -1;
}
