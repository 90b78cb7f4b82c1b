// The hit pipeline of map objects: hit points, armour and shield arithmetic,
// chemical damage, the damage effect, and the predictions weapons and the
// computer player ask for.
#include <algorithm>
#include <climits>

#include "game/objects/building_flags.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/record_columns.h"
#include "game/objects/storeable.h"
#include "game/objects/weapon_kinds.h"

namespace damage {

// Null until a maker is installed, and no damage effects appear until then. The constant
// initialiser takes effect before any dynamic initialiser runs, so an installation made during
// static start-up is not overwritten.
CStoreable::DamageEffectMaker g_EffectMaker = nullptr;

// Saturates instead of wrapping, so very large damage cannot turn negative.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Decides whether the weapon's building percentage applies. A building whose record carries
// BFLAG_NOT_A_BUILDING is excluded, and a fog ghost answers from its own flags.
bool IsBuildingForPercent(CStoreable* target) {
  uint32_t id = target->GetClassID();
  if (IsClassOf(id, CLASS_BUILDING)) return (target->RecordInt(BV_FLAGS) & BFLAG_NOT_A_BUILDING) == 0;
  if (IsClassOf(id, CLASS_FOG_GHOST)) return (target->GetGhostFlags() & GHOST_BUILDING) != 0;
  return false;
}

int32_t Add(int32_t a, int32_t b) { return Clamp32(int64_t(a) + b); }

}  // namespace damage

// Rounds like ScalePercent, with a remainder of exactly 50 dropped, but saturates the result at
// the 32-bit limits.
int32_t RoundPercent(int32_t value, int32_t percent) {
  int64_t product = int64_t(value) * percent;
  int64_t result = product / 100;
  if (product % 100 > 50) ++result;
  return damage::Clamp32(result);
}

// Damage that is not cancelled outright keeps at least 1: 3 at 10 percent rounds to 0 and becomes
// 1. A percentage of 0 does cancel it.
int32_t ScaleDamage(int32_t value, int32_t percent) {
  if (value == 0 || percent == 0) return 0;
  if (percent == 100) return value;
  return std::max(RoundPercent(value, percent), 1);
}

// Lets the shield take kinds 3 to 5 in index order, lowering both the damage and the shield value.
// An earlier kind therefore uses up strength a later one would need: with cost 100 and shield 50,
// values 30 and 40 become 0 and 20.
void ShieldAbsorb(int32_t* values, int32_t costPercent, int32_t* shield) {
  if (*shield == 0) return;
  // Without a shield cost, any nonzero shield stops these kinds and loses nothing.
  if (costPercent <= 0) {
    CStoreable::ClearShieldKinds(values);
    return;
  }
  for (int k = 3; k < 6; ++k) {
    int32_t& v = values[k];
    if (costPercent == 100) {
      if (v > *shield) {
        v -= *shield;
        *shield = 0;
      } else {
        *shield -= v;
        v = 0;
      }
      continue;
    }
    // The cost is what the full damage would take from the shield. Damage 80 at 50 percent costs
    // 40; a shield of 30 then absorbs 30 * 100 / 50 = 60 and lets 20 through.
    int64_t cost = int64_t(v) * costPercent / 100;
    if (cost > *shield) {
      v = damage::Clamp32(std::max<int64_t>(0, v - int64_t(*shield) * 100 / costPercent));
      *shield = 0;
    } else {
      *shield -= static_cast<int32_t>(cost);
      v = 0;
    }
  }
}

// A null record yields the default values. The six damage columns must stay consecutive, as they
// are addressed by offset from the first.
CWeaponValues CWeaponValues::FromRecord(const CParamRecord* record) {
  CWeaponValues w;
  if (!record) return w;
  w.nFlags = record->GetInt(RV_MISSILE_FLAGS);
  for (int k = 0; k < 6; ++k) w.d[k] = record->GetInt(RV_MISSILE_DAMAGE0 + k);
  w.nShieldCost = record->GetInt(RV_MISSILE_SHIELD_PERCENT);
  w.nInfantryPercent = record->GetInt(RV_MISSILE_INFANTRY_PERCENT);
  w.nBuildingPercent = record->GetInt(RV_MISSILE_BUILDING_PERCENT);
  w.nChemSteps = record->GetInt(RV_MISSILE_CHEMICAL_TICKS);
  w.nLandValue = record->GetInt(RV_MISSILE_STUN_TICKS);
  return w;
}

void CStoreable::SetDamageEffectMaker(DamageEffectMaker maker) { damage::g_EffectMaker = maker; }

// Neither limits the value nor kills at 0; callers do that themselves.
void CStoreable::SetHP(int32_t hp) {
  m_nHP = hp;
  UpdateDamageLook();
}

void CStoreable::HitHP(int32_t amount, int32_t) {
  // A lethal amount stops at exactly 0 and returns before any damage effect is made. Ending the
  // object is left to the caller, which checks the remaining hit points.
  if (amount >= m_nHP) {
    SetHP(0);
    return;
  }
  SetHP(m_nHP - amount);
  int32_t max = GetMaxHP();
  // The percentage is rounded down and must be below 50: 99 of 200 gives 49 and qualifies, 100 of
  // 200 does not. If the maker returns null, a later hit tries again.
  if (RecordInt(RV_STOREABLE_DAMAGE_EFFECT) != 0 && max > 0 && int64_t(m_nHP) * 100 / max < 50 && !m_pDamageEffect) CreateDamageEffect();
}

// Bypasses armour and shield: the amount equals the current hit points, so HitHP takes them to 0
// before the notification and Kill.
void CStoreable::KillNow(CStoreable* killer) {
  HitHP(m_nHP, 0);
  OnDamaged();
  Kill(nullptr, killer, 0, 0);
}

// Gives 0 from 80 percent of the maximum upwards and rises to 1 at no hit points; 40 percent gives
// 0.5. A maximum of 0 or less counts as undamaged.
float CStoreable::GetDamageLook() const {
  int32_t max = const_cast<CStoreable*>(this)->GetMaxHP();
  if (max <= 0) return 0.0f;
  int64_t p = int64_t(m_nHP) * 100 / max;
  return p < 80 ? 1.0f - static_cast<float>(p) / 80.0f : 0.0f;
}

void CStoreable::UpdateDamageLook() {
  if (m_Visual.pEntity) SetVisualDamage(GetDamageLook(), 0);
}

void CStoreable::CreateDamageEffect() {
  ParamID effect = static_cast<ParamID>(RecordInt(RV_STOREABLE_DAMAGE_EFFECT));
  if (effect == 0 || m_pDamageEffect || !damage::g_EffectMaker) return;
  // The field owns the reference the maker returns; ReleaseDamageEffect gives it back.
  m_pDamageEffect = damage::g_EffectMaker(this, effect);
}

void CStoreable::ReleaseDamageEffect() {
  if (!m_pDamageEffect) return;
  CStoreable* effect = m_pDamageEffect;
  // Cleared first, so that a call back into this object during the release finds no effect to
  // release twice.
  m_pDamageEffect = nullptr;
  effect->ReleaseLinks();
  effect->Release();
}

void CStoreable::ClearSeenBy(uint16_t mask) {
  ISessionService* session = GetGameServices().session;
  // The viewer is the local player's bit, so player 3 gives 8. During a replay bits 1 to 13 all
  // count, and the marker goes when any of them is in the mask.
  uint16_t viewer = session->IsReplayPlayback() ? 0x3FFE : static_cast<uint16_t>(1u << (session->GetLocalPlayer() & 15));
  if ((mask & viewer) && m_nMapMarker >= 0 && m_pWorld) {
    m_pWorld->RemoveMapMarker(m_nMapMarker);
    m_nMapMarker = -1;
  }
}

void CStoreable::HitChemDamage(int32_t total, int32_t steps, CStoreable* source) {
  // Chemical damage does not add up: a new dose replaces the running one if it exceeds what is
  // left. With 10 per step and 5 steps to go, a total of 50 is ignored and 51 takes over.
  if (total <= 0 || steps <= 0 || int64_t(m_nChemDamage) * m_nChemSteps >= total) return;
  m_nChemSteps = steps;
  // Rounded up, so the steps reach the total: 100 over 30 steps gives 4 per step.
  m_nChemDamage = std::max(static_cast<int32_t>((int64_t(total) + steps - 1) / steps), 1);
  m_nChemTotal = total;
  m_nChemDone = 0;
  // Referenced before the old source is released, since both may be the same object.
  if (source) source->AddRef();
  CRefObject::Release(&m_pChemSource);
  m_pChemSource = source;
}

// Answers 0 when this step killed the object and 1 otherwise, including when no chemical damage is
// running.
int32_t CStoreable::StepChemDamage() {
  if (m_nChemSteps <= 0) return 1;
  --m_nChemSteps;
  if (int64_t(m_nChemDone) + m_nChemDamage > m_nChemTotal) {
    m_nChemDone = m_nChemTotal;
    m_nChemSteps = 0;
  } else {
    m_nChemDone += m_nChemDamage;
  }
  LoseHP(m_nChemDamage);
  OnDamaged();
  if (m_nHP <= 0) {
    // Kill may drop the last reference to this object or to the source, yet OnKill needs both
    // afterwards, so each is held until the end.
    AddRef();
    CStoreable* source = m_pChemSource;
    if (source) source->AddRef();
    // The source may have died since its hit; the kill is credited to it if it is still live and
    // of the active class.
    bool credited = source && (source->m_nFlags & OBJ_LIVE) && IsClassOf(source->GetClassID(), CLASS_ACTIVE);
    Kill(nullptr, credited ? source : nullptr, 0, 1);
    if (credited) source->OnKill(this);
    if (source) source->Release();
    Release();
    return 0;
  }
  if (m_nChemSteps == 0) {
    CRefObject::Release(&m_pChemSource);
    m_pChemSource = nullptr;
  }
  return 1;
}

// Applies one hit and answers 1 if it killed. The value array is changed in place, so callers must
// not expect their numbers back. Order matters: armour on kinds 1 and 2, shield, armour on kind 3,
// then the infantry and building percentages.
int32_t CStoreable::Hit(const CDamageRecord& record) {
  if (record.pShieldTaken) *record.pShieldTaken = 0;
  CStoreable* missile = record.pMissile;
  int32_t* d = record.pValues;
  // No values means destruction: all hit points go, with no armour or shield applied.
  if (!d) {
    HitHP(m_nHP, 0);
    OnDamaged();
  } else {
    d[1] = ScaleDamage(d[1], 100 - GetArmour0());
    d[2] = ScaleDamage(d[2], 100 - GetArmour2());
    int32_t before = GetShieldForHit();
    // The absorption works on a copy; the object's shield changes through HitShield, which
    // receives the difference.
    int32_t after = before;
    ShieldAbsorb(d, missile ? missile->RecordInt(RV_MISSILE_SHIELD_PERCENT) : 0, &after);
    // After the shield, which therefore pays for the unarmoured amount: 100 damage against shield
    // 40 at cost 100 leaves 60, and armour 50 then makes it 30.
    d[3] = ScaleDamage(d[3], 100 - GetArmour1());
    if (missile) {
      int32_t infantry = missile->RecordInt(RV_MISSILE_INFANTRY_PERCENT);
      if (infantry != 100 && IsClassOf(GetClassID(), CLASS_INFANTRY))
        for (int k = 0; k < 6; ++k) d[k] = ScaleDamage(d[k], infantry);
      int32_t building = missile->RecordInt(RV_MISSILE_BUILDING_PERCENT);
      if (building != 100 && damage::IsBuildingForPercent(this))
        for (int k = 0; k < 6; ++k) d[k] = ScaleDamage(d[k], building);
    }
    int32_t taken = before - after;
    if (taken > 0) {
      if (HitShield(d, taken) && record.pShieldTaken) *record.pShieldTaken = taken;
      OnDamaged();
    }
    // Kinds 0, 1 and 3 all end as hit point damage, so they are summed with saturation.
    d[0] = damage::Add(damage::Add(d[0], d[1]), d[3]);
    if (!(missile && (missile->RecordInt(RV_MISSILE_FLAGS) & MREC_SHIELD_ONLY))) {
      bool noted = false;
      // Several parts of one hit may take effect, but this block reports damage at most once.
      auto note = [&](bool changed) {
        if (changed && !noted) {
          noted = true;
          OnDamaged();
        }
      };
      if (d[0] > 0) {
        HitHP(d[0], 1);
        note(true);
      }
      if (d[2] > 0) {
        // Without a missile the step count is 0, and HitChemDamage ignores the dose.
        HitChemDamage(d[2], missile ? missile->RecordInt(RV_MISSILE_CHEMICAL_TICKS) : 0, missile ? missile->GetShooter() : nullptr);
        note(true);
      }
      if (d[4] > 0) note(HitElectronics(d[4]) != 0);
      if (d[5] > 0) note(HitMind(missile, d[5], record.nPass[0], record.nPass[1]) != 0);
    }
  }
  if (m_nHP > 0) return 0;
  Kill(missile, missile ? missile->GetShooter() : nullptr, record.nPass[1], 0);
  return 1;
}

namespace damage {

// value lowered by percent (armour, damage reduction) with rounding and no
// lower bound; with keep, a value driven to 0 stays 1 when the weapon's own
// value was above 0 and the percent below 100.
int32_t Reduce(int32_t value, int32_t percent, bool keep, int32_t weaponValue) {
  int32_t r = RoundPercent(value, 100 - percent);
  // With keep, 3 lowered by 90 percent rounds to 0 and is put back to 1.
  if (r == 0 && value != 0 && keep && weaponValue > 0 && percent < 100) r = 1;
  return r;
}

// Unlike Reduce, percent is the share that remains, so 0 percent gives 0 even with keep.
int32_t ScaleKeep(int32_t value, int32_t percent, bool keep, int32_t weaponValue) {
  int32_t r = RoundPercent(value, percent);
  if (r == 0 && value != 0 && keep && weaponValue > 0 && percent > 0) r = 1;
  return r;
}

// The damage-reduction step shared by the predictions.
int32_t ReduceByEffect(CStoreable* target, const CWeaponValues& w, int32_t d3, bool keep) {
  int32_t r = target->GetDamageReduction();
  if (r == 0 || (w.nFlags & MREC_IGNORES_REDUCTION)) return d3;
  // The reduction is rounded and then subtracted, which differs from scaling by the remainder: 5
  // at 50 percent loses 2 and leaves 3.
  int32_t q = RoundPercent(d3, r);
  int32_t v = std::max(d3 - q, 0);
  if (v == 0 && keep && w.d[3] > 0 && r < 100) v = 1;
  return v;
}

// The predictions' counterpart of the percentage stage in Hit. Here a small value may round to 0
// unless keep is set.
void ApplyPercents(CStoreable* target, const CWeaponValues& w, int32_t* d, bool keep) {
  if (w.nInfantryPercent != 100 && IsClassOf(target->GetClassID(), CLASS_INFANTRY))
    for (int k = 0; k < 6; ++k) d[k] = ScaleKeep(d[k], w.nInfantryPercent, keep, w.d[k]);
  if (w.nBuildingPercent != 100 && IsBuildingForPercent(target))
    for (int k = 0; k < 6; ++k) d[k] = ScaleKeep(d[k], w.nBuildingPercent, keep, w.d[k]);
}

}  // namespace damage

// Runs the stages of a hit on copies, so neither the weapon values nor the object's state changes.
// Returns the land value; the rest goes to out, which may be null.
int32_t CStoreable::PredictHit(const CWeaponValues& w, int32_t keepAtLeastOne, CHitPrediction* out) {
  bool keep = keepAtLeastOne != 0;
  int32_t d[6];
  std::copy(w.d, w.d + 6, d);
  d[3] = damage::ReduceByEffect(this, w, d[3], keep);
  d[1] = damage::Reduce(d[1], GetArmour0(), keep, w.d[1]);
  d[2] = damage::Reduce(d[2], GetArmour2(), keep, w.d[2]);
  int32_t before = GetShieldForHit();
  int32_t after = before;
  ShieldAbsorb(d, w.nShieldCost, &after);
  d[3] = damage::Reduce(d[3], GetArmour1(), keep, w.d[3]);
  damage::ApplyPercents(this, w, d, keep);
  CHitPrediction p;
  // The part taken by the shield is reported if the object can have a shield at all.
  p.nShield = GetMaxShieldForHit() >= 1 ? before - after : 0;
  if (!(w.nFlags & MREC_SHIELD_ONLY)) {
    p.nHP = damage::Add(damage::Add(d[0], d[1]), d[3]);
    p.nChem = d[2];
    p.nElectronics = GetMaxElectronics() >= 1 ? d[4] : 0;
    p.nMind = GetMaxMind() > 0 ? d[5] : 0;
  }
  // Outside the test above, so a shield-only weapon can report a land value too.
  if (w.nLandValue > 0 && IsMovingOnLand()) p.nLand = w.nLandValue;
  if (out) *out = p;
  return p.nLand;
}

// Estimates the hits until hit points, electronics or mind run out, whichever comes first.
// INT32_MAX stands for never, also for a null weapon. With useMaxima the object counts as
// undamaged.
int32_t CStoreable::HitsToDestroy(const CWeaponValues* weapon, int32_t strength, int32_t useMaxima) {
  if (!weapon) return INT32_MAX;
  const CWeaponValues& w = *weapon;
  int32_t d[6];
  std::copy(w.d, w.d + 6, d);
  if (strength < 100) {
    // Lost strength costs half its share of damage: strength 50 gives 75 percent and 0 gives 50.
    int32_t s = (strength + 100) / 2;
    for (int32_t& v : d) v = RoundPercent(v, s);
  }
  d[3] = damage::ReduceByEffect(this, w, d[3], false);
  d[1] = RoundPercent(d[1], 100 - GetArmour0());
  d[2] = RoundPercent(d[2], 100 - GetArmour2());
  int32_t hp = useMaxima ? GetMaxHP() : m_nHP;
  int32_t shield = useMaxima ? GetMaxShieldForHit() : GetShieldForHit();
  // A weapon without shield cost loses D3..D5 to a shield; without a shield
  // they hit as they are (as Hit does).
  if (w.nShieldCost == 0 && shield > 0) ClearShieldKinds(d);
  int64_t hits;
  int64_t shieldHits = 0;
  if (shield <= 0 || d[3] <= 0) {
    d[3] = RoundPercent(d[3], 100 - GetArmour1());
    damage::ApplyPercents(this, w, d, false);
    int64_t perHit = int64_t(d[0]) + d[1] + d[2] + d[3];
    hits = perHit > 0 ? hp / perHit + 1 : INT32_MAX;
  } else {
    // Taken before armour is applied to kind 3, since the shield pays for the unarmoured amount.
    int32_t cost = RoundPercent(damage::Clamp32(int64_t(d[3]) + d[4] + d[5]), w.nShieldCost);
    d[3] = RoundPercent(d[3], 100 - GetArmour1());
    damage::ApplyPercents(this, w, d, false);
    int64_t e = int64_t(d[1]) + d[2];
    if (cost > 0) {
      int64_t s = shield / cost + 1;
      shieldHits = s;
      if (e <= 0) {
        hits = d[3] <= 0 ? s : hp / d[3] + s + 1;
      } else {
        hits = hp / e + 1;
        // The shield lasts s hits while e gets through; then kind 3 adds to it. With 200 hit
        // points, shield 90, cost 30, e 10 and kind 3 at 30, s is 4 and the result is 160 / 40 + 4
        // + 1 = 9.
        if (s < hits) hits = e + d[3] <= 0 ? s : (hp - e * s) / (e + d[3]) + s + 1;
      }
    } else {
      hits = e > 0 ? hp / e + 1 : INT32_MAX;
    }
  }
  // Electronics and mind start to fall once the shield is gone, so its hits are added. A target
  // without the value, or one already disabled, stays at INT32_MAX and drops out of the minimum.
  int64_t elec = INT32_MAX;
  int32_t maxElec = GetMaxElectronics();
  if (d[4] > 0 && !IsElectronicsDamaged() && maxElec > 0)
    elec = (useMaxima ? maxElec : GetElectronics()) / d[4] + shieldHits + 1;
  int64_t mind = INT32_MAX;
  if (d[5] > 0 && GetMaxMind() > 0 && GetMind() > 0) mind = (useMaxima ? GetMaxMind() : GetMind()) / d[5] + shieldHits + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(std::min({hits, elec, mind}), 0, INT32_MAX));
}
