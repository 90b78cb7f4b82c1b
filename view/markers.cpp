/*
 * Shows model markers on the map through the preview table, each held by a MarkerHolder, and finds
 * the surface height and race model they need.
 */
#include "view/markers.h"

#include <algorithm>

#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "view/placement_previews.h"

void MarkerHolder::Release() {
  if (handle != -1) RemovePreview(handle);
  handle = -1;
  kind = 0;
}

void ClearMarkers(MarkerArray* markers) {
  for (MarkerHolder& m : *markers) m.Release();
  markers->clear();
}

int32_t SurfaceHeightAt(int32_t x, int32_t y) {
  CWorld* w = CGame::m_pActiveWorld;
  // The sign is tested before the shift to cells: 256 units make one cell, so x = 300 lies in cell
  // 1.
  if (!w || x < 0 || y < 0 || (x >> 8) >= w->GetWidthInCells() || (y >> 8) >= w->GetHeightInCells()) return 0;
  return w->GetSurfaceHeight(x, y);
}

int32_t SurfaceHeightAtCell(int32_t cellX, int32_t cellY) { return SurfaceHeightAt(cellX * 256 + 128, cellY * 256 + 128); }

void ShowModelMarker(const char* model, int32_t fullTexture, const CPosition& position, uint8_t direction,
                     int32_t colourMode, MarkerHolder* holder) {
  // Done before the name test, so an empty name just removes the old marker. It also resets kind
  // to 0: set kind after this call.
  holder->Release();
  if (!model || !*model) return;
  CPlayer* local = CGame::GetLocalPlayer();
  holder->handle = CreatePreviewFromModelName(colourMode, model, fullTexture, position, CDirection{direction, 0, 0},
                                              local ? local->GetPlayerNumber() : -1);
}

void ShowModelMarkerAtCell(const char* model, int32_t fullTexture, int32_t cellX, int32_t cellY, int32_t height,
                           uint8_t direction, int32_t colourMode, MarkerHolder* holder) {
  if (height < 0) height = SurfaceHeightAtCell(cellX, cellY);
  // Cell 3 has its centre at 3 * 256 + 128 = 896. Positions are 16-bit, so cell 256 (65664) is
  // held at 65535 rather than wrapping round.
  const CPosition at{static_cast<uint16_t>(std::clamp(cellX * 256 + 128, 0, 65535)),
                     static_cast<uint16_t>(std::clamp(cellY * 256 + 128, 0, 65535)),
                     static_cast<uint16_t>(std::clamp(height, 0, 65535))};
  ShowModelMarker(model, fullTexture, at, direction, colourMode, holder);
}

const char* RaceMarkerModel(int32_t race, int32_t kind) {
  const ParamID record = static_cast<ParamID>(GetRaceValue(race, RACE_VALUE_MARKERS));
  // Record id 0 means that the race has none.
  const char* model = record ? GetParamString(record, kind) : nullptr;
  return model && *model ? model : nullptr;
}
