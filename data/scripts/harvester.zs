// The demo harvester's cycle: find a deposit it may take from, drive to it
// and load until the hold is full or the deposit is empty, then drive to
// the nearest refinery of its owner and unload there. A drive's end wakes
// the script; each state looks again where it stands.
//
// The harvester natives by their index names: CallAction26 loads from a
// deposit, CallAction29 unloads at a refinery, IsAction26Or27Active and
// IsAction29Active tell whether that still goes on. The chosen deposit is
// kept with SetRefinery / GetRefinery and the chosen refinery with
// SetHarvestedObject / GetHarvestedObject (the names of those four table
// places say the other way round; their places decide what they do).

const ANY_KIND = -1;
const ORDER_HARVEST = 46;  // harvest a deposit (a click on it, the money dialog)
const LOOK_AGAIN = 60;   // ticks before an idle harvester looks again
const DRIVE_WAIT = 300;  // the drive's end wakes the script sooner
const POLL = 10;

int trips;  // unloads begun
int order;  // ORDER_HARVEST while driving to the ordered deposit, else 0

entry 3 Start() {
  setstate Seek;
  return 1;
}

entry 4 Finish() {
  order = 0;
  return 1;
}

// The deposit becomes the harvester's target; unless it unloads, it stops
// loading elsewhere and drives there now. The order ends when loading there
// begins, or when the deposit can no longer be taken.
entry 46 HarvestObject(int type, unit target) {
  if (target == 0 || owner.CanHarvestResource(target) == 0) return 0;
  owner.SetRefinery(target);
  order = ORDER_HARVEST;
  if (owner.IsAction29Active()) return 1;
  if (owner.IsAction26Or27Active()) owner.CallAction28();
  setstate Seek;
  return 1;
}

// The refinery the next load goes to.
entry 48 UseRefinery(int type, unit target) {
  if (target == 0 || owner.CanUnloadTo(target) == 0) return 0;
  owner.SetHarvestedObject(target);
  return 0;
}

function EndOrder() {
  if (order != 0) {
    order = 0;
    owner.CommandFinished(0);
  }
}

// Drives to a deposit and starts loading there.
state Seek {
  unit d;
  int x;
  int y;
  if (owner.IsFull()) {
    setstate Return;
    return 0;
  }
  d = owner.GetRefinery();
  if (d == 0 || owner.CanHarvestResource(d) == 0) {
    EndOrder();
    d = owner.SelectResourceObject(d, ANY_KIND);
    owner.SetRefinery(d);
  }
  if (d == 0) {
    if (owner.HasLoad()) setstate Return;
    return LOOK_AGAIN;
  }
  if (owner.IsInHarvestPosition(d)) {
    EndOrder();
    owner.CallAction26(d);
    setstate Loading;
    return POLL;
  }
  owner.GetUnloadPointOf(d, x, y);
  owner.CallMoveToPoint(x, y);
  return DRIVE_WAIT;
}

state Loading {
  if (owner.IsAction26Or27Active()) return POLL;
  if (owner.IsFull() || owner.CanHarvestResource(owner.GetRefinery()) == 0) {
    setstate Return;
    return 0;
  }
  setstate Seek;
  return 0;
}

// Drives to the chosen refinery's unload point and unloads there.
state Return {
  unit b;
  int x;
  int y;
  int z;
  int dir;
  if (owner.HasLoad() == 0) {
    setstate Seek;
    return 0;
  }
  b = owner.GetHarvestedObject();
  if (b == 0 || owner.CanUnloadTo(b) == 0) {
    b = owner.GetUnloadTarget();
    owner.SetHarvestedObject(b);
  }
  if (b == 0) return LOOK_AGAIN;
  if (owner.IsAtUnloadPoint(b)) {
    trips += 1;
    owner.CallAction29(b);
    setstate Unloading;
    return POLL;
  }
  owner.GetUnloadPoints(b, x, y, z, dir);
  owner.CallMoveToPoint(x, y);
  return DRIVE_WAIT;
}

state Unloading {
  if (owner.IsAction29Active()) return POLL;
  setstate Seek;
  return 0;
}
