// The laser unit's orders: a run from where it stands towards a point
// (charged only), and docking at a laser pad, where it charges.
entry 58 LaserRun(int type, int x, int y, int third, int fourth) [title 62 "translateCommandLaserRun", value 6] {
  if (owner.IsCharged() == 0) return 0;
  lastOrder.Format2("laser run %d %d", x / CELL, y / CELL);
  owner.CallAction31AtPoint(x, y);
  return 0;
}

entry 59 SetBase(int type, unit pad) [title 61 "translateCommandLaserBase", value 7] {
  if (pad == 0 || owner.CanConnectWall(pad) == 0) return 0;
  lastOrder.Set("dock");
  owner.ConnectWall(pad);
  return 0;
}
