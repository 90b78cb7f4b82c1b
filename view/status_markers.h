// Status markers: the bars drawn over selected and hovered objects (hit
// points, shield, electronics and the other value pairs), from the bar
// atlas "Interface\Selection.tga" (4 columns x 12 rows of 256 x 256), and
// the counted value, kind code and group pictures of
// "Interface\Selection2.tga".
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
  // How long a hit and a shield hit keep an object's status shown, in ticks.
  int32_t hitTicks = 60, shieldHitTicks = 60;
  // Objects' debug numbers beside their group's digit.
  int32_t debugNumbers = 0;
};
StatusMarkerSettings& GetStatusMarkerSettings();
void SetDrawObjectMarkers(int32_t on);

// The values one object shows: its selection group + 1 (-1 none) and twelve
// (current, maximum) pairs, pair k at index k - 1 (-1, -1: not shown); the
// counted value (current, maximum, flag; maximum 0: none) and the kind code
// (0 none); the occupant row: one (hit points, maximum) cell per place,
// (0, 0) an empty place.
struct ObjectStatus {
  int32_t group = -1;
  int32_t pairs[12][2];
  int32_t counted[3] = {0, 0, 0};
  int32_t kind = 0;
  std::vector<std::pair<int32_t, int32_t>> occupants;
  ObjectStatus() {
    for (auto& p : pairs) p[0] = p[1] = -1;
  }
};
// An active object allied to the local player shows every pair it has, its
// counted value, kind code and occupants; any other only its hit points,
// and when it was hit recently also its shield, electronics, pair 4 and
// energy reflect.
ObjectStatus GatherObjectStatus(CStoreable* object, int32_t allied, int32_t recentlyHit = 0);
// The occupant cells: a building's inside places (capacity, occupied ones
// first), a transporter's passengers, or a vehicle's crew.
std::vector<std::pair<int32_t, int32_t>> GatherOccupants(CStoreable* object);

// The selection group a status shows: the object's own, else a vehicle's
// crew's; -1 none.
int32_t StatusGroupOf(CStoreable* object);

// Whether an object's status shows for having been hit: its record's flag
// word (value 2) has 0x200 and its last damage was less than 60 ticks ago,
// or, allied to the local player, its shield changed that recently.
bool IsStatusRecentlyHit(CStoreable* object, uint32_t tick, int32_t allied);
// The markers' colour for an object: opaque when selected, half transparent
// when recently hit or, with its record's flag 0x100, hovered in the main
// view; 0 none.
uint32_t StatusMarkerColour(CStoreable* object, CStoreable* picked, int32_t pipView, uint32_t tick, int32_t allied);

// One textured piece of a bar: screen rectangle and atlas pixel rectangle
// (atlas 0 "Selection.tga", 1 "Selection2.tga").
struct StatusQuad {
  float left, right, top, bottom;
  int32_t x0, x1, y0, y1;  // atlas pixels
  int32_t atlas = 0;
};
// Pictures of the second atlas: the counted value's empty and full strips
// and its flag, the kind codes 1..8 and the group keys' digits 0..9.
enum : int32_t {
  COUNTED_EMPTY_Y0 = 0, COUNTED_FULL_Y0 = 18, COUNTED_FLAG_Y0 = 36,
  COUNTED_X0 = 108, COUNTED_X1 = 179, COUNTED_FLAG_X1 = 143, COUNTED_HEIGHT = 17,
  KIND_GLYPH_Y0 = 64, KIND_GLYPH_Y1 = 95,
  DIGIT_Y0 = 96, DIGIT_Y1 = 127, DIGIT_WIDTH = 24,
};
// The atlas columns of kind code k (1..8).
void StatusKindGlyph(int32_t kind, int32_t* x0, int32_t* x1);
// The bars of a status, top to bottom from `top`, `width` wide from `left`,
// each `rowHeight` high with `gap` between them.
// The occupant row comes first when the status has one: its cells share the
// width with `gap` between them. The counted value follows the bars, then
// a row with the kind code's picture (left) and the group's key (right);
// the second atlas's pictures are scaled by rowHeight / 16.
std::vector<StatusQuad> LayOutStatusBars(const ObjectStatus& status, float left, float width, float top,
                                         float rowHeight, float gap);
// The atlas rectangle of row r (0..11), column c (0..3).
void StatusAtlasCell(int32_t row, int32_t column, int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1);

// After the world's objects, for the objects drawn in a view: the main view
// (selected: opaque, the hovered one: half transparent) or, with pipView,
// the picture-in-picture view, seen through its camera into its rectangle.
void DrawStatusMarkers(const std::vector<CStoreable*>& drawn, CStoreable* picked, int32_t pipView);
// The two atlases ("Interface\Selection.tga", "Selection2.tga") with the
// device; drawing loads them when they are not loaded yet.
void LoadStatusMarkerTextures();
void ReleaseStatusMarkerTextures();
// The objects whose status the last frame drew in the main or the
// picture-in-picture view.
int32_t StatusMarkersDrawnLastFrame(int32_t pipView);
