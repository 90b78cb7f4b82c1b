// The attack cycle: the per-tick state machine, the deploy and firing
// animations, FireMissile, the lasting shots held at the muzzle, and the
// automatic searches of towers, vehicles, anti-missile weapons and decoy
// launchers.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/objects/dynamic.h"
#include "game/objects/mount_points.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"

namespace cannon_fire {

// Turns a byte angle into -128..127, so that a pitch of 250 counts as -6 when the spread is added
// and clamped.
int32_t Signed8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

// The block radius of a weapon's missile searches.
int32_t SearchRadius(const CCannon* c) { return std::clamp((c->RecordInt(RV_CANNON_RANGE) - 1 + 3) / 4, 0, kMaxBlockRadius); }

// Counted in game ticks. The missile searches scan the grid only while the last matching alert is
// no older than this, which spares the scan when nothing of the kind has been reported.
constexpr uint32_t kAlertWindow = 450;

// The world's alert ticks; a world that keeps none reads as a new world.
const CMissileAlerts& AlertsOf(CObjectWorld* world) {
  // Static, because a reference to it is returned and must outlive the call.
  static const CMissileAlerts kNone;
  const CMissileAlerts* alerts = GetMissileAlerts(world);
  return alerts ? *alerts : kNone;
}

}  // namespace cannon_fire

// Runs one tick. Timers go first, so a reload that reaches 0 now allows a shot in the same tick;
// then infantry, decoy or the general state machine takes its turn, and the base class update
// comes last.
int32_t CCannon::Update() {
  RegainAmmo();
  if (m_nReloadTimer > 0) --m_nReloadTimer;
  // The aim cache holds a reference of its own, which would keep a dead target around until the
  // next aim test.
  if (m_pAimCacheTarget && !weapon_links::IsLive(m_pAimCacheTarget)) {
    CRefObject::Release(&m_pAimCacheTarget);
    m_pAimCacheTarget = nullptr;
  }
  if (IsOnInfantry()) {
    // The infantry unit drives its weapon through CanInfantryFire and
    // InfantryFire; a lost target ends the attack.
    if (m_nState == CANNON_INFANTRY_AIM && !IsTargetValid()) StopAttack();
    else if (m_nState == CANNON_INFANTRY_AIM && m_pTarget) weapon_links::TopPosition(m_pTarget, &m_TargetPoint);
  } else if (GetWeaponKind() == WEAPON_DECOY) {
    StepDecoy();
  } else {
    StepStateMachine();
  }
  return CMountedPart::Update();
}

// True for a weapon that must stand to fire while its unit's controller is busy. The states use it
// to cut short holding and to fold the weapon up. An owner that is not a unit gives 0.
int32_t CCannon::IsMovingHaltOnly() {
  if (!(RecordInt(RV_CANNON_TARGETS) & WEAPON_FIRES_STANDING)) return 0;
  CUnit* u = weapon_links::AsUnit(m_pOwner);
  return u && u->IsControllerBusy() ? 1 : 0;
}

// An intercepting weapon searches regardless of the owner's state; the others depend on the
// owner's flag.
int32_t CCannon::IsAutoSearchOn() {
  if (GetWeaponKind() == WEAPON_INTERCEPT) return 1;
  return m_pOwner && (m_pOwner->m_nState & ACTIVE_SCRIPT_FLAG) ? 1 : 0;
}

// Matches the barrel choice in FireMissile, so change both together. Mode 0 has one animation per
// barrel (counter 3 plays 5), mode 1 has 6 and 7 for the two halves, and mode 2 plays 8 for the
// whole salvo. Animations 0 and 1 belong to ToggleDeploy.
int32_t CCannon::FireAnimation() const {
  switch (RecordInt(RV_CANNON_FIRE_MODE)) {
    case 0: return 2 + m_nBarrelCounter;
    case 1: return m_nBarrelCounter ? 7 : 6;
    case 2: return 8;
    default: return 2;
  }
}

// Drops the target but keeps its last position, which the weapon goes on facing while it holds for
// 50 ticks. The cleared search timer lets the next search run at once.
void CCannon::EndAttack() {
  m_LastTargetPoint = m_TargetPoint;
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  m_TargetPoint = CPosition();
  m_nSearchTimer = 0;
  m_nState = CANNON_HOLDING;
  m_nStateTimer = 50;
}

// An attack goes from ATTACKING to FIRING, through HOLDING_SHOTS for shots that last, and back to
// ATTACKING while shots remain. After that come HOLDING, RETURNING and IDLE, and a successful
// search can break into any of these three.
void CCannon::StepStateMachine() {
  const int32_t kind = GetWeaponKind();
  // Stays -1 unless a search really counts targets, so the idle state can tell "not looked" from
  // "none found".
  int32_t count = -1;
  auto search = [&]() { return IsAutoSearchOn() ? AutoSearch(&count) : 0; };
  switch (m_nState) {
    case CANNON_ATTACKING: {
      if (!IsTargetValid()) {
        StopAttack();
        return;
      }
      StepAnimation();
      // Animation 0 is the unfolding; the weapon neither turns nor fires while it runs or waits.
      if (m_nAnimRunning == 0 || m_nAnimQueued == 0) return;
      if (m_nCannonFlags & CANNON_AUTOMATIC) {
        if (m_nSearchTimer > 0) --m_nSearchTimer;
        // A building's automatic weapon looks every 60 ticks for something more important.
        // FindBestTarget with a current target returns only higher priorities, so equal ones don't
        // make it switch back and forth.
        if (m_nSearchTimer <= 0 && (m_nCannonFlags & CANNON_ON_BUILDING) && !IsSpecialWeapon() && m_pTarget) {
          m_nSearchTimer = 60;
          if (CActive* better = FindBestTarget(m_pTarget)) SetTarget(better, -1, 0, 1);
        }
      }
      if (m_pTarget) weapon_links::TopPosition(m_pTarget, &m_TargetPoint);
      const int32_t pointed = TurnTowards(m_TargetPoint);
      // A salvo needs its full ammunition, not just one round.
      if (pointed && m_nReloadTimer == 0 && m_nAmmo >= GetSalvoSize()) {
        // The line walk in Aim is costly, so the last result stands until target or owner has
        // moved more than 127 units, about half a cell, from where it was last tested.
        const bool moved = GameDistance(int32_t(m_TargetPoint.x) - m_AimTargetRef.x,
                                        int32_t(m_TargetPoint.y) - m_AimTargetRef.y) > 127 ||
                           (m_pOwner && GameDistance(int32_t(m_pOwner->m_Pos.x) - m_AimOwnerRef.x,
                                                     int32_t(m_pOwner->m_Pos.y) - m_AimOwnerRef.y) > 127);
        const bool lasting = kind == WEAPON_BEAM || kind == WEAPON_BLAST || kind == WEAPON_INTERCEPT;
        // A shot that lasts is tested again before it is fired, even if nobody moved.
        if (moved || (lasting && m_nAimResult == AIM_READY)) {
          m_AimTargetRef = m_TargetPoint;
          if (m_pOwner) m_AimOwnerRef = m_pOwner->m_Pos;
          m_nAimResult = Aim(m_pTarget, m_TargetPoint, 1, &m_nLineOfFire);
        }
        if (m_nAimResult == AIM_READY && !weapon_links::IsMissileBlocked(m_pOwner, m_nMissileId)) {
          // Falls through to FIRING in this same tick, so an animation whose first frame is the
          // fire frame shoots at once.
          m_nState = CANNON_FIRING;
          StartAnimation(FireAnimation());
        } else if (kind == WEAPON_INTERCEPT) {
          StopAttack();
          return;
        }
      }
      if (m_nAimResult != AIM_READY && (m_nCannonFlags & (CANNON_AUTOMATIC | CANNON_ON_BUILDING))) {
        if (kind == WEAPON_INTERCEPT) {
          StopAttack();
          return;
        }
        // The target can't be hit from here, so another one is looked for before giving up.
        if (search()) return;
        if (m_pTarget && m_pOwner) {
          const uint16_t bit = m_pOwner->GetOwnerVisionMask();
          const bool unseen = !m_pTarget->IsSeenBy(bit);
          // One cell of slack beyond the range: with a range of 6 the attack ends past 1792 units,
          // so a target hovering at the limit is not dropped and picked up again.
          const bool far = GameDistance(int32_t(m_TargetPoint.x) - m_pOwner->m_Pos.x,
                                        int32_t(m_TargetPoint.y) - m_pOwner->m_Pos.y) > (RecordInt(RV_CANNON_RANGE) + 1) * 256;
          if (unseen || far) {
            StopAttack();
            return;
          }
        }
      }
      // Reaches FIRING only when the shot was started above.
      if (m_nState != CANNON_FIRING) return;
      [[fallthrough]];
    }
    case CANNON_FIRING: {
      if (kind == WEAPON_INTERCEPT && !IsTargetValid()) {
        EndAttack();
        return;
      }
      if (m_nSearchTimer > 0) --m_nSearchTimer;
      // The shot leaves when the animation stands exactly on its fire frame. If the animation ends
      // without that, the weapon goes back to ATTACKING and no shot is spent.
      if (m_nAnimationValue != m_nAnimFireFrame) {
        StepAnimation();
        if (m_nAnimRunning < 0) m_nState = CANNON_ATTACKING;
        return;
      }
      // Built from the barrel's present direction, not from the target's, so the shot leaves the
      // way the weapon points.
      const CDirection dir{static_cast<uint8_t>(GetBaseDirection() + m_nDirection), static_cast<uint8_t>(m_nElevation),
                           0};
      FireMissile(m_pTarget, m_TargetPoint, dir, 0);
      --m_nShotsLeft;
      // These shots stay tied to the muzzle, so no new one starts until they are gone.
      if (kind == WEAPON_BEAM || kind == WEAPON_INTERCEPT || kind == WEAPON_BLAST) {
        m_nState = CANNON_HOLDING_SHOTS;
        return;
      }
      if (m_nShotsLeft > 0 && !IsOutOfAmmo()) m_nState = CANNON_ATTACKING;
      else EndAttack();
      return;
    }
    // Keeps turning after the target and drags the start of each lasting shot along with the
    // muzzle, until all of them have left the map or begun to fade.
    case CANNON_HOLDING_SHOTS: {
      if (m_pTarget && weapon_links::IsOnMap(m_pTarget)) weapon_links::TopPosition(m_pTarget, &m_TargetPoint);
      TurnTowards(m_TargetPoint);
      bool lasting = false;
      // Such a blast is waited for like the others but not moved; Turns treats its weapon as one
      // that doesn't turn.
      const bool fixedBlast = kind == WEAPON_BLAST && MissileInt(RV_MISSILE_BLAST_ANGLE) == 128;
      for (int32_t i = 0; i < m_TrackedMissiles.GetSize(); ++i) {
        CStoreable* s = m_TrackedMissiles[i];
        if (!s || !weapon_links::IsOnMap(s) || (s->m_nFlags & MISSILE_FADING)) continue;
        lasting = true;
        if (fixedBlast) continue;
        CPosition muzzle;
        // The barrel list runs parallel to the missile list, so the same index gives the barrel
        // the shot came from. An index past its end uses barrel 0.
        GetLaunchPoint(i < m_TrackedBarrels.GetSize() ? m_TrackedBarrels[i] : 0, &muzzle);
        const CDirection dir{static_cast<uint8_t>(GetBaseDirection() + m_nDirection),
                             static_cast<uint8_t>(m_nElevation), 0};
        static_cast<CMissile*>(s)->MoveBeamStart(muzzle, dir);
      }
      if (lasting) return;
      // Both lists are emptied together, otherwise the next shots would be paired with the wrong
      // barrels.
      m_TrackedMissiles.RemoveAll();
      m_TrackedBarrels.RemoveAll();
      if (m_nShotsLeft > 0 && !IsOutOfAmmo()) m_nState = CANNON_ATTACKING;
      else EndAttack();
      return;
    }
    case CANNON_HOLDING: {
      StepAnimation();
      if (search()) return;
      // The value from before the countdown is tested, so a timer of 50 gives 50 full ticks of
      // holding. A weapon that must stand to fire stops holding as soon as its unit moves.
      const int16_t was = m_nStateTimer;
      if (m_nStateTimer > 0) --m_nStateTimer;
      if (was > 0 && !IsMovingHaltOnly()) {
        TurnTowards(m_LastTargetPoint);
        return;
      }
      m_nState = CANNON_RETURNING;
      // How long an intercepting weapon stays ready once idle: 90 ticks, or none on the move.
      if (kind == WEAPON_INTERCEPT) m_nIdleTimer = IsMovingHaltOnly() ? 0 : 90;
      return;
    }
    case CANNON_RETURNING: {
      StepAnimation();
      if (search()) return;
      if (ReturnToRest()) {
        if (kind == WEAPON_INTERCEPT) m_nIdleTimer = IsMovingHaltOnly() ? 0 : 90;
        m_nState = CANNON_IDLE;
        // Searching weapons on buildings and intercepting weapons stay unfolded at rest. Others
        // give up the attack's request, and ToggleDeploy folds them unless another request
        // remains.
        const bool keep = IsAutoSearchOn() && ((m_nCannonFlags & CANNON_ON_BUILDING) || kind == WEAPON_INTERCEPT);
        if (!keep) m_nCannonFlags &= ~CANNON_DEPLOY_ATTACK;
        ToggleDeploy();
      }
      // Movement overrides both requests, the owner's as well as the attack's.
      if (HasDeployRequest() && IsMovingHaltOnly()) {
        m_nCannonFlags &= ~(CANNON_DEPLOY_OWNER | CANNON_DEPLOY_ATTACK);
        ToggleDeploy();
      }
      return;
    }
    case CANNON_IDLE:
    case CANNON_FACING: {
      StepAnimation();
      if (IsAutoSearchOn()) {
        if (m_nIdleTimer > 0) --m_nIdleTimer;
        if (AutoSearch(&count)) return;
        if ((m_nCannonFlags & CANNON_ON_BUILDING) || kind == WEAPON_INTERCEPT) {
          // For a weapon on a building, a positive count means targets are near though none can be
          // hit yet, so it unfolds in readiness. Zero folds it once the idle timer has run out,
          // and -1 changes nothing because no list was made this tick.
          if (count > 0) {
            m_nCannonFlags |= CANNON_DEPLOY_ATTACK;
            ToggleDeploy();
          } else if (count == 0 && m_nIdleTimer < 1) {
            m_nCannonFlags &= ~CANNON_DEPLOY_ATTACK;
            ToggleDeploy();
          }
        }
      }
      if (HasDeployRequest() && IsMovingHaltOnly()) {
        m_nCannonFlags &= ~(CANNON_DEPLOY_OWNER | CANNON_DEPLOY_ATTACK);
        ToggleDeploy();
      }
      // While facing, the yaw is left where it is until the timer ends and RETURNING takes over;
      // the elevation already sinks to rest.
      if (m_nState == CANNON_FACING) {
        if (m_nStateTimer > 0) --m_nStateTimer;
        if (m_nStateTimer <= 0) m_nState = CANNON_RETURNING;
        if (Elevates()) {
          const int32_t diff = m_nElevation - m_nRestElevation;
          const int32_t speed = RecordInt(RV_CANNON_ELEVATION_SPEED);
          SetElevation(static_cast<int8_t>(std::abs(diff) <= speed ? m_nRestElevation
                                                                   : (diff > 0 ? m_nElevation - speed
                                                                               : m_nElevation + speed)));
        }
      }
      return;
    }
    default:
      return;
  }
}

// Starts animation n, or keeps it for later when one is running. There is one waiting place, so a
// newer request replaces an older one.
void CCannon::StartAnimation(int32_t n) {
  if (m_nAnimRunning >= 0) {
    m_nAnimQueued = static_cast<int8_t>(n);
    return;
  }
  int32_t start, end, fire;
  GetCannonAnimation(this, n, &start, &end, &fire);
  SetAnimationValue(start);
  m_nAnimEndFrame = end;
  m_nAnimFireFrame = fire;
  // An animation with equal start and end has no frames to play and counts as finished at once,
  // with the value already in place.
  m_nAnimRunning = start == end ? -1 : static_cast<int8_t>(n);
}

// Advances one tick and returns 1 while an animation is still under way. The end is noticed on the
// tick after the last frame was set, and a waiting animation then starts.
int32_t CCannon::StepAnimation() {
  if (m_nAnimRunning < 0) return 0;
  if (m_nAnimationValue != m_nAnimEndFrame) {
    int32_t step = 1;
    const int32_t f = RecordInt(RV_CANNON_TARGETS);
    // The larger steps apply to unfolding, and to folding if the record says so. Firing animations
    // go frame by frame, since FIRING compares for the exact fire frame and a longer step could
    // jump over it.
    if (m_nAnimRunning == 0 || (m_nAnimRunning == 1 && (f & WEAPON_ANIM_FAST_BOTH_WAYS)))
      step = (f & WEAPON_ANIM_STEP_2) ? 2 : (f & WEAPON_ANIM_STEP_3) ? 3 : (f & WEAPON_ANIM_STEP_4) ? 4 : 1;
    int32_t v = m_nAnimationValue;
    // Frames may run up or down, and the step is cut at the end: from 9 by 4 towards 10 gives 10.
    v = v < m_nAnimEndFrame ? std::min(v + step, m_nAnimEndFrame) : std::max(v - step, m_nAnimEndFrame);
    SetAnimationValue(v);
    return 1;
  }
  // Cleared before the waiting animation is started; otherwise StartAnimation would see one
  // running and put it back in the queue.
  m_nAnimRunning = -1;
  if (m_nAnimQueued >= 0) {
    const int32_t n = m_nAnimQueued;
    m_nAnimQueued = -1;
    StartAnimation(n);
    return m_nAnimRunning >= 0 ? 1 : 0;
  }
  return 0;
}

// Brings the weapon in line with the requests and does nothing if it already is, so callers change
// the flags first and then call this. The flag changes when the animation starts, not when it
// ends, which is why the attack states also watch animation 0.
void CCannon::ToggleDeploy() {
  const bool want = HasDeployRequest();
  if (IsDeployed() == want) return;
  if (want) {
    // A weapon that must stand doesn't unfold on the move. The request stays set, so a later call
    // can carry it out.
    if (IsMovingHaltOnly()) return;
    StartAnimation(0);
    RaiseSoundEvent(0x2);
    m_nCannonFlags |= CANNON_DEPLOYED;
  } else {
    StartAnimation(1);
    RaiseSoundEvent(0x4);
    m_nCannonFlags &= ~CANNON_DEPLOYED;
  }
}

// Removes the weapon's own lasting shots from the world. A decoy weapon is passed over, because
// its list holds the enemy missiles it wants to lure, not its own shots.
void CCannon::ClearTrackedMissiles() {
  if (GetWeaponKind() != WEAPON_DECOY) {
    for (int32_t i = 0; i < m_TrackedMissiles.GetSize(); ++i) {
      CStoreable* s = m_TrackedMissiles[i];
      if (s && weapon_links::IsOnMap(s)) s->Remove(1);
    }
    m_TrackedMissiles.RemoveAll();
    m_TrackedBarrels.RemoveAll();
  }
}

// Makes one salvo and returns 1 if at least one missile was made. Each shot picks a barrel, is
// placed at that barrel's launch point and gets a target or a point. It doesn't test aim, reload
// or ammunition; the callers do that first.
int32_t CCannon::FireMissile(CStoreable* target, const CPosition& point, const CDirection& dirIn, uint8_t launchTag) {
  if (!m_pOwner || !m_pOwner->m_pWorld) return 0;
  // A target no longer on the map turns the salvo into a shot at the point.
  if (target && !weapon_links::IsOnMap(target)) target = nullptr;
  const int32_t n = GetSalvoSize();
  const int32_t before = m_nAmmo;
  const int32_t kind = GetWeaponKind();
  m_nLaunchTag = launchTag;
  int32_t s = RecordInt((m_nCannonFlags & CANNON_ALTERNATE) ? RV_CANNON_ALTERNATE_PERCENT : RV_CANNON_PERCENT);
  if (m_pOwner->HasEffect(EFFECT_WEAPON_MODIFIER)) s += m_pOwner->GetWeaponModifier();
  s = std::clamp(s, 1, 100);
  // The percentage is a lower bound: 80 gives 80 plus 0 to 20. For a decoy, or at 100, no random
  // number is drawn.
  if (kind != WEAPON_DECOY && s < 100) s += weapon_links::WeaponRandom() % (101 - s);
  // At least one barrel, because the counter is taken modulo this number.
  const int32_t barrels = std::max(RecordInt(RV_CANNON_BARRELS), 1);
  int32_t fired = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t b = 0;
    // Mode 0 moves on one barrel with every shot. Mode 1 fires from one half: with 4 barrels and a
    // salvo of 2 it uses 0 and 1, then 2 and 3 next time. Mode 2 gives each shot in the salvo its
    // own barrel.
    switch (RecordInt(RV_CANNON_FIRE_MODE)) {
      case 0:
        b = m_nBarrelCounter;
        m_nBarrelCounter = static_cast<uint8_t>((m_nBarrelCounter + 1) % barrels);
        break;
      case 1: b = i + m_nBarrelCounter; break;
      case 2: b = i; break;
      default: b = 0; break;
    }
    CPosition launch;
    GetLaunchPoint(b, &launch);
    CDirection dir = dirIn;
    CStoreable* shotTarget = target;
    CPosition shotPoint = point;
    if (kind == WEAPON_DECOY) {
      // The spread lies around the aim: a tolerance of 10 gives -5 to 5.
      const int32_t spreadYaw = weapon_links::WeaponRandom() % (RecordInt(RV_CANNON_TURN_TOLERANCE) + 1) - RecordInt(RV_CANNON_TURN_TOLERANCE) / 2;
      const int32_t spreadPitch = weapon_links::WeaponRandom() % (RecordInt(RV_CANNON_ELEVATION_TOLERANCE) + 1) - RecordInt(RV_CANNON_ELEVATION_TOLERANCE) / 2;
      dir.heading = static_cast<uint8_t>(dir.heading + spreadYaw);
      // The pitch byte is made signed before it is clamped; otherwise a slightly negative pitch
      // would count as a steep one and end up at 53.
      dir.pitch = static_cast<uint8_t>(std::clamp(cannon_fire::Signed8(dir.pitch) + spreadPitch, 5, 53));
      shotTarget = nullptr;
      shotPoint = m_pOwner->m_Pos;
      // The first listed missile becomes the target if the chance holds. If not, the decoy simply
      // flies without one and the missile stays listed for a later shot.
      if (m_TrackedMissiles.GetSize() > 0 &&
          (RecordInt(RV_DECOY_CHANCE) >= 100 || weapon_links::WeaponRandom() % 100 < RecordInt(RV_DECOY_CHANCE))) {
        shotTarget = m_TrackedMissiles[0];
        shotPoint = shotTarget->m_Pos;
        // Taken before the entry leaves the list, so the missile stays held until it has been
        // lured below.
        shotTarget->AddRef();
        m_TrackedMissiles.RemoveAt(0);
      } else if (shotTarget) {
        shotTarget->AddRef();
      }
    }
    CMissile* m = AllocMissile(m_nMissileId);
    if (!m) {
      // Gives back the reference taken above, since the loop ends before the usual release.
      if (kind == WEAPON_DECOY) CRefObject::Release(&shotTarget);
      break;  // the pool is full: this shot and the rest of the salvo are not made
    }
    m->SetSeenMaskForShot(m_pOwner->m_pWorld, m_pOwner, shotTarget, shotPoint);
    m->CreatePosition(m_pOwner->m_pWorld, launch, dir, 1, 0, 0);
    const int32_t lowFlight = IsOnInfantry() && (m_pOwner->m_nFlags & 0x200000) ? 1 : 0;
    m->Init(RecordInt(RV_CANNON_RANGE) * 256, m_pOwner, s, RecordInt(RV_CANNON_TARGETS), 1, lowFlight);
    if (kind == WEAPON_DECOY) {
      if (shotTarget) {
        m->SetTarget(shotTarget, 0);
        // The link goes both ways: the decoy gets the missile as its target, and the missile is
        // told to follow the decoy.
        if (IsClassOf(shotTarget->GetClassID(), CLASS_MISSILE)) static_cast<CMissile*>(shotTarget)->LureTo(m);
        CRefObject::Release(&shotTarget);
      } else {
        m->SetTargetPoint(shotPoint, 0);
      }
      // Further listed missiles follow the same decoy while the chance holds.
      int32_t lured = 1;
      // The first missile already counts as one, so a limit of 3 allows two more. Entries that
      // were lured meanwhile are dropped without counting, and the first failed chance ends the
      // loop.
      while (RecordInt(RV_DECOY_MOST_MISSILES) > 1 && m_TrackedMissiles.GetSize() > 0 && lured < RecordInt(RV_DECOY_MOST_MISSILES)) {
        CStoreable* next = m_TrackedMissiles[0];
        if (next && IsClassOf(next->GetClassID(), CLASS_MISSILE) &&
            (static_cast<CMissile*>(next)->m_nMissileFlags & MISSILE_LURED)) {
          m_TrackedMissiles.RemoveAt(0);
          continue;
        }
        if (!(RecordInt(RV_DECOY_CHANCE) >= 100 || weapon_links::WeaponRandom() % 100 < RecordInt(RV_DECOY_CHANCE))) break;
        if (next && IsClassOf(next->GetClassID(), CLASS_MISSILE)) static_cast<CMissile*>(next)->LureTo(m);
        m_TrackedMissiles.RemoveAt(0);
        ++lured;
      }
    } else if (shotTarget) {
      m->SetTarget(shotTarget, 0);
    } else {
      m->SetTargetPoint(shotPoint, 0);
    }
    // Remembered with its barrel, so HOLDING_SHOTS can keep each shot's start at the right muzzle.
    // Both lists must grow together.
    if (kind == WEAPON_BEAM || kind == WEAPON_BLAST || kind == WEAPON_INTERCEPT) {
      m_TrackedMissiles.Add(m);
      m_TrackedBarrels.Add(b);
    }
    // The view plays the muzzle flash itself; the game keeps only a chain
    // that makes a missile, which every machine makes alike.
    if (ParamID effect = static_cast<ParamID>(RecordInt(RV_CANNON_MUZZLE_EFFECT));
        effect && HasMissileChain(effect) &&
        IsClassOf(static_cast<uint32_t>(GetParamInt(effect, RV_CLASS_ID)), CLASS_DYNAMIC)) {
      if (CDynamic* d = new CDynamic()) {
        d->SetTemplate(effect);
        d->m_nSeenBy = m_pOwner->GetSeenMask();
        // The effect either stands in the world where the shot started or rides on the weapon at
        // the barrel's mount point, of which there are eight.
        if (RecordInt(RV_CANNON_TARGETS) & WEAPON_MUZZLE_IN_WORLD) {
          d->CreatePosition(m_pOwner->m_pWorld, launch, dir, 1, 0, 0);
        } else {
          d->AttachTo(this, MP_BULLET1 + std::min(b, 7));
          AddItem(d, 0);
        }
        d->Release();
      }
    }
    m->Release();
    // Counted per missile made, so a salvo cut short by a full pool pays just for the shots it
    // fired.
    --m_nAmmo;
    ++fired;
    ++GetWeaponStatistics().nShots;
  }
  HalfAmmoNotice(before);
  RaiseSoundEvent(0x1);
  // Switches to the other half for the next salvo: with 4 barrels the counter goes between 0 and
  // 2.
  if (RecordInt(RV_CANNON_FIRE_MODE) == 1) m_nBarrelCounter = static_cast<uint8_t>(m_nBarrelCounter ? 0 : barrels / 2);
  m_nReloadTimer = RecordInt((m_nCannonFlags & CANNON_ALTERNATE) ? RV_CANNON_ALTERNATE_RELOAD : RV_CANNON_RELOAD);
  return fired > 0 ? 1 : 0;
}

// The infantry unit's question before InfantryFire. An attack on a bare point passes without a
// target, but a set target must be alive and on the map.
int32_t CCannon::CanInfantryFire() const {
  if (m_nState != CANNON_INFANTRY_AIM || m_nReloadTimer != 0 || m_nAmmo < GetSalvoSize()) return 0;
  if (m_pTarget && (!weapon_links::IsLive(m_pTarget) || !weapon_links::IsOnMap(m_pTarget))) return 0;
  return !weapon_links::IsMissileBlocked(m_pOwner, m_nMissileId);
}

// Fires in the direction the unit gives instead of the weapon's own, and counts the shots itself
// because Update runs no state machine for infantry.
int32_t CCannon::InfantryFire(uint8_t direction, int8_t pitch) {
  if (!CanInfantryFire()) return 0;
  CDirection dir;
  dir.heading = direction;
  dir.pitch = static_cast<uint8_t>(pitch);
  CStoreable* target = m_pTarget;
  // Holds the target for the length of the call, whatever firing does to the weapon's own
  // reference.
  if (target) target->AddRef();
  const int32_t fired = FireMissile(target, m_TargetPoint, dir, 0);
  CRefObject::Release(&target);
  // The largest 32-bit value stands for unlimited shots and is not counted down. A failed salvo is
  // not counted either.
  if (fired && m_nShotsLeft != 2147483647 && --m_nShotsLeft <= 0) StopAttack();
  return fired;
}

// Looks for a target by weapon kind and returns nonzero when one was taken. The count stays -1
// until a target list has really been made.
int32_t CCannon::AutoSearch(int32_t* count) {
  *count = -1;
  if (IsOnInfantry()) return 0;
  if (!IsAutoSearchOn() || !m_pOwner) return 0;
  // The old value decides, so a timer of 30 skips 30 calls and the next one searches.
  const int16_t was = m_nSearchTimer;
  if (m_nSearchTimer > 0) --m_nSearchTimer;
  if (was > 0) return 0;
  const int32_t kind = GetWeaponKind();
  // Set before the tests below, so a weapon without ammunition or on a disabled unit also waits
  // out the interval before it asks again.
  m_nSearchTimer = static_cast<int16_t>((kind == WEAPON_DECOY || kind == WEAPON_INTERCEPT) ? RecordInt(RV_CANNON_SEARCH_TICKS) : 30);
  if (IsOutOfAmmo()) return 0;
  if (CUnit* u = weapon_links::AsUnit(m_pOwner))
    if (!u->IsOperational()) return 0;
  if (kind == WEAPON_INTERCEPT) {
    int32_t blocked = 0;
    CMissile* m = AntiMissileSearch(&blocked);
    if (!m) {
      // A missile was found but something stood in the way. Both may be moving, so the next try
      // comes after half the time: 10 ticks instead of 20.
      if (blocked) m_nSearchTimer = static_cast<int16_t>(m_nSearchTimer / 2);
      return 0;
    }
    return SetTarget(m, 1, 0, 1);
  }
  // Fills the list of missiles to lure and chooses no target; StepDecoy works from that list.
  if (kind == WEAPON_DECOY) return DecoySearch(1, std::max(RecordInt(RV_DECOY_MOST_MISSILES), 1));
  CActive* target = nullptr;
  const uint32_t kinds = 0xF | ((RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) ? 0x10u : 0u) | ((RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) ? 0x20u : 0u) | 0x100u;
  if (m_nCannonFlags & CANNON_ON_BUILDING) {
    // A weapon on a building goes down the list until something can be hit. The other weapons
    // below try the first entry alone and wait for the next search if it fails.
    target = FindBestTarget(nullptr);
    *count = GetTargetListCount();
  } else {
    if (m_pOwner->m_nFlags & 0x4000) return 0;  // the owner unit is camouflaged
    const uint16_t enemies = m_pOwner->m_pPlayer ? m_pOwner->m_pPlayer->GetEnemyMask() : 0;
    *count = m_pOwner->FindTargets(kinds, enemies, static_cast<uint32_t>(RecordInt(RV_CANNON_PRIORITIES)), 0, 0);
    CActive* first = *count > 0 ? GetTargetListEntry(0)->object : nullptr;
    // Held across ClearTargetList, since CanHitTarget still needs the object afterwards.
    if (first) first->AddRef();
    ClearTargetList();
    if (first && CanHitTarget(first, 1) == AIM_READY) target = first;
    CRefObject::Release(&first);
  }
  if (!target) return 0;
  SetTarget(target, -1, 0, 1);
  m_nSearchTimer = 60;
  return 1;
}

// Returns the first listed target that can be hit, or null. With a current target it accepts only
// a higher priority and gives up at once if that target already has the highest possible.
CActive* CCannon::FindBestTarget(CStoreable* current) {
  if (!m_pOwner) return nullptr;
  const uint32_t word = static_cast<uint32_t>(RecordInt(RV_CANNON_PRIORITIES));
  int32_t p0 = 0;
  if (current) {
    p0 = weapon_links::IsActive(current) ? GetTargetPriority(static_cast<CActive*>(current), word) : 0;
    if (p0 >= GetMaxTargetPriority(word)) return nullptr;
  }
  const uint32_t kinds = 0xF | ((RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) ? 0x10u : 0u) | ((RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) ? 0x20u : 0u) | 0x100u;
  const uint16_t enemies = m_pOwner->m_pPlayer ? m_pOwner->m_pPlayer->GetEnemyMask() : 0;
  const int32_t n = m_pOwner->FindTargets(kinds, enemies, word, 0, 0);
  CActive* chosen = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    CActive* c = GetTargetListEntry(i)->object;
    // Relies on the list being ordered from high priority to low: the first entry no better than
    // the current target ends the search.
    if (current && GetTargetPriority(c, word) <= p0) break;
    if (CanHitTarget(c, 1) == AIM_READY) {
      chosen = c;
      break;
    }
  }
  // The grid keeps the chosen object alive once the list lets it go.
  ClearTargetList();
  return chosen;
}

// Scans the grid blocks round the muzzle in the order of the range offsets and returns the first
// enemy missile with a clear way to it. "blocked" tells the caller that a suitable one was there
// but covered.
CMissile* CCannon::AntiMissileSearch(int32_t* blocked) {
  *blocked = 0;
  CObjectWorld* world = GetOwnerWorld();
  if (!world || !m_pOwner) return nullptr;
  if (weapon_links::GameTick() - cannon_fire::AlertsOf(world).nBeamTick > cannon_fire::kAlertWindow) return nullptr;
  CPosition muzzle;
  GetMuzzleReference(&muzzle);
  const uint16_t enemies = m_pOwner->m_pPlayer ? m_pOwner->m_pPlayer->GetEnemyMask() : 0;
  const uint16_t ownBit = m_pOwner->GetOwnerVisionMask();
  // One cell short of the full range: with a range of 8 that is 1792 units, which leaves room for
  // the missile to move before Aim tests it.
  const int32_t reach = (RecordInt(RV_CANNON_RANGE) - 1) * 256;
  const std::vector<CRangeOffset>& offsets = GetRangeOffsets();
  const int32_t count = GetRangeThreshold(cannon_fire::SearchRadius(this));
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(offsets.size()); ++k) {
    // A block is 1024 units wide, or 4 cells, which is why SearchRadius divides the range by 4.
    const int32_t bx = (muzzle.x >> 10) + offsets[k].dx, by = (muzzle.y >> 10) + offsets[k].dy;
    if (bx < 0 || by < 0 || bx >= world->GetBlocksX() || by >= world->GetBlocksY()) continue;
    for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
      // A cell part stands for a larger object, so the test goes on with its owner.
      CStoreable* top = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
      if (!IsClassOf(top->GetClassID(), CLASS_MISSILE)) continue;
      CMissile* m = static_cast<CMissile*>(top);
      // A missile that is already being intercepted is left alone, so several weapons don't spend
      // shots on the same one.
      if ((m->m_nFlags & (MISSILE_FADING | MISSILE_INTERCEPTED)) || !(m->RecordInt(RV_MISSILE_FLAGS) & MREC_INTERCEPTABLE)) continue;
      const int32_t iff = weapon_links::IsActive(m->m_pShooter) ? static_cast<CActive*>(m->m_pShooter)->GetOwnerIFF() : -1;
      // The shooter has to be an enemy and the missile visible to the owner's side. A missile
      // whose shooter is no active object has no side and is skipped.
      if (iff < 0 || !((enemies >> (iff & 15)) & 1) || !m->IsSeenBy(ownBit)) continue;
      if (GameDistance(int32_t(m->m_Pos.x) - muzzle.x, int32_t(m->m_Pos.y) - muzzle.y) > reach) continue;
      if (InterceptLineClear(m->m_Pos, muzzle)) return m;
      *blocked = 1;
    }
  }
  return nullptr;
}

// A walk from the muzzle in steps of the weapon's missile speed, clear once
// within one and a half steps of the point. A missile is no obstacle a
// segment test meets, so the walk ends on the distance alone: the map's
// edge, the terrain and any object but the owner (or what an infantry owner
// sits in) block it, and so do steps run out.
bool CCannon::InterceptLineClear(const CPosition& point, const CPosition& muzzle) {
  CObjectWorld* world = GetOwnerWorld();
  if (!world) return false;
  const int32_t step = std::max(MissileInt(RV_MISSILE_SPEED), 1);
  const int64_t dx = int32_t(point.x) - muzzle.x, dy = int32_t(point.y) - muzzle.y, dz = int32_t(point.z) - muzzle.z;
  const int32_t dist = std::max(ApproxDistance3(int32_t(dx), int32_t(dy), int32_t(dz)), 1);
  const int64_t sx = dx * step * 256 / dist, sy = dy * step * 256 / dist, sz = dz * step * 256 / dist;
  int64_t fx = int64_t(muzzle.x) * 256, fy = int64_t(muzzle.y) * 256, fz = int64_t(muzzle.z) * 256;
  // Infantry firing from inside an object must not be blocked by it; for others this is null and
  // excludes nothing.
  const CStoreable* carrier =
      IsOnInfantry() && m_pOwner && (m_pOwner->m_nFlags & OBJ_INSIDE_OBJECT) ? m_pOwner->GetCarrier() : nullptr;
  CPosition prev = muzzle;
  for (int32_t i = 0, steps = dist / step + 4; i < steps; ++i) {
    // One and a half steps in whole numbers: at speed 100 a distance of 150 or less counts as
    // arrived. It is tested before the step, so a missile right at the muzzle is clear at once.
    if (ApproxDistance3(int32_t(point.x) - prev.x, int32_t(point.y) - prev.y, int32_t(point.z) - prev.z) * 2 <=
        step * 3)
      return true;
    fx += sx, fy += sy, fz += sz;
    // The fixed-point value has 8 fractional bits and a cell is 256 units, so a shift by 16 gives
    // the cell.
    if (fx < 0 || fy < 0 || (fx >> 16) >= world->GetWidthInCells() || (fy >> 16) >= world->GetHeightInCells())
      return false;
    CPosition to{static_cast<uint16_t>(std::min<int64_t>(fx >> 8, 0xFFFF)),
                 static_cast<uint16_t>(std::min<int64_t>(fy >> 8, 0xFFFF)),
                 static_cast<uint16_t>(std::clamp<int64_t>(fz >> 8, 0, 0xFFFF))};
    CStoreable* hit = nullptr;
    // The test works on a copy, because it may change the end point and the walk has to stay on
    // its line.
    CPosition reached = to;
    // A hit without an object also blocks.
    if (MissileTestSegment(world, &reached, prev, nullptr, 0, -1, &hit) && (!hit || (hit != m_pOwner && hit != carrier)))
      return false;
    prev = to;
  }
  return false;
}

// Lists enemy missiles that fly towards this weapon and can be lured. With "clear" it starts a new
// list, without it tops up the present one; it stops at "most" entries.
int32_t CCannon::DecoySearch(int32_t clear, int32_t most) {
  if (clear) {
    m_TrackedMissiles.RemoveAll();
    m_TrackedBarrels.RemoveAll();
  }
  CObjectWorld* world = GetOwnerWorld();
  if (!world || !m_pOwner) return 0;
  // With no recent alert nothing is scanned, but entries kept from before still count as a
  // success.
  if (weapon_links::GameTick() - cannon_fire::AlertsOf(world).nDecoyTick > cannon_fire::kAlertWindow)
    return m_TrackedMissiles.GetSize() > 0;
  CPosition muzzle;
  GetMuzzleReference(&muzzle);
  const uint16_t enemies = m_pOwner->m_pPlayer ? m_pOwner->m_pPlayer->GetEnemyMask() : 0;
  const uint16_t ownBit = m_pOwner->GetOwnerVisionMask();
  const int32_t reach = (RecordInt(RV_CANNON_RANGE) - 1) * 256;
  const std::vector<CRangeOffset>& offsets = GetRangeOffsets();
  const int32_t count = GetRangeThreshold(cannon_fire::SearchRadius(this));
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(offsets.size()); ++k) {
    const int32_t bx = (muzzle.x >> 10) + offsets[k].dx, by = (muzzle.y >> 10) + offsets[k].dy;
    if (bx < 0 || by < 0 || bx >= world->GetBlocksX() || by >= world->GetBlocksY()) continue;
    for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
      if (!IsClassOf(s->GetClassID(), CLASS_MISSILE)) continue;
      CMissile* m = static_cast<CMissile*>(s);
      if ((m->m_nFlags & MISSILE_FADING) || !(m->RecordInt(RV_MISSILE_FLAGS) & MREC_LURABLE) ||
          (m->m_nMissileFlags & MISSILE_LURED))
        continue;
      const int32_t iff = weapon_links::IsActive(m->m_pShooter) ? static_cast<CActive*>(m->m_pShooter)->GetOwnerIFF() : -1;
      if (iff < 0 || !((enemies >> (iff & 15)) & 1) || !m->IsSeenBy(ownBit)) continue;
      if (GameDistance(int32_t(m->m_Pos.x) - muzzle.x, int32_t(m->m_Pos.y) - muzzle.y) > reach) continue;
      const uint8_t towards = CalcAngle256(m->m_Pos.x, m->m_Pos.y, muzzle.x, muzzle.y);
      // Only missiles heading within 32 steps, 45 degrees, of the muzzle are taken. A heading of
      // 250 against a wanted 10 differs by -16 and passes.
      if (std::abs(cannon_fire::Signed8(m->m_Dir.heading - towards)) > 32) continue;
      bool listed = false;
      // A top-up scans the same blocks again, so a missile already listed must not be added twice.
      for (int32_t i = 0; i < m_TrackedMissiles.GetSize() && !listed; ++i) listed = m_TrackedMissiles[i] == m;
      if (listed) continue;
      m_TrackedMissiles.Add(m);
      if (m_TrackedMissiles.GetSize() >= most) return 1;
    }
  }
  return m_TrackedMissiles.GetSize() > 0;
}

// The decoy launcher's own cycle: idle until missiles are listed, charging for a set time, then
// attacking and firing until shots and list are used up. It doesn't aim; the decoys leave in the
// present direction with a random spread.
void CCannon::StepDecoy() {
  const int32_t v41 = std::max(RecordInt(RV_DECOY_MIN_SALVOS), 0);
  // The number of listed missiles sets the number of salvos, between the minimum and three times
  // it: with a minimum of 2, five missiles give 5 salvos and nine give 6.
  auto clampShots = [&](int32_t listed) { m_nShotsLeft = std::clamp(listed, v41, 3 * v41); };
  int32_t count = -1;
  switch (m_nState) {
    case CANNON_IDLE:
      StepAnimation();
      if (IsAutoSearchOn() && AutoSearch(&count)) {
        m_nState = CANNON_CHARGING;
        m_nStateTimer = static_cast<int16_t>(RecordInt(RV_DECOY_CHARGE_TICKS));
        clampShots(m_TrackedMissiles.GetSize());
        if (!HasDeployRequest()) {
          m_nCannonFlags |= CANNON_DEPLOY_ATTACK;
          ToggleDeploy();
        }
        return;
      }
      // On the move the waiting time is dropped, so a weapon that must stand folds up in this
      // tick.
      if (IsMovingHaltOnly()) m_nIdleTimer = 0;
      if (m_nIdleTimer > 0) --m_nIdleTimer;
      if (m_nIdleTimer == 0 && (m_nCannonFlags & CANNON_DEPLOY_ATTACK)) {
        m_nCannonFlags &= ~CANNON_DEPLOY_ATTACK;
        ToggleDeploy();
      }
      return;
    case CANNON_CHARGING:
      StepAnimation();
      if (m_nStateTimer > 0) --m_nStateTimer;
      // The charging time puts a delay between finding a missile and the first decoy; when it
      // ends, the attack goes on in the same tick.
      if (m_nStateTimer > 0) return;
      m_nState = CANNON_ATTACKING;
      [[fallthrough]];
    case CANNON_ATTACKING:
      // Waits while the unfolding runs or is still queued.
      if (StepAnimation() && (m_nAnimRunning == 0 || m_nAnimQueued == 0)) return;
      // Stays in ATTACKING and asks again next tick until reload, ammunition and surroundings
      // allow a salvo.
      if (m_nReloadTimer != 0 || m_nAmmo < GetSalvoSize() || weapon_links::IsMissileBlocked(m_pOwner, m_nMissileId))
        return;
      m_nState = CANNON_FIRING;
      StartAnimation(FireAnimation());
      [[fallthrough]];
    case CANNON_FIRING: {
      if (m_nAnimationValue != m_nAnimFireFrame) {
        StepAnimation();
        // The animation ended off its fire frame, so the launcher goes back to searching without
        // having fired.
        if (m_nAnimRunning < 0) m_nState = CANNON_IDLE;
        return;
      }
      // Goes backwards, so removing an entry doesn't shift the ones still to be looked at.
      // Missiles that have gone, are fading, follow a decoy already or no longer home need no
      // decoy.
      for (int32_t i = m_TrackedMissiles.GetSize() - 1; i >= 0; --i) {
        CStoreable* s = m_TrackedMissiles[i];
        const CMissile* m = s && IsClassOf(s->GetClassID(), CLASS_MISSILE) ? static_cast<CMissile*>(s) : nullptr;
        if (!m || !weapon_links::IsOnMap(m) || (m->m_nFlags & MISSILE_FADING) ||
            (m->m_nMissileFlags & (MISSILE_LURED | MISSILE_HOMING_OFF)))
          m_TrackedMissiles.RemoveAt(i);
      }
      // Room in the list is filled with missiles that came up since the first search, and the
      // salvos are counted anew to match.
      if (m_TrackedMissiles.GetSize() < RecordInt(RV_DECOY_MOST_MISSILES)) {
        DecoySearch(0, std::max(RecordInt(RV_DECOY_MOST_MISSILES), 1));
        clampShots(m_TrackedMissiles.GetSize());
      }
      const CDirection dir{static_cast<uint8_t>(GetBaseDirection() + m_nDirection), static_cast<uint8_t>(m_nElevation),
                           0};
      // No target is passed, because FireMissile takes the missiles for a decoy from the list
      // itself.
      FireMissile(nullptr, m_TargetPoint, dir, 0);
      --m_nShotsLeft;
      // Spent salvos end the cycle only once the list is empty too, while empty ammunition ends it
      // regardless.
      if ((m_nShotsLeft <= 0 && m_TrackedMissiles.GetSize() == 0) || IsOutOfAmmo()) {
        m_nState = CANNON_IDLE;
        m_nIdleTimer = IsMovingHaltOnly() ? 0 : 90;
        m_nStateTimer = static_cast<int16_t>(RecordInt(RV_DECOY_CHARGE_TICKS));
        m_nSearchTimer = 0;
        m_TrackedMissiles.RemoveAll();
      } else {
        // Cuts salvos that are no longer needed: with 6 left, a minimum of 2 and one missile still
        // listed, 3 remain.
        m_nShotsLeft = std::min(m_nShotsLeft, v41 + m_TrackedMissiles.GetSize());
        m_nState = CANNON_ATTACKING;
      }
      return;
    }
    default:
      return;
  }
}
