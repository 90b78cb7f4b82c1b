// The placement mode: while the player chooses where a building goes, a
// ghost of the design follows the cursor cell, green where the building
// rules allow it and red where not; a left click gives the build order (137)
// through the game control's order entry, a right click cancels. The mode
// also holds the targeting states other orders start. docs/game-view.md
// ("Placing buildings") describes the rules.
#pragma once

#include <cstdint>
#include <vector>

#include "game/objects/param_database.h"
#include "game/objects/storeable.h"

class CActive;
class CObjectStream;
class CBuilding;
class CCommand;
class CPlayer;
class CWorld;

enum PlacementState : int32_t {
  PLACEMENT_OFF = 0,
  PLACEMENT_BUILDING = 1,
  PLACEMENT_PLUG_ANY_SLOT = 2,
  PLACEMENT_PLUG_TYPED_SLOT = 3,
  PLACEMENT_ON_HOST = 4,
  PLACEMENT_WALL_PIECE = 5,
  PLACEMENT_HOST_SIDE = 6,
  PLACEMENT_WALL_TOWER = 7,
  PLACEMENT_LASER_TARGET = 8,
  PLACEMENT_EXIT_POINT = 9,
  PLACEMENT_AGENT_DROP = 10,
  PLACEMENT_MINE = 11,
};

// Cursor images of the mode (one per byte; the low byte is drawn first).
enum : int32_t {
  PLACEMENT_CURSOR_INVALID = 8,
  PLACEMENT_CURSOR_VALID = 10,
  PLACEMENT_CURSOR_OUTSIDE_AREA = 52,
  PLACEMENT_CURSOR_LASER = 9,
  PLACEMENT_CURSOR_EXIT_POINT = 25,
  PLACEMENT_CURSOR_AGENT_DROP = 26,
  PLACEMENT_CURSOR_MINE = 28,
};

// What the mode reaches outside the view; every entry may be null. The
// defaults are the running game's (the active world, the local player, the
// view's picking-off test); the program sets the order entry to
// GameControl::IssueCommand (Main/control_wiring.cpp).
struct PlacementEnvironment {
  CWorld* (*world)() = nullptr;
  CPlayer* (*localPlayer)() = nullptr;
  // The order goes to the game control's order entry for one object, or
  // with none (the player's own orders).
  void (*issue)(CCommand* order, CActive* object) = nullptr;
  int32_t (*pickingOff)() = nullptr;
  // The agent drop's point to the game control's waiting agent request;
  // 1 when a request took it (its answer is the order), 0 when none waits.
  int32_t (*answerAgentDrop)(int32_t x, int32_t y) = nullptr;
  // Whether input is captured or replayed: a placement's variant is then
  // drawn from the capture's own sequence (ResetPlacementCaptureSeed).
  int32_t (*captureActive)() = nullptr;
};
// A capture or its replay starts: the variant sequence starts again, so the
// replay picks the variants the capture picked.
void ResetPlacementCaptureSeed();
// The variants a placement with pickVariant chooses among: the design and
// the records right after it in its table that differ from it only in texts
// (name, model). 1 for a design without variants.
int32_t DesignVariantCount(ParamID design);
void SetPlacementEnvironment(const PlacementEnvironment& environment);
PlacementEnvironment GetPlacementEnvironment();
PlacementEnvironment DefaultPlacementEnvironment();

// A read-only view of the mode's state (tests, the cursor).
struct PlacementModeView {
  int32_t state = 0;
  ParamID designID = 0;
  CBuilding* preview = nullptr;
  CStoreable* requester = nullptr;
  int32_t relocating = 0;
  int32_t cellOffsetX = 0, cellOffsetY = 0;
  uint8_t plugDirection = 0, direction = 0;
  int32_t ghost = -1;  // preview-table id of the ghost, -1 when none
  int32_t lastValid = 0;
  int32_t ghostCellX = 0, ghostCellY = 0;
  int32_t ghostKind = 0;  // state 8: the marker kind of the ghost (11 valid, 12 not)
  // The pixel the mouse last moved the ghost from (-1 before any move).
  int32_t pointerX = -1, pointerY = -1;
  // The map point the ghost follows.
  CPosition cursor{};
  // The targeting states' objects and values.
  CActive* laserUnit = nullptr;
  CPosition laserCentre{};
  int32_t laserRange = 0;
  CBuilding* exitBuilding = nullptr;
  ParamID agent = 0;
  CActive* mineLayer = nullptr;
  ParamID mineID = 0;
  int32_t mineSecondKind = 0, mineRadius = 0;
};
PlacementModeView GetPlacementModeView();

// --- start and stop ---
// pickVariant: the design is one of its variants, drawn at random.
void StartBuildingPlacement(ParamID designID, CStoreable* requester, int32_t pickVariant);
void StartBuildingRelocation(CBuilding* building);
// The targeting states (ignored while an agent is being dropped, except the
// agent drop and the mine): the second point of a laser attack (order 58)
// within rangeCells of the first, the units-exit point of a production
// building (order 440), the drop point of a hired agent (order 147) and the
// place of a hero's mine (order 53, or 54 for the second kind).
void StartLaserAttackTargeting(const CPosition& point, int32_t rangeCells, CActive* laserUnit);
void StartExitPointTargeting(CBuilding* building);
void StartAgentDropPlacement(ParamID agent);
void StartMinePlacement(CActive* hero, ParamID mineID, int32_t secondKind);
void CancelPlacement();
void CancelBuildingPlacement();
void ResetPlacementMode();
void ClosePlacementMode();

// --- input (map positions in 1/256 cell) ---
int32_t UpdatePlacementCursor(const CPosition& at, CStoreable* object);
// The cursor the last update gave (-1 while the mode is off); the game view
// updates the mode when the mouse moves (PlacementMouseMove).
int32_t GetPlacementCursor();
int32_t ConfirmPlacementClick(const CPosition& at, CStoreable* object);
int32_t CancelPlacementClick(const CPosition& at);
void RotatePlacement();

// --- queries ---
bool IsPlacementModeOff();
bool IsAgentDropActive();
bool IsMinePlacementActive();
bool IsSecondMineKindActive();
ParamID GetMinePlacementID();
int32_t GetPlacementState();
// The targeting states' tests of a point (1/256 cell).
bool IsLaserTargetValid(const CPosition& point);
bool IsExitPointValid(const CPosition& point);
bool IsAgentDropValid(const CPosition& point);
bool IsMinePlaceValid(const CPosition& point);
uint8_t GetPlacementDirection();
bool GetPlacementPreviewInfo(ParamID* designID, int32_t* offsetX, int32_t* offsetY, uint8_t* direction);

// --- saved games ---
// The references the mode holds, written for the saved object graph: the
// requester, the local player's towers and selection, the targeting
// states' objects the player still lists, the order markers' targets
// (shared, per selected object, group move; a target the object numbering
// no longer lists is written as null). Loading reads them and keeps none (a loaded
// game starts with the mode off); 0 when the data is damaged.
void SavePlacementState(CObjectStream* stream);
int32_t LoadPlacementState(CObjectStream* stream);

// --- per tick and events ---
void PlacementTick(int32_t gameTick);
// Game events of the local player (the in-game control's dispatch; first:
// the first event of its type in one hand-over). A building gained or lost
// and a reserved slot added or gone restart a building placement (its
// slots, towers and validity anew); a robot order added redraws the supply
// areas of a design that uses them.
void OnLocalBuildingGained(CBuilding* building, int32_t first);
void OnLocalBuildingLost(CBuilding* building, int32_t first);
void OnPlannedBuildingAdded(int32_t first);
void OnPlannedBuildingRemoved(int32_t first);
void OnPlannedBuilding2Added(int32_t first);
void RestartBuildingPlacement();

// The ghost's cell, direction and validity for a cursor cell (states 1 to
// 7), as the cursor update and the confirm use them.
struct PlacementResolution {
  bool valid = false;
  int32_t x = 0, y = 0, height = 0;
  uint8_t direction = 0;
  CBuilding* host = nullptr;  // the plug partner or the host the building stands on
};
PlacementResolution ResolvePlacement(int32_t cellX, int32_t cellY, CStoreable* object);
void ComputeGhostOffset();

// Plug slots and sides. A plug design (states 2 and 3) snaps to the free
// slots ("BSLOT1".."BSLOT8") of the local player's buildings, listed when
// the placement starts and marked on the map with the race's slot marker;
// a wall cannon (state 6) snaps onto the wall piece under the cursor and
// takes one of its free sides. Several candidates for one cursor cell are
// sorted by direction and cycled with RotatePlacement.
struct PlugCandidate {
  int32_t standX = 0, standY = 0;  // where the plug building stands
  uint8_t standDirection = 0;
  int32_t slotX = 0, slotY = 0;  // the cell the player points at
  uint8_t slotDirection = 0;     // the slot marker's direction
  bool operator==(const PlugCandidate&) const = default;
};
// The places of the plug design at the host's free slots: its plug point
// meets the slot's cell pair mirrored, and the building rules allow it.
void GetPlugPlacements(CBuilding* plug, CBuilding* host, std::vector<PlugCandidate>* out);
// The slot list of every local building (hostTypeID 0) or of those in the
// parameter table of hostTypeID; one marker per distinct slot.
void BuildPlugSlotList(ParamID hostTypeID);
std::vector<PlugCandidate> GetPlugSlots();
int32_t GetPlugSlotMarkerCount();
// The candidates for a cursor cell (state 6: the sides of the wall piece
// there that takes the preview), sorted by stand direction.
bool CollectPlugCandidates(int32_t cellX, int32_t cellY, std::vector<PlugCandidate>* out);
// Keeps the current candidate for the cell, or takes the first, or with
// previous / next steps through them (wrapping); sets the cell offsets and
// the plug direction. False when the cell has none.
bool CyclePlugCandidate(int32_t cellX, int32_t cellY, bool previous, bool next);
// The supply-area rule for the ghost's cell: false only for a design that
// needs a supply area (value 106, or kind 3) of a race with supply areas,
// outside every area of the local player (the drawn rings). The cursor
// then shows image 52 over its own; the order is not stopped.
bool IsInsideSupplyArea(int32_t cellX, int32_t cellY);
// The host of the first slot with that stand cell and direction.
CBuilding* FindPlugSlotHost(int32_t standX, int32_t standY, uint8_t direction);

// The program's entry point from the mouse (pixels of the game view).
void PlacementMouseMove(int32_t x, int32_t y);
