// Placement searches: whether a ground or flying object of a radius fits
// at a point, and searches for such a point in square rings.
#pragma once

#include <cstdint>

class CObjectWorld;
class CStoreable;

// Cell walkable for a ground object: occupancy bits 0 and 1 clear, not
// blocked, terrain class at most 2 (3 when climbing). Cells outside the map
// are not walkable.
bool IsCellWalkableFor(CObjectWorld* world, int32_t cx, int32_t cy, int32_t climbing);
int32_t IsPlaceFreeForObject(CObjectWorld* world, int32_t x, int32_t y, int32_t radius, CStoreable* self,
                             int32_t climbing, int32_t centred, int32_t ignoreUnits, CStoreable* const* exceptions,
                             int32_t exceptionCount);
int32_t IsAirPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t z, int32_t radius, CStoreable* self,
                       int32_t centred, int32_t ignoreObjects);
// rings: low 24 bits the number of half-cell rings; bit 0x800000 fails at
// once. 1 and the point when one was found.
int32_t FindFreePlaceNear(CObjectWorld* world, int32_t rings, int32_t x, int32_t y, int32_t radius, CStoreable* self,
                          int32_t ground, int32_t climbing, int32_t* outX, int32_t* outY, int32_t ignoreUnits,
                          int32_t preferArea);
// The blocks whose objects the point tests look at: [first, last] on each axis.
void NearbyBlocks(CObjectWorld* world, int32_t x, int32_t y, int32_t* bx0, int32_t* bx1, int32_t* by0, int32_t* by1);
