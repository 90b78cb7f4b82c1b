// Soldiers' own orders: entering a building, a vehicle or a transporter,
// and crawling. The soldier walks to the entrance, then goes in.

const ORDER_ENTER = 43;
const ENTER_STEP = 5;

int crawling;  // 1 while the soldier lies down
int enterWalks;  // drives begun towards the entrance; -1 once going in

entry 43 Enter(int type, unit target) [title 63 "translateCommandEnter", value 6] {
  if (target == 0 || target.IsLive() == 0 || owner.CanEnterObject(target) == 0) return 0;
  order = ORDER_ENTER;
  targets.SetAt(0, target);
  enterWalks = 0;
  lastOrder.Set("enter");
  setstate Entering;
  return 1;
}

state Entering {
  unit t;
  int x;
  int y;
  t = targets[0];
  if (order != ORDER_ENTER) {
    setstate Idle;
    return 0;
  }
  if (enterWalks < 0 || t == 0 || t.IsLive() == 0 || owner.CanEnterObject(t) == 0 || enterWalks > 3) {
    owner.CommandFinished(0);
    setstate Idle;
    return 0;
  }
  if (owner.CanMoveInto(t)) {
    owner.CallAction22(t);
    enterWalks = -1;
    return ENTER_STEP;
  }
  if (owner.IsMoving()) return ENTER_STEP;
  if (owner.GetEntryPoint(t, x, y) == 0) {
    x = t.GetLocationX();
    y = t.GetLocationY();
  }
  owner.CallMoveToPoint(x, y);
  enterWalks += 1;
  return ENTER_STEP;
}

// 1 lies down and crawls on, 0 gets up again; a negative value (the
// button and its key) switches to the other.
entry 42 Crawl(int type, int on)
    [current crawling, choice 64 "translateCommandStand", choice 60 "translateCommandCrawl",
     title 60 "translateCommandCrawl", value 7] {
  if (on < 0) on = 1 - crawling;
  if (on != 0) {
    crawling = 1;
    lastOrder.Set("crawl");
    owner.CallAction14();
  } else {
    crawling = 0;
    lastOrder.Set("stand");
    owner.CallAction15(0);
  }
  return 0;
}
