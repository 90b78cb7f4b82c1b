// The transformation scenario on a small world of its own: a unit is cloned
// inside a transformation building, then turns into two units of another
// type, and its clone turns into a building. Run by the tests; nothing of
// it touches the game's worlds or players.
#pragma once

#include <cstdint>

struct CTransformScenarioRecords {
  const char* cloner = "DemoCloner";
  const char* twin = "DemoTwin";
  const char* beacon = "DemoBeacon";
};

struct CTransformScenario {
  bool bRan = false;  // every record was found
  int32_t nClones = 0;
  int32_t nUnitTransformations = 0;  // units that turned into other types
  int32_t nCopulas = 0;              // transformation buildings that finished
  int32_t nTwins = 0;                // units of the twin type on the map
  int32_t nBeacons = 0;              // buildings of the beacon type on the map
  int32_t nCloneDx = 0, nCloneDy = 0;  // the clone's place from the unit's
  int32_t nTicks = 0;
  uint64_t nHash = 0;  // the scenario world's hash at its end
};

CTransformScenario RunTransformScenario(const CTransformScenarioRecords& records = CTransformScenarioRecords());
