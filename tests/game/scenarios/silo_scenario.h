// The missile silo's scenario on a small world of its own: the silo, its
// missile ready, launches it at a point some cells east of it, over open
// ground or over a ridge between, and the scenario follows the missile to
// where its flight ends. Run by the tests; nothing of it touches the game's
// worlds or players.
#pragma once

#include <cstdint>

struct CSiloScenarioRecords {
  const char* silo = "SiloS";
  const char* missile = "SiloMissileS";
  // Cells east of the silo the missile is launched at.
  int32_t targetDx = 14;
  // The height of a ridge across the way, halfway to the target (0: open
  // ground).
  int32_t ridge = 0;
};

struct CSiloScenario {
  bool bRan = false;    // both records were found and the silo took the launch
  bool bLaunched = false;  // the missile left the silo
  int32_t nEndDx = 0, nEndDy = 0;  // where the flight ended, in map units from the target
  int32_t nHighest = 0;  // the missile's greatest height above the ground
  int32_t nTicks = 0;    // from the launch order to the flight's end (-1: it did not end)
};

CSiloScenario RunSiloScenario(const CSiloScenarioRecords& records = CSiloScenarioRecords(), int32_t ticks = 1200);
