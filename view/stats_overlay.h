// The statistics overlay: the cursor cell, the frame statistics and, when
// switched on, the process's memory and processor figures, written into the
// screen-text grid at the end of each frame's 3D drawing.
#pragma once

#include <cstdint>
#include <string>

// "%dB" up to 1024, "%dkB" (kilobytes) up to 1024000, above "%d.%03dkB"
// with the megabytes before the point (the label stays "kB").
std::string FormatMemorySize(uint64_t bytes);

// Where the overlay's lines go: a column, a row and the text. The
// screen-text grid fills it; unset, the lines are dropped.
void SetScreenTextPrinter(void (*print)(int32_t column, int32_t row, const char* text));

// The process's own memory figures (from /proc/self).
struct ProcessMemoryFigures {
  uint64_t pageFaults = 0, workingSet = 0, peakWorkingSet = 0, pagefile = 0, peakPagefile = 0;
};
bool ReadProcessMemory(ProcessMemoryFigures* figures);

void DrawStatisticsOverlay();

// Console switches of the overlay (cursor cell on, process statistics off).
struct StatisticsOverlaySettings {
  int32_t cursorCell = 1, processStatistics = 0, frameStatistics = 0;
};
StatisticsOverlaySettings& GetStatisticsOverlaySettings();
// Registers the view's console items.
void RegisterViewConsoleItems();
