// Movement kinds: a unit's movement-kind field, which names the movement
// controller it has. A unit that can fly and drive holds MOVEMENT_GROUND on
// the ground and MOVEMENT_HOVER in flight.
#pragma once

#include <cstdint>

enum : int32_t {
  MOVEMENT_GROUND = 0,  // walks or drives: the land controller
  MOVEMENT_HOVER = 1,   // hovering flight: the air controller
  MOVEMENT_WINGED = 2,  // winged flight: the plane controller
};
