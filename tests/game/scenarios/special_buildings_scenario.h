// Special buildings on the demo level, set up for a scenario: at the first tick the first player gets a
// laser wall (two posts, whose beam rises as they link) and a line of wall
// pieces with a wall cannon on its first piece (records "LaserPostN",
// "WallCannonN", "WallN"; placed at once at the first places the rules
// allow around fixed cells). Later ticks send the cannon along the walls to
// the last piece and switch one post off and on again (the beam drops and
// rises). North-west of the wall stand a missile silo ("SiloN", which
// builds its "StrikeMissileN" from tick 2 and launches it west of itself
// as soon as it is ready), a teleporter ("TeleporterN", a tank on its first
// pad, sent east at tick 30) and an armed post ("ArmedPostN"). An
// ammunition depot ("DepotN") comes down in its frame at tick 2 beside a
// tank whose cannon does not regain its shots ("GunnerN"); the tank's shots
// are spent at tick 60 and the depot sends it an ammunition carrier; at
// tick 110 the depot flies five cells east (order 439). The driver
// keeps no state: it finds its buildings in the player's list, so saved
// games go on alike.
#pragma once

#include <cstdint>

class CWorld;
class CPlayer;

// The depot's tank: its shots when spent and now (process figures, not
// game state).
struct CDepotScenario {
  bool bSpent = false;
  int32_t nAmmoSpent = 0;
  int32_t nAmmo = 0;
  int32_t nRefillTick = 0;  // the world tick its shots came back (0: not yet)
};
const CDepotScenario& GetDepotScenario();

// The first player's step of the scenario (from a world hook or a test loop).
void StepSpecialBuildingsScenario(CWorld* world, CPlayer* player);
