// The movement layer's wiring: the land and the flying controllers, their
// hooks and the unit layer's controller entry, installed together.
#pragma once

#include <cstdint>

class CUnitMovement;

// The controller of a movement kind: a land controller for ground units, a
// hovering or a plane controller for hovering and winged ones; null for any
// other kind. The only filler of CUnitHooks.createController.
CUnitMovement* CreateMovementController(int32_t kind, int32_t radius, int32_t speed, int32_t turning);

// The flying and the land movement (InstallFlyingMovement,
// InstallLandMovement), then CreateMovementController as the unit layer's
// controller maker. Uninstall takes them out again.
void InstallMovement();
void UninstallMovement();
