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

// The capture mode: 1 the hacker works by itself on the best target within
// its reach (an enemy robot vehicle to take over, an own one to restore)
// while it has no order, 0 only on orders. A negative value (the button
// and its key) switches to the other.
const LOOK_PERIOD = 16;
int captureMode;

entry 51 CaptureMode(int type, int on)
    [current captureMode, choice 60 "translateCommandCaptureModeOff", choice 62 "translateCommandCaptureModeOn",
     title 62 "translateCommandCaptureMode", value 9] {
  if (on < 0) on = 1 - captureMode;
  captureMode = on != 0;
  if (captureMode) lastOrder.Set("capture mode on");
  else lastOrder.Set("capture mode off");
  return 0;
}

// The idle state's look (hacker_idle.zs): the ticks until the next.
function LookForHackTargets() {
  unit t;
  if (captureMode == 0) return 30;
  if (owner.IsAction30Active()) return LOOK_PERIOD;
  t = owner.FindHackTarget(1);
  if (t != 0) owner.CallAction30(t);
  return LOOK_PERIOD;
}
