/*
 * Chooses the controller class for a movement kind and plugs that choice into the unit hooks.
 * Installing sets up flying and land movement before the maker is published; uninstalling
 * withdraws the maker first.
 */
#include "game/movement/movement_wiring.h"

#include "game/movement/unit_air.h"
#include "game/movement/unit_land.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"

CUnitMovement* CreateMovementController(int32_t kind, int32_t radius, int32_t speed, int32_t turning) {
  switch (kind) {
    case MOVEMENT_GROUND:
      return new CUnitLand(radius, speed, turning);
    case MOVEMENT_HOVER:
      return new CUnitAir(radius, speed, turning);
    case MOVEMENT_WINGED:
      return new CUnitAirPlane(radius, speed, turning);
    default:
      return nullptr;
  }
}

void InstallMovement() {
  InstallFlyingMovement();
  InstallLandMovement();
  GetUnitHooks().createController = CreateMovementController;
}

void UninstallMovement() {
  CUnitHooks& hooks = GetUnitHooks();
  // Cleared only while it still holds this maker, so a different one stays in place.
  if (hooks.createController == CreateMovementController) hooks.createController = nullptr;
  UninstallLandMovement();
  UninstallFlyingMovement();
}
