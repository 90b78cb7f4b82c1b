// The demo's economy: every player gets a start stock of each resource kind
// and, when it has a hall, a mine beside the resource object nearest to it;
// from a second into the demo benchmark's game each player with a build
// robot orders a power plant of its race near the robot (order 137), and a
// production hall while it has none; the robot drives there and places the
// construction sites, which the player pays and which hatch when paid. A
// standing hall gets one repeated order for the race's first vehicle, and
// the first player's hall two soldiers of its race beside it. The
// computer players' brains are switched on at the start tick, without peace
// among computer players. At world tick 90 a worn tank and wall piece of
// the fourth player appear beside the first player's tanks; the first
// player declares that player its enemy and destroys them.
#pragma once

#include <cstdint>
#include <string>

// The players' last counted resources (process figures for the run's
// summary line, not game state).
struct CDemoEconomy {
  int32_t resources[16][3] = {};
  bool seen[16] = {};
  int32_t statistics[16][57] = {};  // the player's statistics counters
  bool counted[16] = {};            // statistics taken (also once it has nothing left)
  int32_t soldiersOrdered = 0;      // soldiers the first player's hall was given
  int32_t soldiersProduced = 0;     // soldiers it made (the player's created-infantry count)
  int32_t soldiersOnMap = 0;        // of the first player's soldiers, those on the map
  int32_t hallCell[16][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1},
                             {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
  bool hallBuilt[16] = {};     // the hall the demo ordered stands
  bool hallOrdered[16] = {};   // it holds the demo's tank order
  int32_t hallUnits[16] = {};  // tanks it made
};
const CDemoEconomy& GetDemoEconomy();

// What each computer player's base builder sees of its base at the end of
// the run (its templates, power balance, base rectangle and the place its
// search finds for a hall), for the run's summary; empty without one.
class CWorld;
std::string DescribeAIBases(CWorld* world);
// What each computer player's harvest manager holds at the end of the run
// (harvesters, refineries, mines, known sources, wanted harvesters,
// harvesting capacity, free grants left), for the run's summary.
std::string DescribeAIHarvest(CWorld* world);
// Each computer player's answers to its main enemy's objects at the end of
// the run (entries, enemies answered, the slowest land and air answers and
// whether every answer is good enough), for the run's summary.
std::string DescribeAIAntiUnits(CWorld* world);

// Wraps the world's player step once; idempotent.
void InstallDemoBuildOrders();
