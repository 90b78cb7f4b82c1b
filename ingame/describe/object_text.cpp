// Display names and state lines of live units and buildings.
#include "ingame/describe/object_text.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "ingame/describe/damage_text.h"
#include "ingame/describe/type_description.h"
#include "ingame/describe/value_format.h"

namespace object_text_cpp {

// The power figures of the building's network, when it uses power.
bool NetworkPower(CStoreable* object, int32_t* need, int32_t* available) {
  // The cast is unchecked, so the object must already be known to be a building;
  // AppendObjectStateText tests CLASS_BUILDING before it calls through g_power.
  auto* building = static_cast<CBuilding*>(object);
  auto* player = dynamic_cast<CPlayer*>(building->m_pPlayer);
  // False when the owner is no CPlayer or the building does not use power. The caller reads the
  // two figures only after a true result.
  return player && building->IsPowerRelevant() && player->GetPowerNetworkValues(building, need, available);
}
// Never null, because SetBuildingPowerSource puts NetworkPower back when it is given null; the
// state text can therefore call it without a test.
bool (*g_power)(CStoreable* building, int32_t* need, int32_t* available) = NetworkPower;

// Each line carries its own line break, so the text ends with one too many until
// RemoveFinalLineBreak takes it off.
void Line(CWString& text, const CWString& line) {
  text.Append(line);
  text.Append(u"\n");
}

// The weapon-accuracy modifier granted this tick or the last one.
int32_t AccuracyModifier(const CActive* a) { return a->HasEffect(EFFECT_WEAPON_MODIFIER) ? a->GetWeaponModifier() : 0; }

// The damage bonus per damage type of the experience level: infantry its
// own (the first set), a vehicle its crew's (the second); null for none.
const int32_t* ExperienceBonus(CActive* a, int32_t bonus[6]) {
  // The result points into the caller's array, which must live as long as the pointer is used.
  // Null, unlike six zeros, says that no experience level applies.
  const uint32_t cls = a->GetClassID();
  const CParamRecord* level = nullptr;
  int32_t first = RV_LEVEL_DAMAGE_BONUS0;
  // Infantry is tested before the wider unit class, so that a soldier gets its own level and is
  // not asked for a crew.
  if (IsClassOf(cls, CLASS_INFANTRY)) {
    level = static_cast<CInfantry*>(a)->GetExperienceLevelInfo();
  } else if (IsClassOf(cls, CLASS_UNIT)) {
    CUnit* crew = static_cast<CUnit*>(a)->GetCrew();
    // A vehicle without a crew, or with a crew that is not infantry, leaves level null and gets no
    // bonus.
    if (crew && IsClassOf(crew->GetClassID(), CLASS_INFANTRY)) level = static_cast<CInfantry*>(crew)->GetExperienceLevelInfo();
    // The vehicle set lies directly behind the infantry set, six values further on, one value per
    // damage type.
    first = RV_LEVEL_DAMAGE_BONUS0 + 6;
  }
  if (!level) return nullptr;
  for (int i = 0; i < 6; ++i) bonus[i] = level->GetInt(first + i);
  return bonus;
}

// Adds one weapon to the sum at its present accuracy. A null cannon and one loaded with a special
// missile add nothing.
void AddWeapon(WeaponDamageSum& sum, CCannon* cannon, int32_t modifier, const int32_t* bonus) {
  if (!cannon || IsSpecialMissile(cannon->m_nMissileId)) return;
  const bool alternate = (cannon->m_nCannonFlags & CANNON_ALTERNATE) != 0;
  // The modifier is added before the clamp: 80 with +30 counts as 100, and 5 with -20 counts as 1,
  // so a weapon never drops out of the sum through a penalty.
  const int32_t accuracy = std::clamp(GetParamInt(cannon->m_nParamID, alternate ? RV_CANNON_ALTERNATE_PERCENT : RV_CANNON_PERCENT) + modifier, 1, 100);
  sum.Add(cannon->m_nParamID, cannon->m_nMissileId, accuracy, bonus, alternate);
}

}  // namespace object_text_cpp

using namespace object_text_cpp;

void SetBuildingPowerSource(bool (*source)(CStoreable*, int32_t*, int32_t*)) { g_power = source ? source : NetworkPower; }

// Prefers the name of the design the unit was built from and falls back to the type name. Infantry
// always takes the type name.
void GetObjectDisplayName(CStoreable* object, CWString& out) {
  out.Clear();
  if (!object) return;
  const uint32_t cls = object->GetClassID();
  if (IsClassOf(cls, CLASS_UNIT) && !IsClassOf(cls, CLASS_INFANTRY)) {
    auto* unit = static_cast<CUnit*>(object);
    const int32_t owner = unit->GetOwnerIFF();
    // A negative owner is kept away from the player lookup; the null result then leads to the type
    // name.
    CGamePlayer* designs = owner >= 0 ? GetGamePlayer(owner) : nullptr;
    // The design name is given only for the local player's own units, so another player's unit
    // shows just its type.
    if (unit->m_nDesignIndex >= 0 && designs && CGame::GetLocalPlayer() && owner == CGame::m_nLocalPlayer) {
      const CObjectTemplate* design = nullptr;
      // The retired designs are searched first; the current ones are tried only when the number is
      // not found there.
      if (int32_t i = designs->FindTemplateIndexInList2(unit->m_nDesignIndex); i >= 0)
        design = &designs->m_arrRetiredTemplates[size_t(i)];
      else if (int32_t j = designs->FindTemplateIndex(unit->m_nDesignIndex); j >= 0)
        design = &designs->m_arrTemplates[size_t(j)];
      // A design without a name must not blank the display, so it also falls through to the type
      // name.
      if (design && !design->m_strName.IsEmpty()) {
        out = design->m_strName;
        return;
      }
    }
  }
  out = GetTypeName(object->m_nParamID);
}

// With append false the text is emptied before the object is tested, so a null or inactive object
// leaves an empty text rather than an old one.
void AppendObjectStateText(CStoreable* object, CWString& text, bool append) {
  if (!append) text.Clear();
  if (!object || !IsClassOf(object->GetClassID(), CLASS_ACTIVE)) return;
  auto* a = static_cast<CActive*>(object);
  const uint32_t cls = a->GetClassID();
  AppendSeparatorIfOpen(text, u"\n");
  if (IsClassOf(cls, CLASS_INFANTRY)) {
    auto* infantry = static_cast<CInfantry*>(a);
    if (infantry->GetExperiencePoints() > 0) {
      const int32_t level = infantry->GetExperienceLevel();
      // The next level's start, or the last level's when it is the highest.
      const CParamRecord* next = infantry->GetLevelRecord(level + 1);
      // Getting record 0 back for a higher level is taken to mean that no such level exists. At
      // highest level 3, asking for level 4 gives record 0, and the start of level 3 is shown
      // instead.
      if (next == infantry->GetLevelRecord(0) && level + 1 > 0) next = infantry->GetLevelRecord(level);
      Line(text, FormatTranslated("translateExperienceLevel", level));
      Line(text, FormatTranslated("translateExperiencePointsNext", infantry->GetExperiencePoints(),
                                  next ? next->GetInt(RV_LEVEL_POINTS) : 0));
    }
  }
  Line(text, FormatTranslated("translateHPValueMax", a->m_nHP, a->GetMaxHP()));
  // From here a line depends on the maximum, not on the present value, so a shield that is used up
  // still shows as 0 of its maximum.
  if (a->GetMaxMind() > 0) Line(text, FormatTranslated("translateMindValueMax", a->GetMind(), a->GetMaxMind()));
  if (a->GetArmour0() > 0) Line(text, FormatTranslated("translateArmourCover", a->GetArmour0()));
  if (a->GetArmour1() > 0) Line(text, FormatTranslated("translateArmourReflect", a->GetArmour1()));
  if (a->GetArmour2() > 0) Line(text, FormatTranslated("translateArmourAntyChem", a->GetArmour2()));
  if (a->GetMaxShield() > 0) Line(text, FormatTranslated("translateShieldValueMax", a->GetShield(), a->GetMaxShield()));
  if (a->GetMaxElectronics() > 0)
    Line(text, FormatTranslated("translateElectronicsValueMax", a->GetElectronics(), a->GetMaxElectronics()));
  if (a->GetMaxEnergyReflect() > 0)
    Line(text, FormatTranslated("translateEnergyReflectValueMax", a->GetEnergyReflect(), a->GetMaxEnergyReflect()));
  // Must stay in scope until the weapon loop is done, since bonus may point into it.
  int32_t bonusValues[6] = {};
  const int32_t* bonus = ExperienceBonus(a, bonusValues);
  const int32_t modifier = AccuracyModifier(a);
  WeaponDamageSum weapons;
  for (int32_t i = 0; i < a->m_Parts.GetSize(); ++i) {
    CGameObject* part = a->m_Parts[i];
    if (!part || !IsClassOf(part->GetClassID(), CLASS_CANNON)) continue;
    auto* cannon = static_cast<CCannon*>(part);
    AddWeapon(weapons, cannon, modifier, bonus);
    // A sub-weapon is counted as a weapon of its own with the same modifier and bonus, even when
    // the cannon carrying it was skipped for its special missile.
    if (CCannon* sub = cannon->GetSubWeapon()) AddWeapon(weapons, sub, modifier, bonus);
  }
  weapons.Append(text);
  int32_t need = 0, available = 0;
  // The class test has to come first because the default source casts without checking. A need
  // equal to the available power still takes the normal text; 51 against 50 takes the
  // missing-power one.
  if (IsClassOf(cls, CLASS_BUILDING) && g_power(a, &need, &available))
    Line(text, FormatTranslated(need > available ? "translatePowerMissingInfoFormat" : "translatePowerInfoFormat", need,
                                available));
  RemoveFinalLineBreak(text);
}
