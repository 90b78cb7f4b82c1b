// Where the demo's set-up puts what it adds: cells on growing square rings
// around a centre, nearest ring first, each ring row by row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "game/objects/param_database.h"

class CPlayer;
class CWorld;

// Offers each cell of the rings from..to around (cx, cy) to `take` until it
// accepts one (it may act on that cell); false when it took none.
template <typename Take>
bool TakeCellOnRings(int32_t cx, int32_t cy, int32_t from, int32_t to, Take take) {
  for (int32_t ring = from; ring <= to; ++ring)
    for (int32_t dy = -ring; dy <= ring; ++dy)
      for (int32_t dx = -ring; dx <= ring; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == ring && take(cx + dx, cy + dy)) return true;
  return false;
}

// The first cell on those rings where the placement rules allow a building
// of the type for the player; false when none.
bool FindBuildingPlace(CWorld* world, CPlayer* player, ParamID type, int32_t cx, int32_t cy, int32_t from, int32_t to,
                       int32_t* x, int32_t* y);
