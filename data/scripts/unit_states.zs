// States of the demo units. A state returns the ticks to wait before it runs
// again. The move entry starts the drive; the unit wakes its script when the
// drive ends, and the states end the order and hand the unit back to Idle.

// Nothing to do: look again in a second.
state Idle {
  order = 0;
  return 30;
}

// Waits for the drive to end (the unit wakes the script then; a minute at
// most) and finishes the order; the goal stays in targetX and targetY.
state Moving {
  if (order != ORDER_MOVE) {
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

// Keeps the target while it is there.
state Attacking {
  if (order != ORDER_ATTACK || targets.GetSize() == 0) {
    setstate Idle;
    return 0;
  }
  return 10;
}

state Guarding {
  if (order != ORDER_GUARD) {
    setstate Idle;
    return 0;
  }
  return 15;
}

// Walks between the start and the far end: each leg swaps the two points.
state Patrolling {
  int x;
  if (order != ORDER_PATROL) {
    setstate Idle;
    return 0;
  }
  legs += 1;
  x = targetX;
  targetX = patrolX;
  patrolX = x;
  x = targetY;
  targetY = patrolY;
  patrolY = x;
  return 60;
}
