// Building ability flags the base builder reads, shared by its sources.
#pragma once

#include <cstdint>

#include "game/ai/ai_types.h"
#include "game/objects/building_kinds.h"
#include "game/objects/record_columns.h"

namespace ai_base {

// Bits of a building record's BV_ABILITY.
enum : int32_t {
  F_MAIN = 0x1, F_RACE_LIMIT = 0x2, F_SLOT = 0x4, F_TOWER_BASE = 0x8, F_MODULE = 0x10, F_MOVABLE_MODULE = 0x20,
  F_HOSTED = 0x40, F_TRANSFORMED = 0x200, F_NO_PLUG = 0x2000,
};

inline bool IsDefensiveType(int32_t t) {
  return t == AI_DEFENCE_TOWER || t == AI_DEFENCE_SDI_TOWER || t == AI_DEFENCE_STATION || t == AI_DEFENCE_BUNKER ||
         t == AI_HIGH_DEFENCE_TOWER || t == AI_DEFENCE_AA_TOWER || t == AI_WALL_CANNON || t == AI_ARMED_LASER_WALL;
}
inline bool IsWallKind(int32_t k) {
  return (k >= BUILDING_KIND_WALL && k <= BUILDING_KIND_LASER_WALL_POST) || k == BUILDING_KIND_WALL_CANNON;
}

}  // namespace ai_base
