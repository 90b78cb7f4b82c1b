// Columns of parameter records: the values a class reads by fixed index.
// A class's own values follow its parent's (see record_kinds.h), so one
// index means different things in records of unrelated classes.
#pragma once

#include <cstdint>

// Every object record.
enum : int32_t {
  RV_CLASS_ID = 0,
  RV_MODEL = 1,             // model text
  RV_OBJECT_FLAGS = 2,      // RECORD_FLAG_* (game/objects/record_flags.h)
  RV_ICON_ANIMATION = 3,
  RV_LINKED_RECORD = 4,     // the first of the records GetLinkedParam reads
  RV_SOUND_SET = 5,         // 0 none
  RV_STOREABLE_MODE = 6,    // low byte terrain alignment; 0x1000 cloaked, 0x2000 concealed
  RV_STOREABLE_MAX_HP = 7,
  RV_STOREABLE_DAMAGE_EFFECT = 13,  // shown below half the hit points
  RV_STOREABLE_EFFECT = 14, // destruction effect; an artefact's use effect
  RV_STOREABLE_MAP_MARKER = 15,     // map-marker kind, negative none
};

// Experience-level records (a race's level table).
enum : int32_t {
  RV_LEVEL_POINTS = 0,  // experience points the level needs (16 bits)
  RV_LEVEL_HP_BONUS = 1,         // per cent more hit points (a soldier's own, or its vehicle's as crew)
  RV_LEVEL_MIND_BONUS = 2,       // per cent more mind
  RV_LEVEL_INVENTORY_BONUS = 3,  // a hero's extra inventory places
  RV_LEVEL_DAMAGE_BONUS0 = 4,  // .. 15: two sets of six per-cent bonuses, one per damage type
};

// Portrait records (an agent's or hero's talking head).
enum : int32_t {
  RV_PORTRAIT_PICTURE = 0,  // text
  RV_PORTRAIT_FLAGS = 1,    // 0x20 the picture's variant
  RV_PORTRAIT_ANIMATION = 2,
  RV_PORTRAIT_FACE_FIRST0 = 3,  // .. 10: four face animations, first and last frame each
  RV_PORTRAIT_FACE_LAST0 = 4,
};

// Effects (dynamic objects).
enum : int32_t {
  RV_EFFECT_LIFETIME = 16,  // ticks
  RV_EFFECT_NEXT = 17,      // successor effect or missile, 0 none
};

// Passive objects, rolling ones and deposits.
enum : int32_t {
  RV_PASSIVE_FLAGS = 16,
  RV_PASSIVE_DAY_SOUND = 17,    // seconds of sound, then of pause
  RV_PASSIVE_DAY_PAUSE = 18,
  RV_PASSIVE_NIGHT_SOUND = 19,
  RV_PASSIVE_NIGHT_PAUSE = 20,
  RV_PASSIVE_EFFECT = 21,       // 0 none; a rolling object's roll effect
  RV_DEPOSIT_KIND = 22,         // resource kind 0..2
  RV_DEPOSIT_FLAGS = 23,        // 0x1 disappears when empty
  RV_DEPOSIT_AMOUNT = 24,
  RV_DEPOSIT_TAKE_PERCENT = 25,
  RV_DEPOSIT_APPROACH = 26,     // approach class of harvesters
  RV_DEPOSIT_STAGE_EFFECT = 27, // 0 none
};

// Animation records (an object's linked record).
enum : int32_t {
  // A unit's table holds animation N's first and last frame at
  // RV_ANIMATION_START + 2N and RV_ANIMATION_END + 2N.
  RV_ANIMATION_START = 0,
  RV_ANIMATION_END = 1,
  // Of the record two after a weapon's linked record: the animation its
  // barrel points are taken in; value 2 where value 8 is 0.
  RV_BARREL_POSE_ANIMATION = 8,
  RV_BARREL_POSE_ANIMATION_DEFAULT = 2,
};

// Mounted parts, cannons and equipment.
enum : int32_t {
  RV_PART_KINDS = 6,            // matched against the bearer's RV_ACTIVE_PART_KINDS
  RV_PART_SLOT_MASK = 7,        // matched against a chassis slot's mask
  RV_CANNON_AIM_TOLERANCE = 8,
  RV_PART_UPGRADE_MASK = 8,
  RV_PART_NOT_OFFERED = 9,
  RV_PART_KIND = 9,             // the unit designer's list of the part (PART_KIND_*): 0 a weapon
  RV_EQUIPMENT_KIND = 9,        // 1 engine, 2 armour (equipment 0x49)
  RV_PART_ICON_FRAME = 10,
  RV_CANNON_TURRET_LINK = 10,   // parts of one owner with one value share their direction
  RV_EQUIPMENT_ABILITY = 12,    // added to the bearer's RV_UNIT_ABILITY
  RV_PART_COST0 = 11,           // .. 13, one per resource
  RV_PART_PRICE = 14,
  RV_EQUIPMENT_FLIGHT_EFFECT = 14,  // a soldier's flight effect when it has none of its own
  RV_PART_SHOWN_AS = 16,        // the record an inventory shows instead (the artefact it came from)
  RV_CANNON_TARGETS = 17,       // WEAPON_HITS_* ... (game/objects/weapon_kinds.h)
  RV_EQUIPMENT_FLAGS = 17,      // of 0x29 equipment: 0x4 shows a range, 0x200 active
  RV_EQUIPMENT_MOVE_ANIMATION = 17,  // of 0x49 equipment: the bearer's moving animation
  RV_EQUIPMENT_RADIUS = 18,     // an area equipment's, in cells
  RV_EQUIPMENT_SHOWN_RANGE = 19,     // of 0x29 equipment with flag 0x4
  RV_AREA_REGEN_LEVEL = 20,     // levels an area equipment gives
  RV_AREA_SHIELD_LEVEL = 21,
  RV_AREA_DISPERSE_LEVEL = 22,
  RV_EQUIPMENT_HP_REGEN_TICKS = 18,  // 0x49 equipment: the smallest positive period wins
  RV_EQUIPMENT_HP_REGEN = 19,        // added
  RV_EQUIPMENT_ARMOUR0 = 20,    // .. 22, added to the bearer's RV_ACTIVE_ARMOUR0 ..
  RV_EQUIPMENT_SHIELD = 23,
  RV_EQUIPMENT_SHIELD_TICKS = 24,
  RV_EQUIPMENT_SHIELD_REGEN = 25,
  RV_EQUIPMENT_ELECTRONICS = 26,
  RV_EQUIPMENT_ELECTRONICS_TICKS = 27,
  RV_EQUIPMENT_ELECTRONICS_REGEN = 28,
  RV_EQUIPMENT_REFLECT = 29,
  RV_EQUIPMENT_REFLECT_TICKS = 30,
  RV_EQUIPMENT_REFLECT_REGEN = 31,
  RV_EQUIPMENT_SPEED0 = 32,     // .. 35, added to the bearer's RV_UNIT_GROUND_SPEED ..
  RV_EQUIPMENT_AIR_SPEED = 33,
  RV_EQUIPMENT_SIGHT = 36,      // the largest over all equipment is added
  RV_EQUIPMENT_ENGINE_EFFECT = 38,
  RV_EQUIPMENT_TIMED_EFFECT = 40,
  RV_EQUIPMENT_EFFECT_TICKS = 41,
  RV_CANNON_PRIORITIES = 18,    // target priority word
  RV_CANNON_MISSILE = 19,
  RV_CANNON_AMMO = 20,          // rounds
  RV_CANNON_AMMO_TICKS = 21,    // to regain one round; 0 or less: needs resupply
  RV_CANNON_PERCENT = 22,       // in the normal mode
  RV_CANNON_ALTERNATE_PERCENT = 23,
  RV_CANNON_RELOAD = 24,        // ticks between salvos in the normal mode
  RV_CANNON_ALTERNATE_RELOAD = 25,
  RV_CANNON_BARRELS = 26,
  RV_CANNON_FIRE_MODE = 27,     // 0 one barrel a salvo, 1 half of them in turn, 2 all
  RV_CANNON_MIN_RANGE = 28,     // in cells
  RV_CANNON_RANGE = 29,         // in cells
  RV_CANNON_MIN_ELEVATION = 30, // signed 8-bit angles
  RV_CANNON_MAX_ELEVATION = 31,
  RV_CANNON_ELEVATION_TOLERANCE = 32,
  RV_CANNON_TURN_TOLERANCE = 33,
  RV_CANNON_TURN_SPEED = 34,    // steps a tick
  RV_CANNON_ELEVATION_SPEED = 35,
  RV_CANNON_SUB_MIN_TURN = 36,  // .. 38 of a weapon mounted on it: lowest, rest, highest turn
  RV_CANNON_SUB_REST_TURN = 37,
  RV_CANNON_SUB_MAX_TURN = 38,
  RV_EQUIPMENT_MOVEMENT = 37,   // 2: its bearer flies
  RV_CANNON_SEARCH_TICKS = 39,  // of decoy launchers and anti-missile weapons
  RV_DECOY_CHARGE_TICKS = 40,   // low 16 bits, before the first decoy
  RV_DECOY_MIN_SALVOS = 41,     // per engagement
  RV_DECOY_CHANCE = 42,         // per cent that a decoy lures a listed missile
  RV_DECOY_MOST_MISSILES = 43,  // listed, and lured by one decoy
  RV_CANNON_MUZZLE_EFFECT = 44,
};

// Missiles.
enum : int32_t {
  RV_MISSILE_KIND = 16,
  RV_MISSILE_FLAGS = 17,
  RV_MISSILE_DAMAGE0 = 18,          // .. 23: damage types 1..6
  RV_MISSILE_RANGE0 = 24,           // .. 29: area radius of each damage value, in cells (0 or less: none)
  RV_MISSILE_SHIELD_PERCENT = 30,
  RV_MISSILE_INFANTRY_PERCENT = 31,
  RV_MISSILE_BUILDING_PERCENT = 32,
  RV_MISSILE_CHEMICAL_TICKS = 33,
  RV_MISSILE_HIT_BLOCK = 34,        // the values from here go to the target's hit
  RV_MISSILE_STUN_TICKS = 37,       // of a land unit it hits
  RV_MISSILE_AREA_RADIUS = 38,      // in cells; only raises the largest radius
  RV_MISSILE_DRAIN_RADIUS = 39,     // in cells
  RV_MISSILE_SPEED = 40,            // map units a tick
  RV_MISSILE_BLAST_ANGLE = 41,      // half-angle of a blast's sector, 128 none
  RV_MISSILE_TURN_RADIUS = 42,      // of guided flight, map units
  RV_MISSILE_DURATION = 43,         // ticks of beams, blasts and kind 9
  RV_MISSILE_CHAIN_AGE = 44,        // beam age at which a chain jumps
  RV_MISSILE_CHAIN_RADIUS = 45,     // in cells
  RV_MISSILE_CHAIN_PERCENT = 46,    // of the damage passed on at a jump
  RV_MISSILE_CHAIN_JUMPS = 47,
  RV_MISSILE_SHIELD_EFFECT = 50,    // shown where a hit lands on a shield
  RV_MISSILE_START_DELAY = 51,      // ticks, of a missile that explodes where it was made
  RV_MISSILE_CLASSIC_DAMAGE = 19,
  RV_MISSILE_CHEMICAL_DAMAGE = 20,
  RV_MISSILE_LASER_DAMAGE = 21,
  RV_MISSILE_MIND_DAMAGE = 23,      // damage type 6
  RV_MISSILE_OBJECT_HIT_EFFECT = 48,  // impact effect where it hits an object
  RV_MISSILE_GROUND_HIT_EFFECT = 49,  // where it hits nothing
  RV_MISSILE_COST0 = 52,        // .. 54, one per resource
  RV_MISSILE_BUILD_TIME = 55,   // of a silo's missile
};

// Artefacts and mines.
enum : int32_t {
  RV_ARTEFACT_FLAGS = 22,
  RV_ARTEFACT_PLACES = 23,      // inventory places it takes
  RV_WEAPON_ARTEFACT_PART = 24,
  RV_MINE_PLACES = 22,
  RV_MINE_FLAGS = 23,           // 0x1 remote-controlled
  RV_MINE_MISSILE = 24,         // 0: it cannot explode
  RV_MINE_TIMER = 25,           // above 0: a time mine
};

// Active objects, units and their kinds.
enum : int32_t {
  RV_ACTIVE_HP_REGEN_TICKS = 8,
  RV_ACTIVE_HP_REGEN = 9,       // hit points every RV_ACTIVE_HP_REGEN_TICKS
  RV_ACTIVE_ARMOUR0 = 10,       // .. 12: classic, laser, chemical
  RV_ACTIVE_TALK_PACK = 16,
  RV_ACTIVE_SIGHT = 17,
  RV_ACTIVE_SHIELD = 18,
  RV_ACTIVE_SHIELD_TICKS = 19,
  RV_ACTIVE_SHIELD_REGEN = 20,
  RV_ACTIVE_ELECTRONICS = 21,
  RV_ACTIVE_ELECTRONICS_TICKS = 22,
  RV_ACTIVE_ELECTRONICS_REGEN = 23,
  RV_ACTIVE_PART_KINDS = 24,    // part kinds it accepts
  RV_ACTIVE_SLOT_MASK0 = 25,    // .. 34, one mask per mounting slot
  RV_ACTIVE_MOUNT_MIN_TURN0 = 35,   // .. 46: mounts 0..3, lowest, rest and highest turn each (low 16 bits)
  RV_ACTIVE_MOUNT_REST_TURN0 = 36,
  RV_ACTIVE_MOUNT_MAX_TURN0 = 37,
  RV_ACTIVE_WEAPON = 47,
  RV_ACTIVE_DEFAULT_PART0 = 47,     // .. 60: seven (part, sub-part) pairs; the first part is the weapon
  RV_ACTIVE_DEFAULT_SUB_PART0 = 48,
  RV_ACTIVE_COST0 = 61,         // .. 63, one per resource
  RV_ACTIVE_PRICE = 64,
  RV_ACTIVE_BUILD_TIME = 65,
  RV_ACTIVE_KILL_POINTS = 66,   // experience its killer gains
  RV_UNIT_FLAGS = 67,           // UNIT_FLAG_* (unit_flags.h)
  RV_CARRIER_SPEED = 67,        // an ammunition carrier's flight speed and turn rate
  RV_CARRIER_TURN = 68,
  RV_UNIT_ABILITY = 68,         // 0x1 ground, 0x2 flies, 0x4 plane
  RV_UNIT_AI_KINDS = 69,        // the unit-kind bits computer players read
  RV_UNIT_KIND_BITS2 = 70,      // a second word of kind bits (the scripts' GetTypeFlags2)
  RV_UNIT_CREW = 71,
  RV_UNIT_CREW_MASK = 72,       // a vehicle's; 0 takes any crew
  RV_SOLDIER_CREW_BITS = 72,    // matched against a vehicle's RV_UNIT_CREW_MASK
  RV_PLANE_SIZE = 73,           // room it takes on an airfield
  RV_UNIT_ENTRENCH_ARMOUR = 74, // per cent of the missing armour while entrenched
  RV_UNIT_ENGINE_EFFECT = 75,
  RV_UNIT_TRAIL = 76,           // track marks: kind (0 or more), width, ticks between points
  RV_UNIT_TRAIL_WIDTH = 77,
  RV_UNIT_TRAIL_TICKS = 78,
  RV_UNIT_GROUND_SPEED = 79,
  RV_UNIT_AIR_SPEED = 80,
  RV_UNIT_GROUND_TURN = 81,
  RV_UNIT_AIR_TURN = 82,
  RV_UNIT_CARRY_CAPACITY = 83,  // resources carried
  RV_UNIT_RESOURCE_KIND = 84,   // bit number
  RV_UNIT_RESOURCE_RANGE = 85,
  RV_UNIT_RESOURCE_STEP = 86,   // amount a step
  RV_UNIT_WATER_PERCENT = 87,
  RV_UNIT_GATHER_TICKS = 88,
  RV_UNIT_TRANSFORM_SOURCE = 89,    // the type it is transformed from
  RV_UNIT_TRANSFORM_COUNT = 90,     // units a transformation into it makes
  RV_UNIT_CLONE_TIME = 91,
  RV_UNIT_TRANSFORM_TIME = 92,      // of a transformation into it
  RV_UNIT_CLONE_BUILDING = 93,      // the copula a clone is made in
  RV_UNIT_TRANSFORM_BUILDING = 94,  // the building a transformation into it runs in
  RV_UNIT_CLONE_ICON = 95,
  RV_UNIT_TRANSFORM_ICON = 96,      // of the button of a transformation into it
  RV_ROBOT_FLAGS = 99,          // 1 builds; 2 repairs, serves every race
  RV_ROBOT_REPAIR_TICKS = 100,
  RV_ROBOT_REPAIR_STEP = 101,   // hit points a step
  RV_ROBOT_REPAIR_RANGE = 102,  // in cells
  RV_SUPPLIER_RANGE = 99,       // in cells
  RV_SUPPLIER_REFILL_RANGE = 100,
  RV_PLANE_MAX_FUEL = 99,
  RV_PLANE_REFUEL_TICKS = 100,
  RV_BOMB_LIFETIME = 99,        // ticks
  RV_BOMB_MISSILE = 100,        // its explosion, 0 none
  RV_TRANSPORTER_CAPACITY = 99,
  RV_HARVESTER_FLAGS = 99,      // 0x1 hold, 0x10 draws liquids from the shore
  RV_HARVESTER_DEPOSIT_KINDS = 100,
  RV_HARVESTER_LIQUID_KINDS = 101,
  RV_HARVESTER_LOAD = 102,      // a step, before the owner's harvest rate
  RV_HARVESTER_LIQUID_FACTOR = 103,
  RV_HARVESTER_LOAD_TICKS = 104,
  RV_HARVESTER_POINT_APPROACH = 108,  // low byte; 105 .. 108 by approach class
  RV_HARVESTER_DRAW_HEIGHT = 109,     // above the surface while drawing liquids
  RV_HARVESTER_HOLD = 110,
  RV_HARVESTER_UNLOAD = 111,    // a step, before the harvest rate
  RV_HARVESTER_UNLOAD_TICKS = 112,
  RV_HARVESTER_STORE0 = 113,    // .. 115, storage for each resource kind
  RV_LASER_UNIT_RANGE = 99,     // of a laser run, in cells
  RV_LASER_UNIT_CHARGE = 100,   // capacity before the owner's percentage
  RV_LASER_UNIT_EFFECT = 101,   // of the run, 0 none
  RV_LASER_UNIT_RUN_SPEED = 102,
  RV_LASER_UNIT_WIDTH = 103,    // of the run's path, map units
  RV_LASER_UNIT_LOOK = 104,
  RV_SOLDIER_FLAGS = 99,        // 0x1 drives, 0x2 enters buildings, 0x4 fights its way in, transportable
  RV_INFANTRY_MIND = 100,       // mind points at experience level 0
  RV_INFANTRY_MIND_TICKS = 101,
  RV_INFANTRY_MIND_REGEN = 102, // mind points a period
  RV_INFANTRY_CAPTURE = 103,    // the most capture strength
  RV_INFANTRY_CRAWL_ARMOUR = 104,  // per cent of the missing armour while crawling
  RV_INFANTRY_FLIGHT_EFFECT = 105,
  RV_INFANTRY_CRAWL_SPEED = 106,   // in place of RV_UNIT_GROUND_SPEED while crawling
  RV_INFANTRY_CRAWL_TURN = 107,    // in place of RV_UNIT_GROUND_TURN
  RV_HERO_FLAGS = 108,          // 0x1 lays mines
  RV_HERO_INVENTORY = 109,      // places, before the level's bonus
  RV_HERO_PORTRAIT = 110,
  RV_HACKER_FLAGS = 99,         // 0x10 spreads its repairs
  RV_HACKER_REACH = 108,        // in cells
  RV_HACKER_TICKS = 109,        // a work step's
  RV_HACKER_DRAIN = 110,        // electronics taken from an enemy a step
  RV_HACKER_RESTORE = 111,      // given to an own unit a step, 0 does not repair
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
  BV_KIND_BITS0 = 74,       // .. 76: three words of kind bits (the scripts' GetTypeFlags .. GetTypeFlags3)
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
  BV_ANNOUNCE_VARIANT = 95, // of the announcements of its attack and destruction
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
  BV_SPECIAL_WEAPON0 = 121,  // .. 124: the weapon records a special-weapon building offers, 0 none
  BV_LAUNCH_MIN = 125,
  BV_LAUNCH_MAX = 126,
  BV_CHARGE_PERCENT = 127,
  BV_TRANSFORM_TABLE = 128,
  BV_COPULA = 129,
  BV_TRANSFORM_TIME = 130,
  BV_TRANSFORM_ICON = 131,  // of the button of a transformation into it
  BV_UPGRADE_LOOK = 132,
  BV_ATTACK_MARKER_MODEL = 133,  // model text of the marker of an attack on it
  BV_ORDER_MARKER_MODEL = 134,   // of any other order on it
  BV_WORK_EFFECT = 135,
  BV_POWER_EFFECT = 136,
  BV_REST_EFFECT = 137,
  BV_TELEPORT_EFFECT = 137,  // a teleporter's
  BV_ENGINE_EFFECT = 138,    // a building carrier's
};
