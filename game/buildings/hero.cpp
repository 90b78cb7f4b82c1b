// The hero: a soldier with an inventory of artefacts and mines, automatic
// use of regeneration artefacts, mounted weapon artefacts and mine laying.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/buildings/infantry.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/units/unit_place.h"
#include "game/weapons/cannon.h"

namespace hero {

constexpr uint32_t kMarker = 0x01014948;

bool IsWeaponArtefact(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, 0)), CLASS_WEAPON_ARTEFACT);
}

// The mounted part that came from an artefact (its record's value 16).
ParamID PartArtefact(const CGameObject* part) { return part ? static_cast<ParamID>(part->RecordInt(16)) : 0; }

// Rounds down, so 41 of 200 gives 20 and passes a "20 or less" test. The 64-bit product keeps
// large values from overflowing. A maximum of zero gives 101, above the thresholds used here, so
// an object without that value does not count as low.
int32_t Percent(int32_t value, int32_t maximum) {
  return maximum > 0 ? static_cast<int32_t>(int64_t(value) * 100 / maximum) : 101;
}

}  // namespace hero

// --- saved form ----------------------------------------------------------------------------

void CHero::Save(CStream* stream) {
  // The order and widths of these fields must match Load step by step, or a saved hero reads back
  // shifted.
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
  if (stream->m_State != STREAM_OK) return;
  uint32_t marker = 0, count = 0;
  stream->ReadU32(&marker);
  stream->ReadU32(&count);
  m_arrInventory.RemoveAll();
  // Each entry takes at least its name's length word: a count beyond the
  // data left is damaged.
  for (uint32_t i = 0; i < count && stream->m_State == STREAM_OK; ++i) {
    // An entry that reads as id 0 is dropped, so the list may end up shorter than the saved count.
    const ParamID id = ReadParamID(stream);
    if (stream->m_State == STREAM_OK && id) m_arrInventory.Add(id);
  }
  stream->ReadI32(&m_nAutoUse);
  stream->ReadI32(&m_nAutoWeapon);
  m_nMineType = ReadParamID(stream);
  stream->ReadI32(&m_nMineRadius);
  stream->ReadU16(&m_MinePoint.x);
  stream->ReadU16(&m_MinePoint.y);
  stream->ReadU16(&m_MinePoint.z);
  if (stream->m_State == STREAM_OK && m_nMineRadius < 0) stream->m_State = STREAM_ERROR;
}

void CHero::HashState(CStateHash& hash) const {
  CInfantry::HashState(hash);
  hash.AddI32(m_arrInventory.GetSize());
  // The order of the items is hashed too, because UseFirstWithEffect and NextMineType choose by
  // position.
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) hash.AddU32(m_arrInventory[i]);
  const int32_t words[] = {m_nAutoUse, m_nAutoWeapon, static_cast<int32_t>(m_nMineType), m_nMineRadius,
                           m_MinePoint.x, m_MinePoint.y, m_MinePoint.z};
  hash.AddBytes(words, sizeof(words));
}

// --- the inventory ------------------------------------------------------------------------------

int32_t CHero::IsArtefactRecord(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, 0)), CLASS_ARTEFACT);
}

int32_t CHero::IsMineRecord(ParamID item) {
  return item && IsClassOf(static_cast<uint32_t>(GetParamInt(item, 0)), CLASS_MINE);
}

int32_t CHero::ItemPlaces(ParamID item) {
  // The class has to be tested first: the size is value 23 for an artefact but 22 for a mine, and
  // value 22 of an artefact holds its effect bits.
  if (IsArtefactRecord(item)) return GetParamInt(item, 23);
  if (IsMineRecord(item)) return GetParamInt(item, 22);
  return 0;
}

int32_t CHero::GetInventorySize() {
  // The level bonus needs a player; without one the record's base value stands alone. The sum is
  // formed in 64 bits and clamped, so it can't wrap or go negative.
  const int64_t n = int64_t(RecordInt(109)) + (m_pPlayer ? LevelValue(3) : 0);
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
}

int32_t CHero::GetUsedPlaces() {
  int64_t used = 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) used += ItemPlaces(m_arrInventory[i]);
  // Mounted weapon artefacts go on taking up places, so using one does not free room for another
  // item.
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (ParamID a = hero::PartArtefact(m_Parts[i])) used += GetParamInt(a, 23);
  return static_cast<int32_t>(std::clamp<int64_t>(used, INT32_MIN, INT32_MAX));
}

// Forcing skips the room check but not the class check. A result of 1 means the item was accepted,
// not that it is still in the list: it may have been used or mounted before the return.
int32_t CHero::AddToInventory(ParamID item, int32_t force) {
  if (!IsArtefactRecord(item) && !IsMineRecord(item)) return 0;
  if (!force && !HasRoomFor(ItemPlaces(item))) return 0;
  m_arrInventory.Add(item);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  if (IsArtefactRecord(item)) {
    // The item is already in the list at this point, so automatic use can pick it up at once.
    AutoUse(0);
    if (hero::IsWeaponArtefact(item)) {
      // A weapon artefact whose slot is empty becomes the weapon at once.
      const ParamID part = static_cast<ParamID>(GetParamInt(item, 24));
      bool free = false;
      for (int32_t slot = 0; slot < 10 && part && !free; ++slot) {
        // Record values 25 to 34 are the masks of the ten slots, and zero means no such slot. A
        // part fits when its value 7 shares a bit with the mask: 6 fits a slot of 2, while 4 does
        // not.
        if (!RecordInt(25 + slot) || !(GetParamInt(part, 7) & RecordInt(25 + slot))) continue;
        free = true;
        for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
          if (m_Parts[i] && m_Parts[i]->GetMountIndex() == slot) free = false;
      }
      if (free) UseItem(item, 0);
    }
  }
  return 1;
}

int32_t CHero::RemoveFromInventory(ParamID item, int32_t includeMounted) {
  // Takes out one copy, the first. A mounted weapon is touched only when no loose copy was found
  // and the caller allows it.
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i)
    if (m_arrInventory[i] == item) {
      m_arrInventory.RemoveAt(i);
      m_nFlags |= UNIT_DISPLAY_CHANGED;
      return 1;
    }
  if (!includeMounted || !hero::IsWeaponArtefact(item)) return 0;
  for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
    if (m_Parts[i] && hero::PartArtefact(m_Parts[i]) == item) {
      // Returning right after the detach keeps the loop from walking on over a part list that may
      // have changed.
      DetachPart(m_Parts[i]);
      m_nFlags |= UNIT_DISPLAY_CHANGED;
      return 1;
    }
  return 0;
}

int32_t CHero::CountInInventory(ParamID item, int32_t includeMounted) {
  int32_t n = 0;
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) n += m_arrInventory[i] == item;
  if (includeMounted)
    for (int32_t i = 0; i < m_Parts.GetSize(); ++i) n += m_Parts[i] && hero::PartArtefact(m_Parts[i]) == item;
  return n;
}

// For a weapon it is enough that a fitting slot exists, even an occupied one, since UseItem swaps
// the weapons. Mines depend on bit 1 of record value 108; UseItem does not handle them, as they
// are laid through a request.
int32_t CHero::CanUseItem(ParamID item) {
  if (hero::IsWeaponArtefact(item)) {
    const ParamID part = static_cast<ParamID>(GetParamInt(item, 24));
    for (int32_t slot = 0; slot < 10 && part; ++slot)
      if (RecordInt(25 + slot) && (GetParamInt(part, 7) & RecordInt(25 + slot))) return 1;
    return 0;
  }
  if (IsArtefactRecord(item)) return 1;
  if (IsMineRecord(item)) return (RecordInt(108) & 1) ? 1 : 0;
  return 0;
}

void CHero::SetInventory(const CArray<ParamID>& items) {
  // Replaces the list as it comes, with no check of class or room and no automatic use, unlike
  // AddToInventory.
  m_arrInventory.RemoveAll();
  for (int32_t i = 0; i < items.GetSize(); ++i) m_arrInventory.Add(items[i]);
  m_nFlags |= UNIT_DISPLAY_CHANGED;
}

int32_t CHero::TakeArtefact(CStoreable* artefact) {
  if (!artefact) return 0;
  // With an inventory the artefact is stored, which fails when there is no room; without one its
  // effect is applied to the hero on the spot.
  if (HasInventory()) return AddToInventory(artefact->m_nParamID, 0);
  return ApplyArtefact(artefact->m_nParamID, this);
}

int32_t CHero::UseItem(ParamID item, int32_t withEffect) {
  (void)withEffect;
  // Mounted copies are not counted, so a weapon already in its slot can't be used a second time.
  if (!CountInInventory(item, 0)) return 0;
  if (hero::IsWeaponArtefact(item)) {
    const ParamID part = static_cast<ParamID>(GetParamInt(item, 24));
    if (!part) return 0;
    int32_t chosen = -1;
    CGameObject* occupant = nullptr;
    for (int32_t slot = 0; slot < 10; ++slot) {
      if (!RecordInt(25 + slot) || !(GetParamInt(part, 7) & RecordInt(25 + slot))) continue;
      CGameObject* here = nullptr;
      for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
        if (m_Parts[i] && m_Parts[i]->GetMountIndex() == slot) here = m_Parts[i];
      // The first fitting slot is held until an empty one turns up. If slots 0 and 2 fit and 0 is
      // taken, an empty 2 wins; if both are taken, 0 stays chosen and its weapon is replaced.
      if (chosen < 0 || (occupant && !here)) chosen = slot, occupant = here;
      if (!here) break;
    }
    if (chosen < 0) return 0;
    CStoreable* keptTarget = nullptr;
    if (occupant) {
      CCannon* c = dynamic_cast<CCannon*>(occupant);
      // When the current weapon is swapped out, its target passes to the new one. The added
      // reference holds the target while the old weapon is detached, and it is released after the
      // handover.
      if (c && c == GetWeapon() && c->m_pTarget) {
        keptTarget = c->m_pTarget;
        keptTarget->AddRef();
      }
      // The weapon goes back into the inventory when it came from an
      // artefact; a weapon of the hero's design is discarded.
      const ParamID back = hero::PartArtefact(occupant);
      DetachPart(occupant);
      // Added directly, not through AddToInventory, whose automatic mounting could put the old
      // weapon straight back into the slot just emptied.
      if (back) m_arrInventory.Add(back);
    }
    RemoveFromInventory(item, 0);
    CreateMountedPart(part, chosen);
    m_nFlags |= UNIT_DISPLAY_CHANGED;
    if (keptTarget) {
      if (CCannon* w = GetWeapon()) w->SetTarget(keptTarget, -1, 0, 0);
      keptTarget->Release();
    }
    return 1;
  }
  if (IsArtefactRecord(item)) {
    // An artefact that could not be applied stays in the inventory.
    if (!ApplyArtefact(item, this)) return 0;
    RemoveFromInventory(item, 0);
    return 1;
  }
  return 0;
}

// Tests the effect bits in an artefact's value 22 and uses the first match in inventory order. The
// search ends there even if the use fails, and because UseItem changes the list, the loop must not
// go on after it. Weapon artefacts are passed over.
int32_t CHero::UseFirstWithEffect(int32_t flag) {
  for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i) {
    const ParamID item = m_arrInventory[i];
    if (IsArtefactRecord(item) && !hero::IsWeaponArtefact(item) && (GetParamInt(item, 22) & flag))
      return UseItem(item, 1);
  }
  return 0;
}

int32_t CHero::SetAutoSwitch(int32_t bit, int32_t on) {
  if (on)
    m_nAutoUse |= bit;
  else
    m_nAutoUse &= ~bit;
  // Switching on checks the condition at once, so a hero who is already hurt need not wait for the
  // next hit.
  if (on) AutoUse(1);
  return 1;
}

void CHero::AutoUse(int32_t withEffect) {
  (void)withEffect;
  // Either health or mind at 20 percent or less is enough.
  const bool hurt = hero::Percent(m_nHP, GetMaxHP()) <= 20 || hero::Percent(m_nMind, GetMaxMind()) <= 20;
  // Inside a carrier the shield switch looks at the vehicle's shield with a limit of 10 percent;
  // on foot it looks at the hero's own with a limit of 20. The vehicle's health is considered only
  // here.
  if (m_nFlags & UNIT_CARRIED) {
    if ((m_nAutoUse & HERO_AUTO_HP_MIND) && hurt) UseFirstWithEffect(4);
    CUnit* v = dynamic_cast<CUnit*>(m_pCarrier);
    if (!v) return;
    if ((m_nAutoUse & HERO_AUTO_VEHICLE_HP) && hero::Percent(v->m_nHP, v->GetMaxHP()) <= 10) UseFirstWithEffect(2);
    if ((m_nAutoUse & HERO_AUTO_SHIELD) && hero::Percent(v->GetShield(), v->GetMaxShield()) <= 10)
      UseFirstWithEffect(8);
    return;
  }
  if ((m_nAutoUse & HERO_AUTO_HP_MIND) && hurt) UseFirstWithEffect(4);
  if ((m_nAutoUse & HERO_AUTO_SHIELD) && GetMaxShield() > 0 && hero::Percent(GetShield(), GetMaxShield()) <= 20)
    UseFirstWithEffect(8);
}

int32_t CHero::HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
  if (damage < m_nMind) {
    // A blow the mind survives is applied first, so that AutoUse judges the lowered value.
    const int32_t r = CInfantry::HitMind(missile, damage, a, b);
    AutoUse(1);
    return r;
  }
  AutoUse(1);
  return CInfantry::HitMind(missile, 0, a, b);
}

void CHero::HitHP(int32_t amount, int32_t second) {
  CInfantry::HitHP(amount, second);
  // A hero killed by the hit uses nothing up.
  if (m_nHP > 0) AutoUse(1);
}

void CHero::EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) {
  CInfantry::EnterCarrierAt(carrier, slot, stopAttack);
  // Boarding a vehicle brings its health and shield into the test, and these may already be low.
  if (dynamic_cast<CUnit*>(carrier)) AutoUse(1);
}

int32_t CHero::IsCommandAvailable(int32_t type, int32_t* out) {
  if ((type >= 29 && type <= 39) || type == 52 || type == 55 || type == 56) return HasInventory();
  if (type == 53 || type == 54) {
    // Value 25 above zero marks a timed mine. Command 54 needs one of those in the inventory,
    // command 53 one without a time.
    for (int32_t i = 0; i < m_arrInventory.GetSize(); ++i)
      if (IsMineRecord(m_arrInventory[i]) && ((GetParamInt(m_arrInventory[i], 25) > 0) == (type == 54))) return 1;
    return 0;
  }
  return CInfantry::IsCommandAvailable(type, out);
}

// --- mines ------------------------------------------------------------------------------

ParamID CHero::NextMineType(ParamID current, int32_t timed) {
  // Steps through the distinct mine types of the wanted sort in order of first appearance. With A,
  // B, A, C in the inventory, A leads to B, B to C and C back to A. Without a current type, or
  // when it is no longer carried, the first wanted one is returned.
  auto wanted = [&](ParamID id) { return IsMineRecord(id) && ((GetParamInt(id, 25) > 0) == (timed != 0)); };
  const int32_t n = m_arrInventory.GetSize();
  ParamID first = 0;
  int32_t at = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (!wanted(m_arrInventory[i])) continue;
    if (!first) first = m_arrInventory[i];
    if (at < 0 && m_arrInventory[i] == current) at = i;
  }
  if (!current || at < 0) return first;
  for (int32_t i = at + 1; i < n; ++i) {
    const ParamID id = m_arrInventory[i];
    if (!wanted(id) || id == current) continue;
    bool before = false;
    // A type seen before the current one's first place had its turn already. Without this test B
    // would lead back to A in the list above, and C would not be reached.
    for (int32_t j = 0; j < at; ++j) before = before || m_arrInventory[j] == id;
    if (!before) return id;
  }
  for (int32_t i = 0; i < at; ++i)
    if (wanted(m_arrInventory[i]) && m_arrInventory[i] != current) return m_arrInventory[i];
  // Reached when the current type is the sole one of its sort, which is then returned again.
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
  // A missing model or one without extent falls back to 64, a quarter of a cell. Clearing the type
  // clears the radius as well.
  m_nMineRadius = type ? (extent > 0 ? extent : 64) : 0;
}

int32_t CHero::CanPutMineAt(int32_t x, int32_t y, ParamID type, int32_t radius) {
  if (!m_pWorld || !CountInInventory(type, 0) || !type) return 0;
  // Positions are in 1/256 cell: on a map 10 cells wide, x may run from 0 to 2559.
  if (x < 0 || y < 0 || x >= m_pWorld->GetWidthInCells() * 256 || y >= m_pWorld->GetHeightInCells() * 256) return 0;
  CStoreable* self = this;
  return IsPlaceFreeForObject(m_pWorld, x, y, radius, nullptr, 0, 0, 0, &self, 1);
}

int32_t CHero::IsInPutMineReach(int32_t x, int32_t y) {
  // The hero need not stand on the spot. With a mine radius of 64 and a hero radius of 40, it
  // reaches 136 units, the last 32 being slack.
  return Distance2D(x - m_Pos.x, y - m_Pos.y) <= m_nMineRadius + m_nRadius + 32;
}

CStoreable* CHero::FindSeenMineAt(int32_t x, int32_t y) {
  if (!m_pWorld || x < 0 || y < 0) return nullptr;
  CPosition p;
  // Clamped before narrowing, as 65540 would otherwise wrap to 4 and find a mine at the other edge
  // of the map.
  p.x = static_cast<uint16_t>(std::min(x, 0xFFFF)), p.y = static_cast<uint16_t>(std::min(y, 0xFFFF));
  return FindVisibleMineAt(m_pWorld, p, GetOwnerVisionMask());
}

int32_t CHero::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  if (k != REQUEST_PUT_MINE && k != REQUEST_PICK_UP_MINE) {
    // The request is not taken here, so it stays pending until the hero has stood up. The range
    // tests need the mine and pick-up states to be consecutive, from STATE_MINE_BEND to
    // STATE_PICK_STAND.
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
  // Mine requests work from the point alone, so the target reference that came with the request is
  // given up at once.
  CRefObject::Release(&r.pTarget);
  if (k == REQUEST_PUT_MINE) {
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
  // Room is checked before bending down, and AddToInventory checks it again when the mine is
  // taken, since the inventory may change in between.
  const bool fits = mine && HasRoomFor(ItemPlaces(mine->m_nParamID));
  const bool reach = mine && Distance2D(r.nX - m_Pos.x, r.nY - m_Pos.y) <= GetPickRadius(mine) + m_nRadius + 32;
  if (fits && reach && m_nMovementKind == MOVEMENT_GROUND) {
    m_MinePoint.x = static_cast<uint16_t>(r.nX), m_MinePoint.y = static_cast<uint16_t>(r.nY);
    StartAnimation(56);
    SetState(STATE_PICK_BEND);
  } else {
    SetState(STATE_IDLE);
  }
  return 1;
}

void CHero::CancelMineState() {
  switch (m_nUnitState) {
    case STATE_MINE_BEND:
    case STATE_MINE_LAID:
      // With the type cleared, CanPutMineAt refuses further mines until a type is set again.
      m_nMineType = 0;
      StartAnimation(58);
      SetAnimationValue(m_nLastFrame);
      SetState(STATE_MINE_STAND);
      break;
    case STATE_MINE_STAND:
    case STATE_PICK_STAND: SetAnimationValue(m_nLastFrame); break;
    case STATE_PICK_BEND:
    case STATE_PICK_TAKE:
      // A point of 0, 0 means there is nothing to take; StepMineState tests for it before lifting
      // a mine.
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
  if (m_nUnitState >= STATE_MINE_BEND && m_nUnitState <= STATE_PICK_STAND) return 0;
  return CInfantry::InterruptForRequest(block);
}

int32_t CHero::StepMineState() {
  // Work moves on when the running animation has ended. Laying goes through bend, laid, stand and
  // idle; picking up goes through bend, take, stand and idle. Animations 56, 57 and 58 go with the
  // three stages.
  if (AdvanceAnimation()) return 1;
  switch (m_nUnitState) {
    case STATE_MINE_BEND: {
      StartAnimation(57);
      // The item may have been used or removed while the hero bent down, so it is looked up again.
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
          // The item is given up only after a mine was really created.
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
        // The mine leaves the map only if the inventory accepted it. The extra reference keeps the
        // object valid through Remove.
        if (mine && AddToInventory(mine->m_nParamID, 0)) {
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
