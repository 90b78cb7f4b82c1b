// The armed post's scenario on a small world of its own: a hostile jet hovers
// within the post's reach and the post launches its missiles at it until
// it falls. Run by the tests; nothing of it
// touches the game's worlds or players.
#pragma once

#include <cstdint>

struct CPostScenarioRecords {
  const char* post = "ArmedPostN";
  const char* flyer = "JetN";
  // The scenario's own models for the records' model files (off where the
  // caller registered models of its own).
  bool ownModels = true;
};

struct CPostScenario {
  bool bRan = false;  // both records were found and placed
  int32_t nMissiles = 0;
  int32_t nFlyerHPBefore = 0, nFlyerHPAfter = 0;
  int32_t nFirstLaunchTick = -1, nDownTick = -1;  // -1: never
};

CPostScenario RunPostScenario(const CPostScenarioRecords& records = CPostScenarioRecords(), int32_t ticks = 400);
