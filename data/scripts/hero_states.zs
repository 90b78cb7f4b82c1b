// Walks into reach of the mine point (laying a plain or a time mine, or
// picking one up), starts the work and waits for it.
state MineWork {
  int px;
  int py;
  int laying;
  laying = order == ORDER_PUT_MINE || order == ORDER_PUT_TIME_MINE;
  if (!laying && order != ORDER_PICK_UP_MINE) {
    setstate Idle;
    return 0;
  }
  if (laying && owner.IsAction34Active()) return MINE_STEP;
  if (!laying && owner.IsAction35Active()) return MINE_STEP;
  if (mineWalks < 0) {
    owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  if ((laying && owner.IsPointInItemRange(mineX, mineY)) || (!laying && owner.IsObjectAtInReach(mineX, mineY))) {
    if (laying) owner.CallAction34AtPoint(mineX, mineY);
    else owner.CallAction35AtPoint(mineX, mineY);
    mineWalks = -1;
    return MINE_STEP;
  }
  if (owner.IsMoving()) return MINE_STEP;
  if (mineWalks >= 3) {
    owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  if (laying && owner.FindPointAround(mineX, mineY, px, py) == 0) mineWalks = 3;
  if (!laying && owner.FindPlaceNearObjectAt(mineX, mineY, px, py) == 0) mineWalks = 3;
  if (mineWalks < 3) owner.CallMoveToPoint(px, py);
  mineWalks += 1;
  return MINE_STEP;
}
