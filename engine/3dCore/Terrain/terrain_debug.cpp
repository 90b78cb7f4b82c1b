/*
 * Draws helper graphics over the terrain and holds the developer functions that act on the current
 * level's terrain. The line views share one pattern: BeginLines sets shaders, colour and blending,
 * AddDebugLine collects points in m_lines, and EndLines or FlushDebugLines sends them to the
 * device. The colour is a shader constant and not part of the vertices, so waiting lines must be
 * flushed before it changes. The rectangle and the vertex points bypass that buffer and draw
 * directly.
 */
#include <algorithm>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_debug.h"
#include "engine/Misc/error.h"

namespace terrain_debug_cpp {

// Tests a square block of cells, 24 units to a cell, starting at cell (x, y). One fixed height
// range serves every block, so no height samples are read. The result is only a rough cull, and a
// block whose ground lies out of view can still pass.
bool GridCellVisible(int32_t x, int32_t y, int32_t cells) {
  const c_AABB box{Vec4(x * 24.0f, y * 24.0f, -384.0f, 0), Vec4((x + cells) * 24.0f, (y + cells) * 24.0f, 5759.9063f, 0)};
  return box.IsInFrustum(g_TerrainView.viewProjection) != 0;
}
}  // namespace terrain_debug_cpp

using namespace terrain_debug_cpp;

void c_TERRAIN::AddDebugLine(const float* start, const float* end) {
  // A line takes six floats. At 3066 floats the next line triggers a flush first, so one batch
  // holds at most 511 lines.
  if (m_lineCount + 6 >= 3072) FlushDebugLines();
  for (int k = 0; k < 3; ++k) m_lines[m_lineCount + k] = start[k], m_lines[m_lineCount + 3 + k] = end[k];
  m_lineCount += 6;
}

void c_TERRAIN::FlushDebugLines() {
  if (m_lineCount == 0) return;
  if (IDirect3DDevice9* device = D3DInterface::DeviceIfAny()) {
    const UINT lines = static_cast<UINT>(m_lineCount / 6);
    // Relies on the vertex format and shaders set by BeginLines; the stride of 12 is one x, y, z
    // point.
    device->DrawPrimitiveUP(D3DPT_LINELIST, lines, m_lines, 12);
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(lines));
  }
  // The buffer is emptied even without a device, so undrawn lines are dropped instead of piling
  // up.
  m_lineCount = 0;
}

// The lift is in raw height units and is added before scaling. A sample of 4096 is height zero, so
// with a lift of 8 it ends up at 8 * TERRAIN_HEIGHT_SCALE, just above the ground.
float c_TERRAIN::LiftedHeight(int32_t sx, int32_t sy, float lift) const {
  return (static_cast<float>(GetHeightSample(sx, sy)) + lift - 4096.0f) * TERRAIN_HEIGHT_SCALE;
}

void c_TERRAIN::BeginLines(float r, float g, float b, float a) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return;
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetFVF(D3DFVF_XYZ);
  device->SetVertexShader(g_TerrainView.lineVertexShader);
  device->SetPixelShader(g_TerrainView.colourPixelShader);
  // The matrix is transposed because the shader constants take one column per register. It fills
  // registers 0 to 3, and the colour goes to register 8.
  c_MATRIX transposed;
  g_TerrainView.worldViewProjection.Transpose(transposed);
  device->SetVertexShaderConstantF(0, &transposed.m[0][0], 4);
  const float colour[4] = {r, g, b, a};
  device->SetVertexShaderConstantF(8, colour, 1);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Only the shaders are put back. The blend and cull states from BeginLines stay set on the device.
void c_TERRAIN::EndLines() {
  FlushDebugLines();
  if (IDirect3DDevice9* device = D3DInterface::DeviceIfAny()) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
  }
}

// n segments along a sample row starting at (column, row).
void c_TERRAIN::LineAlongRow(int32_t row, int32_t column, int32_t points, float lift) {
  // The count is in points, so 5 points give 4 segments. At 6 units per sample that is 24 units,
  // the side of one cell.
  for (int32_t k = 0; k + 1 < points; ++k) {
    const int32_t c = column + k;
    const float a[3] = {c * 6.0f, row * 6.0f, LiftedHeight(c, row, lift)};
    const float b[3] = {(c + 1) * 6.0f, row * 6.0f, LiftedHeight(c + 1, row, lift)};
    AddDebugLine(a, b);
  }
}

void c_TERRAIN::LineAlongColumn(int32_t column, int32_t row, int32_t points, float lift) {
  for (int32_t k = 0; k + 1 < points; ++k) {
    const int32_t r = row + k;
    const float a[3] = {column * 6.0f, r * 6.0f, LiftedHeight(column, r, lift)};
    const float b[3] = {column * 6.0f, (r + 1) * 6.0f, LiftedHeight(column, r + 1, lift)};
    AddDebugLine(a, b);
  }
}

// Draws thin cell lines in two colours first, then the white outlines of the 4 by 4 cell blocks.
// Each stretch follows the ground sample by sample.
void c_TERRAIN::DrawGridOverlay() {
  if (!m_gridOn) return;
  const int32_t border = m_borderWidth;
  auto inside = [&](int32_t x, int32_t y) {
    return x >= border && x < m_width - border && y >= border && y < m_height - border;
  };
  // Pass 0 draws the cells inside the border in red, pass 1 the border cells in yellow. Splitting
  // by colour means the shader constant is set once per pass.
  for (int pass = 0; pass < 2; ++pass) {
    BeginLines(1, pass ? 1.0f : 0.0f, 0, 1);
    for (int32_t y = 0; y < m_height; ++y)
      for (int32_t x = 0; x < m_width; ++x) {
        if (inside(x, y) != (pass == 0) || !GridCellVisible(x, y, 1)) continue;
        // A cell draws only its low-x and low-y edges, as its neighbours supply the others. Edges
        // at multiples of 4 are skipped because the white block lines run there.
        if (y % 4) LineAlongRow(4 * y, 4 * x, 5, 8.0f);
        if (x % 4) LineAlongColumn(4 * x, 4 * y, 5, 8.0f);
      }
    // Must come before the next BeginLines, or the waiting lines would be drawn in the next
    // colour.
    FlushDebugLines();
  }
  BeginLines(1, 1, 1, 1);
  const int32_t bx = m_width / 4, by = m_height / 4;
  for (int32_t j = 0; j < by; ++j)
    for (int32_t i = 0; i < bx; ++i) {
      if (!GridCellVisible(4 * i, 4 * j, 4)) continue;
      // A block is 4 cells or 16 samples wide, so its edge needs 17 points. The last column and
      // last row also draw their far edge, which no further block would supply.
      LineAlongRow(16 * j, 16 * i, 17, 8.0f);
      LineAlongColumn(16 * i, 16 * j, 17, 8.0f);
      if (i == bx - 1) LineAlongColumn(16 * (i + 1), 16 * j, 17, 8.0f);
      if (j == by - 1) LineAlongRow(16 * (j + 1), 16 * i, 17, 8.0f);
    }
  EndLines();
}

void c_TERRAIN::DrawDebugRect() {
  if (!m_rect[0]) return;
  const int32_t x = m_rect[1], y = m_rect[2], w = m_rect[3], h = m_rect[4];
  // A bad rectangle is reported, but drawing goes on with the clamped part of it.
  if (x < 0) ReportError(nullptr);
  if (y < 0) ReportError(nullptr);
  if (w < 2) ReportError(nullptr);
  if (h < 2) ReportError(nullptr);
  if (x + w > m_sampleWidth) ReportError(nullptr);
  if (y + h > m_sampleHeight) ReportError(nullptr);
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return;
  BeginLines(1, 0, 0, 1);
  // Wireframe turns each quad into lines without using the line buffer. It must go back to solid
  // at the end, or later drawing would be wireframe too.
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  auto corner = [&](int32_t c, int32_t r) { return Vec4(c * 6.0f, r * 6.0f, LiftedHeight(c, r, 8.0f), 0); };
  // Clamped to the grid so a bad rectangle never draws a runaway number of squares.
  const int32_t c0 = std::max(x, 0), r0 = std::max(y, 0);
  // A width of w samples covers w - 1 squares. With x = 10 and w = 5 the loop runs from 10 to 13,
  // and the last square ends at sample 14.
  const int32_t c1 = std::min(x + w - 2, m_sampleWidth - 1), r1 = std::min(y + h - 2, m_sampleHeight - 1);
  for (int32_t c = c0; c <= c1; ++c)
    for (int32_t r = r0; r <= r1; ++r) DrawQuadXYZ(corner(c, r), corner(c + 1, r), corner(c + 1, r + 1), corner(c, r + 1));
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

void c_TERRAIN::DrawEdgeMarks() {
  if (m_edgeMarks.empty()) return;
  BeginLines(1, 0, 0, 1);
  for (const EdgeMark& m : m_edgeMarks) {
    const float here[3] = {m.x * 6.0f, m.y * 6.0f, LiftedHeight(m.x, m.y, 8.0f)};
    auto to = [&](int32_t sx, int32_t sy) {
      const float there[3] = {sx * 6.0f, sy * 6.0f, LiftedHeight(sx, sy, 8.0f)};
      AddDebugLine(here, there);
    };
    // Direction -1 draws from the mark to its neighbours along y, and 1 to those along x. Other
    // values draw nothing. A neighbour outside the grid is left out, so a mark on the edge gets
    // one segment.
    if (m.direction == -1) {
      if (m.y - 1 >= 0) to(m.x, m.y - 1);
      if (m.y + 1 <= m_sampleHeight) to(m.x, m.y + 1);
    } else if (m.direction == 1) {
      if (m.x - 1 >= 0) to(m.x - 1, m.y);
      if (m.x + 1 <= m_sampleWidth) to(m.x + 1, m.y);
    }
  }
  EndLines();
}

void c_TERRAIN::DrawVertexPoints() {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!m_vertexPointsOn || !device) return;
  // Uses the fixed pipeline: with both shaders off, stage 0 takes colour and alpha from the
  // texture factor, here opaque red, and stage 1 is disabled so that nothing is mixed in.
  device->SetPixelShader(nullptr);
  device->SetVertexShader(nullptr);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
  const float size = 5.0f;
  DWORD sizeBits;
  // SetRenderState takes a DWORD, but the point size is read as a float, so the bits are copied
  // over unchanged. A plain conversion would pass the integer 5, which is almost zero as a float.
  std::memcpy(&sizeBits, &size, 4);
  device->SetRenderState(D3DRS_POINTSIZE, sizeBits);
  device->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
  for (auto* node : m_visibleNodes) node->DrawMarkedPoints();
  // Point sprites are switched off again so that points drawn later are not affected.
  device->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
}

void c_TERRAIN::DrawBorderOutline() {
  if (!m_outlineOn) return;
  BeginLines(0, 0, 1, 1);
  const int32_t b = m_borderWidth;
  // Walks the two sides cell by cell so that stretches out of view can be skipped. The lift of 16
  // keeps the blue outline above the grid lines, which use 8.
  for (int32_t y = b; y < m_height - b; ++y) {
    if (GridCellVisible(b, y, 1)) LineAlongColumn(4 * b, 4 * y, 5, 16.0f);
    if (GridCellVisible(m_width - b, y, 1)) LineAlongColumn(4 * (m_width - b), 4 * y, 5, 16.0f);
  }
  for (int32_t x = b; x < m_width - b; ++x) {
    if (GridCellVisible(x, b, 1)) LineAlongRow(4 * b, 4 * x, 5, 16.0f);
    if (GridCellVisible(x, m_height - b, 1)) LineAlongRow(4 * (m_height - b), 4 * x, 5, 16.0f);
  }
  EndLines();
}

// --- the developer views --------------------------------------------------------

namespace terrain_debug_cpp {
int32_t g_modeValue = 0;
int32_t g_overlayOn = 0;

// Null when there is no level, when it has no terrain, or when the terrain is of another class.
// The callers below test for this.
c_TERRAIN* LevelTerrain() {
  c_LEVEL* level = LevelGetCurrent();
  return level ? dynamic_cast<c_TERRAIN*>(level->GetTerrain()) : nullptr;
}
}  // namespace terrain_debug_cpp

void TerrainRendererSetMode(int32_t value) { g_modeValue = value; }
int32_t TerrainRendererGetMode() { return g_modeValue; }

void TerrainRendererSetOverlay(int32_t on) {
  // The switch is remembered even without a terrain, so the getter returns the last value set and
  // not what a terrain is showing.
  g_overlayOn = on;
  if (c_TERRAIN* t = LevelTerrain()) t->ShowCellOverlay(on);
}
int32_t TerrainRendererGetOverlay() { return g_overlayOn; }

void TerrainRendererSetCellOverlay(int32_t x, int32_t y, int32_t flag, uint32_t colour) {
  if (c_TERRAIN* t = LevelTerrain()) t->SetCellOverlay(x, y, flag, colour);
}

int32_t TerrainRendererCountOverlayCells(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  c_TERRAIN* t = LevelTerrain();
  if (!t) return -1;
  int32_t shown = 0;
  // An empty or reversed rectangle runs no loop and gives 0. Positions where GetCell finds nothing
  // are not counted.
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x)
      if (const c_LEVEL_TERRAIN_CELL* cell = t->GetCell(x, y)) shown += cell->overlayOn ? 1 : 0;
  return shown;
}
