// Tower links while a wall tower is placed: which of the local player's
// towers (built or planned) the ghost would join, shown as segment
// previews from the ghost to them, and the segments of planned towers.
// docs/game-view.md ("Tower links").
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"

class CPlayer;
class CStoreable;

struct TowerEntry {
  int32_t planned = 0;           // 0 a built tower, 1 a planned one
  // Not counted (reference counts are game state): read only while the
  // list is rebuilt.
  CStoreable* tower = nullptr;
  int32_t cellX = 0, cellY = 0;
  uint8_t direction = 0;
  int32_t height = 0;
  int32_t link1 = -1, link2 = -1;  // indices into the list
  ParamID design = 0;
};

// The nearest (first) and second nearest tower with a free link within
// range cells (game distance, ties keep the earlier); the second is dropped
// when it lies within 48/256 of a turn of the first's direction.
void FindTowerLinks(const std::vector<TowerEntry>& towers, int32_t x, int32_t y, int32_t range, int32_t* first,
                    int32_t* second);

// The player's kind-14 buildings with their wall links, then its planned
// kind-14 buildings linked to the nearest free towers; then the planned
// towers' segments are drawn.
void RebuildTowerList(CPlayer* player);
const std::vector<TowerEntry>& GetTowerList();
// The ghost of design at cell (x, y): segment previews to the towers it
// would link to (none where the place is not valid).
void UpdateSegmentPreviews(ParamID design, int32_t x, int32_t y, bool valid, int32_t height);
// Every tower entry and segment preview gone.
void ClearTowerLinks();

// Queries (tests): the towers the ghost's segment previews go to, and the
// preview ids of the planned towers' segments.
std::vector<int32_t> GetSegmentPreviewTowers();
std::vector<int32_t> GetPlannedSegmentPreviews();
