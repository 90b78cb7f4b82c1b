// Area rings: while a building that needs or gives a supply area is placed,
// the outline of the union of the local player's supply areas is drawn on
// the ground (whole rings for lone areas, arcs of the outer boundary for
// overlapping ones) and a ring of the new building's own area follows the
// cursor. Kind-6 buildings with a range show one range ring at the cursor.
// docs/game-view.md ("Area rings").
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"

// A circle in 1/256 cell.
struct AreaCircleShape {
  int32_t x = 0, y = 0, radius = 0;
  bool operator==(const AreaCircleShape&) const = default;
};

// An arc of the outline from its start to its end point, counter to the
// angle's sense: angles in radians 0..2pi from +y toward +x.
struct BoundaryArc {
  int32_t centreX = 0, centreY = 0, radius = 0;
  int32_t startX = 0, startY = 0;
  float startAngle = 0;
  int32_t endX = 0, endY = 0;
  float endAngle = 0;
};

// The two crossing points of two circles (16-bit map positions); false when
// they do not cross (apart, touching, one inside the other, the same circle).
bool IntersectCircles(int32_t x1, int32_t y1, int32_t r1, int32_t x2, int32_t y2, int32_t r2, int32_t p[2],
                      int32_t q[2]);

// The outline of the union: circles overlapping no other come back whole,
// groups of overlapping circles as the arcs of their outer boundary; a
// circle inside another of its group is dropped.
void ComputeAreaOutline(std::vector<AreaCircleShape> areas, std::vector<AreaCircleShape>* whole,
                        std::vector<BoundaryArc>* arcs);

class CPlayer;

// The design needs or gives a supply area (its race has flag 0x80); false
// without a player.
bool UsesSupplyAreas(const CPlayer* player, ParamID designID);
// A kind-6 design with a range (value 111).
bool HasRangeCircle(ParamID designID);
// The player's supply areas when its race has flag 0x80: its supplying
// buildings on the map and sites of supplying designs (value 103, 1..255
// cells).
void CollectSupplyAreas(const CPlayer* player, std::vector<AreaCircleShape>* out);

// Rebuilds the rings for the design the player places (0: none) at the
// cursor point (1/256 cell). Models come from the player's race marker
// record (race value 19): text 14 the outline, 15 the own area, 19 the
// range ring.
void ShowAreaRings(const CPlayer* player, ParamID designID, int32_t cursorX, int32_t cursorY);
void ShowRangeCircle(const CPlayer* player, ParamID designID, int32_t cursorX, int32_t cursorY);
// The rings that follow the cursor go to the cell's centre.
void MoveCursorCircles(int32_t cellX, int32_t cellY);
void ClearAreaRings();

// Queries (tests): the preview ids of the outline (whole rings and arc
// marks) or of the rings that follow the cursor.
std::vector<int32_t> GetAreaRingPreviews(bool cursor);
