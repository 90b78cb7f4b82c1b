// Order markers: what the local player's selected objects are about to do,
// shown on the map as previews of the race's marker models (move
// destinations, attack targets, other order targets, the units-exit point of
// production halls, ranges). One preview is shared by every selected object
// that shows an equal marker; the shared set counts its users. Markers hold
// no references to game objects (reference counts are game state): a
// target's marker moves to it at each refresh.
// docs/game-view.md ("Order markers").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/markers.h"

class CStoreable;

enum OrderMarkerKind : int32_t {
  MARKER_MOVE_INFANTRY = 0,
  MARKER_MOVE = 1,
  MARKER_ATTACK_INFANTRY = 2,
  MARKER_ATTACK = 3,
  MARKER_MOVE_ATTACK_INFANTRY = 4,
  MARKER_MOVE_ATTACK = 5,
  MARKER_TARGET_INFANTRY = 6,
  MARKER_TARGET = 7,
  MARKER_EXIT_CELL = 8,
  MARKER_CURSOR_CELL = 9,
  MARKER_UNITS_EXIT = 10,
  MARKER_LASER_VALID = 11,
  MARKER_LASER_INVALID = 12,
  MARKER_AGENT_DROP = 13,
  MARKER_ROBOT_RANGE = 16,
  MARKER_SUPPLIER_RANGE = 17,
  MARKER_BUILDING_RANGE = 18,
  MARKER_EQUIPMENT_RANGE = 19,  // the race's range ring
  MARKER_GROUP_TARGET = 20,
  MARKER_OWN_MODEL = 21,  // the target's own model text
  MARKER_PLUG_SLOT = 22,  // not an order marker: the free plug slots while placing
};

// One marker. Equal markers have equal kinds, directions and model texts
// and the same target, or without a target the same point.
struct OrderMarker {
  int32_t x = 0, y = 0;  // 1/256 cell
  uint8_t direction = 0;
  // Not counted: the orders that name it hold it. A marker only compares
  // it, and reads it while an order names it.
  CStoreable* target = nullptr;
  int32_t kind = 0;
  std::string modelText;  // kind 21 only
  int32_t count = 0;      // users (shared set) or the wanted flag (an object's own set)
  MarkerHolder marker;    // the preview (shared sets only)

  bool SameAs(const OrderMarker& other) const;
};
using OrderMarkerSet = std::vector<OrderMarker>;

int32_t FindOrderMarker(const OrderMarkerSet& set, const OrderMarker& key);
// An equal marker gains a user; else the key is appended with one user and,
// with create, a preview: radius below 1 a model at the point (green),
// else a ring of that radius around the target (or the point).
int32_t AddOrderMarker(OrderMarkerSet* set, bool create, const OrderMarker& key, int32_t radius);
// An equal marker with several users loses one; the last user removes it
// (and with removePreview its preview).
void RemoveOrderMarker(OrderMarkerSet* set, bool removePreview, const OrderMarker& key);
// Releases every preview, then empties the set.
void ClearOrderMarkers(OrderMarkerSet* set);

// The marker of one order of an object (type, point, target); false when
// the order type shows none.
bool DescribeOrderMarker(CStoreable* object, int32_t type, bool isCurrent, int32_t x, int32_t y, CStoreable* target,
                         OrderMarker* out);

// Where the markers get the selection and the local player's race; every
// entry may be null (no selection, race 0, not paused, no first-person unit).
struct OrderMarkerSources {
  std::vector<CStoreable*> (*selection)() = nullptr;
  int32_t (*race)() = nullptr;
  int32_t (*paused)() = nullptr;
  CStoreable* (*firstPersonUnit)() = nullptr;
};
void SetOrderMarkerSources(const OrderMarkerSources& sources);

// Once a tick: every selected object's orders refreshed; for big
// selections only every fourth to eleventh call, unless the game is paused
// or the selection changed.
void RefreshSelectionMarkers();
// While the player sets the direction of a group move: the target marker
// (race kind 20) at the point turned to the direction, and one move marker
// (kind 0 for infantry, else 1) at each unit's destination; the five groups
// are the formation kinds, units[k][i] goes to destinations[k][i].
void ShowGroupMoveMarkers(int32_t x, int32_t y, uint8_t direction, const std::vector<CStoreable*> units[5],
                          const std::vector<CPosition> destinations[5]);
void HideGroupMoveMarkers();
const OrderMarkerSet& GetGroupMoveMarkers();
int32_t GetGroupMoveTargetPreview();  // -1 when hidden

// The next n refreshes are skipped (0: the next one runs).
void DelayOrderMarkerRefresh(int32_t n);
// Once a tick: a ghost (colour mode 1) of every building the player has
// planned and not begun (reserved slots, then robot orders); ghosts of
// plans that went are removed.
void SyncPlannedGhosts(const class CPlayer* player);
size_t GetPlannedGhostCount();
// The race's cursor-cell marker (kind 9) on the cell under the pointer,
// turned to the direction; hidden with show false. The in-game control
// shows it while a selected teleporter's order would act on that cell.
void ShowCursorCellMarker(bool show, uint8_t direction);
bool IsCursorCellMarkerShown();
// Every marker, record, ghost and preview gone.
void ResetOrderMarkers();
const OrderMarkerSet& GetSharedOrderMarkers();
// The objects of the selection records that are still selected (the
// records hold no references; the selection does).
std::vector<CStoreable*> GetSelectedMarkerObjects();
// Those records with their own marker sets, in the same order.
struct SelectedMarkerRecord {
  CStoreable* object = nullptr;
  const OrderMarkerSet* markers = nullptr;
};
std::vector<SelectedMarkerRecord> GetSelectedMarkerRecords();
