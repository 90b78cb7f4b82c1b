// CUnit: the base of every mobile object. It adds to the owned object a
// movement controller chosen by movement kind, the unit script and the
// state machine the script drives, and the bookkeeping of a vehicle (crew,
// carrier, effects, track marks, carried resources).
#pragma once

#include <cstdint>

#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/units/unit_movement.h"

// Order types the units' code names.
enum : uint16_t {
  COMMAND_STOP = 5,
  COMMAND_MOVE = 6,
};

class CUnit : public CActive {
 public:
  CUnit();
  ~CUnit() override;

  uint32_t GetClassID() const override { return CLASS_UNIT; }
  int32_t GetMovementKind() override { return m_nMovementKind; }
  int32_t IsMovingOnLand() override;

  CUnitMovement* GetMovement() const { return m_pMovement; }
  // Deletes the current controller and takes (owns) the new one, binding it
  // to this unit; null leaves the unit without one.
  void SetMovement(CUnitMovement* controller);
  // The controller reports that it is busy.
  int32_t IsControllerBusy() const { return m_pMovement && m_pMovement->IsBusy(); }
  int32_t GetRadius() const { return m_nRadius; }

  CUnitMovement* m_pMovement = nullptr;  // owned
  int32_t m_nMovementKind = MOVEMENT_GROUND;
  int32_t m_nRadius = 0;
};
