// Requests, states and the order intake of units.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/units/unit.h"
#include "game/units/track_marks.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

namespace unit_states {

// Releases the target before the slot is overwritten; the plain assignment alone would drop the
// pointer and leak its reference.
void ClearRequest(CUnitRequest* r) {
  if (r->pTarget) r->pTarget->Release();
  *r = CUnitRequest();
}

// The world's game rectangle shrunk by 15 cells holds the cell.
bool InsideShrunkGameRect(CObjectWorld* world, int32_t x, int32_t y) {
  CWorld* w = world ? dynamic_cast<CWorld*>(world) : nullptr;
  if (!w) return false;
  CRect32 r;
  // Without a game rectangle the whole map is taken: on a map 100 cells wide, cells 15 to 84 pass.
  if (!w->GetGameRect(&r)) r = CRect32{0, 0, w->m_nWidth, w->m_nHeight};
  const int32_t cx = x >> 8, cy = y >> 8;
  return x >= 0 && y >= 0 && r.left + 15 <= cx && cx < r.right - 15 && r.top + 15 <= cy && cy < r.bottom - 15;
}

int32_t FlightHeightOfCell(CObjectWorld* world, int32_t cx, int32_t cy) {
  CWorld* w = world ? dynamic_cast<CWorld*>(world) : nullptr;
  if (!w || !w->m_arrFlightHeights.Contains(cx, cy)) return world ? world->GetHeight(cx * 256 + 128, cy * 256 + 128) : 0;
  return w->m_arrFlightHeights.At(cx, cy);
}

}  // namespace unit_states

int32_t CUnit::IsRequestInRange(int32_t a, int32_t b) const {
  for (const CUnitRequest& r : m_Request)
    if (r.nKind >= a && r.nKind <= b) return 1;
  return 0;
}

// Writes the state first, so that ProcessRequest judges the pending request by the new state. Step
// functions such as StepMoving come through here even when the state does not change, which gives
// a request left waiting by NotifyRequest its turn on the next step. The result is 0 on every
// path, since ProcessRequest returns nothing else.
int32_t CUnit::SetStateAndContinue(int32_t n) {
  m_nUnitState = n;
  if (n == 0 && m_pScript) m_pScript->SetCountdown(0);
  if (HasPendingRequest()) return ProcessRequest();
  return 0;
}

// block 2 selects the second slot, any other value the first. A slot holds one request: a new one
// replaces what was waiting there, and the slot keeps a reference to the new target until the
// request is taken or cleared.
int32_t CUnit::PostRequest(int32_t kind, int32_t x, int32_t y, int32_t value, int32_t a, int32_t b, ParamID id,
                           CStoreable* target, int32_t block) {
  CUnitRequest& r = m_Request[block == 2 ? 1 : 0];
  unit_states::ClearRequest(&r);
  r.nKind = kind, r.nX = x, r.nY = y, r.nA = a, r.nB = b, r.nValue = value, r.nParamID = id;
  r.pTarget = target;
  if (target) target->AddRef();
  return NotifyRequest();
}

// An idle unit takes the request at once. A busy one is asked to interrupt itself, and if it stays
// busy the request waits in its slot. The second slot goes before the first, as in
// TakePendingRequest.
int32_t CUnit::NotifyRequest() {
  if (m_nUnitState != STATE_IDLE) {
    InterruptForRequest(m_Request[1].nKind ? &m_Request[1] : &m_Request[0]);
    if (m_nUnitState != STATE_IDLE) return 0;
  }
  return ProcessRequest();
}

// Leaves out untouched when nothing waits. The target's reference passes to the caller, who must
// release it.
void CUnit::TakePendingRequest(CUnitRequest* out) {
  if (!HasPendingRequest()) return;
  CUnitRequest& r = m_Request[1].nKind ? m_Request[1] : m_Request[0];
  *out = r;
  r = CUnitRequest();  // the copy keeps the target's reference
}

// Kinds 1 to 13 are handed to TakeRequest while the unit is in one of its own states. With any
// other kind a busy unit just stops its motion or lets go of the transform building.
int32_t CUnit::ProcessRequest() {
  if (m_pTransformBuilding && (m_nUnitState == STATE_ENTERING_CLONING || m_nUnitState == STATE_ENTERING_TRANSFORMATION || m_nUnitState == STATE_IDLE)) DropTransformBuilding();
  const int32_t k = GetPendingRequestKind();
  if (k >= 1 && k <= 13) {
    if (m_nUnitState >= STATE_IDLE && m_nUnitState <= STATE_LAST_OF_UNIT) return TakeRequest();
    HideGathering();
    return 0;
  }
  if (m_nUnitState > STATE_IDLE && m_nUnitState <= STATE_LAST_OF_UNIT) {
    switch (m_nUnitState) {
      case STATE_MOVING:
      case STATE_TURNING:
      case STATE_LANDING:
      case STATE_HEIGHT:
        if (m_pMovement) m_pMovement->Stop();
        break;
      case STATE_ENTERING_CLONING:
      case STATE_ENTERING_TRANSFORMATION:
        DropTransformBuilding();
        break;
      default:
        break;
    }
  }
  return 0;
}

// The rectangle is tested on the asked point, before SnapToFreeCell shifts it by up to five cells.
// Each refusal sets the idle state, so the unit does not stay in a moving state without a new
// goal.
void CUnit::HandleMoveRequest(int32_t x, int32_t y, int32_t dir) {
  if (!unit_states::InsideShrunkGameRect(m_pWorld, x, y)) return SetState(STATE_IDLE);
  SnapToFreeCell(&x, &y);
  if (IsEntrenched() || IsImmobile() || !m_pMovement) return SetState(STATE_IDLE);
  int32_t group = -1, param = 0;
  // For these four order types the low 16 bits of m_nParam go to the controller as its formation
  // value, and when they are not 0, bits 16 to 23 replace dir: 0x00400003 gives formation 3 and
  // direction 64.
  if (m_pCommand) {
    const uint16_t t = m_pCommand->m_nType;
    if (t == eCommandMove || t == eCommandMoveDblClk || t == eCommandMoveAttack || t == eCommandMoveAttackDblClk) {
      group = m_pCommand->m_nValues[2];
      param = m_pCommand->m_nParam & 0xFFFF;
      if (param) dir = (m_pCommand->m_nParam >> 16) & 0xFF;
    }
  }
  m_pMovement->MoveToPoint(x, y, dir, group, param, (m_nFlags & UNIT_MOVE_FLAG) ? 1 : 0);
  SetState(STATE_MOVING);
}

// Empties the slot before acting, so a handler that posts a new request finds it free. r then owns
// the target's reference, which is released after the switch: each case must break and not return.
int32_t CUnit::TakeRequest() {
  HideGathering();
  CUnitRequest r;
  TakePendingRequest(&r);
  const CUnitHooks& hooks = GetUnitHooks();
  const bool air = m_nMovementKind == MOVEMENT_HOVER || m_nMovementKind == MOVEMENT_WINGED;
  switch (r.nKind) {
    case REQUEST_MOVE:
      HandleMoveRequest(r.nX, r.nY, r.nValue);
      break;
    case REQUEST_STOP:
      // The state stays as it is; the step function of that state goes idle once Update reports
      // that the controller is no longer busy.
      if (m_pMovement) m_pMovement->Stop();
      break;
    case REQUEST_TURN:
      if (IsEntrenched() || IsImmobile() || !m_pMovement) {
        SetState(STATE_IDLE);
      } else {
        m_pMovement->TurnTo(r.nValue);
        SetState(STATE_TURNING);
      }
      break;
    case REQUEST_LAND:
      if (m_nMovementKind == MOVEMENT_HOVER && m_pMovement && !IsControllerLanded() && !IsImmobile()) {
        if (hooks.land) hooks.land(m_pMovement, r.nValue);
        SetState(STATE_LANDING);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_HEIGHT:
      if (m_nMovementKind == MOVEMENT_HOVER && m_pMovement && !IsImmobile()) {
        if (hooks.changeHeight) hooks.changeHeight(m_pMovement, r.nX, r.nY);
        SetState(STATE_HEIGHT);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_RISE:
      if (m_nMovementKind == MOVEMENT_HOVER && m_pMovement && !IsImmobile()) {
        if (hooks.riseToCruise) hooks.riseToCruise(m_pMovement, m_Dir.heading);
        SetState(STATE_HEIGHT);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_FLY:
      if (!IsImmobile() && air && m_pMovement && unit_states::InsideShrunkGameRect(m_pWorld, r.nX, r.nY)) {
        if (hooks.flyTo) hooks.flyTo(m_pMovement, r.nX, r.nY, r.nA, r.nB);
        SetState(STATE_MOVING);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_ENTRENCH:
      if ((GetAbilityFlags() & ABILITY_ENTRENCH) && !IsEntrenched()) {
        StartAnimation(14);
        m_nFlags |= UNIT_ENTRENCHED;
        SetState(STATE_ENTRENCHING);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_LEAVE_ENTRENCHMENT:
      if ((GetAbilityFlags() & ABILITY_ENTRENCH) && IsEntrenched()) {
        StartAnimation(15);
        m_nFlags &= ~UNIT_ENTRENCHED;
        SetState(STATE_LEAVING_ENTRENCHMENT);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_CREW_EXIT:
      // The crew gets out of a ground unit, or of a hovering one that is landed or has no
      // controller. A winged unit is refused.
      if (m_pCrew && (m_nMovementKind == MOVEMENT_GROUND ||
                      (m_nMovementKind == MOVEMENT_HOVER && (!m_pMovement || IsControllerLanded())))) {
        SetState(STATE_CREW_LEAVING);
      } else {
        SetState(STATE_IDLE);
      }
      break;
    case REQUEST_CLONE:
      StartCloning();
      break;
    case REQUEST_TRANSFORM:
      StartTransforming(r.nParamID);
      break;
    default:  // entering is not taken by this unit
      SetState(STATE_IDLE);
      break;
  }
  if (r.pTarget) r.pTarget->Release();
  return 0;
}

// --- per-tick steps ------------------------------------------------------------------

int32_t CUnit::StepState() {
  // GatherResources runs once per step in either branch; its result matters to an idle unit alone,
  // where it decides whether the gathering display is shown.
  if (m_nUnitState != STATE_IDLE) {
    GatherResources();  // busy: the store waits until the unit is idle again
    m_nFlags |= UNIT_ACTED;
    HideGathering();
  } else if (GatherResources()) {
    ShowGathering();
  } else {
    HideGathering();
  }
  switch (m_nUnitState) {
    case STATE_MOVING:
      StepMoving();
      break;
    case STATE_TURNING:
      StepTurning();
      break;
    case STATE_LANDING:
      StepLanding();
      break;
    case STATE_LANDED_ANIMATION:
      StepLandedAnimation();
      break;
    case STATE_TAKE_OFF:
      StepTakeOff();
      break;
    case STATE_HEIGHT:
      StepHeight();
      break;
    case STATE_ENTRENCHING:
    case STATE_LEAVING_ENTRENCHMENT:
      if (!AdvanceAnimation()) SetStateAndContinue(STATE_IDLE);
      break;
    case STATE_CREW_LEAVING:
      StepCrewLeaving();
      break;
    case STATE_FLY_OFF:
      StepFlyOff();
      break;
    case STATE_ENTERING_CLONING:
    case STATE_ENTERING_TRANSFORMATION:
      StepEnteringTransformation();
      break;
    case STATE_LEAVING_CLONING:
    case STATE_LEAVING_TRANSFORMATION:
      StepLeavingTransformation();
      break;
    case STATE_ENTER_STEP:
      StepEntering();
      break;
    default:
      break;
  }
  return m_nUnitState >= STATE_IDLE && m_nUnitState <= STATE_LAST_OF_UNIT ? 1 : 0;
}

// 0 means the controller has finished or is absent, or the unit is stunned while stunCheck is set;
// StepDrive treats the three alike and stops the drive.
int32_t CUnit::MoveStep(int32_t stunCheck) {
  if (stunCheck && m_nStun > 0) return 0;
  if (!m_pMovement) return 0;
  const int32_t cx = CellX(), cy = CellY();
  const int32_t moving = m_pMovement->Update();
  if (cx != CellX() || cy != CellY()) MoveMinimapMark(CellX(), CellY());
  m_bMovedThisTick = 1;
  return moving;
}

int32_t CUnit::StepDrive() {
  const int32_t moving = MoveStep(1);
  if (!moving) {
    StopDriving();
    return 0;
  }
  StepDriveAnimation();
  if (m_pEngineEffect) m_pEngineEffect->SetPaused(0);
  // Marks an unseen unit left reset stay so until it is seen: their object
  // (an allocation of its own, a cache miss a unit) is not read meanwhile.
  if (m_pTrackMarks && !(m_bTrackMarksReset && !CUnitTrackMarks::Draws(this))) {
    m_pTrackMarks->Update();
    // Cached in the unit so that the test above can skip an unseen unit next tick without reading
    // its marks.
    m_bTrackMarksReset = m_pTrackMarks->IsReset();
  }
  return 1;
}

// Moving wins over turning, and each plays its own animations. An animation of the right group is
// advanced until it ends with m_nAnimation negative, then the next is chosen with the driving
// sound; coming from another animation starts with the engine sound. m_pMovement is not tested:
// StepDrive calls this after MoveStep answered nonzero, which needs a controller.
void CUnit::StepDriveAnimation() {
  if (m_pMovement->IsMoving()) {
    if (m_nAnimation >= 0 && IsDrivingAnimation(m_nAnimation)) {
      AdvanceAnimationBySpeed();
      if (m_nAnimation < 0) {
        StartAnimation(GetDrivingAnimation(3));
        SoundDriving();
      }
    } else {
      StartAnimation(GetDrivingAnimation(0));
      SoundEngineStart();
    }
  } else if (m_pMovement->IsTurning()) {
    if (m_nAnimation >= 6 && m_nAnimation <= 13) {
      AdvanceAnimationBySpeed();
      if (m_nAnimation < 0) {
        ChooseTurnAnimation();
        SoundDriving();
      }
    } else {
      ChooseTurnAnimation();
      SoundEngineStart();
    }
  }
}

int32_t CUnit::StepMoving() { return SetStateAndContinue(StepDrive() ? STATE_MOVING : STATE_IDLE); }

// Passes 0 for stunCheck, as do height changes and landing: a stun interrupts driving and flying
// off, not these.
int32_t CUnit::StepTurning() { return SetStateAndContinue(MoveStep(0) ? STATE_TURNING : STATE_IDLE); }

int32_t CUnit::StepHeight() { return SetStateAndContinue(MoveStep(0) ? STATE_HEIGHT : STATE_IDLE); }

// Keeps the landing state while the controller works. Then the unit gets a ground controller if it
// has touched down and the place is free; otherwise it keeps the one it has. Units with landing
// animations go on to the landed state, the others straight to idle.
int32_t CUnit::StepLanding() {
  if (MoveStep(0)) {
    AdvanceAnimationBySpeed();
    return SetStateAndContinue(STATE_LANDING);
  }
  ResetPose();
  SoundIdle();
  if ((m_nMovementKind == MOVEMENT_GROUND || IsControllerLanded()) && IsPlaceFree(m_pWorld, m_Pos.x, m_Pos.y, nullptr, 0)) {
    if (m_nMovementKind != MOVEMENT_GROUND) CreateMovementController(MOVEMENT_GROUND);
  }
  if (GetAbilityFlags() & ABILITY_LANDING_ANIMATIONS) {
    StartAnimation(16);
    if (GetUnitHooks().weaponsLanded) GetUnitHooks().weaponsLanded(this, 1);
    return SetStateAndContinue(STATE_LANDED_ANIMATION);
  }
  return SetStateAndContinue(STATE_IDLE);
}

// Holds the state through the animation and afterwards until the first weapon reports ready;
// without a usable weapon or without the hook there is nothing to wait for.
int32_t CUnit::StepLandedAnimation() {
  if (m_nAnimation >= 0 && AdvanceAnimation()) return SetStateAndContinue(STATE_LANDED_ANIMATION);
  const CUnitHooks& hooks = GetUnitHooks();
  const bool hasWeapon = hooks.hasUsableWeapon && hooks.hasUsableWeapon(this);
  if (!hasWeapon || !hooks.isFirstWeaponReady || hooks.isFirstWeaponReady(this)) return SetStateAndContinue(STATE_IDLE);
  return SetStateAndContinue(STATE_LANDED_ANIMATION);
}

// Waits as StepLandedAnimation does, and changes to the hover controller at the very end, so the
// unit still has its ground controller while the animation plays.
int32_t CUnit::StepTakeOff() {
  if (m_nAnimation >= 0 && AdvanceAnimation()) return SetStateAndContinue(STATE_TAKE_OFF);
  const CUnitHooks& hooks = GetUnitHooks();
  if (hooks.isFirstWeaponReady && hooks.hasUsableWeapon && hooks.hasUsableWeapon(this) && !hooks.isFirstWeaponReady(this))
    return SetStateAndContinue(STATE_TAKE_OFF);
  if (IsPureHover() && m_nMovementKind == MOVEMENT_GROUND) CreateMovementController(MOVEMENT_HOVER);
  return SetStateAndContinue(STATE_IDLE);
}

// 1 means the unit has its hover controller now or did not need to take off; 0 means the take-off
// animation has started and StepTakeOff changes the controller later. With immediate set the
// animation is skipped.
int32_t CUnit::TakeOffIfLanded(int32_t immediate) {
  if (!IsPureHover() || m_nMovementKind != MOVEMENT_GROUND) return 1;
  if (GetAbilityFlags() & ABILITY_LANDING_ANIMATIONS) {
    const CUnitHooks& hooks = GetUnitHooks();
    if (hooks.resetWeapons) hooks.resetWeapons(this);
    if (hooks.weaponsLanded) hooks.weaponsLanded(this, 0);
    const bool landedFrame = m_nAnimation < 0 && m_nAnimationValue == m_nLastFrame && m_nLastFrame > 0;
    if ((landedFrame || m_nUnitState == STATE_LANDED_ANIMATION) && !immediate) {
      StartAnimation(17);
      SetState(STATE_TAKE_OFF);
      return 0;
    }
    // Reached with immediate set: jumps to the last frame of animation 17 and marks it finished
    // with -1, since no step will play it.
    if (m_nUnitState == STATE_LANDED_ANIMATION) {
      SetState(STATE_IDLE);
      StartAnimation(17);
      SetAnimationValue(m_nLastFrame);
      m_nAnimation = -1;
    }
  }
  CreateMovementController(MOVEMENT_HOVER);
  return 1;
}

// 1 when switched, 0 when the abilities, the grid or the present kind of movement rule it out, -1
// when no free place was found. The place is searched before anything is changed, so a failure
// leaves the unit as it was.
int32_t CUnit::SwitchLandAirNow(int32_t land) {
  const uint32_t f = GetAbilityFlags();
  const uint32_t both = ABILITY_MAY_LAND | ABILITY_GROUND;
  if (!(f & ABILITY_HOVER) || !(f & both) || !(m_nFlags & OBJ_ON_GRID) || !m_pWorld) return 0;
  const bool grounded = m_nMovementKind == MOVEMENT_GROUND;
  if (land ? ((f & both) != both && grounded) : ((f & both) == both || !grounded)) return 0;
  const int32_t climbing = (f & (ABILITY_GROUND | ABILITY_CLIMB)) == (ABILITY_GROUND | ABILITY_CLIMB) ? 1 : 0;
  int32_t x = 0, y = 0;
  if (!FindFreePlaceNear(m_pWorld, 8, m_Pos.x, m_Pos.y, m_nRadius, this, land ? 1 : 0, climbing, &x, &y, 0, 0))
    return -1;
  const CUnitHooks& hooks = GetUnitHooks();
  // Landing uses the ground height. Lifting off takes the higher of the cell's flight height and
  // the ground, plus the placement height: 400 and 450 with 100 give 550.
  const int32_t z = land ? m_pWorld->GetHeight(x, y)
                         : std::max(unit_states::FlightHeightOfCell(m_pWorld, x >> 8, y >> 8), m_pWorld->GetHeight(x, y)) +
                               GetAirPlacementHeight(this);
  CreateMovementController(land ? MOVEMENT_GROUND : MOVEMENT_HOVER);
  if (hooks.resetWeapons) hooks.resetWeapons(this);
  if (f & ABILITY_LANDING_ANIMATIONS) {
    StartAnimation(land ? 16 : 17);
    if (m_nLastFrame > 0) SetAnimationValue(m_nLastFrame);
    m_nAnimation = -1;
    if (hooks.weaponsLanded) hooks.weaponsLanded(this, land ? 1 : 0);
  }
  // Left in the take-off state, a unit just landed could be given the hover controller again by
  // StepTakeOff.
  if (m_nUnitState == STATE_LANDED_ANIMATION || m_nUnitState == STATE_TAKE_OFF) SetState(STATE_IDLE);
  SetPosition(CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(std::clamp(z, 0, 0xFFFF))},
              m_Dir);
  return 1;
}

void CUnit::FlyOffFromBuilding(int32_t x, int32_t y, CStoreable* building) {
  // Immediate, because STATE_FLY_OFF below would cut a take-off animation short before StepTakeOff
  // changed the controller.
  TakeOffIfLanded(1);
  if (m_pMovement && GetUnitHooks().flyTo) {
    const int32_t z = unit_states::FlightHeightOfCell(m_pWorld, x >> 8, y >> 8) + GetAirPlacementHeight(this);
    GetUnitHooks().flyTo(m_pMovement, x, y, z, -1);
  }
  // The new building is referenced before the old one is released, so passing the same one again
  // does not delete it.
  if (building) building->AddRef();
  if (m_pLaunchBuilding) m_pLaunchBuilding->Release();
  m_pLaunchBuilding = building;
  SetState(STATE_FLY_OFF);
}

void CUnit::DriveOutOfBuilding(int32_t x, int32_t y, CStoreable* building) {
  if (m_nMovementKind != MOVEMENT_GROUND) return FlyOffFromBuilding(x, y, building);
  // HandleMoveRequest leaves the unit moving or idle; the state set below overrides that, so that
  // StepFlyOff runs the drive and ends the launch.
  if (m_pMovement) HandleMoveRequest(x, y, -1);
  if (building) building->AddRef();
  if (m_pLaunchBuilding) m_pLaunchBuilding->Release();
  m_pLaunchBuilding = building;
  SetState(STATE_FLY_OFF);
}

int32_t CUnit::StepFlyOff() {
  if (MoveStep(1)) {
    StepFlyOffAnimation();
    return SetStateAndContinue(STATE_FLY_OFF);
  }
  EndBuildingLaunch();
  StopDriving();
  SetStateAndContinue(STATE_IDLE);
  CStoreable* building = m_pLaunchBuilding;
  m_pLaunchBuilding = nullptr;
  if (building) {
    // A unit that has an order is left to it. Without one it drives to a free place near the
    // building, up to 2048 units out, or to the building's own position when none is found.
    if ((building->m_nFlags & OBJ_LIVE) && IsClassOf(building->GetClassID(), CLASS_BUILDING) && !m_pCommand) {
      const int32_t kind = building->RecordInt(BV_KIND);
      if (kind == BUILDING_KIND_UNITS_EXIT ||
          (kind == BUILDING_KIND_PRODUCTION_HALL && (building->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT))) {
        CPosition exit = building->m_Pos;
        int32_t px = exit.x, py = exit.y;
        if (!FindFreePlaceNear(m_pWorld, 8, exit.x, exit.y, m_nRadius, this, m_nMovementKind == MOVEMENT_GROUND,
                               IsClimbing(), &px, &py, 0, 0)) {
          px = exit.x, py = exit.y;
        }
        HandleMoveRequest(px, py, -1);
      }
    }
    building->Release();
  }
  return 0;
}

// --- orders --------------------------------------------------------------------------

namespace unit_orders {

// Holds keepCurrent of the order whose script entry is running, and 0 outside an entry. While it
// is nonzero CUnit::CommandFinished does nothing, so an order run beside the current one cannot
// end it.
int32_t g_ImmediateOrder = 0;

bool IsModeOrder(uint16_t type) { return type == eCommandSetCamouflageMode || type == eCommandSetEntrenchmentMode; }

bool IsGroundMove(uint16_t type) {
  switch (type) {
    case eCommandMove:
    case eCommandMoveDblClk:
    case eCommandMoveXYZA:
    case eCommandEnterObject:
    case eCommandMoveAttack:
    case eCommandMoveAttackDblClk:
      return true;
    default:
      return false;
  }
}

// A one-order recording: begin, the order, end, each through the list.
void Wrap(CUnit* unit, CCommand* order) {
  // The calls name CActive::SetCommand to get past CUnit::SetCommand, which would wrap each of
  // them again while the unit waits. begin and end give up their creating reference here; order
  // stays the caller's.
  CCommand* begin = new CCommand(eCommandBeginRecord);
  if (begin) {
    unit->CActive::SetCommand(begin, 0, 0, 0);
    begin->Release();
  }
  unit->CActive::SetCommand(order, 0, 0, 0);
  CCommand* end = new CCommand(eCommandEndRecord);
  if (end) {
    unit->CActive::SetCommand(end, 0, 0, 0);
    end->Release();
  }
}

// The unit-script entry of an order with the arguments of the type's form.
uint32_t CallOrderEntry(CScriptInstance* script, const CCommand* order) {
  const int32_t type = order->m_nType;
  const uint32_t x = order->m_nValues[0], y = order->m_nValues[1];
  const uint32_t third = order->m_nValues[2], fourth = order->m_nValues[3];
  const uint32_t param = static_cast<uint32_t>(order->m_nParam);
  const uint32_t id = order->m_ParamIDs[0];
  const uint32_t target = UnitScriptHandle(order->m_pTarget);
  switch (GetCommandTypeInfo(order->m_nType).nArgumentForm) {
    case 0: return script->CallEntry(type, type);
    case 1:
    case 2: return script->CallEntry(type, type, param);
    case 3: return script->CallEntry(type, type, id);
    case 4: return script->CallEntry(type, type, id, param);
    case 5: return script->CallEntry(type, type, target);
    case 6: return script->CallEntry(type, type, target, param);
    case 7: return script->CallEntry(type, type, x, y);
    // The fourth value is sign-extended from 16 bits, so 0xFFFF reaches the script as -1.
    case 8: return script->CallEntry(type, type, x, y, third, static_cast<uint32_t>(static_cast<int16_t>(fourth)));
    case 9: return script->CallEntry(type, type, x, y, third);
    case 10: return script->CallEntry(type, type, x, y, third, fourth);
    case 11: return script->CallEntry(type, type, x, y, third, id);
    default: return 0;
  }
}

}  // namespace unit_orders

int32_t GetImmediateOrderFlag() { return unit_orders::g_ImmediateOrder; }

// An able unit passes the order to the list, except for the moves of a ground-locked flyer. One
// that is not able can still let its crew out or record the order for later; other orders are
// ended at once with 0.
int32_t CUnit::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  using namespace unit_orders;
  if (!order) return 0;
  if (IsAble()) {
    if (IsGroundLockedFlyer() && IsGroundMove(order->m_nType)) {
      EndCommand(order);
      return 0;
    }
    return CActive::SetCommand(order, respond, ignoreBlock, replaceLast);
  }
  if (order->m_nType == eCommandExitCrew && m_pCrew && !IsHeld() && !IsSpecialMode() && IsElectronicsDamaged())
    return StartCommand(order, 1, ignoreBlock);
  // While manoeuvring through a building, or in the special modes 12 and 16,
  // an order waits in a recording for the list to run later.
  const bool waits = (m_nFlags & UNIT_BUILDING_LAUNCH) || (IsSpecialMode() && (m_nUnitState == STATE_CLONING_DONE || m_nUnitState == STATE_TRANSFORMATION_DONE));
  if (waits && !IsModeOrder(order->m_nType)) {
    Wrap(this, order);
    return 1;
  }
  EndCommand(order);
  return 0;
}

// Runs the order's script entry after the base class has accepted the order. A nonzero result
// means the order goes on; 0 finishes it here, unless it runs beside the current order
// (keepCurrent) or is no longer the current one.
int32_t CUnit::StartCommand(CCommand* order, int32_t keepCurrent, int32_t extra) {
  using namespace unit_orders;
  ClearLastContact();
  if (!order || order->m_nType < eCommandFirstUnit || order->m_nType > eCommandLastUnit) return 0;
  if (!IsAble()) {
    if (order->m_nType == eCommandExitCrew && m_pCrew && !IsHeld() && !IsSpecialMode() && IsElectronicsDamaged()) {
      LetCrewOut();
      EndCommand(order);
    }
    return 0;
  }
  // The unit itself is among those counted, so 2 means one partner is enough. The count comes
  // before the base start, which could make this order current and so exclude the unit.
  if (order->m_nType == eCommandTransformUnit && (RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_TRANSFORMS_IN_PAIRS) && CountTransformPartners() < 2) {
    EndCommand(order);
    return 0;
  }
  if (!CActive::StartCommand(order, keepCurrent, extra)) return 0;
  // Stop halts a drive already under way, whatever the script does.
  if (order->m_nType == eCommandStop && m_pMovement && (m_pMovement->IsMoving() || IsRequestPending(REQUEST_MOVE)))
    PostRequest(REQUEST_STOP);
  order->AddRef();  // the entry may end the order and drop the list's hold
  int32_t result = 0;
  if (m_pScript) {
    // Restored afterwards, so an order started from inside an entry does not
    // clear the flag of the entry still running.
    const int32_t outer = g_ImmediateOrder;
    g_ImmediateOrder = keepCurrent;
    result = static_cast<int32_t>(CallOrderEntry(m_pScript, order));
    g_ImmediateOrder = outer;
    const int32_t form = GetCommandTypeInfo(order->m_nType).nArgumentForm;
    if (form == 1 || form == 2) m_nFlags |= UNIT_REFRESH_BUTTONS;
  }
  if (!result && !keepCurrent && m_pCommand == order) CommandFinished(0);
  order->Release();
  return result;
}

void CUnit::CommandFinished(int32_t keep) {
  if (unit_orders::g_ImmediateOrder) return;
  CActive::CommandFinished(keep);
}

int32_t CUnit::HasWorkingWeapon() {
  return GetUnitHooks().hasUsableWeapon ? GetUnitHooks().hasUsableWeapon(this) : 0;
}

// Counts objects of the same owner and record that are not already transforming, this unit
// included. Off the grid it looks at no other object, so the answer is 1 or 0.
int32_t CUnit::CountTransformPartners() {
  int32_t count = 0;
  auto counts = [&](CStoreable* o) {
    auto* a = dynamic_cast<CActive*>(o);
    return a && a->m_pPlayer == m_pPlayer && a->m_nParamID == m_nParamID &&
           !(a->m_pCommand && a->m_pCommand->m_nType == eCommandTransformUnit);
  };
  if (!m_pWorld || !(m_nFlags & OBJ_ON_GRID)) return counts(this) ? 1 : 0;
  for (int32_t by = 0; by < m_pWorld->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < m_pWorld->GetBlocksX(); ++bx)
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (counts(o)) ++count;
  return count;
}

// 1 offers the command and 0 hides it; out, when given, is set to 1 for a command that is offered
// but cannot be used now. Types without a case are offered.
int32_t CUnit::IsCommandAvailable(int32_t type, int32_t* out) {
  if (out) *out = 0;
  const CUnitHooks& hooks = GetUnitHooks();
  switch (type) {
    case eCommandAttack: case eCommandSetAttackMode: case eCommandSetMovementMode:
      return hooks.hasUsableWeapon ? hooks.hasUsableWeapon(this) : 0;
    case eCommandSetCamouflageMode:
      return (GetAbilityFlags() & ABILITY_CAMOUFLAGE) ? 1 : 0;
    case eCommandSetEntrenchmentMode:
      return (GetAbilityFlags() & ABILITY_ENTRENCH) ? 1 : 0;
    case eCommandSetLightsMode:
      return (m_nState & ACTIVE_HAS_ANIMATION) ? 1 : 0;  // the unit has lights
    case eCommandSetAccuracyMode: {
      // The first weapon's two fire strengths differ.
      const CGameObject* first = GetFirstCannon();
      return first && first->RecordInt(RV_CANNON_PERCENT) != first->RecordInt(RV_CANNON_ALTERNATE_PERCENT) ? 1 : 0;
    }
    case eCommandExitCrew: {
      if (!m_pCrew) return 0;
      if (m_nMovementKind != MOVEMENT_HOVER && m_nMovementKind != MOVEMENT_WINGED) return 1;
      // A crew gets out of a flyer only where the flyer can stand.
      const uint32_t f = GetAbilityFlags();
      return (f & ABILITY_GROUND) || (f & (ABILITY_HOVER | ABILITY_MAY_LAND)) == (ABILITY_HOVER | ABILITY_MAY_LAND) ? 1
                                                                                                               : 0;
    }
    case eCommandSetLandAirMode:
      return IsLandAirSwitchable();
    case eCommandSetEffectEnergyDisperseMode:
      return FindActiveEquipment() >= 0 ? 1 : 0;
    case eCommandReleaseAgentFromHire:
      return m_pCrew && IsClassOf(m_pCrew->GetClassID(), CLASS_AGENT) ? 1 : 0;
    case eCommandShowHeroInventoryDialog:
    case eCommandUseRegenerateInfantryHPMindFromInventory:
    case eCommandUseRegenerateUnitHPFromInventory:
    case eCommandUseRegenerateShieldFromInventory:
    case eCommandSetUseRegenerateInfantryHPMindFromInventoryAutoMode:
    case eCommandSetUseRegenerateUnitHPFromInventoryAutoMode:
    case eCommandSetUseRegenerateShieldFromInventoryAutoMode:
    case eCommandUseObjectFromInventory:
    case eCommandMoveEquipmentToInventory:
    case eCommandDropObjectFromInventory:
    case eCommandDropEquipment:
      return m_pCrew && IsClassOf(m_pCrew->GetClassID(), CLASS_HERO) ? 1 : 0;
    case eCommandCloneUnit:
      if (!(RecordInt(RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN)) return 0;
      // Shown while the clone store fills or the unit limit is reached, but
      // not pressable.
      if (out) *out = CanStartCloning() ? 0 : 1;
      return 1;
    case eCommandTransformUnit:
      return 0;
    default:
      return 1;
  }
}

// Chooses an order for a point and an optional target. An enemy is attacked if a weapon works;
// otherwise the target must be passive and this unit a flyer or a pure hoverer, and the point is
// then judged like bare ground.
int32_t CUnit::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  const CUnitHooks& hooks = GetUnitHooks();
  if (target) {
    const bool enemy = hooks.isEnemy && hooks.isEnemy(this, target);
    if (enemy && hooks.hasUsableWeapon && hooks.hasUsableWeapon(this)) return eCommandAttack;
    if (!IsClassOf(target->GetClassID(), CLASS_PASSIVE)) return 0;
    if (m_nMovementKind == MOVEMENT_GROUND && !IsPureHover()) return 0;
  }
  const bool pureHoverOnGround = IsPureHover() && m_nMovementKind == MOVEMENT_GROUND;
  if ((pureHoverOnGround && (GetAbilityFlags() & ABILITY_LANDED_STILL)) || IsEntrenched() || IsImmobile())
    return eCommandBlockedPlace;
  const uint8_t cell = m_pWorld ? m_pWorld->GetCellByte(place.x >> 8, place.y >> 8) : 0;
  const int32_t cls = cell & 0xF;
  const bool blocked = (cell & 0x10) != 0;
  // Class 3 gives a move for non-climbers too; SnapToFreeCell later looks for a cell they can
  // stand on.
  if (cls <= 3 && !blocked) return eCommandMove;
  if (cls == 4 && IsClimbing()) return eCommandMove;
  if (cls == 6) return eCommandBlockedPlace;
  // Cells closed to ground units: for 0x12 or 0x05 a flyer or a landed pure hoverer still gets a
  // move, while a ground unit gets the unreachable answer. Classes above 6 fall through to 0.
  if (cls == 5 || cls == 4 || (cls <= 3 && blocked)) {
    if (m_nMovementKind != MOVEMENT_GROUND || pureHoverOnGround) return eCommandMove;
    return eCommandUnreachablePlace;
  }
  return 0;
}
