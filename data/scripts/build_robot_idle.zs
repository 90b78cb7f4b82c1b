// The build robot's idle state (state 0, in place of unit_idle.zs): a robot
// that repairs looks around now and then (LookForRepairs,
// build_robot_orders.zs).
state Idle {
  order = 0;
  return LookForRepairs();
}
