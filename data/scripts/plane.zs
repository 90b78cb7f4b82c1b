// The demo plane's round: parked on its airfield's slot it waits until it
// is full, takes off (the slots one after the other) and circles its patrol
// point off the airfield (or flies over the target of an attack order), its
// weapons free; when its fuel runs out it turns
// home with the return flag on, flies down onto its slot, parks there again
// (the airfield takes it in) and refuels; it drops the return flag when it
// takes off (with the flag off a plane cannot stand still, and one parked
// that way flew off its slot and stopped refuelling). A plane
// whose airfield is gone when it runs out of fuel, or while it waits on its
// slot, crashes (one made without an airfield waits).
//
// Its orders (the program ends plain moves at once): stop, attack an
// object, and land at an airfield of its owner (order 57: a click on the
// airfield, or the land button and then the click), which becomes its
// airfield: it flies down onto a slot there, refuels and rearms, and goes
// out again from there when full.
//
// The plane natives by their index names: SetFlightEnabled sets the return
// flag, IsPlaneReady tells full at the airfield (fuel left elsewhere),
// IsPlaneEmpty out of fuel, LandAt parks the plane at an airfield,
// IsAtHomeBase whether it stands at its slot, GetHomeBasePoint gives the
// slot's place and GetHomeBase the airfield. CallState8 is the flight
// request to a point in three dimensions.

const POLL = 5;
const STAGGER = 15;    // ticks between the slots' first take-offs
const REACH = 2560;    // the patrol points lie 10 cells off the airfield
const SPREAD = 1536;   // and six cells apart from that point on each axis

int patrolX;
int patrolY;
int flights;  // take-offs begun
int strikeX;  // the point of an attack order, flown to instead of the patrol point
int strikeY;
int striking;
int airborne;  // 1 from the take-off until it turns home
int based;     // 1 once it belonged to an airfield

entry 3 Start() {
  setstate Parked;
  return 1;
}

entry 4 Finish() {
  return 1;
}

// The slot's quarter of the airfield picks the patrol point and the
// first take-off's delay.
function Quarter(unit base, int x, int y) {
  int q;
  q = 0;
  if (x > base.GetLocationX()) q |= 1;
  if (y > base.GetLocationY()) q |= 2;
  return q;
}

state Parked {
  unit base;
  int x;
  int y;
  int z;
  int q;
  base = owner.GetHomeBase();
  if (base != 0) based = 1;
  if (base == 0 && based) {  // its airfield is gone: nowhere to refuel
    owner.KillObject();
    return POLL;
  }
  if (base == 0 || owner.GetHomeBasePoint(x, y, z) == 0) return POLL * 10;
  if (owner.IsPlaneReady() == 0) return POLL;
  q = Quarter(base, x, y);
  patrolX = base.GetLocationX() + REACH - SPREAD;
  if (q & 1) patrolX = patrolX + 2 * SPREAD;
  patrolY = base.GetLocationY() + REACH - SPREAD;
  if (q & 2) patrolY = patrolY + 2 * SPREAD;
  setstate TakeOff;
  if (flights == 0) return 1 + q * STAGGER;
  return 1;
}

// An attack order sends the plane over its target: at once while it is
// out, else on its next take-off; its weapons fire on their own.
entry 14 Attack(int type, unit target) [title 62 "translateCommandAttack", value 2] {
  if (target == 0 || target.IsLive() == 0) return 0;
  strikeX = target.GetLocationX();
  strikeY = target.GetLocationY();
  striking = 1;
  if (airborne) {
    striking = 0;
    owner.CallMoveToPoint(strikeX, strikeY);
  }
  return 0;
}

// Drops an attack order not flown yet; a plane out on an attack flies back
// to circle its patrol point.
entry 5 Stop(int type) [title 60 "translateCommandStop", value 0] {
  striking = 0;
  if (airborne) owner.CallMoveToPoint(patrolX, patrolY);
  return 0;
}

// The airfield takes the plane (it has room for it and is the owner's);
// the plane turns there with the return flag on and flies down onto its
// slot (Home parks it).
entry 57 LandAtAirfield(int type, unit field) [title 61 "translateCommandLandAtAirfield", value 1] {
  int x;
  int y;
  int z;
  if (field == 0 || field.IsLive() == 0) return 0;
  if (owner.LandAt(field) == 0) return 0;
  based = 1;
  striking = 0;
  airborne = 0;
  owner.SetFlightEnabled(1);
  owner.GetHomeBasePoint(x, y, z);
  owner.CallState8(x, y, z);
  setstate Home;
  return 0;
}

state TakeOff {
  flights += 1;
  airborne = 1;
  owner.SetFlightEnabled(0);
  if (striking) {
    striking = 0;
    owner.CallMoveToPoint(strikeX, strikeY);
  } else {
    owner.CallMoveToPoint(patrolX, patrolY);
  }
  setstate Patrol;
  return POLL;
}

// Circles the patrol point until the fuel is gone.
state Patrol {
  int x;
  int y;
  int z;
  if (owner.IsPlaneEmpty() == 0) return POLL;
  airborne = 0;
  owner.SetFlightEnabled(1);
  owner.GetHomeBasePoint(x, y, z);
  owner.CallState8(x, y, z);
  setstate Home;
  return POLL;
}

// Flies down onto its slot; parked there once the flight has ended. Out of
// fuel with no airfield of its owner left to land on, it comes down.
state Home {
  int x;
  int y;
  int z;
  if (owner.GetHomeBase() == 0) {
    owner.KillObject();
    return POLL;
  }
  if (owner.IsMoving()) return POLL;
  if (owner.IsAtHomeBase() == 0) {
    owner.GetHomeBasePoint(x, y, z);
    owner.CallState8(x, y, z);
    return POLL;
  }
  owner.LandAt(owner.GetHomeBase());
  setstate Parked;
  return POLL;
}
