// A building's placement ghost moved onto a cell of the map with the real
// pointer in a window run: the test reads the ghost's cell back (the
// probe's "ic_placement" line), learns from two small moves how the view
// maps pixels to cells, and steps the pointer until the ghost stands on the
// wanted cell.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/x_session.h"

namespace place_ghost {

struct Ghost {
  bool read = false;  // an answer with a cell came
  int x = 0, y = 0;
  bool valid = false;  // green there
};

// The cell and validity of an "ic_placement:" answer.
inline Ghost Read(const std::string& line) {
  Ghost g;
  const size_t at = line.find("cell (");
  if (at == std::string::npos || std::sscanf(line.c_str() + at, "cell (%d, %d)", &g.x, &g.y) != 2) return g;
  g.read = true;
  g.valid = line.find(", valid,", at) != std::string::npos;
  return g;
}

// `ask(px, py)`: the pointer moved to (px, py) and the placement's answer
// once the ghost was moved from there ("" when none came). Moves the
// pointer, from (px, py) on, until the ghost stands on (cellX, cellY);
// true with the pointer's place in (*outX, *outY) when it does there
// (valid or not: `ghost` says).
inline bool Seek(const std::function<std::string(int, int)>& ask, int cellX, int cellY, int px, int py, int* outX,
                 int* outY, Ghost* ghost, int width = 640, int height = 480) {
  auto at = [&](int x, int y) { return Read(ask(x, y)); };
  // Pixels to cells from two moves of `d` pixels across and down.
  const int d = 60;
  const Ghost g0 = at(px, py), gx = at(px + d, py), gy = at(px, py + d);
  if (!g0.read || !gx.read || !gy.read) return false;
  const double a = (gx.x - g0.x) / double(d), b = (gy.x - g0.x) / double(d);
  const double c = (gx.y - g0.y) / double(d), e = (gy.y - g0.y) / double(d);
  const double det = a * e - b * c;
  if (std::fabs(det) < 1e-6) return false;
  Ghost g = g0;
  for (int i = 0; i < 8; ++i) {
    if (g.x == cellX && g.y == cellY) break;
    const double dx = cellX - g.x, dy = cellY - g.y;
    // Half steps after the first: the learnt map is rough by a cell.
    const double k = i == 0 ? 1.0 : 0.5;
    px = std::clamp(px + int(std::lround(k * (e * dx - b * dy) / det)), 2, width - 3);
    py = std::clamp(py + int(std::lround(k * (-c * dx + a * dy) / det)), 2, height - 3);
    g = at(px, py);
    if (!g.read) return false;
  }
  // Close by: the pixels around in rings of four.
  for (int r = 0; r <= 16 && !(g.x == cellX && g.y == cellY); r += 4) {
    for (int oy = -r; oy <= r && !(g.x == cellX && g.y == cellY); oy += 4)
      for (int ox = -r; ox <= r; ox += 4) {
        if (std::max(std::abs(ox), std::abs(oy)) != r) continue;
        const Ghost h = at(px + ox, py + oy);
        if (h.read && h.x == cellX && h.y == cellY) {
          px += ox;
          py += oy;
          g = h;
          break;
        }
      }
  }
  if (g.x == cellX && g.y == cellY) {
    *outX = px;
    *outY = py;
    if (ghost) *ghost = g;
    return true;
  }
  return false;
}

}  // namespace place_ghost
