// States of the demo units. A state returns the ticks to wait before it runs
// again. The move entry starts the drive; the unit wakes its script when the
// drive ends, and the states end the order and hand the unit back to Idle
// (state 0, in unit_idle.zs or the kind's own idle file before this one).

// Waits for the drive to end (the unit wakes the script then; a minute at
// most) and finishes the order; the goal stays in targetX and targetY.
state Moving {
  if (order != ORDER_MOVE && order != ORDER_MOVE_ATTACK) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  owner.CommandFinished(0);
  setstate Idle;
  return 0;
}

// Closes in on the target while it lives (the weapons fire once in reach;
// a soldier aims and fires himself) and ends the order when it is gone.
state Attacking {
  unit t;
  if (order != ORDER_ATTACK) {
    setstate Idle;
    return 0;
  }
  t = targets[0];
  if (t.IsLive() == 0) {
    owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  if (owner.IsInfantry()) {
    Aim(t);
    return 10;
  }
  Follow(t, 5);
  return 10;
}

// Keeps within three cells of the guarded unit; ends when it is gone.
state Guarding {
  unit t;
  if (order != ORDER_GUARD) {
    setstate Idle;
    return 0;
  }
  t = targets[0];
  if (t.IsLive() == 0) {
    owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  Follow(t, 3);
  return 15;
}

// Each leg ends when the drive ends (the unit wakes the script); the next
// leg swaps the two ends.
state Patrolling {
  int x;
  if (order != ORDER_PATROL) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  legs += 1;
  x = targetX;
  targetX = patrolX;
  patrolX = x;
  x = targetY;
  targetY = patrolY;
  patrolY = x;
  owner.CallMoveToPoint(targetX, targetY);
  return 1800;
}

// A soldier walks toward a target beyond his weapon's reach; within it he
// aims, turns and fires until the target is gone (request 19 with no limit
// of salvos, which goes on while it runs for the same target).
function Aim(unit t) {
  if (owner.DistanceTo2(t) > owner.GetWeaponRange()) {
    if (owner.IsMoving() == 0) owner.CallMoveToPoint(t.GetLocationX(), t.GetLocationY());
    return 0;
  }
  owner.CallAction19(t, -1);
  return 0;
}

// Drives toward a unit farther than `cells` cells (a square test).
function Follow(unit t, int cells) {
  int dx;
  int dy;
  int reach;
  dx = (t.GetLocationX() - owner.GetLocationX()) / CELL;
  dy = (t.GetLocationY() - owner.GetLocationY()) / CELL;
  reach = cells * cells;
  if (dx * dx + dy * dy > reach) owner.CallMoveToPoint(t.GetLocationX(), t.GetLocationY());
  return 0;
}
