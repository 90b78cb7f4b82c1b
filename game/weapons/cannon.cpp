// The cannon's records, mounting, orders, ammunition and saved form.
#include "game/weapons/cannon.h"

#include <algorithm>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/supplier.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"

namespace cannon {

CObjectFactoryRegistration<CCannon> g_CannonClass(CLASS_CANNON);

// Record values keep signed turn limits in their low 16 bits, so 0xFF80 comes back as -128;
// whatever the upper half holds is dropped.
int16_t Low16(int32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

using weapon_links::Hold;
using weapon_links::ReadPos;
using weapon_links::WritePos;

// Packs x and y into one word for HashState; z is left out here and hashed there in separate
// words.
uint32_t PosWord(const CPosition& p) { return uint32_t(p.x) | uint32_t(p.y) << 16; }

// The longest tracked missile list that Load accepts from a save.
constexpr int32_t kMaxTracked = 256;

}  // namespace cannon

// The linked record keeps starts, ends and fire frames in three consecutive parameters, each
// indexed by the animation number n. With no linked record, or n outside 0..63, all three results
// are 0, so callers need no check of their own.
void GetCannonAnimation(const CCannon* cannon, int32_t n, int32_t* start, int32_t* end, int32_t* fire) {
  ParamID anim = static_cast<ParamID>(cannon->RecordInt(RV_LINKED_RECORD));
  *start = *end = *fire = 0;
  if (!anim || n < 0 || n > 63) return;
  *start = GetParamInt(anim, n);
  *end = GetParamInt(anim + 1, n);
  *fire = GetParamInt(anim + 2, n);
}

CCannon::~CCannon() {
  CRefObject::Release(&m_pTarget);
  CRefObject::Release(&m_pAimCacheTarget);
}

// Shows the first frame of animation 0, the one SetDeployedPose uses for deploying, so a new
// cannon starts out looking folded.
void CCannon::SetTemplate(ParamID id) {
  CMountedPart::SetTemplate(id);
  int32_t start, end, fire;
  GetCannonAnimation(this, 0, &start, &end, &fire);
  SetAnimationValue(start);
}

// Rounds used by one salvo: half the barrels, all of them, or one. Five barrels in mode 1 give 2.
// The floor of 1 matters to IsOutOfAmmo, which tests the ammunition against this size: with a
// salvo of 0 an empty cannon would never count as out.
int32_t CCannon::GetSalvoSize() const {
  switch (RecordInt(RV_CANNON_FIRE_MODE)) {
    case 1: return std::max(RecordInt(RV_CANNON_BARRELS) / 2, 1);
    case 2: return std::max(RecordInt(RV_CANNON_BARRELS), 1);
    default: return 1;
  }
}

// The deployed flag alone is not enough: animation 0 (deploying) must be neither running nor
// queued. -1 in either field means no animation.
int32_t CCannon::IsFullyDeployed() const {
  return IsDeployed() && m_nAnimRunning != 0 && m_nAnimQueued != 0;
}

// The mirror of IsFullyDeployed, with animation 1 (folding). While either animation is pending
// both methods can return 0, so one is not the negation of the other.
int32_t CCannon::IsFullyFolded() const {
  return !IsDeployed() && m_nAnimRunning != 1 && m_nAnimQueued != 1;
}

// Directions are bytes with 256 steps to the circle, and the sum wraps on purpose: owner heading
// 200 plus carrier direction 100 gives 44. Without an owner the base is 0.
uint8_t CCannon::GetBaseDirection() const {
  uint8_t d = m_pOwner ? m_pOwner->m_Dir.heading : 0;
  if (m_pCarrier && m_pCarrier != m_pOwner && IsClassOf(m_pCarrier->GetClassID(), CLASS_CANNON))
    d = static_cast<uint8_t>(d + static_cast<CCannon*>(m_pCarrier)->m_nDirection);
  return d;
}

CCannon* CCannon::GetSubWeapon() const {
  CMountedPart* sub = GetSubPart();
  return sub && IsClassOf(sub->GetClassID(), CLASS_CANNON) ? static_cast<CCannon*>(sub) : nullptr;
}

// Both counted pointers are dropped and nulled, and the two tracked lists are emptied together
// because they run in parallel, one barrel index for each missile.
void CCannon::ReleaseLinks() {
  CMountedPart::ReleaseLinks();
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  m_TrackedMissiles.RemoveAll();
  m_TrackedBarrels.RemoveAll();
  CRefObject::Release(&m_pAimCacheTarget);
  m_pAimCacheTarget = nullptr;
}

namespace cannon {

// The turn limits of the mount: the owner's record for "CANNON1".."CANNON4",
// the carrier cannon's values 36..38 for a sub-weapon, else a full circle.
void ComputeTurnLimits(CCannon* c) {
  // The defaults stand when the carrier is neither an active object with mount 0..3 nor a cannon
  // with mount 0.
  int32_t rest = 0, lo = -128, hi = 128;
  CGameObject* carrier = c->m_pCarrier;
  if (carrier && IsClassOf(carrier->GetClassID(), CLASS_ACTIVE) && c->m_nMountIndex >= 0 && c->m_nMountIndex <= 3) {
    const int32_t m = c->m_nMountIndex;
    // Each mount has a group of three values, so mount 2 reads 6 columns after the first mount's.
    lo = Low16(carrier->RecordInt(RV_ACTIVE_MOUNT_MIN_TURN0 + 3 * m));
    rest = Low16(carrier->RecordInt(RV_ACTIVE_MOUNT_REST_TURN0 + 3 * m));
    hi = Low16(carrier->RecordInt(RV_ACTIVE_MOUNT_MAX_TURN0 + 3 * m));
  } else if (carrier && IsClassOf(carrier->GetClassID(), CLASS_CANNON) && c->m_nMountIndex == 0) {
    lo = Low16(carrier->RecordInt(RV_CANNON_SUB_MIN_TURN));
    rest = Low16(carrier->RecordInt(RV_CANNON_SUB_REST_TURN));
    hi = Low16(carrier->RecordInt(RV_CANNON_SUB_MAX_TURN));
  }
  c->m_nRestYaw = static_cast<int16_t>(rest);
  c->m_nMinYaw = static_cast<int16_t>(lo);
  c->m_nMaxYaw = static_cast<int16_t>(hi);
  // The middle of the arc: limits -32 and 96 give 32.
  c->m_nCentreYaw = static_cast<int16_t>((lo + hi) / 2);
  // Only the exact pair -128 and 128 counts as a full circle. The flag is also cleared here, since
  // the limits are computed again when the carrier or the records change.
  if (lo == -128 && hi == 128) c->m_nCannonFlags |= CANNON_FULL_CIRCLE;
  else c->m_nCannonFlags &= ~CANNON_FULL_CIRCLE;
}

}  // namespace cannon

// Fits the cannon to its owner: picks the missile, notes the owner's kind in the flags, then sets
// turn limits, rest pose and full ammunition. The order matters, because the weapon kind is read
// from the missile's record and the infantry test from the flags.
void CCannon::MountOn(CActive* owner, CGameObject* carrier, int32_t mountIndex) {
  CMountedPart::MountOn(owner, carrier, mountIndex);
  m_nMissileId = weapon_links::NewestMissile(owner, static_cast<ParamID>(RecordInt(RV_CANNON_MISSILE)));
  // All four kind flags are cleared first so that a cannon moved to another owner keeps nothing of
  // the old one. Several may be set together.
  m_nCannonFlags &= ~(CANNON_ON_UNIT | CANNON_ON_INFANTRY | CANNON_ON_BUILDING | CANNON_ON_PLANE);
  if (owner) {
    uint32_t id = owner->GetClassID();
    if (IsClassOf(id, CLASS_UNIT)) m_nCannonFlags |= CANNON_ON_UNIT;
    if (IsClassOf(id, CLASS_INFANTRY)) m_nCannonFlags |= CANNON_ON_INFANTRY;
    if (IsClassOf(id, CLASS_BUILDING)) m_nCannonFlags |= CANNON_ON_BUILDING;
    if (IsClassOf(id, CLASS_PLANE)) m_nCannonFlags |= CANNON_ON_PLANE;
    owner->m_nState |= ACTIVE_WATCH_ENEMIES;  // state 0x20: it has weapons
    // Units fight on their own: no script can switch their automatic attack
    // on yet (mission scripts may switch it off with SetStateFlag10).
    if (IsClassOf(id, CLASS_UNIT) && !IsSpecialWeapon()) owner->SetStateFlag10(1);
  }
  if (GetWeaponKind() == WEAPON_DECOY) m_nStateTimer = cannon::Low16(RecordInt(RV_DECOY_CHARGE_TICKS));
  if (IsOnInfantry()) {
    // A soldier's weapon ignores the mount records and gets a full circle with a level rest
    // position.
    m_nRestYaw = 0, m_nMinYaw = -128, m_nMaxYaw = 128, m_nCentreYaw = 0;
    m_nCannonFlags |= CANNON_FULL_CIRCLE;
    m_nRestElevation = 0;
  } else {
    cannon::ComputeTurnLimits(this);
    SetYaw(m_nRestYaw);
    // Rest is level when 0 lies within the elevation limits, otherwise the lower limit: limits
    // 10..60 rest at 10, limits -20..40 at 0.
    m_nRestElevation = static_cast<int8_t>((RecordInt(RV_CANNON_MIN_ELEVATION) > 0 || RecordInt(RV_CANNON_MAX_ELEVATION) < 0) ? RecordInt(RV_CANNON_MIN_ELEVATION) : 0);
    SetElevation(m_nRestElevation);
  }
  // Mounting always fills the magazine, whatever was left in it before.
  m_nAmmo = RecordInt(RV_CANNON_AMMO);
  m_nAmmoRegenTimer = RecordInt(RV_CANNON_AMMO_TICKS);
}

// The limits come from the carrier's record, so they are read again after a refresh. The present
// yaw is not changed or clamped here.
int32_t CCannon::RefreshVisual(int32_t flag) {
  int32_t r = CMountedPart::RefreshVisual(flag);
  if (!IsOnInfantry() && m_pOwner) cannon::ComputeTurnLimits(this);
  return r;
}

void CCannon::SetCarrier(CGameObject* carrier) {
  CMountedPart::SetCarrier(carrier);
  if (!IsOnInfantry()) cannon::ComputeTurnLimits(this);
}

void CCannon::OnDetach() { ClearTrackedMissiles(); }

// Setting the unchanged yaw again passes the direction on to this part and to the parts linked
// with it.
void CCannon::RefreshMount(int32_t value) {
  CMountedPart::RefreshMount(value);
  if (!IsOnInfantry()) SetYaw(m_nYaw);
}

// With final set, only the tracked missiles are given up. Otherwise the cannon snaps to its rest
// pose and goes straight to CANNON_IDLE, with no CANNON_RETURNING phase, as there is nothing left
// to turn back.
void CCannon::OnOwnerRemoved(int32_t final) {
  CMountedPart::OnOwnerRemoved(final);
  ClearTrackedMissiles();
  if (final) return;
  if (!IsOnInfantry()) {
    SetYaw(m_nRestYaw);
    SetElevation(m_nRestElevation);
  }
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  m_TargetPoint = CPosition();
  m_nState = CANNON_IDLE;
  m_nAnimRunning = m_nAnimQueued = -1;
}

// The yaw stays signed in m_nYaw so it can be compared with the limits, while the direction is the
// same angle as a byte: -64 becomes 192. Parts of the owner with the same turret link get that
// direction too.
void CCannon::SetYaw(int32_t yaw) {
  m_nYaw = static_cast<int16_t>(yaw);
  SetDirection(static_cast<uint8_t>(yaw));
  const int32_t link = RecordInt(RV_CANNON_TURRET_LINK);
  // A negative link means the weapon shares its turret with no other part.
  if (link < 0 || !m_pOwner) return;
  for (int32_t i = 0; i < m_pOwner->m_Parts.GetSize(); ++i) {
    CGameObject* p = m_pOwner->m_Parts[i];
    // SetDirection is used rather than SetYaw, so linked cannons keep their own m_nYaw and do not
    // pass the turn back to this one.
    if (p && p != this && IsClassOf(p->GetClassID(), CLASS_MOUNTED_PART) && p->RecordInt(RV_CANNON_TURRET_LINK) == link)
      static_cast<CMountedPart*>(p)->SetDirection(static_cast<uint8_t>(yaw));
  }
}

// Tells whether the attack may go on. An owner unit that is not operational ends it in any case.
int32_t CCannon::IsTargetValid() {
  if (CUnit* u = weapon_links::AsUnit(m_pOwner))
    if (!u->IsOperational()) return 0;
  // No target object means the attack is on a ground point, which cannot die or change sides.
  if (!m_pTarget) return 1;
  if (!weapon_links::IsLive(m_pTarget) || !weapon_links::IsOnMap(m_pTarget)) return 0;
  if (GetWeaponKind() == WEAPON_INTERCEPT) return IsClassOf(m_pTarget->GetClassID(), CLASS_MISSILE) ? 1 : 0;
  // A target that was an enemy when chosen must still be one. One attacked on purpose while not an
  // enemy stays valid, since the flag was never set for it.
  if (!(m_nCannonFlags & CANNON_TARGET_WAS_ENEMY) || weapon_links::IsEnemyObject(m_pOwner, m_pTarget)) {
    // Objects that are not active, and so cannot fly, count as ground targets.
    const int32_t ground = weapon_links::IsActive(m_pTarget) ? static_cast<CActive*>(m_pTarget)->IsOnGround() : 1;
    return (RecordInt(RV_CANNON_TARGETS) & (ground ? WEAPON_HITS_GROUND : WEAPON_HITS_AIR)) ? 1 : 0;
  }
  return 0;
}

// Returns 1 only when a new attack starts. Every refusal comes before StopAttack, so a refused
// order leaves the running attack as it was.
int32_t CCannon::SetTarget(CStoreable* object, int32_t salvos, int32_t keepIfUnchanged, int32_t automatic) {
  const bool wasAuto = (m_nCannonFlags & CANNON_AUTOMATIC) != 0;
  // The same object ordered with a different automatic setting is not "same": the attack starts
  // again so that CANNON_AUTOMATIC is set to match the new order.
  const bool same = object && object == m_pTarget && wasAuto == (automatic != 0);
  // With keepIfUnchanged the present target wins even over a different object, as long as its
  // being an enemy or not still agrees with what was noted when it was chosen.
  const bool keep = keepIfUnchanged && m_pTarget &&
                    ((m_nCannonFlags & CANNON_TARGET_WAS_ENEMY) != 0) ==
                        weapon_links::IsEnemyObject(m_pOwner, m_pTarget);
  // The owner itself is refused as a target here; Load refuses a save with such a target as well.
  if (same || keep || (object && object == m_pOwner)) {
    if (m_nAimResult != AIM_READY) m_AimTargetRef = CPosition();
    return 0;
  }
  if (!object || IsOutOfAmmo()) return 0;
  if (CUnit* u = weapon_links::AsUnit(m_pOwner))
    if (!u->IsOperational()) return 0;
  if (GetWeaponKind() == WEAPON_INTERCEPT) {
    if (!IsClassOf(object->GetClassID(), CLASS_MISSILE)) return 0;
    // Marks the missile as already taken by an interceptor; StopAttack removes the mark from the
    // target it drops. One salvo is spent on each missile.
    object->m_nFlags |= MISSILE_INTERCEPTED;
    salvos = 1;
  } else {
    const int32_t ground = weapon_links::IsActive(object) ? static_cast<CActive*>(object)->IsOnGround() : 1;
    if (!(RecordInt(RV_CANNON_TARGETS) & (ground ? WEAPON_HITS_GROUND : WEAPON_HITS_AIR))) return 0;
  }
  // Must run before the new target is stored, because it clears the target, the target point and
  // the aim cache.
  StopAttack();
  if (m_pOwner) m_pOwner->NotifyAttackedBy(object);
  cannon::Hold(&m_pTarget, object);
  // Remembered for IsTargetValid and for the keep test above, which both compare it with the
  // present relation.
  if (weapon_links::IsEnemyObject(m_pOwner, object)) m_nCannonFlags |= CANNON_TARGET_WAS_ENEMY;
  else m_nCannonFlags &= ~CANNON_TARGET_WAS_ENEMY;
  weapon_links::TopPosition(object, &m_TargetPoint);
  // A negative count means firing without limit, held as the largest int32_t.
  m_nShotsLeft = salvos < 0 ? 2147483647 : salvos;
  // The result is only stored: a target out of range or out of the arc is still accepted, unlike
  // in SetTargetPoint.
  m_nAimResult = Aim(m_pTarget, m_TargetPoint, 1, &m_nLineOfFire);
  // Together with the owner's position and heading below, this notes the situation the stored aim
  // result was computed for.
  m_AimTargetRef = m_TargetPoint;
  if (m_pOwner) {
    m_AimOwnerRef = m_pOwner->m_Pos;
    m_nAimOwnerDirection = m_pOwner->m_Dir.heading;
  }
  m_nState = IsOnInfantry() ? CANNON_INFANTRY_AIM : CANNON_ATTACKING;
  if (automatic) m_nCannonFlags |= CANNON_AUTOMATIC;
  else m_nCannonFlags &= ~CANNON_AUTOMATIC;
  // The request flag is set before ToggleDeploy is called. If the owner or an earlier attack has
  // already asked for deployment, nothing is toggled.
  if (!HasDeployRequest()) {
    m_nCannonFlags |= CANNON_DEPLOY_ATTACK;
    ToggleDeploy();
  }
  return 1;
}

// Attacks a ground point. Weapons that cannot hit ground are refused, and so is an empty one,
// unless it regains ammunition by itself.
int32_t CCannon::SetTargetPoint(const CPosition& point, int32_t salvos) {
  // Idle and facing cannons are left out of this test, because StopAttack resets the point to a
  // default position and an order for that very position would otherwise be taken as already
  // running.
  if (point == m_TargetPoint && m_nState != CANNON_IDLE && m_nState != CANNON_FACING) {
    if (m_nAimResult != AIM_READY) m_AimTargetRef = CPosition();
    return 0;
  }
  if ((m_nAmmo < GetSalvoSize() && RecordInt(RV_CANNON_AMMO_TICKS) <= 0) || !(RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND)) return 0;
  if (CUnit* u = weapon_links::AsUnit(m_pOwner))
    if (!u->IsOperational()) return 0;
  StopAttack();
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  m_TargetPoint = point;
  m_nShotsLeft = salvos < 0 ? 2147483647 : salvos;
  m_nAimResult = Aim(nullptr, point, 1, &m_nLineOfFire);
  // The point must be hittable at once, except for a soldier inside another object. A refusal at
  // this stage has already ended the previous attack.
  const bool infantryInside = IsOnInfantry() && m_pOwner && (m_pOwner->m_nFlags & OBJ_INSIDE_OBJECT);
  if (m_nAimResult != AIM_READY && !infantryInside) {
    StopAttack();
    return 0;
  }
  m_AimTargetRef = m_TargetPoint;
  if (m_pOwner) {
    m_AimOwnerRef = m_pOwner->m_Pos;
    m_nAimOwnerDirection = m_pOwner->m_Dir.heading;
  }
  m_nState = IsOnInfantry() ? CANNON_INFANTRY_AIM : CANNON_ATTACKING;
  if (!HasDeployRequest()) {
    m_nCannonFlags |= CANNON_DEPLOY_ATTACK;
    ToggleDeploy();
  }
  return 1;
}

// Drops target, point, aim cache and tracked missiles, and returns the state from before the call.
// CANNON_AUTOMATIC and the deploy requests are left alone.
int32_t CCannon::StopAttack() {
  const int32_t previous = m_nState;
  if (GetWeaponKind() == WEAPON_INTERCEPT && m_pTarget && weapon_links::IsOnMap(m_pTarget))
    m_pTarget->m_nFlags &= ~MISSILE_INTERCEPTED;
  CRefObject::Release(&m_pTarget);
  m_pTarget = nullptr;
  m_TargetPoint = CPosition();
  CRefObject::Release(&m_pAimCacheTarget);
  m_pAimCacheTarget = nullptr;
  m_AimCacheTargetPoint = CPosition();
  ClearTrackedMissiles();
  // A soldier's weapon is idle at once, while a mounted one first passes through CANNON_RETURNING.
  // Idle and facing cannons keep their state.
  if (m_nState != CANNON_IDLE && m_nState != CANNON_FACING) {
    if (IsOnInfantry()) {
      m_nState = CANNON_IDLE;
    } else {
      m_nState = CANNON_RETURNING;
      m_nStateTimer = 0;
    }
    m_nSearchTimer = 0;
  }
  return previous;
}

int32_t CCannon::StopNotAutoAttack() {
  // The state is tested as well because the automatic flag outlives its attack: in an idle cannon
  // it says nothing about a running one.
  if ((m_nCannonFlags & CANNON_AUTOMATIC) && m_nState != CANNON_IDLE && m_nState != CANNON_FACING) return m_nState;
  return StopAttack();
}

// Forgets what the last aim was made for but keeps target and state, so the attack itself goes on.
void CCannon::ResetAimCache() {
  CRefObject::Release(&m_pAimCacheTarget);
  m_pAimCacheTarget = nullptr;
  m_AimCacheTargetPoint = CPosition();
  m_AimTargetRef = CPosition();
}

// Returns an AIM_ value, not a truth value: compare it with AIM_READY, since AIM_TOO_CLOSE and the
// other failures up to AIM_TURN are nonzero too. The line of fire goes to a local, so
// m_nLineOfFire is untouched.
int32_t CCannon::CanHitTarget(CStoreable* object, int32_t flag) {
  if (!object) return AIM_OUT_OF_RANGE;
  CPosition top;
  weapon_links::TopPosition(object, &top);
  int32_t line = 0;
  return Aim(object, top, flag, &line);
}

int32_t CCannon::CanHitPoint(const CPosition& point) {
  int32_t line = 0;
  return Aim(nullptr, point, 0, &line);
}

void CCannon::SetAlternateMode(int32_t on) {
  // Equal percentages mean the record has no separate alternate mode.
  if (RecordInt(RV_CANNON_PERCENT) == RecordInt(RV_CANNON_ALTERNATE_PERCENT)) return;
  const bool was = (m_nCannonFlags & CANNON_ALTERNATE) != 0;
  if (was == (on != 0)) return;
  if (on) m_nCannonFlags |= CANNON_ALTERNATE;
  else m_nCannonFlags &= ~CANNON_ALTERNATE;
  if (m_nReloadTimer > 0) {
    // A running reload moves by the difference of the two reload times. With 100 normal and 60
    // alternate, 70 ticks left become 30 on switching over; 20 left would give -20 and are held at
    // 0.
    const int32_t shift = on ? RecordInt(RV_CANNON_ALTERNATE_RELOAD) - RecordInt(RV_CANNON_RELOAD) : RecordInt(RV_CANNON_RELOAD) - RecordInt(RV_CANNON_ALTERNATE_RELOAD);
    // The floor of 0 keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    const int32_t limit = std::max(on ? RecordInt(RV_CANNON_ALTERNATE_RELOAD) : RecordInt(RV_CANNON_RELOAD), 0);
    m_nReloadTimer = std::clamp(m_nReloadTimer + shift, 0, limit);
  }
}

// Fills only weapons that regain ammunition over time; RefillNonRegaining takes the others. Each
// returns 1 only if rounds were really added, so a caller can tell whether a supply was used.
int32_t CCannon::RefillRegaining() {
  if (RecordInt(RV_CANNON_AMMO_TICKS) <= 0 || m_nAmmo >= RecordInt(RV_CANNON_AMMO)) return 0;
  m_nAmmo = RecordInt(RV_CANNON_AMMO);
  return 1;
}

int32_t CCannon::RefillNonRegaining() {
  if (RecordInt(RV_CANNON_AMMO_TICKS) > 0 || m_nAmmo >= RecordInt(RV_CANNON_AMMO)) return 0;
  m_nAmmo = RecordInt(RV_CANNON_AMMO);
  return 1;
}

// Adds one round when the timer has run out. The call that finds it at 0 adds the round and
// restarts it, so with 3 ticks every fourth call gives one. At full ammunition the timer stands
// still.
void CCannon::RegainAmmo() {
  if (RecordInt(RV_CANNON_AMMO_TICKS) <= 0 || m_nAmmo >= RecordInt(RV_CANNON_AMMO)) return;
  if (m_nAmmoRegenTimer < 1) {
    ++m_nAmmo;
    m_nAmmoRegenTimer = RecordInt(RV_CANNON_AMMO_TICKS);
  } else {
    --m_nAmmoRegenTimer;
  }
}

void CCannon::HalfAmmoNotice(int32_t before) {
  const int32_t half = RecordInt(RV_CANNON_AMMO) / 2;
  if (RecordInt(RV_CANNON_AMMO_TICKS) >= 1 || (m_nCannonFlags & CANNON_ON_PLANE)) return;
  // Acts only on the step across the half mark: with capacity 10, going from 6 to 5 gives the
  // notice, from 5 to 4 does not.
  if (before > half && m_nAmmo <= half) {
    if (m_pOwner) m_pOwner->m_nFlags |= 0x200;
    // The owner's player is asked for supply.
    if (m_pOwner) CheckSupplierInRange(m_pOwner);
  }
}

// The upper 16 bits of the ID must match the present missile's. The new missile comes from
// NewestMissile, not from the given ID, and only a higher ID replaces the old one.
int32_t CCannon::UpgradeMissile(ParamID id) {
  if ((id >> 16) != (m_nMissileId >> 16)) return 0;
  ParamID n = weapon_links::NewestMissile(m_pOwner, m_nMissileId);
  if (n <= m_nMissileId) return 0;
  m_nMissileId = n;
  return 1;
}

int32_t CCannon::Upgrade(ParamID upgradeId) {
  // Both values are taken before the base class applies the upgrade, since the capacity is read
  // from the record.
  const int32_t before = m_nAmmo;
  const int32_t oldCapacity = RecordInt(RV_CANNON_AMMO);
  if (!CMountedPart::Upgrade(upgradeId)) return 0;
  const ParamID ammo = static_cast<ParamID>(RecordInt(RV_CANNON_MISSILE));
  // If the upgraded record still names the same missile line, the search goes on from the missile
  // in use; otherwise it starts from the record's new one.
  m_nMissileId = (m_nMissileId >> 16) == (ammo >> 16) ? weapon_links::NewestMissile(m_pOwner, m_nMissileId)
                                                       : weapon_links::NewestMissile(m_pOwner, ammo);
  // A full magazine stays full: 10 of 10 becomes 15 of 15. A partly used one keeps its rounds, so
  // 7 of 10 becomes 7 of 15, cut down only if the new capacity is smaller.
  if (m_nAmmo == oldCapacity) m_nAmmo = RecordInt(RV_CANNON_AMMO);
  m_nAmmo = std::min(m_nAmmo, RecordInt(RV_CANNON_AMMO));
  HalfAmmoNotice(before);
  return 1;
}

// Turns a weapon that is not attacking towards a map direction. Weapons with a rest yaw other than
// 0 are refused, as are those in any attack state.
int32_t CCannon::FaceDirection(uint8_t direction) {
  if (!Turns() || m_nRestYaw != 0) return 0;
  if (m_nState != CANNON_IDLE && m_nState != CANNON_RETURNING && m_nState != CANNON_FACING) return 0;
  // Cutting the return short also gives up the deployment the attack had asked for.
  if (m_nState == CANNON_RETURNING) {
    m_nCannonFlags &= ~CANNON_DEPLOY_ATTACK;
    ToggleDeploy();
  }
  m_nState = CANNON_FACING;
  m_nStateTimer = 1;
  // The cannon's own direction is relative to its base, so the base is added to compare it with
  // the wanted map direction; the cast wraps the sum.
  TurnYaw(static_cast<uint8_t>(GetBaseDirection() + m_nDirection), direction);
  return 1;
}

void CCannon::SetDeployed(int32_t on) {
  if (on) {
    if (IsMovingHaltOnly()) return;
    // The owner's request replaces the attack's, so the weapon is no longer deployed merely for
    // the sake of an attack.
    m_nCannonFlags = static_cast<uint16_t>((m_nCannonFlags | CANNON_DEPLOY_OWNER) & ~CANNON_DEPLOY_ATTACK);
  } else {
    m_nCannonFlags &= ~(CANNON_DEPLOY_OWNER | CANNON_DEPLOY_ATTACK);
  }
  // In the other states only the flags change and no animation is started from here.
  if (m_nState == CANNON_IDLE || m_nState == CANNON_FACING) ToggleDeploy();
}

// Takes the pose at once by showing the last frame of the deploying or folding animation. The two
// animation fields are cleared last, which also cancels anything SetDeployed has just started.
void CCannon::SetDeployedPose(int32_t on) {
  SetDeployed(on);
  int32_t start, end, fire;
  GetCannonAnimation(this, on ? 0 : 1, &start, &end, &fire);
  SetAnimationValue(end);
  m_nAnimRunning = m_nAnimQueued = -1;
}

// --- saved form --------------------------------------------------------------

void CCannon::Save(CStream* stream) {
  // Order and width of every field must match Load exactly, as nothing in the stream marks the
  // fields. Signed values are written as unsigned of the same width and cast back on loading.
  CMountedPart::Save(stream);
  WriteParamID(stream, m_nMissileId);
  for (int16_t v : {m_nRestYaw, m_nMinYaw, m_nMaxYaw, m_nCentreYaw, m_nYaw}) stream->WriteU16(static_cast<uint16_t>(v));
  stream->WriteByte(static_cast<uint8_t>(m_nRestElevation));
  WriteObjectReference(stream, m_pTarget);
  cannon::WritePos(stream, m_TargetPoint);
  cannon::WritePos(stream, m_LastTargetPoint);
  for (int32_t v : {m_nState, m_nLineOfFire, m_nShotsLeft, m_nReloadTimer, m_nAmmoRegenTimer, m_nAmmo})
    stream->WriteU32(static_cast<uint32_t>(v));
  stream->WriteU16(static_cast<uint16_t>(m_nStateTimer));
  stream->WriteU16(static_cast<uint16_t>(m_nSearchTimer));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimEndFrame));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimFireFrame));
  stream->WriteByte(static_cast<uint8_t>(m_nAnimRunning));
  stream->WriteByte(static_cast<uint8_t>(m_nAnimQueued));
  stream->WriteByte(m_nBarrelCounter);
  stream->WriteByte(m_nLaunchTag);
  stream->WriteU16(m_nCannonFlags);
  stream->WriteU16(static_cast<uint16_t>(m_nIdleTimer));
  m_TrackedMissiles.Save(stream);
  m_TrackedBarrels.Save(stream);
  WriteObjectReference(stream, m_pAimCacheTarget);
  cannon::WritePos(stream, m_AimCacheTargetPoint);
  cannon::WritePos(stream, m_AimCacheMuzzle);
  stream->WriteByte(m_nAimCacheDirection);
  stream->WriteU32(static_cast<uint32_t>(m_nAimCacheLineOfFire));
  stream->WriteU32(static_cast<uint32_t>(m_nAimCacheResult));
  stream->WriteU32(static_cast<uint32_t>(m_nAimResult));
  cannon::WritePos(stream, m_AimTargetRef);
  cannon::WritePos(stream, m_AimOwnerRef);
  stream->WriteByte(m_nAimOwnerDirection);
}

void CCannon::Load(CStream* stream) {
  CMountedPart::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  m_nMissileId = ReadParamID(stream);
  for (int16_t* v : {&m_nRestYaw, &m_nMinYaw, &m_nMaxYaw, &m_nCentreYaw, &m_nYaw}) {
    uint16_t w = 0;
    stream->ReadU16(&w);
    *v = static_cast<int16_t>(w);
  }
  uint8_t b = 0;
  stream->ReadU8(&b);
  m_nRestElevation = static_cast<int8_t>(b);
  ReadObjectReference(stream, &m_pTarget);
  cannon::ReadPos(stream, &m_TargetPoint);
  cannon::ReadPos(stream, &m_LastTargetPoint);
  for (int32_t* v : {&m_nState, &m_nLineOfFire, &m_nShotsLeft, &m_nReloadTimer, &m_nAmmoRegenTimer, &m_nAmmo})
    stream->ReadI32(v);
  uint16_t w = 0;
  stream->ReadU16(&w);
  m_nStateTimer = static_cast<int16_t>(w);
  stream->ReadU16(&w);
  m_nSearchTimer = static_cast<int16_t>(w);
  stream->ReadI32(&m_nAnimEndFrame);
  stream->ReadI32(&m_nAnimFireFrame);
  stream->ReadU8(&b);
  m_nAnimRunning = static_cast<int8_t>(b);
  stream->ReadU8(&b);
  m_nAnimQueued = static_cast<int8_t>(b);
  stream->ReadU8(&m_nBarrelCounter);
  stream->ReadU8(&m_nLaunchTag);
  stream->ReadU16(&m_nCannonFlags);
  stream->ReadU16(&w);
  m_nIdleTimer = static_cast<int16_t>(w);
  m_TrackedMissiles.Load(stream);
  m_TrackedBarrels.Load(stream);
  ReadObjectReference(stream, &m_pAimCacheTarget);
  cannon::ReadPos(stream, &m_AimCacheTargetPoint);
  cannon::ReadPos(stream, &m_AimCacheMuzzle);
  stream->ReadU8(&m_nAimCacheDirection);
  stream->ReadI32(&m_nAimCacheLineOfFire);
  stream->ReadI32(&m_nAimCacheResult);
  stream->ReadI32(&m_nAimResult);
  cannon::ReadPos(stream, &m_AimTargetRef);
  cannon::ReadPos(stream, &m_AimOwnerRef);
  stream->ReadU8(&m_nAimOwnerDirection);
  if (stream->m_State != STREAM_OK) return;
  // Counts and indices a damaged save could hold are refused before use.
  const int32_t barrels = std::clamp(RecordInt(RV_CANNON_BARRELS), 1, 8);
  // The enum ranges, the ammunition and the yaw limits are checked, and the two tracked lists must
  // be equally long because they are read by the same index.
  bool bad = m_nState < CANNON_IDLE || m_nState > CANNON_CHARGING || m_nAmmo < 0 ||
             m_nAnimRunning < -1 || m_nAnimQueued < -1 || m_nBarrelCounter >= 8 ||
             m_TrackedMissiles.GetSize() > cannon::kMaxTracked ||
             m_TrackedBarrels.GetSize() != m_TrackedMissiles.GetSize() || m_nMinYaw > m_nMaxYaw ||
             m_nMinYaw < -256 || m_nMaxYaw > 256 || m_nLineOfFire < 0 || m_nLineOfFire > 2 || m_nAimResult < 0 ||
             m_nAimResult > 5 || (m_pTarget && m_pTarget == m_pOwner);
  for (int32_t i = 0; i < m_TrackedBarrels.GetSize() && !bad; ++i)
    bad = m_TrackedBarrels[i] < 0 || m_TrackedBarrels[i] >= barrels;
  for (int32_t i = 0; i < m_TrackedMissiles.GetSize() && !bad; ++i)
    bad = !m_TrackedMissiles[i] || !IsClassOf(m_TrackedMissiles[i]->GetClassID(), CLASS_MISSILE);
  if (bad) {
    // The fields already read stay in place; the caller learns of the refusal from the stream
    // state alone.
    stream->m_State = STREAM_ERROR;
    return;
  }
  // The plane flag is set again from the owner's class, whatever the saved flags say.
  if (m_pOwner && IsClassOf(m_pOwner->GetClassID(), CLASS_PLANE)) m_nCannonFlags |= CANNON_ON_PLANE;
}

// Narrow fields are packed two or more to a word. Each signed one is first cast to unsigned of its
// own width; otherwise a yaw of -1 would extend its sign and overwrite the field packed above it.
// Pointers add only whether they are set, since addresses differ from run to run.
void CCannon::HashState(CStateHash& hash) const {
  CMountedPart::HashState(hash);
  const uint32_t words[] = {
      m_nMissileId,
      uint32_t(uint16_t(m_nRestYaw)) | uint32_t(uint16_t(m_nMinYaw)) << 16,
      uint32_t(uint16_t(m_nMaxYaw)) | uint32_t(uint16_t(m_nCentreYaw)) << 16,
      uint32_t(uint16_t(m_nYaw)) | uint32_t(uint8_t(m_nRestElevation)) << 16 | (m_pTarget ? 1u << 24 : 0u),
      cannon::PosWord(m_TargetPoint),
      uint32_t(m_TargetPoint.z) | uint32_t(m_LastTargetPoint.z) << 16,
      cannon::PosWord(m_LastTargetPoint),
      uint32_t(m_nState),
      uint32_t(m_nLineOfFire),
      uint32_t(m_nShotsLeft),
      uint32_t(m_nReloadTimer),
      uint32_t(m_nAmmoRegenTimer),
      uint32_t(m_nAmmo),
      uint32_t(uint16_t(m_nStateTimer)) | uint32_t(uint16_t(m_nSearchTimer)) << 16,
      uint32_t(m_nAnimEndFrame),
      uint32_t(m_nAnimFireFrame),
      uint32_t(uint8_t(m_nAnimRunning)) | uint32_t(uint8_t(m_nAnimQueued)) << 8 | uint32_t(m_nBarrelCounter) << 16 |
          uint32_t(m_nLaunchTag) << 24,
      uint32_t(m_nCannonFlags) | uint32_t(uint16_t(m_nIdleTimer)) << 16,
      uint32_t(m_TrackedMissiles.GetSize()),
      m_pAimCacheTarget ? 1u : 0u,
      cannon::PosWord(m_AimCacheTargetPoint),
      uint32_t(m_AimCacheTargetPoint.z) | uint32_t(m_AimCacheMuzzle.z) << 16,
      cannon::PosWord(m_AimCacheMuzzle),
      uint32_t(m_nAimCacheDirection) | uint32_t(m_nAimOwnerDirection) << 8,
      uint32_t(m_nAimCacheLineOfFire),
      uint32_t(m_nAimCacheResult),
      uint32_t(m_nAimResult),
      cannon::PosWord(m_AimTargetRef),
      uint32_t(m_AimTargetRef.z) | uint32_t(m_AimOwnerRef.z) << 16,
      cannon::PosWord(m_AimOwnerRef),
  };
  hash.AddBytes(words, sizeof(words));
  // The number of entries is already covered by the missile count above, as both lists have the
  // same length.
  for (int32_t i = 0; i < m_TrackedBarrels.GetSize(); ++i) hash.AddI32(m_TrackedBarrels[i]);
}
