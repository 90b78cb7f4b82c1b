// Damage lines of missile types: one line per damage type (a value, or a
// range when accuracy lowers the expected damage), the factors against
// infantry, buildings and shields, the largest area range; and the shot rate
// of a weapon type. Values are read from the parameter records.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "game/objects/param_database.h"

// Input of a damage block: one missile type, or several weapons combined.
struct DamageBlock {
  int32_t expected[6] = {};  // after accuracy, per damage type 1..6
  int32_t full[6] = {};
  int32_t chemicalTicks = 0;  // duration of type-3 damage
  int32_t shieldPercent = 100;
  int32_t infantryPercent = 100;
  int32_t buildingPercent = 100;
  int32_t areaRange = 0;
  bool alternate = false;  // the damage keys end in "Acc"
};

// The damage lines of a missile type; accuracy from the weapon type's value
// 22, or 100 without a weapon (weaponId 0). Nothing for missile 0.
void AppendMissileDamageText(ParamID weaponId, ParamID missileId, CWString& text);
// Lines for every damage type with expected or full damage above 0, then the
// area range when above 1; every line ends with "\n".
void AppendDamageBlock(const DamageBlock& block, CWString& text);
// Shots in 10 seconds at 30 ticks per second; 0 when the weapon has no rate
// (one round and no automatic reload).
int32_t GetWeaponShotRate(ParamID weaponId, bool alternate);
// Missile kinds 8 and 9 are special weapons.
bool IsSpecialMissile(ParamID missileId);

// Several weapons combined into one block: sums of expected and full damage,
// averaged factors, the longest chemical duration, the lowest rate, the
// longest range and the target kinds.
struct WeaponDamageSum {
  int32_t count = 0;
  DamageBlock block;
  int64_t shieldSum = 0, infantrySum = 0, buildingSum = 0;
  int32_t rate = 0, range = 0;
  bool ground = false, air = false;

  // One weapon firing missileId at the given accuracy (percent, used as
  // given); bonus: per damage type the extra percent (null: none);
  // alternate: the weapon is in its alternate mode.
  void Add(ParamID weaponId, ParamID missileId, int32_t accuracy, const int32_t* bonus, bool alternate);
  // The damage block, then the rate, range and target lines.
  void Append(CWString& text);
};

// "translateCannonTargetGroundOnly" or "...AirOnly" when only one is set.
void AppendTargetLines(CWString& text, bool ground, bool air);
