/*
 * Builds the name, description and value lines of a type from its parameter record and the
 * language table. Names and descriptions share one key search that falls back to the first record
 * of the table. Value lines are chosen by the record's class; defence figures of active types and
 * equipment are first gathered into one common structure, so that both print through the same code
 * and can be added up for a type with its parts. Lines end with a line break while they are
 * collected, and the last one is removed at the end. An artefact that holds a weapon is described
 * as that weapon.
 */
#include "ingame/describe/type_description.h"

#include <string_view>

#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "game/players/game_player.h"
#include "ingame/describe/damage_text.h"
#include "ingame/describe/describe_view.h"
#include "ingame/describe/type_costs.h"
#include "ingame/describe/value_format.h"

namespace type_description {

bool Has(int32_t cls, int32_t mask) { return (cls & mask) == mask; }

// The record, and the first record of its table; null when out of range.
const CParamRecord* RecordAndBase(ParamID id, const CParamRecord** base) {
  *base = nullptr;
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(id)));
  // The record number is checked before either record is fetched, so on failure both the result
  // and the base are null.
  if (!table || static_cast<int32_t>(ParamRecordIndex(id)) >= table->GetRecordCount()) return nullptr;
  *base = &table->GetRecord(0);
  return &table->GetRecord(static_cast<int32_t>(ParamRecordIndex(id)));
}

// prefix + the record's name when the language table has it, else prefix +
// the base record's name when it has that; empty when neither.
CString ChooseKey(const char* prefix, const CParamRecord* record, const CParamRecord* base, bool baseNeedsKey) {
  // A record without a name gives the bare prefix as its key.
  const CString own = CString(prefix) + (record->GetName() ? record->GetName() : "");
  // The base record's own key is returned even when it has no translation, so callers that need a
  // real text must still test it.
  if (HasTranslation(own.c_str()) || record == base) return own;
  const CString first = CString(prefix) + (base->GetName() ? base->GetName() : "");
  if (HasTranslation(first.c_str())) return first;
  // With neither key translated, the flag decides: descriptions get an empty key and show nothing,
  // while names keep their own key as the thing to look up.
  return baseNeedsKey ? CString() : own;
}

CWString LineBreaksToTags(const CWString& text) { return text.Replace(u"\n", u"<br>"); }

void Line(CWString& text, const CWString& line) {
  text.Append(line);
  text.Append(u"\n");
}

void Value(CWString& text, const char* key, int32_t value) { Line(text, FormatTranslated(key, value)); }

// Amount comes before period here, but the columns are mostly read period first; both are plain
// integers, so swapping them would compile unnoticed.
void Rate(CWString& text, const char* key, int32_t amount, int32_t period) {
  CWString out;
  FormatPerSecond(key, amount, period, out);
  Line(text, out);
}

// Resolves one step, from the artefact to its part. An artefact with no part keeps its own ID.
ParamID WeaponOf(ParamID id) {
  const int32_t cls = GetParamInt(id, RV_CLASS_ID);
  if (Has(cls, CLASS_WEAPON_ARTEFACT) && GetParamInt(id, RV_WEAPON_ARTEFACT_PART))
    return static_cast<ParamID>(GetParamInt(id, RV_WEAPON_ARTEFACT_PART));
  return id;
}


// Regeneration and armour lines shared by active and equipment types.
struct Defence {
  // In each group the capacity is followed by the regeneration period in ticks and the amount
  // gained per period. Zero means the type lacks the value, and the filling functions rely on
  // these defaults for fields they do not set.
  int32_t hp = 0, hpPeriod = 0, hpAmount = 0;
  int32_t cover = 0, reflect = 0, antiChem = 0;
  int32_t shield = 0, shieldPeriod = 0, shieldAmount = 0;
  int32_t electronics = 0, elPeriod = 0, elAmount = 0;
  int32_t energy = 0, enPeriod = 0, enAmount = 0;
};

void AppendRegeneration(CWString& text, const char* key, int32_t amount, int32_t period) {
  // Both must be positive: an amount without a period has no rate per second.
  if (amount > 0 && period > 0) Rate(text, key, amount, period);
}

// Hit points are printed even when 0 if asked for; other capacities are left out at 0.
// Regeneration does not depend on its capacity, so equipment that only speeds up a shield still
// shows its line.
void AppendDefence(CWString& text, const Defence& d, bool withHp) {
  if (withHp) Value(text, "translateHPValue", d.hp);
  AppendRegeneration(text, "translateHPRegeneration", d.hpAmount, d.hpPeriod);
  if (d.cover > 0) Value(text, "translateArmourCover", d.cover);
  if (d.reflect > 0) Value(text, "translateArmourReflect", d.reflect);
  if (d.antiChem > 0) Value(text, "translateArmourAntyChem", d.antiChem);
  if (d.shield > 0) Value(text, "translateShieldValue", d.shield);
  AppendRegeneration(text, "translateShieldRegeneration", d.shieldAmount, d.shieldPeriod);
  if (d.electronics > 0) Value(text, "translateElectronicsValue", d.electronics);
  AppendRegeneration(text, "translateElectronicsRegeneration", d.elAmount, d.elPeriod);
  if (d.energy > 0) Value(text, "translateEnergyReflectValue", d.energy);
  AppendRegeneration(text, "translateEnergyReflectRegeneration", d.enAmount, d.enPeriod);
}

// The energy reflect fields stay 0 here, so in the text with parts they come from equipment alone.
Defence ActiveDefence(const CParamRecord& r) {
  Defence d;
  d.hp = r.GetInt(RV_STOREABLE_MAX_HP), d.hpPeriod = r.GetInt(RV_ACTIVE_HP_REGEN_TICKS), d.hpAmount = r.GetInt(RV_ACTIVE_HP_REGEN);
  // The three armour columns are neighbours, in the order cover, reflect, anti-chemical.
  d.cover = r.GetInt(RV_ACTIVE_ARMOUR0), d.reflect = r.GetInt(RV_ACTIVE_ARMOUR0 + 1), d.antiChem = r.GetInt(RV_ACTIVE_ARMOUR0 + 2);
  d.shield = r.GetInt(RV_ACTIVE_SHIELD), d.shieldPeriod = r.GetInt(RV_ACTIVE_SHIELD_TICKS), d.shieldAmount = r.GetInt(RV_ACTIVE_SHIELD_REGEN);
  d.electronics = r.GetInt(RV_ACTIVE_ELECTRONICS), d.elPeriod = r.GetInt(RV_ACTIVE_ELECTRONICS_TICKS), d.elAmount = r.GetInt(RV_ACTIVE_ELECTRONICS_REGEN);
  return d;
}

// Leaves hp at 0, as equipment has no such figure here; its lines are therefore printed with
// withHp false.
Defence EquipmentDefence(const CParamRecord& e) {
  Defence d;
  d.hpPeriod = e.GetInt(RV_EQUIPMENT_HP_REGEN_TICKS), d.hpAmount = e.GetInt(RV_EQUIPMENT_HP_REGEN);
  d.cover = e.GetInt(RV_EQUIPMENT_ARMOUR0), d.reflect = e.GetInt(RV_EQUIPMENT_ARMOUR0 + 1), d.antiChem = e.GetInt(RV_EQUIPMENT_ARMOUR0 + 2);
  d.shield = e.GetInt(RV_EQUIPMENT_SHIELD), d.shieldPeriod = e.GetInt(RV_EQUIPMENT_SHIELD_TICKS), d.shieldAmount = e.GetInt(RV_EQUIPMENT_SHIELD_REGEN);
  d.electronics = e.GetInt(RV_EQUIPMENT_ELECTRONICS), d.elPeriod = e.GetInt(RV_EQUIPMENT_ELECTRONICS_TICKS), d.elAmount = e.GetInt(RV_EQUIPMENT_ELECTRONICS_REGEN);
  d.energy = e.GetInt(RV_EQUIPMENT_REFLECT), d.enPeriod = e.GetInt(RV_EQUIPMENT_REFLECT_TICKS), d.enAmount = e.GetInt(RV_EQUIPMENT_REFLECT_REGEN);
  return d;
}

void AppendWeaponValues(ParamID id, const CParamRecord& w, CWString& text) {
  ParamID missile = static_cast<ParamID>(w.GetInt(RV_CANNON_MISSILE));
  const DescribeView view = CurrentDescribeView();
  if (missile && view.gamePlayer) {
    // Damage is shown for the missile the viewing player has reached by upgrades; a result of 0
    // keeps the one stored in the weapon.
    const ParamID upgraded = view.gamePlayer->GetUpgradedId3(missile);
    if (upgraded) missile = upgraded;
  }
  AppendMissileDamageText(id, missile, text);
  Value(text, "translateCannonCount", w.GetInt(RV_CANNON_AMMO));
  // The rate is left out for a weapon with at most one shot and no ammunition period.
  if (w.GetInt(RV_CANNON_AMMO) > 1 || w.GetInt(RV_CANNON_AMMO_TICKS) > 0) Value(text, "translateCannonSpeed", GetWeaponShotRate(id, false));
  Value(text, "translateCannonRange", w.GetInt(RV_CANNON_RANGE));
  AppendTargetLines(text, (w.GetInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) != 0, (w.GetInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) != 0);
}

}  // namespace type_description

CWString GetTypeName(ParamID id) {
  using namespace type_description;
  const CParamRecord* base = nullptr;
  const CParamRecord* record = RecordAndBase(id, &base);
  if (!record) return CWString();
  // With the flag false a type without any translation still yields a key, so the name lookup
  // always has something to work on.
  return TranslatedText(ChooseKey("translate", record, base, false).c_str());
}

void AppendTypeValuesText(ParamID id, CWString& text, bool append, int32_t dialogKind, float priceFactor,
                          bool withPrice, bool withLimit) {
  using namespace type_description;
  // Done before anything is read, so the price and limit lines further down also belong to the
  // weapon and not to the artefact.
  id = WeaponOf(id);
  if (!append) text.Clear();
  AppendSeparatorIfOpen(text, u"\n");
  const CParamRecord* record = GetParamRecord(id);
  const int32_t cls = record ? record->GetInt(RV_CLASS_ID) : 0;
  if (!record) {
    // Nothing to describe: an ID naming no record.
  } else if (Has(cls, CLASS_ACTIVE)) {
    AppendDefence(text, ActiveDefence(*record), true);
    if (Has(cls, CLASS_UNIT)) {
      // Ground speed wins; air speed is used only when the ground value is not positive, so at
      // most one speed line appears.
      if (record->GetInt(RV_UNIT_GROUND_SPEED) > 0) Value(text, "translateUnitSpeed", record->GetInt(RV_UNIT_GROUND_SPEED));
      else if (record->GetInt(RV_UNIT_AIR_SPEED) > 0) Value(text, "translateUnitSpeed", record->GetInt(RV_UNIT_AIR_SPEED));
    }
  } else if (Has(cls, CLASS_CANNON)) {
    AppendWeaponValues(id, *record, text);
  } else if (Has(cls, CLASS_MINE)) {
    if (const ParamID missile = static_cast<ParamID>(record->GetInt(RV_MINE_MISSILE))) {
      // A mine has no cannon behind its missile, so 0 is passed as the weapon.
      AppendMissileDamageText(0, missile, text);
      // The division drops the remainder: a timer of 100 shows 3.
      if (record->GetInt(RV_MINE_TIMER) > 0) Value(text, "translateMineExplodeTicks", record->GetInt(RV_MINE_TIMER) / 30);
    }
  } else if (Has(cls, CLASS_EQUIPMENT49)) {
    AppendDefence(text, EquipmentDefence(*record), false);
    // The first ground speed column is preferred, with the air column as the fallback, as for
    // units above.
    const int32_t speed = record->GetInt(RV_EQUIPMENT_SPEED0) > 0 ? record->GetInt(RV_EQUIPMENT_SPEED0) : record->GetInt(RV_EQUIPMENT_AIR_SPEED);
    if (speed > 0) Value(text, "translateEquipmentSpeed", speed);
    if (record->GetInt(RV_EQUIPMENT_SIGHT) > 0) Value(text, "translateEquipmentSightRange", record->GetInt(RV_EQUIPMENT_SIGHT));
  }
  // These calls look the ID up again and add nothing for an unknown one, so the empty branch above
  // needs no early return.
  if (withPrice) AppendTypePriceText(id, text, dialogKind, u"\n", priceFactor);
  if (withLimit) AppendTypeUnitLimitText(id, text, dialogKind, u"\n");
  RemoveFinalLineBreak(text);
}

CWString GetTypeDescription(ParamID id) {
  using namespace type_description;
  const CParamRecord* base = nullptr;
  const CParamRecord* record = id ? RecordAndBase(id, &base) : nullptr;
  if (!record) return CWString();
  const CString key = ChooseKey("translateDescription", record, base, true);
  // The second test is needed for the first record of a table, whose key ChooseKey hands back
  // unchecked.
  if (key.IsEmpty() || !HasTranslation(key.c_str())) return CWString();
  return LineBreaksToTags(TranslatedText(key.c_str()));
}

CWString GetTypeDescriptionText(ParamID id) {
  const CWString description = GetTypeDescription(id);
  // Without a description the result is empty; the name alone is not returned.
  if (description.IsEmpty()) return description;
  return FormatTranslated("translateObjectNameDescriptionFormat", GetTypeName(id).c_str(), description.c_str());
}

void GetTypeNameAndDescription(ParamID id, CWString& shortText, CWString& longText, int32_t dialogKind,
                               float priceFactor, bool withPrice, bool withLimit) {
  using namespace type_description;
  // ID 0 leaves both texts as they were, while an unknown ID that is not 0 empties them.
  if (id == 0) return;
  // Repeated here although AppendTypeValuesText does it as well, because the name and description
  // below must speak of the same weapon as the values.
  id = WeaponOf(id);
  CWString values;
  AppendTypeValuesText(id, values, false, dialogKind, priceFactor, withPrice, withLimit);
  const CParamRecord* base = nullptr;
  const CParamRecord* record = RecordAndBase(id, &base);
  shortText.Clear();
  longText.Clear();
  if (record) {
    shortText = GetTypeName(id);
    const CString key = ChooseKey("translateDescription", record, base, true);
    if (!key.IsEmpty() && HasTranslation(key.c_str())) {
      const CWString description = LineBreaksToTags(TranslatedText(key.c_str()));
      longText = FormatTranslated("translateObjectNameDescriptionFormat", shortText.c_str(), description.c_str());
    } else {
      // A type without a description uses its name as the long text, so the values still get a
      // heading.
      longText = shortText;
    }
  }
  if (values.IsEmpty()) return;
  shortText.Append(u"\n");
  shortText.Append(values);
  // A paragraph tag marks the long text as markup, where plain line breaks would not show; the
  // values then need break tags. Other texts get ordinary line breaks.
  if (std::u16string_view(longText.c_str()).find(u"<p") != std::u16string_view::npos) {
    longText.Append(u"<br>");
    longText.Append(LineBreaksToTags(values));
  } else {
    longText.Append(u"\n");
    longText.Append(values);
  }
}

void AppendTypeWithPartsText(ParamID id, CWString& text, bool append) {
  using namespace type_description;
  if (!append) text.Clear();
  if (id == 0) return;
  const CParamRecord* record = GetParamRecord(id);
  if (!record) return;
  if (!Has(record->GetInt(RV_CLASS_ID), CLASS_ACTIVE)) {
    // Types that carry no parts take the normal value lines, without a price but with the
    // unit-limit line.
    AppendTypeValuesText(id, text, append, DESCRIBE_NO_DIALOG, -1.0f, false, true);
    return;
  }
  Defence d = ActiveDefence(*record);
  WeaponDamageSum weapons;
  // Keeps the shortest positive period and adds up the amounts: 10 every 60 ticks joined by 5
  // every 30 becomes 15 every 30. A period of 0 means none has been set yet, so the first part's
  // period is taken.
  auto addRegeneration = [](int32_t& period, int32_t& amount, int32_t partPeriod, int32_t partAmount) {
    if (partPeriod > 0 && (period == 0 || period > partPeriod)) period = partPeriod;
    amount += partAmount;
  };
  // Armour values stop at 100, so 70 and 40 give 100. Shield, electronics and energy reflect are
  // added below without a cap.
  auto addCapped = [](int32_t& value, int32_t add) { value = value + add > 100 ? 100 : value + add; };
  for (int32_t slot = 47; slot <= 60; ++slot) {
    const ParamID part = static_cast<ParamID>(record->GetInt(slot));
    const CParamRecord* p = part ? GetParamRecord(part) : nullptr;
    // Empty places and IDs that name no record are passed over.
    if (!p) continue;
    const int32_t cls = p->GetInt(RV_CLASS_ID);
    if (Has(cls, CLASS_CANNON)) {
      const ParamID missile = static_cast<ParamID>(p->GetInt(RV_CANNON_MISSILE));
      // Uses the record's own accuracy, with no experience bonus and no alternate mode, since a
      // type has no live state. The live counterpart is AddWeapon in the object text.
      if (!IsSpecialMissile(missile)) weapons.Add(part, missile, p->GetInt(RV_CANNON_PERCENT), nullptr, false);
    } else if (Has(cls, CLASS_EQUIPMENT49)) {
      const Defence e = EquipmentDefence(*p);
      addRegeneration(d.hpPeriod, d.hpAmount, e.hpPeriod, e.hpAmount);
      addRegeneration(d.shieldPeriod, d.shieldAmount, e.shieldPeriod, e.shieldAmount);
      addRegeneration(d.elPeriod, d.elAmount, e.elPeriod, e.elAmount);
      addRegeneration(d.enPeriod, d.enAmount, e.enPeriod, e.enAmount);
      addCapped(d.cover, e.cover);
      addCapped(d.reflect, e.reflect);
      addCapped(d.antiChem, e.antiChem);
      d.shield += e.shield;
      d.electronics += e.electronics;
      d.energy += e.energy;
    }
  }
  // Printed once after the loop, when the chassis and its equipment have been combined; the hit
  // points are those of the chassis record.
  AppendDefence(text, d, true);
  weapons.Append(text);
  RemoveFinalLineBreak(text);
}
