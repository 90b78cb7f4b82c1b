/*
 * Turns missile and weapon parameter records into translated description lines.
 * AppendMissileDamageText, for one missile type, and WeaponDamageSum, for several weapons, each
 * fill a DamageBlock and pass it to AppendDamageBlock, which writes the lines with their factors.
 * Add collects the weapons one by one and Append turns the sums into averages, so Append belongs
 * after the Add calls.
 */
#include "ingame/describe/damage_text.h"

#include <cstdio>

#include "game/objects/record_columns.h"
#include "game/objects/weapon_kinds.h"
#include "ingame/describe/value_format.h"

namespace damage_text {

// The factor part of a damage line of type (1..6).
void AppendFactors(const DamageBlock& b, int type, CWString& line) {
  // Set by the first factor written: that one opens with the prefix key, later ones with the
  // separator key, and the suffix closes the list if it was opened.
  bool any = false;
  auto piece = [&](const char* key, int32_t percent) {
    line.Append(TranslatedText(any ? "translateDamageMulSpace" : "translateDamageMulPrefix"));
    const CWString factor = PercentFactorText(percent);
    line.Append(FormatTranslated(key, factor.c_str()));
    any = true;
  };
  if (b.infantryPercent != 100) piece("translateDamageInfantryMulFormat", b.infantryPercent);
  if (b.buildingPercent != 100) piece("translateDamageBuildingMulFormat", b.buildingPercent);
  if (type >= 4 && b.shieldPercent != 100) piece("translateDamageShieldMulFormat", b.shieldPercent);
  if (any) line.Append(TranslatedText("translateDamageMulSuffix"));
}

// The key is built from type, form and mode: type 2 with 30 expected of 40 full in alternate mode
// gives translateDamage2RangeAcc, formatted with 30 and 40. Equal values take the single form with
// one number, so key and arguments must change together.
void AppendLine(const DamageBlock& b, int type, CWString& text) {
  const int32_t a = b.expected[type - 1], f = b.full[type - 1];
  const bool single = a == f;
  const char* acc = b.alternate ? "Acc" : "";
  char key[64];
  CWString line;
  if (type == 3) {
    // Whole seconds, rounded down: 1770 ticks give 59 and stay in the seconds form, 2700 give 90,
    // shown as 1 minute 30.
    const int32_t t = b.chemicalTicks / 30;
    if (t < 60) {
      std::snprintf(key, sizeof key, "translateDamage3Sec%s%s", single ? "" : "Range", acc);
      line = single ? FormatTranslated(key, f, t) : FormatTranslated(key, a, f, t);
    } else {
      std::snprintf(key, sizeof key, "translateDamage3MinSec%s%s", single ? "" : "Range", acc);
      line = single ? FormatTranslated(key, f, t / 60, t % 60) : FormatTranslated(key, a, f, t / 60, t % 60);
    }
  } else {
    std::snprintf(key, sizeof key, "translateDamage%d%s%s", type, single ? "" : "Range", acc);
    line = single ? FormatTranslated(key, f) : FormatTranslated(key, a, f);
  }
  AppendFactors(b, type, line);
  text.Append(line);
  text.Append(u"\n");
}

}  // namespace damage_text

void AppendDamageBlock(const DamageBlock& block, CWString& text) {
  // Full damage is tested too, because low accuracy can round the expected value down to 0; such a
  // type still gets a line, as a range from 0.
  for (int type = 1; type <= 6; ++type)
    if (block.expected[type - 1] > 0 || block.full[type - 1] > 0) damage_text::AppendLine(block, type, text);
  if (block.areaRange > 1) {
    text.Append(FormatTranslated("translateDamageMaxRange", block.areaRange));
    text.Append(u"\n");
  }
}

void AppendMissileDamageText(ParamID weaponId, ParamID missileId, CWString& text) {
  const CParamRecord* missile = missileId ? GetParamRecord(missileId) : nullptr;
  if (!missile) return;
  const int32_t w = weaponId ? GetParamInt(weaponId, RV_CANNON_PERCENT) : 100;
  DamageBlock b;
  b.chemicalTicks = missile->GetInt(RV_MISSILE_CHEMICAL_TICKS);
  b.shieldPercent = missile->GetInt(RV_MISSILE_SHIELD_PERCENT);
  b.infantryPercent = missile->GetInt(RV_MISSILE_INFANTRY_PERCENT);
  b.buildingPercent = missile->GetInt(RV_MISSILE_BUILDING_PERCENT);
  for (int i = 0; i < 6; ++i) {
    const int32_t f = missile->GetInt(RV_MISSILE_DAMAGE0 + i);
    if (f <= 0) continue;
    b.full[i] = f;
    // Multiplied in 64 bits so that large damage can't overflow: 50 at 75 percent gives 37.
    b.expected[i] = w < 100 ? static_cast<int32_t>(static_cast<int64_t>(f) * w / 100) : f;
    if (missile->GetInt(RV_MISSILE_RANGE0 + i) > b.areaRange) b.areaRange = missile->GetInt(RV_MISSILE_RANGE0 + i);
  }
  // Below accuracy 100 the expected damage is always below the full one, so
  // the block's single-form test gives the range form exactly then.
  AppendDamageBlock(b, text);
}

int32_t GetWeaponShotRate(ParamID weaponId, bool alternate) {
  const CParamRecord* w = GetParamRecord(weaponId);
  if (!w) return 0;
  const int32_t rounds = w->GetInt(RV_CANNON_AMMO), reload = w->GetInt(RV_CANNON_AMMO_TICKS);
  if (rounds <= 1 && reload <= 0) return 0;
  const int32_t p = w->GetInt(alternate ? RV_CANNON_ALTERNATE_RELOAD : RV_CANNON_RELOAD);
  const int32_t mode = w->GetInt(RV_CANNON_FIRE_MODE);
  // Shots per salvo: one in mode 0, all barrels in mode 2, otherwise half of them, but at least 1.
  int32_t salvo = mode == 0 ? 1 : mode == 2 ? w->GetInt(RV_CANNON_BARRELS) : w->GetInt(RV_CANNON_BARRELS) / 2;
  if (salvo < 1) salvo = 1;
  int32_t period = rounds > 1 ? p : (reload > p ? reload : p);
  if (period < 1) period = 1;
  // The result covers 300 ticks: 2 shots every 45 ticks give 600 / 45 = 13. Very slow weapons are
  // raised to 1, because Add and Append take 0 as no rate.
  const int32_t rate = static_cast<int32_t>(static_cast<int64_t>(salvo) * 300 / period);
  return rate < 1 ? 1 : rate;
}

bool IsSpecialMissile(ParamID missileId) {
  const int32_t kind = GetParamInt(missileId, RV_MISSILE_KIND);
  return kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT;
}

void AppendTargetLines(CWString& text, bool ground, bool air) {
  if (ground && !air) {
    text.Append(TranslatedText("translateCannonTargetGroundOnly"));
    text.Append(u"\n");
  }
  if (air && !ground) {
    text.Append(TranslatedText("translateCannonTargetAirOnly"));
    text.Append(u"\n");
  }
}

void WeaponDamageSum::Add(ParamID weaponId, ParamID missileId, int32_t accuracy, const int32_t* bonus,
                          bool alternate) {
  const CParamRecord* w = GetParamRecord(weaponId);
  const CParamRecord* m = missileId ? GetParamRecord(missileId) : nullptr;
  // Leaving before count rises keeps weapons without records out of the averages.
  if (!w || !m) return;
  ++count;
  for (int i = 0; i < 6; ++i) {
    const int32_t d = m->GetInt(RV_MISSILE_DAMAGE0 + i);
    if (d <= 0) continue;
    // The bonus applies before accuracy: 40 damage with bonus 25 becomes 50 full, and accuracy 80
    // then adds 40 expected.
    const int64_t full = d + (bonus ? static_cast<int64_t>(d) * bonus[i] / 100 : 0);
    block.expected[i] += static_cast<int32_t>(full * accuracy / 100);
    block.full[i] += static_cast<int32_t>(full);
    if (m->GetInt(RV_MISSILE_RANGE0 + i) > block.areaRange) block.areaRange = m->GetInt(RV_MISSILE_RANGE0 + i);
  }
  shieldSum += m->GetInt(RV_MISSILE_SHIELD_PERCENT);
  infantrySum += m->GetInt(RV_MISSILE_INFANTRY_PERCENT);
  buildingSum += m->GetInt(RV_MISSILE_BUILDING_PERCENT);
  // Index 2 is damage type 3; a duration without such damage is ignored.
  if (m->GetInt(RV_MISSILE_DAMAGE0 + 2) > 0 && m->GetInt(RV_MISSILE_CHEMICAL_TICKS) > block.chemicalTicks)
    block.chemicalTicks = m->GetInt(RV_MISSILE_CHEMICAL_TICKS);
  const int32_t r = GetWeaponShotRate(weaponId, alternate);
  // A rate of 0 means none yet, so weapons without a rate don't lower the minimum.
  if (r > 0 && (rate == 0 || r < rate)) rate = r;
  if (w->GetInt(RV_CANNON_RANGE) > range) range = w->GetInt(RV_CANNON_RANGE);
  ground |= (w->GetInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) != 0;
  air |= (w->GetInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) != 0;
  block.alternate |= alternate;
}

void WeaponDamageSum::Append(CWString& text) {
  if (count == 0) return;
  // Averages count each weapon equally, whatever its damage: 100 and 50 give 75. The sums stay
  // unchanged, so Append can be repeated after further Add calls.
  block.shieldPercent = static_cast<int32_t>(shieldSum / count);
  block.infantryPercent = static_cast<int32_t>(infantrySum / count);
  block.buildingPercent = static_cast<int32_t>(buildingSum / count);
  AppendDamageBlock(block, text);
  if (rate > 0) {
    text.Append(FormatTranslated(block.alternate ? "translateCannonSpeedAcc" : "translateCannonSpeed", rate));
    text.Append(u"\n");
  }
  if (range > 0) {
    text.Append(FormatTranslated("translateCannonRange", range));
    text.Append(u"\n");
  }
  AppendTargetLines(text, ground, air);
}
