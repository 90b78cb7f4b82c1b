// The screen-text grid: a character screen over the 3D view, as many cells
// as the back buffer holds in the default font's "X", written by a
// scrolling printer and a positioned printer and drawn after the scene. A
// developer aid: hidden until switched on.
#pragma once

#include <cstdint>

// (Re)builds the grid for a back buffer; the cell size is measured unless
// given (tests give it).
void ScreenTextCreate();
void ScreenTextCreateSized(int32_t backBufferWidth, int32_t backBufferHeight, int32_t cellWidth, int32_t cellHeight);
void ScreenTextDestroy();
void ScreenTextPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Characters copied into the row (a row past the last is the last row;
// a negative column or row, or no grid, prints nothing).
int32_t ScreenTextPrintAt(int32_t column, int32_t row, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ScreenTextDraw();
void ScreenTextClear();
void ScreenTextEnable(int32_t on);
void ScreenTextSetStatistics(int32_t on);
void ScreenTextSetPrintfEnabled(int32_t on);
void ScreenTextSetPrintAtEnabled(int32_t on);
// The statistics overlay runs while this is set (wanted and the grid shown).
int32_t ScreenTextStatisticsShown();
// Grid size and one row's characters (tests, the statistics overlay).
void ScreenTextGetSize(int32_t* columns, int32_t* rows);
const char* ScreenTextRow(int32_t row);
int32_t ScreenTextPosition();
void RegisterScreenTextConsoleItems();
