// Beams (held on their target, damage at the end), blasts (a sector ahead
// after a delay) and intercepting beams (remove their target at the end).
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/objects/record_columns.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"

namespace missile_beam {

// Aims, places and counts down the shots that stand between two points instead of flying. For
// these kinds m_nTravelled holds the ticks left, not a distance: the preparations set it to at
// least 1 and the update routines count it down. A beam or blast deals its damage when the count
// reaches 0, while an intercepting beam removes its target at the end. Muzzle and target movements
// both go through PlaceBeam, which keeps the two ends, the effects and a chained beam's start
// together. Effects are made on the first tick only.
CDirection Towards(const CPosition& from, const CPosition& to) {
  const int32_t h = GameDistance(int32_t(to.x) - from.x, int32_t(to.y) - from.y);
  return CDirection{CalcAngle256(from.x, from.y, to.x, to.y), static_cast<uint8_t>(weapon_links::Pitch(h, int32_t(to.z) - from.z)), 0};
}

void MoveEffect(CStoreable* effect, const CPosition& p, const CDirection& dir) {
  if (!effect) return;
  if (weapon_links::IsOnMap(effect)) {
    effect->SetPosition(p, dir);
  } else {
    effect->m_Pos = p;
    effect->m_Dir.heading = dir.heading;
    effect->m_nFlags |= OBJ_MOVED;
  }
}

}  // namespace missile_beam

void CMissile::InitBeam() {
  const CDirection d = missile_beam::Towards(m_Pos, m_TargetPoint);
  SetDirectionAndPitch(d.heading, static_cast<int8_t>(d.pitch));
  // At least 1, because UpdateBeam applies the damage on the step from 1 to 0; a count starting at
  // 0 would miss it.
  m_nTravelled = std::max(RecordInt(RV_MISSILE_DURATION), 1);
}

void CMissile::InitBlast() {
  // With the value 128 the blast keeps the direction it already has instead of turning to the
  // target point.
  if (RecordInt(RV_MISSILE_BLAST_ANGLE) != 128) {
    const CDirection d = missile_beam::Towards(m_Pos, m_TargetPoint);
    SetDirectionAndPitch(d.heading, static_cast<int8_t>(d.pitch));
  }
  m_nTravelled = std::max(RecordInt(RV_MISSILE_DURATION), 1);
}

// Moves the visible end of the beam from the target's middle to the side it comes from. Objects
// that are neither unit nor building, or are off the map, keep the given point.
void CMissile::GetBeamEndOnTarget(CStoreable* object, const CPosition& point, const CDirection& dir, CPosition* out) {
  *out = point;
  if (!object || !weapon_links::IsOnMap(object)) return;
  const double sd = SinTable256(dir.heading), cd = CosTable256(dir.heading);
  if (IsClassOf(object->GetClassID(), CLASS_UNIT)) {
    const int32_t R = std::max(GetVisualExtent(object->m_Visual.pModel), 0);
    // The end sits two thirds of the model's extent back along the beam. Extent 96 gives 64, so a
    // level beam of heading 0 ends 64 units lower in y than the target's top position.
    const int32_t r = 2 * R / 3;
    const int32_t hr = static_cast<int32_t>(r * CosTable256(dir.pitch));
    CPosition top;
    weapon_links::TopPosition(object, &top);
    out->x = static_cast<uint16_t>(top.x + static_cast<int32_t>(hr * -sd));
    out->y = static_cast<uint16_t>(top.y + static_cast<int32_t>(hr * -cd));
    out->z = static_cast<uint16_t>(top.z + static_cast<int32_t>(r * -SinTable256(dir.pitch)));
    return;
  }
  if (!IsClassOf(object->GetClassID(), CLASS_BUILDING)) return;
  // Finds the wall by stepping: back by 64 while inside, forward by 32 until inside again, then
  // back by 16 until outside. Each pass stops after 16 steps, so a point that never crosses the
  // wall cannot loop forever. The height stays that of the given point.
  int32_t sx = static_cast<int32_t>(-sd * 64), sy = static_cast<int32_t>(-cd * 64);
  CPosition p = point;
  for (int pass = 0; pass < 3; ++pass) {
    const bool whileInside = pass != 1;
    for (int32_t i = 0; i < 16 && object->ContainsPoint(p, 1) == whileInside; ++i) {
      p.x = static_cast<uint16_t>(p.x + sx);
      p.y = static_cast<uint16_t>(p.y + sy);
    }
    sx = -sx / 2;
    sy = -sy / 2;
  }
  out->x = p.x;
  out->y = p.y;
}

// A reflected beam is stored the other way round: the missile sits at the far end, on the
// reflector, and its target point is the original start.
void CMissile::PlaceBeam(const CPosition& start, const CDirection& dir, const CPosition& end) {
  if (!(m_nFlags & MISSILE_REFLECTED)) {
    SetPosition(start, dir);
    m_TargetPoint = end;
    // An x of 0 stands for no impact point yet; once there is one, the beam ends at the effect
    // instead of the raw end point.
    if (m_ImpactPoint.x) {
      GetBeamEndOnTarget(m_pTarget, end, dir, &m_ImpactPoint);
      missile_beam::MoveEffect(m_pImpactEffect, m_ImpactPoint, dir);
      m_TargetPoint = m_ImpactPoint;
    }
  } else {
    SetPosition(end, missile_beam::Towards(end, start));
    m_TargetPoint = start;
    if (m_ImpactPoint.x) {
      GetBeamEndOnTarget(m_pTarget, start, dir, &m_ImpactPoint);
      missile_beam::MoveEffect(m_pImpactEffect, m_ImpactPoint, dir);
      m_TargetPoint = m_ImpactPoint;
    }
    if (m_ReflectPoint.x && weapon_links::IsOnMap(m_pReflector)) {
      GetBeamEndOnTarget(m_pReflector, end, dir, &m_ReflectPoint);
      missile_beam::MoveEffect(m_pReflectEffect, m_ReflectPoint, dir);
      SetPosition(m_ReflectPoint, m_Dir);
    }
  }
  // Both ends may have moved above, so the direction is taken again from their final places.
  const CDirection d = missile_beam::Towards(m_Pos, m_TargetPoint);
  SetDirectionAndPitch(d.heading, static_cast<int8_t>(d.pitch));
  // The chained beam starts where this one ends, so it is moved along, unless it is off the map or
  // fading.
  if (m_pChainChild && weapon_links::IsOnMap(m_pChainChild) && !(m_pChainChild->m_nFlags & MISSILE_FADING))
    m_pChainChild->PlaceFacingTarget(m_TargetPoint);
}

void CMissile::MoveBeamStart(const CPosition& muzzle, const CDirection& dir) {
  CPosition end = m_TargetPoint;
  // After a reflection the part leaving the muzzle ends at the reflector, not at the target. If
  // the holder is off the map, the last target point serves.
  CStoreable* holder = (m_nFlags & MISSILE_REFLECTED) && m_pReflector ? m_pReflector : m_pTarget;
  if (holder && weapon_links::IsOnMap(holder)) weapon_links::TopPosition(holder, &end);
  PlaceBeam(muzzle, dir, end);
}

void CMissile::FollowTarget() {
  if (!m_pTarget || !weapon_links::IsOnMap(m_pTarget)) return;
  CPosition top;
  weapon_links::TopPosition(m_pTarget, &top);
  // Once an impact point exists, m_TargetPoint holds that instead of the top, so the beam may be
  // placed again even if the target stands still.
  if (!(top == m_TargetPoint)) PlaceBeam(m_Pos, m_Dir, top);
}

void CMissile::PlaceFacingTarget(const CPosition& point) { SetPosition(point, missile_beam::Towards(point, m_TargetPoint)); }

int32_t CMissile::UpdateBeam() {
  if (m_nFlags & MISSILE_CHAINED) FollowTarget();
  bool shieldHit = false;
  if ((m_nMissileFlags & MISSILE_FIRST_TICK) && m_pTarget) {
    TryReflect(m_pTarget, m_TargetPoint, m_Dir);
    if (m_pTarget && weapon_links::IsActive(m_pTarget)) {
      CActive* t = static_cast<CActive*>(m_pTarget);
      int32_t s = t->GetShield();
      if (s > 0) {
        int32_t v[6];
        // A trial run for choosing the effect: damages and shield are copies, so neither the
        // missile nor the target changes. The real damage comes from HitTarget on the last tick.
        std::copy(m_Damage, m_Damage + 6, v);
        if (!(RecordInt(RV_MISSILE_FLAGS) & MREC_IGNORES_REDUCTION) && m_pShooter) {
          const int32_t d = m_pShooter->GetDamageReduction();
          // Damage 40 with a reduction of 25 loses 10 and leaves 30.
          if (d > 0) v[3] = std::max(0, v[3] - RoundHundredth(int64_t(v[3]) * d));
        }
        const int32_t before = s;
        ShieldAbsorb(v, RecordInt(RV_MISSILE_SHIELD_PERCENT), &s);
        // The shield effect is shown if the shield survives or held at least a fifth of its
        // maximum, such as 100 of 500.
        shieldHit = s > 0 || before >= t->GetMaxShield() / 5;
      }
    }
  }
  // Duration minus ticks left is the beam's age, taken before the countdown. With duration 10 and
  // chain age 3 it matches once, on the fourth tick.
  if ((RecordInt(RV_MISSILE_FLAGS) & MREC_CHAINS) && std::max(RecordInt(RV_MISSILE_DURATION), 1) - m_nTravelled == RecordInt(RV_MISSILE_CHAIN_AGE))
    JumpToNextTarget(m_pTarget, m_TargetPoint, m_Dir);
  const int32_t was = m_nTravelled--;
  if (was == 1) {
    int32_t flag = 0;
    HitTarget(m_pTarget, m_TargetPoint, 100, &flag);
  }
  // The hit may have taken the beam off the map; no effects are made for it then.
  if (!weapon_links::IsOnMap(this)) return 0;
  if (m_nMissileFlags & MISSILE_FIRST_TICK) {
    m_nMissileFlags &= ~MISSILE_FIRST_TICK;
    // If no shield effect can be made, the ordinary impact effect takes its place.
    if (!shieldHit || !CreateShieldEffect(m_pTarget, m_TargetPoint, m_Dir, 0, 0, &m_pImpactEffect, &m_ImpactPoint)) {
      CreateBeamImpactEffect(m_pTarget, m_TargetPoint, m_Dir, m_pTarget != nullptr, &m_pImpactEffect, &m_ImpactPoint);
    } else {
      m_nMissileFlags |= MISSILE_SHIELD_EFFECT;
      m_TargetPoint = m_ImpactPoint;
    }
  }
  // A target that dies or leaves the map ends the beam early, before its damage is due. A beam
  // without a target runs its full time.
  if ((!m_pTarget || (weapon_links::IsLive(m_pTarget) && weapon_links::IsOnMap(m_pTarget))) && m_nTravelled > 0)
    return 1;
  Finish();
  return 0;
}

int32_t CMissile::UpdateBlast() {
  if (--m_nTravelled == 0) {
    int32_t made = 0;
    HitSector(m_pTarget, m_TargetPoint, 100, &made);
  }
  if (!weapon_links::IsOnMap(this)) return 0;
  if (m_nMissileFlags & MISSILE_FIRST_TICK) {
    m_nMissileFlags &= ~MISSILE_FIRST_TICK;
    CreateBeamImpactEffect(m_pTarget, m_TargetPoint, m_Dir, m_pTarget != nullptr, &m_pImpactEffect, &m_ImpactPoint);
  }
  // Unlike a beam, a blast runs to the end of its count whatever happens to its target.
  if (m_nTravelled > 0) return 1;
  Finish();
  return 0;
}

int32_t CMissile::UpdateInterceptBeam() {
  --m_nTravelled;
  if (m_nMissileFlags & MISSILE_FIRST_TICK) {
    m_nMissileFlags &= ~MISSILE_FIRST_TICK;
    CreateImpactEffect(m_TargetPoint, m_pTarget != nullptr, &m_pImpactEffect, &m_ImpactPoint);
  }
  // A target lost early finishes the beam on that tick.
  if ((!m_pTarget || (weapon_links::IsLive(m_pTarget) && weapon_links::IsOnMap(m_pTarget))) && m_nTravelled > 0)
    return 1;
  if (m_pTarget && weapon_links::IsLive(m_pTarget)) {
    // The beam takes its target out without damage.
    CStoreable* t = m_pTarget;
    // Keeps the target valid until the removal is over, even if other references to it go
    // meanwhile.
    t->AddRef();
    if (IsClassOf(t->GetClassID(), CLASS_MISSILE)) static_cast<CMissile*>(t)->Finish();
    else t->Remove(1);
    t->Release();
  }
  Finish();
  return 0;
}
