// The hacker's order: walk into reach of a robot vehicle, then drain its
// electronics until it is taken over (or restore an own one).

const ORDER_CAPTURE = 50;
const HACK_STEP = 10;

entry 50 Capture(int type, unit target) [title 62 "translateCommandHack", value 8] {
  if (target == 0 || owner.CanHack(target) == 0) return 0;
  order = ORDER_CAPTURE;
  targets.SetAt(0, target);
  lastOrder.Set("hack");
  owner.SetHackTarget(target);
  setstate Hacking;
  return 1;
}

state Hacking {
  unit t;
  t = targets[0];
  if (order != ORDER_CAPTURE || t == 0 || t.IsLive() == 0 || owner.CanHack(t) == 0) {
    if (order == ORDER_CAPTURE) owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  if (owner.IsAction30Active()) return HACK_STEP;
  if (owner.IsInHackRange(t)) {
    owner.CallAction30(t);
    return HACK_STEP;
  }
  if (owner.IsMoving() == 0) owner.CallMoveToPoint(t.GetLocationX(), t.GetLocationY());
  return HACK_STEP;
}
