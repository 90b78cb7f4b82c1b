// A fighting vehicle that needs no orders: it looks for enemies in its
// sight, aims its weapons at the first one found and closes in until it is
// in reach, and drives back to where it started once it has lost half its
// hit points; there it turns to face the place where it last saw its
// enemy. It keeps its count of attacks as its tag, its prey as its link
// (cleared once the prey is gone),
// the prey's hit points when found as user value 1 and its count of
// retreats as its pair.

const CELL = 256;
const ANY_TARGET = 0x3F;  // every kind, on the ground and in the air

int homeX, homeY;  // where the script was given to the unit
int hunts;         // searches that found a target
int attacks;       // targets given to the weapons
int retreats;      // times the unit turned home
unit[] prey;       // element 0: the target being attacked
int lastX, lastY;  // where the target stood when last seen
int turns;         // turns made at home to face that place

entry 0 Create() {
  prey.Create(1);
}

entry 3 Start() {
  homeX = owner.GetLocationX();
  homeY = owner.GetLocationY();
  setstate Hunting;
  return 1;
}

entry 4 Finish() {
  prey.RemoveAll();
  return 1;
}

function Damaged() {
  return owner.GetHP() * 2 < owner.GetMaxHP();
}

// Drops the prey that is gone, and the link with it: a unit links only a
// live enemy (the computer players take a linked unit near their base for
// a raider).
function ForgetPrey() {
  unit none;
  prey.SetAt(0, none);
  owner.SetUnitLink(none);
  return 0;
}

state Hunting {
  unit t;
  if (Damaged()) {
    retreats += 1;
    owner.SetUnitPair(retreats);
    owner.ResetWeapons();
    owner.CallMoveToPoint(homeX, homeY);
    setstate Retreating;
    return 0;
  }
  if (owner.HasWeapon() == 0 || owner.CanFireWeapon() == 0) return 30;
  t = prey[0];
  if (t != 0 && t.IsLive() != 0 && owner.IsEnemyObject(t) != 0) {
    lastX = t.GetLocationX();
    lastY = t.GetLocationY();
    if (owner.DistanceTo2(t) > owner.GetWeaponRange()) owner.CallMoveToPoint(t.GetLocationX(), t.GetLocationY());
    return 10;
  }
  if (t != 0) ForgetPrey();
  if (owner.FindTargets(ANY_TARGET, owner.GetEnemyIFF(), 0, 0, 0) == 0) return 15;
  t = owner.GetTargetListEntry(0);
  owner.ClearTargetList();
  hunts += 1;
  if (t == 0) return 15;
  prey.SetAt(0, t);
  lastX = t.GetLocationX();
  lastY = t.GetLocationY();
  attacks += 1;
  owner.SetUnitTag(attacks);
  owner.SetUnitLink(t);
  owner.SetUserValue(1, t.GetHP());
  owner.SetWeaponsTarget(t, 0, 0);
  return 10;
}

// Drives home; rests there.
state Retreating {
  if (owner.DistanceTo(homeX, homeY) <= 2 * CELL) {
    setstate Resting;
    return 0;
  }
  return 10;
}

// Rests at home facing the place where it last saw its enemy: it turns
// toward it once the last turn has ended.
state Resting {
  if (owner.IsInState1To8() != 0) return 5;
  if (attacks != 0 && owner.GetRelativeAngleTo(lastX, lastY) > 4) {
    turns += 1;
    owner.CallState3(owner.AngleTo(lastX, lastY));
  }
  return 30;
}
