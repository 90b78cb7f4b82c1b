// The hero's orders: the inventory dialog, and the mine work: laying a mine
// of its inventory at a point (the placement on the map gives the mine type)
// and picking one up. The hero walks to a place beside the point, then bends
// down there.

const ORDER_PUT_MINE = 53;
const ORDER_PUT_TIME_MINE = 54;
const ORDER_PICK_UP_MINE = 55;
const MINE_STEP = 5;

int mineX, mineY;
int mineWalks;  // drives begun towards the point
int autoWeapon; // the automatic weapon choice (entry 52's choice)

// The button and key open the inventory dialog at this machine; the order
// itself never reaches the hero.
entry 29 Inventory(int type) [title 60 "translateInventoryLabel", value 11] {
  return 0;
}

// The quick use of a carried regeneration item (hidden: no buttons, their
// keys give them, which the hidden flag lets find the order): the first
// that heals the hero, repairs its vehicle or restores the vehicle's shield.
entry 30 UseHPMind(int type) [flags 2] {
  lastOrder.Set("use heal item");
  owner.UseRegenerateInfantryHPMindFromInventory();
  return 0;
}

entry 31 UseUnitHP(int type) [flags 2] {
  lastOrder.Set("use repair item");
  owner.UseRegenerateUnitHPFromInventory();
  return 0;
}

entry 32 UseShield(int type) [flags 2] {
  lastOrder.Set("use shield item");
  owner.UseRegenerateShieldFromInventory();
  return 0;
}

// What the inventory dialog orders (no buttons of their own): the automatic
// use of regeneration artefacts switched on or off, a carried item used or
// dropped, a mounted part taken off into the inventory or dropped.
entry 33 AutoHPMind(int type, int on) {
  owner.SetUseRegenerateInfantryHPMindFromInventoryAutoMode(on);
  return 0;
}

entry 34 AutoUnitHP(int type, int on) {
  owner.SetUseRegenerateUnitHPFromInventoryAutoMode(on);
  return 0;
}

entry 35 AutoShield(int type, int on) {
  owner.SetUseRegenerateShieldFromInventoryAutoMode(on);
  return 0;
}

// The automatic choice of the inventory's weapon: 1 on, 0 off; a negative
// value (the button and its key) switches to the other.
entry 52 AutoWeapon(int type, int on)
    [current autoWeapon, choice 60 "translateCommandAutoWeaponOff", choice 62 "translateCommandAutoWeaponOn",
     title 62 "translateCommandAutoWeapon", value 14] {
  if (on < 0) on = 1 - autoWeapon;
  autoWeapon = on != 0;
  if (autoWeapon) lastOrder.Set("auto weapon on");
  else lastOrder.Set("auto weapon off");
  owner.SetHeroParameter(autoWeapon);
  return 0;
}

entry 36 UseItem(int type, int item) {
  lastOrder.Format1("use item %d", item);
  owner.UseObjectFromInventory(item);
  return 0;
}

entry 37 TakeOffPart(int type, int part) {
  lastOrder.Format1("take off part %d", part);
  owner.MoveEquipmentToInventory(part);
  return 0;
}

entry 38 DropItem(int type, int item) {
  lastOrder.Format1("drop item %d", item);
  owner.DropObjectFromInventory(item);
  return 0;
}

entry 39 DropPart(int type, int part) {
  lastOrder.Format1("drop part %d", part);
  owner.DropEquipment(part);
  return 0;
}

entry 53 PutMine(int type, int x, int y, int third, int mine) [title 61 "translateCommandPutMine", value 8] {
  if (mine == 0 || owner.CanUseItemTypeAt(x, y, mine) == 0) return 0;
  owner.SetInventoryItem(mine);
  order = ORDER_PUT_MINE;
  mineX = x;
  mineY = y;
  mineWalks = 0;
  lastOrder.Format2("lay mine %d %d", x / CELL, y / CELL);
  setstate MineWork;
  return 1;
}

// A time mine of the inventory: laid as a plain one, it goes off when its
// fuse (record value 25) has run down.
entry 54 PutTimeMine(int type, int x, int y, int third, int mine) [title 61 "translateCommandPutTimeMine", value 12] {
  if (mine == 0 || owner.CanUseItemTypeAt(x, y, mine) == 0) return 0;
  owner.SetInventoryItem(mine);
  order = ORDER_PUT_TIME_MINE;
  mineX = x;
  mineY = y;
  mineWalks = 0;
  lastOrder.Format2("lay time mine %d %d", x / CELL, y / CELL);
  setstate MineWork;
  return 1;
}

entry 55 PickUpMine(int type, int x, int y) [title 62 "translateCommandPickUpMine", value 9] {
  if (owner.CanUseObjectAt(x, y) == 0) return 0;
  order = ORDER_PICK_UP_MINE;
  mineX = x;
  mineY = y;
  mineWalks = 0;
  lastOrder.Format2("pick up mine %d %d", x / CELL, y / CELL);
  setstate MineWork;
  return 1;
}

// An own remote mine goes off.
entry 56 ExplodeMine(int type, int x, int y) {
  owner.ActivateObjectAt(x, y);
  return 0;
}
