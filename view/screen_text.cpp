/*
 * Keeps a character grid that two printers fill and ScreenTextDraw paints as white text.
 * ScreenTextPrintf continues from a running position and scrolls, while ScreenTextPrintAt writes
 * to a given cell and leaves that position alone. Both work on one shared state and print nothing
 * until the grid has been created and ScreenTextEnable has shown it. Text stays in its cells until
 * it is overwritten, scrolled out or cleared, or the grid is rebuilt or destroyed.
 */
#include "view/screen_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "engine/Misc/console.h"

namespace screen_text_cpp {

// Each row takes stride = columns + 1 cells; the extra one stays 0 and ends the row as a string.
// position is an index into cells, so row and column are its quotient and remainder by stride.
struct Grid {
  std::vector<char> cells;
  int32_t position = 0, columns = 0, stride = 0, rows = 0, cellWidth = 0, cellHeight = 0;
  int32_t shown = 0, printfOn = 1, printAtOn = 1, statisticsWanted = 1, statistics = 0;
};
Grid& GridState() {
  static Grid g;
  return g;
}

void UpdateStatistics() {
  Grid& g = GridState();
  g.statistics = g.shown ? g.statisticsWanted : 0;
}

// Needs at least one row. The position moves up with the text, so printing goes on where it
// stopped.
void Scroll(Grid& g) {
  std::memmove(g.cells.data(), g.cells.data() + g.stride, size_t(g.rows - 1) * size_t(g.stride));
  std::memset(g.cells.data() + size_t(g.rows - 1) * size_t(g.stride), 0, size_t(g.stride));
  g.position -= g.stride;
}

void Write(Grid& g, const char* text) {
  const int32_t end = g.rows * g.stride;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      g.position = g.stride * (g.position / g.stride + 1);
    else if (*p == '\t')
      g.position = g.position / 8 * 8 + 8;
    else
      g.cells[size_t(g.position++)] = *p;
    // Steps over the row's end cell before the scroll test. With 78 columns and 28 rows, filling
    // the last cell gives 2211, the step 2212 = end, and one scroll brings it to 2133, the start
    // of the last row.
    if (g.position % g.stride == g.columns) ++g.position;
    while (g.position >= end) Scroll(g);
  }
}

}  // namespace screen_text_cpp

using namespace screen_text_cpp;

void ScreenTextCreateSized(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight) {
  Grid& g = GridState();
  g.cells.clear();
  g.cellWidth = std::max(cellWidth, 1), g.cellHeight = std::max(cellHeight, 1);
  // A 640 x 480 screen with 8 x 16 cells gives 80 - 2 = 78 columns and 30 - 2 = 28 rows; a tiny
  // screen gives 0, and then nothing prints.
  g.columns = std::max(width / g.cellWidth - 2, 0);
  g.stride = g.columns + 1;
  g.rows = std::max(height / g.cellHeight - 2, 0);
  g.cells.assign(size_t(g.rows) * size_t(g.stride), 0);
  g.position = 0;
}

void ScreenTextCreate() {
  if (!D3DInterface::Exists()) return;
  int32_t w = 8, h = 16;
  if (D3DFontManager::Exists()) D3DFontManager::MeasureText("X", 0, &w, &h);
  ScreenTextCreateSized(D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight(), w, h);
}

void ScreenTextDestroy() {
  Grid& g = GridState();
  // The swap frees the storage, which clear would keep. The switches survive for the next grid.
  std::vector<char>().swap(g.cells);
  g.position = g.columns = g.stride = g.rows = g.cellWidth = g.cellHeight = 0;
}

void ScreenTextPrintf(const char* format, ...) {
  Grid& g = GridState();
  if (!g.shown || !g.printfOn || g.rows <= 0 || g.columns <= 0) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (*text) Write(g, text);
}

int32_t ScreenTextPrintAt(int32_t column, int32_t row, const char* format, ...) {
  Grid& g = GridState();
  if (!g.shown || !g.printAtOn || g.rows <= 0 || column < 0 || row < 0) return 0;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  row = std::min(row, g.rows - 1);
  // Cut at the right edge rather than wrapped, and a newline is copied like other characters: at
  // column 70 of 78, 8 characters fit. Cells past the text keep what they held.
  const int32_t n = std::min<int32_t>(int32_t(std::strlen(text)), std::max(g.columns - column, 0));
  if (n > 0) std::memcpy(g.cells.data() + size_t(row) * size_t(g.stride) + size_t(column), text, size_t(n));
  return n;
}

void ScreenTextDraw() {
  Grid& g = GridState();
  if (!g.shown || g.cells.empty() || g.rows <= 0 || !D3DFontManager::Exists()) return;
  for (int32_t r = 0; r < g.rows; ++r) {
    const char* line = g.cells.data() + size_t(r) * size_t(g.stride);
    for (int32_t c = 0; c < g.columns;) {
      if (!line[c]) {
        ++c;
        continue;
      }
      // Spaces are not 0, so they stay inside a run; only unwritten cells split a row.
      const int32_t start = c;
      while (c < g.columns && line[c]) ++c;
      const std::string run(line + start, size_t(c - start));
      const RECT rect{start * g.cellWidth, (r + 1) * g.cellHeight, D3DInterface::GetScreenWidth(),
                      D3DInterface::GetScreenHeight()};
      D3DFontManager::DrawText(run.c_str(), 0xFFFFFFFFu, &rect, nullptr, 0);
    }
  }
}

void ScreenTextClear() {
  Grid& g = GridState();
  std::fill(g.cells.begin(), g.cells.end(), 0);
  g.position = 0;
}

void ScreenTextEnable(int32_t on) {
  GridState().shown = on;
  UpdateStatistics();
}
void ScreenTextSetStatistics(int32_t on) {
  GridState().statisticsWanted = on;
  UpdateStatistics();
}
void ScreenTextSetPrintfEnabled(int32_t on) { GridState().printfOn = on; }
void ScreenTextSetPrintAtEnabled(int32_t on) { GridState().printAtOn = on; }
int32_t ScreenTextStatisticsShown() { return GridState().statistics; }

void ScreenTextGetSize(int32_t* columns, int32_t* rows) {
  *columns = GridState().columns;
  *rows = GridState().rows;
}
const char* ScreenTextRow(int32_t row) {
  Grid& g = GridState();
  // Points into the grid, so it holds until the grid is rebuilt or destroyed. Read as a string it
  // stops at the first unwritten cell.
  return row >= 0 && row < g.rows ? g.cells.data() + size_t(row) * size_t(g.stride) : "";
}
int32_t ScreenTextPosition() { return GridState().position; }

void RegisterScreenTextConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildCmdVoidInt("screentext", ScreenTextEnable).Register();
  CConsoleItemDesc().BuildCmdVoidInt("screentext_stats", ScreenTextSetStatistics).Register();
  CConsoleItemDesc().BuildCmdVoidVoid("screentext_clear", ScreenTextClear).Register();
  CConsoleItemDesc().BuildCmdVoidInt("screentext_printf", ScreenTextSetPrintfEnabled).Register();
  CConsoleItemDesc().BuildCmdVoidInt("screentext_printat", ScreenTextSetPrintAtEnabled).Register();
  CConsoleItemDesc().BuildVarInt("screentext_consolelines", &g_EngineConsoleOutput).SetRange(0, 1).Register();
}
