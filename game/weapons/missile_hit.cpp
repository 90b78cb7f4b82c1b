// Missile hits: which objects a missile may hit, direct and area hits with
// falloff, the sector blast, damage scaling, the shield drain, impact and
// shield effects, energy reflection and chain jumps.
#include <algorithm>
#include <cstdlib>

#include "engine/Misc/int_math.h"
#include "game/objects/dynamic.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/players/player.h"
#include "game/weapons/missile.h"
#include "game/weapons/weapon_links.h"
#include "game/weapons/weapons.h"

namespace missile_hit {

int32_t Signed8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

using weapon_links::Hold;

// Active objects qualify by class alone. Passive ones qualify unless their record has flag bit
// 0x100 set, and objects of other classes do not qualify. Both area passes ask this first, so the
// class-specific casts and record reads after it see only these two kinds.
bool CanTakeAreaDamage(CStoreable* o) {
  const uint32_t id = o->GetClassID();
  if (IsClassOf(id, CLASS_ACTIVE)) return true;
  if (IsClassOf(id, CLASS_PASSIVE)) return !(o->RecordInt(RV_PASSIVE_FLAGS) & 0x100);
  return false;
}

// Walks the objects of the world-grid blocks around a point once each (row
// by row, each list head to tail). The objects are gathered first: hits may
// destroy and move objects. The grid's visit stamps are left to the world's
// own object pass, which is running while missiles hit.
template <class F>
void ForAreaObjects(CObjectWorld* world, const CPosition& point, int32_t cells, F&& visit) {
  if (!world) return;
  // One cell is 256 units and one block 1024, so four cells make a block. Rounding up keeps
  // objects near the rim inside the search: 5 cells give (5 + 3) / 4 = 2 blocks each way. The walk
  // is therefore wider than the radius, and the visitor has to test the real distance.
  const int32_t k = (cells + 3) / 4;
  // The block range is cut to the map, so a point near an edge does not index outside the grid.
  const int32_t bx0 = std::max((point.x >> 10) - k, 0), bx1 = std::min((point.x >> 10) + k, world->GetBlocksX() - 1);
  const int32_t by0 = std::max((point.y >> 10) - k, 0), by1 = std::min((point.y >> 10) + k, world->GetBlocksY() - 1);
  CRefObjectArray<CStoreable> found;
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx)
      for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
        // A cell part stands for the object that owns it, so the damage reaches the owner and not
        // the part.
        CStoreable* o = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
        bool seen = false;
        // An owner can turn up through several of its parts or in several blocks. Without this
        // search it would be damaged once for each of them.
        for (int32_t i = 0; i < found.GetSize() && !seen; ++i) seen = found[i] == o;
        if (!seen) found.Add(o);
      }
  // An earlier visit may have destroyed an object later in the list, which is why the visitors
  // test IsLive themselves instead of relying on the walk.
  for (int32_t i = 0; i < found.GetSize(); ++i) visit(found[i]);
}

}  // namespace missile_hit

int32_t CMissile::IsShooterOrCarrier(CStoreable* x) {
  if (!x || !m_pShooter) return 0;
  if (x == m_pShooter && !(RecordInt(RV_MISSILE_FLAGS) & MREC_HITS_SHOOTER)) return 1;
  // Infantry firing from inside a carrier must not hit that carrier. MREC_HITS_SHOOTER lifts only
  // the protection of the shooter above, not this one.
  if (IsClassOf(m_pShooter->GetClassID(), CLASS_INFANTRY) && (m_pShooter->m_nFlags & OBJ_INSIDE_OBJECT) &&
      weapon_links::IsActive(m_pShooter) && static_cast<CActive*>(m_pShooter)->GetCarrier() == x)
    return 1;
  return 0;
}

int32_t CMissile::CanHit(CStoreable* x, int32_t checkHitList) {
  // No object means a hit on the ground or in the air, which is allowed.
  if (!x) return 1;
  // Reflection lifts this protection, otherwise a shot sent back could not strike the one who
  // fired it.
  if (IsShooterOrCarrier(x) && !(m_nFlags & MISSILE_REFLECTED)) return 0;
  // Objects of the shooter's own player are passed over unless the record allows them or the
  // object is the chosen target. TryReflect makes the shooter the target, so a reflected shot gets
  // past this test too.
  if (!(RecordInt(RV_MISSILE_FLAGS) & MREC_HITS_OWN) && x != m_pTarget && weapon_links::IsActive(m_pShooter) &&
      weapon_links::IsActive(x) && static_cast<CActive*>(x)->m_pPlayer &&
      static_cast<CActive*>(x)->m_pPlayer == static_cast<CActive*>(m_pShooter)->m_pPlayer)
    return 0;
  // The hit list holds units a chain has already struck. The area passes give 0 here and so ignore
  // it.
  if (checkHitList)
    for (int32_t i = 0; i < m_HitList.GetSize(); ++i)
      if (m_HitList[i] == x) return 0;
  if (m_nFlightKind == WEAPON_INTERCEPT) return 1;
  // Bit 0x1 of the target flags admits objects on the ground and bit 0x2 the others. Anything that
  // is not an active object counts as being on the ground.
  const int32_t ground = weapon_links::IsActive(x) ? static_cast<CActive*>(x)->IsOnGround() : 1;
  return (m_nTargetFlags & (ground ? 0x1 : 0x2)) ? 1 : 0;
}

// Scales the six damage values by power, area percent A and, if given, a falloff percent per
// value, then delivers them through x->Hit. A null falloff means no loss over distance.
// shieldDamage receives what the shield took, and shieldFlag tells the caller whether a shield
// effect should be shown.
void CMissile::ComputeDamage(CStoreable* x, const CPosition& point, const int32_t* falloff, int32_t A,
                             int32_t direct, int32_t* shieldDamage, int32_t* shieldFlag) {
  (void)point;
  *shieldDamage = 0;
  *shieldFlag = 0;
  // The factors are 64-bit because a product of damage and several percentages can outgrow 32
  // bits.
  const int64_t P = m_nPower;
  int32_t v[6];
  for (int32_t i = 0; i < 6; ++i) {
    const int64_t V = m_Damage[i];
    const int64_t F = falloff ? falloff[i] : 0;
    // Value 2 follows its own rule: it ignores A and counts only while MISSILE_HIT_PENDING is set.
    // The callers clear that flag after a hit, so later hits by the same missile carry 0 here.
    if (i == 2) {
      if (!(m_nMissileFlags & MISSILE_HIT_PENDING)) {
        v[i] = 0;
      } else if (P >= 100) {
        v[i] = falloff ? RoundHundredth(V * F) : static_cast<int32_t>(V);
      } else {
        v[i] = falloff ? RoundHundredth(V * F * P / 100) : RoundHundredth(V * P);
      }
      continue;
    }
    // Power of 100 or more counts as full power and adds nothing beyond it. Below that, P scales
    // the value as a percentage.
    if (P >= 100) {
      if (!falloff) v[i] = A == 100 ? static_cast<int32_t>(V) : RoundHundredth(V * A);
      else v[i] = A == 100 ? RoundHundredth(V * F) : RoundHundredth(V * F * A / 100);
    } else {
      // With all three factors the result is rounded twice, first for falloff and A, then for
      // power. V = 80, F = 50, A = 50, P = 50 gives 2000, rounded to 20, then 20 * 50 = 1000,
      // rounded to 10. Merging the steps can change the result by a point.
      if (!falloff) v[i] = A == 100 ? RoundHundredth(V * P) : RoundHundredth(V * P * A / 100);
      else v[i] = A == 100 ? RoundHundredth(V * F * P / 100) : RoundHundredth(int64_t(RoundHundredth(V * F * A / 100)) * P);
    }
  }
  // The shooter's own reduction weakens value 3 only. With d = 25 a value of 80 becomes 60, and a
  // reduction above 100 stops at 0 instead of turning negative.
  if (!(RecordInt(RV_MISSILE_FLAGS) & MREC_IGNORES_REDUCTION) && weapon_links::IsActive(m_pShooter)) {
    const int32_t d = m_pShooter->GetDamageReduction();
    if (d > 0) v[3] = std::max(0, v[3] - RoundHundredth(int64_t(v[3]) * d));
  }
  CActive* active = weapon_links::IsActive(x) ? static_cast<CActive*>(x) : nullptr;
  // The shield has to be read before the hit, since the flag below compares it with what is left
  // afterwards.
  const int32_t shieldBefore = active ? active->GetShield() : 0;
  // The hit may destroy x, yet x is still used for the kill report and the shield check, so a
  // reference is held until the end.
  x->AddRef();
  CDamageRecord record;
  record.pMissile = this;
  // The record points into this function's stack, so it is valid only during the Hit call.
  record.pValues = v;
  // The values from 34 on go to the mind hit; the direct flag picks the
  // hit's direction for deaths and pushes.
  record.nPass[0] = RecordInt(RV_MISSILE_HIT_BLOCK);
  record.nPass[1] = direct;
  record.pShieldTaken = shieldDamage;
  const int32_t destroyed = x->Hit(record);
  if (destroyed) ++GetWeaponStatistics().nKills;
  if (destroyed && weapon_links::IsLive(m_pShooter)) m_pShooter->OnKill(x);
  if (*shieldDamage > 0) {
    *shieldFlag = 1;
    // No shield effect is wanted when the hit finished off a shield that was already below a
    // fifth. With a maximum of 100, going from 15 to 0 clears the flag, while going from 20 to 0
    // leaves it set. The amount in shieldDamage still counts for draining.
    if (active && active->GetShield() == 0 && shieldBefore < active->GetMaxShield() / 5) *shieldFlag = 0;
  }
  x->Release();
}

void CMissile::DrainToShield(int32_t amount) {
  if (weapon_links::IsActive(m_pShooter) && weapon_links::IsLive(m_pShooter)) {
    CActive* s = static_cast<CActive*>(m_pShooter);
    if (s->GetShield() < s->GetMaxShield()) {
      // The gain is capped at the room left: with 90 of 100 and an amount of 25, only 10 is added.
      s->AddShield(std::min(amount, s->GetMaxShield() - s->GetShield()));
      return;
    }
  }
  // Nearby own units would take the rest; the players' unit lists are not
  // reachable from here yet.
}

// Chooses between the sector blast, a single-target hit and an area hit. The return value is 0 on
// each path, so the outcome is read from shieldFlag. The area path leaves that at 0 because it
// makes the shield effect for x itself.
int32_t CMissile::HitTarget(CStoreable* x, const CPosition& point, int32_t areaPercent, int32_t* shieldFlag) {
  *shieldFlag = 0;
  if (m_nFlightKind == WEAPON_BLAST) {
    HitSector(x, point, areaPercent, shieldFlag);
    m_nMissileFlags &= ~MISSILE_HIT_PENDING;
    return 0;
  }
  // The search must reach as far as the widest of the area radius and the six damage ranges,
  // because each value fades over its own range.
  int32_t c = RecordInt(RV_MISSILE_AREA_RADIUS);
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5; ++i) c = std::max(c, RecordInt(i));
  // A reach of one cell or less is treated as a plain hit: only x is damaged, without falloff, and
  // a hit without an object does nothing.
  if (c <= 1) {
    if (x && CanHit(x, 0) && weapon_links::IsLive(x)) {
      int32_t shield = 0;
      ComputeDamage(x, point, nullptr, areaPercent, 1, &shield, shieldFlag);
      if (shield > 0 && (RecordInt(RV_MISSILE_FLAGS) & MREC_SHIELD_DRAIN)) DrainToShield(shield);
    }
    m_nMissileFlags &= ~MISSILE_HIT_PENDING;
    return 0;
  }
  int32_t totalShield = 0;
  const int32_t radius = c * 256;
  missile_hit::ForAreaObjects(m_pWorld, point, c, [&](CStoreable* h) {
    if (!missile_hit::CanTakeAreaDamage(h) || !weapon_links::IsLive(h) || !CanHit(h, 0)) return;
    int32_t dist = 0;
    if (!h->IsWithinRange3D(point, radius, &dist) || dist >= radius) return;
    int32_t shield = 0, flag = 0;
    // The object struck directly takes damage without falloff, and the rule that spares allies is
    // not applied to it.
    if (h == x) {
      ComputeDamage(h, point, nullptr, areaPercent, 1, &shield, &flag);
      if (flag) {
        CStoreable* effect = nullptr;
        CPosition at;
        CreateShieldEffect(h, point, m_Dir, 0, 0, &effect, &at);
        // This effect is not stored in the missile, so the reference is given up at once.
        CRefObject::Release(&effect);
      }
    } else {
      if ((RecordInt(RV_MISSILE_FLAGS) & MREC_SPARES_ALLIES) && h != m_pTarget && weapon_links::IsActive(h) &&
          weapon_links::IsActive(m_pShooter)) {
        CPlayer* p = weapon_links::PlayerOf(static_cast<CActive*>(m_pShooter));
        if (p && p->IsAllyObject(static_cast<CActive*>(h))) return;
      }
      int32_t falloff[6];
      for (int32_t j = 0; j < 6; ++j) {
        // Each value falls linearly to 0 at its own range. With K = 3 cells and a distance of 192
        // the percentage is (768 - 192) * 100 / 768 = 75. A range of 0 or less gives no damage for
        // that value and also avoids a division by zero.
        const int32_t K = RecordInt(RV_MISSILE_RANGE0 + j);
        falloff[j] = (K <= 0 || K * 256 < dist) ? 0 : (K * 256 - dist) * 100 / (K * 256);
      }
      ComputeDamage(h, point, falloff, areaPercent, 0, &shield, &flag);
      if (flag && weapon_links::IsActive(h)) {
        CStoreable* none = nullptr;
        CPosition at;
        // Objects at the side only show their defence reaction. In this mode no effect object is
        // made, so there is nothing to release.
        CreateShieldEffect(h, point, m_Dir, 0, 1, &none, &at);
      }
    }
    totalShield += shield;
  });
  // The drain is paid once from the sum over all objects hit, after the walk has ended.
  if (totalShield > 0 && (RecordInt(RV_MISSILE_FLAGS) & MREC_SHIELD_DRAIN)) DrainToShield(totalShield);
  // Clearing the flag only after the walk lets each object in the area receive value 2.
  m_nMissileFlags &= ~MISSILE_HIT_PENDING;
  return 0;
}

// Damages what lies in a sector that opens from the missile's position along its heading. There is
// no falloff, and x is ignored: the target is damaged like any other object in the sector.
// effectMade becomes 1 only if a shield effect was made for m_pTarget.
int32_t CMissile::HitSector(CStoreable* x, const CPosition& point, int32_t areaPercent, int32_t* effectMade) {
  (void)x;
  *effectMade = 0;
  int32_t c = RecordInt(RV_MISSILE_AREA_RADIUS);
  for (int32_t i = RV_MISSILE_RANGE0; i <= RV_MISSILE_RANGE0 + 5; ++i) c = std::max(c, RecordInt(i));
  // A record without any range still gets a reach of one cell.
  c = std::max(c, 1);
  // Only the low byte counts and it is read as signed, so a record value of 200 becomes -56.
  const int32_t half = static_cast<int8_t>(static_cast<uint8_t>(RecordInt(RV_MISSILE_BLAST_ANGLE)));
  int32_t totalShield = 0;
  missile_hit::ForAreaObjects(m_pWorld, point, c, [&](CStoreable* h) {
    if (!missile_hit::CanTakeAreaDamage(h) || !weapon_links::IsLive(h) || !CanHit(h, 0)) return;
    int32_t dist = 0;
    if (!h->IsWithinRangeAndAngle(m_Pos, c * 256, m_Dir.heading, half == -128 ? -128 : half, &dist)) return;
    if ((RecordInt(RV_MISSILE_FLAGS) & MREC_SPARES_ALLIES) && h != m_pTarget && weapon_links::IsActive(h) &&
        weapon_links::IsActive(m_pShooter)) {
      CPlayer* p = weapon_links::PlayerOf(static_cast<CActive*>(m_pShooter));
      if (p && p->IsAllyObject(static_cast<CActive*>(h))) return;
    }
    int32_t shield = 0, flag = 0;
    ComputeDamage(h, point, nullptr, areaPercent, 0, &shield, &flag);
    if (flag) {
      // The effect faces from the blast point towards the object, not along the missile's own
      // heading.
      const CDirection dir{CalcAngle256(point.x, point.y, h->m_Pos.x, h->m_Pos.y), 0, 0};
      CStoreable* effect = nullptr;
      CPosition at;
      if (CreateShieldEffect(h, h->m_Pos, dir, 0, h != m_pTarget, &effect, &at)) *effectMade = 1;
      CRefObject::Release(&effect);
    }
    totalShield += shield;
  });
  if (totalShield > 0 && (RecordInt(RV_MISSILE_FLAGS) & MREC_SHIELD_DRAIN)) DrainToShield(totalShield);
  m_nMissileFlags &= ~MISSILE_HIT_PENDING;
  return 0;
}

void CMissile::EndFlight(CStoreable* x, const CPosition& point, int32_t makeEffect, int32_t applyDamage,
                         int32_t finish) {
  // Hits and Finish may drop other references to this missile, so it holds one to itself until the
  // last step.
  AddRef();
  int32_t shieldFlag = 0;
  if (applyDamage) {
    HitTarget(x, point, 100, &shieldFlag);
    // The shooter is told of a miss whenever the struck object is not the target, even if the area
    // damage reached the target.
    if (m_pTarget && weapon_links::IsActive(m_pShooter) && weapon_links::IsLive(m_pShooter) && x != m_pTarget)
      static_cast<CActive*>(m_pShooter)->NotifyMissileMissed(this);
  }
  if (makeEffect) {
    // The shield effect comes first. The impact effect replaces it when no shield was flagged or
    // when the shield effect reports 0, and MISSILE_SHIELD_EFFECT is set only if the shield effect
    // succeeded.
    if (!shieldFlag || !CreateShieldEffect(x, point, m_Dir, 0, 0, &m_pImpactEffect, &m_ImpactPoint))
      CreateImpactEffect(point, x != nullptr, &m_pImpactEffect, &m_ImpactPoint);
    else m_nMissileFlags |= MISSILE_SHIELD_EFFECT;
  }
  // JumpToNextTarget passes 0 here, because the same missile flies on to its next target.
  if (finish) Finish();
  Release();
}

namespace missile_hit {

// The effect of a configured record: a record of its table drawn at random,
// made only while the missile, its shooter or its target was drawn lately or
// when the drawn record's chain reaches a missile.
int32_t MakeEffect(CMissile* m, ParamID configured, const CPosition& at, const CDirection& dir, CStoreable** out,
                   CPosition* outPoint) {
  // The out pointer may be a member slot holding an earlier effect, which is released first.
  // Callers therefore have to pass either null or a reference they own.
  if (*out) CRefObject::Release(out);
  *out = nullptr;
  *outPoint = CPosition();
  if (!configured) return 0;
  CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(configured)));
  const int32_t count = table ? table->GetRecordCount() : 0;
  if (count <= 0) return 0;
  // The upper 16 bits name the table and are kept, while the lower 16 are replaced by a random
  // row. With 4 records, 0x00050002 becomes one of 0x00050000 to 0x00050003.
  const ParamID id = (configured & 0xFFFF0000u) | static_cast<uint32_t>(weapon_links::EffectRandom() % count);
  // The view plays the impact itself when the shot's visual goes; the game
  // keeps only a chain that makes a missile, which every machine makes alike.
  if (!HasMissileChain(id)) return 1;
  // A result of 1 does not promise an object: here, as above, the out pointer stays null and the
  // out position stays at its default.
  if (!IsClassOf(static_cast<uint32_t>(GetParamInt(id, RV_CLASS_ID)), CLASS_DYNAMIC) || !m->m_pWorld) return 1;
  CDynamic* d = new CDynamic();
  if (!d) return 0;
  d->SetTemplate(id);
  d->m_nSeenBy = m->m_nSeenBy;
  d->CreatePosition(m->m_pWorld, at, dir, 1, 0, 0);
  *out = d;  // the new reference is the missile's
  *outPoint = at;
  return 1;
}

}  // namespace missile_hit

int32_t CMissile::CreateImpactEffect(const CPosition& point, int32_t objectHit, CStoreable** effect, CPosition* at) {
  CPosition p = point;
  const int32_t s = MissileSurfaceHeight(m_pWorld, p.x, p.y);
  // The effect is lifted to the surface, so that it does not start below it.
  if (p.z < s) p.z = static_cast<uint16_t>(s);
  return missile_hit::MakeEffect(this, static_cast<ParamID>(RecordInt(objectHit ? RV_MISSILE_OBJECT_HIT_EFFECT : RV_MISSILE_GROUND_HIT_EFFECT)), p,
                                 CDirection{m_Dir.heading, 0, 0}, effect, at);
}

int32_t CMissile::CreateBeamImpactEffect(CStoreable* x, const CPosition& point, const CDirection& dir,
                                         int32_t objectHit, CStoreable** effect, CPosition* at) {
  CPosition p = point;
  // Beams and blasts have their effect point moved to where the beam ends on the target. This has
  // to come before the surface check, which works on the final x and y.
  if (m_nFlightKind == WEAPON_BEAM || m_nFlightKind == WEAPON_BLAST) GetBeamEndOnTarget(x, point, dir, &p);
  const int32_t s = MissileSurfaceHeight(m_pWorld, p.x, p.y);
  if (p.z < s) p.z = static_cast<uint16_t>(s);
  return missile_hit::MakeEffect(this, static_cast<ParamID>(RecordInt(objectHit ? RV_MISSILE_OBJECT_HIT_EFFECT : RV_MISSILE_GROUND_HIT_EFFECT)), p,
                                 CDirection{m_Dir.heading, 0, 0}, effect, at);
}

int32_t CMissile::CreateShieldEffect(CStoreable* x, const CPosition& point, const CDirection& dir, int32_t which,
                                     int32_t reactionOnly, CStoreable** effect, CPosition* at) {
  if (!x) return 0;
  // The defence reaction is shown before reactionOnly is tested, so it appears in both modes. On
  // the early returns the out parameters are left untouched.
  if (weapon_links::IsActive(x)) static_cast<CActive*>(x)->ShowDefenceHit(this, which);
  if (reactionOnly) return 0;
  CPosition p = point;
  if (m_nFlightKind == WEAPON_BEAM || m_nFlightKind == WEAPON_BLAST) GetBeamEndOnTarget(x, point, dir, &p);
  return missile_hit::MakeEffect(this, static_cast<ParamID>(RecordInt(RV_MISSILE_SHIELD_EFFECT)), p, dir, effect, at);
}

int32_t CMissile::TryReflect(CStoreable* x, const CPosition& point, const CDirection& dir) {
  if (RecordInt(RV_MISSILE_FLAGS) & MREC_NOT_REFLECTABLE) return 0;
  if (!weapon_links::IsActive(x) || !weapon_links::IsLive(x)) return 0;
  // A missile can be reflected only once, and one that has chained cannot be reflected at all.
  if (m_nFlags & (MISSILE_REFLECTED | MISSILE_CHAINED | MISSILE_EXPLODE_HERE)) return 0;
  CActive* a = static_cast<CActive*>(x);
  const int32_t e = a->GetEnergyReflect();
  if (e == 0 || m_Damage[3] == 0) return 0;
  // The shot turns back only if value 3 is below the reflect energy. With energy 20, a value of 30
  // uses the 20 and goes on at full strength; with energy 40 it uses 30 and is reflected.
  if (m_Damage[3] >= e) {
    a->HitEnergyReflect(e);
    CStoreable* none = nullptr;
    CPosition at;
    CreateShieldEffect(x, point, dir, 1, 1, &none, &at);
    return 0;
  }
  a->HitEnergyReflect(m_Damage[3]);
  m_nFlags |= MISSILE_REFLECTED;
  // All six values are halved with integer division, so 25 becomes 12 and 1 becomes 0.
  for (int32_t& v : m_Damage) v /= 2;
  CreateShieldEffect(x, point, dir, 1, 0, &m_pReflectEffect, &m_ReflectPoint);
  missile_hit::Hold(&m_pReflector, x);
  const bool shooterLive = weapon_links::IsLive(m_pShooter);
  // An instant shot has no path to turn round, so it is simply given the shooter as its target, or
  // removed if the shooter is gone.
  if (m_nFlightKind == WEAPON_INSTANT) {
    if (shooterLive) {
      missile_hit::Hold(&m_pTarget, m_pShooter);
      SetSeenMask(0);
    } else {
      Remove(1);
    }
    return 1;
  }
  m_Dir.pitch = static_cast<uint8_t>(MirrorPitch(static_cast<int8_t>(m_Dir.pitch)));
  // The way back leads to the launch point, not to where the shooter stands now.
  m_Dir.heading = CalcAngle256(m_Pos.x, m_Pos.y, m_LaunchPoint.x, m_LaunchPoint.y);
  // A beam restarts from the place of the reflect effect. An x of 0 means that no such place was
  // recorded, and the hit point is used instead.
  if (m_nFlightKind == WEAPON_BEAM || m_nFlightKind == WEAPON_BLAST)
    SetPosition(m_ReflectPoint.x ? m_ReflectPoint : point, dir);
  // With no live shooter, both references are dropped and the missile has only the launch point to
  // fly to.
  if (shooterLive) {
    missile_hit::Hold(&m_pTarget, m_pShooter);
  } else {
    CRefObject::Release(&m_pShooter);
    m_pShooter = nullptr;
    CRefObject::Release(&m_pTarget);
    m_pTarget = nullptr;
  }
  SetTargetPoint(m_LaunchPoint, 0);
  if (m_nFlightKind == WEAPON_GUIDED) m_nMissileFlags |= MISSILE_HOMING_OFF;
  return 1;
}

// Looks for the next unit within the chain radius and returns null if there is none. It remembers
// the nearest unit and up to two earlier finds, then picks among them at random.
CActive* CMissile::FindNextChainTarget(CStoreable* justHit) {
  if (!weapon_links::IsActive(m_pShooter) || !m_pWorld) return nullptr;
  CActive* shooter = static_cast<CActive*>(m_pShooter);
  // Vision allies are taken out of the enemy mask. A shooter without a player gets an empty mask,
  // so no unit passes the test below and the chain ends.
  const uint16_t hostile = shooter->m_pPlayer ? static_cast<uint16_t>(shooter->m_pPlayer->GetEnemyMask() &
                                                                      ~shooter->m_pPlayer->GetVisionAllyMask())
                                              : 0;
  const CPosition centre = (m_nFlightKind == WEAPON_BEAM || m_nFlightKind == WEAPON_BLAST) ? m_TargetPoint : m_Pos;
  const int32_t radius = RecordInt(RV_MISSILE_CHAIN_RADIUS) * 256;
  const int32_t k = std::clamp((RecordInt(RV_MISSILE_CHAIN_RADIUS) + 3) / 4, 0, kMaxBlockRadius);
  const std::vector<CRangeOffset>& offsets = GetRangeOffsets();
  const int32_t count = GetRangeThreshold(k);
  CActive* best[3] = {nullptr, nullptr, nullptr};
  int32_t bestDist = INT32_MAX;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(offsets.size()); ++i) {
    const int32_t bx = (centre.x >> 10) + offsets[i].dx, by = (centre.y >> 10) + offsets[i].dy;
    if (bx < 0 || by < 0 || bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) continue;
    for (CStoreable* s = m_pWorld->GetBlockHead(bx, by); s; s = s->m_pNext) {
      CStoreable* o = s->IsCellPart() && s->m_pOwner ? s->m_pOwner : s;
      if (!IsClassOf(o->GetClassID(), CLASS_UNIT) || o == justHit || !weapon_links::IsLive(o)) continue;
      CActive* u = static_cast<CActive*>(o);
      if (!(u->GetOwnerVisionMask() & hostile)) continue;
      if (!(m_nTargetFlags & (u->IsOnGround() ? 0x1 : 0x2))) continue;
      const int32_t w = ApproxDistance3(int32_t(u->m_Pos.x) - centre.x, int32_t(u->m_Pos.y) - centre.y,
                                        int32_t(u->m_Pos.z) - centre.z);
      // Only a strictly nearer unit is accepted, so best[0] is always the nearest so far. This
      // also turns away the same unit when it is met again through another cell part.
      if (w > radius || w >= bestDist) continue;
      bool listed = false;
      for (int32_t j = 0; j < m_HitList.GetSize() && !listed; ++j) listed = m_HitList[j] == u;
      if (listed) continue;
      // Earlier finds stay as alternatives only if the new unit is at most 512 units nearer. After
      // 1000, a unit at 700 keeps the first one as second choice, but one at 100 then drops both.
      // The starting INT32_MAX makes the first find take the other branch.
      if (bestDist - w < 513) {
        best[2] = best[1];
        best[1] = best[0];
      } else {
        best[1] = best[2] = nullptr;
      }
      best[0] = u;
      bestDist = w;
    }
  }
  if (!best[0]) return nullptr;
  // The number is drawn before the candidates are counted, so each successful search uses exactly
  // one draw. Two candidates have equal chances; with three, the nearest gets half and the others
  // a quarter each.
  const int32_t r = weapon_links::WeaponRandom() % 4;
  if (!best[1]) return best[0];
  if (!best[2]) return r < 2 ? best[0] : best[1];
  return r < 2 ? best[0] : r == 2 ? best[1] : best[2];
}

int32_t CMissile::JumpToNextTarget(CStoreable* x, const CPosition& point, const CDirection& dir) {
  if (!(RecordInt(RV_MISSILE_FLAGS) & MREC_CHAINS) || !x || !IsClassOf(x->GetClassID(), CLASS_UNIT) || !weapon_links::IsLive(x) ||
      !weapon_links::IsOnMap(x) || !m_pShooter || (m_nFlags & MISSILE_REFLECTED) || m_nChainCount >= RecordInt(RV_MISSILE_CHAIN_JUMPS))
    return 0;
  // The percentage applied at each jump can wear the damage down to nothing, and the chain then
  // stops.
  if (std::none_of(m_Damage, m_Damage + 6, [](int32_t v) { return v > 0; })) return 0;
  CActive* next = FindNextChainTarget(x);
  if (!next) return 0;
  if (m_nFlightKind == WEAPON_BEAM) {
    const CWeaponValues w = CWeaponValues::FromRecord(m_pRecord);
    CHitPrediction prediction;
    x->PredictHit(w, 0, &prediction);
    // A beam jumps on only if the predicted hit would cost the unit hit points.
    if (prediction.nHP >= x->m_nHP) return 0;
    // The list and the count must be updated before InitChainHop, which passes them to the new
    // missile; otherwise x could be chosen again.
    m_HitList.Add(x);
    ++m_nChainCount;
    CMissile* child = AllocMissile(m_nParamID);
    if (!child) return 0;
    child->SetSeenMask(static_cast<uint16_t>(next->GetSeenMask() | m_nSeenBy));
    child->CreatePosition(m_pWorld, point, dir, 1, 0, 0);
    // The parent takes its own reference before the local one is released below.
    missile_hit::Hold(&m_pChainChild, child);
    // The range is halved here and doubled again in InitChainHop, so an odd range loses one: 7
    // becomes 3, then 6. The damage goes over unscaled because InitChainHop applies the chain
    // percentage.
    child->InitChainHop(m_nRange / 2, m_pShooter, m_nPower, m_nTargetFlags, m_HitList, m_nChainCount, m_Damage, next);
    child->Release();
    return 1;
  }
  AddRef();
  // Other kinds reuse this missile: it deals its damage and shows its effect here but is not
  // finished.
  EndFlight(x, point, 1, 1, 0);
  // If the hit destroyed x, the chain ends here and the missile is finished. The result is still
  // 1, since the hit has been dealt with.
  if (!weapon_links::IsLive(x)) {
    Finish();
    Release();
    return 1;
  }
  m_HitList.Add(x);
  ++m_nChainCount;
  // This comes after the hit, so x took the unreduced damage. At 50 percent, 80 goes on as 40 and
  // then as 20.
  for (int32_t& v : m_Damage) v = RoundHundredth(int64_t(RecordInt(RV_MISSILE_CHAIN_PERCENT)) * v);
  m_nFlags |= MISSILE_CHAINED;
  // The target point must be set first, because the new heading is computed from it.
  weapon_links::TopPosition(next, &m_TargetPoint);
  m_Dir.pitch = static_cast<uint8_t>(MirrorPitch(static_cast<int8_t>(m_Dir.pitch)));
  m_Dir.heading = CalcAngle256(m_Pos.x, m_Pos.y, m_TargetPoint.x, m_TargetPoint.y);
  SetTarget(next, 0);
  Release();
  return 1;
}

void CMissile::InitChainHop(int32_t range, CStoreable* shooter, int32_t power, int32_t targetFlags,
                            const CStoreableArray& hitList, int32_t chainCount, const int32_t* damage,
                            CStoreable* target) {
  missile_hit::Hold(&m_pShooter, shooter);
  m_nRange = range * 2;
  // Power above 100 is cut to 100, which ComputeDamage would treat the same way.
  m_nPower = std::min(power, 100);
  m_nTargetFlags = targetFlags;
  m_nMissileFlags &= ~MISSILE_LOW_FLIGHT;
  missile_hit::Hold(&m_pTarget, target);
  weapon_links::TopPosition(target, &m_TargetPoint);
  SetTargetPoint(m_TargetPoint, 0);
  m_nFlags |= MISSILE_CHAINED;
  m_nChainCount = chainCount;
  m_HitList.Copy(hitList);
  // The percentage is applied to the parent's current values, so the loss builds up from hop to
  // hop.
  for (int32_t i = 0; i < 6; ++i) m_Damage[i] = RoundHundredth(int64_t(RecordInt(RV_MISSILE_CHAIN_PERCENT)) * damage[i]);
}
