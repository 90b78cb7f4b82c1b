// Weapon kinds: the flight kind of a missile record (value 16), which is a
// cannon's weapon kind through its ammunition. It chooses how the missile
// flies; kinds 6, 7 and 9 last several ticks with their start at the muzzle.
#pragma once

#include <cstdint>

enum : int32_t {
  WEAPON_INSTANT = 0,    // hits at the target point at once
  WEAPON_STRAIGHT = 1,   // a straight line at constant speed
  WEAPON_ARC = 2,        // an arc in the vertical plane (a silo's climb)
  WEAPON_GUIDED = 3,     // steers toward a moving target
  WEAPON_BALLISTIC = 4,  // a parabola through the target point
  WEAPON_FALLING = 5,    // a bomb falling faster each tick
  WEAPON_BEAM = 6,       // a beam held on the target
  WEAPON_BLAST = 7,      // a blast in a sector ahead after a delay
  WEAPON_DECOY = 8,      // a harmless decoy arc (the decoy launcher)
  WEAPON_INTERCEPT = 9,  // a beam that removes its target (the anti-missile weapon)
};

// A missile record's flags (value 17, RV_MISSILE_FLAGS; a weapon's values
// carry them as CWeaponValues::nFlags). In the objects layer so that the
// damage below the weapons reads them by name.
enum : uint32_t {
  MREC_HITS_OWN = 0x1,
  MREC_SHIELD_DRAIN = 0x80,
  MREC_SHIELD_ONLY = 0x100,  // a hit takes shields only: no hit points, chemicals, electronics or mind
  MREC_LURABLE = 0x200,
  MREC_INTERCEPTABLE = 0x400,
  MREC_CHAINS = 0x800,
  MREC_IGNORES_REDUCTION = 0x1000,
  MREC_NOT_REFLECTABLE = 0x2000,
  MREC_AREA_SEEN = 0x4000,
  MREC_SPARES_ALLIES = 0x8000,
  MREC_HITS_SHOOTER = 0x10000,
};

// What a weapon hits (a cannon record's value 17, RV_CANNON_TARGETS).
enum : uint32_t {
  WEAPON_HITS_GROUND = 0x1,
  WEAPON_HITS_AIR = 0x2,
  WEAPON_MUZZLE_IN_WORLD = 0x4,  // the muzzle effect stays in the world, not on the weapon
  WEAPON_FIRES_STANDING = 0x8,
  // The weapon's animation steps 2, 3 or 4 frames a tick on its first run,
  // and on its second too with WEAPON_ANIM_FAST_BOTH_WAYS.
  WEAPON_ANIM_STEP_2 = 0x10,
  WEAPON_ANIM_STEP_3 = 0x20,
  WEAPON_ANIM_STEP_4 = 0x40,
  WEAPON_ANIM_FAST_BOTH_WAYS = 0x80,
};
