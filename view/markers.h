// Marker holders: the owner of one placement-preview entry that the
// placement mode and the order markers show on the map. A holder is not an
// owner in C++ terms: destroying it leaves its preview; its user releases
// it (and a marker array's users clear the array) first.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/storeable.h"

class MarkerHolder {
 public:
  virtual ~MarkerHolder() = default;
  // Removes the preview (when one is held); handle -1, kind 0.
  void Release();
  int32_t handle = -1;
  int32_t kind = 0;  // a small number the user keeps with the marker
};

using MarkerArray = std::vector<MarkerHolder>;
// Releases every holder, then empties the array.
void ClearMarkers(MarkerArray* markers);

// The active world's surface height at a point (1/256 cell) or a cell's
// centre; 0 without a world or off the map.
int32_t SurfaceHeightAt(int32_t x, int32_t y);
int32_t SurfaceHeightAtCell(int32_t cellX, int32_t cellY);

// Releases the holder, then, with a name, shows that model file through the
// preview table for the local player (direction bytes (direction, 0, 0)).
void ShowModelMarker(const char* model, int32_t fullTexture, const CPosition& position, uint8_t direction,
                     int32_t colourMode, MarkerHolder* holder);
// The same at a cell's centre; height -1: the surface height there.
void ShowModelMarkerAtCell(const char* model, int32_t fullTexture, int32_t cellX, int32_t cellY, int32_t height,
                           uint8_t direction, int32_t colourMode, MarkerHolder* holder);

// The model text of a marker kind in the race's marker record (race value
// 19); null when the race, the record or the text is missing.
const char* RaceMarkerModel(int32_t race, int32_t kind);
