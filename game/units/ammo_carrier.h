// CAmmoCarrier: a small flying owned object a supply building launches at
// one of its owner's units. It flies to the unit with a hovering
// controller, follows it, refills it on arrival and removes itself.
// Carriers come from a pool of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/object_pool.h"
#include "game/objects/owned.h"

class CUnitMovement;

// What a carrier reaches above its layer: setting the hovering
// controller's target point (mode -1) and asking the owner's player to
// supply a target another way. Without them the controller keeps its
// target and nothing is asked.
struct CAmmoCarrierHooks {
  void (*setTarget)(CUnitMovement* controller, int32_t x, int32_t y, int32_t z, int32_t mode) = nullptr;
  void (*supplyOtherwise)(COwnerPlayer* owner, CActive* target) = nullptr;
};
CAmmoCarrierHooks& GetAmmoCarrierHooks();

class CAmmoCarrier : public CActive {
 public:
  CAmmoCarrier() = default;
  ~CAmmoCarrier() override;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* record) noexcept;

  // After the active part: target (object reference), target position
  // (three 16-bit values), controller (object reference, which must name
  // this carrier).
  void Load(CStream* stream) override;
  void Save(CStream* stream) override;
  uint32_t GetClassID() const override { return CLASS_AMMO_CARRIER; }
  int32_t Update() override;
  void ReleaseLinks() override;
  void Remove(int32_t full) override;
  void HashState(CStateHash& hash) const override;
  int32_t IsOnGround() override { return 0; }
  int32_t IsFlying() override { return 1; }
  int32_t IsSelectable() override { return 0; }

  void Launch(CActive* target);
  int32_t UpdateFlightTarget(int32_t force);
  int32_t HasArrived();
  CUnitMovement* GetMovement() const { return m_pMovement; }

  CActive* m_pTarget = nullptr;  // counted
  CPosition m_TargetPos;
  CUnitMovement* m_pMovement = nullptr;  // owned
};

void* AllocAmmoCarrier();
void FreeAmmoCarrier(void* record);
CObjectPool& GetAmmoCarrierPool();
void RegisterAmmoCarrierClass();
