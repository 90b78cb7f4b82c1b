// A units scenario's saved form for the tests that load it in a fresh
// process: the world's running values (the world's own save is not the
// units' layer), the random streams, the units in pass order (their worlds
// are the one being restored) and the objects' numbering.
#pragma once

#include <string>
#include <vector>

class CUnit;
class CWorld;

namespace unittest {

// The world's units in pass order.
std::vector<CUnit*> ScenarioUnits(CWorld* world);
// Fails the running test when the file cannot be written or read back.
void SaveScenario(CWorld* world, const std::string& file);
void LoadScenario(CWorld* world, const std::string& file);

}  // namespace unittest
