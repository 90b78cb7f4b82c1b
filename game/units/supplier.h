// CSupplier: the unit that refills the ammunition of its owner's objects.
// Its unit script drives it to the object the owner's supply logic assigns
// to it; a supplier without a script goes there by itself.
#pragma once

#include "game/objects/record_columns.h"
#include "game/units/unit.h"

class CSupplier : public CUnit {
 public:
  CSupplier();
  ~CSupplier() override;

  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_SUPPLIER; }
  void ReleaseLinks() override;
  void HashState(CStateHash& hash) const override;
  int32_t Update() override;

  // Record value 99 and 100, in map units.
  int32_t GetSupplyRange() const { return RecordInt(RV_SUPPLIER_RANGE) * 256; }
  int32_t GetRefillRange() const { return RecordInt(RV_SUPPLIER_REFILL_RANGE) * 256; }
  // The race of the supplier's parameter table is its owner's: only then
  // does it serve the owner.
  bool IsSameRaceAsOwner() const;
  // On the map, operational and of the owner's race.
  bool IsReady();
  // Null drops the target; a live active object becomes it; anything else
  // is ignored.
  void SetSupplyTarget(CStoreable* object);
  CStoreable* GetSupplyTarget() const { return m_pSupplyTarget; }
  // The object the owner's supply logic assigns to the supplier, or null.
  CStoreable* FindSupplyTarget();

  CStoreable* m_pSupplyTarget = nullptr;  // counted

 private:
  void StepOwnSupply();
};

// The owner's supply logic. An object asking for ammunition is refilled at
// once when one of its player's ready suppliers has it within its refill
// range; otherwise it waits in the player's supply list (once). Answers 1
// when it was refilled.
int32_t CheckSupplierInRange(CActive* object);

// Fills the players' supplier hooks (their supply service).
void InstallSupplierService();
