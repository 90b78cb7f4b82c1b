// Terrain classes of a world's cells recomputed from its heights.
#pragma once

#include <cstdint>

class CWorld;
struct CRect32;

// ClassifyCells again from the heights as they are now, the routes around
// each changed cell refreshed; answers how many cells changed class.
int32_t RecomputeCellClasses(CWorld* world, const CRect32& rect);
