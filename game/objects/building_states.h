// Building states (CBuilding::m_nState): 0 idle; the other numbers belong to
// one kind's handler each and never overlap, so a state also says which
// handler runs it.
#pragma once

#include <cstdint>

enum : int32_t {
  BSTATE_IDLE = 0,

  // Frames (kind 15). Construction: 1..3 with the opening and closing
  // animations (record value 68 bit 0x100), else 4 alone.
  BSTATE_FRAME_OPENING = 1,         // the opening animation
  BSTATE_FRAME_PAYING = 2,          // the building is paid for
  BSTATE_FRAME_CLOSING = 3,         // the closing animation, the building hatched
  BSTATE_FRAME_PROGRESS = 4,        // paid for, the animation shows the progress
  BSTATE_FRAME_DELIVERY = 5,        // delivery: descending onto the site
  BSTATE_FRAME_DELIVERY_TOUCH = 6,  // delivery: touching down
  BSTATE_FRAME_TAKE_OFF = 7,        // carrying: the take-off animation
  BSTATE_FRAME_FLYING = 8,          // carrying: climbing and flying to the target
  BSTATE_FRAME_ARRIVING = 9,        // carrying: arrival over the target
  BSTATE_FRAME_DESCENDING = 10,     // carrying: descending
  BSTATE_FRAME_TOUCH_DOWN = 11,     // carrying: touching down
  BSTATE_FRAME_HOVERING = 12,       // the site was blocked: waits for a new target
  BSTATE_FRAME_LIFT_OFF = 13,       // a lift-off sale: the start animation
  BSTATE_FRAME_RISING = 14,         // a lift-off sale: rising
  BSTATE_FRAME_DISMANTLING = 15,    // a dismantling sale: taking the building apart
  BSTATE_FRAME_FOLDING = 16,        // a dismantling sale: folding up, the building gone
  BSTATE_FRAME_FOLDING_AT_ONCE = 17,  // a sale folding up from the start (value 68 bit 0x80)

  // Mines (kind 6).
  BSTATE_MINE_EXTRACTING = 18,  // a source of the harvest mode yielded this cycle
  BSTATE_MINE_WAITING = 19,     // no source of the harvest mode yielded
  BSTATE_MINE_NO_SOURCES = 20,  // no sources at all

  // Special-weapon buildings (kind 10): 0 -> 21 -> 24 (a platform back to 0).
  BSTATE_WEAPON_BUILDING = 21,      // the weapon is paid for and made
  BSTATE_PLATFORM_TO_FLY = 22,      // a platform closes its door, then flies away
  BSTATE_PLATFORM_TO_SELL = 23,     // a platform closes its door, then is sold
  BSTATE_WEAPON_READY = 24,         // the weapon waits for its launch order
  BSTATE_SILO_OPENING = 25,         // the silo opens and the missile climbs out

  // Unit exits (kind 4, halls with their own door).
  BSTATE_EXIT_DRIVING_OUT = 26,  // the door opens for a unit driving out
  BSTATE_EXIT_LEAVING = 27,      // the unit drives off the exit
  BSTATE_EXIT_DOCKING = 28,      // the door opens for a unit docking
  BSTATE_EXIT_ENTERING = 29,     // the docking unit drives in

  // Airfields (production halls with value 72 bit 0x4).
  BSTATE_AIRFIELD_PARKED = 30,     // a plane was parked: the hall's animation settles
  BSTATE_AIRFIELD_LAUNCHING = 31,  // the launch animation, then the plane takes off

  // Wall gates (kind 13); the traffic test answers with the state it wants.
  BSTATE_GATE_OPEN = 32,
  BSTATE_GATE_CLOSING = 33,
  BSTATE_GATE_CLOSED = 34,
  BSTATE_GATE_OPENING = 35,

  // Laser-wall posts (kind 12): a beam missile fired by the post is held.
  BSTATE_POST_BEAM = 36,

  // Wall cannons (kind 16): a move along the walls.
  BSTATE_WALL_CANNON_FOLDING = 37,    // folding before the move
  BSTATE_WALL_CANNON_FOLDED = 38,     // folded, waiting
  BSTATE_WALL_CANNON_MOVING = 39,     // moving along the route
  BSTATE_WALL_CANNON_TURNING = 40,    // turning on the wall
  BSTATE_WALL_CANNON_UNFOLDING = 41,  // unfolding after the move
  BSTATE_WALL_CANNON_UNFOLDED = 42,   // the last unfolding animation

  // Teleporters (kind 17).
  BSTATE_TELEPORTER_CHARGING = 43,
  BSTATE_TELEPORTER_CHARGED = 44,
  BSTATE_TELEPORTING = 45,
};
