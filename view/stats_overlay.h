// The statistics overlay: the cursor cell, the frame statistics and, when
// switched on, the process's memory and processor figures, written into the
// screen-text grid at the end of each frame's 3D drawing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/process_stats.h"

// "%dB" up to 1024, "%dkB" (kilobytes) up to 1024000, above "%d.%03dkB"
// with the megabytes before the point (the label stays "kB").
std::string FormatMemorySize(uint64_t bytes);

// Where the overlay's lines go: a column, a row and the text. The
// screen-text grid fills it; unset, the lines are dropped.
void SetScreenTextPrinter(void (*print)(int32_t column, int32_t row, const char* text));

// Processor usage of the overlay's processor rows, each a share of the
// elapsed time (1.0 = one processor busy): the averages since the process
// started, and the current values of the last sample. A sample is taken at
// the first overlay and then every 51st; one less than 10 microseconds after
// the last changes nothing, and the first only sets the starting point.
struct CpuUsageSampler {
  double averageUser = 0, averageKernel = 0, currentUser = 0, currentKernel = 0;
  int32_t countdown = 0;
  uint64_t lastNow = 0, lastUser = 0, lastKernel = 0;
  void Update(const ProcessTimes& times);
};
// "12.34%" of a share (two decimals, cut, not rounded).
std::string FormatUsagePercent(double share);

void DrawStatisticsOverlay();

// Console switches of the overlay (cursor cell on, process statistics off).
struct StatisticsOverlaySettings {
  int32_t cursorCell = 1, processStatistics = 0, frameStatistics = 0;
};
StatisticsOverlaySettings& GetStatisticsOverlaySettings();
// Registers the view's console items.
void RegisterViewConsoleItems();
