// Request kinds and state numbers of units. A script function posts a
// request into one of the unit's two request blocks; the unit takes it and
// runs it as a state (0 idle) until its step ends it. Every unit has 1..13
// and 0..20; the derived kinds add their own above, each number one meaning.
#pragma once

#include <cstdint>

// Request kinds (0: the block is empty).
enum : int32_t {
  // Every unit.
  REQUEST_MOVE = 1,
  REQUEST_STOP = 2,
  REQUEST_TURN = 3,
  REQUEST_ENTER = 4,
  REQUEST_LAND = 5,
  REQUEST_HEIGHT = 6,
  REQUEST_RISE = 7,
  REQUEST_FLY = 8,
  REQUEST_ENTRENCH = 9,
  REQUEST_LEAVE_ENTRENCHMENT = 10,
  REQUEST_CREW_EXIT = 11,
  REQUEST_CLONE = 12,
  REQUEST_TRANSFORM = 13,
  // Soldiers.
  REQUEST_LIE_DOWN = 14,
  REQUEST_GET_UP = 15,
  REQUEST_TAKE_OFF = 16,
  REQUEST_GET_UP_TAKE_OFF = 17,
  REQUEST_INFANTRY_LAND = 18,
  REQUEST_ATTACK_OBJECT = 19,
  REQUEST_ATTACK_POINT = 20,
  REQUEST_STOP_ATTACK = 21,
  REQUEST_ENTER_OBJECT = 22,
  // Build robots.
  REQUEST_START_BUILDING = 23,
  REQUEST_CANCEL_BUILDING = 24,
  REQUEST_REPAIR = 25,
  // Harvesters.
  REQUEST_LOAD_DEPOSIT = 26,
  REQUEST_LOAD_LIQUID = 27,
  REQUEST_STOP_LOADING = 28,
  REQUEST_UNLOAD = 29,
  // Hackers, laser units, transporters, soldiers with mines.
  REQUEST_HACK = 30,
  REQUEST_LASER_RUN = 31,
  REQUEST_UNLOAD_ALL = 32,
  REQUEST_UNLOAD_ONE = 33,
  REQUEST_PUT_MINE = 34,
  REQUEST_PICK_UP_MINE = 35,
};

// States (the unit's state number).
enum : int32_t {
  // Every unit.
  STATE_IDLE = 0,
  STATE_MOVING = 1,
  STATE_TURNING = 2,
  STATE_LANDING = 3,
  STATE_LANDED_ANIMATION = 4,
  STATE_TAKE_OFF = 5,
  STATE_HEIGHT = 6,
  STATE_ENTRENCHING = 7,
  STATE_LEAVING_ENTRENCHMENT = 8,
  STATE_CREW_LEAVING = 9,
  STATE_ENTERING_CLONING = 10,         // driving into the cloning building
  STATE_CLONING = 11,                  // inside it: the building drives
  STATE_CLONING_DONE = 12,             // inside it, the clone made
  STATE_LEAVING_CLONING = 13,          // driving out after cloning
  STATE_ENTERING_TRANSFORMATION = 14,  // driving into the transformation building
  STATE_TRANSFORMING = 15,             // inside it: the building drives
  STATE_TRANSFORMATION_DONE = 16,      // inside it, transformed
  STATE_LEAVING_TRANSFORMATION = 17,   // driving out after a transformation
  STATE_FLY_OFF = 18,                  // flying away from the building that launched it
  STATE_ENTER_APPROACH = 19,           // entering an object (derived units): on the way
  STATE_ENTER_STEP = 20,               // entering an object: the step StepEntering runs
  STATE_LAST_OF_UNIT = 20,
  // Soldiers.
  STATE_LYING_DOWN = 21,
  STATE_GETTING_UP = 22,
  STATE_TAKING_OFF = 23,
  STATE_GET_UP_TO_TAKE_OFF = 24,
  STATE_INFANTRY_LANDING = 25,
  STATE_AIMING = 26,
  STATE_ATTACKING = 27,
  STATE_FIRING = 28,
  STATE_ATTACK_END = 29,
  STATE_ENTERING_OBJECT = 30,
  // Build robots.
  STATE_BUILD_START = 31,
  STATE_BUILDING = 32,
  STATE_BUILD_FINISH = 33,
  STATE_REPAIRING = 34,
  // Harvesters.
  STATE_LOAD_BEGIN = 35,
  STATE_LOADING = 36,
  STATE_LOAD_END = 37,
  STATE_UNLOAD_BEGIN = 38,
  STATE_UNLOADING = 39,
  STATE_UNLOAD_END = 40,
  // Hackers, laser units, transporters.
  STATE_HACK_START = 41,
  STATE_HACKING = 42,
  STATE_HACK_END = 43,
  STATE_LASER_RUN = 44,
  STATE_UNLOADING_ALL = 45,
  STATE_UNLOADING_ONE = 46,
  // Soldiers with mines.
  STATE_MINE_BEND = 47,
  STATE_MINE_LAID = 48,
  STATE_MINE_STAND = 49,
  STATE_PICK_BEND = 50,
  STATE_PICK_TAKE = 51,
  STATE_PICK_STAND = 52,
};
