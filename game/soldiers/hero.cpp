// The hero: a soldier with an inventory of artefacts and mines, automatic
// use of regeneration artefacts, mounted weapon artefacts and mine laying.
#include <algorithm>
#include <cmath>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/soldiers/infantry.h"
#include "game/units/unit_place.h"
#include "game/weapons/cannon.h"

namespace hero {

// Written between the soldier's data and the hero's own fields. Load has to read it even though it
// uses nothing from it, or every later field would be read from the wrong place.
constexpr uint32_t kMarker = 0x01014948;

// Decides from the item's record alone, so it works for inventory entries, which are bare ids with
// no object behind them. Id 0 is turned down before any record is looked up.
bool IsWeaponArtefact(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, RV_CLASS_ID)), CLASS_WEAPON_ARTEFACT);
}

// Mounted parts only: attached effects live among the parts too.
bool IsMountedPart(const CGameObject* part) { return part && IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART); }

// The mounted part that came from an artefact (its record's value 16).
ParamID PartArtefact(const CGameObject* part) {
  // Zero stands for two cases: not a mounted part at all (null included), or a mounted part whose
  // record names no artefact. UseItem discards a replaced part that gives 0, and the moving and
  // dropping methods refuse it.
  return IsMountedPart(part) ? static_cast<ParamID>(part->RecordInt(RV_PART_SHOWN_AS)) : 0;
}

// The product is taken in 64 bits so large values can't overflow, and the result is cut down: 41
// of 200 gives 20 and still passes a "<= 20" test. A maximum of 0 or less gives 101, above the
// limits in AutoUse, so a unit without that value never counts as being low on it.
int32_t Percent(int32_t value, int32_t maximum) {
  return maximum > 0 ? static_cast<int32_t>(int64_t(value) * 100 / maximum) : 101;
}

}  // namespace hero

// --- saved form ----------------------------------------------------------------------------

void CHero::Save(CStream* stream) {
  // The order and width of these writes form the saved format. Load reads them back one for one,
  // so a field added here needs its read at the same place there.
  CInfantry::Save(stream);
  stream->WriteU32(hero::kMarker);
  stream->WriteU32(static_cast<uint32_t>(m_arrInventory.GetSize()));
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) WriteParamID(stream, m_arrInventory[i]);
  stream->WriteU32(static_cast<uint32_t>(m_nAutoUse));
  stream->WriteU32(static_cast<uint32_t>(m_nAutoWeapon));
  WriteParamID(stream, m_nMineType);
  stream->WriteU32(static_cast<uint32_t>(m_nMineRadius));
  stream->WriteU16(m_MinePoint.x);
  stream->WriteU16(m_MinePoint.y);
  stream->WriteU16(m_MinePoint.z);
}

void CHero::Load(CStream* stream) {
  CInfantry::Load(stream);
  // A soldier part that failed to load leaves the hero's own fields as they were.
  if (stream->m_State != STREAM_OK) return;
  uint32_t marker = 0, count = 0;
  stream->ReadU32(&marker);
  stream->ReadU32(&count);
  m_arrInventory.RemoveAll();
  // Each entry takes at least its name's length word: a count beyond the
  // data left is damaged.
  for (uint32_t i = 0; i < count && stream->m_State == STREAM_OK; ++i) {
    const ParamID id = ReadParamID(stream);
    // Zero ids are dropped, so the list can end up shorter than the stored count.
    if (stream->m_State == STREAM_OK && id) m_arrInventory.Add(id);
  }
  stream->ReadI32(&m_nAutoUse);
  stream->ReadI32(&m_nAutoWeapon);
  m_nMineType = ReadParamID(stream);
  stream->ReadI32(&m_nMineRadius);
  stream->ReadU16(&m_MinePoint.x);
  stream->ReadU16(&m_MinePoint.y);
  stream->ReadU16(&m_MinePoint.z);
  // The radius is added into the reach and ring distances of the mine methods, so a negative one
  // is treated as damaged data.
  if (stream->m_State == STREAM_OK && m_nMineRadius < 0) stream->m_State = STREAM_ERROR;
}

void CHero::HashState(CStateHash& hash) const {
  CInfantry::HashState(hash);
  hash.AddI32(m_arrInventory.GetSize());
  // Entries are hashed in list order because the order matters to play: UseFirstWithEffect and
  // OnAttackPoint take the first entry that fits. Two heroes with the same items in a different
  // order therefore hash differently.
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) hash.AddU32(m_arrInventory[i]);
  // The 16-bit coordinates are widened to 32 bits here, so the array has no padding and the hash
  // covers only defined bytes. Changing the order of these words changes the hash.
  const int32_t words[] = {m_nAutoUse, m_nAutoWeapon, static_cast<int32_t>(m_nMineType), m_nMineRadius,
                           m_MinePoint.x, m_MinePoint.y, m_MinePoint.z};
  hash.AddBytes(words, sizeof(words));
}

// --- the inventory ------------------------------------------------------------------------------

int32_t CHero::IsArtefactRecord(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, RV_CLASS_ID)), CLASS_ARTEFACT);
}

int32_t CHero::IsMineRecord(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, RV_CLASS_ID)), CLASS_MINE);
}

// The number of inventory places an item takes. The column depends on the kind of item, and a
// record that is neither artefact nor mine takes none.
int32_t CHero::ItemPlaces(ParamID item) {
  if (IsArtefactRecord(item)) return GetParamInt(item, RV_ARTEFACT_PLACES);
  if (IsMineRecord(item)) return GetParamInt(item, RV_MINE_PLACES);
  return 0;
}

int32_t CHero::GetInventorySize() {
  // The level bonus is read only for a hero with a player. The sum is made in 64 bits and then
  // clamped, so a base of 6 with a bonus of -8 gives 0 places rather than a negative size.
  const int64_t n = int64_t(RecordInt(RV_HERO_INVENTORY)) + (m_pPlayer ? LevelValue(RV_LEVEL_INVENTORY_BONUS) : 0);
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

int32_t CHero::GetUsedPlaces() {
  int64_t used = 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) used += ItemPlaces(m_arrInventory[i]);
  // Mounted weapons that came from an artefact still take up places. With items of 2 and 3 places
  // and a mounted weapon of 4, the hero uses 9. Moving a weapon between mount and inventory thus
  // leaves the sum unchanged, which is why those moves make no room check.
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (ParamID a = hero::PartArtefact(m_Parts[i])) used += GetParamInt(a, RV_ARTEFACT_PLACES);
  return static_cast<int32_t>(std::clamp<int64_t>(used, INT32_MIN, INT32_MAX));
}

// Returns 1 once the item was accepted, which doesn't mean it is still in the list: an artefact
// may be used up by AutoUse or mounted before the call returns. With force the room check is
// skipped, but the item must still be an artefact or a mine.
int32_t CHero::AddToInventory(ParamID item, int32_t force) {
  if (!IsArtefactRecord(item) && !IsMineRecord(item)) return 0;
  if (!force && !HasRoomFor(ItemPlaces(item))) return 0;
  m_arrInventory.Add(item);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  if (IsArtefactRecord(item)) {
    AutoUse(0);
    if (hero::IsWeaponArtefact(item)) {
      // A weapon artefact whose slot is empty becomes the weapon at once.
      const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
      bool free = false;
      for (int32_t slot = 0; slot < 10 && part && !free; ++slot) {
        // A slot suits the part when its mask is not zero and shares a bit with the part's mask: a
        // part mask of 6 fits a slot mask of 2 but not one of 8. The same test appears in
        // CanUseItem and UseItem, and the three have to agree.
        if (!RecordInt(RV_ACTIVE_SLOT_MASK0 + slot) || !(GetParamInt(part, RV_PART_SLOT_MASK) & RecordInt(RV_ACTIVE_SLOT_MASK0 + slot))) continue;
        free = true;
        for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
          if (m_Parts[i] && m_Parts[i]->GetMountIndex() == slot) free = false;
      }
      // Only an empty slot leads to mounting here, so picking up a weapon never pushes out one
      // that is already mounted.
      if (free) UseItem(item, 0);
    }
  }
  return 1;
}

// Takes away one copy per call, the first match in the list. A mounted weapon is touched only when
// includeMounted is set and the list holds no copy.
int32_t CHero::RemoveFromInventory(ParamID item, int32_t includeMounted) {
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i)
    if (m_arrInventory[i] == item) {
      m_arrInventory.RemoveAt(i);
      m_nFlags |= UNIT_DISPLAY_CHANGED;
      return 1;
    }
  if (!includeMounted || !hero::IsWeaponArtefact(item)) return 0;
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && hero::PartArtefact(m_Parts[i]) == item) {
      DetachPart(m_Parts[i]);
      m_nFlags |= UNIT_DISPLAY_CHANGED;
      return 1;
    }
  return 0;
}

// With includeMounted, weapons mounted from this artefact are counted too. UseItem and the
// dropping code pass 0, since they need a copy that lies in the list itself.
int32_t CHero::CountInInventory(ParamID item, int32_t includeMounted) {
  int32_t n = 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) n += m_arrInventory[i] == item;
  if (includeMounted)
    for (int32_t i = 0; i < m_Parts.GetSize(); ++i) n += m_Parts[i] && hero::PartArtefact(m_Parts[i]) == item;
  return n;
}

int32_t CHero::CanUseItem(ParamID item) {
  if (hero::IsWeaponArtefact(item)) {
    const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
    // Asks only whether some slot could take the part, whether or not it is occupied. UseItem can
    // still refuse when the part in the way may not be exchanged at the moment.
    for (int32_t slot = 0; slot < 10 && part; ++slot)
      if (RecordInt(RV_ACTIVE_SLOT_MASK0 + slot) && (GetParamInt(part, RV_PART_SLOT_MASK) & RecordInt(RV_ACTIVE_SLOT_MASK0 + slot))) return 1;
    return 0;
  }
  if (IsArtefactRecord(item)) return 1;
  // Mines depend on bit 0 of the hero's flags. UseItem does nothing for them: they are laid
  // through REQUEST_PUT_MINE and the mine states.
  if (IsMineRecord(item)) return (RecordInt(RV_HERO_FLAGS) & 1) ? 1 : 0;
  return 0;
}

// Replaces the whole list as given, with no room check, no automatic use and no mounting. The list
// passed in must not be the hero's own, because that is emptied before the copy starts.
void CHero::SetInventory(const CArray<ParamID>& items) {
  m_arrInventory.RemoveAll();
  for (int32_t i = 0; i < items.GetSize(); ++i) m_arrInventory.Add(items[i]);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
}

int32_t CHero::TakeArtefact(CStoreable* artefact) {
  if (!artefact) return 0;
  if (HasInventory()) return AddToInventory(artefact->m_nParamID, 0);
  // A hero without an inventory can't store the artefact, so its effect is applied on the spot and
  // the result tells whether it took.
  return ApplyArtefact(artefact->m_nParamID, this);
}

// Needs a copy in the list; one that is only mounted doesn't count. A weapon artefact is mounted,
// any other artefact is applied. The result is 0 when nothing happened, and the item then stays in
// the inventory.
int32_t CHero::UseItem(ParamID item, int32_t withEffect) {
  if (!CountInInventory(item, 0)) return 0;
  if (hero::IsWeaponArtefact(item)) {
    const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
    if (!part) return 0;
    int32_t chosen = -1;
    CGameObject* occupant = nullptr;
    // Looks for the first suitable empty slot and falls back on the first occupied one whose part
    // may be exchanged. If slot 0 is occupied and slot 2 is free, slot 2 is chosen and the weapon
    // in slot 0 stays mounted.
    for (int32_t slot = 0; slot < 10; ++slot) {
      if (!RecordInt(RV_ACTIVE_SLOT_MASK0 + slot) || !(GetParamInt(part, RV_PART_SLOT_MASK) & RecordInt(RV_ACTIVE_SLOT_MASK0 + slot))) continue;
      CGameObject* here = nullptr;
      for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
        if (hero::IsMountedPart(m_Parts[i]) && m_Parts[i]->GetMountIndex() == slot) here = m_Parts[i];
      // A part that may not be exchanged for this one gives way to the next slot.
      if (here && !IsPartExchangeable(here, part)) continue;
      // The first candidate is taken as it comes; after that only an empty slot can replace an
      // occupied choice. The search ends at an empty slot, as nothing later could be better.
      if (chosen < 0 || (occupant && !here)) chosen = slot, occupant = here;
      if (!here) break;
    }
    if (chosen < 0) return 0;
    CStoreable* keptTarget = nullptr;
    if (occupant) {
      CCannon* c = dynamic_cast<CCannon*>(occupant);
      if (c && c == GetWeapon() && c->m_pTarget) {
        keptTarget = c->m_pTarget;
        // The hero's own reference keeps the target alive while the cannon that holds it is
        // detached. It is given back below once the new weapon has been told the target.
        keptTarget->AddRef();
      }
      // The weapon goes back into the inventory when it came from an
      // artefact; a weapon of the hero's design is discarded.
      const ParamID back = hero::PartArtefact(occupant);
      DetachPart(occupant);
      // Added directly rather than through AddToInventory: the weapon's places were already
      // counted while it was mounted, and AddToInventory could start using or mounting items in
      // the middle of this exchange.
      if (back) m_arrInventory.Add(back);
    }
    RemoveFromInventory(item, 0);
    CreateMountedPart(part, chosen);
    m_nFlags |= UNIT_DISPLAY_CHANGED;
    if (withEffect) CreateUseEffect(item);
    if (keptTarget) {
      // The new part need not be a cannon, so there may be no weapon to hand the target to. The
      // reference is released either way.
      if (CCannon* w = GetWeapon()) w->SetTarget(keptTarget, -1, 0, 0);
      keptTarget->Release();
    }
    return 1;
  }
  if (IsArtefactRecord(item)) {
    // The artefact leaves the inventory only after it took effect; a refused one is kept for
    // later.
    if (!ApplyArtefact(item, this)) return 0;
    RemoveFromInventory(item, 0);
    if (withEffect) CreateUseEffect(item);
    return 1;
  }
  return 0;
}

int32_t CHero::UseFirstWithEffect(int32_t flag, int32_t withEffect) {
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) {
    const ParamID item = m_arrInventory[i];
    // Weapon artefacts are left out by name because they can pass the artefact test as well, and
    // an automatic use must not swap the hero's weapon.
    if (IsArtefactRecord(item) && !hero::IsWeaponArtefact(item) && (GetParamInt(item, RV_ARTEFACT_FLAGS) & flag))
      return UseItem(item, withEffect);
  }
  return 0;
}

int32_t CHero::SetAutoSwitch(int32_t bit, int32_t on) {
  if (on)
    m_nAutoUse |= bit;
  else
    m_nAutoUse &= ~bit;
  // Switching a mode on checks the hero at once, so one who is already hurt needn't wait for the
  // next hit. The check covers all modes that are on, not just this bit.
  if (on) AutoUse(1);
  return 1;
}

// Called after events that can change what is needed: a hit, entering a vehicle, a new item or a
// mode switched on. The flags 4, 2 and 8 passed on pick artefacts by their record's flags, for hit
// points and mind, vehicle hit points and shield.
void CHero::AutoUse(int32_t withEffect) {
  // Either value at 20 percent or less is enough. With 50 of 240 hit points Percent gives 20 and
  // the hero counts as hurt; with 51 it gives 21 and he doesn't.
  const bool hurt = hero::Percent(m_nHP, GetMaxHP()) <= 20 || hero::Percent(m_nMind, GetMaxMind()) <= 20;
  if (m_nFlags & UNIT_CARRIED) {
    if ((m_nAutoUse & HERO_AUTO_HP_MIND) && hurt) UseFirstWithEffect(4, withEffect);
    // While carried, the vehicle's hit points and shield are watched instead of the hero's own
    // shield, with a lower limit of 10 percent. A carrier that is no unit gets no help.
    CUnit* v = dynamic_cast<CUnit*>(m_pCarrier);
    if (!v) return;
    if ((m_nAutoUse & HERO_AUTO_VEHICLE_HP) && hero::Percent(v->m_nHP, v->GetMaxHP()) <= 10)
      UseFirstWithEffect(2, withEffect);
    if ((m_nAutoUse & HERO_AUTO_SHIELD) && hero::Percent(v->GetShield(), v->GetMaxShield()) <= 10)
      UseFirstWithEffect(8, withEffect);
    return;
  }
  if ((m_nAutoUse & HERO_AUTO_HP_MIND) && hurt) UseFirstWithEffect(4, withEffect);
  if ((m_nAutoUse & HERO_AUTO_SHIELD) && GetMaxShield() > 0 && hero::Percent(GetShield(), GetMaxShield()) <= 20)
    UseFirstWithEffect(8, withEffect);
}

int32_t CHero::HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
  // Damage of 29 against a mind of 30 goes through in full, and AutoUse then looks at what is
  // left. From 30 on, AutoUse runs first and the soldier's code gets the hit with a damage of 0.
  if (damage < m_nMind) {
    const int32_t r = CInfantry::HitMind(missile, damage, a, b);
    AutoUse(1);
    return r;
  }
  AutoUse(1);
  return CInfantry::HitMind(missile, 0, a, b);
}

void CHero::HitHP(int32_t amount, int32_t second) {
  CInfantry::HitHP(amount, second);
  // Runs after the hit so that the check sees the reduced hit points, and only for a hero who is
  // still alive, as the dead use nothing.
  if (m_nHP > 0) AutoUse(1);
}

void CHero::EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) {
  CInfantry::EnterCarrierAt(carrier, slot, stopAttack);
  // From here on AutoUse watches the vehicle, which may already be damaged when the hero gets in,
  // so it is checked right away.
  if (dynamic_cast<CUnit*>(carrier)) AutoUse(1);
}

// A carried hero carries out inventory orders here at once. The order is ended whether or not it
// had an effect, and the caller gets 1. The range test relies on the inventory commands being
// numbered without a gap between the two named ones.
int32_t CHero::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  // A dying hero uses nothing; it ends the order as every carried soldier.
  if (order && order->m_nType >= eCommandUseRegenerateInfantryHPMindFromInventory &&
      order->m_nType <= eCommandDropEquipment && (m_nFlags & UNIT_CARRIED) && !(m_nFlags & INFANTRY_DYING)) {
    CarryOutInventoryOrder(*order);
    EndCommand(order);
    return 1;
  }
  return CInfantry::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CHero::CarryOutInventoryOrder(const CCommand& order) {
  const ParamID id = order.m_ParamIDs[0];
  switch (order.m_nType) {
    case eCommandUseRegenerateInfantryHPMindFromInventory: return UseRegenerateInfantryHPMind();
    case eCommandUseRegenerateUnitHPFromInventory: return UseRegenerateUnitHP();
    case eCommandUseRegenerateShieldFromInventory: return UseRegenerateShield();
    case eCommandSetUseRegenerateInfantryHPMindFromInventoryAutoMode:
      return SetUseRegenerateInfantryHPMindAutoMode(order.m_nParam);
    case eCommandSetUseRegenerateUnitHPFromInventoryAutoMode: return SetUseRegenerateUnitHPAutoMode(order.m_nParam);
    case eCommandSetUseRegenerateShieldFromInventoryAutoMode: return SetUseRegenerateShieldAutoMode(order.m_nParam);
    case eCommandUseObjectFromInventory: return UseObjectFromInventory(id);
    case eCommandMoveEquipmentToInventory: return MoveEquipmentToInventory(id);
    case eCommandDropObjectFromInventory: return DropObjectFromInventory(id);
    case eCommandDropEquipment: return DropEquipment(id);
    default: return 0;
  }
}

// Tells whether some cannon in the inventory could hit a target on the given layer even if the
// mounted weapon can't. It answers 0 while automatic weapon choice is off, since then
// OnAttackObject would not mount that cannon.
int32_t CHero::InventoryWeaponHits(int32_t layer) {
  if (!m_nAutoWeapon) return 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) {
    const ParamID item = m_arrInventory[i];
    if (!hero::IsWeaponArtefact(item)) continue;
    const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
    // The class is checked first because the target mask has a meaning only in a cannon's record.
    if (part && IsClassOf(static_cast<uint32_t>(GetParamInt(part, RV_CLASS_ID)), CLASS_CANNON) &&
        (GetParamInt(part, RV_CANNON_TARGETS) & layer))
      return 1;
  }
  return 0;
}

void CHero::CreateUseEffect(ParamID artefact) {
  const ParamID id = static_cast<ParamID>(GetParamInt(artefact, RV_STOREABLE_EFFECT));
  if (!id || !WasDrawnRecently()) return;
  // At the vehicle the hero sits in on the map, else at the hero.
  CStoreable* at = this;
  // If the hero is carried and neither the vehicle nor the hero is on the map, there is no place
  // for the effect and none is made.
  if (CUnit* v = dynamic_cast<CUnit*>(GetCarrier()); v && (m_nFlags & UNIT_CARRIED) && (v->m_nFlags & OBJ_ON_GRID))
    at = v;
  else if (!(m_nFlags & OBJ_ON_GRID))
    return;
  SpawnEffectOrMissile(at, id);
}

int32_t CHero::IsCommandAvailable(int32_t type, int32_t* out) {
  // The first test covers a run of command numbers, so a command inserted between those two will
  // need an inventory as well.
  if ((type >= eCommandShowHeroInventoryDialog && type <= eCommandDropEquipment) ||
      type == eCommandSetAutoSelectHeroWeaponMode || type == eCommandPickUpMineFromPoint ||
      type == eCommandExplodeRemoteMineFromPoint)
    return HasInventory();
  if (type == eCommandPutMineInPoint || type == eCommandPutTimeMineInPoint) {
    for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i)
      if (IsMineRecord(m_arrInventory[i]) &&
          ((GetParamInt(m_arrInventory[i], RV_MINE_TIMER) > 0) == (type == eCommandPutTimeMineInPoint)))
        return 1;
    return 0;
  }
  return CInfantry::IsCommandAvailable(type, out);
}

// --- mines ------------------------------------------------------------------------------

ParamID CHero::NextMineType(ParamID current, int32_t timed) {
  auto wanted = [&](ParamID id) { return IsMineRecord(id) && ((GetParamInt(id, RV_MINE_TIMER) > 0) == (timed != 0)); };
  const int32_t n = m_arrInventory.GetSize();
  ParamID first = 0;
  int32_t at = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (!wanted(m_arrInventory[i])) continue;
    if (!first) first = m_arrInventory[i];
    // Remembers the first place of the current type; later copies of it must not move the starting
    // point.
    if (at < 0 && m_arrInventory[i] == current) at = i;
  }
  if (!current || at < 0) return first;
  for (int32_t i = at + 1; i < n; ++i) {
    const ParamID id = m_arrInventory[i];
    if (!wanted(id) || id == current) continue;
    bool before = false;
    // A type that already stands before the current one has had its turn, so it is passed over.
    // From B in A A B A C, the later A is skipped this way and C is returned.
    for (int32_t j = 0; j < at; ++j) before = before || m_arrInventory[j] == id;
    if (!before) return id;
  }
  // Nothing new follows, so the round starts again at the front. If the current type is the only
  // one of its kind, the last line returns it once more.
  for (int32_t i = 0; i < at; ++i)
    if (wanted(m_arrInventory[i]) && m_arrInventory[i] != current) return m_arrInventory[i];
  return first;
}

void CHero::SetMineType(ParamID type) {
  m_nMineType = type;
  const CModelDesc* model = nullptr;
  if (type && GetGameServices().visual) {
    const CParamRecord* r = GetParamRecord(type);
    const char* file = r ? r->GetString(1) : nullptr;
    if (file) model = GetGameServices().visual->FindModel(file);
  }
  const int32_t extent = GetVisualExtent(model);
  // The radius comes from the model's extent, with 64, a quarter of a cell, when no usable extent
  // is known. Without a type it is 0. CanPutMineAt, IsInPutMineReach and GetPutMinePoint build on
  // it, so the type should be changed through here.
  m_nMineRadius = type ? (extent > 0 ? extent : 64) : 0;
}

int32_t CHero::CanPutMineAt(int32_t x, int32_t y, ParamID type, int32_t radius) {
  if (!m_pWorld || !CountInInventory(type, 0) || !type) return 0;
  // Positions count 256 units to a cell: on a map 100 cells wide, x may run from 0 to 25599.
  if (x < 0 || y < 0 || x >= m_pWorld->GetWidthInCells() * 256 || y >= m_pWorld->GetHeightInCells() * 256) return 0;
  // The hero is passed as an exception, so he doesn't block the spot himself.
  CStoreable* self = this;
  return IsPlaceFreeForObject(m_pWorld, x, y, radius, nullptr, 0, 0, 0, &self, 1);
}

int32_t CHero::IsInPutMineReach(int32_t x, int32_t y) {
  // The hero needn't touch the spot; a gap of 32 units beyond both radii is allowed. A mine radius
  // of 64 and a hero radius of 50 give a reach of 146.
  return Distance2D(x - m_Pos.x, y - m_Pos.y) <= m_nMineRadius + m_nRadius + 32;
}

CStoreable* CHero::FindSeenMineAt(int32_t x, int32_t y) {
  if (!m_pWorld || x < 0 || y < 0) return nullptr;
  CPosition p;
  // Coordinates are capped before the cast to 16 bits. Otherwise 65600 would wrap to 64 and find a
  // mine at the other side of the map.
  p.x = static_cast<uint16_t>(std::min(x, 0xFFFF)), p.y = static_cast<uint16_t>(std::min(y, 0xFFFF));
  return FindVisibleMineAt(m_pWorld, p, GetOwnerVisionMask());
}

// Mine requests are taken up only from the idle state. Any request that arrives during mine work
// first makes the hero stand up and stays pending; the result 0 says it hasn't been taken yet.
int32_t CHero::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  if (k != REQUEST_PUT_MINE && k != REQUEST_PICK_UP_MINE) {
    if (k && m_nUnitState >= STATE_MINE_BEND && m_nUnitState <= STATE_PICK_STAND) {
      CancelMineState();
      return 0;
    }
    return CInfantry::ProcessRequest();
  }
  if (m_nUnitState != STATE_IDLE && !(m_nUnitState >= STATE_MINE_BEND && m_nUnitState <= STATE_PICK_STAND))
    return CInfantry::ProcessRequest();
  if (m_nUnitState != STATE_IDLE) {
    CancelMineState();
    return 0;
  }
  CUnitRequest r;
  TakePendingRequest(&r);
  // Mine work goes by coordinates alone, so the reference to a target that came with the request
  // is given back at once.
  CRefObject::Release(&r.pTarget);
  if (k == REQUEST_PUT_MINE) {
    // Type, room on the ground and distance are checked again now, since things may have changed
    // since the request was posted. If a check fails, the request is used up all the same and the
    // hero goes idle.
    if (CanPutMineAt(r.nX, r.nY, m_nMineType, m_nMineRadius) && m_nMovementKind == MOVEMENT_GROUND &&
        IsInPutMineReach(r.nX, r.nY)) {
      m_MinePoint.x = static_cast<uint16_t>(r.nX), m_MinePoint.y = static_cast<uint16_t>(r.nY);
      StartAnimation(56);
      SetState(STATE_MINE_BEND);
    } else {
      SetState(STATE_IDLE);
    }
    return 1;
  }
  CStoreable* mine = FindSeenMineAt(r.nX, r.nY);
  const bool fits = mine && HasRoomFor(ItemPlaces(mine->m_nParamID));
  // The distance is measured to the requested point, with the pick radius of the mine found there
  // in place of the radius of the mine type to be laid.
  const bool reach = mine && Distance2D(r.nX - m_Pos.x, r.nY - m_Pos.y) <= GetPickRadius(mine) + m_nRadius + 32;
  if (fits && reach && m_nMovementKind == MOVEMENT_GROUND) {
    // Only the point is kept, not the mine. StepMineState looks for the mine again once the hero
    // has bent down, so one that has vanished meanwhile does no harm.
    m_MinePoint.x = static_cast<uint16_t>(r.nX), m_MinePoint.y = static_cast<uint16_t>(r.nY);
    StartAnimation(56);
    SetState(STATE_PICK_BEND);
  } else {
    SetState(STATE_IDLE);
  }
  return 1;
}

// Goes straight to the matching standing state with its animation set to the last frame, so the
// hero is soon idle again. Cancelled while bending, the mine is not laid and stays in the
// inventory, because the step that lays it is skipped.
void CHero::CancelMineState() {
  switch (m_nUnitState) {
    case STATE_MINE_BEND:
    case STATE_MINE_LAID:
      m_nMineType = 0;
      StartAnimation(58);
      SetAnimationValue(m_nLastFrame);
      SetState(STATE_MINE_STAND);
      break;
    case STATE_MINE_STAND:
    case STATE_PICK_STAND: SetAnimationValue(m_nLastFrame); break;
    case STATE_PICK_BEND:
    case STATE_PICK_TAKE:
      // The point 0,0 means that there is nothing to pick up; STATE_PICK_TAKE tests for it.
      m_MinePoint = CPosition();
      StartAnimation(58);
      SetAnimationValue(m_nLastFrame);
      SetState(STATE_PICK_STAND);
      break;
    default: break;
  }
}

int32_t CHero::StepState() {
  if (m_nUnitState < STATE_MINE_BEND || m_nUnitState > STATE_PICK_STAND) return CInfantry::StepState();
  // Another request cuts the mine work short; it runs once the hero stands.
  if (HasPendingRequest() && m_nUnitState != STATE_MINE_STAND && m_nUnitState != STATE_PICK_STAND) {
    CancelMineState();
    return 1;
  }
  return StepMineState();
}

int32_t CHero::InterruptForRequest(CUnitRequest* block) {
  // The soldier's own interruption doesn't know the mine states. The request is left waiting, and
  // StepState ends the work in its own way.
  if (m_nUnitState >= STATE_MINE_BEND && m_nUnitState <= STATE_PICK_STAND) return 0;
  return CInfantry::InterruptForRequest(block);
}

int32_t CHero::StepMineState() {
  // Each state lasts as long as its animation, and the switch below runs only when that has ended.
  // Laying goes from bend (56) to laid (57) to stand (58) and then idle; picking up uses the same
  // three animations.
  if (AdvanceAnimation()) return 1;
  switch (m_nUnitState) {
    case STATE_MINE_BEND: {
      StartAnimation(57);
      // The mine may have left the inventory while the hero was bending down. Then nothing is
      // laid, but the animations run on to the end.
      if (m_nMineType && CountInInventory(m_nMineType, 0) && m_pWorld) {
        CPosition p = m_MinePoint;
        p.z = static_cast<uint16_t>(m_pWorld->GetSurfaceHeight(p.x, p.y));
        CStoreable* made = CreateObjectForPlayer(m_nMineType, m_pPlayer, 0, 0);
        if (made) {
          made->SetSeenMask(GetSeenMask());
          CDirection d;
          d.heading = CalcAngle256(m_Pos.x, m_Pos.y, p.x, p.y);
          made->CreatePosition(m_pWorld, p, d, 0, 0, 0);
          if (CMine* mine = dynamic_cast<CMine*>(made)) mine->Arm(this);
          made->Release();
          // The item is taken from the inventory only after the object was made, so a failed
          // creation costs the hero nothing.
          RemoveFromInventory(m_nMineType, 0);
        }
      }
      SetState(STATE_MINE_LAID);
      return 1;
    }
    case STATE_MINE_LAID:
    case STATE_PICK_TAKE:
      if (m_nUnitState == STATE_PICK_TAKE && (m_MinePoint.x || m_MinePoint.y)) {
        CStoreable* mine = FindSeenMineAt(m_MinePoint.x, m_MinePoint.y);
        // AddToInventory checks the room again and decides: only when it accepts the mine is the
        // object taken off the map, so a mine is neither lost nor doubled.
        if (mine && AddToInventory(mine->m_nParamID, 0)) {
          // The extra reference keeps the mine alive until Remove has finished with it.
          mine->AddRef();
          mine->Remove(1);
          mine->Release();
        }
      }
      StartAnimation(58);
      SetState(m_nUnitState == STATE_MINE_LAID ? STATE_MINE_STAND : STATE_PICK_STAND);
      return 1;
    case STATE_PICK_BEND:
      StartAnimation(57);
      SetState(STATE_PICK_TAKE);
      return 1;
    default:
      ResetPose();
      SetStateAndContinue(STATE_IDLE);
      return 1;
  }
}

// --- rings of points ------------------------------------------------------------------------

namespace hero {

// The n points of a ring of distance d around a centre, spaced for an object
// of radius r: a0, a0 + g, a0 - g, a0 + 2g, ... (g = 256 / n). Visits each
// until `take` answers true; false when none did.
template <class F>
bool WalkRing(int32_t cx, int32_t cy, int32_t d, int32_t r, uint8_t a0, F&& take) {
  // The number of objects of width 2r that fit on the circumference. For d = 200 and r = 50 that
  // is 1256 / 100, cut down to 12 points, with a step g of 256 / 12 = 21. The lower limit of 1 for
  // r avoids a division by zero.
  const int32_t n = static_cast<int32_t>(std::floor(double(d) * 2 * 3.14159265358979323846 / (2.0 * std::max(r, 1))));
  if (n <= 0) return false;
  const int32_t g = 256 / n;
  for (int32_t i = 0; i < n; ++i) {
    // Odd steps go one way and even steps the other, so the points spread out from a0 on both
    // sides. With a0 = 10 and g = 21 the angles are 10, 31, 245 and 52; the cast to 8 bits turns
    // -11 into 245, as 256 is a full turn.
    const uint8_t a = static_cast<uint8_t>((i & 1) ? a0 + g * (i / 2 + 1) : a0 - g * (i / 2));
    const int32_t x = cx + static_cast<int32_t>(d * SinTable256(a));
    const int32_t y = cy + static_cast<int32_t>(d * CosTable256(a));
    if (take(x, y, a)) return true;
  }
  return false;
}

// Another artefact or mine lies within `within` of the point.
bool ItemNear(CObjectWorld* world, int32_t x, int32_t y, int32_t within, const CStoreable* self) {
  int32_t bx0, bx1, by0, by1;
  NearbyBlocks(world, x, y, &bx0, &bx1, &by0, &by1);
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        // Objects that belong to an owner don't count as lying on the ground, and neither does the
        // item that is being placed.
        if (o == self || o->m_pOwner) continue;
        const uint32_t cls = o->GetClassID();
        if (!IsClassOf(cls, CLASS_ARTEFACT) && !IsClassOf(cls, CLASS_MINE)) continue;
        if (GameDistance(o->m_Pos.x - x, o->m_Pos.y - y) <= within) return true;
      }
  return false;
}

}  // namespace hero

// --- dropping -------------------------------------------------------------------------------

int32_t CHero::IsOnGroundForDrop() {
  if (m_nMovementKind != MOVEMENT_GROUND) return 0;
  if (m_nFlags & OBJ_ON_GRID) return m_pWorld ? 1 : 0;
  // A hero who sits in a vehicle may drop things too, provided the vehicle itself is on the map.
  auto* vehicle = dynamic_cast<CUnit*>(m_pCarrier);
  return (m_nFlags & UNIT_CARRIED) && vehicle && (vehicle->m_nFlags & OBJ_ON_GRID) && vehicle->m_pWorld ? 1 : 0;
}

// Makes the object first, because its size is needed for the search, then tries rings around the
// hero or his vehicle. The returned pointer carries no reference for the caller; the dropping
// methods use it only as a yes or no.
CStoreable* CHero::PlaceDroppedItem(ParamID type) {
  CStoreable* centre = (m_nFlags & OBJ_ON_GRID) ? static_cast<CStoreable*>(this) : m_pCarrier;
  if (!type || !centre || !(centre->m_nFlags & OBJ_ON_GRID) || !centre->m_pWorld) return nullptr;
  CObjectWorld* world = centre->m_pWorld;
  auto* centreUnit = dynamic_cast<CUnit*>(centre);
  const int32_t centreRadius = centreUnit ? centreUnit->m_nRadius : 128;
  CStoreable* made = CreateObjectForPlayer(type, m_pPlayer, 0, 0);
  if (!made) return nullptr;
  const int32_t pick = IsClassOf(made->GetClassID(), CLASS_PASSIVE) ? GetPickRadius(made) : 0;
  // The size used for spacing is the pick radius if there is one, else the model's extent, and
  // never less than 64.
  const int32_t r = std::max(pick > 0 ? pick : GetVisualExtent(made->m_Visual.pModel), 64);
  CStoreable* const exceptions[2] = {this, centre};
  bool placed = false;
  // Rings grow outwards by r + 5 and stay within 1280 units, five cells. For a centre radius of
  // 128 and r = 64 they lie at 224, 293, 362 and so on, so the nearest free place wins.
  for (int32_t d = centreRadius + r + 32; d < 1280 && !placed; d += r + 5)
    placed = hero::WalkRing(centre->m_Pos.x, centre->m_Pos.y, d, r, centre->m_Dir.heading,
                            [&](int32_t x, int32_t y, uint8_t a) {
                              if (x < 0 || y < 0 || x >= world->GetWidthInCells() * 256 ||
                                  y >= world->GetHeightInCells() * 256)
                                return false;
                              // Two distances apply: the place must be free with 32 units to
                              // spare, while other items may lie somewhat closer. For r = 64 that
                              // means a radius of 96 for the first test and 59 for the second.
                              if (!IsPlaceFreeForObject(world, x, y, r + 32, nullptr, 0, 0, 0, exceptions, 2) ||
                                  hero::ItemNear(world, x, y, r - 5, made))
                                return false;
                              CPosition p;
                              p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
                              p.z = static_cast<uint16_t>(std::clamp(world->GetSurfaceHeight(x, y), 0, 0xFFFF));
                              CDirection dir;
                              dir.heading = a;
                              made->SetSeenMask(GetSeenMask());
                              made->CreatePosition(world, p, dir, 0, 0, 0);
                              return true;
                            });
  // The map holds the placed object; a refused one goes with its last reference.
  made->Release();
  return placed ? made : nullptr;
}

int32_t CHero::IsPartExchangeable(CGameObject* part, ParamID replacement) {
  if (!part) return 0;
  const bool flight = (GetParamInt(part->m_nParamID, RV_EQUIPMENT_MOVEMENT) & 2) != 0;
  const bool fliesItself = (RecordInt(RV_UNIT_ABILITY) & 2) != 0;
  const bool replacedByFlight = replacement && (GetParamInt(replacement, RV_EQUIPMENT_MOVEMENT) & 2);
  // Refuses one case only: the part gives flight, the hero can't fly by himself, he is not on the
  // ground and the replacement gives no flight either. Taking the part away would then leave him
  // in the air with nothing to hold him.
  return flight && !fliesItself && !IsOnGround() && !replacedByFlight ? 0 : 1;
}

CGameObject* CHero::FindMountedPartOfType(ParamID type) {
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && m_Parts[i]->m_nParamID == type) return m_Parts[i];
  return nullptr;
}

int32_t CHero::MoveEquipmentToInventory(ParamID type) {
  CGameObject* part = FindMountedPartOfType(type);
  // PartArtefact accepts null, so a type that isn't mounted ends in the same refusal as a part
  // that came from no artefact.
  const ParamID artefact = hero::PartArtefact(part);
  if (!artefact || !IsPartExchangeable(part, 0)) return 0;
  DetachPart(part);
  // No room check is needed, as the mounted part already took up these places.
  m_arrInventory.Add(artefact);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  return 1;
}

int32_t CHero::DropObjectFromInventory(ParamID item) {
  // PlaceDroppedItem comes last because it changes the map; the tests before it must have passed.
  // The item leaves the inventory only once it lies on the ground, so without a free place the
  // hero keeps it.
  if (!CountInInventory(item, 0) || !IsOnGroundForDrop() || !PlaceDroppedItem(item)) return 0;
  return RemoveFromInventory(item, 0);
}

int32_t CHero::DropEquipment(ParamID type) {
  CGameObject* part = FindMountedPartOfType(type);
  const ParamID artefact = hero::PartArtefact(part);
  // The artefact is placed first and the part detached afterwards, so a failed drop leaves the
  // weapon mounted.
  if (!artefact || !IsPartExchangeable(part, 0) || !IsOnGroundForDrop() || !PlaceDroppedItem(artefact)) return 0;
  DetachPart(part);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  return 1;
}

// --- automatic weapon choice ----------------------------------------------------------------

ParamID CHero::ChooseWeaponAgainst(CStoreable* target) {
  CCannon* current = GetWeapon();
  const bool alternate = (m_nFlags & UNIT_ALTERNATE_FIRE) != 0;
  // Without a weapon the time to beat is as large as possible and the reload period is 0, so any
  // cannon with a usable estimate wins.
  const int64_t now = current ? EstimateTicksToKill(target, GetParamRecord(current->m_nParamID)) : INT32_MAX;
  const int64_t period = current ? current->RecordInt(alternate ? RV_CANNON_ALTERNATE_RELOAD : RV_CANNON_RELOAD) : 0;
  ParamID best = 0;
  int64_t bestTime = INT32_MAX;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) {
    const ParamID item = m_arrInventory[i];
    if (!hero::IsWeaponArtefact(item)) continue;
    const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
    if (!part || !IsClassOf(static_cast<uint32_t>(GetParamInt(part, RV_CLASS_ID)), CLASS_CANNON)) continue;
    const int64_t t = EstimateTicksToKill(target, GetParamRecord(part));
    // The strict comparison keeps the earlier item when two estimates are equal.
    if (t < bestTime) best = item, bestTime = t;
  }
  // A change must save more than one reload of the current weapon, which keeps the hero from
  // swapping for little gain. With 300 ticks now and a reload of 40, a weapon needing 259 is
  // chosen and one needing 260 is not.
  return best && bestTime < now - period ? best : 0;
}

int32_t CHero::OnAttackObject(CStoreable* target) {
  if (!m_nAutoWeapon || !target) return 0;
  const ParamID best = ChooseWeaponAgainst(target);
  return best ? UseItem(best, 0) : 0;
}

int32_t CHero::OnAttackPoint(int32_t x, int32_t y) {
  (void)x, (void)y;
  CCannon* current = GetWeapon();
  // Nothing changes while the mounted weapon can hit the ground. A hero without any weapon is left
  // as he is too.
  if (!m_nAutoWeapon || !current || (current->RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND)) return 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) {
    const ParamID item = m_arrInventory[i];
    if (!hero::IsWeaponArtefact(item)) continue;
    const ParamID part = static_cast<ParamID>(GetParamInt(item, RV_WEAPON_ARTEFACT_PART));
    if (!part || !IsClassOf(static_cast<uint32_t>(GetParamInt(part, RV_CLASS_ID)), CLASS_CANNON) ||
        !(GetParamInt(part, RV_CANNON_TARGETS) & WEAPON_HITS_GROUND))
      continue;
    const int32_t kind = GetParamInt(static_cast<ParamID>(GetParamInt(part, RV_CANNON_MISSILE)), RV_MISSILE_KIND);
    // Weapons that launch decoys or intercept missiles are of no use against a point, even if
    // their mask includes the ground. The first cannon left over is used, with no comparison of
    // times as in ChooseWeaponAgainst.
    if (kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT) continue;
    return UseItem(item, 0);
  }
  return 0;
}

// --- mine points, picking up, remote mines ---------------------------------------------------

int32_t CHero::IsPointInMap(int32_t x, int32_t y) const {
  return m_pWorld && x >= 0 && y >= 0 && x < m_pWorld->GetWidthInCells() * 256 &&
                 y < m_pWorld->GetHeightInCells() * 256
             ? 1
             : 0;
}

int32_t CHero::IsInPickUpReach(int32_t x, int32_t y) {
  CStoreable* mine = IsPointInMap(x, y) ? FindSeenMineAt(x, y) : nullptr;
  return mine && Distance2D(x - m_Pos.x, y - m_Pos.y) <= GetPickRadius(mine) + m_nRadius + 32 ? 1 : 0;
}

// Checks only that there is a seen mine and room for it. The distance is a separate question,
// answered by IsInPickUpReach.
int32_t CHero::CanPickUpMineAt(int32_t x, int32_t y) {
  CStoreable* mine = IsPointInMap(x, y) ? FindSeenMineAt(x, y) : nullptr;
  return mine && HasRoomFor(ItemPlaces(mine->m_nParamID)) ? 1 : 0;
}

int32_t CHero::IsOwnRemoteMineAt(int32_t x, int32_t y) {
  auto* mine = IsPointInMap(x, y) ? dynamic_cast<CMine*>(FindSeenMineAt(x, y)) : nullptr;
  // All four must hold: a mine is found, it is armed, bit 0 of its record's flags is set, and it
  // belongs to the hero's own side.
  return mine && mine->IsArmed() && (mine->RecordInt(RV_MINE_FLAGS) & 1) && mine->m_nOwnerSlot == GetOwnerIFF() ? 1 : 0;
}

int32_t CHero::ExplodeOwnRemoteMineAt(int32_t x, int32_t y) {
  if (!IsOwnRemoteMineAt(x, y)) return 0;
  CMine* mine = dynamic_cast<CMine*>(FindSeenMineAt(x, y));
  // The check above has just found this mine, so the pointer is valid. The reference keeps it
  // alive until Detonate has returned.
  mine->AddRef();
  mine->Detonate();
  mine->Release();
  return 1;
}

namespace hero {

// The first ring point around the mine point where the hero can stand.
int32_t WorkPoint(CHero* h, int32_t x, int32_t y, int32_t mineRadius, int32_t* outX, int32_t* outY) {
  if (!h->IsPointInMap(x, y)) return 0;
  // The walk starts on the side of the mine that faces the hero, so he is sent to a near point
  // before a far one.
  const uint8_t a0 = CalcAngle256(x, y, h->m_Pos.x, h->m_Pos.y);
  CStoreable* const self = h;
  // The ring's radius is the sum of both radii, so the hero stands right beside the mine and
  // within the reach checks, which allow 32 units more. The outputs are written only when a point
  // is found.
  return WalkRing(x, y, h->m_nRadius + mineRadius, h->m_nRadius, a0,
                  [&](int32_t px, int32_t py, uint8_t) {
                    if (!h->IsPlaceFree(h->m_pWorld, px, py, &self, 1)) return false;
                    *outX = px, *outY = py;
                    return true;
                  })
             ? 1
             : 0;
}

}  // namespace hero

int32_t CHero::GetPutMinePoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  return hero::WorkPoint(this, x, y, m_nMineRadius, outX, outY);
}

int32_t CHero::GetPickUpPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  CStoreable* mine = IsPointInMap(x, y) ? FindSeenMineAt(x, y) : nullptr;
  return mine ? hero::WorkPoint(this, x, y, GetPickRadius(mine), outX, outY) : 0;
}

int32_t CHero::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  // A seen mine is picked as the clicked object; it counts as its ground.
  if ((!target || IsClassOf(target->GetClassID(), CLASS_MINE)) && m_pWorld && HasInventory()) {
    const uint8_t cell = m_pWorld->GetCellByte(place.x >> 8, place.y >> 8);
    CStoreable* mine = (cell & 0xF) < 3 && !(cell & 0x10) ? FindSeenMineAt(place.x, place.y) : nullptr;
    if (mine) {
      const bool fits = HasRoomFor(ItemPlaces(mine->m_nParamID)) != 0;
      if (IsOwnRemoteMineAt(place.x, place.y))
        return fits ? (eCommandPickUpMineFromPoint << 16 | eCommandExplodeRemoteMineFromPoint) : eCommandExplodeRemoteMineFromPoint;
      // A mine that is not the hero's own remote one and doesn't fit gives no mine command; the
      // click is then handled as for any soldier.
      if (fits) return eCommandPickUpMineFromPoint;
    }
  }
  return CInfantry::GetCommandForTarget(place, target);
}
