// Record values and flags the base builder reads, shared by its sources.
#pragma once

#include <cstdint>

namespace ai_base {

enum : int32_t {
  V_ARMED = 47, V_KIND = 67, V_FLAGS = 68, V_HOST_TABLE = 71, V_FACTORY = 72, V_AI_TYPE = 73, V_SPREAD = 82,
  V_SLOTS = 96, V_POWER = 102, V_RANGE = 103, V_POWER_MORE = 105, V_POWER_USE = 106, V_UNIT_LIMIT = 110,
};
enum : int32_t {
  F_MAIN = 0x1, F_RACE_LIMIT = 0x2, F_SLOT = 0x4, F_TOWER_BASE = 0x8, F_MODULE = 0x10, F_MOVABLE_MODULE = 0x20,
  F_HOSTED = 0x40, F_TRANSFORMED = 0x200, F_NO_PLUG = 0x2000,
};
enum : int32_t { V_RESOURCE_RADIUS = 111 };

inline bool IsDefensiveType(int32_t t) {
  return t == 1 || t == 6 || t == 8 || t == 9 || t == 10 || t == 12 || t == 31 || t == 33;
}
inline bool IsWallKind(int32_t k) { return (k >= 11 && k <= 14) || k == 16; }

}  // namespace ai_base
