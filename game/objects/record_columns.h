// Columns of parameter records: the values a class reads by fixed index.
// A class's own values follow its parent's (see record_kinds.h), so one
// index means different things in records of unrelated classes.
#pragma once

#include <cstdint>

// Every object record.
enum : int32_t {
  RV_CLASS_ID = 0,
  RV_MODEL = 1,             // model text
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
  RV_EQUIPMENT_RADIUS = 18,     // an area equipment's, in cells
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
  RV_MISSILE_DAMAGE0 = 18,          // .. 23: damage types 1..6
  RV_MISSILE_RANGE0 = 24,           // .. 29
  RV_MISSILE_SHIELD_PERCENT = 30,
  RV_MISSILE_INFANTRY_PERCENT = 31,
  RV_MISSILE_BUILDING_PERCENT = 32,
  RV_MISSILE_CHEMICAL_TICKS = 33,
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
  RV_ACTIVE_BUILD_TIME = 65,
  RV_UNIT_FLAGS = 67,           // 0x2 buildable, 0x10 may clone, 0x40 transforms only in pairs
  RV_UNIT_ABILITY = 68,         // 0x1 ground, 0x2 flies, 0x4 plane
  RV_UNIT_AI_KINDS = 69,        // the unit-kind bits computer players read
  RV_UNIT_CREW = 71,
  RV_PLANE_SIZE = 73,           // room it takes on an airfield
  RV_UNIT_CARRY_CAPACITY = 83,  // resources carried
  RV_UNIT_TRANSFORM_SOURCE = 89,    // the type it is transformed from
  RV_UNIT_TRANSFORM_COUNT = 90,     // units a transformation into it makes
  RV_UNIT_CLONE_TIME = 91,
  RV_UNIT_TRANSFORM_TIME = 92,      // of a transformation into it
  RV_UNIT_CLONE_BUILDING = 93,      // the copula a clone is made in
  RV_UNIT_TRANSFORM_BUILDING = 94,  // the building a transformation into it runs in
  RV_ROBOT_FLAGS = 99,          // 1 builds; 2 repairs, serves every race
  RV_SUPPLIER_RANGE = 99,       // in cells
  RV_PLANE_MAX_FUEL = 99,
  RV_PLANE_REFUEL_TICKS = 100,
  RV_LASER_UNIT_RANGE = 99,     // of a laser run, in cells
  RV_ROBOT_REPAIR_RANGE = 102,  // in cells
  RV_INFANTRY_MIND = 100,       // mind points at experience level 0
  RV_LASER_UNIT_LOOK = 104,
  RV_HERO_PORTRAIT = 110,
};

// Agents.
enum : int32_t {
  RV_AGENT_HIRE_PRICE = 111,
  RV_AGENT_SURCHARGE = 112,
  RV_AGENT_CONTRACT_TICKS = 113,
  RV_AGENT_SERVICE1 = 114,
  RV_AGENT_SERVICE2 = 115,
  RV_AGENT_REP_HIRED = 116,
  RV_AGENT_REP_PROLONGED = 117,
  RV_AGENT_REP_REFUSED = 118,
  RV_AGENT_REP_DISMISSED = 119,
  RV_AGENT_REP_SENT_AWAY = 120,
  RV_AGENT_REP_VICTORY = 121,
  RV_AGENT_REP_VICTORY_FORMER = 122,
  RV_AGENT_REP_SPECIAL = 123,
  RV_AGENT_MEMORY = 124,
  RV_AGENT_EFFECT0 = 125,  // 20 values, one per agent effect
  RV_AGENT_RACE_MASK_A = 127,
  RV_AGENT_RACE_MASK_B = 129,
  RV_AGENT_AURA = 143,
  RV_AGENT_AURA_RADIUS = 144,
  RV_AGENT_DUTY = 145,
  RV_AGENT_DUTY_ICON_OFF = 146,
  RV_AGENT_DUTY_ICON_ON = 147,
  RV_AGENT_EFFECT_FOOT = 148,
  RV_AGENT_EFFECT_VEHICLE = 149,
  RV_AGENT_PORTRAIT = 150,
  // Eight talking heads of the agent's briefings: offered, hired, time runs
  // out, time out, killed, released, corruption succeeded, failed.
  RV_AGENT_BRIEFINGS = 151,
};

// Buildings.
enum : int32_t {
  BV_KIND = 67,
  BV_ABILITY = 68,
  BV_FRAME = 69,
  BV_GHOST_MODEL = 70,   // model text of a planned site
  BV_HOST_TABLE = 71,
  BV_FLAGS = 72,
  BV_AI_TYPE = 73,          // above 0: the computer players' building type
  BV_MAX_MODULES = 77,
  BV_CREW_TYPE = 78,
  BV_CREW_COUNT = 79,
  BV_CAPACITY = 80,
  BV_CREW_HIT_PERCENT = 81,
  BV_SPREAD = 82,
  BV_WALL_REACH = 83,    // also how far a laser wall post links
  BV_BEAM_EFFECT = 84,
  BV_WALL_SEGMENT = 85,  // the record of a laser wall's segment
  BV_POST_MISSILE = 86,
  BV_POST_RANGE = 87,
  BV_BEAM_DAMAGE = 88,
  BV_BEAM_TEST_TICKS = 94,
  BV_MAX_JOBS = 96,
  BV_AIRFIELD_ROOM = 97,
  BV_EXIT_DISTANCE = 98,
  BV_RESEARCH_LIMIT = 101,
  BV_POWER_OUTPUT = 102,
  BV_RANGE = 103,        // of the power and supply area, in cells
  BV_BOOST = 105,
  BV_POWER_USE = 106,
  BV_STORE0 = 107,
  BV_MINE_RANGE = 111,           // rings of cells searched, less one
  BV_MINE_OBJECT_KINDS = 112,    // kinds taken from resource objects
  BV_MINE_CELL_KINDS = 113,      // kinds taken from resource cells (water surfaces)
  BV_MINE_OBJECT_PERCENT = 114,  // per cent of the harvest percentage per cycle
  BV_MINE_CELL_FACTOR = 115,
  BV_MINE_CYCLE_TICKS = 116,
  BV_DEPOT_LAUNCH_TICKS = 117,   // between an ammunition depot's carriers
  BV_DEPOT_CARRIER = 118,        // the carrier record it launches
  BV_VERTICAL_SPEED = 119,  // settling, lifting off and landing
  BV_UNIT_LIMIT = 110,
  BV_WALL_SPEED = 119,    // a wall cannon's
  BV_TURN_SPEED = 120,
  BV_LAUNCH_MIN = 125,
  BV_LAUNCH_MAX = 126,
  BV_CHARGE_PERCENT = 127,
  BV_TRANSFORM_TABLE = 128,
  BV_COPULA = 129,
  BV_TRANSFORM_TIME = 130,
  BV_UPGRADE_LOOK = 132,
  BV_ATTACK_MARKER_MODEL = 133,  // model text of the marker of an attack on it
  BV_ORDER_MARKER_MODEL = 134,   // of any other order on it
  BV_WORK_EFFECT = 135,
  BV_POWER_EFFECT = 136,
  BV_REST_EFFECT = 137,
  BV_TELEPORT_EFFECT = 137,  // a teleporter's
  BV_ENGINE_EFFECT = 138,    // a building carrier's
};
