// The laser unit's orders: a run along a line (charged only), and docking
// at a laser pad, where it charges. After a run it flies back to its pad.
// The base natives carry the wall names: ConnectWall takes the pad,
// IsWallConnected tells a valid pad, GetWallEnds gives its dock point and
// GetWallPartnerState whether the unit is there.
const ORDER_LASER_RUN = 58;
const DOCK_POLL = 5;

int runX, runY;  // the far end of the ordered run

// The order carries the run's line: it starts at (x, y) and ends at
// (third, fourth). The unit flies to the start, then runs to the end.
entry 58 LaserRun(int type, int x, int y, int third, int fourth) [title 62 "translateCommandLaserRun", value 6] {
  if (owner.IsCharged() == 0 || x < 0 || y < 0 || third < 0 || fourth < 0) return 0;
  order = ORDER_LASER_RUN;
  targetX = x;
  targetY = y;
  runX = third;
  runY = fourth;
  lastOrder.Format2("laser run to %d %d", third / CELL, fourth / CELL);
  driving = 0;
  owner.CallMoveToPoint(x, y);
  setstate LaserApproach;
  return 1;
}

entry 59 SetBase(int type, unit pad) [title 61 "translateCommandLaserBase", value 7] {
  if (pad == 0 || owner.CanConnectWall(pad) == 0) return 0;
  lastOrder.Set("dock");
  owner.ConnectWall(pad);
  FlyToDock();
  return 0;
}

// Sends the unit to its pad's dock point; false without a pad.
function FlyToDock() {
  int x;
  int y;
  int z;
  int dir;
  if (owner.GetWallEnds(x, y, z, dir) == 0) return 0;
  if (owner.GetWallPartnerState()) return 1;
  owner.CallState8(x, y, z);
  setstate LaserDock;
  return 1;
}

// Waits for the flight to the dock point to end.
state LaserDock {
  if (owner.IsMoving()) return DOCK_POLL;
  setstate Idle;
  return 0;
}

// Waits for the flight to the run's start to end (the unit wakes the
// script then), then makes the run and ends the order.
state LaserApproach {
  if (order != ORDER_LASER_RUN) {
    setstate Idle;
    return 0;
  }
  if (driving == 0) {
    driving = 1;
    return 1800;
  }
  owner.CallAction31AtPoint(runX, runY);
  owner.CommandFinished(0);
  setstate LaserRunning;
  return DOCK_POLL;
}

// Once the run has ended the unit flies home to charge.
state LaserRunning {
  if (owner.IsAction31Active()) return DOCK_POLL;
  if (FlyToDock() == 0) setstate Idle;
  return 0;
}
