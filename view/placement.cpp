/*
 * Runs the single placement mode of the local player, in which a building, laser shot, exit point,
 * agent drop or mine is aimed with the mouse and turned into an order. A start function cancels
 * the running mode, fills the shared mode record, shows a ghost and, in most cases, runs a first
 * cursor update. Mouse moves become a map point, which is tested for validity and then moves and
 * colours the ghost. A click repeats the test on its own point, sends a command through the
 * environment's callback and usually ends the mode. World, player and order sending are reached
 * through that replaceable environment. Objects the mode does not count must be looked up in the
 * player's lists again before they are read.
 */
#include "view/placement.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <random>
#include <string>

#include "engine/Misc/error.h"
#include "engine/Misc/object_stream.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_object.h"
#include "game/objects/object_creation.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/saves/save_blocks.h"
#include "game/session/game.h"
#include "game/units/unit_place.h"
#include "game/objects/passive.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/world/world.h"
#include "view/area_rings.h"
#include "view/markers.h"
#include "view/model_file.h"
#include "game/objects/object_numbering.h"
#include "game/objects/record_flags.h"
#include "view/order_markers.h"
#include "view/picking.h"
#include "view/placement_previews.h"
#include "view/tower_links.h"

namespace placement_cpp {

enum : int32_t {
  AGENT_DROP_RADIUS = 128,
  DEFAULT_MINE_RADIUS = 32,
};

// One record serves both kinds of mode: the building states use the fields down to the cursor, the
// targeting states those below it. CancelPlacement is the common way out and releases the two
// counted pointers.
struct Mode {
  int32_t state = PLACEMENT_OFF;
  ParamID designID = 0;
  // An object created for the mode to run the placement tests on. The mode owns the reference that
  // came with its creation.
  CBuilding* preview = nullptr;    // counted
  CStoreable* requester = nullptr;  // counted
  // When set, the requester is the building being moved, and a click orders a flight instead of a
  // new building.
  int32_t relocating = 0;
  // Cells added to the pointed cell to get the cell the building stands on. CancelPlacement zeroes
  // them, and a new start or a turn computes them again.
  int32_t offsetX = 0, offsetY = 0;
  // Headings with 256 steps to a full turn, so 64 is a quarter. GetPlacementDirection picks
  // between the two by state. Both survive CancelPlacement, so the next building starts with the
  // turn the player last chose.
  uint8_t plugDirection = 0, direction = 0;
  int32_t lastTick = 0;
  MarkerHolder ghost;  // kind: unused by the building states
  // The cell the last cursor update chose candidates for (states 2, 3, 6)
  // and the object it was given there (compared, read only while held).
  int32_t candidateX = 0, candidateY = 0;
  CStoreable* cursorObject = nullptr;
  int32_t lastValid = 0, ghostX = 0, ghostY = 0;
  CPosition cursor{};  // the last cursor position given
  int32_t lastCursor = -1;  // the cursor the last update gave
  // Targeting states. The objects are not counted (reference counts are
  // part of the world-state hash): they are read only while the local
  // player still lists them (HeldObject).
  CActive* laserUnit = nullptr;
  CPosition laserCentre{};
  // In cells; IsLaserTargetValid multiplies it by 256 to compare it with map distances.
  int32_t laserRange = 0;
  CBuilding* exitBuilding = nullptr;
  ParamID agent = 0;
  CActive* mineLayer = nullptr;
  ParamID mineID = 0;
  int32_t mineSecondKind = 0, mineRadius = 0;
};

Mode g_mode;

// A free slot of one of the local player's buildings that the plug design
// can take: where the plug building stands, and the cell the player points
// at. Hosts are not counted (reference counts are game state): a host is
// read only while the local player lists it.
struct PlugSlot {
  CBuilding* host = nullptr;
  PlugCandidate place;
  MarkerHolder marker;  // none for a duplicate of an earlier slot
};
std::vector<PlugSlot> g_plugSlots;

// Releases the markers before the entries go. BuildPlugSlotList calls this first, so a rebuild
// does not leave the previous markers standing.
void ClearPlugSlots() {
  for (PlugSlot& s : g_plugSlots) s.marker.Release();
  g_plugSlots.clear();
}

CWorld* DefaultWorld() { return CGame::m_pActiveWorld; }
CPlayer* DefaultPlayer() { return CGame::GetLocalPlayer(); }
int32_t DefaultPickingOff() { return IsViewDisturbed(); }

// The callbacks through which the mode reaches the rest of the game. A null one is tolerated: the
// helpers below then give a null world or player, leave picking on, and IssueOrder sends nothing.
PlacementEnvironment g_env = {DefaultWorld, DefaultPlayer, nullptr, DefaultPickingOff};

CWorld* World() { return g_env.world ? g_env.world() : nullptr; }
CPlayer* LocalPlayer() { return g_env.localPlayer ? g_env.localPlayer() : nullptr; }
bool PickingOff() { return g_env.pickingOff && g_env.pickingOff() != 0; }

template <typename T>
void Hold(T*& slot, T* object) {
  // The new object gains its reference before the old one loses its own, so holding the object
  // already in the slot cannot destroy it. Passing null just lets the old object go.
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }

// Reads one column of the current design's record, and gives 0 while no design is set, so flag
// tests on it simply fail.
int32_t Value(int32_t i) { return g_mode.designID ? GetParamInt(g_mode.designID, i) : 0; }

bool IsBuildingState(int32_t s) { return s >= PLACEMENT_BUILDING && s <= PLACEMENT_WALL_TOWER; }
// A range test, so the states numbered between the plug slots and the host side count too. Wall
// pieces depend on that, since OrientWallPiece stores their turn in plugDirection.
bool UsesPlugDirection(int32_t s) { return s >= PLACEMENT_PLUG_ANY_SLOT && s <= PLACEMENT_HOST_SIDE; }

int32_t SurfaceHeight(int32_t cellX, int32_t cellY) {
  CWorld* w = World();
  return w ? w->GetSurfaceHeight(cellX * 256 + 128, cellY * 256 + 128) : 0;
}

// Map coordinates have 256 steps to a cell, so cell 3 has its centre at 3 * 256 + 128 = 896. The
// clamp keeps a cell outside the 16-bit range from wrapping round to the other side of the map.
CPosition CellCentre(int32_t cellX, int32_t cellY, int32_t height) {
  CPosition p;
  p.x = static_cast<uint16_t>(std::clamp(cellX * 256 + 128, 0, 65535));
  p.y = static_cast<uint16_t>(std::clamp(cellY * 256 + 128, 0, 65535));
  p.z = static_cast<uint16_t>(std::clamp(height, 0, 65535));
  return p;
}

// The state the design's kind and placement flags give (the first that
// matches in the order of the state numbers), 1 when none does.
int32_t StateForDesign() {
  const int32_t flags = Value(BV_ABILITY);
  const int32_t kind = g_mode.preview ? g_mode.preview->GetBuildingKind() : 0;
  // Both plug states need the preview to have a plug mount point. A design with the flag but
  // without the point falls through to the tests below.
  const bool plug = g_mode.preview && g_mode.preview->HasMountPoint(MP_PLUG);
  if ((flags & ABILITY_PLUG_ANY_SLOT) && !(flags & ABILITY_NO_PLUGS) && plug) return PLACEMENT_PLUG_ANY_SLOT;
  if ((flags & ABILITY_PLUG_TYPED_SLOT) && !(flags & ABILITY_NO_PLUGS) && plug) return PLACEMENT_PLUG_TYPED_SLOT;
  if (flags & ABILITY_STACK_MODULE) return PLACEMENT_ON_HOST;
  // The kind is looked at after the flags, so a stackable module goes onto a host whatever its
  // kind is.
  if (kind == BUILDING_KIND_WALL) return PLACEMENT_WALL_PIECE;
  if (kind == BUILDING_KIND_WALL_CANNON) return PLACEMENT_HOST_SIDE;
  if (kind == BUILDING_KIND_LASER_WALL_POST) return PLACEMENT_WALL_TOWER;
  return PLACEMENT_BUILDING;
}

void RemoveGhost() { g_mode.ghost.Release(); }

// A design's preview in a holder: an active object's design is its chassis
// with the local player's current parts; anything else its model file.
void CreateDesignPreview(ParamID designID, int32_t cellX, int32_t cellY, uint8_t direction, int32_t height,
                         int32_t colourMode, MarkerHolder* holder) {
  // Whatever the holder showed is released first, so one holder carries one preview at a time. A
  // negative height asks for the surface height of the cell.
  holder->Release();
  if (height < 0) height = SurfaceHeight(cellX, cellY);
  const CPosition at = CellCentre(cellX, cellY, height);
  CPlayer* player = LocalPlayer();
  if (IsClassOf(static_cast<uint32_t>(GetParamInt(designID, RV_CLASS_ID)), CLASS_ACTIVE)) {
    CObjectTemplate design;
    design.SetFromPlayer(designID, player ? player->GetGamePlayer() : nullptr);
    holder->handle = CreatePreviewFromTemplate(colourMode, design, at, CDirection{direction, 0, 0},
                                               player ? player->GetPlayerNumber() : -1);
    return;
  }
  const char* model = GetParamString(designID, RV_MODEL);
  ShowModelMarker(model, (GetParamInt(designID, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE) ? 1 : 0, at, direction,
                  colourMode, holder);
}

// The ghost: the design's preview, red until the first test colours it.
void CreateGhost(int32_t cellX, int32_t cellY) {
  // The old ghost goes even when the design has no model to show, so a missing model leaves no
  // ghost rather than the previous one.
  RemoveGhost();
  const char* model = g_mode.designID ? GetParamString(g_mode.designID, RV_MODEL) : nullptr;
  if (!model) return;
  // The ghost stands on the offset cell, not on the pointed one, so the offset must be computed
  // before this runs.
  const int32_t x = cellX + g_mode.offsetX, y = cellY + g_mode.offsetY;
  CreateDesignPreview(g_mode.designID, x, y, GetPlacementDirection(), -1, PREVIEW_INVALID, &g_mode.ghost);
}

// The file names after the last backslash or slash, ignoring case.
bool SameFileName(const char* a, const char* b) {
  auto name = [](const char* path) {
    const char* n = path;
    for (const char* c = path; *c; ++c)
      if (*c == '\\' || *c == '/') n = c + 1;
    return n;
  };
  // The lambda leaves each pointer just behind its last separator, so "walls/a.x" and "b\A.X" both
  // reduce to the bare name and compare equal.
  a = name(a), b = name(b);
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends when either name runs out. The names are equal only if both have reached their
  // terminator, so "wall" and "wall2" differ.
  return *a == *b;
}

// A wall piece turns to join the walls around the cell and shows the piece
// that fits there; the order still names the design.
void OrientWallPiece(int32_t x, int32_t y) {
  int32_t piece = 0;
  uint8_t direction = 0;
  // Without a connection to follow, the ghost keeps the piece and direction it has.
  if (!FindWallConnection(World(), g_mode.designID, x, y, &piece, &direction)) return;
  // ResolvePlacement reads this back through GetPlacementDirection, so the order carries the same
  // turn as the ghost. That is why the piece is oriented before the placement is resolved.
  g_mode.plugDirection = direction;
  SetPreviewDirection(g_mode.ghost.handle, CDirection{direction, 0, 0});
  // A design ID holds its table in the upper 16 bits and its record in the lower 16. Piece 4 for
  // design 0x00050001 thus gives 0x00050004, a record of the same table.
  const ParamID variant = (g_mode.designID & 0xFFFF0000u) | static_cast<uint32_t>(piece);
  const char* model = GetParamString(variant, RV_MODEL);
  if (!model || !*model) return;
  // The ghost's file against the file the piece would show (its first
  // variant, as the replaced ghost takes).
  int32_t first = 0;
  const std::string shown = GetPreviewFileName(g_mode.ghost.handle);
  // This runs on each cursor update, so the model is replaced only when the file really changes.
  if (SameFileName(ResolveModelFile(model, &first).c_str(), shown.c_str())) return;
  ReplacePreviewModel(g_mode.ghost.handle, model, (GetParamInt(variant, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE) ? 1 : 0,
                      0);
}

void MoveGhost(int32_t cellX, int32_t cellY, uint8_t direction, int32_t height) {
  if (height < 0) height = SurfaceHeight(cellX, cellY);
  // The cell actually shown is recorded for GetPlacementModeView. It may differ from the pointed
  // cell by the offset, a snap to a host or the clamp to the map.
  g_mode.ghostX = cellX, g_mode.ghostY = cellY;
  SetPreviewPlacement(g_mode.ghost.handle, CellCentre(cellX, cellY, height), CDirection{direction, 0, 0});
  MoveCursorCircles(cellX, cellY);
}

// Variants of a design: the records right after it in its table that differ
// from it only in their name and texts (a mission's look-alikes with their
// own models).
bool IsDesignVariant(ParamID design, ParamID other) {
  const CParamRecord* a = GetParamRecord(design);
  const CParamRecord* b = GetParamRecord(other);
  // The IDs must name different records of one table with equally many columns. A missing record
  // is no variant, which also ends the run at the end of a table.
  if (!a || !b || a == b || (design >> 16) != (other >> 16) || a->GetValueCount() != b->GetValueCount()) return false;
  for (int32_t i = 0; i < a->GetValueCount(); ++i) {
    // Columns are compared by type first, then by value if they are integers. Differing strings
    // are allowed, but one differing number makes the record a design of its own.
    if (a->IsString(i) != b->IsString(i)) return false;
    if (!a->IsString(i) && a->GetInt(i) != b->GetInt(i)) return false;
  }
  return true;
}

// The design and the run of its variants that follows it.
int32_t VariantRun(ParamID design) {
  // Wall pieces take the piece their neighbours ask for.
  if (GetParamInt(design, BV_KIND) == BUILDING_KIND_WALL) return 1;
  // The count starts with the design itself, so the result is at least 1. The loop stops at the
  // first record that differs, and its bound on the lower 16 bits keeps the ID from running over
  // into the next table.
  int32_t n = 1;
  while ((design & 0xFFFF) + n <= 0xFFFF && IsDesignVariant(design, design + static_cast<ParamID>(n))) ++n;
  return n;
}

// The runtime's generator, seeded from the clock when the interface is made;
// while input is captured or replayed, the capture's own sequence.
std::minstd_rand g_random;
// State of the sequence used during capture and replay. ResetPlacementCaptureSeed sets it to 0, so
// two runs that reset it and draw equally often pick the same variants.
uint32_t g_captureSeed = 0;
// The pixel the mouse last moved the ghost from (the scripted-input reader's).
int32_t g_pointerX = -1, g_pointerY = -1;

uint32_t VariantRandom() {
  if (g_env.captureActive && g_env.captureActive()) {
    // A linear congruential step in wrapping 32-bit arithmetic. From seed 0 the first step gives
    // 2531011, whose bits from 16 up are 38, and the second draw is 7719. With three variants, 38
    // % 3 = 2 picks the third.
    g_captureSeed = g_captureSeed * 214013u + 2531011u;
    return (g_captureSeed >> 16) & 0x7FFF;
  }
  return static_cast<uint32_t>(g_random() & 0x7FFF);
}

CBuilding* MovingBuilding() { return g_mode.relocating ? dynamic_cast<CBuilding*>(g_mode.requester) : nullptr; }

void CheckPlacementLimit() {
  // A move adds no building, so the limits do not end it. PlacementTick calls this, so a mode also
  // ends when the limit is reached while the ghost is out.
  if (!IsBuildingState(g_mode.state) || g_mode.relocating) return;
  CPlayer* player = LocalPlayer();
  if (!player) return;
  // The flag of the design decides which of the player's two limits applies.
  const bool below = (Value(BV_ABILITY) & ABILITY_SITE_PAID) ? player->IsBelowRaceLimit()
                                                                  : player->IsBelowBuildingKindLimit();
  if (!below) CancelPlacement();
}

// The caller keeps its own reference to the order and releases it after this returns, whether or
// not anything was sent.
void IssueOrder(CCommand* order, CActive* object) {
  if (g_env.issue) g_env.issue(order, object);
}

int32_t ComputePlacementCursor(const CPosition& at, CStoreable* object);

// The object when the local player still lists it among its units or
// buildings (compared, never read before), else null.
template <typename T>
T* HeldObject(T* object) {
  // Goes through the units and buildings comparing addresses only, so a pointer to an object that
  // has since been destroyed is not followed. Something the local player does not own also gives
  // null, even if it is alive.
  CPlayer* p = LocalPlayer();
  if (!object || !p) return nullptr;
  for (const std::vector<CActive*>* list : {&p->m_arrUnits, &p->m_arrBuildings})
    for (CActive* a : *list)
      if (a && static_cast<const void*>(a) == static_cast<const void*>(object)) return object;
  return nullptr;
}

bool IsTargetingState(int32_t s) { return s >= PLACEMENT_LASER_TARGET && s <= PLACEMENT_MINE; }

// Gives 0 when there is no player or no game player behind it, so a marker model can still be
// looked up.
int32_t LocalRace() {
  CPlayer* p = LocalPlayer();
  return p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : 0;
}

CPosition GroundPoint(const CPosition& at) {
  CPosition p = at;
  CWorld* w = World();
  // Only the height is replaced. Points made from a pixel arrive with height 0, so markers would
  // sit at the wrong level without this step.
  p.z = static_cast<uint16_t>(std::clamp(w ? w->GetSurfaceHeight(at.x, at.y) : 0, 0, 65535));
  return p;
}

// The ghost of a targeting state: a race marker model on the ground.
void ShowTargetGhost(int32_t markerKind, const CPosition& at, int32_t colourMode) {
  ShowModelMarker(RaceMarkerModel(LocalRace(), markerKind), 0, GroundPoint(at), 0, colourMode, &g_mode.ghost);
  // The kind tells TargetingCursor which marker is standing, so it builds a new one only when the
  // validity changes.
  g_mode.ghost.kind = markerKind;
}

// The ghost of states 9 to 11 follows the cursor, green or red.
void MoveTargetGhost(const CPosition& at, bool valid) {
  // The ghost itself follows the exact point, while the recorded position is its cell: x = 700 is
  // cell 2.
  g_mode.ghostX = at.x >> 8, g_mode.ghostY = at.y >> 8;
  SetPreviewPositionAndColourMode(g_mode.ghost.handle, GroundPoint(at), valid ? PREVIEW_VALID : PREVIEW_INVALID);
}

bool IsLiveOnMap(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

// The state's own cursor for a point: its image when valid, 8 when not.
int32_t TargetingCursor(const CPosition& at) {
  switch (g_mode.state) {
    case PLACEMENT_LASER_TARGET: {
      const bool valid = IsLaserTargetValid(at);
      const int32_t kind = valid ? MARKER_LASER_VALID : MARKER_LASER_INVALID;
      // The marker stands at the first point; it changes with the validity.
      if (g_mode.ghost.kind != kind || g_mode.ghost.handle == -1)
        ShowTargetGhost(kind, g_mode.laserCentre, valid ? PREVIEW_VALID : PREVIEW_INVALID);
      // Its beam reaches from the first point to the cursor.
      MovePreviewEffect(g_mode.ghost.handle, GroundPoint(at));
      // This records the cell under the cursor, where the beam ends, although the marker model
      // stays at the first point.
      g_mode.ghostX = at.x >> 8, g_mode.ghostY = at.y >> 8;
      g_mode.lastValid = valid ? 1 : 0;
      return valid ? PLACEMENT_CURSOR_LASER : PLACEMENT_CURSOR_INVALID;
    }
    case PLACEMENT_EXIT_POINT:
    case PLACEMENT_AGENT_DROP:
    case PLACEMENT_MINE: {
      // Each state has its own test, and the same test runs again in ConfirmTargeting, so the
      // ghost's colour agrees with what a click at that point would do.
      const bool valid = g_mode.state == PLACEMENT_EXIT_POINT ? IsExitPointValid(at)
                         : g_mode.state == PLACEMENT_AGENT_DROP ? IsAgentDropValid(at)
                                                                : IsMinePlaceValid(at);
      MoveTargetGhost(at, valid);
      g_mode.lastValid = valid ? 1 : 0;
      if (!valid) return PLACEMENT_CURSOR_INVALID;
      return g_mode.state == PLACEMENT_EXIT_POINT   ? PLACEMENT_CURSOR_EXIT_POINT
             : g_mode.state == PLACEMENT_AGENT_DROP ? PLACEMENT_CURSOR_AGENT_DROP
                                                    : PLACEMENT_CURSOR_MINE;
    }
    default:
      return PLACEMENT_CURSOR_INVALID;
  }
}

CCommand* PointOrder(int32_t type, int32_t x, int32_t y) {
  // The caller owns the new command and must release it. The command's values are 16 bits wide, so
  // coordinates are clamped rather than cut.
  CCommand* order = new CCommand(static_cast<uint16_t>(type));
  order->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 65535));
  order->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 65535));
  return order;
}

// A click in states 8 to 11: 1 (the click is used) in every case.
int32_t ConfirmTargeting(const CPosition& at) {
  // An invalid point leaves the mode running so the player can try again; a valid one ends it,
  // even if the acting object is gone and no order could be sent.
  switch (g_mode.state) {
    case PLACEMENT_LASER_TARGET:
      if (!IsLaserTargetValid(at)) return 1;
      if (CActive* unit = HeldObject(g_mode.laserUnit); IsLive(unit)) {
        CCommand* order = PointOrder(eCommandLaserAttack, g_mode.laserCentre.x, g_mode.laserCentre.y);
        // The order carries two points: values 0 and 1 are where the beam starts, values 2 and 3
        // where it ends.
        order->m_nValues[2] = at.x, order->m_nValues[3] = at.y;
        IssueOrder(order, unit);
        order->Release();
      }
      CancelPlacement();
      return 1;
    case PLACEMENT_EXIT_POINT:
      if (!IsExitPointValid(at)) return 1;
      if (CBuilding* building = HeldObject(g_mode.exitBuilding); IsLive(building)) {
        CCommand* order = PointOrder(eCommandSetUnitsExitDestinationPoint, at.x, at.y);
        IssueOrder(order, building);
        order->Release();
      }
      DelayOrderMarkerRefresh(1);
      CancelPlacement();
      return 1;
    case PLACEMENT_AGENT_DROP:
      // While the network game is paused the click is swallowed and the mode stays, so the drop
      // can be made after the pause.
      if (CGame::IsNetworkPaused() || !IsAgentDropValid(at)) return 1;
      // The environment may take the point for itself. A nonzero answer means it has, and then no
      // order is sent.
      if (g_env.answerAgentDrop && g_env.answerAgentDrop(at.x, at.y)) {
        CancelPlacement();
        return 1;
      }
      if (g_mode.agent) {
        CCommand* order = PointOrder(eCommandPlayerPlaceAgent, at.x, at.y);
        order->m_ParamIDs[0] = g_mode.agent;
        // This order goes out without an acting object, and the agent is named by its ID in the
        // command.
        IssueOrder(order, nullptr);
        order->Release();
      }
      CancelPlacement();
      return 1;
    case PLACEMENT_MINE:
      if (CGame::IsNetworkPaused() || !IsMinePlaceValid(at)) return 1;
      // The mine layer must also be on the map, which the laser and exit point cases do not ask of
      // their objects.
      if (CActive* hero = HeldObject(g_mode.mineLayer); IsLiveOnMap(hero)) {
        CCommand* order =
            PointOrder(g_mode.mineSecondKind ? eCommandPutTimeMineInPoint : eCommandPutMineInPoint, at.x, at.y);
        order->m_nValues[2] = 0;
        order->m_ParamIDs[0] = g_mode.mineID;
        IssueOrder(order, hero);
        order->Release();
      }
      CancelPlacement();
      return 1;
    default:
      CancelPlacement();
      return 1;
  }
}

// The wall piece a wall cannon may stand on (state 6), else null.
CBuilding* AcceptingSideHost(CStoreable* object) {
  auto* wall = dynamic_cast<CBuilding*>(object);
  CBuilding* p = g_mode.preview;
  // The last word lies with the preview, which must be a wall cannon and find the wall piece free.
  // A null object or one that is no building is refused by the cast before that.
  if (!wall || !p || p->GetBuildingKind() != BUILDING_KIND_WALL_CANNON || !p->IsFreeWallForCannon(wall)) return nullptr;
  return wall;
}

// State 6: a wall piece under the cursor that takes the preview moves the
// cell onto it.
void SnapToHostSide(int32_t* x, int32_t* y, CStoreable* object) {
  if (g_mode.state != PLACEMENT_HOST_SIDE) return;
  // Changes the caller's cell, so the candidates, the ghost and the order all refer to the wall's
  // cell, even if the pointer was beside it.
  if (CBuilding* wall = AcceptingSideHost(object)) *x = wall->CellX(), *y = wall->CellY();
}

}  // namespace placement_cpp

using namespace placement_cpp;

void SetPlacementEnvironment(const PlacementEnvironment& environment) { g_env = environment; }
// An unknown design gives 0, a known one at least 1, because it counts itself.
int32_t DesignVariantCount(ParamID design) { return GetParamRecord(design) ? VariantRun(design) : 0; }
void ResetPlacementCaptureSeed() { g_captureSeed = 0; }
PlacementEnvironment GetPlacementEnvironment() { return g_env; }

PlacementEnvironment DefaultPlacementEnvironment() {
  return PlacementEnvironment{DefaultWorld, DefaultPlayer, nullptr, DefaultPickingOff};
}

PlacementModeView GetPlacementModeView() {
  PlacementModeView v;
  v.state = g_mode.state;
  v.designID = g_mode.designID;
  v.preview = g_mode.preview;
  v.requester = g_mode.requester;
  v.relocating = g_mode.relocating;
  v.cellOffsetX = g_mode.offsetX, v.cellOffsetY = g_mode.offsetY;
  v.plugDirection = g_mode.plugDirection, v.direction = g_mode.direction;
  v.ghost = g_mode.ghost.handle;
  v.lastValid = g_mode.lastValid;
  v.ghostCellX = g_mode.ghostX, v.ghostCellY = g_mode.ghostY;
  v.ghostKind = g_mode.ghost.kind;
  v.pointerX = g_pointerX, v.pointerY = g_pointerY;
  v.cursor = g_mode.cursor;
  v.laserUnit = g_mode.laserUnit, v.laserCentre = g_mode.laserCentre, v.laserRange = g_mode.laserRange;
  v.exitBuilding = g_mode.exitBuilding;
  v.agent = g_mode.agent;
  v.mineLayer = g_mode.mineLayer, v.mineID = g_mode.mineID;
  v.mineSecondKind = g_mode.mineSecondKind, v.mineRadius = g_mode.mineRadius;
  return v;
}

void GetPlugPlacements(CBuilding* plug, CBuilding* host, std::vector<PlugCandidate>* out) {
  // Results are appended to the list, which is not cleared here. A plug that may not use slots
  // adds nothing.
  if (!plug || !host || (plug->RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS)) return;
  for (int32_t s = MP_SOCKET1; s < MP_SOCKET1 + 8; ++s) {
    CCellPair slot;
    // A socket the host lacks, or one with no cell to give, is passed over, so hosts with fewer
    // than eight work too.
    if (!host->HasMountPoint(s) || !host->GetMountPointCell(s, &slot)) continue;
    for (int32_t turn = 0; turn < 4; ++turn) {
      const uint8_t d = static_cast<uint8_t>(turn * 64);
      CCellPair own;
      // The plug is measured at cell (128, 128), a reference position that is subtracted again
      // below.
      if (!plug->GetMountPointCellAt(MP_PLUG, 128, 128, d, &own)) continue;
      // The two mount points must face each other: the plug's step from inside to outside has to
      // equal the socket's step from outside to inside. A socket with inner cell (10, 20) and
      // outer cell (11, 20) needs a plug that steps by (-1, 0).
      if (own.outX - own.inX != slot.inX - slot.outX || own.outY - own.inY != slot.inY - slot.outY) continue;
      PlugCandidate c;
      // Puts the plug's inner cell on the socket's outer cell. With the outer cell at x = 11 and
      // the plug's inner cell measured at 127, the building stands at 11 + 128 - 127 = 12, one
      // cell further out.
      c.standX = slot.outX + 128 - own.inX, c.standY = slot.outY + 128 - own.inY, c.standDirection = d;
      c.slotX = slot.outX, c.slotY = slot.outY, c.slotDirection = d;
      int32_t height = 0;
      // Fitting geometry is not enough: the ground must accept the building, and the partner it
      // finds there must be this very host and not a neighbour.
      if (plug->CanBePlacedAt(c.standX, c.standY, d, &height, nullptr, 1, 1, 1, 1) &&
          plug->FindPlugPartner(c.standX, c.standY, d) == host)
        out->push_back(c);
    }
  }
}

void BuildPlugSlotList(ParamID hostTypeID) {
  ClearPlugSlots();
  CPlayer* player = LocalPlayer();
  if (!player || !g_mode.preview) return;
  for (CActive* a : player->m_arrBuildings) {
    auto* host = dynamic_cast<CBuilding*>(a);
    // A host type of 0 accepts any building. Otherwise only the table in the upper 16 bits must
    // match, so any record of that table will do.
    if (!host || (hostTypeID && (host->m_nParamID >> 16) != (hostTypeID >> 16))) continue;
    std::vector<PlugCandidate> found;
    GetPlugPlacements(g_mode.preview, host, &found);
    for (const PlugCandidate& c : found) g_plugSlots.push_back(PlugSlot{host, c, MarkerHolder()});
  }
  const char* model = RaceMarkerModel(LocalRace(), MARKER_PLUG_SLOT);
  // Markers are made once the list is complete, because each is written into its slot in the
  // vector and further growth would move the slots.
  for (size_t i = 0; i < g_plugSlots.size(); ++i) {
    const PlugCandidate& c = g_plugSlots[i].place;
    bool duplicate = false;
    // Slots that share cell and direction would show markers on top of each other, so only the
    // first gets one. The later entries stay in the list, since they can have another host or
    // standing cell.
    for (size_t j = 0; j < i && !duplicate; ++j) {
      const PlugCandidate& e = g_plugSlots[j].place;
      duplicate = e.slotX == c.slotX && e.slotY == c.slotY && e.slotDirection == c.slotDirection;
    }
    if (!duplicate)
      ShowModelMarkerAtCell(model, 0, c.slotX, c.slotY, -1, c.slotDirection, PREVIEW_NORMAL, &g_plugSlots[i].marker);
  }
}

std::vector<PlugCandidate> GetPlugSlots() {
  std::vector<PlugCandidate> out;
  for (const PlugSlot& s : g_plugSlots) out.push_back(s.place);
  return out;
}

int32_t GetPlugSlotMarkerCount() {
  return int32_t(std::count_if(g_plugSlots.begin(), g_plugSlots.end(), [](const PlugSlot& s) { return s.marker.handle != -1; }));
}

bool CollectPlugCandidates(int32_t x, int32_t y, std::vector<PlugCandidate>* out) {
  out->clear();
  // Drops a candidate with the same standing cell and direction, then inserts before the first
  // larger direction. Directions 0 and 128 followed by 64 end up as 0, 64, 128, so cycling turns
  // steadily one way.
  auto add = [out](const PlugCandidate& c) {
    for (const PlugCandidate& e : *out)
      if (e.standX == c.standX && e.standY == c.standY && e.standDirection == c.standDirection) return;
    auto at = std::find_if(out->begin(), out->end(), [&c](const PlugCandidate& e) { return e.standDirection > c.standDirection; });
    out->insert(at, c);
  };
  if (g_mode.state == PLACEMENT_HOST_SIDE) {
    // A wall piece's sides: straight pieces (records 0 to 2 of the table)
    // offer the two across their direction, the others all four.
    if (CBuilding* host = World() ? AcceptingSideHost(FindBuildingOnCell(World(), x, y)) : nullptr) {
      // The heading divided by 64 gives the quarter turn, 0 to 3.
      const int32_t record = int32_t(host->m_nParamID & 0xFFFF), h = host->m_Dir.heading / 64;
      std::vector<int32_t> sides;
      // A straight piece with heading 64 has h = 1, which gives sides 0 and 2, or directions 0 and
      // 128. Records 3 to 5 offer all four sides, and a higher record leaves the list empty.
      if (record <= 2) sides = {(h + 3) % 4, (h + 1) % 4};
      else if (record <= 5) sides = {0, 1, 2, 3};
      for (int32_t i : sides) add(PlugCandidate{x, y, uint8_t(i * 64), x, y, uint8_t(i * 64)});
    }
  }
  // Looks the slots up by the cell the player points at, not by the cell the building would stand
  // on.
  for (const PlugSlot& s : g_plugSlots)
    if (s.place.slotX == x && s.place.slotY == y) add(s.place);
  return !out->empty();
}

bool CyclePlugCandidate(int32_t x, int32_t y, bool previous, bool next) {
  std::vector<PlugCandidate> list;
  // With no candidate at the cell the offset and direction stay as they were, and the caller
  // learns it from the false result.
  if (!CollectPlugCandidates(x, y, &list)) return false;
  const int32_t n = int32_t(list.size());
  // Finds the current choice by standing cell and direction. After the cursor has moved to another
  // slot there is usually no match, and the first candidate is taken, whatever step was asked for.
  int32_t i = 0;
  while (i < n && !(list[size_t(i)].standX == x + g_mode.offsetX && list[size_t(i)].standY == y + g_mode.offsetY &&
                    list[size_t(i)].standDirection == g_mode.plugDirection))
    ++i;
  if (i == n) i = 0;
  else if (next) i = (i + 1) % n;
  else if (previous) i = (i + n - 1) % n;
  else return true;
  // Stepping wraps at both ends: back from 0 among three candidates gives (0 + 3 - 1) % 3 = 2.
  const PlugCandidate& c = list[size_t(i)];
  // The choice is stored relative to the pointed cell. A slot pointed at in x = 11 with its
  // building standing at 12 gives offset 1, which ResolvePlacement adds back.
  g_mode.offsetX = c.standX - x, g_mode.offsetY = c.standY - y;
  g_mode.plugDirection = c.standDirection;
  return true;
}

bool IsInsideSupplyArea(int32_t x, int32_t y) {
  CPlayer* player = LocalPlayer();
  // True also stands for "does not matter": the warning is left out when the design has no use for
  // supply areas.
  if (!g_mode.preview || !player || !UsesSupplyAreas(player, g_mode.designID)) return true;
  if (!Value(BV_POWER_USE) && g_mode.preview->GetBuildingKind() != BUILDING_KIND_POWER_SOURCE) return true;
  std::vector<AreaCircleShape> areas;
  CollectSupplyAreas(player, &areas);
  // Measured from the cell's centre in 64 bits, because the square of a map distance near 65535 no
  // longer fits in 32. A point exactly on the circle counts as inside.
  const int64_t px = int64_t(x) * 256 + 128, py = int64_t(y) * 256 + 128;
  for (const AreaCircleShape& a : areas) {
    const int64_t dx = px - a.x, dy = py - a.y;
    if (dx * dx + dy * dy <= int64_t(a.radius) * a.radius) return true;
  }
  return false;
}

// The first slot with this standing place decides. If its host is no longer listed for the player
// the answer is null, and ConfirmPlacementClick then does not build.
CBuilding* FindPlugSlotHost(int32_t standX, int32_t standY, uint8_t direction) {
  for (const PlugSlot& s : g_plugSlots)
    if (s.place.standX == standX && s.place.standY == standY && s.place.standDirection == direction)
      return HeldObject(s.host);
  return nullptr;
}

void ComputeGhostOffset() {
  g_mode.offsetX = g_mode.offsetY = 0;
  CBuilding* p = g_mode.preview;
  // On a host the building stands exactly on the chosen cell, so the offset stays 0.
  if (!p || g_mode.state == PLACEMENT_ON_HOST) return;
  const uint8_t d = UsesPlugDirection(g_mode.state) ? g_mode.plugDirection : g_mode.direction;
  // A plug building: its plug point lies under the cursor.
  CCellPair plug;
  if (p->HasMountPoint(MP_PLUG) && p->GetMountPointCellAt(MP_PLUG, 128, 128, d, &plug)) {
    // If the plug's inner cell is measured at x = 127, the offset is 1: the building stands one
    // cell to the right, and its plug cell lands under the cursor.
    g_mode.offsetX = 128 - plug.inX;
    g_mode.offsetY = 128 - plug.inY;
    return;
  }
  // Otherwise the footprint's top-left corner stays where it is for
  // direction 0 while the building turns.
  CFootprintRect r0, r;
  // If the left edge is at 127 unturned and at 128 after the turn, the offset of -1 brings it back
  // to 127. Without this the ghost would jump sideways on each turn.
  if (p->GetFootprintRect(128, 128, 0, &r0) && p->GetFootprintRect(128, 128, GetPlacementDirection(), &r)) {
    g_mode.offsetX = r0.left - r.left;
    g_mode.offsetY = r0.top - r.top;
  }
}

void StartBuildingPlacement(ParamID designID, CStoreable* requester, int32_t pickVariant) {
  // An agent drop is not pushed aside by a building request; it has to be confirmed or cancelled
  // first.
  if (g_mode.state == PLACEMENT_AGENT_DROP) return;
  if (pickVariant && designID) {
    const int32_t n = VariantRun(designID);
    // The draw picks the design or one of the look-alikes behind it, which are consecutive IDs. A
    // run of 1 draws no number, so the random sequence does not advance.
    if (n > 1) designID += static_cast<ParamID>(VariantRandom() % n);
  }
  // The new requester is held before the cancel lets the old one go (a
  // restart passes the mode's own requester).
  CStoreable* keep = nullptr;
  Hold(keep, requester);
  CancelPlacement();
  if (!designID) {
    // Lets go of the temporary reference, as this way out does not hand it to the mode.
    Hold(keep, static_cast<CStoreable*>(nullptr));
    return;
  }
  g_mode.designID = designID;
  CPlayer* player = LocalPlayer();
  // Creating the object is also the check that the design is a building; anything else is released
  // and the mode stays off.
  CStoreable* made = CreateObjectForPlayer(designID, player, -1, 0);
  CBuilding* preview = dynamic_cast<CBuilding*>(made);
  if (!preview) {
    if (made) made->Release();
    g_mode.designID = 0;
    Hold(keep, static_cast<CStoreable*>(nullptr));
    return;
  }
  preview->m_pWorld = World();
  g_mode.preview = preview;  // the creation's reference
  // The ghost is first made as for an ordinary building. The real state follows below, since
  // StateForDesign needs both the design and the preview in place.
  g_mode.state = PLACEMENT_BUILDING;
  // The last known cursor is used, so the ghost appears at the pointer without waiting for the
  // mouse to move.
  const int32_t cx = g_mode.cursor.x >> 8, cy = g_mode.cursor.y >> 8;
  ComputeGhostOffset();
  CreateGhost(cx, cy);
  g_mode.requester = keep;  // takes the held reference
  const int32_t state = StateForDesign();
  if (state != PLACEMENT_BUILDING) {
    g_mode.state = state;
    if (UsesPlugDirection(state)) g_mode.plugDirection = 0;
    // The new state may read the other direction field, so the offset from before may no longer
    // fit.
    ComputeGhostOffset();
    if (state == PLACEMENT_PLUG_ANY_SLOT) BuildPlugSlotList(0);
    if (state == PLACEMENT_PLUG_TYPED_SLOT) BuildPlugSlotList(static_cast<ParamID>(Value(BV_HOST_TABLE)));
  }
  ShowAreaRings(player, designID, g_mode.cursor.x, g_mode.cursor.y);
  ShowRangeCircle(player, designID, g_mode.cursor.x, g_mode.cursor.y);
  if (g_mode.state == PLACEMENT_WALL_TOWER) RebuildTowerList(player);
  // Runs last, when state, slots and offset are ready, to place and colour the ghost for the first
  // time.
  UpdatePlacementCursor(g_mode.cursor, nullptr);
}

void StartBuildingRelocation(CBuilding* building) {
  if (g_mode.state == PLACEMENT_AGENT_DROP || !building) return;
  // The building serves as both design and requester, and no variant is drawn, so it keeps its
  // looks.
  StartBuildingPlacement(building->m_nParamID, building, 0);
  // Set after the start, because the cancel inside it clears the flag. If the start failed, the
  // mode is off and the flag stays 0.
  if (g_mode.state != PLACEMENT_OFF) g_mode.relocating = 1;
}

// Can be called with the mode already off. The last cursor and the two directions are left alone
// so that the next start can use them.
void CancelPlacement() {
  RemoveGhost();
  ClearPlugSlots();
  g_mode.cursorObject = nullptr;
  ClearAreaRings();
  ClearTowerLinks();
  g_mode.designID = 0;
  g_mode.state = PLACEMENT_OFF;
  g_mode.relocating = 0;
  Hold(g_mode.preview, static_cast<CBuilding*>(nullptr));
  g_mode.offsetX = g_mode.offsetY = 0;
  Hold(g_mode.requester, static_cast<CStoreable*>(nullptr));
  g_mode.laserUnit = nullptr;
  g_mode.exitBuilding = nullptr;
  g_mode.mineLayer = nullptr;
  g_mode.laserRange = 0;
  g_mode.agent = 0;
  g_mode.mineID = 0, g_mode.mineSecondKind = 0, g_mode.mineRadius = 0;
  g_mode.lastValid = 0;
}

void StartLaserAttackTargeting(const CPosition& point, int32_t rangeCells, CActive* laserUnit) {
  if (g_mode.state == PLACEMENT_AGENT_DROP) return;
  // The cancel has to come before the fields are filled, as it clears the laser unit and the
  // range.
  CancelPlacement();
  g_mode.state = PLACEMENT_LASER_TARGET;
  g_mode.laserCentre = GroundPoint(point);
  g_mode.laserRange = rangeCells;
  g_mode.laserUnit = laserUnit;
  ShowTargetGhost(MARKER_LASER_VALID, g_mode.laserCentre, PREVIEW_VALID);
  // The beam starts with no length, from the first point to itself, until a cursor update
  // stretches it.
  MovePreviewEffect(g_mode.ghost.handle, g_mode.laserCentre);
  g_mode.lastValid = 1;
}

void StartExitPointTargeting(CBuilding* building) {
  if (g_mode.state == PLACEMENT_AGENT_DROP) return;
  CancelPlacement();
  g_mode.exitBuilding = building;
  g_mode.state = PLACEMENT_EXIT_POINT;
  ShowTargetGhost(MARKER_UNITS_EXIT, g_mode.cursor, PREVIEW_VALID);
  UpdatePlacementCursor(g_mode.cursor, nullptr);
  DelayOrderMarkerRefresh(0);
}

void StartAgentDropPlacement(ParamID agent) {
  // No state is exempt here, so a new agent drop replaces a running one as well.
  CancelPlacement();
  g_mode.state = PLACEMENT_AGENT_DROP;
  g_mode.agent = agent;
  // A race without a marker model gets no ghost, but the mode still runs and takes clicks.
  if (RaceMarkerModel(LocalRace(), MARKER_AGENT_DROP)) ShowTargetGhost(MARKER_AGENT_DROP, g_mode.cursor, PREVIEW_VALID);
  UpdatePlacementCursor(g_mode.cursor, nullptr);
}

void StartMinePlacement(CActive* hero, ParamID mineID, int32_t secondKind) {
  CancelPlacement();
  g_mode.state = PLACEMENT_MINE;
  g_mode.mineLayer = hero;
  g_mode.mineID = mineID;
  g_mode.mineSecondKind = secondKind ? 1 : 0;
  // The free radius the mine needs, read from an object of its design.
  g_mode.mineRadius = DEFAULT_MINE_RADIUS;
  // The object is created just to read its radius and is released at once. A mine ID of 0 or an
  // object that is not passive keeps the default radius.
  if (CStoreable* mine = mineID ? CreateObjectForPlayer(mineID, LocalPlayer(), -1, 0) : nullptr) {
    if (mine->GetClassID() == CLASS_PASSIVE) g_mode.mineRadius = GetPickRadius(mine);
    mine->Release();
  }
  // The ghost is the mine's own model.
  const char* model = mineID ? GetParamString(mineID, RV_MODEL) : nullptr;
  if (model && *model) {
    // The ghost starts out red; the cursor update below tests the place and gives it its colour.
    ShowModelMarker(model, (GetParamInt(mineID, RV_OBJECT_FLAGS) & RECORD_FLAG_FULL_TEXTURE) ? 1 : 0, GroundPoint(g_mode.cursor),
                    0, PREVIEW_INVALID, &g_mode.ghost);
  }
  UpdatePlacementCursor(g_mode.cursor, nullptr);
}

bool IsLaserTargetValid(const CPosition& point) {
  CWorld* w = World();
  if (!w) return false;
  // The map shrunk by 16 cells on each side, clipped to the game rectangle.
  const CRect32 r = w->GetMapRectValue(1, 1);
  const int32_t cx = point.x >> 8, cy = point.y >> 8;
  // The right and bottom edges are exclusive, so a cell equal to them is already outside.
  if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) return false;
  const int32_t d = GameDistance(std::abs(point.x - g_mode.laserCentre.x), std::abs(point.y - g_mode.laserCentre.y));
  // A range of 10 cells allows distances up to 10 * 256 = 2560, the limit included.
  return int64_t(d) <= int64_t(g_mode.laserRange) * 256;
}

bool IsExitPointValid(const CPosition& point) {
  CBuilding* b = HeldObject(g_mode.exitBuilding);
  if (!b || !b->m_pWorld) return false;
  // Climbs from a stacked building to the one at the base, whose exit point is tested. The bound
  // of 256 steps ends the walk even if the host links form a loop.
  for (int32_t n = 0; b->m_pHost && n < 256; ++n) b = b->m_pHost;
  return b->IsValidUnitsExitPoint(point.x, point.y);
}

bool IsAgentDropValid(const CPosition& point) {
  CWorld* w = World();
  return w && IsPlaceFreeForObject(w, point.x, point.y, AGENT_DROP_RADIUS, nullptr, 0, 0, 0, nullptr, 0) != 0;
}

bool IsMinePlaceValid(const CPosition& point) {
  CWorld* w = World();
  return w && IsPlaceFreeForObject(w, point.x, point.y, g_mode.mineRadius, HeldObject(g_mode.mineLayer), 0, 0, 0,
                                   nullptr, 0) != 0;
}

void CancelBuildingPlacement() {
  // Ends building states only, so callers can use it without disturbing a targeting state.
  if (IsBuildingState(g_mode.state)) CancelPlacement();
}

void ResetPlacementMode() {
  CancelPlacement();
  // Affects the variants drawn outside capture. The capture sequence has its own seed and its own
  // reset.
  g_random.seed(static_cast<uint32_t>(std::time(nullptr)));
  ResetOrderMarkers();
  g_mode.lastTick = 0;
  // CancelPlacement keeps the directions, so a full reset has to clear them here.
  g_mode.direction = 0;
  g_mode.plugDirection = 0;
}

void ClosePlacementMode() {
  g_mode.lastTick = 0;
  CancelPlacement();
  ResetOrderMarkers();
}

// Cursor updates and clicks both go through here, so the order names the place and direction the
// ghost shows. Without a preview, world or player the default result is returned.
PlacementResolution ResolvePlacement(int32_t cellX, int32_t cellY, CStoreable* object) {
  PlacementResolution r;
  CWorld* world = World();
  CBuilding* p = g_mode.preview;
  if (!p || !world || !LocalPlayer()) return r;
  CBuilding* moving = MovingBuilding();
  const int32_t w = world->GetCellWidth(), h = world->GetCellHeight();
  if (g_mode.state == PLACEMENT_ON_HOST) {
    // A host building under the cursor is tried first, then the cursor cell.
    cellX = std::clamp(cellX, 0, w - 1), cellY = std::clamp(cellY, 0, h - 1);
    r.height = SurfaceHeight(cellX, cellY);
    auto* hostUnder = dynamic_cast<CBuilding*>(object);
    // The object under the pointer is tried when it can carry a module or is one itself, and the
    // building then takes that object's cell instead of the pointed one.
    if (hostUnder && (GetParamInt(hostUnder->m_nParamID, BV_ABILITY) & (ABILITY_STACK_HOST | ABILITY_STACK_MODULE))) {
      int32_t height = 0;
      if (p->CanBePlacedAt(hostUnder->CellX(), hostUnder->CellY(), 0, &height, moving, 1, 1, 1, 1)) {
        r.valid = true, r.x = hostUnder->CellX(), r.y = hostUnder->CellY(), r.height = height;
      }
    }
    if (!r.valid) {
      int32_t height = 0;
      // Reached when there was no suitable host or it refused. If the cell refuses too, the cell
      // and its surface height still go back, so the ghost can show red there.
      if (!p->CanBePlacedAt(cellX, cellY, 0, &height, moving, 1, 1, 1, 1)) {
        r.x = cellX, r.y = cellY;
        return r;
      }
      r.valid = true, r.x = cellX, r.y = cellY, r.height = height;
    }
    r.host = p->FindHostAt(r.x, r.y, moving, 1);
    // A moved building never stands on its own linked building.
    if (moving && r.host && moving->m_pLinked == r.host) r.valid = false;
    r.direction = 0;
    return r;
  }
  SnapToHostSide(&cellX, &cellY, object);
  // The offset is added before the clamp, so the cell that is tested lies on the map even when the
  // pointer is at its edge.
  r.x = std::clamp(cellX + g_mode.offsetX, 0, w - 1);
  r.y = std::clamp(cellY + g_mode.offsetY, 0, h - 1);
  r.direction = GetPlacementDirection();
  int32_t height = 0;
  r.valid = p->CanBePlacedAt(r.x, r.y, r.direction, &height, nullptr, 1, 1, 1, 1);
  // The test supplies the building's height when it succeeds; otherwise the ghost rests on the
  // plain surface.
  r.height = r.valid ? height : SurfaceHeight(r.x, r.y);
  if (r.valid && (g_mode.state == PLACEMENT_PLUG_ANY_SLOT || g_mode.state == PLACEMENT_PLUG_TYPED_SLOT))
    r.host = FindPlugSlotHost(r.x, r.y, r.direction);
  return r;
}

int32_t UpdatePlacementCursor(const CPosition& at, CStoreable* object) {
  // The result is kept so that GetPlacementCursor can answer between updates without testing the
  // place again.
  g_mode.lastCursor = ComputePlacementCursor(at, object);
  return g_mode.lastCursor;
}

int32_t GetPlacementCursor() { return g_mode.state == PLACEMENT_OFF ? -1 : g_mode.lastCursor; }

int32_t placement_cpp::ComputePlacementCursor(const CPosition& at, CStoreable* object) {
  // Stored even while the mode is off, because the next start puts its ghost at this point.
  g_mode.cursor = at;
  if (g_mode.state == PLACEMENT_OFF) return -1;
  if (PickingOff()) return PLACEMENT_CURSOR_INVALID;
  if (IsTargetingState(g_mode.state)) return TargetingCursor(at);
  if (!IsBuildingState(g_mode.state)) return PLACEMENT_CURSOR_INVALID;
  if (!g_mode.preview || !World() || !LocalPlayer()) return PLACEMENT_CURSOR_INVALID;
  g_mode.cursorObject = object;
  if (g_mode.state == PLACEMENT_PLUG_ANY_SLOT || g_mode.state == PLACEMENT_PLUG_TYPED_SLOT ||
      g_mode.state == PLACEMENT_HOST_SIDE) {
    int32_t x = at.x >> 8, y = at.y >> 8;
    SnapToHostSide(&x, &y, object);
    // RotatePlacement cycles among the candidates of this cell, so it must be the snapped cell and
    // not the pointed one.
    g_mode.candidateX = x, g_mode.candidateY = y;
    // With neither step asked for, this keeps the current candidate if it still fits the cell and
    // otherwise takes the first.
    CyclePlugCandidate(x, y, false, false);
  }
  if (g_mode.state == PLACEMENT_WALL_PIECE) {
    const int32_t w = World()->GetCellWidth(), h = World()->GetCellHeight();
    // Uses the cell the piece will stand on, offset and clamp included, just as ResolvePlacement
    // computes it below.
    OrientWallPiece(std::clamp((at.x >> 8) + g_mode.offsetX, 0, w - 1), std::clamp((at.y >> 8) + g_mode.offsetY, 0, h - 1));
  }
  const PlacementResolution r = ResolvePlacement(at.x >> 8, at.y >> 8, object);
  MoveGhost(r.x, r.y, r.direction, r.height);
  SetPreviewColourMode(g_mode.ghost.handle, r.valid ? PREVIEW_VALID : PREVIEW_INVALID);
  if (g_mode.state == PLACEMENT_WALL_TOWER) UpdateSegmentPreviews(g_mode.designID, r.x, r.y, r.valid, r.height);
  g_mode.lastValid = r.valid ? 1 : 0;
  // Outside the supply area the cursor says so; the order still goes.
  const int32_t outside = IsInsideSupplyArea(r.x, r.y) ? 0 : PLACEMENT_CURSOR_OUTSIDE_AREA << 8;
  return (r.valid ? PLACEMENT_CURSOR_VALID : PLACEMENT_CURSOR_INVALID) | outside;
}

// Returns 1 when the click is used up and 0 when it should go on to whoever handles ordinary
// clicks. A click on an invalid place is used up too.
int32_t ConfirmPlacementClick(const CPosition& at, CStoreable* object) {
  if (g_mode.state == PLACEMENT_OFF) return 0;
  if (PickingOff()) return 1;
  if (!IsBuildingState(g_mode.state)) {
    g_mode.cursor = at;
    return ConfirmTargeting(at);
  }
  g_mode.cursor = at;
  // The place is resolved again for the click's own point, because the last cursor update may have
  // been for another one.
  const PlacementResolution r = ResolvePlacement(at.x >> 8, at.y >> 8, object);
  if (!r.valid) return 1;
  // The order names the centre of the cell: cell 5 becomes 5 * 256 + 128 = 1408.
  const uint16_t tx = static_cast<uint16_t>(r.x * 256 + 128), ty = static_cast<uint16_t>(r.y * 256 + 128);
  if (g_mode.relocating) {
    auto* building = dynamic_cast<CBuilding*>(g_mode.requester);
    // The building may have died or left the map since the move began. Then no order is sent, but
    // the mode still ends.
    if (building && (building->m_nFlags & OBJ_LIVE) && (building->m_nFlags & OBJ_ON_GRID)) {
      if (CCommand* order = new CCommand(eCommandFlyBuildingToNewLocation)) {
        order->m_nValues[0] = tx, order->m_nValues[1] = ty, order->m_nValues[2] = r.direction;
        IssueOrder(order, building);
        order->Release();
      }
    }
    CancelPlacement();
    return 1;
  }
  CRefObject* target = nullptr;
  if (g_mode.state == PLACEMENT_PLUG_ANY_SLOT || g_mode.state == PLACEMENT_PLUG_TYPED_SLOT) {
    // Without a host to plug into, the click goes on as an ordinary one.
    if (!r.host) return 0;
    target = r.host;
  } else if (IsLive(g_mode.requester)) {
    // The mode counts the requester, so its flags can be read even after its death. A dead one is
    // left out, and the order goes without a target.
    target = g_mode.requester;
  }
  if (CCommand* order = new CCommand(eCommandPlayerBuildBuilding)) {
    order->m_nValues[0] = tx, order->m_nValues[1] = ty, order->m_nValues[2] = r.direction;
    order->m_ParamIDs[0] = g_mode.designID;
    order->SetTarget(target);
    const CParamRecord* record = GetParamRecord(g_mode.designID);
    LogWarning("placement: order 137 for %s at cell (%d, %d)%s", record ? record->GetName() : "?", r.x, r.y,
               target ? " by its requester" : "");
    IssueOrder(order, nullptr);
    order->Release();
  }
  // Wall pieces and towers are placed one after another.
  if (g_mode.state != PLACEMENT_WALL_PIECE && g_mode.state != PLACEMENT_WALL_TOWER) CancelPlacement();
  return 1;
}

int32_t CancelPlacementClick(const CPosition&) {
  // An agent drop cannot be cancelled this way, and the click is passed on as unused.
  if (g_mode.state == PLACEMENT_OFF || g_mode.state == PLACEMENT_AGENT_DROP) return 0;
  CancelPlacement();
  return 1;
}

void RotatePlacement() {
  if (g_mode.state == PLACEMENT_BUILDING) {
    // The 8-bit heading wraps by itself: 192 + 64 = 256 becomes 0, so four turns lead back to the
    // start.
    g_mode.direction = static_cast<uint8_t>(g_mode.direction + 64);
    ComputeGhostOffset();
    UpdatePlacementCursor(g_mode.cursor, nullptr);
    return;
  }
  // Plugs and wall cannons: the next slot or side at the cell the cursor
  // last chose for.
  if (g_mode.state != PLACEMENT_PLUG_ANY_SLOT && g_mode.state != PLACEMENT_PLUG_TYPED_SLOT &&
      g_mode.state != PLACEMENT_HOST_SIDE)
    return;
  // Sets the offset and direction directly from the next candidate, so ComputeGhostOffset is not
  // needed here.
  if (!CyclePlugCandidate(g_mode.candidateX, g_mode.candidateY, false, true)) return;
  // The object from the last update is not counted, so it is passed on only if the local player
  // still lists it; otherwise the update runs with null.
  UpdatePlacementCursor(g_mode.cursor, HeldObject(g_mode.cursorObject));
}

bool IsPlacementModeOff() { return g_mode.state == PLACEMENT_OFF; }
bool IsAgentDropActive() { return g_mode.state == PLACEMENT_AGENT_DROP; }
bool IsMinePlacementActive() { return g_mode.state == PLACEMENT_MINE; }
bool IsSecondMineKindActive() { return g_mode.state == PLACEMENT_MINE && g_mode.mineSecondKind; }
ParamID GetMinePlacementID() { return g_mode.mineID; }
int32_t GetPlacementState() { return g_mode.state; }

uint8_t GetPlacementDirection() { return UsesPlugDirection(g_mode.state) ? g_mode.plugDirection : g_mode.direction; }

bool GetPlacementPreviewInfo(ParamID* designID, int32_t* offsetX, int32_t* offsetY, uint8_t* direction) {
  // Returns false without writing to the outputs when no building is being placed. Each output
  // pointer may be null if the caller does not need it.
  if (!IsBuildingState(g_mode.state) || !g_mode.preview) return false;
  if (designID) *designID = g_mode.designID;
  if (offsetX) *offsetX = g_mode.offsetX;
  if (offsetY) *offsetY = g_mode.offsetY;
  if (direction) *direction = GetPlacementDirection();
  return true;
}

namespace placement_cpp {

// A marker set: its count, then each marker's target. The targets are not
// held: one the object numbering no longer lists (gone from the map) is
// written as null.
void WriteMarkerTargets(CObjectStream* s, const OrderMarkerSet& set) {
  // The count covers the null entries as well, so it matches the number of references that follow.
  s->WriteU32(uint32_t(set.size()));
  for (const OrderMarker& m : set) s->WriteRef(ObjectNumbering().Lists(m.target) ? m.target : nullptr);
}

}  // namespace placement_cpp

// The order of the writes is the format of the block, and each list is preceded by its count.
// Changing a step here means changing the reading side with it.
void SavePlacementState(CObjectStream* s) {
  std::vector<CBuilding*> hosts;
  // A host that is gone is kept as null, so the count equals the number of slots.
  for (const PlugSlot& slot : g_plugSlots) hosts.push_back(HeldObject(slot.host));
  s->WriteU32(uint32_t(hosts.size()));
  for (CBuilding* host : hosts) s->WriteRef(host);
  s->WriteRef(g_mode.requester);
  std::vector<CStoreable*> towers;
  // Planned towers are left out, and so are towers the local player no longer lists.
  for (const TowerEntry& t : GetTowerList())
    if (!t.planned && HeldObject(t.tower)) towers.push_back(t.tower);
  s->WriteU32(uint32_t(towers.size()));
  for (CStoreable* t : towers) s->WriteRef(t);
  WriteMarkerTargets(s, GetSharedOrderMarkers());
  const std::vector<SelectedMarkerRecord> records = GetSelectedMarkerRecords();
  s->WriteU32(uint32_t(records.size()));
  for (const SelectedMarkerRecord& r : records) s->WriteRef(r.object);
  // The same count is written a second time because the records are split into two lists: first
  // the selected objects, then their marker sets in the same order.
  s->WriteU32(uint32_t(records.size()));
  for (const SelectedMarkerRecord& r : records) WriteMarkerTargets(s, *r.markers);
  // These three pointers are not counted, so each is checked against the player's lists before it
  // is written, with null for one that has gone.
  s->WriteRef(HeldObject(g_mode.laserUnit));
  s->WriteRef(HeldObject(g_mode.exitBuilding));
  s->WriteRef(HeldObject(g_mode.mineLayer));
  WriteMarkerTargets(s, GetGroupMoveMarkers());
}

// The block is only passed over; nothing here puts a saved mode back into action.
int32_t LoadPlacementState(CObjectStream* s) { return SkipPlacementState(s); }

void PlacementTick(int32_t gameTick) {
  // Several calls within one game tick do the work once.
  if (gameTick == g_mode.lastTick) return;
  g_mode.lastTick = gameTick;
  CheckPlacementLimit();
  RefreshSelectionMarkers();
  SyncPlannedGhosts(LocalPlayer());
}

void RestartBuildingPlacement() {
  if (!IsBuildingState(g_mode.state)) return;
  if (g_mode.relocating) {
    auto* building = dynamic_cast<CBuilding*>(g_mode.requester);
    if (building && IsLive(building)) {
      // The restart cancels the mode, which drops the mode's own reference to this building. The
      // extra one keeps it alive until the call is over.
      building->AddRef();
      StartBuildingRelocation(building);
      building->Release();
    } else {
      CancelBuildingPlacement();
    }
    return;
  }
  // A requester that was set but has died ends the mode, while a placement that had no requester
  // from the start goes on.
  if (g_mode.requester && !IsLive(g_mode.requester)) {
    CancelBuildingPlacement();
    return;
  }
  // No variant is drawn again, so the ghost keeps its model. The design is passed by value and
  // thus survives the cancel that clears the mode's copy.
  StartBuildingPlacement(g_mode.designID, g_mode.requester, 0);
}

// A gained or lost building can change the slots, rings and limits, so the mode is rebuilt
// whichever building it was.
void OnLocalBuildingGained(CBuilding*, int32_t) { RestartBuildingPlacement(); }
void OnLocalBuildingLost(CBuilding*, int32_t) { RestartBuildingPlacement(); }
void OnPlannedBuildingAdded(int32_t first) {
  if (first) RestartBuildingPlacement();
}
void OnPlannedBuildingRemoved(int32_t first) {
  if (first) RestartBuildingPlacement();
}
void OnPlannedBuilding2Added(int32_t first) {
  // Here the rings are drawn again at most; slots, ghost and offset stay as they are.
  if (!first || !IsBuildingState(g_mode.state) || !g_mode.designID) return;
  CPlayer* player = LocalPlayer();
  if (UsesSupplyAreas(player, g_mode.designID)) ShowAreaRings(player, g_mode.designID, g_mode.cursor.x, g_mode.cursor.y);
}

// --- the program's entry points ---

namespace placement_cpp {

bool MapPointAtPixel(int32_t x, int32_t y, CPosition* out) {
  float point[3];
  if (!GroundPointAtPixel(float(x), float(y), point)) return false;
  // Converts engine units to map units by 64 / 6, which makes a cell 24 engine units wide. An
  // engine coordinate of 48 gives 512, the start of cell 2.
  out->x = static_cast<uint16_t>(std::clamp(point[0] * 64.0f / 6.0f, 0.0f, 65535.0f));
  out->y = static_cast<uint16_t>(std::clamp(point[1] * 64.0f / 6.0f, 0.0f, 65535.0f));
  // The height is left at 0 because the ghosts look up the ground themselves.
  out->z = 0;
  return true;
}

}  // namespace placement_cpp

void PlacementMouseMove(int32_t x, int32_t y) {
  if (g_mode.state == PLACEMENT_OFF) return;
  // The pixel is recorded before the ground is looked up, so it is current even when the pointer
  // misses the map and the ghost stays where it was.
  g_pointerX = x, g_pointerY = y;
  CPosition at;
  if (MapPointAtPixel(x, y, &at)) UpdatePlacementCursor(at, PickObjectAtPixelOrNear(float(x), float(y)));
}

