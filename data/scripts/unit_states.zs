// States of the demo units. A state returns the ticks to wait before it runs
// again. Movement is the unit's own: the states keep the order's goal and
// its bookkeeping and hand the unit back to Idle when the order is over.

// Nothing to do: look again in a second.
state Idle {
  order = 0;
  return 30;
}

// Waits for the move to end; the goal stays in targetX and targetY.
state Moving {
  if (order != ORDER_MOVE) {
    setstate Idle;
    return 0;
  }
  return 5;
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
