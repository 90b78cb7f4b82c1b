// Order entries of the demo units. The unit's order intake calls entry N
// for order type N with the order type first and the order's arguments
// after it. An entry returns nonzero while the order goes on and 0 when it
// is done at once. The descriptor of each entry is its command button: the
// title's text key, the icon as the title's value (a style of the interface
// scheme, 60..64 the order icons), the panel position as the entry value.

const ORDER_STOP = 5;
const ORDER_MOVE = 6;
const ORDER_MOVE_ATTACK = 16;  // computer players' platoons: no button
const ORDER_ATTACK = 14;
const ORDER_GUARD = 94;    // the first user order with a target object
const ORDER_PATROL = 104;  // the first user order with a point
const ORDER_STEER = 10;    // driven from the first-person view

// Map units of one cell; orders carry points in map units.
const CELL = 256;

int order;           // the order being carried out, 0 when idle
int targetX, targetY;
int patrolX, patrolY;    // the far end of the patrol
int homeX, homeY;        // where the last move or patrol started
int legs;                // patrol legs walked
int steerSector;         // the eighth of a turn the steering drives to
int driving;             // 1 once Moving has waited for the drive
unit[] targets;          // element 0: the object to attack or guard
int fireMode;            // the firing setting (entry 19's choice)
string lastOrder;

entry 0 Create() {
  targets.Create(1);
  lastOrder = "none";
}

// Right after the script was given to the unit, and right before it is taken.
entry 3 Start() {
  setstate Idle;
  return 1;
}

entry 4 Finish() {
  order = 0;
  targets.RemoveAll();
  targets.SetSize(1);
  return 1;
}

entry 5 Stop(int type) [title 60 "translateCommandStop", value 0] {
  // A soldier's own attack ends too (request 21).
  if (order == ORDER_ATTACK && owner.IsInfantry()) owner.CallAction21();
  order = 0;
  lastOrder.Set("stop");
  setstate Idle;
  return 0;
}

entry 6 Move(int type, int x, int y) [title 61 "translateCommandMove", value 1] {
  if (x < 0 || y < 0) return 0;
  order = ORDER_MOVE;
  homeX = owner.GetLocationX();
  homeY = owner.GetLocationY();
  targetX = x;
  targetY = y;
  lastOrder.Format2("move %d %d", x / CELL, y / CELL);
  driving = 0;
  owner.CallMoveToPoint(x, y);
  setstate Moving;
  return 1;
}

// A move on which the weapons fire at what comes into reach on their own.
entry 16 MoveAttack(int type, int x, int y) {
  if (x < 0 || y < 0) return 0;
  order = ORDER_MOVE_ATTACK;
  homeX = owner.GetLocationX();
  homeY = owner.GetLocationY();
  targetX = x;
  targetY = y;
  lastOrder.Format2("move-attack %d %d", x / CELL, y / CELL);
  driving = 0;
  owner.CallMoveToPoint(x, y);
  setstate Moving;
  return 1;
}

// The weapons take the target; Attacking closes in while it lives.
entry 14 Attack(int type, unit target) [title 62 "translateCommandAttack", value 2] {
  if (target == 0 || target.IsLive() == 0) return 0;
  order = ORDER_ATTACK;
  targets.SetAt(0, target);
  lastOrder.Set("attack");
  owner.SetWeaponsTarget(target, 0, 0);
  setstate Attacking;
  return 1;
}

// Guarding keeps near the guarded unit while it lives. The command button
// gives the order at once, without a target: the unit then guards its own
// place, halting where it is and staying there (its weapons take what comes
// into reach) until the next order.
entry 94 Guard(int type, unit target) [title 63 "translateCommandGuard", value 3] {
  if (target == 0) {
    target = owner;
    owner.CallMoveToPoint(owner.GetLocationX(), owner.GetLocationY());
  }
  if (target == 0 || target.IsLive() == 0) return 0;
  order = ORDER_GUARD;
  targets.SetAt(0, target);
  lastOrder.Set("guard");
  setstate Guarding;
  return 1;
}

// Drives to the far end, then back to where the patrol started, and so on.
// The command button gives the order at once, without a point (0, 0): the
// far end is then where the last move started, so the unit patrols the way
// it came.
entry 104 Patrol(int type, int x, int y) [title 64 "translateCommandPatrol", value 4] {
  if (x == 0 && y == 0) {
    x = homeX;
    y = homeY;
  }
  if (x < 0 || y < 0 || (x == 0 && y == 0)) return 0;
  order = ORDER_PATROL;
  homeX = owner.GetLocationX();
  homeY = owner.GetLocationY();
  targetX = x;
  targetY = y;
  patrolX = homeX;
  patrolY = homeY;
  legs = 0;
  lastOrder.Format2("patrol %d %d", x / CELL, y / CELL);
  driving = 0;
  owner.CallMoveToPoint(x, y);
  setstate Patrolling;
  return 1;
}

// The firing setting, which the unit constructor presets per design:
// 0 fire at will, 1 return fire, 2 hold fire. The unit keeps it. A
// negative value (the button) steps to the next setting.
entry 19 FireMode(int type, int mode)
    [current fireMode, choice 65 "translateFireAtWill", choice 66 "translateReturnFire",
     choice 67 "translateHoldFire", title 65 "translateFireMode", value 5] {
  if (mode < 0) mode = (fireMode + 1) % 3;
  if (mode >= 0 && mode < 3) fireMode = mode;
  lastOrder.Format1("fire mode %d", fireMode);
  return 0;
}

// Direct steering from the first-person view (hidden entries: no command
// buttons): the order comes every tick
// while a key is held; the unit drives six cells towards its direction (to
// the nearest eighth of a turn; 0 is +y, 64 +x) and takes a new goal when
// the direction changed, the drive ended or the goal is two cells near.
entry 10 SteerDirect(int type, int x, int y, int dir) [flags 2] {
  int sector;
  int dx;
  int dy;
  sector = ((dir + 16) / 32) % 8;
  dx = (x - targetX) / CELL;
  dy = (y - targetY) / CELL;
  if (order == ORDER_STEER && sector == steerSector && owner.IsMoving() != 0 && dx * dx + dy * dy > 4) return 1;
  dx = 0;
  dy = 0;
  if (sector == 7 || sector == 0 || sector == 1) dy = 1;
  if (sector == 3 || sector == 4 || sector == 5) dy = -1;
  if (sector >= 1 && sector <= 3) dx = 1;
  if (sector >= 5 && sector <= 7) dx = -1;
  order = ORDER_STEER;
  steerSector = sector;
  targetX = x + dx * 6 * CELL;
  targetY = y + dy * 6 * CELL;
  lastOrder.Set("steer");
  owner.CallMoveToPoint(targetX, targetY);
  return 1;
}

// Turning on the spot to a direction.
entry 11 TurnDirect(int type, int dir) [flags 2] {
  owner.CallMoveToPoint(owner.GetLocationX(), owner.GetLocationY(), dir);
  return 0;
}

// The steering keys were let go: the unit halts where it is.
entry 12 StopDirect(int type) [flags 2] {
  order = 0;
  steerSector = -1;
  lastOrder.Set("stop");
  owner.CallMoveToPoint(owner.GetLocationX(), owner.GetLocationY());
  setstate Idle;
  return 0;
}
