/*
 * Works out which script entries a design can preset and keeps the chosen values in step with the
 * design. BuildScriptOptions filters the entries of a running script instance through
 * IsScriptOptionApplicable and returns two lists in the same order, one of defaults and one with
 * the design's stored pairs applied. StepScriptOption relies on that shared order, because it
 * compares position i of one list with position i of the other. CDesignerScript holds the module
 * and instance these functions read, so it must stay loaded while they are used.
 */
#include "ingame/research/script_options.h"

#include <algorithm>

#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/object_template.h"
#include "game/script/entry_choice.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"

namespace script_options {

constexpr int32_t kMaxChoices = 256;

uint32_t ClassOf(ParamID id) { return id ? uint32_t(GetParamInt(id, RV_CLASS_ID)) : 0; }
// Every bit of the mask must be set: class 0x18 fails the mask 0x19, since 0x18 & 0x19 is 0x18. A
// zero id has class 0 and so fails for a nonzero mask.
bool HasClass(ParamID id, uint32_t bits) { return (ClassOf(id) & bits) == bits; }
int32_t AmmunitionKind(ParamID weapon) { return GetParamInt(ParamID(GetParamInt(weapon, RV_CANNON_MISSILE)), RV_MISSILE_KIND); }

// The design's weapon parts (not upgrades) in slot order.
std::vector<ParamID> Weapons(const CObjectTemplate& design) {
  std::vector<ParamID> out;
  for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
    if (HasClass(design.m_Slots[s][0], 0x19)) out.push_back(design.m_Slots[s][0]);
  return out;
}

// One weapon outside both kinds is enough. Pass the same kind twice to exclude a single kind; a
// design without weapons gives false.
bool SomeWeaponAmmunitionOtherThan(const CObjectTemplate& design, int32_t a, int32_t b) {
  for (ParamID w : Weapons(design)) {
    const int32_t kind = AmmunitionKind(w);
    if (kind != a && kind != b) return true;
  }
  return false;
}

// Slot first, then priority.
int32_t Order(int32_t slotKey) { return (slotKey & 0xFF) << 8 | ((slotKey >> 8) & 0xFF); }

}  // namespace script_options

using namespace script_options;

bool IsScriptOptionApplicable(int32_t command, const CObjectTemplate& design) {
  switch (command) {
    case eCommandSetAttackMode:
      if (HasClass(design.m_Chassis, CLASS_PLANE)) return SomeWeaponAmmunitionOtherThan(design, WEAPON_FALLING, WEAPON_FALLING);
      return SomeWeaponAmmunitionOtherThan(design, WEAPON_DECOY, WEAPON_INTERCEPT);
    case eCommandSetMovementMode: return SomeWeaponAmmunitionOtherThan(design, WEAPON_DECOY, WEAPON_INTERCEPT);
    case eCommandSetAccuracyMode:
      // The first weapon in slot order that is neither decoy nor intercept decides alone; later
      // weapons are not looked at.
      for (ParamID w : Weapons(design)) {
        const int32_t kind = AmmunitionKind(w);
        if (kind != WEAPON_DECOY && kind != WEAPON_INTERCEPT)
          return GetParamInt(w, RV_CANNON_PERCENT) != GetParamInt(w, RV_CANNON_ALTERNATE_PERCENT);
      }
      return false;
    case eCommandSetCamouflageMode: return (GetParamInt(design.m_Chassis, RV_UNIT_ABILITY) & 0x100) != 0;
    case eCommandSetEffectEnergyDisperseMode:
      for (int32_t s = 0; s < CObjectTemplate::kSlots; ++s)
        for (int32_t k = 0; k < 2; ++k) {
          const ParamID p = design.m_Slots[s][k];
          if (HasClass(p, 0x29) && (GetParamInt(p, RV_EQUIPMENT_FLAGS) & 0x200)) return true;
        }
      return false;
    case eCommandSetUseRegenerateInfantryHPMindFromInventoryAutoMode:
    case eCommandSetUseRegenerateUnitHPFromInventoryAutoMode:
    case eCommandSetUseRegenerateShieldFromInventoryAutoMode:
    case eCommandSetAutoSelectHeroWeaponMode: return HasClass(design.m_Chassis, CLASS_HERO);
    case eCommandSetCaptureMode: return HasClass(design.m_Chassis, CLASS_HACKER);
    default: return false;  // the lights mode needs the composed models' animations, which no design carries here
  }
}

void BuildScriptOptions(CScriptInstance* instance, const CObjectTemplate& design, std::vector<ScriptOption>* defaults,
                        std::vector<ScriptOption>* values) {
  defaults->clear();
  values->clear();
  CScriptModule* module = instance ? instance->Module() : nullptr;
  if (!module) return;
  for (int32_t c = eCommandFirstUnit; c <= eCommandLastUnit; ++c) {
    if (c == eCommandSetCamouflageMode || c == eCommandSetEntrenchmentMode || !ScriptEntryRowPresent(module, c)) continue;
    CWString text;
    if (!instance->GetChoiceText(c, text) || (ScriptGetEntryFlags(module, c) & 2) || !ScriptIsChoiceValid(module, c, 1))
      continue;
    const int32_t current = instance->GetChoiceIndex(c);
    if (current < 0 || !IsScriptOptionApplicable(c, design)) continue;
    const ScriptOption option{c, current, ScriptGetEntryValue(module, c)};
    // upper_bound places an equal key behind those already there, so ties stay in command order.
    // Key 0x0201 (slot 1, priority 2) becomes 0x0102 and sorts before key 0x0102 (slot 2, priority
    // 1), which becomes 0x0201.
    const auto at = std::upper_bound(defaults->begin(), defaults->end(), option, [](const auto& a, const auto& b) {
      return Order(a.slotKey) < Order(b.slotKey);
    });
    defaults->insert(at, option);
  }
  *values = *defaults;
  // A stored pair whose command is not in the list has no effect, and of two pairs for one command
  // the later wins.
  for (const auto& [command, value] : design.m_arrCommands)
    for (ScriptOption& o : *values)
      if (o.command == command) o.value = value;
}

// Counting ends at the first negative choice value, so a choice behind a gap is not counted, and
// at kMaxChoices at the latest.
int32_t CountScriptChoices(CScriptModule* module, int32_t command) {
  int32_t n = 0;
  while (n < kMaxChoices && ScriptGetChoiceValueAt(module, command, n) >= 0) ++n;
  return n;
}

int32_t ScriptChoicePicture(CScriptModule* module, int32_t command, int32_t value, int32_t count) {
  const int32_t picture = ScriptGetChoiceValueAt(module, command, value);
  return picture >= 0 && picture < count ? picture : 3;
}

bool StepScriptOption(int32_t i, CScriptModule* module, const std::vector<ScriptOption>& defaults,
                      std::vector<ScriptOption>* values, CObjectTemplate* design) {
  if (i < 0 || size_t(i) >= values->size() || defaults.size() != values->size() || !module) return false;
  ScriptOption& option = (*values)[size_t(i)];
  const int32_t n = CountScriptChoices(module, option.command);
  if (n <= 0) return false;
  // With three choices, value 2 wraps to 0.
  option.value = (option.value + 1) % n;
  const int32_t fallback = defaults[size_t(i)].value;
  auto& pairs = design->m_arrCommands;
  const auto held =
      std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == option.command; });
  // Returning to the default erases the pair instead of storing it, so a design set back to its
  // defaults carries no pair for this command.
  if (held != pairs.end()) {
    if (option.value == fallback) pairs.erase(held);
    else held->second = option.value;
  } else if (option.value != fallback) {
    pairs.emplace_back(option.command, option.value);
  }
  return true;
}

bool CDesignerScript::Load(const char* file) {
  // The old script goes first, so a failed load leaves the object empty rather than holding the
  // previous file.
  Unload();
  if (!file || !*file || !IsValidScriptFile(file)) return false;
  m_module = CScriptModule::AcquireByPath(file);
  if (!m_module) return false;
  m_instance = CScriptInstance::Create(m_module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  if (!m_instance) {
    Unload();
    return false;
  }
  m_file = file;
  m_instance->CallEntry(3);
  return true;
}

void CDesignerScript::Unload() {
  if (m_instance) {
    CScriptInstance* instance = m_instance;
    // The member is cleared before entry 4 runs, so Instance() gives null and a nested Unload
    // cannot finish the same instance twice.
    m_instance = nullptr;
    instance->CallEntry(4);
    CScriptInstance::Destroy(instance);
  }
  // The module is released after the instance that was created from it. This part also serves Load
  // when no instance could be made.
  if (m_module) {
    CScriptModule::Release(m_module);
    m_module = nullptr;
  }
  m_file = CString();
}
