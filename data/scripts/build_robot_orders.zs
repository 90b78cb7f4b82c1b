// Build robots' own orders: putting up a building at a site (order 44, given
// by the placement from the robot's buildings list and by the computer
// players) and repairing an own damaged object (order 45, a click on it).
// Neither has a button. The robot drives beside the site or its target and
// works there; the unit wakes the script when a drive or the work ends. A
// repair ends as soon as its target is gone, whole or no longer its owner's,
// the drive towards it included.
// Idle, a robot that repairs takes the nearest damaged object of its owner
// in its repair range as work of its own, without an order.

const ORDER_BUILD = 44;
const ORDER_REPAIR = 45;
const WORK_POLL = 10;    // ticks between looks at the work (or the repair drive) under way
const DRIVE_WAIT = 300;  // building: the drive's end wakes the script sooner
const APPROACHES = 8;    // drives that end away from the place before the robot gives up
const LOOK_AGAIN = 16;   // ticks between an idle robot's looks for damaged objects

int approaches;  // drives begun towards the site or the target
int working;     // 1 once the robot was told to start its work
int tending;     // 1 while it repairs what it found itself (no order)

entry 44 Build(int type, int x, int y, int dir, int building) {
  if (x < 0 || y < 0 || building == 0 || owner.HasBuildAbility() == 0) return 0;
  order = ORDER_BUILD;
  tending = 0;
  lastOrder.Format2("build %d %d", x / CELL, y / CELL);
  owner.SetBuildTarget(x, y, dir, building);
  approaches = 0;
  working = 0;
  setstate Building;
  return 1;
}

entry 45 Repair(int type, unit target) {
  if (target == 0 || owner.CanRepair(target) == 0) return 0;
  order = ORDER_REPAIR;
  tending = 0;
  targets.SetAt(0, target);
  owner.SetRepairTarget(target);
  lastOrder.Set("repair");
  approaches = 0;
  working = 0;
  setstate Repairing;
  return 1;
}

// Ends the robot's work (and the order it carried out), halts a drive under
// way and forgets its claim on the repair target.
function EndWork() {
  unit none;
  if (owner.IsMoving()) owner.CallState2();
  owner.SetRepairTarget(none);
  if (tending == 0) owner.CommandFinished(0);
  tending = 0;
  setstate Idle;
  return 0;
}

// The nearest damaged object of the owner within the repair range becomes
// the idle robot's work (an order given meanwhile takes over); the ticks
// until it looks again otherwise.
function LookForRepairs() {
  unit t;
  tending = 0;
  if (owner.HasRepairAbility() == 0) return 30;
  t = owner.FindObjectToRepair(owner.GetLocationX(), owner.GetLocationY());
  if (t == 0) return LOOK_AGAIN;
  order = ORDER_REPAIR;
  tending = 1;
  targets.SetAt(0, t);
  owner.SetRepairTarget(t);
  lastOrder.Set("tend");
  approaches = 0;
  working = 0;
  setstate Repairing;
  return 0;
}

// Drives beside the site, starts building there and ends the order when the
// building (or its frame) stands or the place was refused.
state Building {
  int x;
  int y;
  int z;
  if (order != ORDER_BUILD) {
    setstate Idle;
    return 0;
  }
  if (working != 0) {
    if (owner.IsAction23Active()) return WORK_POLL;
    EndWork();
    return 0;
  }
  if (owner.IsAtBuildPlace()) {
    owner.CallAction23();
    working = 1;
    return WORK_POLL;
  }
  if (owner.IsMoving()) return DRIVE_WAIT;
  if (approaches >= APPROACHES) {
    owner.CallAction24();
    EndWork();
    return 0;
  }
  approaches += 1;
  owner.GetBuildPoint(x, y, z);
  owner.CallMoveToPoint(x, y);
  return DRIVE_WAIT;
}

// Drives to the target and repairs it until it is whole, gone, another
// player's or out of reach; the target is looked at during the drive too.
state Repairing {
  unit t;
  int x;
  int y;
  int z;
  if (order != ORDER_REPAIR) {
    setstate Idle;
    return 0;
  }
  t = targets[0];
  if (working != 0) {
    if (owner.IsAction25Active()) return WORK_POLL;
    EndWork();
    return 0;
  }
  if (t == 0 || owner.CanRepair(t) == 0) {
    EndWork();
    return 0;
  }
  if (owner.IsInRepairPosition(t)) {
    owner.CallAction25(t);
    working = 1;
    return WORK_POLL;
  }
  if (owner.IsMoving()) return WORK_POLL;
  if (approaches >= APPROACHES) {
    EndWork();
    return 0;
  }
  approaches += 1;
  owner.GetRepairPoint(t, x, y, z);
  owner.CallMoveToPoint(x, y);
  return WORK_POLL;
}
