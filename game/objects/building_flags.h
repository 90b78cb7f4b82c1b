// The bits of a building record's ability word (`BV_ABILITY`) and flag word
// (`BV_FLAGS`), and the product kinds of a production job, which are the
// producer's flag bits for what it makes.
#pragma once

#include <cstdint>

// Ability bits (`BV_ABILITY`).
enum : int32_t {
  ABILITY_BUILDS_BUILDINGS = 0x1,   // produces the plug-ins of any slot: its buildings list
  ABILITY_SITE_PAID = 0x02,         // delivered to a reserved, paid site: the orbital list
  ABILITY_PLUG_ANY_SLOT = 0x4,      // plugs into any free slot; made by a building that builds buildings
  ABILITY_STACK_HOST = 0x08,        // carries a stack of modules
  ABILITY_STACK_MODULE = 0x10,      // stands on a stack host
  ABILITY_CLOSES_STACK = 0x20,      // nothing stacks above it
  ABILITY_PLUG_TYPED_SLOT = 0x40,   // plugs into a slot of its host type: an upgrade (an add-on)
  ABILITY_FOLDS_AT_ONCE = 0x80,     // its frame folds up without waiting
  ABILITY_FRAME_OPENS = 0x100,      // its frame opens before the building grows
  ABILITY_TRANSFORMED = 0x200,      // a transformation's result: in no build list
  ABILITY_TRANSFORMS = 0x400,       // offers transformations
  ABILITY_SAME_CONNECTOR = 0x800,
  ABILITY_FREE_HARVESTER = 0x1000,
  ABILITY_NO_PLUGS = 0x2000,        // takes no plug-in connections
  ABILITY_FLIES = 0x8000,           // the computer player's test for one that can fly to a new place
};

// Flag bits (`BV_FLAGS`).
enum : int32_t {
  BFLAG_VEHICLES = 0x1,  // 0x1..0x8: the kinds of product it makes
  BFLAG_INFANTRY = 0x2,
  BFLAG_PLANES = 0x4,    // also: an airfield that takes planes
  BFLAG_NON_UNITS = 0x8,
  BFLAG_ON_OFF = 0x10,            // has an on/off switch
  BFLAG_NOT_A_BUILDING = 0x20,    // weapons and fog ghosts treat it as no building
  BFLAG_NO_GHOSTS = 0x40,
  BFLAG_ALLIES_SEE = 0x80,
  BFLAG_ALL_SEE = 0x100,
  BFLAG_NEUTRAL_WHEN_EMPTY = 0x400,  // kept for player slot 0 when its owner goes
  BFLAG_NO_FIGHTING_IN = 0x800,
  BFLAG_MISSILE_SILO = 0x1000,       // a special weapon: the missiles it launches
  BFLAG_BOMB_UNIT = 0x2000,          // a special weapon: the bomb units it builds
  BFLAG_PLATFORM = 0x4000,           // a special weapon: a platform for the laser units it builds
  BFLAG_FLIES = 0x8000,              // can fly to a new place
  BFLAG_TEMPLATE_UPGRADES = 0x10000,  // takes its design's upgrades itself
  BFLAG_UNITS_OUTSIDE = 0x20000,      // products are set down outside (no door opens) and can go to a rally point
  BFLAG_SELLABLE = 0x40000,          // can be sold
  BFLAG_EXIT_POINT = 0x100000,       // a production hall that is its own units exit
  BFLAG_JOBS_DURING_DOOR = 0x200000,  // its jobs go on while its door works
  BFLAG_DELIVERY = 0x400000,         // a production hall that also counts as a refinery
  BFLAG_DELIVERY_WORK = 0x800000,    // with 0x400000: shows work after deliveries, not while it has jobs
  BFLAG_DELIVERY_STATION = BFLAG_DELIVERY | BFLAG_DELIVERY_WORK,
};

// A production job's product kind (`m_nProductKind`, saved with the job).
enum : int32_t {
  PRODUCT_VEHICLE = BFLAG_VEHICLES,
  PRODUCT_INFANTRY = BFLAG_INFANTRY,
  PRODUCT_PLANE = BFLAG_PLANES,
  PRODUCT_NON_UNIT = BFLAG_NON_UNITS,
};
