// Building kinds: value 67 of a building's parameter record. Every per-tick
// behaviour of a building is chosen by its kind.
#pragma once

#include <cstdint>

enum EBuildingKind : int32_t {
  BUILDING_KIND_PLAIN = 0,            // no kind-specific work
  BUILDING_KIND_POWER_PLANT = 1,
  BUILDING_KIND_POWER_BOOSTER = 2,    // raises its host's output
  BUILDING_KIND_POWER_SOURCE = 3,     // further power source, counted like a plant
  BUILDING_KIND_UNITS_EXIT = 4,
  BUILDING_KIND_REFINERY = 5,
  BUILDING_KIND_MINE = 6,
  BUILDING_KIND_PRODUCTION_HALL = 7,  // also airfields and delivery stations
  BUILDING_KIND_AMMUNITION_DEPOT = 8,
  BUILDING_KIND_RESEARCH_CENTRE = 9,
  BUILDING_KIND_SPECIAL_WEAPON = 10,
  BUILDING_KIND_WALL = 11,
  BUILDING_KIND_WALL_LIKE = 12,       // further wall-type building
  BUILDING_KIND_WALL_GATE = 13,
  BUILDING_KIND_LASER_WALL_POST = 14,
  BUILDING_KIND_FRAME = 15,           // construction frame and building carrier
  BUILDING_KIND_WALL_CANNON = 16,
  BUILDING_KIND_TELEPORTER = 17,
  BUILDING_KIND_FOREIGN = 18,         // captured building of a foreign race
  BUILDING_KIND_COUNT = 19,
};
