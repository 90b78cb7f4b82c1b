// Cloning and transformation (vehicles): both happen inside a
// transformation building the unit's type names; the unit posts the request
// and the unit itself carries it out.

// A copy of the unit, made inside the cloning building (shown only for a
// type that may be cloned).
entry 40 Clone(int type) [title 63 "translateCloneUnitFormat", value 6] {
  if (owner.CanClone() == 0) return 0;
  lastOrder.Set("clone");
  owner.CallState12();
  return 0;
}

// Turns the unit into the target type (one button per target).
entry 41 Transform(int type, int target) [title 63 "translateTransformUnitToFormat", value 7] {
  if (target == 0) return 0;
  lastOrder.Format1("transform %d", target);
  owner.CallState13(target);
  return 0;
}
