// The plane natives (730..737; 738..740 are the shared unit hooks). Every
// body first checks that the receiver is a plane and otherwise changes
// nothing and answers 0 (null), leaving its out arguments unwritten. The
// table names each place by its index name; the bodies are the plane's
// operations those places stand for:
//   730 SetFlightEnabled(on)  the return flag (on: the plane may arrive, hover
//                             and land; off: plane flight again)
//   731 IsPlaneReady          full at its airport, or fuel left elsewhere
//   732 IsPlaneEmpty          out of fuel
//   733 LandAt(building)      the airport takes the plane (1) or not (0)
//   734 IsAtHomeBase          within 64 of its landing place
//   735 GetHomeBasePoint      1 and the landing place, else 0 and its position
//   736 GetHomeBase           the valid airport
//   737 HasHomeBase           whether it has one
#include "game/script/script_array.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/units/plane.h"

namespace plane_natives {

CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

CPlane* P(uint32_t receiver) {
  CRefObject* o = Resolve(receiver);
  auto* unit = o ? dynamic_cast<CUnit*>(o) : nullptr;
  return unit && IsClassOf(unit->GetClassID(), CLASS_PLANE) ? dynamic_cast<CPlane*>(unit) : nullptr;
}

void SetFlightEnabled(uint32_t r, int32_t on) {
  if (CPlane* p = P(r)) p->SetReturnFlag(on);
}
int32_t IsPlaneReady(uint32_t r) { return P(r) ? P(r)->IsReady() : 0; }
int32_t IsPlaneEmpty(uint32_t r) { return P(r) ? P(r)->IsOutOfFuel() : 0; }
int32_t LandAt(uint32_t r, uint32_t building) {
  CPlane* p = P(r);
  return p ? p->LandAtAirport(dynamic_cast<CActive*>(Resolve(building))) : 0;
}
int32_t IsAtHomeBase(uint32_t r) { return P(r) ? P(r)->IsAtAirport() : 0; }
int32_t GetHomeBasePoint(uint32_t r, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z) {
  CPlane* p = P(r);
  if (!p) return 0;
  int32_t px = 0, py = 0, pz = 0;
  const int32_t found = p->GetLandingPoint(&px, &py, &pz);
  x.Set(px), y.Set(py), z.Set(pz);
  return found;
}
uint32_t GetHomeBase(uint32_t r) { return P(r) ? UnitScriptHandle(P(r)->GetValidAirport()) : 0; }
int32_t HasHomeBase(uint32_t r) { return P(r) ? P(r)->HasValidAirport() : 0; }

}  // namespace plane_natives

void BindPlaneNatives(ScriptNativeBinder& b) {
  using namespace plane_natives;
  b.Bind(730, ScriptNative<SetFlightEnabled>());
  b.Bind(731, ScriptNative<IsPlaneReady>());
  b.Bind(732, ScriptNative<IsPlaneEmpty>());
  b.Bind(733, ScriptNative<LandAt>());
  b.Bind(734, ScriptNative<IsAtHomeBase>());
  b.Bind(735, ScriptNative<GetHomeBasePoint>());
  b.Bind(736, ScriptNative<GetHomeBase>());
  b.Bind(737, ScriptNative<HasHomeBase>());
}
