#include "game/units/unit.h"

CUnit::CUnit() {}

CUnit::~CUnit() { delete m_pMovement; }

int32_t CUnit::IsMovingOnLand() { return m_nMovementKind == MOVEMENT_GROUND && IsControllerBusy(); }

void CUnit::SetMovement(CUnitMovement* controller) {
  if (controller == m_pMovement) return;
  delete m_pMovement;
  m_pMovement = controller;
  if (controller) controller->AttachToUnit(this);
}
