// Unit natives that keep script values on a unit (its tag, pair and link,
// and the per-object user values), the weapons' fire switch and the
// energy-disperse mode, landing or taking off at once, and the equipment
// parts by slot. Bad receivers do nothing or give 0 (the empty text)
// without a report, except where a native says otherwise.
#include <string>

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/script_api/world_natives.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"

namespace unit_value_natives {

using namespace script_handles;

// --- tag, pair, link ----------------------------------------------------------------------------

int32_t GetUnitTag(uint32_t h) {
  CUnit* u = Unit(h);
  return u ? u->GetScriptTag() : 0;
}
void SetUnitTag(uint32_t h, int32_t value) {
  if (CUnit* u = Unit(h)) u->SetScriptTag(value);
}
void SetUnitPair(uint32_t h, int32_t value) {
  if (CUnit* u = Unit(h)) u->SetScriptPair(value);
}
uint32_t GetUnitLink(uint32_t h) {
  CUnit* u = Unit(h);
  return u ? HandleOf(u->GetScriptLink()) : 0;
}
// A stale or missing handle clears the link.
void SetUnitLink(uint32_t h, uint32_t other) {
  if (CUnit* u = Unit(h)) u->SetScriptLink(Object(other));
}

// --- user values (0..1023) --------------------------------------------------------------------

int32_t GetUserValue(uint32_t h, int32_t index) {
  CActive* a = Owned(h);
  return a ? a->GetScriptValue(index) : 0;
}
void SetUserValue(uint32_t h, int32_t index, int32_t value) {
  if (CActive* a = Owned(h)) a->SetScriptValue(index, value);
}

// --- weapon switches and equipment modes -------------------------------------------------------

// Skipped for units whose weapons switch their fire mode together.
void SetWeaponsFlag2(uint32_t h, int32_t on) {
  CUnit* u = Unit(h);
  if (!u || (u->GetAbilityFlags() & ABILITY_LANDING_ANIMATIONS)) return;
  for (int32_t i = 0; i < u->m_Parts.GetSize(); ++i) {
    auto* c = dynamic_cast<CCannon*>(u->m_Parts[i]);
    if (!c || !IsClassOf(c->GetClassID(), CLASS_CANNON)) continue;
    c->SetFireSwitch(on);
    if (CCannon* sub = c->GetSubWeapon()) sub->SetFireSwitch(on);
  }
}
void SetEnergyDisperseMode(uint32_t h, int32_t value) {
  CUnit* u = Unit(h);
  const int32_t at = u ? u->FindActiveEquipment() : -1;
  if (auto* e = at >= 0 ? dynamic_cast<CAreaEquipment*>(u->m_Parts[at]) : nullptr) e->m_nActive = value;
}

// --- landing and taking off at once -------------------------------------------------------------

void SetImmediateHelicopterLandMode(uint32_t h, int32_t land) {
  CUnit* u = Unit(h);
  if (!u) return ZCReportErrorX("SetImmediateHelicopterLandMode", h);
  if (u->SwitchLandAirNow(land) < 0)
    ZCReportError(land ? "SetImmediateHelicopterLandMode - no free place on land"
                       : "SetImmediateHelicopterLandMode - no free place in air");
}

// --- equipment slots --------------------------------------------------------------------------

int32_t PartInSlot(CActive* a, int32_t slot) {
  for (int32_t i = 0; a && i < a->m_Parts.GetSize(); ++i)
    if (a->m_Parts[i] && IsClassOf(a->m_Parts[i]->GetClassID(), CLASS_MOUNTED_PART) &&
        a->m_Parts[i]->GetMountIndex() == slot)
      return i;
  return -1;
}

uint32_t SlotText() {
  static uint32_t at = 0;
  if (!at) at = x86::GuestMemory::Get().Alloc(256);
  return at;
}

uint32_t GetEquipmentSubObject(uint32_t h, int32_t slot) {
  CActive* a = Owned(h);
  const int32_t at = PartInSlot(a, slot);
  const CGameObject* part = at >= 0 ? a->m_Parts[at] : nullptr;
  std::string text = part && part->m_pRecord && part->m_pRecord->GetName() ? part->m_pRecord->GetName() : "";
  if (text.size() > 255) text.resize(255);
  const uint32_t out = SlotText();
  if (out) x86::GuestMemory::Get().Write(out, text.c_str(), uint32_t(text.size() + 1));
  return out;
}

void SetEquipmentSubObject(uint32_t h, int32_t slot, ScriptText name) {
  if (CActive* a = Owned(h); a && name.IsValid()) SetEquipmentPart(a, slot, std::string(name.View()).c_str());
}

}  // namespace unit_value_natives

// The newest version of the part the owner has; the slot's part makes way
// only when the new one fits the slot.
void SetEquipmentPart(CActive* a, int32_t slot, const char* name) {
  using namespace unit_value_natives;
  if (!a || slot < 0 || slot > 9 || !name) return;
  ParamID id = FindParamID(name);
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  if (!r || !IsClassOf(static_cast<uint32_t>(r->GetInt(RV_CLASS_ID)), CLASS_MOUNTED_PART)) {
    ZCReportErrorS("SetEquipmentSubObject - invalid subObjectID", name);
    return;
  }
  auto* owner = dynamic_cast<CPlayer*>(a->m_pPlayer);
  if (CGamePlayer* g = owner ? owner->GetGamePlayer() : nullptr) id = g->GetUpgradedId(id);
  if (!a->CanMountPartInSlot(id, slot)) return;
  const int32_t at = PartInSlot(a, slot);
  if (at >= 0) a->DetachPart(a->m_Parts[at]);
  a->CreateMountedPart(id, slot);
}

// Empties the slot (nothing when it holds no part).
void ClearEquipmentSlot(CActive* a, int32_t slot) {
  const int32_t at = unit_value_natives::PartInSlot(a, slot);
  if (at >= 0) a->DetachPart(a->m_Parts[at]);
}

void BindUnitValueNatives(ScriptNativeBinder& b) {
  using namespace unit_value_natives;
  b.Bind(291, ScriptNative<GetUnitTag>());
  b.Bind(292, ScriptNative<SetUnitTag>());
  b.Bind(299, ScriptNative<GetUnitLink>());
  b.Bind(300, ScriptNative<SetUnitLink>());
  b.Bind(380, ScriptNative<SetUnitPair>());
  b.Bind(848, ScriptNative<GetUserValue>());
  b.Bind(849, ScriptNative<SetUserValue>());
  b.Bind(335, ScriptNative<SetWeaponsFlag2>());
  b.Bind(331, ScriptNative<SetEnergyDisperseMode>());
  b.Bind(864, ScriptNative<GetEquipmentSubObject>());
  b.Bind(863, ScriptNative<SetEquipmentSubObject>());
  b.Bind(475, ScriptNative<SetImmediateHelicopterLandMode>());
}
