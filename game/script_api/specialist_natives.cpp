// The natives of suppliers (725, 726), hackers (627..633), laser units
// (741..752), transporters (756..760), the unit native
// "CreateTransportedCrew" (472) and the clone and transformation tests of
// units (293, 294, 826..829). Every body first checks that the receiver is
// of its kind and otherwise changes nothing and answers 0 (null).
#include "game/buildings/building.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/laser_unit.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/units/supplier.h"
#include "game/units/transporter.h"

namespace specialist_natives {

// Lets scripts work with suppliers, hackers, laser units, transporters and the cloning or
// transformation of units. A native gets its receiver as a script handle, resolves it through the
// unit binding and narrows it to the class it needs, then forwards to that object's own method or
// posts a request to it. Objects given back to the script are turned into handles again by
// UnitScriptHandle. The four placement natives share one search, which differs only in the
// building type tried and in whether the place is written out. The binder function at the end ties
// the bodies to their native numbers.
CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

// Gives null for handle 0 and for an object that is not a CStoreable. Target arguments are passed
// on in that form, so the called unit method receives the null.
CStoreable* Object(uint32_t handle) {
  CRefObject* o = Resolve(handle);
  return o ? dynamic_cast<CStoreable*>(o) : nullptr;
}

// Two tests must agree: the class ID of the unit has to lie under cls, and the C++ object has to
// be a T. A failure at either step gives null, which the callers treat as a receiver of the wrong
// kind.
template <class T>
T* As(uint32_t receiver, uint32_t cls) {
  CRefObject* o = Resolve(receiver);
  auto* unit = o ? dynamic_cast<CUnit*>(o) : nullptr;
  return unit && IsClassOf(unit->GetClassID(), cls) ? dynamic_cast<T*>(unit) : nullptr;
}
CSupplier* Sup(uint32_t r) { return As<CSupplier>(r, CLASS_SUPPLIER); }
CHacker* Hck(uint32_t r) { return As<CHacker>(r, CLASS_HACKER); }
CLaserUnit* Las(uint32_t r) { return As<CLaserUnit>(r, CLASS_LASER_UNIT); }
CTransporter* Tr(uint32_t r) { return As<CTransporter>(r, CLASS_TRANSPORTER); }

// Suppliers.
void SetSupplyTarget(uint32_t r, uint32_t o) {
  if (CSupplier* s = Sup(r)) s->SetSupplyTarget(Object(o));
}
// The handle is resolved once for the test and again for the call; nothing is kept between
// natives, so a receiver that no longer resolves simply gives 0.
uint32_t FindSupplyTarget(uint32_t r) { return Sup(r) ? UnitScriptHandle(Sup(r)->FindSupplyTarget()) : 0; }

// Hackers.
void SetHackTarget(uint32_t r, uint32_t o) {
  if (CHacker* h = Hck(r)) h->SetAssignedTarget(Object(o));
}
uint32_t FindHackTarget(uint32_t r, int32_t withinReach) {
  return Hck(r) ? UnitScriptHandle(Hck(r)->FindHackTarget(withinReach)) : 0;
}
// The && turns the answer into 0 or 1, and the target is resolved only when the receiver is a
// hacker.
int32_t IsInHackRange(uint32_t r, uint32_t o) { return Hck(r) && Hck(r)->IsInReach(Object(o)); }
int32_t GetHackRange(uint32_t r) { return Hck(r) ? Hck(r)->GetReach() : 0; }
int32_t CanHack(uint32_t r, uint32_t o) { return Hck(r) && Hck(r)->IsWorkable(Object(o)); }
int32_t IsAction30Active(uint32_t r) { return Hck(r) && Hck(r)->IsWorking(); }
void CallAction30(uint32_t r, uint32_t o) {
  // Posted as a request with the target in the last argument, unlike SetHackTarget, which sets the
  // assigned target directly.
  if (CHacker* h = Hck(r)) h->PostRequest(REQUEST_HACK, 0, 0, 0, 0, 0, 0, Object(o));
}

// Laser units.
int32_t IsCharged(uint32_t r) { return Las(r) && Las(r)->IsCharged(); }
int32_t IsAction31Active(uint32_t r) { return Las(r) && Las(r)->IsAttacking(); }
void CallAction31AtPoint(uint32_t r, int32_t x, int32_t y) {
  if (CLaserUnit* l = Las(r)) l->LaserAttack(x, y);
}

// The laser unit's base natives sit at the wall-named indexes 741..750:
// the base is the unit's partner, docking at it is being connected.
CBuilding* Base(uint32_t r) { return Las(r) ? Las(r)->GetValidBase() : nullptr; }
int32_t IsAtBaseDock(uint32_t r) { return Las(r) && Las(r)->IsAtDock(); }
void LeaveBase(uint32_t r) {
  if (CLaserUnit* l = Las(r)) l->SetBase(nullptr);
}
int32_t TakeBase(uint32_t r, uint32_t building) {
  CLaserUnit* l = Las(r);
  CStoreable* b = Object(building);
  // The same test as CanTakeBase, made before anything changes: a refused building leaves the
  // present base in place and answers 0.
  if (!l || !l->CanBeLaserBase(b)) return 0;
  l->SetBase(b);
  return 1;
}
int32_t CanTakeBase(uint32_t r, uint32_t building) { return Las(r) && Las(r)->CanBeLaserBase(Object(building)); }
int32_t CanRunBetween(uint32_t r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return Las(r) && Las(r)->CanRun(x1, y1, x2, y2);
}
int32_t HasBase(uint32_t r) { return Base(r) != nullptr; }
// The base's dock point and direction, 1; else the unit's own, 0.
int32_t GetDockPoint(uint32_t r, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z, ScriptIntRef direction) {
  CLaserUnit* l = Las(r);
  // All four references must be valid before any is written, so the script never gets a partly
  // filled result.
  if (!l || !x.IsValid() || !y.IsValid() || !z.IsValid() || !direction.IsValid()) return 0;
  CPosition p;
  uint8_t d = 0;
  const int32_t found = l->GetDockPoint(&p, &d);
  // Written whatever the result, so the script must look at the return value to know whose
  // position it received.
  x.Set(p.x), y.Set(p.y), z.Set(p.z), direction.Set(d);
  return found;
}
uint32_t GetBase(uint32_t r) { return UnitScriptHandle(Base(r)); }
int32_t GetCharge(uint32_t r) { return Las(r) ? Las(r)->GetCharge() : 0; }

// Transporters.
int32_t HasCargo(uint32_t r) { return Tr(r) && Tr(r)->HasPassengers(); }
int32_t IsAction33Active(uint32_t r) { return Tr(r) && Tr(r)->IsUnloadingOne(); }
int32_t IsAction32Active(uint32_t r) { return Tr(r) && Tr(r)->IsUnloadingAll(); }
void CallAction33(uint32_t r) {
  if (CTransporter* t = Tr(r)) t->PostRequest(REQUEST_UNLOAD_ONE);
}
void CallAction32(uint32_t r) {
  if (CTransporter* t = Tr(r)) t->PostRequest(REQUEST_UNLOAD_ALL);
}
uint32_t CreateTransportedCrewNative(uint32_t r, ScriptText name) {
  CTransporter* t = Tr(r);
  if (!t) return 0;
  const char* text = name.IsValid() ? name.c_str() : "";
  // Without a valid name the record ID is 0 and the text is empty; the call is still made, and
  // CreateTransportedCrew decides what comes of it.
  return UnitScriptHandle(CreateTransportedCrew(t, name.IsValid() ? FindParamID(text) : 0, text));
}

// Cloning and transformation (any unit).
CUnit* Unit(uint32_t r) {
  CRefObject* o = Resolve(r);
  return o ? dynamic_cast<CUnit*>(o) : nullptr;
}
int32_t CanClone(uint32_t r) { return Unit(r) && Unit(r)->CanStartCloning(); }
int32_t CanTransformTo(uint32_t r, int32_t id) {
  return Unit(r) && Unit(r)->CanTransformInto(static_cast<ParamID>(id), 1);
}
// A place around the unit where a transformation building of the type fits;
// x and y get the unit's position first and the place when found.
int32_t FindCopulaPlace(CUnit* u, ParamID copula, ScriptIntRef* x, ScriptIntRef* y) {
  if (x) x->Set(u->m_Pos.x);
  if (y) y->Set(u->m_Pos.y);
  // The search needs a real object to try, so one of the type is created for the unit's owner. It
  // serves only as a probe and is never placed here.
  CStoreable* probe = copula && GetParamRecord(copula) ? CreateObjectForPlayer(copula, u->m_pPlayer, -1, 0) : nullptr;
  if (!probe) return 0;
  CPosition at;
  const int32_t found = u->FindBuildingPlaceAround(probe, &at, 0);
  // Gives up the reference held since creation. It must come after the search, which still uses
  // the probe, and before the return, so that found and not found both drop it.
  probe->Release();
  if (found && x) x->Set(at.x);
  if (found && y) y->Set(at.y);
  return found;
}
// A unit that cannot start cloning gives 0, so CanPlaceClone fails before any search for a place.
ParamID CloneCopula(CUnit* u) { return u->CanStartCloning() ? static_cast<ParamID>(u->RecordInt(RV_UNIT_CLONE_BUILDING)) : 0; }
ParamID TransformCopula(CUnit* u, int32_t id) {
  const ParamID t = static_cast<ParamID>(id);
  if (!u->IsTransformTarget(t)) return 0;
  // The class of the target type, not of the unit itself, picks the column: unit records and
  // building records name their transformation building in different columns, and reading the
  // wrong one would give an unrelated value.
  const bool unit = IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_UNIT);
  const int32_t column = unit ? int32_t(RV_UNIT_TRANSFORM_BUILDING) : int32_t(BV_COPULA);
  return static_cast<ParamID>(GetParamInt(t, column));
}
int32_t CanPlaceClone(uint32_t r) {
  CUnit* u = Unit(r);
  return u ? FindCopulaPlace(u, CloneCopula(u), nullptr, nullptr) : 0;
}
int32_t GetClonePlace(uint32_t r, ScriptIntRef x, ScriptIntRef y) {
  CUnit* u = Unit(r);
  return u ? FindCopulaPlace(u, CloneCopula(u), &x, &y) : 0;
}
int32_t CanPlaceTransform(uint32_t r, int32_t id) {
  CUnit* u = Unit(r);
  return u ? FindCopulaPlace(u, TransformCopula(u, id), nullptr, nullptr) : 0;
}
int32_t GetTransformPlace(uint32_t r, int32_t id, ScriptIntRef x, ScriptIntRef y) {
  CUnit* u = Unit(r);
  return u ? FindCopulaPlace(u, TransformCopula(u, id), &x, &y) : 0;
}

}  // namespace specialist_natives

void BindSpecialistNatives(ScriptNativeBinder& b) {
  using namespace specialist_natives;
  b.Bind(725, ScriptNative<SetSupplyTarget>());
  b.Bind(726, ScriptNative<FindSupplyTarget>());
  // The order of this table is the numbering: the first entry gets 627, the third, IsInHackRange,
  // 629 and the last, CallAction30, 633. Inserting or moving an entry shifts the numbers after it.
  const x86::NativeEntry hacker[] = {
      ScriptNative<SetHackTarget>(), ScriptNative<FindHackTarget>(),   ScriptNative<IsInHackRange>(),
      ScriptNative<GetHackRange>(),  ScriptNative<CanHack>(),          ScriptNative<IsAction30Active>(),
      ScriptNative<CallAction30>(),
  };
  int32_t index = 627;
  for (const x86::NativeEntry& body : hacker) b.Bind(index++, body);
  b.Bind(741, ScriptNative<IsAtBaseDock>());
  b.Bind(742, ScriptNative<LeaveBase>());
  b.Bind(743, ScriptNative<TakeBase>());
  b.Bind(744, ScriptNative<CanTakeBase>());
  b.Bind(745, ScriptNative<CanRunBetween>());
  b.Bind(746, ScriptNative<IsCharged>());
  b.Bind(747, ScriptNative<HasBase>());
  b.Bind(748, ScriptNative<GetDockPoint>());
  b.Bind(749, ScriptNative<GetBase>());
  b.Bind(750, ScriptNative<GetCharge>());
  b.Bind(751, ScriptNative<IsAction31Active>());
  b.Bind(752, ScriptNative<CallAction31AtPoint>());
  // Numbered by position too, from 756: the tests for action 33 and 32 get 757 and 758, the calls
  // 759 and 760, with 33 before 32 in both pairs.
  const x86::NativeEntry transporter[] = {
      ScriptNative<HasCargo>(),     ScriptNative<IsAction33Active>(), ScriptNative<IsAction32Active>(),
      ScriptNative<CallAction33>(), ScriptNative<CallAction32>(),
  };
  index = 756;
  for (const x86::NativeEntry& body : transporter) b.Bind(index++, body);
  b.Bind(472, ScriptNative<CreateTransportedCrewNative>());
  b.Bind(293, ScriptNative<CanTransformTo>());
  b.Bind(294, ScriptNative<CanClone>());
  b.Bind(826, ScriptNative<CanPlaceTransform>());
  b.Bind(827, ScriptNative<CanPlaceClone>());
  b.Bind(828, ScriptNative<GetTransformPlace>());
  b.Bind(829, ScriptNative<GetClonePlace>());
}
