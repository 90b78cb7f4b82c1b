// Height queries, flatness tests, flight heights, the cell-map tests, map and
// game rectangles, and the transfers of cell data to the terrain engine.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/file_manager.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

// Positions have 256 units to a cell and a height sample every 64 units, so a cell holds 4 x 4
// samples. The result is interpolated between the four samples around the point.
int32_t CWorld::GetHeight(int32_t x, int32_t y) const {
  if (m_nWidth <= 0 || m_nHeight <= 0 || m_arrAltitudesEx.Count() == 0) return 0;
  int32_t cx = x >> 8, cy = y >> 8;
  // Outside the map the first sample of the nearest cell is returned without interpolation: x =
  // -5, y = 600 gives sample (0, 8).
  if (x < 0 || cx >= m_nWidth || y < 0 || cy >= m_nHeight) {
    cx = x < 0 ? 0 : std::min(cx, m_nWidth - 1);
    cy = y < 0 ? 0 : std::min(cy, m_nHeight - 1);
    return SampleAt(4 * cx, 4 * cy);
  }
  const int32_t si = x >> 6, sj = y >> 6, fx = x & 63, fy = y & 63;
  // At the last column or row there is no further sample, so h00 stands in for the missing
  // neighbour.
  const bool right = si + 1 < 4 * m_nWidth, down = sj + 1 < 4 * m_nHeight;
  const int32_t h00 = SampleAt(si, sj);
  const int32_t h10 = right ? SampleAt(si + 1, sj) : h00;
  const int32_t h01 = down ? SampleAt(si, sj + 1) : h00;
  // When a neighbour is missing, h11 is h00 on the last sample row and column of a cell; otherwise
  // it is h01 if there is a row below, else h10.
  int32_t h11;
  if (right && down)
    h11 = SampleAt(si + 1, sj + 1);
  else if ((si & 3) == 3 && (sj & 3) == 3)
    h11 = h00;
  else
    h11 = down ? h01 : h10;
  // The weights add up to 64 x 64 = 4096. With h00 = 100, h10 = 200, fx = 32 and fy = 0 the sum is
  // 614400, giving 150.
  return ((64 - fy) * ((64 - fx) * h00 + fx * h10) + fy * ((64 - fx) * h01 + fx * h11)) / 4096;
}

uint16_t CWorld::WaterLevelOfCell(int32_t cx, int32_t cy) const {
  if (m_arrWaterSurfaces.empty() || !m_arrWater.Contains(cx, cy)) return 0;
  uint16_t index = m_arrWater.At(cx, cy);
  // An index past the surfaces (damaged data) counts as no water.
  if (index == 0xFFFF || index >= m_arrWaterSurfaces.size()) return 0;
  return m_arrWaterSurfaces[index].nLevel;
}

int32_t CWorld::GetSurfaceHeight(int32_t x, int32_t y) const {
  int32_t h = GetHeight(x, y);
  int32_t water = WaterLevelOfCell(x >> 8, y >> 8);
  // WaterLevelOfCell gives 0 for a dry cell, and no unsigned height is below 0, so dry cells keep
  // the ground height.
  return static_cast<uint16_t>(h) < water ? water : h;
}

// Takes a rectangle in cells that stays at least one cell inside the map. True means the samples
// differ by less than 150; the average is also set when they differ more, and stays 0 for a
// refused rectangle.
bool CWorld::GetAreaHeight(const CRect32& r, int32_t* average) const {
  *average = 0;
  if (r.left < 1 || r.right >= m_nWidth - 1 || r.top < 1 || r.bottom >= m_nHeight - 1 || r.bottom < r.top ||
      r.right < r.left)
    return false;
  int64_t sum = 0, count = 0;
  int32_t lo = 0x7FFF, hi = 0;
  // The far edge is included, so a rectangle one cell wide and high reads 5 x 5 samples.
  for (int32_t j = 4 * r.top; j <= 4 * r.bottom; ++j)
    for (int32_t i = 4 * r.left; i <= 4 * r.right; ++i) {
      int32_t h = SampleAt(i, j);
      sum += h;
      ++count;
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  *average = static_cast<int32_t>(sum / count);
  return hi - lo < 150;
}

// Needs a spread of at most 179 and a small difference between the sums of the two diagonals.
// Heights 0, 0, 0, 170 pass the first test but fail the second, as 170 is above 160; with 100 in
// place of 170 both pass.
bool CWorld::IsCornerQuadFlat(int32_t h0, int32_t h1, int32_t h2, int32_t h3) {
  const int32_t h[4] = {h0, h1, h2, h3};
  const int32_t lo = std::min({h0, h1, h2, h3}), hi = std::max({h0, h1, h2, h3});
  if (hi - lo > 179) return false;
  int32_t g = 0;
  // Sets a bit for each corner nearer the lowest height than the highest; a tie counts as low.
  for (int i = 0; i < 4; ++i)
    if (std::abs(h[i] - lo) <= std::abs(h[i] - hi)) g |= 1 << i;
  int32_t k;
  switch (g) {
    case 0: case 2: case 7: case 8: case 13: case 15: k = 1; break;
    case 5: case 10: k = 2; break;
    default: k = 3; break;
  }
  // The pattern picks which diagonal sum loses its low bit to the shift, so the two tests can
  // differ only when a sum is odd.
  if (k & 2) return std::abs(h1 + h3 - 2 * ((h0 + h2) >> 1)) <= 160;
  return std::abs(h0 + h2 - 2 * ((h1 + h3) >> 1)) <= 160;
}

// First finds the top of each cell, the highest of its water level and 16 samples, then the
// highest top around each cell, plus 128. The grid is a copy: after a change to heights or water
// it stays as it was until built again.
void CWorld::BuildFlightHeightGrid() {
  m_arrFlightHeights.Create(m_nWidth, m_nHeight, 0);
  CCellBuffer<uint16_t> top;
  top.Create(m_nWidth, m_nHeight, 0);
  for (int32_t cy = 0; cy < m_nHeight; ++cy)
    for (int32_t cx = 0; cx < m_nWidth; ++cx) {
      int32_t t = WaterLevelOfCell(cx, cy);
      for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 4; ++i) t = std::max<int32_t>(t, SampleAt(4 * cx + i, 4 * cy + j));
      top.At(cx, cy) = static_cast<uint16_t>(t);
    }
  for (int32_t cy = 0; cy < m_nHeight; ++cy)
    for (int32_t cx = 0; cx < m_nWidth; ++cx) {
      int32_t t;
      // Within four cells of the map edge the window below would leave the grid, so the cell's own
      // top is used.
      if (cx < 4 || cx >= m_nWidth - 4 || cy < 4 || cy >= m_nHeight - 4) {
        t = top.At(cx, cy);
      } else {
        t = 0;
        // The window is 8 x 8 cells, from 4 before to 3 after. A top of 1000 four cells to the
        // left raises this cell to 1128; one four cells to the right does not count.
        for (int32_t y = cy - 4; y < cy + 4; ++y)
          for (int32_t x = cx - 4; x < cx + 4; ++x) t = std::max<int32_t>(t, top.At(x, y));
      }
      m_arrFlightHeights.At(cx, cy) = static_cast<uint16_t>(t + 128);
    }
}

int32_t CWorld::GetFlightBase(int32_t cx, int32_t cy) const {
  // 128 is what the grid holds for a cell with top 0, so a grid not yet built acts like level
  // ground at height 0.
  if (m_nWidth <= 0 || m_nHeight <= 0 || !m_arrFlightHeights.Contains(0, 0)) return 128;
  cx = std::clamp(cx, 0, m_nWidth - 1);
  cy = std::clamp(cy, 0, m_nHeight - 1);
  return m_arrFlightHeights.Contains(cx, cy) ? m_arrFlightHeights.At(cx, cy) : 128;
}

bool CWorld::IsCellWalkable(int32_t cx, int32_t cy) const {
  if (!m_arrTerrainBits.Contains(cx, cy)) return false;
  uint8_t cell = m_arrTerrainBits.At(cx, cy);
  // The low four bits must be 0 to 3 and bit 0x10 clear: 0x03 is walkable, 0x04 and 0x13 are not.
  return (cell & 0x0F) <= 3 && !(cell & 0x10);
}

// Adds the occupancy to the walkable test: either of its two low bits blocks the cell.
bool CWorld::IsCellPassable(int32_t cx, int32_t cy) const {
  if (!IsCellWalkable(cx, cy) || !m_arrOccupancy.Contains(cx, cy)) return false;
  return (m_arrOccupancy.At(cx, cy) & 3) == 0 && !(m_arrTerrainBits.At(cx, cy) & 0x10);
}

void CWorld::GetMapRect(CRect32* out, int32_t shrink, int32_t clipToGame) const {
  *out = m_rcMap;
  if (shrink) {
    out->left += 16;
    out->top += 16;
    out->right -= 16;
    out->bottom -= 16;
  }
  // A game rectangle without width counts as not set and clips nothing. If the two rectangles
  // don't overlap, the result is inverted, with right below left or bottom below top.
  if (clipToGame && m_rcGame.right - m_rcGame.left > 0) {
    out->left = std::max(out->left, m_rcGame.left);
    out->top = std::max(out->top, m_rcGame.top);
    out->right = std::min(out->right, m_rcGame.right);
    out->bottom = std::min(out->bottom, m_rcGame.bottom);
  }
}

bool CWorld::GetGameRect(CRect32* out) const {
  *out = m_rcGame;
  return m_rcGame.right - m_rcGame.left > 0;
}

void CWorld::ClearVisibilityBits(uint16_t mask) {
  for (size_t i = 0; i < m_arrBlockVisibility.Count(); ++i) m_arrBlockVisibility.Data()[i] &= ~mask;
  ISessionService* session = GetGameServices().session;
  // A replay watches bits 1 to 13 together, a normal game only the local player's bit. The minimap
  // is redrawn only if a cleared bit is among them.
  uint32_t viewer = session->IsReplayPlayback() ? 0x3FFEu : 1u << (session->GetLocalPlayer() & 15);
  if (mask & viewer) GetWorldServices().camera->InvalidateMinimap(-1, -1, -1, -1);
}

namespace world_grids {

// Without an overlap the result is inverted, and the cell loops that use it run zero times.
CRect32 ClipToMap(const CRect32& r, const CRect32& map) {
  return {std::max(r.left, map.left), std::max(r.top, map.top), std::min(r.right, map.right),
          std::min(r.bottom, map.bottom)};
}

}  // namespace world_grids

void CWorld::PushGrassCells(const CRect32& rect) {
  ILevelService* level = GetWorldServices().level;
  if (!level->HasLevel()) return;
  const CRect32 r = world_grids::ClipToMap(rect, m_rcMap);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      const CGrassCell& g = m_arrGrasses.At(x, y);
      ILevelService::CLayerRequest request;
      // b[0] picks the kind of layer. With 0, the low four bits of b[1] give slots 16 to 30, so
      // 0x23 gives slot 18; with 1, the slot is b[1] + 19 and the density is b[2] scaled to 0..1.
      // Anything else passes a null request.
      if (g.b[0] == 0 && (g.b[1] & 0x0F) != 0) {
        request.nTextureSlot = (g.b[1] & 0x0F) + 15;
        request.bSpecial = 1;
        level->SetCellLayer(x, y, &request);
      } else if (g.b[0] == 1) {
        request.nTextureSlot = g.b[1] + 19;
        request.bEnabled = 1;
        request.params[0] = g.params[0];
        request.params[1] = g.params[1];
        request.fDensity = g.b[2] / 255.0f;
        request.fParam = static_cast<float>(g.b[3]);
        level->SetCellLayer(x, y, &request);
      } else {
        level->SetCellLayer(x, y, nullptr);
      }
    }
}

void CWorld::PushFog(const CRect32& rect) {
  ILevelService* level = GetWorldServices().level;
  if (!level->HasLevel()) return;
  const CRect32 r = world_grids::ClipToMap(rect, m_rcMap);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint16_t index = m_arrTerrainFog.At(x, y);
      // A cell without a usable fog record is still sent, with -1 and zeros, rather than skipped.
      if (index != 0xFFFF && index < m_arrFogRecords.size()) {
        const CFogRecord& f = m_arrFogRecords[index];
        level->SetCellFog(x, y, f.colour, static_cast<float>(f.first), f.third, static_cast<float>(f.second));
      } else {
        level->SetCellFog(x, y, 0, -1.0f, 0, 0.0f);
      }
    }
}

void CWorld::CheckTerrainTextureName(CString& name) {
  static const char* const kDefault = "terrains/default.dds";
  // An empty name and the default itself are left alone, so the default is never looked up.
  if (name.IsEmpty() || name == CString(kDefault)) return;
  // Without a file index nothing can be checked; names stay as they are.
  if (!CFileManager::IsActive()) return;
  CString path("Textures\\");
  path += name;
  CString fixed;
  // Names use forward slashes while the lookup path uses backslashes: "a/b.dds" is searched as
  // "Textures\a\b.dds".
  for (int i = 0; i < path.GetLength(); ++i) fixed += path[i] == '/' ? '\\' : path[i];
  CString location;
  // The name is replaced in place, so a caller that still needs the stored one has to keep a copy.
  if (!CFileManager::FindEntry(fixed.c_str(), &location)) name = kDefault;
}

void CWorld::CheckTerrainTextureNames(CStringList& names) {
  for (CString& name : names) CheckTerrainTextureName(name);
}

// Brings the engine's water in line with the cells: removes it where the cell has no valid surface
// and adds it where it is missing. Where water is already there, only its level is renewed, and
// only with refreshLevels.
void CWorld::PushWater(const CRect32& rect, bool refreshLevels) {
  ILevelService* level = GetWorldServices().level;
  if (!level->HasLevel() || m_arrWaterSurfaces.empty()) return;
  const CRect32 r = world_grids::ClipToMap(rect, m_rcMap);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint16_t index = m_arrWater.At(x, y);
      bool has = level->WaterHasCell(x, y);
      if (index == 0xFFFF || index >= m_arrWaterSurfaces.size()) {
        if (has) level->WaterRemoveCell(x, y);
      } else if (!has) {
        level->WaterSetCell(x, y, m_arrWaterSurfaces[index]);
      } else if (refreshLevels) {
        level->WaterSetLevel(x, y, m_arrWaterSurfaces[index].nLevel);
      }
    }
}

// Each flag bit picks the data to bring up to date in a rectangle of cells; terrain and minimap
// are refreshed last, after the new data has been pushed.
int32_t CWorld::UpdateTerrainRect(const CRect32& rect, uint32_t flags) {
  ILevelService* level = GetWorldServices().level;
  if (flags & 0x03) ClassifyCells(rect);
  // Either bit pushes the water; only 0x10 also renews the levels of cells that already have it.
  if (flags & 0x12) PushWater(rect, (flags & 0x10) != 0);
  if (flags & 0x20) PushGrassCells(rect);
  if (flags & 0x80) PushGrassCells(rect);
  if (flags & 0x40) PushFog(rect);
  // 0x100 lets a caller push data without the terrain and minimap refresh.
  if (flags == 0 || (flags & 0x100)) return static_cast<int32_t>(flags & 0xFF);
  // The engine's rectangle is in height samples, four to a cell.
  if (level->HasLevel())
    level->RefreshTerrainRect(4 * rect.left, 4 * rect.top, 4 * (rect.right - rect.left), 4 * (rect.bottom - rect.top));
  ICameraService* camera = GetWorldServices().camera;
  // After a water change the minimap is renewed for the whole map, not just the rectangle.
  if (flags & 0x12) return camera->InvalidateMinimap(m_rcMap.left, m_rcMap.top, m_rcMap.right, m_rcMap.bottom);
  return camera->InvalidateMinimap(rect.left, rect.top, rect.right, rect.bottom);
}
