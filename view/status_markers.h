// Status markers: the bars drawn over selected and hovered objects (hit
// points, shield, electronics and the other value pairs), from the bar
// atlas "Interface\Selection.tga" (4 columns x 12 rows of 256 x 256).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class CStoreable;

// Console values of the markers.
struct StatusMarkerSettings {
  int32_t markersOn = 1;  // SetDrawObjectMarkers
  int32_t statusOn = 1;
  float referenceSize = 0.75f, infantrySize = 0.35f, unflaggedSize = 1.5f, barHeight = 0.1f;
};
StatusMarkerSettings& GetStatusMarkerSettings();
void SetDrawObjectMarkers(int32_t on);

// The values one object shows: its selection group + 1 (-1 none) and twelve
// (current, maximum) pairs, pair k at index k - 1 (-1, -1: not shown); the
// occupant row: one (hit points, maximum) cell per place, (0, 0) an empty
// place.
struct ObjectStatus {
  int32_t group = -1;
  int32_t pairs[12][2];
  std::vector<std::pair<int32_t, int32_t>> occupants;
  ObjectStatus() {
    for (auto& p : pairs) p[0] = p[1] = -1;
  }
};
// An active object allied to the local player shows every pair it has and
// its occupants; any other only its hit points, and when it was hit
// recently also its shield, electronics, pair 4 and energy reflect.
ObjectStatus GatherObjectStatus(CStoreable* object, int32_t allied, int32_t recentlyHit = 0);
// The occupant cells: a building's inside places (capacity, occupied ones
// first), a transporter's passengers, or a vehicle's crew.
std::vector<std::pair<int32_t, int32_t>> GatherOccupants(CStoreable* object);

// Whether an object's status shows for having been hit: its record's flag
// word (value 2) has 0x200 and its last damage was less than 60 ticks ago,
// or, allied to the local player, its shield changed that recently.
bool IsStatusRecentlyHit(CStoreable* object, uint32_t tick, int32_t allied);
// The markers' colour for an object: opaque when selected, half transparent
// when recently hit or hovered in the main view; 0 none.
uint32_t StatusMarkerColour(CStoreable* object, CStoreable* picked, int32_t pipView, uint32_t tick, int32_t allied);

// One textured piece of a bar: screen rectangle and atlas pixel rectangle.
struct StatusQuad {
  float left, right, top, bottom;
  int32_t x0, x1, y0, y1;  // atlas pixels
};
// The bars of a status, top to bottom from `top`, `width` wide from `left`,
// each `rowHeight` high with `gap` between them.
// The occupant row comes first when the status has one: its cells share the
// width with `gap` between them.
std::vector<StatusQuad> LayOutStatusBars(const ObjectStatus& status, float left, float width, float top,
                                         float rowHeight, float gap);
// The atlas rectangle of row r (0..11), column c (0..3).
void StatusAtlasCell(int32_t row, int32_t column, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1);

// After the world's objects, for the objects drawn in the main view
// (selected: opaque, the hovered one: half transparent).
void DrawStatusMarkers(const std::vector<CStoreable*>& drawn, CStoreable* picked, int32_t pipView);
void ReleaseStatusMarkerTextures();
int32_t StatusMarkersDrawnLastFrame();
