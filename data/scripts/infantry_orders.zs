// Soldiers' own orders: entering a building, a vehicle or a transporter,
// and crawling. The soldier walks to the entrance and goes in by itself.

int crawling;  // 1 while the soldier lies down

entry 43 Enter(int type, unit target) [title 63 "translateCommandEnter", value 6] {
  if (target == 0 || target.IsLive() == 0 || owner.CanEnterObject(target) == 0) return 0;
  lastOrder.Set("enter");
  owner.CallAction22(target);
  return 0;
}

// 1 lies down and crawls on, 0 gets up again.
entry 42 Crawl(int type, int on)
    [current crawling, choice 64 "translateCommandStand", choice 60 "translateCommandCrawl",
     title 60 "translateCommandCrawl", value 7] {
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
