// Unit natives that drive the unit's own state machine: the script states
// (each posts the unit's request of the same number), the tests of what the
// unit is doing, the placement tests around the unit, and the mode switches
// (lights, alternate fire, the give-way flag). Receivers are units; any
// other receiver does nothing or gives 0 without a report.
#include <algorithm>
#include <cstdint>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/objects/command.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/script_api/script_library.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/weapons/cannon.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"

namespace unit_state_natives {

using namespace script_handles;

// --- script states ------------------------------------------------------------------------------

// A helicopter, or a hovering unit standing landed on the ground controller.
bool HoversOrLanded(CUnit* u) {
  if (u->m_nMovementKind == MOVEMENT_HOVER) return true;
  const uint32_t a = u->GetAbilityFlags();
  return (a & ABILITY_HOVER) && !(a & ABILITY_GROUND) && u->m_nMovementKind == MOVEMENT_GROUND;
}

void CallState2(uint32_t h) {
  if (CUnit* u = Unit(h)) u->PostRequest(REQUEST_STOP);
}
void CallState3(uint32_t h, int32_t angle) {
  if (CUnit* u = Unit(h)) u->PostRequest(REQUEST_TURN, 0, 0, angle & 255);
}
void CallState4(uint32_t h, uint32_t target) {
  CUnit* u = Unit(h);
  auto* t = target ? dynamic_cast<CStoreable*>(ScriptArrays::GetUnitBinding().resolve(target)) : nullptr;
  if (u && t) u->PostRequest(REQUEST_ENTER, 0, 0, 0, 0, 0, 0, t);
}
// Landing facing a direction.
void CallState5Dir(uint32_t h, int32_t dir) {
  CUnit* u = Unit(h);
  if (u && HoversOrLanded(u)) u->PostRequest(REQUEST_LAND, 0, 0, dir & 255);
}
void CallState5(uint32_t h) {
  CUnit* u = Unit(h);
  if (u) CallState5Dir(h, u->m_Dir.heading);
}
// Climbing or sinking to a height, then facing a direction. A landed
// hovering unit takes off first (the height requests need it in the air).
void CallState6Dir(uint32_t h, int32_t height, int32_t dir) {
  CUnit* u = Unit(h);
  if (!u || !HoversOrLanded(u)) return;
  u->TakeOffIfLanded(0);
  u->PostRequest(REQUEST_HEIGHT, height, dir & 255);
}
void CallState6(uint32_t h, int32_t height) {
  CUnit* u = Unit(h);
  if (u) CallState6Dir(h, height, u->m_Dir.heading);
}
void CallState7(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u || !HoversOrLanded(u)) return;
  u->TakeOffIfLanded(0);
  u->PostRequest(REQUEST_RISE);
}
template <int32_t Kind>
void CallPlain(uint32_t h) {
  if (CUnit* u = Unit(h)) u->PostRequest(Kind);
}
// Transformation into the type of the given record ID.
void CallState13(uint32_t h, int32_t target) {
  if (CUnit* u = Unit(h)) u->PostRequest(REQUEST_TRANSFORM, 0, 0, 0, 0, 0, static_cast<ParamID>(target));
}

// --- state tests: the unit's state, or the request of that number pending --------------------

bool Doing(CUnit* u, int32_t request, int32_t firstState, int32_t lastState) {
  const int32_t s = u->GetState();
  return u->IsRequestPending(request) || (firstState >= 0 && s >= firstState && s <= lastState);
}
template <int32_t Request, int32_t First, int32_t Last>
int32_t IsInState(uint32_t h) {
  CUnit* u = Unit(h);
  return u && Doing(u, Request, First, Last) ? 1 : 0;
}
int32_t IsInState1To8(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u) return 0;
  const int32_t s = u->GetState();
  return u->IsRequestInRange(REQUEST_MOVE, REQUEST_FLY) || (s >= STATE_MOVING && s <= STATE_HEIGHT) || s == STATE_ENTER_APPROACH || s == STATE_ENTER_STEP ? 1 : 0;
}

// --- placement ---------------------------------------------------------------------------------

int32_t IsOwnPlaceFree(uint32_t h) {
  CUnit* u = Unit(h);
  if (!u || !u->m_pWorld) return 0;
  return IsPlaceFreeForObject(u->m_pWorld, u->m_Pos.x, u->m_Pos.y, 128, u, 0, 0, 0, nullptr, 0);
}
int32_t IsPlaceFreeFor(uint32_t h, int32_t x, int32_t y) {
  CUnit* u = Unit(h);
  return u && u->m_pWorld ? u->IsPlaceFree(u->m_pWorld, x, y, nullptr, 0) : 0;
}
// The unit's own place, or the centre of the building's exit cell at the
// building's height.
void GetExitPoint(uint32_t h, uint32_t building, ScriptIntRef x, ScriptIntRef y, ScriptIntRef z) {
  CUnit* u = Unit(h);
  if (!u || !x.IsValid() || !y.IsValid() || !z.IsValid()) return;
  x.Set(u->m_Pos.x), y.Set(u->m_Pos.y), z.Set(u->m_Pos.z);
  auto* b = building ? dynamic_cast<CBuilding*>(ScriptArrays::GetUnitBinding().resolve(building)) : nullptr;
  int32_t cx = 0, cy = 0;
  if (!b || (b->GetClassID() & CLASS_BUILDING) != CLASS_BUILDING || !b->GetExitCell(&cx, &cy)) return;
  x.Set(cx * 256 + 128), y.Set(cy * 256 + 128), z.Set(b->m_Pos.z);
}

// Ground units standing on the point's cell are sent three cells on in the
// caller's direction, to the first free place there; 1 when nobody stood
// on the cell, 0 as soon as somebody did (sent away, moving or stuck).
int32_t MakeUnitsGiveWay(uint32_t h, int32_t x, int32_t y) {
  CUnit* u = Unit(h);
  auto* w = u ? dynamic_cast<CWorld*>(u->m_pWorld) : nullptr;
  if (!w || x < 0 || y < 0 || (x >> 8) >= w->GetWidthInCells() || (y >> 8) >= w->GetHeightInCells()) return 0;
  const int32_t cx = x >> 8, cy = y >> 8;
  CUnit* b = nullptr;
  const int32_t bx = cx >> 2, by = cy >> 2;
  CObjectAreaIterator walk(w, std::max(bx - 1, 0), std::max(by - 1, 0), std::min(bx + 1, w->m_nBlocksX - 1),
                           std::min(by + 1, w->m_nBlocksY - 1), false, true);
  while (CStoreable* o = walk.NextObject()) {
    auto* v = dynamic_cast<CUnit*>(o);
    if (v && v != u && (v->GetClassID() & CLASS_UNIT) == CLASS_UNIT && v->m_nMovementKind == MOVEMENT_GROUND &&
        v->IsNearCell(cx, cy)) {
      b = v;
      break;
    }
  }
  if (!b) return 1;
  if (b->GetMovement() && b->GetMovement()->IsMoving()) return 0;
  const uint8_t heading = u->m_Dir.heading;
  const int32_t startX = b->m_Pos.x + int32_t(768.0 * SinTable256(heading));
  const int32_t startY = b->m_Pos.y + int32_t(768.0 * CosTable256(heading));
  const uint32_t a = u->GetAbilityFlags();
  const int32_t climbing = (a & ABILITY_GROUND) && (a & ABILITY_CLIMB) ? 1 : 0;
  int32_t px = 0, py = 0;
  if (!FindFreePlaceNear(w, 5, startX, startY, u->GetRadius(), u, 1, climbing, &px, &py, 0, 0)) return 0;
  CCommand* order = new CCommand(eCommandMove);
  if (!order) return 0;
  order->m_nValues[0] = uint16_t(px), order->m_nValues[1] = uint16_t(py);
  b->StartCommand(order, 1, 0);
  order->Release();
  return 0;
}

// --- modes -------------------------------------------------------------------------------------

// Lights: mode 2 on, 1 off.
void SetLightsMode(uint32_t h, int32_t on) {
  if (CUnit* u = Unit(h)) u->SetAnimationMode(on ? 2 : 1);
}
// Every weapon that is not a special one, and its sub-weapon, follows.
void SetAlternateFireMode(uint32_t h, int32_t on) {
  CUnit* u = Unit(h);
  if (!u) return;
  u->m_nFlags = on ? (u->m_nFlags | UNIT_ALTERNATE_FIRE) : (u->m_nFlags & ~uint32_t(UNIT_ALTERNATE_FIRE));
  for (int32_t i = 0; i < u->m_Parts.GetSize(); ++i) {
    auto* c = dynamic_cast<CCannon*>(u->m_Parts[i]);
    if (!c || (c->GetClassID() & CLASS_CANNON) != CLASS_CANNON || c->IsSpecialWeapon()) continue;
    c->SetAlternateMode(on);
    CCannon* sub = c->GetSubWeapon();
    if (sub && !sub->IsSpecialWeapon()) sub->SetAlternateMode(on);
  }
}
// A nonzero value lets the unit be nudged aside again; 0 keeps it put.
void SetObjectFlag80000(uint32_t h, int32_t value) {
  CUnit* u = Unit(h);
  if (u) u->m_nFlags = value ? (u->m_nFlags & ~uint32_t(UNIT_NUDGE_BLOCKED)) : (u->m_nFlags | UNIT_NUDGE_BLOCKED);
}

}  // namespace unit_state_natives

void BindUnitStateNatives(ScriptNativeBinder& b) {
  using namespace unit_state_natives;
  b.Bind(401, ScriptNative<CallState2>());
  b.Bind(400, ScriptNative<CallState3>());
  b.Bind(399, ScriptNative<CallState4>());
  b.Bind(398, ScriptNative<CallState5>());
  b.Bind(397, ScriptNative<CallState5Dir>());
  b.Bind(396, ScriptNative<CallState6>());
  b.Bind(395, ScriptNative<CallState6Dir>());
  b.Bind(394, ScriptNative<CallState7>());
  b.Bind(391, ScriptNative<CallPlain<REQUEST_ENTRENCH>>());
  b.Bind(390, ScriptNative<CallPlain<REQUEST_LEAVE_ENTRENCHMENT>>());
  b.Bind(389, ScriptNative<CallPlain<REQUEST_CREW_EXIT>>());
  b.Bind(388, ScriptNative<CallPlain<REQUEST_CLONE>>());
  b.Bind(387, ScriptNative<CallState13>());
  // Unit states: 19, 20 entering; 3 landing; 7 entrenching; 8 leaving the
  // entrenchment; 9 crew leaving; 10..13 cloning; 14..17 transforming.
  b.Bind(375, ScriptNative<IsInState1To8>());
  b.Bind(370, ScriptNative<IsInState<REQUEST_ENTER, STATE_ENTER_APPROACH, STATE_ENTER_STEP>>());
  b.Bind(369, ScriptNative<IsInState<REQUEST_LAND, STATE_LANDING, STATE_LANDING>>());
  b.Bind(373, ScriptNative<IsInState<REQUEST_ENTRENCH, STATE_ENTRENCHING, STATE_ENTRENCHING>>());
  b.Bind(372, ScriptNative<IsInState<REQUEST_LEAVE_ENTRENCHMENT, STATE_LEAVING_ENTRENCHMENT,
                                     STATE_LEAVING_ENTRENCHMENT>>());
  b.Bind(371, ScriptNative<IsInState<REQUEST_CREW_EXIT, STATE_CREW_LEAVING, STATE_CREW_LEAVING>>());
  b.Bind(366, ScriptNative<IsInState<REQUEST_CLONE, STATE_ENTERING_CLONING, STATE_LEAVING_CLONING>>());
  b.Bind(365, ScriptNative<IsInState<REQUEST_TRANSFORM, STATE_ENTERING_TRANSFORMATION, STATE_LEAVING_TRANSFORMATION>>());
  b.Bind(364, ScriptNative<IsOwnPlaceFree>());
  b.Bind(296, ScriptNative<IsPlaceFreeFor>());
  b.Bind(297, ScriptNative<GetExitPoint>());
  b.Bind(295, ScriptNative<MakeUnitsGiveWay>());
  b.Bind(334, ScriptNative<SetLightsMode>());
  b.Bind(332, ScriptNative<SetAlternateFireMode>());
  b.Bind(290, ScriptNative<SetObjectFlag80000>());
}
