// Shared by the specialist unit kinds (suppliers, transporters, hackers,
// laser units): the save-format version that added their own fields and
// the counts the demo's log shows.
#pragma once

#include <cstdint>

// Save format 2.13: suppliers, transporters, hackers and laser units save
// fields of their own; older streams load them without any.
constexpr uint32_t SPECIALISTS_SAVE_VERSION = 0x0D020000;

// Counts of this process (not game state), for the demo's log.
struct CSpecialistStatistics {
  int32_t supplies = 0;         // refills a supplier gave
  int32_t passengersCarried = 0;  // soldiers that boarded a transporter
  int32_t passengersUnloaded = 0;
  int32_t hackSteps = 0;        // drain and restore steps
  int32_t takeOvers = 0;        // robot vehicles a hacker took over
  int32_t laserRuns = 0;
  int32_t laserHits = 0;        // objects a laser sweep destroyed
  int32_t clones = 0;           // units cloned in a transformation building
  int32_t unitTransformations = 0;  // units transformed into other types
};
CSpecialistStatistics& GetSpecialistStatistics();

// Registers the supplier, transporter and laser unit classes with the object
// factory (idempotent).
void RegisterSpecialistClasses();
