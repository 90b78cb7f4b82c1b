/*
 * Keeps marker previews on the map in step with what the selected objects are ordered to do, and
 * with planned buildings, a group move and the pointer's cell. RefreshSelectionMarkers gives a
 * selected object a record whose own set describes the markers it wants; the previews sit in one
 * shared set, counted by the own sets that want them, so two units with one target share a marker.
 * A refresh marks entries unwanted, marks again those still wanted, then sweeps the rest, so
 * lasting previews are not rebuilt. Planned ghosts, group move and cursor cell keep separate
 * state, and ResetOrderMarkers releases everything.
 */
#include "view/order_markers.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/equipment_ranges.h"
#include "game/soldiers/hacker.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_object.h"
#include "game/objects/owned.h"
#include "game/objects/param_database.h"
#include "game/objects/record_flags.h"
#include "game/session/command_types.h"
#include "game/session/game.h"
#include "game/units/build_robot.h"
#include "game/units/harvester.h"
#include "game/units/unit.h"
#include "game/units/unit_movement.h"
#include "game/players/player.h"
#include "view/markers.h"
#include "view/picking.h"
#include "view/placement.h"
#include "view/placement_previews.h"

namespace order_markers_cpp {

enum : int32_t {
  // Bit of a build robot's RV_ROBOT_FLAGS: without it the repair range ring is not shown, even
  // when the record has a range.
  MK_ROBOT_SHOWS_RANGE = 0x2,
};

// Callbacks into the game. An unset one has a default: race 0, not paused, an empty selection, no
// driven unit.
OrderMarkerSources g_markerSources;

// In the own set, count is a wanted mark (0 or 1) and the marker holder stays empty. The preview
// belongs to the equal entry in g_markerShared, so dropping an own entry must go together with
// RemoveOrderMarker on the shared set.
struct SelectionRecord {
  CStoreable* object = nullptr;  // not counted: read only while selected
  OrderMarkerSet own;
  bool seen = false;
};
// Here count is a real reference count: the number of records whose own set holds an equal marker.
OrderMarkerSet g_markerShared;
std::vector<SelectionRecord> g_markerRecords;
// Calls of RefreshSelectionMarkers still to be skipped; at 0 the next call does the work.
int32_t g_markerCountdown = 0;
std::vector<CStoreable*> g_markerLastSelection;  // not counted: compared only
// Owns its previews itself, apart from the shared set; count is a wanted mark during
// ShowGroupMoveMarkers.
OrderMarkerSet g_groupMove;
MarkerHolder g_groupMoveTarget;
MarkerHolder g_cursorCellMarker;

// Accepts null, so a true result also proves the pointer is set before the static casts that
// follow it.
bool IsMarkerClass(const CStoreable* o, uint32_t id) { return o && IsClassOf(o->GetClassID(), id); }
bool IsLiveOnMap(const CStoreable* o) {
  return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID);
}

// The order type's marker mode: 5 with a live target on the map, 7..9
// always, 11 for types 53 and 54 only.
bool ModeShows(int32_t type, const CStoreable* target) {
  if (type < 0 || type >= COMMAND_TYPE_COUNT) return false;
  const int32_t mode = CommandTypeTable[type].nArgumentForm;
  // A null target fails here, while modes 7 to 9 pass without one; callers that read the target
  // must test it themselves.
  if (mode == 5) return IsLiveOnMap(target);
  if (mode >= 7 && mode <= 9) return true;
  return mode == 11 && (type == eCommandPutMineInPoint || type == eCommandPutTimeMineInPoint);
}

// A building's own model text for markers (value 133 or 134), else null.
const char* OwnModel(const CStoreable* o, int32_t value) {
  // The text is read from the object's parameter record, so a building with parameter ID 0 has
  // none. Empty text counts as none too, which lets callers fall back to the kinds chosen by
  // class.
  if (!IsMarkerClass(o, CLASS_BUILDING)) return nullptr;
  const auto* g = static_cast<const CGameObject*>(o);
  const char* text = g->m_nParamID ? GetParamString(g->m_nParamID, value) : nullptr;
  return text && *text ? text : nullptr;
}

// "Any other order": 21 with the target's own text, else 6/7 by its class.
void TargetKind(const CStoreable* target, OrderMarker* m) {
  // Sets the kind and the model text and nothing else; the caller fills in target and position.
  if (!target) {
    m->kind = MARKER_TARGET;
  } else if (const char* text = OwnModel(target, BV_ORDER_MARKER_MODEL)) {
    m->kind = MARKER_OWN_MODEL, m->modelText = text;
  } else {
    m->kind = IsMarkerClass(target, CLASS_INFANTRY) ? MARKER_TARGET_INFANTRY : MARKER_TARGET;
  }
}

// The result may point into m.modelText, so it must not be used after m is gone or changed.
const char* ModelFor(const OrderMarker& m) {
  if (m.kind == MARKER_OWN_MODEL && !m.modelText.empty()) return m.modelText.c_str();
  const int32_t race = g_markerSources.race ? g_markerSources.race() : 0;
  return RaceMarkerModel(race, m.kind);
}

// Positions are 16 bits wide, so values are clamped before the cast: x 70000 becomes 65535, the
// far edge, where a bare cast would wrap it to 4464.
CPosition MarkerPoint(int32_t x, int32_t y) {
  return CPosition{uint16_t(std::clamp(x, 0, 65535)), uint16_t(std::clamp(y, 0, 65535)),
                   uint16_t(std::clamp(SurfaceHeightAt(x, y), 0, 65535))};
}

// Adds a described marker to the object's own set (wanted) and, when new
// there, to the shared set.
void WantMarker(OrderMarkerSet* own, const OrderMarker& m, int32_t radius = 0) {
  // An object may want the same marker twice, as with two queued orders to one point. The second
  // request just renews the mark; raising the shared count again would leave a reference that the
  // single removal later could not give back.
  const int32_t i = FindOrderMarker(*own, m);
  if (i >= 0) {
    (*own)[size_t(i)].count = 1;
    return;
  }
  OrderMarker copy = m;
  copy.count = 1;
  copy.marker = MarkerHolder();
  own->push_back(copy);
  AddOrderMarker(&g_markerShared, true, m, radius);
}

// A target's marker stands where the target is now (the describing order
// holds the target).
void FollowTarget(const OrderMarker& m) {
  // Point markers stay where they were made. A target's marker is found by its target and not by
  // its point, so it can be moved without becoming another entry.
  if (!m.target) return;
  const int32_t i = FindOrderMarker(g_markerShared, m);
  if (i >= 0 && g_markerShared[size_t(i)].marker.handle != -1)
    SetPreviewPosition(g_markerShared[size_t(i)].marker.handle, MarkerPoint(m.target->m_Pos.x, m.target->m_Pos.y));
}

// The first two command values serve as the marker's point. A missing command, or a type that
// shows no marker, adds nothing.
void DescribeAndWant(CStoreable* o, const CCommand* c, bool current, OrderMarkerSet* own) {
  if (!c) return;
  OrderMarker m;
  auto* target = dynamic_cast<CStoreable*>(c->m_pTarget);
  if (DescribeOrderMarker(o, c->m_nType, current, c->m_nValues[0], c->m_nValues[1], target, &m)) {
    WantMarker(own, m);
    FollowTarget(m);
  }
}

// A range ring of the object (radius in 1/256 cell): kind 16..19 around it.
void WantRing(OrderMarkerSet* own, CStoreable* o, int32_t kind, int32_t radius) {
  // The ring has its object as target, so it moves along with it on later refreshes. The radius is
  // not part of what makes two markers equal; it is used when the shared entry is first made.
  if (radius <= 0) return;
  OrderMarker m;
  m.kind = kind;
  m.target = o;
  m.x = o->m_Pos.x, m.y = o->m_Pos.y;
  WantMarker(own, m, radius);
  FollowTarget(m);
}

// Record ranges are in cells and rings in map units: 5 cells give a radius of 1280.
void WantRange(OrderMarkerSet* own, CStoreable* o, int32_t kind, int32_t cells) {
  if (cells > 0) WantRing(own, o, kind, cells * 256);
}

// The circle of the object's switched-on area equipment.
void WantEquipmentRange(OrderMarkerSet* own, CStoreable* o) {
  CRangeCircle circle;
  if (auto* a = dynamic_cast<CActive*>(o); a && EquipmentRangeOf(a, &circle))
    WantRing(own, o, MARKER_EQUIPMENT_RANGE, circle.radius);
}

// A land unit carrying out its order shows where its movement is headed
// now (a leg of the way, or its own place when it stands).
void MovingDestination(CStoreable* object, OrderMarker* m) {
  // Anything but a ground unit with a movement leaves the marker at the order's own point.
  auto* unit = IsMarkerClass(object, CLASS_UNIT) ? dynamic_cast<CUnit*>(object) : nullptr;
  if (!unit || unit->GetMovementKind() != MOVEMENT_GROUND || !unit->GetMovement()) return;
  int32_t x = 0, y = 0, dir = 0;
  unit->GetMovement()->GetDestination(&x, &y, &dir);
  m->x = x, m->y = y;
}

// The planned buildings' ghosts: one per reserved slot and robot order of
// the local player, matched by type, cell, direction and height.
struct PlannedGhost {
  // Compared by value, since the player's planned places are gathered afresh on each sync and a
  // pointer to one is not kept.
  ParamID type = 0;
  int32_t x = 0, y = 0, height = 0;
  uint8_t direction = 0;
  MarkerHolder marker;
  bool Matches(const PlannedPlace& p) const {
    return type == p.nType && x == p.x && y == p.y && direction == p.nDirection && height == p.nHeight;
  }
};
std::vector<PlannedGhost> g_plannedGhosts;

// Types outside the table, and type 0, give mode 0, which fails the callers' test for 7 to 9.
int32_t MarkerMode(int32_t type) {
  return type > 0 && type < COMMAND_TYPE_COUNT ? CommandTypeTable[type].nArgumentForm : 0;
}

// What a selected object shows besides its orders: a production hall's
// units-exit point, ranges, a build robot's repair target.
void WantStandingMarkers(CStoreable* o, OrderMarkerSet* own) {
  // Comes before the class branches because the building branch returns early, and buildings can
  // have area equipment as well.
  WantEquipmentRange(own, o);
  if (auto* b = dynamic_cast<CBuilding*>(o)) {
    const int32_t kind = b->GetBuildingKind();
    // A production hall needs the exit point flag in its record; the units-exit kind qualifies
    // without it. An exit point of 0, 0 counts as not set.
    const bool production = kind == BUILDING_KIND_UNITS_EXIT || (kind == BUILDING_KIND_PRODUCTION_HALL &&
                                                                 (b->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT));
    const int32_t mode = MarkerMode(eCommandSetUnitsExitDestinationPoint);
    // Not while the player chooses a new exit point for it.
    if (production && GetPlacementState() != PLACEMENT_EXIT_POINT && mode >= 7 && mode <= 9 &&
        (b->m_ptUnitsExit.x || b->m_ptUnitsExit.y)) {
      OrderMarker m;
      m.kind = MARKER_UNITS_EXIT;
      m.x = b->m_ptUnitsExit.x, m.y = b->m_ptUnitsExit.y;
      WantMarker(own, m);
    }
    if (kind == BUILDING_KIND_MINE) WantRange(own, o, MARKER_BUILDING_RANGE, b->RecordInt(BV_MINE_RANGE));
    return;
  }
  if (IsMarkerClass(o, CLASS_BUILD_ROBOT)) {
    auto* robot = static_cast<CBuildRobot*>(o);
    CStoreable* target = robot->m_pRepairTarget;
    // The separate null test matters because ModeShows can be true without a target, and the
    // position is read from it below.
    if (ModeShows(eCommandRepair, target) && target) {
      OrderMarker m;
      m.target = target;
      m.x = target->m_Pos.x, m.y = target->m_Pos.y;
      TargetKind(target, &m);
      WantMarker(own, m);
      FollowTarget(m);
    }
    if (robot->RecordInt(RV_ROBOT_FLAGS) & MK_ROBOT_SHOWS_RANGE)
      WantRange(own, o, MARKER_ROBOT_RANGE, robot->RecordInt(RV_ROBOT_REPAIR_RANGE));
  }
  // A hacker's target (the one it works on, else the one it was given).
  if (IsMarkerClass(o, CLASS_HACKER)) {
    auto* hacker = static_cast<CHacker*>(o);
    CStoreable* target = hacker->m_pTarget ? hacker->m_pTarget : hacker->GetAssignedTarget();
    if (target && ModeShows(eCommandCaptureObject, target)) {
      OrderMarker m;
      m.target = target;
      m.x = target->m_Pos.x, m.y = target->m_Pos.y;
      TargetKind(target, &m);
      WantMarker(own, m);
      FollowTarget(m);
    }
  }
  // A unit's linked object, shown as an attack target.
  if (auto* unit = IsMarkerClass(o, CLASS_UNIT) ? dynamic_cast<CUnit*>(o) : nullptr) {
    CStoreable* linked = unit->GetScriptLink();
    if (linked && ModeShows(eCommandAttack, linked)) {
      OrderMarker m;
      m.target = linked;
      m.x = linked->m_Pos.x, m.y = linked->m_Pos.y;
      if (const char* text = OwnModel(linked, BV_ATTACK_MARKER_MODEL))
        m.kind = MARKER_OWN_MODEL, m.modelText = text;
      else
        m.kind = IsMarkerClass(linked, CLASS_INFANTRY) ? MARKER_ATTACK_INFANTRY : MARKER_ATTACK;
      WantMarker(own, m);
      FollowTarget(m);
    }
  }
  if (IsMarkerClass(o, CLASS_SUPPLIER)) {
    auto* g = static_cast<CGameObject*>(o);
    WantRange(own, o, MARKER_SUPPLIER_RANGE, g->RecordInt(RV_SUPPLIER_RANGE));
  }
}

// Works by mark and sweep: marks are cleared, the wanted markers set theirs to 1 or are added, and
// what is still at 0 goes. Removing everything first would destroy and rebuild previews that have
// not changed.
void RefreshObjectMarkers(SelectionRecord* r) {
  CStoreable* o = r->object;
  for (OrderMarker& m : r->own) m.count = 0;
  if (auto* a = dynamic_cast<CActive*>(o)) {
    DescribeAndWant(o, a->m_pCommand, true, &r->own);
    const int32_t n = a->m_Commands.GetSize();
    // Starting at n shows no queued orders, which is the case for a list that is neither running
    // nor repeating. In a running list the entry at the index is skipped when there is a current
    // command, already described above: with index 2 and 5 orders, entries 3 and 4 are shown.
    int32_t from = n;
    if (a->m_nListIndex >= 0) from = a->m_nListIndex + (a->m_pCommand ? 1 : 0);
    else if ((a->m_nListFlags & LIST_REPEATING) || a->m_nListIndex == -2) from = 0;
    for (int32_t i = std::max(from, 0); i < n; ++i) DescribeAndWant(o, a->m_Commands[i], false, &r->own);
  }
  WantStandingMarkers(o, &r->own);
  if (IsMarkerClass(o, CLASS_HARVESTER)) {
    auto* h = static_cast<CHarvester*>(o);
    OrderMarker m;
    if (CStoreable* resource = h->GetTargetResource();
        resource && ModeShows(eCommandHarvestPassiveResource, resource)) {
      m.target = resource;
      m.x = resource->m_Pos.x, m.y = resource->m_Pos.y;
      TargetKind(resource, &m);
      WantMarker(&r->own, m);
      FollowTarget(m);
    }
    // Reusing m is fine: on success DescribeOrderMarker assigns a whole new marker to it, so
    // nothing of the resource's marker remains.
    if (CStoreable* refinery = h->GetTargetRefinery();
        refinery && DescribeOrderMarker(o, eCommandSetResourceRefinery, false, refinery->m_Pos.x, refinery->m_Pos.y,
                                        refinery, &m)) {
      WantMarker(&r->own, m);
      FollowTarget(m);
    }
  }
  // Runs backwards so that erasing an entry does not shift the ones still to be looked at. The
  // shared preview survives if another selected object wants it.
  for (size_t i = r->own.size(); i-- > 0;) {
    if (r->own[i].count) continue;
    RemoveOrderMarker(&g_markerShared, true, r->own[i]);
    r->own.erase(r->own.begin() + std::ptrdiff_t(i));
  }
}

// Gives back the record's shared references first, since its own set is the sole list of them. The
// object pointer is not followed, as the object may be gone by now.
void DropRecord(size_t i) {
  for (const OrderMarker& m : g_markerRecords[i].own) RemoveOrderMarker(&g_markerShared, true, m);
  g_markerRecords.erase(g_markerRecords.begin() + std::ptrdiff_t(i));
}

}  // namespace order_markers_cpp

using namespace order_markers_cpp;

// With a target on either side the points are ignored, so a moving target keeps its marker. Two
// markers without targets must agree in both coordinates exactly.
bool OrderMarker::SameAs(const OrderMarker& o) const {
  if (kind != o.kind || direction != o.direction || modelText != o.modelText) return false;
  if (target || o.target) return target == o.target;
  return x == o.x && y == o.y;
}

int32_t FindOrderMarker(const OrderMarkerSet& set, const OrderMarker& key) {
  for (size_t i = 0; i < set.size(); ++i)
    if (set[i].SameAs(key)) return int32_t(i);
  return -1;
}

// Returns the entry's index, which holds until the set next changes. An existing entry just gains
// a reference; create and radius matter for a new one alone.
int32_t AddOrderMarker(OrderMarkerSet* set, bool create, const OrderMarker& key, int32_t radius) {
  if (const int32_t i = FindOrderMarker(*set, key); i >= 0) {
    ++(*set)[size_t(i)].count;
    return i;
  }
  OrderMarker m = key;
  m.count = 1;
  // The key may carry a holder of its own; the new entry must not take over that preview.
  m.marker = MarkerHolder();
  if (create) {
    const char* model = ModelFor(m);
    // A ring stands at its object's actual position, height included, while other markers are set
    // on the surface at their point.
    const CPosition at = m.target && radius >= 1 ? m.target->m_Pos : MarkerPoint(m.x, m.y);
    if (model && radius < 1) {
      ShowModelMarker(model, 0, at, m.direction, PREVIEW_VALID, &m.marker);
      // Effects do not step while the game is paused: a new marker starts lit.
      if (CGame::IsPaused()) StepPreviewEffects(m.marker.handle, 5);
    } else if (model)
      m.marker.handle = CreatePreviewFromModel(model, radius, at);
  }
  // The entry is stored even when no model was found, so that counting and later removal work the
  // same without a preview.
  set->push_back(m);
  return int32_t(set->size() - 1);
}

// Undoes one AddOrderMarker. With three users the count goes 3, 2, 1, and the third removal erases
// the entry. An unknown key changes nothing.
void RemoveOrderMarker(OrderMarkerSet* set, bool removePreview, const OrderMarker& key) {
  const int32_t i = FindOrderMarker(*set, key);
  if (i < 0) return;
  OrderMarker& m = (*set)[size_t(i)];
  if (m.count >= 2) {
    --m.count;
    return;
  }
  if (removePreview) m.marker.Release();
  set->erase(set->begin() + i);
}

// Releases the previews whatever their counts, so records that still refer to the set have to be
// dropped beforehand.
void ClearOrderMarkers(OrderMarkerSet* set) {
  for (OrderMarker& m : *set) m.marker.Release();
  set->clear();
}

// Describes a marker without creating a preview or touching any set. On false, out is left as it
// was.
bool DescribeOrderMarker(CStoreable* object, int32_t type, bool isCurrent, int32_t x, int32_t y, CStoreable* target,
                         OrderMarker* out) {
  if (!ModeShows(type, target)) return false;
  OrderMarker m;
  m.x = x, m.y = y;
  m.target = target;
  const bool infantry = IsMarkerClass(object, CLASS_INFANTRY);
  switch (type) {
    case eCommandMove:
    case eCommandMoveDblClk:
    case eCommandMoveXYZA:
      m.kind = infantry ? MARKER_MOVE_INFANTRY : MARKER_MOVE;
      // Just the order being carried out follows the unit's movement; queued orders keep their
      // given point, and so does eCommandMoveXYZA even when current.
      if (type != eCommandMoveXYZA && isCurrent) MovingDestination(object, &m);
      break;
    case eCommandEnterObject: {
      int32_t cx = 0, cy = 0;
      uint8_t dir = 0;
      const auto* b = dynamic_cast<const CBuilding*>(target);
      if (!target) {
        m.kind = MARKER_TARGET;
      } else if (b && b->GetExitCellAndDirection(&cx, &cy, &dir)) {
        // The marker stands in the middle of the exit cell, turned half a circle from the exit
        // direction: cell 10 gives 2688, and direction 64 becomes 192.
        m.x = cx * 256 + 128, m.y = cy * 256 + 128, m.direction = uint8_t(dir - 128), m.kind = MARKER_EXIT_CELL;
      } else {
        TargetKind(target, &m);
      }
      // Without a target the marker is compared by its point, and FollowTarget leaves it at the
      // exit cell instead of moving it onto the building.
      m.target = nullptr;
      break;
    }
    case eCommandAttack:
    case eCommandAttackPoint:
    case eCommandLaunchSpecialWeapon:
      // OwnModel accepts a null target, so an attack on a bare point ends up as MARKER_ATTACK.
      if (const char* text = OwnModel(target, BV_ATTACK_MARKER_MODEL))
        m.kind = MARKER_OWN_MODEL, m.modelText = text;
      else
        m.kind = target && IsMarkerClass(target, CLASS_INFANTRY) ? MARKER_ATTACK_INFANTRY : MARKER_ATTACK;
      break;
    case eCommandMoveAttack:
    case eCommandMoveAttackDblClk:
      m.kind = infantry ? MARKER_MOVE_ATTACK_INFANTRY : MARKER_MOVE_ATTACK;
      if (isCurrent) MovingDestination(object, &m);
      break;
    case eCommandSetUnitsExitDestinationPoint:
      m.kind = MARKER_UNITS_EXIT;
      break;
    case eCommandFlyBuildingToNewLocation:
    default:
      TargetKind(target, &m);
      break;
  }
  *out = m;
  return true;
}

void SetOrderMarkerSources(const OrderMarkerSources& sources) { g_markerSources = sources; }

void RefreshSelectionMarkers() {
  const bool paused = g_markerSources.paused && g_markerSources.paused();
  std::vector<CStoreable*> selection = g_markerSources.selection ? g_markerSources.selection() : std::vector<CStoreable*>();
  // A changed selection cuts the wait short, so new markers appear and old ones go at once.
  if (selection != g_markerLastSelection) g_markerCountdown = 0, g_markerLastSelection = selection;
  // While paused the countdown is ignored and the markers are refreshed on each call.
  if (g_markerCountdown > 0 && !paused) {
    --g_markerCountdown;
    return;
  }
  const size_t n = selection.size();
  // Larger selections are refreshed less often to spread the cost. With 7 objects the countdown is
  // 3: three calls are skipped and the fourth refreshes. From 15 objects on it is every eleventh
  // call.
  g_markerCountdown = n <= 4 ? 0 : n <= 9 ? 3 : n <= 14 ? 6 : 10;
  CStoreable* driven = g_markerSources.firstPersonUnit ? g_markerSources.firstPersonUnit() : nullptr;
  for (SelectionRecord& r : g_markerRecords) r.seen = false;
  for (CStoreable* o : selection) {
    // The driven unit is not marked as seen, so a record it had from before is dropped below.
    if (!o || o == driven) continue;
    auto it = std::find_if(g_markerRecords.begin(), g_markerRecords.end(), [o](const SelectionRecord& r) { return r.object == o; });
    if (it == g_markerRecords.end()) {
      g_markerRecords.push_back(SelectionRecord{o, {}, false});
      // The insertion may have moved the vector's storage, so the iterator is taken anew.
      it = g_markerRecords.end() - 1;
    }
    it->seen = true;
    RefreshObjectMarkers(&*it);
  }
  for (size_t i = g_markerRecords.size(); i-- > 0;)
    if (!g_markerRecords[i].seen) DropRecord(i);
}

// The five unit lists pair up with the five destination lists by index; the shorter of a pair sets
// how many markers it gives. Calling again with new points moves the existing previews, and units
// no longer listed lose theirs.
void ShowGroupMoveMarkers(int32_t x, int32_t y, uint8_t direction, const std::vector<CStoreable*> units[5],
                          const std::vector<CPosition> destinations[5]) {
  const CPosition at = MarkerPoint(x, y);
  if (g_groupMoveTarget.handle == -1) {
    OrderMarker target;
    target.kind = MARKER_GROUP_TARGET;
    if (const char* model = ModelFor(target)) ShowModelMarker(model, 0, at, direction, PREVIEW_VALID, &g_groupMoveTarget);
  }
  SetPreviewPlacement(g_groupMoveTarget.handle, at, CDirection{direction, 0, 0});
  for (OrderMarker& m : g_groupMove) m.count = 0;
  for (int32_t k = 0; k < 5; ++k)
    for (size_t i = 0; i < units[k].size() && i < destinations[k].size(); ++i) {
      CStoreable* unit = units[k][i];
      if (!unit) continue;
      OrderMarker key;
      // With the unit as target, a changed destination still finds the unit's entry, and its point
      // is simply overwritten below. The marker stands at the destination, not at the unit.
      key.target = unit;
      key.kind = IsMarkerClass(unit, CLASS_INFANTRY) ? MARKER_MOVE_INFANTRY : MARKER_MOVE;
      key.x = destinations[k][i].x, key.y = destinations[k][i].y;
      int32_t index = FindOrderMarker(g_groupMove, key);
      if (index < 0) index = AddOrderMarker(&g_groupMove, true, key, 0);
      OrderMarker& m = g_groupMove[size_t(index)];
      m.x = key.x, m.y = key.y;
      m.count = 1;
      SetPreviewPlacement(m.marker.handle, MarkerPoint(m.x, m.y), CDirection{});
    }
  for (size_t i = g_groupMove.size(); i-- > 0;) {
    if (g_groupMove[i].count) continue;
    g_groupMove[i].marker.Release();
    g_groupMove.erase(g_groupMove.begin() + std::ptrdiff_t(i));
  }
}

void HideGroupMoveMarkers() {
  g_groupMoveTarget.Release();
  ClearOrderMarkers(&g_groupMove);
}

const OrderMarkerSet& GetGroupMoveMarkers() { return g_groupMove; }
int32_t GetGroupMoveTargetPreview() { return g_groupMoveTarget.handle; }

// Sets the number of refresh calls to skip; negative values mean none. A pause or a changed
// selection overrides the delay.
void DelayOrderMarkerRefresh(int32_t n) { g_markerCountdown = std::max(n, 0); }

// Ghosts that still match a planned place are kept, the others are released, and places left over
// get a new ghost. A null player plans nothing, so every ghost goes.
void SyncPlannedGhosts(const CPlayer* player) {
  std::vector<const PlannedPlace*> planned;
  if (player) {
    for (const PlannedPlace& p : player->m_arrReservedSlots) planned.push_back(&p);
    for (const PlannedPlace& p : player->m_arrRobotOrders) planned.push_back(&p);
  }
  // A place is claimed by one ghost at most, so two identical plans keep two ghosts, and when one
  // plan is withdrawn one ghost goes.
  std::vector<bool> matched(planned.size(), false);
  for (size_t g = g_plannedGhosts.size(); g-- > 0;) {
    size_t i = 0;
    while (i < planned.size() && (matched[i] || !g_plannedGhosts[g].Matches(*planned[i]))) ++i;
    if (i < planned.size()) {
      matched[i] = true;
      continue;
    }
    g_plannedGhosts[g].marker.Release();
    g_plannedGhosts.erase(g_plannedGhosts.begin() + std::ptrdiff_t(g));
  }
  for (size_t i = 0; i < planned.size(); ++i) {
    // Entries with type 0 name no building and get no ghost.
    if (matched[i] || !planned[i]->nType) continue;
    const PlannedPlace& p = *planned[i];
    PlannedGhost ghost;
    // The height is stored as planned, negative values too, because Matches compares it with the
    // raw value on the next sync; just the call below reduces negatives to -1.
    ghost.type = p.nType, ghost.x = p.x, ghost.y = p.y, ghost.direction = p.nDirection, ghost.height = p.nHeight;
    // The building's ordinary model stands in when its record names no ghost model.
    const char* model = GetParamString(p.nType, BV_GHOST_MODEL);
    if (!model || !*model) model = GetParamString(p.nType, RV_MODEL);
    const int32_t fullTexture = (GetParamInt(p.nType, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE) ? 1 : 0;
    ShowModelMarkerAtCell(model, fullTexture, p.x, p.y, p.nHeight < 0 ? -1 : p.nHeight, p.nDirection, 1,
                          &ghost.marker);
    g_plannedGhosts.push_back(ghost);
  }
}

size_t GetPlannedGhostCount() { return g_plannedGhosts.size(); }

void ShowCursorCellMarker(bool show, uint8_t direction) {
  if (!show) {
    g_cursorCellMarker.Release();
    return;
  }
  // The cell under the pointer now: the frame's cursor cell is set after the
  // interface frame that calls this, so it lags a pointer that jumped.
  int32_t x = 0, y = 0;
  GetPointerCell(&x, &y);
  // The middle of the cell in map units: cell 3 gives 896.
  const CPosition at = MarkerPoint(x * 256 + 128, y * 256 + 128);
  // The preview is made on the first call and afterwards only moved and turned, until it is hidden
  // or reset.
  if (g_cursorCellMarker.handle == -1) {
    OrderMarker cell;
    cell.kind = MARKER_CURSOR_CELL;
    ShowModelMarker(ModelFor(cell), 0, at, direction, PREVIEW_VALID, &g_cursorCellMarker);
  }
  SetPreviewPlacement(g_cursorCellMarker.handle, at, CDirection{direction, 0, 0});
}

bool IsCursorCellMarkerShown() { return g_cursorCellMarker.handle != -1; }

// Dropping the records gives back their shared references before the shared set is cleared. With
// the countdown and the last selection emptied too, the next refresh starts afresh. The callbacks
// in g_markerSources are kept.
void ResetOrderMarkers() {
  g_cursorCellMarker.Release();
  for (PlannedGhost& g : g_plannedGhosts) g.marker.Release();
  g_plannedGhosts.clear();
  HideGroupMoveMarkers();
  while (!g_markerRecords.empty()) DropRecord(g_markerRecords.size() - 1);
  ClearOrderMarkers(&g_markerShared);
  g_markerCountdown = 0;
  g_markerLastSelection.clear();
}

const OrderMarkerSet& GetSharedOrderMarkers() { return g_markerShared; }

// The selection is asked for again, as records may date from an earlier refresh. The returned
// pointers lead into g_markerRecords and hold until the next refresh or reset changes it.
std::vector<SelectedMarkerRecord> GetSelectedMarkerRecords() {
  std::vector<SelectedMarkerRecord> out;
  if (!g_markerSources.selection) return out;
  const std::vector<CStoreable*> selection = g_markerSources.selection();
  for (const SelectionRecord& r : g_markerRecords)
    if (std::find(selection.begin(), selection.end(), r.object) != selection.end())
      out.push_back(SelectedMarkerRecord{r.object, &r.own});
  return out;
}

// Objects come in the order of their records, not of the selection; selected ones without a
// record, such as the driven unit, are left out.
std::vector<CStoreable*> GetSelectedMarkerObjects() {
  std::vector<CStoreable*> out;
  for (const SelectedMarkerRecord& r : GetSelectedMarkerRecords()) out.push_back(r.object);
  return out;
}
