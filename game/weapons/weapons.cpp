/*
 * Supplies the weapon side of what active objects, units, bombs and designs need, as functions
 * that InstallWeapons places in their hook tables. Most of them go through EachCannon, which
 * visits the cannons in the owner's part list together with their sub-weapons, and gather one
 * result. MountPart and ReplaceWeaponInSlot change the parts themselves and must keep the part
 * list, the carrier links and the item lists in step. The missile makers at the end create a
 * missile, place it, start it and then drop their own reference.
 */
#include "game/weapons/weapons.h"

#include <algorithm>

#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/objects/sub_parts.h"
#include "game/objects/targets.h"
#include "game/objects/unit_share.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/units/bomb_unit.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"

namespace weapons {

CWeaponStatistics g_Statistics;

CCannon* AsCannon(CGameObject* o) {
  return o && IsClassOf(o->GetClassID(), CLASS_CANNON) ? static_cast<CCannon*>(o) : nullptr;
}

// Goes through cannons only, so a cannon riding on a part that is not one is not visited. Special
// weapons are included, and visitors that must leave them out test for that themselves.
template <class F>
void EachCannon(const CActive* owner, F&& visit) {
  if (!owner) return;
  for (int32_t i = 0; i < owner->m_Parts.GetSize(); ++i) {
    CCannon* c = AsCannon(owner->m_Parts[i]);
    if (!c) continue;
    visit(c);
    if (CCannon* sub = c->GetSubWeapon()) visit(sub);
  }
}

CGameObject* GetFirstCannon(const CActive* owner) {
  // Looks at the owner's own parts only; an ordinary sub-weapon under a special weapon is not
  // returned.
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i)
    if (CCannon* c = AsCannon(owner->m_Parts[i]); c && !c->IsSpecialWeapon()) return c;
  return nullptr;
}

int32_t CanAttack(CActive* owner, CStoreable* target) {
  if (!target || target == owner) return 0;
  // Targets that are not active objects count as standing on the ground.
  const int32_t ground = weapon_links::IsActive(target) ? static_cast<CActive*>(target)->IsOnGround() : 1;
  int32_t can = 0;
  EachCannon(owner, [&](CCannon* c) {
    if (!c->IsSpecialWeapon() && (c->RecordInt(RV_CANNON_TARGETS) & (ground ? WEAPON_HITS_GROUND : WEAPON_HITS_AIR))) can = 1;
  });
  return can;
}

void ResetWeapons(CActive* owner) {
  EachCannon(owner, [](CCannon* c) {
    c->StopAttack();
    c->ResetAimCache();
  });
}

int32_t RefillAmmo(CActive* owner, int32_t regaining) {
  int32_t any = 0;
  // The |= has no short cut, so every cannon is refilled even after one has reported a change.
  EachCannon(owner, [&](CCannon* c) { any |= regaining ? c->RefillRegaining() : c->RefillNonRegaining(); });
  return any;
}

int32_t GetAmmo(const CActive* owner, int32_t* capacity) {
  int32_t ammo = 0;
  *capacity = 0;
  EachCannon(owner, [&](CCannon* c) {
    ammo += c->GetAmmo();
    *capacity += c->GetAmmoCapacity();
  });
  return ammo;
}

int32_t NeedsAmmunition(const CActive* owner) {
  int32_t needs = 0;
  EachCannon(owner, [&](CCannon* c) { needs |= c->NeedsResupply(); });
  return needs;
}

int32_t UpgradeCannons(CActive* owner, ParamID missile) {
  // Set when at least one cannon took the upgrade; the others are still asked.
  int32_t any = 0;
  EachCannon(owner, [&](CCannon* c) { any |= c->UpgradeMissile(missile); });
  return any;
}

// Every part and sub-part takes the upgrade of its own table.
int32_t ApplyUpgrade(CActive* owner, ParamID id) {
  int32_t any = 0;
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CGameObject* p = owner->m_Parts[i];
    if (!p || !IsClassOf(p->GetClassID(), CLASS_MOUNTED_PART)) continue;
    CMountedPart* part = static_cast<CMountedPart*>(p);
    any |= part->Upgrade(id);
    if (CMountedPart* sub = part->GetSubPart()) any |= sub->Upgrade(id);
  }
  return any;
}

void MountPart(CActive* owner, CGameObject* made, int32_t slot) {
  if (!made || !IsClassOf(made->GetClassID(), CLASS_MOUNTED_PART)) return;
  CMountedPart* part = static_cast<CMountedPart*>(made);
  // A slot of 0 or more is a mount point of the owner itself. Only the links are set here; the
  // part is not added to m_Parts.
  if (slot >= 0) {
    part->MountOn(owner, owner, slot);
    return;
  }
  // A sub-part rides on the weapon of slot -1 - slot.
  const int32_t carrierSlot = -1 - slot;
  for (int32_t i = 0; i < owner->m_Parts.GetSize(); ++i) {
    CGameObject* p = owner->m_Parts[i];
    if (p && p->GetMountIndex() == carrierSlot && IsClassOf(p->GetClassID(), CLASS_CANNON)) {
      part->MountOn(owner, p, 0);
      // Put at the front because GetSubPart looks at item 0 only.
      static_cast<CMountedPart*>(p)->AddItem(part, 1);
      owner->UpdateParameters();  // equipment carried by the weapon counts too
      return;
    }
  }
}

CGameObject* SubPartOf(const CGameObject* part, int32_t index) {
  const auto* carrier = dynamic_cast<const CMountedPart*>(part);
  if (!carrier) return nullptr;
  for (int32_t i = 0; i < carrier->m_Items.GetSize(); ++i) {
    // The index counts mounted parts, not items: with an effect, part A and part B in the list,
    // index 1 gives part B, since index-- runs only for items that passed the class test.
    CGameObject* item = carrier->m_Items[i];
    if (item && item != part && IsClassOf(item->GetClassID(), CLASS_MOUNTED_PART) && index-- == 0) return item;
  }
  return nullptr;
}

// A design made from an object: the slot a part sits in (a sub-part rides
// on its slot's weapon, in no slot of its own) and the first item it carries.
int32_t DesignPartSlot(const CGameObject* part) {
  const auto* mounted = dynamic_cast<const CMountedPart*>(part);
  // A part whose carrier is not its owner rides on another part, so it has no slot of its own and
  // gives -1.
  if (!mounted || !mounted->GetOwner() || mounted->GetCarrier() != mounted->GetOwner()) return -1;
  return mounted->m_nMountIndex;
}

const CGameObject* DesignFirstCarriedPart(const CGameObject* part) {
  const auto* mounted = dynamic_cast<const CMountedPart*>(part);
  if (!mounted || mounted->m_Items.GetSize() == 0) return nullptr;
  return mounted->m_Items[0];
}

// Puts a new weapon in the slot, a new sub-weapon on the slot's weapon, or both; an id of 0 leaves
// that half alone. The old weapon's sub-part moves to the new one when no new sub-weapon is asked
// for and it fits.
int32_t ReplaceWeaponInSlot(CActive* owner, int32_t slot, ParamID weapon, ParamID subWeapon) {
  if (!owner || slot < 0 || slot > 9) return 0;
  CCannon* old = nullptr;
  for (int32_t i = 0; i < owner->m_Parts.GetSize() && !old; ++i) {
    CCannon* c = AsCannon(owner->m_Parts[i]);
    if (c && c->GetMountIndex() == slot) old = c;
  }
  CCannon* target = old;
  if (weapon) {
    CGameObject* made = CreateObjectFromTemplate(weapon, 0, 0);
    CCannon* fresh = AsCannon(made);
    // The new weapon is made before the old one is touched, so a record that gives no cannon
    // leaves the owner as it was.
    if (!fresh) {
      CRefObject::Release(&made);
      return 0;
    }
    CMountedPart* keep = old ? old->GetSubPart() : nullptr;
    // Holds the sub-part through the change, as RemoveItem and the end of the old weapon may drop
    // the other references to it.
    if (keep) keep->AddRef();
    if (old) {
      // Taken off before the old weapon is detached, so that it doesn't go away with it.
      if (keep) old->RemoveItem(keep);
      old->OnDetach();
      owner->DetachPart(old);
    }
    fresh->MountOn(owner, owner, slot);
    owner->m_Parts.Add(fresh);
    NoteUnitShareChange(owner);
    fresh->SetSideColor(owner->m_nSideColor);
    if (keep) {
      if (!subWeapon && SubPartFits(owner->m_pRecord, fresh->m_pRecord, keep->m_pRecord)) {
        // Needed besides AddItem, because the sub-part's carrier link still points at the old
        // weapon.
        keep->SetCarrier(fresh);
        fresh->AddItem(keep, 1);
      }
      // Gives back the reference taken above; a sub-part that didn't fit is no longer in any item
      // list here.
      keep->Release();
    }
    // The part list now holds the weapon, so the creation reference can go while target stays
    // usable.
    fresh->Release();
    target = fresh;
  }
  if (subWeapon && target) {
    // A weapon has one sub-weapon at item 0, so the present one leaves before the new one is put
    // in front.
    if (CMountedPart* sub = target->GetSubPart()) {
      sub->OnDetach();
      target->RemoveItem(sub);
    }
    CGameObject* made = CreateObjectFromTemplate(subWeapon, 0, 0);
    if (made && IsClassOf(made->GetClassID(), CLASS_MOUNTED_PART)) {
      static_cast<CMountedPart*>(made)->MountOn(owner, target, 0);
      target->AddItem(made, 1);
    }
    CRefObject::Release(&made);
  }
  for (int32_t i = 0; i < owner->m_Parts.GetSize(); ++i)
    if (owner->m_Parts[i] && IsClassOf(owner->m_Parts[i]->GetClassID(), CLASS_MOUNTED_PART))
      static_cast<CMountedPart*>(owner->m_Parts[i])->RefreshMount(1);
  // Runs last, so the owner's values are worked out from the final set of parts.
  owner->UpdateParameters();
  // Tells whether the slot ends up with a cannon, not whether something changed: with both ids 0
  // an occupied slot still gives 1.
  return target ? 1 : 0;
}

void NotifyMissileMissed(CActive* owner, CStoreable* missile) {
  (void)missile;
  EachCannon(owner, [](CCannon* c) {
    // Only ordinary weapons drop their stored aim after a miss, whichever of them fired.
    if (!c->IsSpecialWeapon()) c->ResetAimCache();
  });
}

void OwnerRemoved(CActive* owner, int32_t final) {
  for (int32_t i = 0; owner && i < owner->m_Parts.GetSize(); ++i) {
    CGameObject* p = owner->m_Parts[i];
    if (p && IsClassOf(p->GetClassID(), CLASS_MOUNTED_PART)) static_cast<CMountedPart*>(p)->OnOwnerRemoved(final);
  }
}

// The first cannon's six damage values against a target and their sum.
bool CannonEstimate(CActive* searcher, CActive* target, int32_t* values, int32_t* estimate) {
  (void)target;
  CGameObject* first = GetFirstCannon(searcher);
  // On false neither values nor estimate has been written, so the caller must not read them.
  if (!first) return false;
  const ParamID missile = static_cast<CCannon*>(first)->m_nMissileId;
  int32_t sum = 0;
  for (int32_t i = 0; i < 6; ++i) {
    values[i] = GetParamInt(missile, RV_MISSILE_DAMAGE0 + i);
    // Negative damage stays in values but adds nothing to the sum: 30, -5, 10, 0, 0, 0 gives an
    // estimate of 40.
    sum += std::max(values[i], 0);
  }
  *estimate = sum;
  return true;
}

// Units: any weapon that fires; the first weapon ready (deployed); reset.
int32_t HasUsableWeapon(CActive* unit) {
  int32_t any = 0;
  EachCannon(unit, [&](CCannon* c) { any |= !c->IsSpecialWeapon(); });
  return any;
}

void SetWeaponsTarget(CActive* unit, CStoreable* target, int32_t salvos) {
  EachCannon(unit, [&](CCannon* c) {
    if (c->IsSpecialWeapon()) return;
    // A null target is the order to stop: each ordinary weapon drops the target it was given,
    // while those attacking by their own choice go on.
    if (target) c->SetTarget(target, salvos, 1, 0);
    else c->StopNotAutoAttack();
  });
}

int32_t IsFirstWeaponReady(CActive* unit) {
  CGameObject* first = GetFirstCannon(unit);
  // A unit without an ordinary weapon counts as ready, as does one whose weapon has no deploy
  // request, so neither waits for a deployment that won't come.
  return !first || static_cast<CCannon*>(first)->IsFullyDeployed() || !static_cast<CCannon*>(first)->HasDeployRequest();
}

int32_t WeaponSalvoSize(const CParamRecord* weapon) {
  if (!weapon) return 1;
  switch (weapon->GetInt(RV_CANNON_FIRE_MODE)) {
    // Half the barrels fire together in this mode: 6 give 3 and 5 give 2, while a single barrel
    // gives 0 and is raised to 1.
    case 1: return std::max(weapon->GetInt(RV_CANNON_BARRELS) / 2, 1);
    case 2: return std::max(weapon->GetInt(RV_CANNON_BARRELS), 1);
    default: return 1;
  }
}

int32_t IsMissileBlocked(COwnerPlayer* owner, uint32_t type) {
  CPlayer* p = dynamic_cast<CPlayer*>(owner);
  // The blocking test takes a full id, so the type goes into the upper half: 0x12 becomes
  // 0x00120000.
  return p && p->IsMissileTypeBlocked(static_cast<ParamID>(type) << 16) ? 1 : 0;
}

ParamID CurrentVersion(COwnerPlayer* owner, ParamID id) {
  CPlayer* p = dynamic_cast<CPlayer*>(owner);
  CGamePlayer* g = p ? p->GetGamePlayer() : nullptr;
  ParamID n = g ? g->GetUpgradedId3(id) : id;
  // Falls back to the given id when the upgraded one has no record.
  return GetParamRecord(n) ? n : id;
}

// A bomb's explosion: its own seen mask, its position and direction.
void LaunchBombMissile(CUnit* bomb, ParamID id) {
  if (!bomb || !bomb->m_pWorld) return;
  CMissile* m = AllocMissile(id);
  if (!m) return;
  m->SetSeenMask(bomb->GetSeenMask());
  m->CreatePosition(bomb->m_pWorld, bomb->m_Pos, bomb->m_Dir, 1, 0, 0);
  m->InitMissileFromBombUnit(bomb);
  // Drops the reference from AllocMissile; this function keeps no hold on the missile after
  // starting it.
  m->Release();
}

// An effect whose chain reaches a missile record: the blast where the effect
// stands, with its seen mask.
void MakeEffectMissile(CStoreable* effect, ParamID id) {
  if (!effect || !effect->m_pWorld) return;
  CMissile* m = AllocMissile(id);
  if (!m) return;
  m->SetSeenMask(effect->GetSeenMask());
  m->CreatePosition(effect->m_pWorld, effect->m_Pos, effect->m_Dir, 1, 0, 0);
  // Started as an explosion, since there is no bomb unit to take values from as LaunchBombMissile
  // does.
  m->InitMissileFromExplosion();
  m->Release();
}

}  // namespace weapons

CWeaponStatistics& GetWeaponStatistics() { return weapons::g_Statistics; }

void InstallEquipmentStep();

// Must run before objects use these hooks. The tables for active objects, units and bombs are
// reached by reference, so each assignment takes effect at once.
void InstallWeapons() {
  InstallEquipmentStep();
  CActiveWeaponHooks& a = GetActiveWeaponHooks();
  a.getFirstCannon = weapons::GetFirstCannon;
  a.canAttack = weapons::CanAttack;
  a.resetWeapons = weapons::ResetWeapons;
  a.refillAmmo = weapons::RefillAmmo;
  a.getAmmo = weapons::GetAmmo;
  a.needsAmmunition = weapons::NeedsAmmunition;
  a.upgradeCannons = weapons::UpgradeCannons;
  a.applyUpgrade = weapons::ApplyUpgrade;
  a.replaceWeaponInSlot = weapons::ReplaceWeaponInSlot;
  a.notifyMissileMissed = weapons::NotifyMissileMissed;
  a.mountPart = weapons::MountPart;
  a.ownerRemoved = weapons::OwnerRemoved;
  SetCannonEstimate(weapons::CannonEstimate);
  SetSubPartLookup(weapons::SubPartOf);
  SetEffectMissileMaker(weapons::MakeEffectMissile);
  // This table is copied, changed and set again, so entries other than the two assigned here keep
  // their values.
  CDesignObjectQueries design = GetDesignObjectQueries();
  design.partSlot = weapons::DesignPartSlot;
  design.firstCarriedPart = weapons::DesignFirstCarriedPart;
  SetDesignObjectQueries(design);
  CUnitHooks& u = GetUnitHooks();
  u.hasUsableWeapon = weapons::HasUsableWeapon;
  u.isFirstWeaponReady = weapons::IsFirstWeaponReady;
  // The same function also serves the active object table above, so a change to ResetWeapons
  // reaches both.
  u.resetWeapons = weapons::ResetWeapons;
  u.weaponSalvoSize = weapons::WeaponSalvoSize;
  u.setWeaponsTarget = weapons::SetWeaponsTarget;
  CBombHooks& b = GetBombHooks();
  b.isMissileBlocked = weapons::IsMissileBlocked;
  b.launchMissile = weapons::LaunchBombMissile;
  b.currentVersion = weapons::CurrentVersion;
}
