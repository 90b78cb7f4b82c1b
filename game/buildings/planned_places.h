// The owner's planned buildings as the placement rules see them: reserved
// building slots, robot building orders and frames on their way (the
// player's building sites), with stacking on planned platforms and the
// build area.
#pragma once
#include <cstdint>

class CActive;
class CBuilding;
class CPlayer;

namespace planned_places {

// A site's target: cell, direction, height and the building it stands for
// (its linked building, else none); false for anything but a frame.
struct SiteTarget {
  int32_t x = 0, y = 0, height = 0;
  uint8_t direction = 0;
  CBuilding* linked = nullptr;
  int32_t type = 0;  // the carried type when there is no linked building
  bool inFlight = false, flyingPhase = false, delivering = false;
};
bool GetSiteTarget(CActive* site, SiteTarget* out);

// Whether `building` at (x, y, direction) takes a cell of a planned place
// or covers its exit, or a planned place takes `exitX, exitY` (-1 for
// none). Stack modules and `except` (a site or its carried building) are
// left out; sites hovering without a target too.
bool OverlapsPlannedBuilding(CPlayer* player, const CBuilding* building, int32_t x, int32_t y, uint8_t direction,
                             int32_t exitX, int32_t exitY, const CBuilding* except);
bool OverlapsRobotBuildingOrder(CPlayer* player, const CBuilding* building, int32_t x, int32_t y, uint8_t direction,
                                int32_t exitX, int32_t exitY, const CBuilding* except);

// A reserved slot stands at the object's cell (slots), or a site other
// than `except` and not hovering targets it (sites).
bool IsPlaceTaken(CPlayer* player, const CActive* object, bool slots, bool sites, const CActive* except);

// Whether one more building may stand on the place (x, y), counting from
// `count` up to `limit`.
bool CanStackAt(CPlayer* player, int32_t x, int32_t y, int32_t count, int32_t limit);
// Model heights of the sites (not hovering) and of the first n reserved
// slots (all when n < 0) planned on the cell.
int32_t GetStackHeightAt(CPlayer* player, int32_t x, int32_t y, int32_t n);
bool GetPlannedDirectionAt(CPlayer* player, int32_t x, int32_t y, int32_t n, uint8_t* direction);
// A planned platform under the cell: its cell, the height a building
// stacked on it stands at and the direction a quarter turn past the last
// planned one.
bool FindFlaggedBuildingSpot(CPlayer* player, int32_t* x, int32_t* y, int32_t* height, uint8_t* direction,
                             bool testStacking, int32_t n);
// Re-anchors the reserved slots that stand on platforms.
void UpdateReservedSlots(CPlayer* player);
// Whether the cell lies within the build area of the player's supplying
// buildings (kinds 1 and 3, type word 103), with planned ones when asked.
bool IsCellInBuildArea(CPlayer* player, int32_t x, int32_t y, bool withPlanned);
// Flags the building on the cell and its stack for a redraw; that building.
CBuilding* MarkBuildingsAtCell(CPlayer* player, int32_t x, int32_t y);

// The owner's list of buildings on their way.
void AddBuildingInTransit(CPlayer* player, CBuilding* frame);
bool IsBuildingInTransit(CPlayer* player, const CBuilding* frame);

}  // namespace planned_places
