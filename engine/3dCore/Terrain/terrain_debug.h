// The developer views of the current level's terrain: its mode value and
// the cell overlay that the developer commands fill.
#pragma once

#include <cstdint>

// Stores the value as the terrain renderer's mode value; nothing else.
void TerrainRendererSetMode(int32_t value);
int32_t TerrainRendererGetMode();
// The overlay switch (0 off); the renderer tints the flagged cells while on.
void TerrainRendererSetOverlay(int32_t on);
int32_t TerrainRendererGetOverlay();
// One cell's overlay flag and ARGB colour.
void TerrainRendererSetCellOverlay(int32_t x, int32_t y, int32_t flag, uint32_t colour);
// The cells of the rectangle (right and bottom excluded) whose flag is set;
// -1 without a level terrain.
int32_t TerrainRendererCountOverlayCells(int32_t left, int32_t top, int32_t right, int32_t bottom);
