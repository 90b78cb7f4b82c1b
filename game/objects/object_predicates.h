// The two unit tests the computer player applies to every member of a
// platoon. The unit class exposes them as its HasLandMovement and
// IsInsideObject member operations; they read one field each and change
// nothing.
#pragma once

#include <cstdint>

#include "game/objects/game_object.h"
#include "game/objects/movement_kinds.h"

// 1 for land movement, else 0.
constexpr int32_t HasLandMovement(int32_t movementKind) { return movementKind == MOVEMENT_GROUND ? 1 : 0; }
// The flag word masked with 0x1000: 4096 while the unit is inside another
// object, else 0 (callers test for nonzero).
constexpr uint32_t IsInsideObject(uint32_t flags) { return flags & OBJ_INSIDE_OBJECT; }
