// Mounted parts of owned objects: fit rules, mounting and detaching, the
// values recomputed from the record and the equipment, and upgrades.
#include <algorithm>
#include <vector>

#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/sub_parts.h"
#include "game/objects/unit_share.h"

namespace parts {

// Stays null until SetSubPartLookup installs a function. Until then GetSubPart returns null and
// UpdateParameters counts top-level parts alone.
SubPartLookup g_SubPart = nullptr;

// Weapon behaviour is plugged in through these function pointers. The CActive wrappers below test
// the pointer first and return 0 or null without it, so objects also work when no weapon code is
// installed.
CActiveWeaponHooks g_WeaponHooks;

// A null record gives false, so callers can pass the result of a failed record lookup straight in.
bool IsMountedPartRecord(const CParamRecord* r) {
  return r && IsClassOf(static_cast<uint32_t>(r->GetInt(RV_CLASS_ID)), CLASS_MOUNTED_PART);
}

// A period taken from equipment: the smallest positive one wins.
void TakePeriod(int8_t* period, int32_t value) {
  // Zero means that no period is set yet, so a positive value replaces it. Starting from 0, values
  // 50, 30 and 40 leave 30; a lone 200 is stored as 127, the most an int8_t holds.
  if (value > 0 && (value < *period || *period == 0)) *period = static_cast<int8_t>(std::min(value, 127));
}

// The sum saturates instead of wrapping: 30000 plus 5000 is stored as 32767, not as a negative
// amount.
void AddAmount(int16_t* amount, int32_t value) {
  *amount = static_cast<int16_t>(std::clamp<int32_t>(*amount + value, INT16_MIN, INT16_MAX));
}

// The sum is formed in 64 bits because two large 32-bit values could overflow before the clamp is
// applied.
void AddMax(int32_t* max, int32_t value) {
  *max = static_cast<int32_t>(std::clamp<int64_t>(int64_t(*max) + value, INT32_MIN, INT32_MAX));
}

// A full pool (at its old maximum) or one above the new maximum follows it.
bool FollowMax(CPool* pool, int32_t oldMax) {
  // When the maximum goes from 100 to 150, a pool at 100 rises to 150 and one at 60 stays at 60;
  // when it drops to 50, both end at 50. An empty pool whose old maximum was 0 also counts as
  // full, so newly gained capacity starts filled.
  if (pool->nValue == oldMax || pool->nValue > pool->nMax) {
    pool->nValue = pool->nMax;
    return true;
  }
  return false;
}

}  // namespace parts

int32_t PartFitsSlot(const CParamRecord* object, const CParamRecord* part, int32_t slot) {
  // The ten slot masks are read as consecutive columns, so a slot outside 0 to 9 would read some
  // other column of the record.
  if (!object || !parts::IsMountedPartRecord(part) || slot < 0 || slot > 9) return 0;
  // Both tests are bit masks where one shared bit is enough: kinds 0x6 and 0x4 match, 0x6 and 0x1
  // do not. The second test uses the mask of this particular slot.
  return (object->GetInt(RV_ACTIVE_PART_KINDS) & part->GetInt(RV_PART_KINDS)) != 0 && (part->GetInt(RV_PART_SLOT_MASK) & object->GetInt(RV_ACTIVE_SLOT_MASK0 + slot)) != 0;
}

int32_t SubPartFits(const CParamRecord* object, const CParamRecord* parent, const CParamRecord* subPart) {
  if (!object || !parent || !subPart) return 0;
  // The kinds are still checked against the carrying object, but the place is checked against the
  // parent part's upgrade mask instead of a slot mask of the object.
  return (object->GetInt(RV_ACTIVE_PART_KINDS) & subPart->GetInt(RV_PART_KINDS)) != 0 && (subPart->GetInt(RV_PART_SLOT_MASK) & parent->GetInt(RV_PART_UPGRADE_MASK)) != 0;
}

int32_t CanMountPart(const CParamRecord* object, ParamID partID, int32_t slot) {
  // Id 0 stands for no part and is refused before the lookup.
  return partID != 0 && PartFitsSlot(object, GetParamRecord(partID), slot);
}

int32_t FindFittingSlot(const CParamRecord* object, ParamID partID, int32_t* slot) {
  // The lowest fitting slot wins. Records alone decide, so a slot that already carries a part can
  // be returned, and *slot is left untouched when nothing fits.
  for (int32_t i = 0; i < 10; ++i)
    if (CanMountPart(object, partID, i)) {
      *slot = i;
      return 1;
    }
  return 0;
}

void ReadDefaultPartPairs(const CParamRecord* record, int32_t pairs[7][2]) {
  // Part and sub part columns are interleaved, hence the step of two: pair 3 reads offset 6 from
  // each base column. A null record yields zeros, which mean no part.
  for (int32_t i = 0; i < 7; ++i) {
    pairs[i][0] = record ? record->GetInt(RV_ACTIVE_DEFAULT_PART0 + 2 * i) : 0;
    pairs[i][1] = record ? record->GetInt(RV_ACTIVE_DEFAULT_SUB_PART0 + 2 * i) : 0;
  }
}

int32_t CActive::CanMountPartInSlot(ParamID partID, int32_t slot) const { return CanMountPart(m_pRecord, partID, slot); }

// The returned pointer is borrowed: the creation reference is given up here and the parts list
// keeps the object alive. Null means that the part does not fit or could not be created.
CGameObject* CActive::CreateMountedPart(ParamID partID, int32_t slot) {
  if (!CanMountPartInSlot(partID, slot)) return nullptr;
  CGameObject* part = CreateObjectFromTemplate(partID, 0, 0);
  if (!part) return nullptr;
  // The mount hook runs before the part enters m_Parts, so it must not expect to find the part in
  // the list.
  if (parts::g_WeaponHooks.mountPart && IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART))
    parts::g_WeaponHooks.mountPart(this, part, slot);
  m_Parts.Add(part);
  NoteUnitShareChange(this);
  part->Release();  // the list holds it
  part->SetSideColor(m_nSideColor);
  part->SetVisualDamage(GetDamageLook(), 0);
  // Has to follow the Add, because the recalculation walks m_Parts and would otherwise miss the
  // new part.
  UpdateParameters();
  ApplyTimedEffect();
  if (part->HasAnimation()) m_nState |= ACTIVE_HAS_ANIMATION;
  return part;
}

// Unlike CreateMountedPart, this neither calls the mount hook nor recomputes the parameters, so a
// caller attaching equipment has to see to both.
void CActive::AttachPart(CGameObject* object) {
  if (!object) return;
  // An object still standing on the map grid is refused; it has to leave the grid before it can be
  // carried.
  if (IsClassOf(object->GetClassID(), CLASS_STOREABLE) && (object->m_nFlags & OBJ_ON_GRID)) return;
  m_Parts.Add(object);
  NoteUnitShareChange(this);
}

void CActive::DetachPart(CGameObject* part) {
  int32_t at = FindPart(part);
  if (at < 0) return;
  // The class is read now because RemoveAt may drop the last reference, after which the part must
  // not be touched.
  bool mounted = IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART);
  if (mounted) part->ReleaseLinks();
  m_Parts.RemoveAt(at);
  NoteUnitShareChange(this);
  if (mounted) UpdateParameters();
}

int32_t CActive::FindPart(const CGameObject* object) const {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] == object) return i;
  return -1;
}

int32_t CActive::FindPartByID(ParamID id) const {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && m_Parts[i]->m_nParamID == id) return i;
  return -1;
}

int32_t CActive::FindLastPartByID(ParamID id) const {
  for (int32_t i = m_Parts.GetSize() - 1; i >= 0; --i)
    if (m_Parts[i] && m_Parts[i]->m_nParamID == id) return i;
  return -1;
}

int32_t CActive::FindPartByType(ParamID id) const {
  // The upper 16 bits of an id are the type and the lower 16 the version, so 0x00120003 matches
  // 0x00120007.
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && (m_Parts[i]->m_nParamID >> 16) == (id >> 16)) return i;
  return -1;
}

// A nonzero argument looks for a reflect pool, zero for a shield pool. Sub parts are not searched,
// although UpdateParameters counts their pools too.
int32_t CActive::FindPoolEquipment(int32_t which) const {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i) {
    const CGameObject* p = m_Parts[i];
    if (p && IsClassOf(p->GetClassID(), CLASS_EQUIPMENT49) && (which ? p->RecordInt(RV_EQUIPMENT_REFLECT) : p->RecordInt(RV_EQUIPMENT_SHIELD)) > 0) return i;
  }
  return -1;
}

int32_t CActive::FindActiveEquipment() const {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i) {
    const CGameObject* p = m_Parts[i];
    if (p && IsClassOf(p->GetClassID(), CLASS_EQUIPMENT29) && (p->RecordInt(RV_EQUIPMENT_FLAGS) & 0x200)) return i;
  }
  return -1;
}

// Rebuilds the values from the record and then adds the equipment, so repeated calls do not
// accumulate and removing a part needs no subtraction. It must run after any change to the parts
// or the record.
void CActive::UpdateParameters() {
  // The old maxima are kept because FollowMax needs them to tell a full pool from a partly drained
  // one.
  const int32_t oldShield = m_Shield.nMax, oldElectronics = m_Electronics.nMax, oldReflect = m_Reflect.nMax;
  int32_t sight = RecordInt(RV_ACTIVE_SIGHT);
  m_HPRegen.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_HP_REGEN_TICKS));
  m_HPRegen.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_HP_REGEN));
  for (int i = 0; i < 3; ++i) m_nArmour[i] = RecordInt(RV_ACTIVE_ARMOUR0 + i);
  m_Shield.nMax = RecordInt(RV_ACTIVE_SHIELD);
  m_Shield.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_SHIELD_TICKS));
  m_Shield.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_SHIELD_REGEN));
  m_Electronics.nMax = RecordInt(RV_ACTIVE_ELECTRONICS);
  m_Electronics.nPeriod = static_cast<int8_t>(RecordInt(RV_ACTIVE_ELECTRONICS_TICKS));
  m_Electronics.nAmount = static_cast<int16_t>(RecordInt(RV_ACTIVE_ELECTRONICS_REGEN));
  // Reflect has no base value in the record; whatever the object has comes from its equipment.
  m_Reflect.nMax = 0;
  m_Reflect.nPeriod = 0;
  m_Reflect.nAmount = 0;
  int32_t bonus = 0;
  // Equipment counts on its own slot and as a part carried by another.
  std::vector<const CGameObject*> equipment;
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i) {
    const CGameObject* top = m_Parts[i];
    if (!top || !IsClassOf(top->GetClassID(), CLASS_MOUNTED_PART)) continue;
    equipment.push_back(top);
    // The lookup is asked for index 0, 1, 2 and so on until it returns null, so it must end its
    // sequence with null. Sub parts of sub parts are not followed.
    for (int32_t k = 0; const CGameObject* sub = GetSubPart(top, k); ++k) equipment.push_back(sub);
  }
  for (const CGameObject* p : equipment) {
    if (!IsClassOf(p->GetClassID(), CLASS_EQUIPMENT49)) continue;
    parts::TakePeriod(&m_HPRegen.nPeriod, p->RecordInt(RV_EQUIPMENT_HP_REGEN_TICKS));
    parts::AddAmount(&m_HPRegen.nAmount, p->RecordInt(RV_EQUIPMENT_HP_REGEN));
    // The cap applies after each addition, so order matters once a value is negative: 90 with +20
    // and then -10 gives 90, in the reverse order 100.
    for (int a = 0; a < 3; ++a) m_nArmour[a] = std::min(m_nArmour[a] + p->RecordInt(RV_EQUIPMENT_ARMOUR0 + a), 100);
    parts::AddMax(&m_Shield.nMax, p->RecordInt(RV_EQUIPMENT_SHIELD));
    parts::TakePeriod(&m_Shield.nPeriod, p->RecordInt(RV_EQUIPMENT_SHIELD_TICKS));
    parts::AddAmount(&m_Shield.nAmount, p->RecordInt(RV_EQUIPMENT_SHIELD_REGEN));
    parts::AddMax(&m_Electronics.nMax, p->RecordInt(RV_EQUIPMENT_ELECTRONICS));
    parts::TakePeriod(&m_Electronics.nPeriod, p->RecordInt(RV_EQUIPMENT_ELECTRONICS_TICKS));
    parts::AddAmount(&m_Electronics.nAmount, p->RecordInt(RV_EQUIPMENT_ELECTRONICS_REGEN));
    parts::AddMax(&m_Reflect.nMax, p->RecordInt(RV_EQUIPMENT_REFLECT));
    parts::TakePeriod(&m_Reflect.nPeriod, p->RecordInt(RV_EQUIPMENT_REFLECT_TICKS));
    parts::AddAmount(&m_Reflect.nAmount, p->RecordInt(RV_EQUIPMENT_REFLECT_REGEN));
    // Sight bonuses do not add up; the largest one counts. With a base of 10 and bonuses 3 and 2
    // the sight is 13, and negative bonuses have no effect.
    bonus = std::max(bonus, p->RecordInt(RV_EQUIPMENT_SIGHT));
  }
  m_nSight = static_cast<int8_t>(std::clamp(sight + bonus, 0, 127));
  // The pools are adjusted after all equipment is counted; doing it inside the loop would cut them
  // to a maximum that is still incomplete.
  parts::FollowMax(&m_Shield, oldShield);
  parts::FollowMax(&m_Electronics, oldElectronics);
  parts::FollowMax(&m_Reflect, oldReflect);
  UpdateRegenerationFlags();
  m_nFlags |= 0x200;
}

void SetSubPartLookup(SubPartLookup lookup) { parts::g_SubPart = lookup; }
CGameObject* GetSubPart(const CGameObject* part, int32_t index) {
  return parts::g_SubPart ? parts::g_SubPart(part, index) : nullptr;
}

ParamID CActive::GetUpgradeTarget(ParamID id) {
  const uint32_t cls = GetClassID();
  const bool versioned = IsClassOf(cls, CLASS_UNIT) || IsClassOf(cls, CLASS_BUILDING);
  // The object's own id takes precedence and the argument serves when that is 0. Without a player,
  // or for other classes, the object's own id comes back and ApplyTemplateUpgrade then changes
  // nothing.
  if (!versioned || !m_pPlayer) return m_nParamID ? m_nParamID : id;
  return m_pPlayer->GetCurrentTypeVersion(m_nParamID ? m_nParamID : id);
}

int32_t CActive::ApplyTemplateUpgrade(ParamID id) {
  if ((id >> 16) != (m_nParamID >> 16)) return 0;
  ParamID target = GetUpgradeTarget(id);
  // Versions only move forward. An object at 0x00050002 can go to 0x00050004, while an equal or
  // lower target, or one without a record, returns 0.
  if (target <= m_nParamID || !GetParamRecord(target)) return 0;
  int32_t oldMax = GetMaxHP();
  ChangeTemplate(target);
  int32_t newMax = GetMaxHP();
  // Full health stays full and damage is kept: when the maximum rises from 300 to 400, 300 becomes
  // 400 but 120 stays 120.
  if (m_nHP == oldMax || m_nHP > newMax) SetHP(newMax);
  UpdateParameters();
  return 1;
}

// --- weapons -----------------------------------------------------------------------

CActiveWeaponHooks& GetActiveWeaponHooks() { return parts::g_WeaponHooks; }

CGameObject* CActive::GetFirstCannon() const {
  return parts::g_WeaponHooks.getFirstCannon ? parts::g_WeaponHooks.getFirstCannon(this) : nullptr;
}

int32_t CActive::CanAttack(CStoreable* target) {
  return parts::g_WeaponHooks.canAttack ? parts::g_WeaponHooks.canAttack(this, target) : 0;
}

void CActive::ResetWeapons() {
  if (parts::g_WeaponHooks.resetWeapons) parts::g_WeaponHooks.resetWeapons(this);
}

int32_t CActive::RefillAmmo() {
  return parts::g_WeaponHooks.refillAmmo ? parts::g_WeaponHooks.refillAmmo(this, 1) : 0;
}

int32_t CActive::RefillAmmo2() {
  return parts::g_WeaponHooks.refillAmmo ? parts::g_WeaponHooks.refillAmmo(this, 0) : 0;
}

int32_t CActive::GetAmmo(int32_t* capacity) const {
  // Cleared first so that the caller reads 0 when no hook is installed. The hook itself always
  // gets a valid pointer, if need be to a local dummy.
  if (capacity) *capacity = 0;
  int32_t unused = 0;
  return parts::g_WeaponHooks.getAmmo ? parts::g_WeaponHooks.getAmmo(this, capacity ? capacity : &unused) : 0;
}

int32_t CActive::GetCountedValue(int32_t* max, int32_t* flag) const {
  // Both pointers must be valid here, since *max and *flag are used without a check. GetAmmo has
  // set *max by the time it is tested.
  const int32_t rounds = GetAmmo(max);
  *flag = *max > 0 ? NeedsAmmunition() : 0;
  return rounds;
}

int32_t CActive::NeedsAmmunition() const {
  return parts::g_WeaponHooks.needsAmmunition ? parts::g_WeaponHooks.needsAmmunition(this) : 0;
}

int32_t CActive::UpgradeCannons(ParamID missile) {
  return parts::g_WeaponHooks.upgradeCannons ? parts::g_WeaponHooks.upgradeCannons(this, missile) : 0;
}

int32_t CActive::ApplyUpgrade(ParamID id) {
  int32_t changed = parts::g_WeaponHooks.applyUpgrade ? parts::g_WeaponHooks.applyUpgrade(this, id) : 0;
  // The hook may have altered parts or the record, so derived values are refreshed when it reports
  // a change.
  if (changed) UpdateParameters();
  return changed;
}

int32_t CActive::ReplaceWeaponInSlot(int32_t slot, ParamID weapon, ParamID subWeapon) {
  return parts::g_WeaponHooks.replaceWeaponInSlot
             ? parts::g_WeaponHooks.replaceWeaponInSlot(this, slot, weapon, subWeapon)
             : 0;
}

void CActive::NotifyMissileMissed(CStoreable* missile) {
  if (parts::g_WeaponHooks.notifyMissileMissed) parts::g_WeaponHooks.notifyMissileMissed(this, missile);
}

void CActive::MountDefaultParts() {
  // Only unit designs read these values; other records use them otherwise.
  if (!IsClassOf(GetClassID(), CLASS_UNIT) || !m_pRecord) return;
  int32_t pairs[7][2];
  ReadDefaultPartPairs(m_pRecord, pairs);
  CDesignParts design;
  // The record supplies seven pairs while a design has ten slots; slots 7 to 9 keep the values
  // CDesignParts starts with.
  for (int32_t slot = 0; slot < 7; ++slot) {
    design.slots[slot][0] = static_cast<ParamID>(pairs[slot][0]);
    design.slots[slot][1] = static_cast<ParamID>(pairs[slot][1]);
  }
  MountDesignParts(design);
}

void CActive::MountDesignParts(const CDesignParts& design) {
  if (!IsClassOf(GetClassID(), CLASS_UNIT)) return;
  // Works on an object without parts only, so a second call does not mount a second set.
  if (m_Parts.GetSize() > 0 || !m_pRecord || !parts::g_WeaponHooks.mountPart) return;
  for (int32_t slot = 0; slot < 10; ++slot) {
    const ParamID part = design.slots[slot][0];
    // A part that does not fit is skipped and the remaining slots are still filled.
    if (!part || !CanMountPartInSlot(part, slot)) continue;
    CGameObject* made = CreateObjectFromTemplate(part, 0, 0);
    if (!made) continue;
    if (!IsClassOf(made->GetClassID(), CLASS_MOUNTED_PART)) {
      made->Release();
      continue;
    }
    parts::g_WeaponHooks.mountPart(this, made, slot);
    m_Parts.Add(made);
    NoteUnitShareChange(this);
    made->SetSideColor(m_nSideColor);
    // The sub part goes to the hook with a negative slot: -1 for slot 0, -4 for slot 3. The offset
    // of one keeps slot 0 distinct from its own sub part.
    if (const ParamID sub = design.slots[slot][1]) {
      CGameObject* subPart = CreateObjectFromTemplate(sub, 0, 0);
      if (subPart && IsClassOf(subPart->GetClassID(), CLASS_MOUNTED_PART) &&
          SubPartFits(m_pRecord, made->m_pRecord, subPart->m_pRecord))
        parts::g_WeaponHooks.mountPart(this, subPart, -1 - slot);  // on the slot's weapon
      // The creation reference is dropped whether or not the sub part was mounted, so whoever
      // keeps it needs a reference of its own.
      CRefObject::Release(&subPart);
    }
    made->Release();
  }
  // One recalculation after the loop covers all parts, including sub parts the lookup can now
  // find.
  UpdateParameters();
}
