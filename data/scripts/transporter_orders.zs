// The transporter's orders: its passengers leave, all of them or the last
// one in, or all of them at a point it drives to first. Soldiers board it
// with their enter order (43); fetching one drives to him, then gives him
// that order. Passengers get in and out only while it stands on the
// ground: a flying transporter sets down first (request 5) and does the
// work once it has landed.
const ORDER_LAND = 62;
const ORDER_FETCH = 63;
const SETTLE_POLL = 5;
const SETTLE_POLLS = 60;   // a landing not done in 300 ticks is given up

int settleWork;   // what follows the landing: 1 unload all, 2 unload one, 3 the fetched soldier boards
int settlePolls;

entry 60 UnloadAll(int type) [title 60 "translateCommandUnloadAll", value 6] {
  if (owner.HasCargo() == 0) return 0;
  lastOrder.Set("unload all");
  if (owner.IsOnGround()) {
    owner.CallAction32();
    return 0;
  }
  order = 0;
  SetDown(1);
  return 0;
}

entry 61 UnloadOne(int type, unit passenger) {
  if (owner.HasCargo() == 0) return 0;
  lastOrder.Set("unload one");
  if (owner.IsOnGround()) {
    owner.CallAction33();
    return 0;
  }
  order = 0;
  SetDown(2);
  return 0;
}

// A flyer that may land (ability 0x40) sets down where it is (1) or takes
// off to its cruising height (0); a negative value (the button and its key)
// switches to the other of what it does now.
int landMode;

entry 25 LandOrAir(int type, int mode)
    [current landMode, choice 61 "translateCommandInTheAir", choice 60 "translateCommandLanded",
     title 61 "translateCommandLandOrAir", value 9] {
  if (mode < 0) {
    if (owner.IsOnGround()) mode = 0;
    else mode = 1;
  }
  landMode = mode != 0;
  if (landMode) {
    lastOrder.Set("land");
    owner.CallState5();
  } else {
    lastOrder.Set("take off");
    owner.CallState7();
  }
  return 0;
}

// Lands where it is, then does `work` (SettingDown).
function SetDown(int work) {
  settleWork = work;
  settlePolls = 0;
  owner.CallState5();
  setstate SettingDown;
  return 0;
}

// Does the work once on the ground; given up when the landing does not
// come (no free spot below).
state SettingDown {
  unit t;
  if (owner.IsOnGround() == 0) {
    settlePolls += 1;
    if (settlePolls < SETTLE_POLLS) return SETTLE_POLL;
    settleWork = 0;
  }
  if (settleWork == 1) owner.CallAction32();
  if (settleWork == 2) owner.CallAction33();
  if (settleWork == 3) {
    t = targets[0];
    if (t != 0 && t.IsLive()) t.CommandMoveCrewInsideObject(owner);
  }
  settleWork = 0;
  if (order == ORDER_LAND || order == ORDER_FETCH) owner.CommandFinished(0);
  setstate Idle;
  return 0;
}

// Drives to the point, sets down there and lets everyone out; without a
// point (the unload button of a transporter in the air) where it is.
entry 62 LandAndExit(int type, int x, int y) [title 61 "translateCommandLandAndUnload", value 7] {
  if (owner.HasCargo() == 0) return 0;
  if (x <= 0 && y <= 0) {
    lastOrder.Set("land and unload");
    if (owner.IsOnGround()) {
      owner.CallAction32();
      return 0;
    }
    order = 0;
    SetDown(1);
    return 0;
  }
  order = ORDER_LAND;
  targetX = x;
  targetY = y;
  lastOrder.Format2("land and unload at %d %d", x / CELL, y / CELL);
  driving = 0;
  owner.CallMoveToPoint(x, y);
  setstate Landing;
  return 1;
}

// A flyer sets down two cells beside him on its side, not on top of him.
entry 63 Fetch(int type, unit passenger) [title 63 "translateCommandFetch", value 8] {
  int x;
  int y;
  int dx;
  int dy;
  int ax;
  int ay;
  if (passenger == 0 || passenger.IsLive() == 0) return 0;
  order = ORDER_FETCH;
  targets.SetAt(0, passenger);
  lastOrder.Set("fetch");
  driving = 0;
  x = passenger.GetLocationX();
  y = passenger.GetLocationY();
  if (owner.IsAirUnit()) {
    dx = owner.GetLocationX() - x;
    dy = owner.GetLocationY() - y;
    ax = dx;
    if (ax < 0) ax = -ax;
    ay = dy;
    if (ay < 0) ay = -ay;
    if (ax > ay) {
      if (dx > 0) x = x + 2 * CELL; else x = x - 2 * CELL;
    } else {
      if (dy > 0) y = y + 2 * CELL; else y = y - 2 * CELL;
    }
  }
  owner.CallMoveToPoint(x, y);
  setstate Fetching;
  return 1;
}

// Waits for the drive to the point to end (the unit wakes the script then),
// then unloads there (a flyer once it has set down) and ends the order.
state Landing {
  if (order != ORDER_LAND) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  if (owner.IsOnGround() == 0) {
    SetDown(1);
    return SETTLE_POLL;
  }
  owner.CallAction32();
  owner.CommandFinished(0);
  setstate Idle;
  return 0;
}

// Waits for the drive to the soldier to end, then gives him the order to
// board (a flyer once it has set down) and ends the order.
state Fetching {
  unit t;
  if (order != ORDER_FETCH) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  if (owner.IsOnGround() == 0) {
    SetDown(3);
    return SETTLE_POLL;
  }
  t = targets[0];
  if (t != 0 && t.IsLive()) t.CommandMoveCrewInsideObject(owner);
  owner.CommandFinished(0);
  setstate Idle;
  return 0;
}
