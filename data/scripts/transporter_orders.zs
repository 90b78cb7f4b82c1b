// The transporter's orders: its passengers leave, all of them or the last
// one in. Soldiers board it with their enter order; fetching one drives
// towards it and gives it that order.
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

// Lands where it stands and lets everyone out (the point is not used).
entry 62 LandAndExit(int type, int x, int y) {
  if (owner.HasCargo() == 0) return 0;
  lastOrder.Set("land and unload");
  owner.CallAction32();
  return 0;
}

entry 63 Fetch(int type, unit passenger) {
  if (passenger == 0 || passenger.IsLive() == 0) return 0;
  lastOrder.Set("fetch");
  owner.CallMoveToPoint(passenger.GetLocationX(), passenger.GetLocationY());
  passenger.CommandEnterObject(owner);
  return 0;
}
