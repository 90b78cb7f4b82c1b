// Columns of parameter records: the values a class reads by fixed index.
// A class's own values follow its parent's (see record_kinds.h), so one
// index means different things in records of unrelated classes.
#pragma once

#include <cstdint>

// Every object record.
enum : int32_t {
  RV_CLASS_ID = 0,
  RV_OBJECT_FLAGS = 2,      // 0x10 left out of lists, 0x20 icon shows the model
  RV_ICON_ANIMATION = 3,
  RV_LINKED_RECORD = 4,     // the first of the records GetLinkedParam reads
  RV_STOREABLE_MAX_HP = 7,
  RV_STOREABLE_EFFECT = 14, // destruction effect; an artefact's use effect
};

// Animation records (an object's linked record).
enum : int32_t {
  RV_ANIMATION_START = 0,
};

// Mounted parts, cannons and equipment.
enum : int32_t {
  RV_PART_SLOT_MASK = 7,        // matched against a chassis slot's mask
  RV_PART_UPGRADE_MASK = 8,
  RV_PART_NOT_OFFERED = 9,
  RV_EQUIPMENT_KIND = 9,        // 1 engine, 2 armour (equipment 0x49)
  RV_PART_ICON_FRAME = 10,
  RV_PART_COST0 = 11,           // .. 13, one per resource
  RV_PART_PRICE = 14,
  RV_PART_SHOWN_AS = 16,        // the record an inventory shows instead
  RV_CANNON_TARGETS = 17,       // 1 ground, 2 air
  RV_EQUIPMENT_FLAGS = 17,
  RV_EQUIPMENT_ARMOUR0 = 20,    // .. 22, added to the bearer's RV_ACTIVE_ARMOUR0 ..
  RV_CANNON_MISSILE = 19,
  RV_CANNON_PERCENT = 22,       // in the normal mode
  RV_CANNON_ALTERNATE_PERCENT = 23,
  RV_CANNON_MIN_RANGE = 28,     // in cells
  RV_CANNON_RANGE = 29,         // in cells
  RV_EQUIPMENT_MOVEMENT = 37,   // 2: its bearer flies
};

// Missiles.
enum : int32_t {
  RV_MISSILE_KIND = 16,
  RV_MISSILE_CLASSIC_DAMAGE = 19,
  RV_MISSILE_CHEMICAL_DAMAGE = 20,
  RV_MISSILE_LASER_DAMAGE = 21,
  RV_MISSILE_COST0 = 52,        // .. 54, one per resource
};

// Artefacts and mines.
enum : int32_t {
  RV_ARTEFACT_FLAGS = 22,
  RV_ARTEFACT_PLACES = 23,      // inventory places it takes
  RV_WEAPON_ARTEFACT_PART = 24,
  RV_MINE_PLACES = 22,
  RV_MINE_TIMER = 25,           // above 0: a time mine
};

// Active objects, units and their kinds.
enum : int32_t {
  RV_ACTIVE_HP_REGEN_TICKS = 8,
  RV_ACTIVE_HP_REGEN = 9,       // hit points every RV_ACTIVE_HP_REGEN_TICKS
  RV_ACTIVE_ARMOUR0 = 10,       // .. 12: classic, laser, chemical
  RV_ACTIVE_SLOT_MASK0 = 25,    // .. 34, one mask per mounting slot
  RV_ACTIVE_WEAPON = 47,
  RV_ACTIVE_COST0 = 61,         // .. 63, one per resource
  RV_ACTIVE_PRICE = 64,
  RV_UNIT_FLAGS = 67,           // 0x2 buildable, 0x40 transforms only in pairs
  RV_UNIT_ABILITY = 68,         // 0x1 ground, 0x2 flies, 0x4 plane
  RV_UNIT_AI_KINDS = 69,        // the unit-kind bits computer players read
  RV_UNIT_CREW = 71,
  RV_UNIT_SOURCE = 89,          // the type it is transformed from
  RV_UNIT_SOURCE_COUNT = 90,    // units of that type one transformation takes
  RV_ROBOT_FLAGS = 99,          // 2: serves every race
  RV_SUPPLY_RANGE = 99,         // a supplier's, in cells
  RV_INFANTRY_MIND = 100,       // mind points at experience level 0
  RV_LASER_UNIT_LOOK = 104,
  RV_AGENT_CONTRACT_TICKS = 113,
  RV_AGENT_SKILL0 = 125,        // .. 143
  RV_AGENT_RACE_MASK_A = 127,
  RV_AGENT_RACE_MASK_B = 129,
  RV_HERO_PORTRAIT = 110,
  RV_AGENT_PORTRAIT = 150,
};

// Buildings.
enum : int32_t {
  BV_KIND = 67,
  BV_ABILITY = 68,
  BV_FRAME = 69,
  BV_HOST_TABLE = 71,
  BV_FLAGS = 72,
  BV_AI_TYPE = 73,          // above 0: the computer players' building type
  BV_MAX_MODULES = 77,
  BV_CREW_TYPE = 78,
  BV_CREW_COUNT = 79,
  BV_CAPACITY = 80,
  BV_CREW_HIT_PERCENT = 81,
  BV_SPREAD = 82,
  BV_WALL_REACH = 83,
  BV_BEAM_EFFECT = 84,
  BV_POST_MISSILE = 86,
  BV_POST_RANGE = 87,
  BV_BEAM_DAMAGE = 88,
  BV_BEAM_TEST_TICKS = 94,
  BV_PRODUCTION_SLOTS = 96,
  BV_EXIT_DISTANCE = 98,
  BV_POWER_OUTPUT = 102,
  BV_RANGE = 103,
  BV_BOOST = 105,
  BV_POWER_USE = 106,
  BV_STORE0 = 107,
  BV_UNIT_LIMIT = 110,
  BV_MINE_RADIUS = 111,     // cells a mine draws resources from
  BV_SETTLE_SPEED = 119,
  BV_WALL_SPEED = 119,    // a wall cannon's
  BV_TURN_SPEED = 120,
  BV_LAUNCH_MIN = 125,
  BV_LAUNCH_MAX = 126,
  BV_CHARGE_PERCENT = 127,
  BV_TRANSFORM_TABLE = 128,
  BV_COPULA = 129,
  BV_TRANSFORM_TIME = 130,
  BV_WORK_EFFECT = 135,
  BV_POWER_EFFECT = 136,
  BV_REST_EFFECT = 137,
  BV_TELEPORT_EFFECT = 137,  // a teleporter's
};
