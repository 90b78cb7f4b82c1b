// What soldiers do on their requests: crawl, take off and land, aim and
// fire, enter objects; the idle poses.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/objects/dynamic.h"
#include "game/objects/model_desc.h"
#include "game/objects/record_columns.h"
#include "game/soldiers/infantry.h"
#include "game/weapons/cannon.h"

namespace infantry_actions {

// Frames of animation n of the record's table (first, last); false when
// the table has none. The shot or the body's end falls on the last frame.
bool Frames(const CInfantry* s, int32_t n, int32_t* first, int32_t* last) {
  // A soldier without a linked record has no animation table at all, so this test must come before
  // the table is read.
  if (n < 0 || !s->RecordInt(RV_LINKED_RECORD)) return false;
  // The frames stand in pairs of columns, so animation 3 has its first frame at RV_ANIMATION_START
  // + 6 and its last at RV_ANIMATION_END + 6.
  const int32_t f = CGameObject::GetLinkedParam(s->m_nParamID, RV_ANIMATION_START + 2 * n);
  const int32_t l = CGameObject::GetLinkedParam(s->m_nParamID, RV_ANIMATION_END + 2 * n);
  // A pair with neither number above zero counts as an empty entry, while 0 and 12 is a valid
  // animation. The outputs are written only on success, so a caller's own starting values survive
  // a failure.
  if (l <= 0 && f <= 0) return false;
  *first = f, *last = l;
  return true;
}

// Null counts as not live, so callers can pass a pointer they have not checked.
bool IsLive(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE); }
bool IsOnMap(const CStoreable* o) { return o && (o->m_nFlags & OBJ_ON_GRID) && o->m_pWorld; }

uint32_t Tick() { return GetGameServices().session->GetGameTick(); }

// The aiming and firing animations of the soldier's posture.
void PostureRange(const CInfantry* s, int32_t* lo, int32_t* hi) {
  // Crawling is tested before the movement kind, and ChooseFireAnimation keeps the same order. The
  // first number of each range raises the weapon and the rest fire it: standing, 19 aims and 20 to
  // 22 fire.
  if (s->m_nFlags & INFANTRY_CRAWLING) *lo = 23, *hi = 26;
  else if (s->m_nMovementKind != MOVEMENT_GROUND) *lo = 27, *hi = 32;
  else *lo = 19, *hi = 22;
}

// The ability flag that puts a part's flight effect on the soldier's own
// model.
constexpr uint32_t kFlightEffectOnSelf = 0x80000;

// The one is widened before the shift because the mount mask has 64 bits; a plain int could not
// reach the upper half.
bool HasEngineMount(const CGameObject* o) {
  return o && o->m_Visual.pModel && (o->m_Visual.pModel->mountMask & (uint64_t(1) << MP_FXENGINE));
}

}  // namespace infantry_actions

// Gives -1 when the record has no such animation, since 0 is a valid first frame.
int32_t CInfantry::AnimationFirstFrame(int32_t n) {
  int32_t f = 0, l = 0;
  return infantry_actions::Frames(this, n, &f, &l) ? f : -1;
}

// The event falls on the animation's last frame. StepAttack takes -1 as a sign that there is no
// frame to wait for.
int32_t CInfantry::AnimationEventFrame(int32_t n) {
  int32_t f = 0, l = 0;
  return infantry_actions::Frames(this, n, &f, &l) ? l : -1;
}

// The aim counts as held when the current frame is the last frame of one of the posture's aiming
// or firing animations. Only the frame is compared, not m_nAnimation. HandleRequest uses this to
// skip raising the weapon again.
int32_t CInfantry::IsAimHeld() const {
  int32_t lo = 0, hi = 0;
  infantry_actions::PostureRange(this, &lo, &hi);
  for (int32_t n = lo; n <= hi; ++n) {
    int32_t f = 0, l = 0;
    if (infantry_actions::Frames(this, n, &f, &l) && m_nAnimationValue == l && l > 0) return 1;
  }
  return 0;
}

// May be null for a soldier without a cannon, so callers test the result before using it.
CCannon* CInfantry::GetWeapon() const { return static_cast<CCannon*>(GetFirstCannon()); }

// Decides only whether the target would take the soldier; the distance is the matter of
// IsInEnterReach. The target must be live, on the map and not the soldier himself, and anything
// but a unit or a building is refused.
int32_t CInfantry::CanEnter(CStoreable* target) {
  if (!infantry_actions::IsLive(target) || !infantry_actions::IsOnMap(target) || target == this) return 0;
  if (CUnit* u = dynamic_cast<CUnit*>(target)) return u->CanTakeCrew(this);
  if (CBuilding* b = dynamic_cast<CBuilding*>(target)) return b->CanTakeUnit(this, 0) ? 1 : 0;
  return 0;
}

// A building is reached at its entrance, a unit by touching it. Null or any other object gives 0,
// because both casts then fail.
int32_t CInfantry::IsInEnterReach(CStoreable* target) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(target)) return b->IsUnitAtEntrance(this) ? 1 : 0;
  if (CUnit* u = dynamic_cast<CUnit*>(target)) return IsTouching(u);
  return 0;
}

// An attack that is still a pending request counts too, so the answer is already true before the
// state changes.
int32_t CInfantry::IsAttacking() const {
  return (m_nUnitState >= STATE_AIMING && m_nUnitState <= STATE_ATTACK_END) ||
         IsRequestPending(REQUEST_ATTACK_OBJECT) || IsRequestPending(REQUEST_ATTACK_POINT);
}

// --- requests ------------------------------------------------------------------------------

void CInfantry::StartAttackObject(CStoreable* target, int32_t value) {
  // The request is carried out at once, not queued. No reference is added for the target here, so
  // the caller must keep it alive during the call.
  CUnitRequest r;
  r.nKind = REQUEST_ATTACK_OBJECT;
  r.nValue = value;
  r.pTarget = target;
  HandleRequest(r);
}

void CInfantry::StartAttackPoint(int32_t x, int32_t y, int32_t value) {
  CUnitRequest r;
  r.nKind = REQUEST_ATTACK_POINT;
  r.nX = x, r.nY = y, r.nValue = value;
  HandleRequest(r);
}

// Starts the state that belongs to a request and returns 1, or returns 0 when it is refused. A
// refusal also sets STATE_IDLE, so it ends whatever the soldier was doing; only an unknown kind
// leaves the state alone. The later steps are taken by StepInfantryState.
int32_t CInfantry::HandleRequest(const CUnitRequest& r) {
  const uint32_t f = GetAbilityFlags();
  CCannon* weapon = GetWeapon();
  switch (r.nKind) {
    case REQUEST_LIE_DOWN:
      if (!(f & ABILITY_CRAWL) || m_nMovementKind != MOVEMENT_GROUND || (m_nFlags & INFANTRY_CRAWLING)) {
        SetState(STATE_IDLE);
        return 0;
      }
      StartAnimation(9);
      // The posture flag changes at the start of the animation, not at its end, so code that asks
      // for the posture during STATE_LYING_DOWN already finds a crawling soldier.
      m_nFlags |= INFANTRY_CRAWLING;
      RefreshMovementValues();
      if (m_nFlags & OBJ_ON_GRID) AlignToTerrainNow();
      SetState(STATE_LYING_DOWN);
      return 1;
    case REQUEST_GET_UP:
      if (!(f & ABILITY_CRAWL) || m_nMovementKind != MOVEMENT_GROUND || !(m_nFlags & INFANTRY_CRAWLING)) {
        SetState(STATE_IDLE);
        return 0;
      }
      StartAnimation(10);
      m_nFlags &= ~INFANTRY_CRAWLING;
      RefreshMovementValues();
      if (m_nFlags & OBJ_ON_GRID) AlignToTerrainNow();
      SetState(STATE_GETTING_UP);
      // With a value in the request the script countdown covers the rest of the animation plus
      // two: at frame 10 of 30 it becomes 22. The lower bound of 0 keeps it from going negative.
      if (r.nValue) m_nScriptCountdown = static_cast<int16_t>(std::max(m_nLastFrame - m_nAnimationValue + 2, 0));
      return 1;
    case REQUEST_TAKE_OFF:
      if (m_nMovementKind != MOVEMENT_GROUND || (f & ABILITY_IMMOBILE) || !IsLandAirSwitchable()) {
        SetState(STATE_IDLE);
        return 0;
      }
      StartAnimation(11);
      // The hover controller has to be created before the hook runs, because the hook is handed
      // m_pMovement.
      CreateMovementController(MOVEMENT_HOVER);
      CreateFlightEffect();
      if (m_pMovement && GetUnitHooks().riseToCruise) GetUnitHooks().riseToCruise(m_pMovement, m_Dir.heading);
      SetState(STATE_TAKING_OFF);
      return 1;
    case REQUEST_GET_UP_TAKE_OFF:
      // Only the movement kind is tested here. The other take-off conditions are tested after the
      // animation, when StepInfantryState issues REQUEST_TAKE_OFF itself.
      if (m_nMovementKind != MOVEMENT_GROUND) {
        SetState(STATE_IDLE);
        return 0;
      }
      StartAnimation(10);
      m_nFlags &= ~INFANTRY_CRAWLING;
      RefreshMovementValues();
      SetState(STATE_GET_UP_TO_TAKE_OFF);
      return 1;
    case REQUEST_INFANTRY_LAND:
      if (m_nMovementKind != MOVEMENT_HOVER || (f & ABILITY_IMMOBILE)) {
        SetState(STATE_IDLE);
        return 0;
      }
      StartAnimation(12);
      // The hover controller stays in place during the descent. StepInfantryState changes it for
      // the ground one once the landing is over.
      if (m_pMovement && GetUnitHooks().land) GetUnitHooks().land(m_pMovement, m_Dir.heading);
      SetState(STATE_INFANTRY_LANDING);
      return 1;
    case REQUEST_ATTACK_OBJECT:
    case REQUEST_ATTACK_POINT: {
      if (!weapon) {
        SetState(STATE_IDLE);
        return 0;
      }
      // An ordered attack is not an automatic one. FindTargetFromSlot sets the flag again after
      // its own request has passed through here.
      weapon->m_nCannonFlags &= ~CANNON_AUTOMATIC;
      if (r.nKind == REQUEST_ATTACK_OBJECT) {
        OnAttackObject(r.pTarget);
        // The weapon is fetched anew because the pointer from the top of the method is not relied
        // on across OnAttackObject.
        weapon = GetWeapon();
        if (!weapon || !r.pTarget || !weapon->SetTarget(r.pTarget, r.nValue, 0, 0)) {
          // A refused SetTarget does not end the attack when the weapon already points at this
          // very target.
          if (!weapon || weapon->m_pTarget != r.pTarget) {
            SetState(STATE_IDLE);
            return 0;
          }
        }
      } else {
        CPosition p;
        // The position holds 16 bits, so the request's numbers are clamped first: 70000 becomes
        // 65535, where a bare cast would wrap it to 4464.
        p.x = static_cast<uint16_t>(std::clamp(r.nX, 0, 0xFFFF));
        p.y = static_cast<uint16_t>(std::clamp(r.nY, 0, 0xFFFF));
        p.z = m_pWorld ? static_cast<uint16_t>(m_pWorld->GetSurfaceHeight(p.x, p.y)) : 0;
        OnAttackPoint(p.x, p.y);
        weapon = GetWeapon();
        if (!weapon || !weapon->SetTargetPoint(p, r.nValue)) {
          SetState(STATE_IDLE);
          return 0;
        }
      }
      // With the weapon already raised the soldier goes straight to STATE_ATTACKING. Otherwise the
      // posture's aiming animation runs first, and STATE_AIMING leads on when it ends.
      if (IsAimHeld()) {
        m_nRetargetCountdown = m_nSearchCountdown = 60;
        SetState(STATE_ATTACKING);
      } else {
        StartAnimation((m_nFlags & INFANTRY_CRAWLING) ? 23 : m_nMovementKind != MOVEMENT_GROUND ? 27 : 19);
        SetState(STATE_AIMING);
      }
      return 1;
    }
    case REQUEST_STOP_ATTACK:
      if (!weapon) {
        SetState(STATE_IDLE);
        return 0;
      }
      weapon->StopAttack();
      // A shot that is cut short jumps to its last frame, the frame IsAimHeld looks for.
      if (m_nUnitState == STATE_FIRING) SetAnimationValue(m_nLastFrame);
      // A soldier who is already idle stays so; any other state passes through STATE_ATTACK_END,
      // which turns into idle at the next infantry step.
      if (m_nUnitState != STATE_IDLE) SetState(STATE_ATTACK_END);
      return 1;
    case REQUEST_ENTER_OBJECT:
      if (!CanEnter(r.pTarget) || !IsInEnterReach(r.pTarget)) {
        SetState(STATE_IDLE);
        return 0;
      }
      // The new reference is taken before the old one is released. In the other order, entering
      // the same object again could drop its last reference.
      r.pTarget->AddRef();
      CRefObject::Release(&m_pEntered);
      m_pEntered = r.pTarget;
      SetState(STATE_ENTERING_OBJECT);
      return 1;
    default: return 0;
  }
}

// Sorts the pending request by kind and by state. The infantry's own kinds are carried out here,
// other kinds go to CUnit, and a soldier in an infantry state must first come out of it before a
// unit request is taken. The range tests depend on the order of the request and state constants.
int32_t CInfantry::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  if (!k) return CUnit::ProcessRequest();
  const int32_t s = m_nUnitState;
  if (k >= REQUEST_LIE_DOWN && k <= REQUEST_ENTER_OBJECT) {
    if (s == STATE_IDLE || (s >= STATE_LYING_DOWN && s <= STATE_ENTERING_OBJECT)) {
      // Animations 0 to 8 are the idle poses; dropping them keeps a pose from running on into the
      // requested action.
      if (m_nAnimation >= 0 && m_nAnimation <= 8) m_nAnimation = -1;
      CUnitRequest r;
      TakePendingRequest(&r);
      HandleRequest(r);
      // The reference that came with the taken request is given back here. HandleRequest has added
      // its own where it keeps the target, as for m_pEntered.
      CRefObject::Release(&r.pTarget);
      return 1;
    }
    if (m_nAnimation >= 0 && m_nAnimation <= 8) m_nAnimation = -1;
    return CUnit::ProcessRequest();
  }
  // The request is left pending and 0 returned. Flight is told to stop and an attack is ended,
  // while the other infantry states run to their own end; a later call then finds a state that can
  // take the request.
  if (s >= STATE_LYING_DOWN && s <= STATE_ENTERING_OBJECT) {
    if (s >= STATE_TAKING_OFF && s <= STATE_INFANTRY_LANDING) {
      if (m_pMovement) m_pMovement->Stop();
    } else if (s >= STATE_AIMING && s <= STATE_FIRING) {
      if (CCannon* w = GetWeapon()) w->StopAttack();
      if (s == STATE_FIRING) SetAnimationValue(m_nLastFrame);
      SetState(STATE_ATTACK_END);
    }
    return 0;
  }
  return CUnit::ProcessRequest();
}

// Breaks off an attack at once for a new request and returns 1 with the soldier idle. A result of
// 0 means nothing was changed, be it that no attack is running, the controller is busy, or the new
// order is the same as the current one.
int32_t CInfantry::InterruptForRequest(CUnitRequest* block) {
  if (IsControllerBusy() || m_nUnitState < STATE_AIMING || m_nUnitState > STATE_FIRING) return 0;
  // A stop waits for the next step, which passes through the attack's end.
  if (block && block->nKind == REQUEST_STOP_ATTACK) return 0;
  CCannon* w = GetWeapon();
  if (block && w) {
    if (block->nKind == REQUEST_ATTACK_OBJECT && block->pTarget && block->pTarget == w->m_pTarget) return 0;
    // The points are compared only when the weapon has no target object, because m_TargetPoint is
    // also used for aiming at an object.
    if (block->nKind == REQUEST_ATTACK_POINT && !w->m_pTarget && block->nX == w->m_TargetPoint.x &&
        block->nY == w->m_TargetPoint.y)
      return 0;
  }
  if (w) w->StopAttack();
  if (m_nUnitState == STATE_FIRING) SetAnimationValue(m_nLastFrame);
  SetState(STATE_IDLE);
  return 1;
}

// --- states ------------------------------------------------------------------------------

int32_t CInfantry::StepState() {
  if (m_nUnitState <= STATE_LAST_OF_UNIT) {
    const int32_t r = CUnit::StepState();
    // The state is read after the unit's step, so a soldier who has just become idle in it starts
    // his idle animation in the same tick.
    if (m_nUnitState == STATE_IDLE) StepIdleAnimation();
    return r;
  }
  // A pending request is looked at every tick of an infantry state; one
  // that was taken or cancelled the state ends this tick's step.
  if (HasPendingRequest()) {
    const int32_t state = m_nUnitState, kind = GetPendingRequestKind();
    ProcessRequest();
    // A change of state or of the pending kind shows that the request had an effect. An untouched
    // request lets the current state take its normal step.
    if (m_nUnitState != state || GetPendingRequestKind() != kind) return 1;
  }
  return StepInfantryState();
}

int32_t CInfantry::TurnTowardTarget(CCannon* weapon) {
  // A weapon without a target object and with the point at 0, 0 has nothing to aim at, which
  // counts as facing it.
  if (!weapon->m_pTarget && !weapon->m_TargetPoint.x && !weapon->m_TargetPoint.y) return 1;
  // In a slot the arc limits the turn. Carried without a slot, the soldier does not turn at all.
  if (m_nFlags & UNIT_CARRIED) return m_nCarrierSlot >= 0 ? TurnInsideArc(weapon) : 1;
  const CPosition& t = weapon->m_TargetPoint;
  const uint8_t c = CalcAngle256(m_Pos.x, m_Pos.y, t.x, t.y);
  const int32_t a = std::max(RecordInt(m_nMovementKind == MOVEMENT_GROUND ? RV_UNIT_GROUND_TURN : RV_UNIT_AIR_TURN), 1);
  // The difference is wrapped to a signed byte to find the shorter way round. From heading 250 to
  // 10 it is +16, not -240; with a turn of 8 a step the heading then becomes 258, which wraps to
  // 2, and 8 remain.
  int32_t diff = static_cast<int8_t>(uint8_t(c - m_Dir.heading));
  uint8_t now = c;
  if (std::abs(diff) > a) now = static_cast<uint8_t>(m_Dir.heading + (diff > 0 ? a : -a));
  if (now != m_Dir.heading) SetBaseDirection(now);
  diff = static_cast<int8_t>(uint8_t(c - now));
  const int32_t kind = weapon->GetWeaponKind();
  // Guided weapons and blasts with an angle of 128 count as ready in whatever direction the
  // soldier faces; other weapons must come within their tolerance.
  if (kind == WEAPON_GUIDED || (kind == WEAPON_BLAST && weapon->MissileInt(RV_MISSILE_BLAST_ANGLE) == 128)) return 1;
  return std::abs(diff) <= weapon->RecordInt(RV_CANNON_AIM_TOLERANCE) ? 1 : 0;
}

// Picks the firing animation by the pitch to the target and leaves that pitch in m_nAimPitch,
// which StepAttack later hands to the shot. A pitch of 20 gives 21 standing, 25 crawling and 31
// flying; -20 gives 20, 24 and 29, as only the flying set has downward poses.
int32_t CInfantry::ChooseFireAnimation(CCannon* weapon) {
  const CPosition& t = weapon->m_TargetPoint;
  const int32_t h = GameDistance(t.x - m_Pos.x, t.y - m_Pos.y);
  // Both heights are widened before the subtraction so that a lower target gives a negative pitch.
  int32_t pitch = CalcPitch256(h, int32_t(t.z) - int32_t(m_Pos.z));
  const bool crawling = (m_nFlags & INFANTRY_CRAWLING) != 0, flying = m_nMovementKind != MOVEMENT_GROUND;
  const int32_t level = crawling ? 24 : flying ? 30 : 20, steep = crawling ? 26 : flying ? 32 : 22;
  m_nAimPitch = static_cast<int8_t>(pitch);
  if (weapon->GetWeaponKind() == WEAPON_BLAST && weapon->MissileInt(RV_MISSILE_BLAST_ANGLE) == 128) {
    m_nAimPitch = 0;
    return level;
  }
  if (weapon->RecordInt(RV_CANNON_FIRE_MODE) == 2) {
    // Fire mode 2 uses a fixed pitch and the steepest pose, whatever the distance. By the table
    // below, 36 would still pick the middle pose.
    m_nAimPitch = 36;
    return steep;
  }
  if (crawling) return pitch <= 13 ? 24 : pitch <= 36 ? 25 : 26;
  if (flying) return pitch < -35 ? 28 : pitch <= -13 ? 29 : pitch <= 13 ? 30 : pitch <= 36 ? 31 : 32;
  return pitch <= 13 ? 20 : pitch <= 36 ? 21 : 22;
}

void CInfantry::GiveUpAttack(CCannon* weapon) {
  if (weapon) weapon->StopAttack();
  // A countdown of zero lets UpdateInsideCarrier search for a new target as soon as the soldier is
  // idle, without a wait.
  m_nSearchCountdown = 0;
  SetStateAndContinue(STATE_IDLE);
}

// Runs the attack cycle: STATE_AIMING raises the weapon, STATE_ATTACKING turns and waits until it
// can fire, STATE_FIRING plays the shot and goes back to STATE_ATTACKING while there is a target.
// The weapon may be null, and losing it or the target ends in idle.
int32_t CInfantry::StepAttack(CCannon* weapon) {
  const bool carried = IsInSlot();
  const bool hasTarget = weapon && (weapon->m_pTarget || weapon->m_TargetPoint.x || weapon->m_TargetPoint.y);
  switch (m_nUnitState) {
    case STATE_AIMING:
      if (!hasTarget) {
        if (weapon) weapon->StopAttack();
        SetAnimationValue(m_nLastFrame);
        m_nScriptCountdown = 0;
        SetState(STATE_IDLE);
        return 1;
      }
      // The soldier turns while the weapon is being raised. The result is not needed yet, since
      // STATE_ATTACKING checks the direction again.
      TurnTowardTarget(weapon);
      if (!AdvanceAnimation()) {
        m_nRetargetCountdown = 60;
        SetState(STATE_ATTACKING);
      }
      return 1;
    case STATE_ATTACKING: {
      if (!hasTarget) {
        if (weapon) weapon->StopAttack();
        m_nScriptCountdown = 0;
        SetState(STATE_IDLE);
        return 1;
      }
      const int32_t faces = TurnTowardTarget(weapon);
      // A carried soldier does not wait forever for a target outside his arc. From 60 the
      // countdown runs for 60 steps, and the next one gives up.
      if (carried && !faces && !IsTargetInArc(weapon->m_TargetPoint)) {
        if (m_nRetargetCountdown < 1) GiveUpAttack(weapon);
        else --m_nRetargetCountdown;
        return 1;
      }
      if (!faces) return 1;
      if (carried) {
        if (m_nSearchCountdown > 0) {
          --m_nSearchCountdown;
        } else if (weapon->m_pTarget && (weapon->m_nCannonFlags & CANNON_AUTOMATIC)) {
          m_nSearchCountdown = 60;
          // An automatic attack looks now and then for a target of higher priority. When one is
          // found its attack has already been started, so this step must not go on with the old
          // one.
          if (FindTargetFromSlot(weapon->m_pTarget)) return 1;
        }
      }
      // Chosen before the weapon is asked, which keeps m_nAimPitch up to date even while it cannot
      // fire.
      const int32_t anim = ChooseFireAnimation(weapon);
      if (weapon->CanInfantryFire()) {
        StartAnimation(anim);
        m_nEventFrame = AnimationEventFrame(anim);
        // Without such an animation the shot leaves at once.
        if (m_nEventFrame < 0) m_nEventFrame = m_nAnimationValue;
        SetState(STATE_FIRING);
      } else if (carried) {
        const int32_t aim = weapon->m_pTarget ? weapon->CanHitTarget(weapon->m_pTarget, 1)
                                              : weapon->CanHitPoint(weapon->m_TargetPoint);
        // Only a shot that is ready, or that needs a turn the arc allows, is worth waiting for
        // without a limit. Other results use up the retarget countdown.
        if (aim != AIM_READY && !(aim == AIM_TURN && IsTargetInArc(weapon->m_TargetPoint))) {
          if (m_nRetargetCountdown < 1) GiveUpAttack(weapon);
          else --m_nRetargetCountdown;
        }
      }
      return 1;
    }
    case STATE_FIRING: {
      if (!weapon || (weapon->m_pTarget && !infantry_actions::IsLive(weapon->m_pTarget))) {
        if (weapon) weapon->StopAttack();
        SetAnimationValue(m_nLastFrame);
        m_nScriptCountdown = 0;
        m_nSearchCountdown = 0;
        SetState(STATE_IDLE);
        return 1;
      }
      TurnTowardTarget(weapon);
      // Tested before the animation advances, so an event on the very frame the animation starts
      // with is not missed. Without an animation the shot leaves in this step.
      if (m_nAnimationValue == m_nEventFrame || m_nAnimation < 0) weapon->InfantryFire(m_Dir.heading, m_nAimPitch);
      if (m_nSearchCountdown > 0) --m_nSearchCountdown;
      if (m_nAnimation < 0 || !AdvanceAnimation()) {
        m_nAnimation = -1;
        if (weapon->m_pTarget || weapon->m_TargetPoint.x || weapon->m_TargetPoint.y) {
          m_nRetargetCountdown = 60;
          SetState(STATE_ATTACKING);
        } else {
          weapon->StopAttack();
          m_nScriptCountdown = 0;
          m_nSearchCountdown = 0;
          SetState(STATE_IDLE);
        }
      }
      return 1;
    }
    default: SetState(STATE_IDLE); return 1;
  }
}

int32_t CInfantry::IsEnteringBuilding() const {
  // False while boarding a vehicle, since only a building passes the cast.
  return m_nUnitState == STATE_ENTERING_OBJECT && dynamic_cast<const CBuilding*>(m_pEntered) ? 1 : 0;
}

int32_t CInfantry::StepEnter() {
  CStoreable* t = m_pEntered;
  // Checked again although HandleRequest did so, because the target may have moved, died or filled
  // up since then.
  if (!t || !CanEnter(t) || !IsInEnterReach(t)) {
    DropEntered();
    SetState(STATE_IDLE);
    return 1;
  }
  // DropEntered may give back the reference held by the field, and the target is still used after
  // it.
  t->AddRef();
  if (CUnit* u = dynamic_cast<CUnit*>(t)) {
    DropEntered();
    // The soldier holds himself while he is off the map and not yet inside, when no one else may
    // have a reference.
    AddRef();
    Remove(0);
    SetStateAndContinue(STATE_IDLE);
    SetState(STATE_IDLE);
    u->PutCrewInside(this);
    Release();
  } else if (CBuilding* b = dynamic_cast<CBuilding*>(t)) {
    m_nCaptureStrength = GetMaxCaptureStrength();
    // A building of the soldier's own player is entered without a fight. For another's,
    // FightForCapture decides, and a soldier it does not let in is marked as consumed instead of
    // being put inside.
    if (m_pPlayer != b->m_pPlayer && !b->FightForCapture(this)) {
      m_nFlags |= INFANTRY_CONSUMED;
    } else {
      DropEntered();
      AddRef();
      Remove(0);
      SetStateAndContinue(STATE_IDLE);
      SetState(STATE_IDLE);
      b->PutInsideGroup(this);
      Release();
    }
  }
  t->Release();
  return 1;
}

int32_t CInfantry::StepInfantryState() {
  switch (m_nUnitState) {
    case STATE_LYING_DOWN:
    case STATE_GETTING_UP:
      if (!AdvanceAnimation()) SetStateAndContinue(STATE_IDLE);
      return 1;
    case STATE_GET_UP_TO_TAKE_OFF:
      if (AdvanceAnimation()) return 1;
      // The ability is read again here because it was not tested when the soldier began to get up.
      if (GetAbilityFlags() & ABILITY_IMMOBILE) {
        SetState(STATE_IDLE);
        return 1;
      }
      {
        CUnitRequest r;
        r.nKind = REQUEST_TAKE_OFF;
        HandleRequest(r);
      }
      return 1;
    case STATE_TAKING_OFF:
    case STATE_INFANTRY_LANDING: {
      AdvanceAnimation();
      // The controller decides when the flight is over, not the animation, whose result is
      // ignored.
      if (IsControllerBusy()) {
        MoveStep(0);
        return 1;
      }
      const bool landing = m_nUnitState == STATE_INFANTRY_LANDING;
      ResetPose();
      m_nUnitState = STATE_IDLE;
      // The ground controller comes back only after a finished landing. A descent that was stopped
      // in the air keeps the hover controller and the flight effect. With no controller or no hook
      // to ask, the landing counts as done.
      if (landing && (!m_pMovement || !GetUnitHooks().isLanded || GetUnitHooks().isLanded(m_pMovement))) {
        CreateMovementController(MOVEMENT_GROUND);
        RemoveFlightEffect();
        if (m_nFlags & OBJ_ON_GRID) AlignToTerrainNow();
      }
      SetStateAndContinue(STATE_IDLE);
      return 1;
    }
    case STATE_AIMING:
    case STATE_ATTACKING:
    case STATE_FIRING: return StepAttack(GetWeapon());
    case STATE_ATTACK_END: SetStateAndContinue(STATE_IDLE); return 1;
    case STATE_ENTERING_OBJECT: return StepEnter();
    default: return 0;
  }
}

void CInfantry::StepIdleAnimation() {
  // Each posture has three idle animations in a row: the pose and two variants, so flying uses 3,
  // 4 and 5.
  const int32_t pose = (m_nFlags & INFANTRY_CRAWLING) ? 6 : m_nMovementKind != MOVEMENT_GROUND ? 3 : 0;
  auto draw = [&]() {
    const uint32_t tick = infantry_actions::Tick();
    // The number comes from the cell, the tick and the heading, so no generator state is changed
    // and equal inputs give equal results. With cell 5, 10, tick 30 and heading 0, g is 20 and the
    // index is 20 + 21 * 35 = 755, masked to 243.
    const uint32_t g = (uint32_t(CellY()) + tick / 3 + m_Dir.heading) & 255;
    return g_RandomTable[(g + (g + 1) * ((tick + uint32_t(CellX())) & 255)) & 255];
  };
  if (m_nAnimation < 0 || m_nAnimation > 8) {
    if (m_nIdleCountdown < 0) {
      // The mask and the set bit give a wait of 8 to 15 steps; a drawn 3 becomes 11. A negative
      // countdown means that none has been drawn yet.
      m_nIdleCountdown = static_cast<int8_t>((draw() & 7) | 8);
    } else if (m_nIdleCountdown-- == 0) {
      StartAnimation(pose);
      m_nIdleCountdown = -1;
    }
    return;
  }
  if (AdvanceAnimation()) return;
  // An idle variant follows now and then; otherwise the countdown runs
  // before the pose starts again.
  const uint8_t t = draw();
  // A drawn number divisible by 3 starts a variant, and its lowest bit picks which: 12 gives pose
  // + 1, 9 gives pose + 2.
  if (t % 3 == 0) StartAnimation(pose + 1 + (t & 1));
}

int32_t CInfantry::WalkingAnimation() const {
  return (m_nFlags & INFANTRY_CRAWLING) ? 15 : m_nMovementKind != MOVEMENT_GROUND ? 17 : 13;
}

void CInfantry::StepWalkAnimation() {
  const int32_t walk = WalkingAnimation();
  // Walking starts with the first animation of a pair and then repeats the second. When the
  // posture changes, the pair changes too, neither number matches and the walk starts afresh.
  if (m_nAnimation != walk && m_nAnimation != walk + 1) {
    StartAnimation(walk);
    SoundEngineStart();
    return;
  }
  AdvanceAnimationBySpeed();
  if (m_nAnimation >= 0) return;
  StartAnimation(walk + 1);
  SoundDriving();
}

// --- flight effect ------------------------------------------------------------------------

void CInfantry::CreateFlightEffect() {
  using infantry_actions::HasEngineMount;
  // There is one flight effect at a time, so the method can be called whenever one might be due.
  if (m_pFlightEffect) return;
  ParamID id = static_cast<ParamID>(RecordInt(RV_INFANTRY_FLIGHT_EFFECT));
  // The soldier's own record comes first. The parts are searched only when it names no effect or
  // his model lacks the engine mount.
  CGameObject* holder = id && HasEngineMount(this) ? this : nullptr;
  if (!holder) {
    const bool onSelf = (GetAbilityFlags() & infantry_actions::kFlightEffectOnSelf) != 0;
    for (int32_t i = 0; i < m_Parts.GetSize() && !holder; ++i) {
      CGameObject* part = m_Parts[i];
      if (!part || !IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART) || !part->RecordInt(RV_EQUIPMENT_FLIGHT_EFFECT)) continue;
      // The mount is looked for on the model the effect will hang on, so a part whose effect has
      // no place there is passed over.
      if (onSelf ? HasEngineMount(this) : HasEngineMount(part)) {
        id = static_cast<ParamID>(part->RecordInt(RV_EQUIPMENT_FLIGHT_EFFECT));
        holder = onSelf ? static_cast<CGameObject*>(this) : part;
      }
    }
  }
  if (!holder) return;
  CDynamic* effect = new CDynamic();
  if (!effect) return;  // the effects' pool is full
  effect->SetTemplate(id);
  effect->m_nSeenBy = m_nSeenBy;
  effect->AttachTo(holder, MP_FXENGINE);
  AttachPart(effect);
  m_pFlightEffect = effect;  // the creation reference
}

void CInfantry::RemoveFlightEffect() {
  CDynamic* effect = m_pFlightEffect;
  if (!effect) return;
  // The field is cleared first and CActive::DetachPart is called directly. Going through
  // CInfantry::DetachPart with the field still set would release its reference there and again
  // below.
  m_pFlightEffect = nullptr;
  CActive::DetachPart(effect);
  effect->AttachTo(nullptr, -1);
  effect->Release();
}

void CInfantry::SetImmediateLandModeEffect() {
  if (m_nMovementKind != MOVEMENT_GROUND)
    CreateFlightEffect();
  else
    RemoveFlightEffect();
  ResetPose();
}

void CInfantry::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a, int32_t b,
                               int32_t c) {
  CUnit::CreatePosition(world, pos, dir, a, b, c);
  ResetPose();
  // A soldier can come onto the map already flying, without any take-off to create the effect.
  if (m_nMovementKind != MOVEMENT_GROUND) CreateFlightEffect();
}

CGameObject* CInfantry::CreateMountedPart(ParamID partID, int32_t slot) {
  CGameObject* part = CUnit::CreateMountedPart(partID, slot);
  // The new part may be the one that brings the flight effect, so a flying soldier without one
  // tries again.
  if (part && m_nMovementKind != MOVEMENT_GROUND && !m_pFlightEffect) CreateFlightEffect();
  return part;
}

void CInfantry::DetachPart(CGameObject* part) {
  if (part && part == m_pFlightEffect) {
    // The effect ran out by itself: the field's reference goes too.
    CDynamic* effect = m_pFlightEffect;
    m_pFlightEffect = nullptr;
    CUnit::DetachPart(part);
    effect->Release();
    return;
  }
  // When the part that holds the effect goes, the effect is removed first so that it does not stay
  // attached to a detached part.
  if (part && m_pFlightEffect && m_pFlightEffect->GetAttachedTo() == part) RemoveFlightEffect();
  CUnit::DetachPart(part);
}
