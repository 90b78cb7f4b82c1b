// The build robot natives (658..673 and 836; 674..676 are the shared unit
// hooks). Every body first checks that the receiver is a build robot and
// otherwise changes nothing and answers 0 (null), leaving its out arguments
// unwritten.
#include "game/script/script_array.h"
#include "game/script/script_native.h"
#include "game/script_api/script_library.h"
#include "game/units/build_robot.h"

namespace build_robot_natives {

// Exposes a build robot's repair and building work to scripts by turning handles into objects and
// forwarding each call to the robot. R vets the receiver and Object converts the target, which may
// come out null and is passed on as such. Queries and target setters call the robot directly,
// while starting or cancelling work is posted to it as a request.
CRefObject* Resolve(uint32_t handle) { return handle ? ScriptArrays::GetUnitBinding().resolve(handle) : nullptr; }

// The class ID must fall under the build robot class before the final cast is tried; handle 0 and
// objects that are not units give null earlier.
CBuildRobot* R(uint32_t receiver) {
  CRefObject* o = Resolve(receiver);
  auto* unit = o ? dynamic_cast<CUnit*>(o) : nullptr;
  return unit && IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT) ? dynamic_cast<CBuildRobot*>(unit) : nullptr;
}

// Handle 0 or an object of another type becomes null, so SetRepairTarget with 0 calls ClaimObject
// with null.
CStoreable* Object(uint32_t handle) {
  CRefObject* o = Resolve(handle);
  return o ? dynamic_cast<CStoreable*>(o) : nullptr;
}

void SetRepairTarget(uint32_t r, uint32_t o) {
  if (CBuildRobot* b = R(r)) b->ClaimObject(Object(o));
}
uint32_t FindObjectToRepair(uint32_t r, int32_t x, int32_t y) {
  return R(r) ? UnitScriptHandle(R(r)->FindRepairTarget(x, y)) : 0;
}
// The && stops at a failed receiver, so the target is then not resolved, and it reduces the answer
// to 0 or 1.
int32_t IsInRepairPosition(uint32_t r, uint32_t o) { return R(r) && R(r)->IsInRepairReach(Object(o)); }
void GetRepairPoint(uint32_t r, uint32_t o, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z) {
  CBuildRobot* b = R(r);
  if (!b) return;
  int32_t px, py, pz;
  b->GetRepairPosition(Object(o), &px, &py, &pz);
  x.Set(px), y.Set(py), z.Set(pz);
}
int32_t CanRepair(uint32_t r, uint32_t o) { return R(r) && R(r)->CanRepair(Object(o)); }
int32_t IsAction25Active(uint32_t r) { return R(r) && R(r)->IsRepairing(); }
void CallAction25(uint32_t r, uint32_t o) {
  // The target is the eighth argument, after the request code and six zeros.
  if (CBuildRobot* b = R(r)) b->PostRequest(REQUEST_REPAIR, 0, 0, 0, 0, 0, 0, Object(o));
}
int32_t HasRepairAbility(uint32_t r) { return R(r) && R(r)->CanRepairAtAll(); }
int32_t HasBuildAbility(uint32_t r) { return R(r) && R(r)->CanBuild(); }
int32_t IsAtBuildPlace(uint32_t r) { return R(r) && R(r)->IsAtBuildPlace(); }
int32_t GetBuildDirection(uint32_t r) { return R(r) ? R(r)->GetBuildDirection() : 0; }
void GetBuildPoint(uint32_t r, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z) {
  CBuildRobot* b = R(r);
  if (!b) return;
  int32_t px, py, pz;
  b->GetBuildPosition(&px, &py, &pz);
  x.Set(px), y.Set(py), z.Set(pz);
}
// The type is cast straight to a parameter ID, with no lookup by name or check here.
void SetBuildTarget(uint32_t r, int32_t x, int32_t y, int32_t direction, int32_t type) {
  if (CBuildRobot* b = R(r)) b->SetBuildTarget(x, y, direction, static_cast<ParamID>(type));
}
int32_t IsAction23Active(uint32_t r) { return R(r) && R(r)->IsBuilding(); }
void CallAction24(uint32_t r) {
  if (CBuildRobot* b = R(r)) b->PostRequest(REQUEST_CANCEL_BUILDING);
}
void CallAction23(uint32_t r) {
  if (CBuildRobot* b = R(r)) b->PostRequest(REQUEST_START_BUILDING);
}
int32_t GetRepairRange(uint32_t r) { return R(r) ? R(r)->GetRepairRange() : 0; }

}  // namespace build_robot_natives

void BindBuildRobotNatives(ScriptNativeBinder& b) {
  using namespace build_robot_natives;
  // Position decides the script number: the first entry gets 658 and the sixteenth 673.
  // CallAction24 stands before CallAction23, so they get 672 and 673. Inserting or moving an entry
  // renumbers those after it, and a seventeenth would land on 674.
  const x86::NativeEntry bodies[] = {
      ScriptNative<SetRepairTarget>(),  ScriptNative<FindObjectToRepair>(), ScriptNative<IsInRepairPosition>(),
      ScriptNative<GetRepairPoint>(),   ScriptNative<CanRepair>(),          ScriptNative<IsAction25Active>(),
      ScriptNative<CallAction25>(),     ScriptNative<HasRepairAbility>(),   ScriptNative<HasBuildAbility>(),
      ScriptNative<IsAtBuildPlace>(),   ScriptNative<GetBuildDirection>(),  ScriptNative<GetBuildPoint>(),
      ScriptNative<SetBuildTarget>(),   ScriptNative<IsAction23Active>(),   ScriptNative<CallAction24>(),
      ScriptNative<CallAction23>(),
  };
  int32_t index = 658;
  for (const x86::NativeEntry& body : bodies) b.Bind(index++, body);
  // Lies outside the consecutive run, so it is bound by its own number.
  b.Bind(836, ScriptNative<GetRepairRange>());
}
