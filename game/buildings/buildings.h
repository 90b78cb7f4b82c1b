// The buildings' layer: start-up wiring, the seams to the unit kinds that
// live inside buildings, cell lookups, the construction site a build robot
// places, and the counts the demo prints.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

class CCostProgress;

class CActive;
class CBuilding;
class CCommand;
class CObjectWorld;
class COwnerPlayer;
class CPlayer;
class CStoreable;

// What buildings ask of the units they hold. Every entry may stay null:
// entering does nothing more, leaving places the unit at the building's
// units exit, destroying takes the unit's hit points and live flag, capture
// strengths are 0 and the inside step keeps every unit.
struct CBuildingUnitHooks {
  void (*entered)(CActive* unit, CBuilding* building, int32_t slot, int32_t flag) = nullptr;
  // false when the unit could not leave.
  bool (*exit)(CActive* unit, CBuilding* building) = nullptr;
  // mode 1 killed with the building (credited to killer), 2 removed.
  void (*destroyWithContainer)(CActive* unit, CStoreable* killer, int32_t mode) = nullptr;
  int32_t (*captureStrength)(CActive* unit) = nullptr;
  void (*setCaptureStrength)(CActive* unit, int32_t value) = nullptr;
  // 0 when the unit is to leave the building's list.
  int32_t (*insideStep)(CActive* unit) = nullptr;
  // Planes on a pad and units on a platform: whether the object stands at
  // its place on the building (without: it does), its switch back to plane
  // flight and its leaving the building (without: nothing).
  bool (*atCarrierPlace)(CActive* object, CBuilding* building) = nullptr;
  void (*resumeFlight)(CActive* object) = nullptr;
  void (*leaveCarrier)(CActive* object, CBuilding* building) = nullptr;
  // Soldiers in firing slots (the soldiers' library): whether the unit fires
  // from a slot of its building (without: none does), and its attack from
  // there on a target, null to stop (without: nothing).
  bool (*inFiringSlot)(CActive* unit) = nullptr;
  void (*slotFire)(CActive* unit, CStoreable* target) = nullptr;
  // Laser platforms: whether the object is a laser unit (without: none is),
  // and its taking the platform as its base (without: nothing).
  bool (*isPlatformUnit)(CStoreable* object) = nullptr;
  void (*setPlatformBase)(CActive* unit, CBuilding* platform) = nullptr;
};
CBuildingUnitHooks& GetBuildingUnitHooks();

// Fills the planes' airport hooks (`CPlaneHooks`) and the pad entries of
// `CBuildingUnitHooks` from the airfields (called by `InstallBuildings`).
void InstallAirfields();

// The first object standing on a cell (what stands on the ground before
// modules stacked on it); null outside the map.
CStoreable* FindObjectAtCell(CObjectWorld* world, int32_t x, int32_t y);
CBuilding* FindBuildingOnCell(CObjectWorld* world, int32_t x, int32_t y);

// The wall piece (record index 0..5 of the wall's table) and direction that
// join a wall placed at a cell to the walls of its table around it, or
// piece 0 turned along a gate of the race whose end touches the cell. Only
// for a table of exactly six wall records; false (piece 0, direction 0)
// otherwise.
bool FindWallConnection(CObjectWorld* world, ParamID wall, int32_t x, int32_t y, int32_t* piece,
                        uint8_t* direction);

// A construction site: a frame (record value 69 of the building's record,
// kind 15) standing for the building type, placed for the owner at a cell
// when the placement rules allow it; the owner pays its cost record (build
// time record value 65, costs 61..63; paid: a record already paid for the
// order) and it hatches into the building when done. Null when refused.
CBuilding* PlaceConstructionSite(CObjectWorld* world, COwnerPlayer* owner, ParamID type, int32_t cellX, int32_t cellY,
                                 uint8_t direction, int32_t needUnitRoom, const CCostProgress* paid = nullptr);

struct CBuildingStatistics {
  int64_t nSitesPlaced = 0;
  int64_t nBuilt = 0;
  int64_t nDestroyed = 0;
  int64_t nGatesClosed = 0;
  int64_t nGatesOpened = 0;
  int64_t nBeamsRaised = 0;
  int64_t nBeamsDropped = 0;
  int64_t nWallCannonMoves = 0;
  int64_t nSpecialLaunches = 0;
  int64_t nStrikeWarnings = 0;
  int64_t nTeleports = 0;
  int64_t nTransformations = 0;
  int64_t nPostMissiles = 0;
  int64_t nFlightsStarted = 0;
  int64_t nFlightsLanded = 0;
  int64_t nFlightsHovering = 0;
  int64_t nDeliveriesStarted = 0;
  int64_t nDeliveriesLanded = 0;
};
// Process-wide counts (the demo prints them); not game state.
CBuildingStatistics& GetBuildingStatistics();

// The 8-bit direction of an axis step from (x1, y1) to (x2, y2): equal x
// gives 128 going to smaller y, else 0; otherwise 64 to larger or equal x,
// else 192.
uint8_t AxisDirection(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

struct CPlayerServices;
// Fills the players' power and loss hooks and the buildings' power balance
// (building_power.cpp); InstallBuildings calls it.
void InstallBuildingPower(CPlayerServices* services);
// Fills the players' reserved-slot and ammunition-depot hooks
// (building_slots.cpp); InstallBuildings calls it.
void InstallBuildingSlots(CPlayerServices* services);

// Registers the class, the players' building hooks, the build robots' site
// hook and the sell test. Idempotent.
void InstallBuildings();
// A player's deferred order the buildings carry out: 137 for a building
// created at once (its race builds without robots). The players'
// `executeDeferredOrder` is the agents' (InstallAgents), which passes every
// order it does not take here.
void ExecuteBuildingDeferredOrder(CPlayer* player, CCommand* command);
// Fills the harvesters' building hooks (refineries, unload points); part of
// InstallBuildings.
void InstallBuildingHarvestHooks();
