// Kinds of building the base builder tells apart, shared by its sources.
#pragma once

#include <cstdint>

#include "game/ai/ai_types.h"
#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/record_columns.h"

namespace ai_base {

inline bool IsDefensiveType(int32_t t) {
  return t == AI_DEFENCE_TOWER || t == AI_DEFENCE_SDI_TOWER || t == AI_DEFENCE_STATION || t == AI_DEFENCE_BUNKER ||
         t == AI_HIGH_DEFENCE_TOWER || t == AI_DEFENCE_AA_TOWER || t == AI_WALL_CANNON || t == AI_ARMED_LASER_WALL;
}
inline bool IsWallKind(int32_t k) {
  return (k >= BUILDING_KIND_WALL && k <= BUILDING_KIND_LASER_WALL_POST) || k == BUILDING_KIND_WALL_CANNON;
}

}  // namespace ai_base
