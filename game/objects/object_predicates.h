// The two unit tests the computer player applies to every member of a
// platoon. The unit class exposes them as its HasLandMovement and
// IsInsideObject member operations; they read one field each and change
// nothing.
#pragma once

#include <cstdint>

#include "game/objects/game_object.h"

// Movement kinds of a unit's movement controller.
enum : int32_t {
  MOVEMENT_LAND = 0,
  MOVEMENT_AIR = 1,
  MOVEMENT_PLANE = 2,
};

// 1 for land movement (kind 0), else 0.
constexpr int32_t HasLandMovement(int32_t movementKind) { return movementKind == MOVEMENT_LAND ? 1 : 0; }
// The flag word masked with 0x1000: 4096 while the unit is inside another
// object, else 0 (callers test for nonzero).
constexpr uint32_t IsInsideObject(uint32_t flags) { return flags & OBJ_INSIDE_OBJECT; }
