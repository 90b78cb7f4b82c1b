// Vehicles' own orders: the crew leaves. The button shows only while the
// vehicle has a crew that may get out where it stands; the crew steps out
// beside it.

entry 24 LeaveCrew(int type) [title 63 "translateCommandLeave", value 8] {
  lastOrder.Set("leave");
  owner.CallState11();
  return 0;
}
