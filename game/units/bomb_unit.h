// CBombUnit: a unit that lives a fixed number of ticks (record value 99),
// then fires the explosion missile its record names (value 100) at its own
// position and removes itself.
#pragma once

#include <cstdint>

#include "game/units/unit.h"

// What a bomb reaches of the weapons and players: whether the owner blocks
// a missile type, and making the missile from the bomb (placed into its
// world at its position and direction, seen mask copied). Without them no
// type is blocked and no missile is made.
struct CBombHooks {
  int32_t (*isMissileBlocked)(COwnerPlayer* owner, uint32_t missileType) = nullptr;
  void (*launchMissile)(CUnit* bomb, ParamID missile) = nullptr;
  // The owner's current version of a record; without it the record itself.
  ParamID (*currentVersion)(COwnerPlayer* owner, ParamID id) = nullptr;
};
CBombHooks& GetBombHooks();

class CBombUnit : public CUnit {
 public:
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_BOMB_UNIT; }
  void SetTemplate(ParamID id) override;
  int32_t Update() override;
  void HashState(CStateHash& hash) const override;
  // A bomb's loss is never announced (CActive::Kill), but it leaves its
  // owner's lists like any unit (CUnit::UnregisterFromOwner): a bomb that
  // stayed listed would keep its owner from ever being defeated.
  virtual void OnBombHook(int32_t value) { (void)value; }

  int32_t m_nLifetime = 0;
};
void RegisterBombUnitClass();
