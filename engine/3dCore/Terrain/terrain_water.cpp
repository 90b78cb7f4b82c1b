/*
 * Puts water and lava surfaces on terrain cells, edits their parameter blocks and submits the
 * visible ones for drawing. SetCellWater creates a cell's c_ENTITY_MIRROR or refills an existing
 * one; the other setters change a surface only where one exists. m_waterCount and m_waterCells
 * mirror the cells' water pointers, so creation and removal have to change all three together.
 * SubmitVisibleWater walks large nodes, big nodes and cells down to the surfaces that pass the
 * frustum test.
 */
#include "engine/3dCore/Terrain/terrain.h"

#include <algorithm>

#include "engine/Misc/error.h"

namespace terrain_water_cpp {
// Without lava the reflective flag is ignored: (0, 1) gives 0, (1, 0) gives 1 and (1, 1) gives 2.
int32_t LavaType(int32_t lava, int32_t reflective) { return lava == 0 ? 0 : (reflective ? 2 : 1); }

void SetTerrainValues(c_WATER_PARAMS& p, uint16_t height, float r, float g, float b, float a, int32_t depth,
                      int32_t absolute) {
  p.field[WATER_FIELD_HEIGHT].f = WaterSurfaceHeight(height);
  p.field[WATER_FIELD_FUME_R].f = r, p.field[48].f = g, p.field[49].f = b, p.field[50].f = a;
  p.field[WATER_FIELD_FUME_DEPTH].i = depth;
  p.field[WATER_FIELD_ABSOLUTE].i = absolute;
  // A refill through SetCellWater thus drops ripples that SetCellWaterColours had turned on.
  p.field[WATER_FIELD_RIPPLES].i = 0;
}
}  // namespace terrain_water_cpp

using namespace terrain_water_cpp;

void c_TERRAIN::SetCellWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2,
                             float r, float g, float b, float a, int32_t fumeDepth, int32_t absoluteColour,
                             const c_WATER_PARAMS* params, int32_t lava, int32_t reflective) {
  if (!CheckCell(x, y)) return;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  m_borderLineOutOfDate = 1;
  const int32_t type = LavaType(lava, reflective);
  if (cell->water) {
    c_WATER_PARAMS copy;
    // The whole block is replaced, so null params brings in defaults, not the surface's earlier
    // values.
    if (params) copy = *params;
    else WaterParamsDefaults(&copy);
    copy.field[WATER_FIELD_LAVA_TYPE].i = type;
    cell->water->params = copy;
    cell->water->SetTexture1(texture1);
    cell->water->SetTexture2(texture2);
  } else {
    cell->water = new c_ENTITY_MIRROR(cell, texture1, texture2, type, params);
    if (params) cell->water->params.field[WATER_FIELD_LAVA_TYPE].i = type;
    ++m_waterCount;
    m_waterCells.push_back(cell);
  }
  // Comes last because a block copied from params also covers these fields, and the arguments must
  // win.
  SetTerrainValues(cell->water->params, height, r, g, b, a, fumeDepth, absoluteColour);
}

void c_TERRAIN::RemoveCellWater(int32_t x, int32_t y) {
  if (!CheckCell(x, y)) return;
  m_borderLineOutOfDate = 1;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  if (!cell->water) return;
  delete cell->water;
  cell->water = nullptr;
  --m_waterCount;
  // The cell has to be in the list here: std::find would otherwise return end(), which erase must
  // not be given.
  m_waterCells.erase(std::find(m_waterCells.begin(), m_waterCells.end(), cell));
}

void c_TERRAIN::SetCellWaterHeight(int32_t x, int32_t y, uint16_t height) {
  if (!CheckCell(x, y)) return;
  m_borderLineOutOfDate = 1;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  if (cell->water) cell->water->params.field[WATER_FIELD_HEIGHT].f = WaterSurfaceHeight(height);
}

int32_t c_TERRAIN::HasCellWater(int32_t x, int32_t y) const {
  const c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  return cell && cell->water ? 1 : 0;
}

void c_TERRAIN::SetCellWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                                    int32_t absoluteColour, int32_t rainRipples) {
  if (!CheckCell(x, y)) return;
  c_ENTITY_MIRROR* water = GetCell(x, y)->water;
  if (!water) return;
  c_WATER_PARAMS& p = water->params;
  p.field[WATER_FIELD_FUME_R].f = r, p.field[48].f = g, p.field[49].f = b, p.field[50].f = a;
  p.field[WATER_FIELD_FUME_DEPTH].i = fumeDepth;
  p.field[WATER_FIELD_ABSOLUTE].i = absoluteColour;
  p.field[WATER_FIELD_RIPPLES].i = rainRipples;
}

void c_TERRAIN::SetCellWaterKind(int32_t x, int32_t y, int32_t lava, int32_t reflective, const char* texture1,
                                 const char* texture2) {
  if (!CheckCell(x, y)) return;
  c_ENTITY_MIRROR* water = GetCell(x, y)->water;
  if (!water) return;
  water->params.field[WATER_FIELD_LAVA_TYPE].i = LavaType(lava, reflective);
  // Same order as SetCellWater: name 1 to the first texture, name 2 to the second.
  water->SetTexture1(texture1);
  water->SetTexture2(texture2);
}

void c_TERRAIN::SetCellWaterParameters(int32_t x, int32_t y, const c_WATER_PARAMS& params) {
  if (!CheckCell(x, y)) return;
  c_ENTITY_MIRROR* water = GetCell(x, y)->water;
  if (!water) return;
  // Fields 44 to 51 (height, fume settings, ripples) keep their values; field 0 is copied, so the
  // block also decides the lava type.
  for (int k = 0; k < 44; ++k) water->params.field[k] = params.field[k];
}

void c_TERRAIN::SubmitVisibleWater() {
  if (m_waterCount == 0) return;
  const c_MATRIX vp = g_TerrainView.viewProjection;
  auto passes = [&](c_AABB box) {
    // The box is a copy, so the node keeps its own. The raise stops a node from being culled when
    // water stands above its box.
    box.max.z += g_TerrainViewDistance;
    return box.IsInFrustum(vp) != 0;
  };
  for (auto* large : m_largeNodes) {
    if (!passes(large->box)) continue;
    for (auto* big : large->bigNodes) {
      if (!passes(big->box)) continue;
      for (auto* cell : big->cells) {
        if (!cell->water) continue;
        c_AABB box = cell->box;
        // The cell test reaches up to the real surface: a box top of 3 with water at 5 becomes 5.
        if (box.max.z <= cell->water->Height()) box.max.z = cell->water->Height();
        if (box.IsInFrustum(vp) && g_TerrainView.addWaterObject) g_TerrainView.addWaterObject(cell->water);
      }
    }
  }
}
