// The running process's own memory and processor figures, read from the
// system each call.
#pragma once

#include <cstdint>

// Memory figures in bytes, page faults as a count; each flag says whether
// the system gave that figure.
struct ProcessMemoryFigures {
  uint64_t pageFaults = 0, workingSet = 0, peakWorkingSet = 0, pagefile = 0, peakPagefile = 0;
  bool hasPageFaults = false, hasWorkingSet = false, hasPeakWorkingSet = false, hasPagefile = false,
       hasPeakPagefile = false;
};
// Resident and peak resident size (working set), virtual and peak virtual
// size (pagefile), minor plus major page faults. False when none is known.
bool ReadProcessMemory(ProcessMemoryFigures* figures);

// Processor times in microseconds: the process's start and the current time
// on one clock, and the user and kernel time it used so far.
struct ProcessTimes {
  uint64_t creation = 0, now = 0, user = 0, kernel = 0;
};
bool ReadProcessTimes(ProcessTimes* times);
