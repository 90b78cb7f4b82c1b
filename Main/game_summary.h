// What a game did, in lines: the benchmark's closing report (taken from the
// world when its game ends, printed when the benchmark stops) and, for a
// game with computer players that is not the benchmark, the log's summary.
// The figures come from the world and the game's own counters.
#pragma once

#include <cstdint>

class CWorld;

// Takes the benchmark game's lines from the world at the tick it ends.
void CaptureBenchmarkSummary(CWorld* world, int32_t tick);
// Prints the last captured game and the process-wide counters to stdout.
void PrintBenchmarkSummary();
// Logs what each player of a game with computer players did.
void LogComputerPlayers(CWorld* world);
