// The hacker's idle state (state 0, in place of unit_idle.zs): in its
// capture mode it looks for targets within its reach now and then
// (LookForHackTargets, hacker_orders.zs).
state Idle {
  order = 0;
  return LookForHackTargets();
}
