// Building ability flags the base builder reads, shared by its sources.
#pragma once

#include <cstdint>

#include "game/objects/record_columns.h"

namespace ai_base {

// Bits of a building record's BV_ABILITY.
enum : int32_t {
  F_MAIN = 0x1, F_RACE_LIMIT = 0x2, F_SLOT = 0x4, F_TOWER_BASE = 0x8, F_MODULE = 0x10, F_MOVABLE_MODULE = 0x20,
  F_HOSTED = 0x40, F_TRANSFORMED = 0x200, F_NO_PLUG = 0x2000,
};

inline bool IsDefensiveType(int32_t t) {
  return t == 1 || t == 6 || t == 8 || t == 9 || t == 10 || t == 12 || t == 31 || t == 33;
}
inline bool IsWallKind(int32_t k) { return (k >= 11 && k <= 14) || k == 16; }

}  // namespace ai_base
