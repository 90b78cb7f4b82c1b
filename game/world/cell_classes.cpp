// Terrain classes of cells (low 4 bits of the cell byte) from the height
// spread, cliffs beside a cell, the map border and water.
#include <algorithm>
#include <vector>

#include "game/world/cell_classes.h"
#include "game/world/world.h"

namespace cell_classes {

// ClassifyCells assigns all of these except kFixed. A cell that already holds kFixed keeps it
// through both passes; only the last column and row of a whole-map run overwrite it.
enum : uint8_t {
  kFlat = 0,
  kSlope = 1,
  kShore = 2,
  kFixed = 3,
  kUnderWater = 4,
  kCliff = 5,
  kBorder = 6,
};

struct Classifier {
  CWorld* w;
  bool refreshRoutes;

  uint8_t Class(int32_t x, int32_t y) const { return w->m_arrTerrainBits.At(x, y) & 0x0F; }
  // Replaces the low 4 bits and keeps the high 4: 0x32 set to class 5 becomes 0x35. With
  // refreshRoutes on, each change at least 16 cells inside the world refreshes at once, so a cell
  // passing through two classes in one run refreshes twice.
  void SetClass(int32_t x, int32_t y, uint8_t cls) {
    uint8_t& cell = w->m_arrTerrainBits.At(x, y);
    if ((cell & 0x0F) == cls) return;
    cell = static_cast<uint8_t>((cell & 0xF0) | cls);
    if (refreshRoutes && x >= 16 && y >= 16 && x <= w->m_nWidth - 17 && y <= w->m_nHeight - 17)
      w->RefreshRoutesAround(x, y);
  }
  // A sample, or -1 outside the height grid.
  int32_t Sample(int32_t i, int32_t j) const {
    return w->m_arrAltitudesEx.Contains(i, j) ? w->SampleAt(i, j) : -1;
  }
  // Takes the 5 x 5 samples from corner to corner, so adjacent cells share an edge. ReadLevelData
  // loads 4 samples a cell: in a world 128 wide, cell 127 asks for column 512, which the grid
  // lacks, and such samples are skipped.
  int32_t Spread(int32_t x, int32_t y) const {
    int32_t lo = 0x7FFF, hi = 0;
    for (int32_t j = 4 * y; j <= 4 * y + 4; ++j)
      for (int32_t i = 4 * x; i <= 4 * x + 4; ++i) {
        int32_t h = Sample(i, j);
        if (h < 0) continue;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
    return hi >= lo ? hi - lo : 0;
  }
  bool IsCliff(int32_t x, int32_t y) const {
    const CRect32& m = w->m_rcMap;
    return x >= m.left && y >= m.top && x < m.right && y < m.bottom && Class(x, y) == kCliff;
  }
  // A cliff neighbour with an outer corner above the cell's highest corner.
  bool AtFootOfCliff(int32_t x, int32_t y) const {
    const int32_t i = 4 * x, j = 4 * y;
    const int32_t k = std::max({Sample(i, j), Sample(i + 4, j), Sample(i + 4, j + 4), Sample(i, j + 4)});
    struct Neighbour {
      int32_t dx, dy;
      int32_t corners[2][2];
      int32_t count;
    };
    // Each neighbour lists only its corners on the far side from the cell: the one above gives its
    // two at j - 4, a diagonal one its single outermost. A cliff that drops away from the cell
    // therefore does not count.
    const Neighbour neighbours[8] = {
        {-1, -1, {{i - 4, j - 4}, {0, 0}}, 1},     {0, -1, {{i, j - 4}, {i + 4, j - 4}}, 2},
        {1, -1, {{i + 8, j - 4}, {0, 0}}, 1},      {1, 0, {{i + 8, j}, {i + 8, j + 4}}, 2},
        {1, 1, {{i + 8, j + 8}, {0, 0}}, 1},       {0, 1, {{i, j + 8}, {i + 4, j + 8}}, 2},
        {-1, 1, {{i - 4, j + 8}, {0, 0}}, 1},      {-1, 0, {{i - 4, j}, {i - 4, j + 4}}, 2},
    };
    for (const Neighbour& n : neighbours) {
      if (!IsCliff(x + n.dx, y + n.dy)) continue;
      for (int32_t c = 0; c < n.count; ++c)
        if (Sample(n.corners[c][0], n.corners[c][1]) > k) return true;
    }
    return false;
  }
};

}  // namespace cell_classes

void CWorld::ClassifyCells(const CRect32& rect) {
  using namespace cell_classes;
  if (m_arrTerrainBits.Count() == 0) return;
  Classifier c{this, GetGameServices().session->GetSessionState() != 4};
  const CRect32& m = m_rcMap;
  const bool wholeMap = rect == m;
  const int32_t x0 = std::max(rect.left, m.left), y0 = std::max(rect.top, m.top);
  const int32_t x1 = std::min(rect.right, m.right - 1), y1 = std::min(rect.bottom, m.bottom - 1);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      if (c.Class(x, y) == kFixed) continue;
      int32_t s = c.Spread(x, y);
      // A spread of 93 is flat, 94 to 179 slope, 180 and up cliff. AtFootOfCliff reads stored
      // classes, so cells later in the scan still show it the class they had before.
      c.SetClass(x, y, s <= 93 ? kFlat : s > 179 ? kCliff : kSlope);
      if (c.Class(x, y) != kCliff && c.AtFootOfCliff(x, y)) c.SetClass(x, y, kSlope);
      if (y < m.top + 16 || y > m.bottom - 17 || x < m.left + 16 || x > m.right - 17) c.SetClass(x, y, kBorder);
    }
  if (wholeMap) {
    for (int32_t y = m.top; y < m.bottom; ++y) c.SetClass(m.right - 1, y, kBorder);
    for (int32_t x = m.left; x < m.right; ++x) c.SetClass(x, m.bottom - 1, kBorder);
  }
  // Both bounds are inclusive and stop short of the 16-cell band the first pass marks, so water
  // does not replace kBorder there.
  const int32_t wx0 = std::max(rect.left, m.left + 16), wy0 = std::max(rect.top, m.top + 16);
  const int32_t wx1 = std::min(rect.right, m.right - 17), wy1 = std::min(rect.bottom, m.bottom - 17);
  for (int32_t y = wy0; y <= wy1; ++y)
    for (int32_t x = wx0; x <= wx1; ++x) {
      if (c.Class(x, y) == kFixed) continue;
      const int32_t i = 4 * x, j = 4 * y;
      const bool below[4] = {c.Sample(i, j) < WaterLevelOfCell(x, y),
                             c.Sample(i + 4, j) < WaterLevelOfCell(x + 1, y),
                             c.Sample(i + 4, j + 4) < WaterLevelOfCell(x + 1, y + 1),
                             c.Sample(i, j + 4) < WaterLevelOfCell(x, y + 1)};
      const int32_t n = below[0] + below[1] + below[2] + below[3];
      // Four submerged corners win even over a cliff; one to three make a shore, but leave a cliff
      // as it is.
      if (n == 4)
        c.SetClass(x, y, kUnderWater);
      else if (n > 0 && c.Class(x, y) != kCliff)
        c.SetClass(x, y, kShore);
    }
}

int32_t RecomputeCellClasses(CWorld* w, const CRect32& rect) {
  CCellBuffer<uint8_t>& bits = w->m_arrTerrainBits;
  if (bits.Count() == 0) return 0;
  const int32_t x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
  const int32_t x1 = std::min(rect.right, bits.SizeX()), y1 = std::min(rect.bottom, bits.SizeY());
  // Old classes are kept in scan order and compared with the final ones, so a cell that goes from
  // under water to flat and back is not counted.
  std::vector<uint8_t> before;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) before.push_back(bits.At(x, y) & 0x0F);
  w->ClassifyCells(rect);
  int32_t changed = 0;
  size_t i = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) changed += (bits.At(x, y) & 0x0F) != before[i++] ? 1 : 0;
  return changed;
}
