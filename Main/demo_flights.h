// The demo's planes: at the first tick the first player gets an airfield
// (the race's first building of kind 7 serving planes, placed at once on the
// first free place around a fixed cell) and a plane of the race's first
// plane record on each of its unit slots. Every tick the planes stand in for
// their script: a full plane at its airfield takes off (one after the other)
// and circles its own point above the base; when the fuel left just covers
// the way back it returns to its slot, docks there again and refuels; full
// again it takes off again. The driver keeps no state of its own: it reads
// the planes' fuel, airport and controller, so saved games go on alike.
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
