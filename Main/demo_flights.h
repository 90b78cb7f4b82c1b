// The demo's planes: at the first tick the first player gets an airfield
// (the race's first building of kind 7 serving planes, placed at once on the
// first free place around a fixed cell) and a plane of the race's first
// plane record on each of its unit slots. The planes' own script
// (data/scripts/plane.zs) flies them: full on its slot a plane takes off
// (the slots one after the other) and circles its point off the airfield;
// out of fuel it returns to its slot, parks there again and refuels. The
// demo only watches the planes to count take-offs, returns and landings.
#pragma once

#include <cstdint>

class CWorld;
class CPlayer;

// Process figures for the run's summary line, not game state.
struct CDemoFlights {
  int32_t planes = 0;
  int32_t takeOffs = 0;
  int32_t returns = 0;
  int32_t landings = 0;
  int32_t fieldX = -1, fieldY = -1;  // the airfield's cell
};
const CDemoFlights& GetDemoFlights();

// The first player's step of the demo benchmark.
void StepDemoFlights(CWorld* world, CPlayer* player);
