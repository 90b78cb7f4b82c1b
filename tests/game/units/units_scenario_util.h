// A units scenario's saved form for the tests that load it in a fresh
// process: the world's running values (the world's own save is not the
// units' layer), the random streams, the units in pass order (their worlds
// are the one being restored) and the objects' numbering.
#pragma once

#include <cstdint>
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
// Steps the world from tick `from` to `end`, writing "tick hash" lines to
// `out` and saving at `saveAt` when `saveTo` is given; `drive` (optional)
// runs before each update.
void RunScenarioTicks(CWorld* world, int32_t from, int32_t end, int32_t saveAt, const char* out,
                      const char* saveTo, void (*drive)(CWorld*) = nullptr);
// The lines of a text file.
std::vector<std::string> ReadLines(const std::string& file);

}  // namespace unittest
