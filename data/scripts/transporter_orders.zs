// The transporter's orders: its passengers leave, all of them or the last
// one in, or all of them at a point it drives to first. Soldiers board it
// with their enter order (43); fetching one drives to him, then gives him
// that order.
const ORDER_LAND = 62;
const ORDER_FETCH = 63;

entry 60 UnloadAll(int type) [title 60 "translateCommandUnloadAll", value 6] {
  if (owner.HasCargo() == 0) return 0;
  lastOrder.Set("unload all");
  owner.CallAction32();
  return 0;
}

entry 61 UnloadOne(int type, unit passenger) {
  if (owner.HasCargo() == 0) return 0;
  lastOrder.Set("unload one");
  owner.CallAction33();
  return 0;
}

// Drives to the point, sets down there and lets everyone out; without a
// point (the unload button of a transporter in the air) where it is.
entry 62 LandAndExit(int type, int x, int y) [title 61 "translateCommandLandAndUnload", value 7] {
  if (owner.HasCargo() == 0) return 0;
  if (x <= 0 && y <= 0) {
    lastOrder.Set("land and unload");
    owner.CallAction32();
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

entry 63 Fetch(int type, unit passenger) [title 63 "translateCommandFetch", value 8] {
  if (passenger == 0 || passenger.IsLive() == 0) return 0;
  order = ORDER_FETCH;
  targets.SetAt(0, passenger);
  lastOrder.Set("fetch");
  driving = 0;
  owner.CallMoveToPoint(passenger.GetLocationX(), passenger.GetLocationY());
  setstate Fetching;
  return 1;
}

// Waits for the drive to the point to end (the unit wakes the script then),
// then unloads there and ends the order.
state Landing {
  if (order != ORDER_LAND) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  owner.CallAction32();
  owner.CommandFinished(0);
  setstate Idle;
  return 0;
}

// Waits for the drive to the soldier to end, then gives him the order to
// board and ends the order.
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
  t = targets[0];
  if (t != 0 && t.IsLive()) t.CommandMoveCrewInsideObject(owner);
  owner.CommandFinished(0);
  setstate Idle;
  return 0;
}
