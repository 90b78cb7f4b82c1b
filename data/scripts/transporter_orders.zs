// The transporter's orders: its passengers leave, all of them or the last
// one in. Soldiers board it with their enter order.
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
