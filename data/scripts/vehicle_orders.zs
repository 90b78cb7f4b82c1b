// Vehicles' own orders: the crew leaves. The button shows only while the
// vehicle has a crew that may get out where it stands; the crew steps out
// beside it.

entry 24 LeaveCrew(int type) [title 63 "translateCommandLeave", value 8] {
  lastOrder.Set("leave");
  owner.CallState11();
  return 0;
}

// Camouflage (a unit with ability 0x100) and entrenchment (0x200) share a
// panel position; the panel keeps the one the selection can use. Each is
// on or off; a negative value (the button and its key) switches to the
// other.
int camouflaged;
int entrenched;
int aimedFire;  // the fire strength: 1 the weapons' alternate strength

entry 22 Camouflage(int type, int on)
    [current camouflaged, choice 63 "translateCommandCamouflageOff", choice 60 "translateCommandCamouflageOn",
     title 63 "translateCommandCamouflage", value 9] {
  if (owner.CanCamouflage() == 0) return 0;
  if (on < 0) on = 1 - camouflaged;
  camouflaged = on != 0;
  if (camouflaged) lastOrder.Set("camouflage on");
  else lastOrder.Set("camouflage off");
  owner.SetCamouflage(camouflaged);
  return 0;
}

// The unit digs in where it stands (it refuses to move or turn until it
// leaves the entrenchment) and takes the extra armour of record value 74.
entry 23 Entrench(int type, int on)
    [current entrenched, choice 64 "translateCommandEntrenchOff", choice 60 "translateCommandEntrenchOn",
     title 64 "translateCommandEntrench", value 9] {
  if (owner.CanEntrench() == 0) return 0;
  if (on < 0) on = 1 - entrenched;
  entrenched = on != 0;
  if (entrenched) {
    lastOrder.Set("entrench");
    owner.CallState9();
  } else {
    lastOrder.Set("leave entrenchment");
    owner.CallState10();
  }
  return 0;
}

// The fire strength of weapons with two (record values 22 and 23, their
// reloads 24 and 25): 0 the normal, 1 the alternate.
entry 21 FireStrength(int type, int on)
    [current aimedFire, choice 65 "translateCommandFireStrengthNormal", choice 66 "translateCommandFireStrengthAimed",
     title 65 "translateCommandFireStrength", value 10] {
  if (owner.HasAlternateFireMode() == 0) return 0;
  if (on < 0) on = 1 - aimedFire;
  aimedFire = on != 0;
  lastOrder.Format1("fire strength %d", aimedFire);
  owner.SetAlternateFireMode(aimedFire);
  return 0;
}
