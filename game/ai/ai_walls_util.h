// Small helpers the wall planner's sources share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace ai_walls {

inline constexpr int32_t kOrth[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
inline constexpr int32_t kDiag[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
// Wall shapes by index: mask, first neighbour, second neighbour.
inline constexpr int32_t kShapes[6][5] = {{12, 1, 0, -1, 0}, {3, 0, 1, 0, -1}, {10, 1, 0, 0, 1},
                                          {9, 1, 0, 0, -1},  {6, -1, 0, 0, 1}, {5, -1, 0, 0, -1}};

inline int32_t Manhattan(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  return std::abs(ax - bx) + std::abs(ay - by);
}

inline int32_t Sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace ai_walls
