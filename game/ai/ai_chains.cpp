/*
 * Answers questions about object types from their parameter records: where a type comes from,
 * which kinds and abilities counter it, and how long destroying an object takes. Chain queries
 * walk backwards, from the later type to its source, because a record names its predecessor and
 * not its successors; the pass limits end walks over data that loops. The counter functions work
 * on bit masks alone, and AIMatchCounterType joins two of them. AIPlatoonKillSeconds turns the
 * tick estimate of AITimeToKill into seconds.
 */
#include "game/ai/ai_chains.h"

#include <algorithm>

#include "game/ai/ai_platoon.h"
#include "game/ai/ai_research.h"
#include "game/ai/ai_types.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/unit_flags.h"

namespace ai_chains {

constexpr int32_t kChainLength = 14;

// Type 0 means no type, so it fails here before a record is looked up.
bool IsUnitType(ParamID t) { return t && IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_UNIT); }
bool IsBuildingType(ParamID t) {
  return t && IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_BUILDING);
}
bool IsQueen(ParamID t) { return IsUnitType(t) && (GetParamInt(t, RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN); }

// A unit type comes from its value 89, a building type from its value 128.
ParamID Predecessor(ParamID t) {
  if (IsUnitType(t)) return static_cast<ParamID>(GetParamInt(t, RV_UNIT_TRANSFORM_SOURCE));
  if (IsBuildingType(t)) return static_cast<ParamID>(GetParamInt(t, BV_TRANSFORM_TABLE));
  return 0;
}

// Steps back from `to` until the predecessor is `from`: the type reached
// and the step count; {0, kAIChainNone} when the chain breaks first.
std::pair<ParamID, int32_t> WalkBack(ParamID from, ParamID to) {
  // For a chain A, B, C, walking from C back to A reaches B on step 2 and returns {B, 2}: the
  // first change to make from A and the whole distance.
  ParamID t = to;
  for (int32_t i = 1; i <= kChainLength; ++i) {
    if (!IsUnitType(t) && !IsBuildingType(t)) break;
    const ParamID p = Predecessor(t);
    // A source of 0 ends the chain before the comparison below, so a `from` of 0 never matches.
    if (p == 0 || p == t) break;
    if (p == from) return {t, i};
    t = p;
  }
  return {0, kAIChainNone};
}

}  // namespace ai_chains

using namespace ai_chains;

// Finds the nearest queen above t. The type's own queen flag counts only when it has no
// predecessor, so a queen bred from another queen gets that other one.
ParamID AIQueenTypeOf(ParamID t) {
  for (int32_t pass = 0; pass < 15; ++pass) {
    if (!IsUnitType(t) && !IsBuildingType(t)) return 0;
    const ParamID p = Predecessor(t);
    if (!p) return IsQueen(t) ? t : 0;
    if (IsQueen(p)) return p;
    t = p;
  }
  return 0;
}

int32_t AIUnitsPerTransformation(ParamID from, ParamID to) {
  int64_t result = 1;
  for (int32_t pass = 0; pass < kChainLength; ++pass) {
    // A building or a missing source ends the walk with the product so far; running out of passes
    // falls back to 1.
    if (!IsUnitType(to)) return static_cast<int32_t>(result);
    const int32_t n = GetParamInt(to, RV_UNIT_TRANSFORM_COUNT);
    // Counts multiply along the chain: steps giving 2 and 3 units yield 6. A count of 0 or less
    // leaves the product alone, and the cap keeps the next multiplication within 64 bits.
    if (n > 0) result = std::min<int64_t>(result * n, INT32_MAX);
    to = static_cast<ParamID>(GetParamInt(to, RV_UNIT_TRANSFORM_SOURCE));
    if (to == from) return static_cast<int32_t>(result);
  }
  return 1;
}

ParamID AINextTypeToward(ParamID from, ParamID to) { return from == to ? to : WalkBack(from, to).first; }

int32_t AITransformationSteps(ParamID from, ParamID to) { return from == to ? 0 : WalkBack(from, to).second; }

int32_t AICountCommonBits(uint32_t a, uint32_t b) {
  int32_t n = 0;
  // Each pass clears the lowest set bit, so 12 goes to 8 and then 0, which counts 2.
  for (uint32_t v = a & b; v; v &= v - 1) ++n;
  return n;
}

bool AIFitsPlatoonKinds(uint32_t p, uint32_t u) {
  if ((p & kAIUnitKindMask) && !(p & u & kAIUnitKindMask)) return false;
  if (((p & eUnitAir) && !(u & eUnitAir)) || ((p & eUnitLand) && !(u & eUnitLand))) return false;
  if ((p & ePlane) != (u & ePlane)) return false;
  constexpr uint32_t kRoles = 0xC0003E01;
  // A role bit on either side demands a shared one; two masks without role bits pass.
  if (((p | u) & kRoles) && !(p & u & kRoles)) return false;
  if ((p & eUseSpyEnemy) && !(u & 0x5E)) return false;
  if ((u & eUseSpyEnemy) && !(p & 0x7E) && (p & eTank)) return (p & eUnitAir) != 0;
  return true;
}

// The first matching test wins, so the order is a ranking: infantry that also carries a tank bit
// is answered as infantry. A result of 0 makes AIMatchCounterType fail.
uint32_t AICounterKinds(uint32_t k) {
  if (k & eHacker) return eHacker;
  if (k & eSpyEquipment) return eSpyEquipment;
  if (k & eInfantry) return eInfantry | eJeep;
  if (k & (eJeep | eTank)) return eJeep | eTank;
  if (k & eArtilery) return eInfantry | eJeep | eTank;
  if (k & ePlane) return eJeep | eTank;
  if (k & eBuilding) return eTank | eArtilery;
  if (k & eSpecialWeapon) return ePlane | eJeep | eTank | eCannon | eBuilding;
  if (k & eArmour) return eCannon;
  return 0;
}

uint32_t AIEffectiveAbilities(uint32_t k, uint32_t a) {
  uint32_t r = 0;
  if (k & eUnitAir) r |= eAntiAirUnits;
  if (k & eUnitLand) r |= eAntiLandUnits;
  if (k & eSpecialWeapon) r |= eAntiMissile;
  if (k & eShield) r |= eAntiShield;
  if (k & eInfantry) r |= eStrongVsInfantry;
  if (k & eBuilding) r |= eStrongVsBuildings;
  if ((k & eUnitLand) && (k & 0xC0003FC1)) r |= eAntiVehicles;
  if (a & eAttackChaos) r |= eAntiChaos;
  if (a & eJammer) r |= eAntiJammer;
  if (a & eShadow) r |= eAntiShadow;
  if (a & eLaser) r |= eAntiLaser;
  if (a & eChemical) r |= eAntiChemical;
  if (a & eHasMind) r |= eAntiMind;
  if (a & eEnergyDisperse) r |= eNoEnergyDisperse;
  // Chemical is preferred and laser is the fallback; an object protected against both adds
  // neither.
  if (!(a & eAntiChemical))
    r |= eChemical;
  else if (!(a & eAntiLaser))
    r |= eLaser;
  return r;
}

// `out` is written even when the answer is false. It must not be the same object as x, whose kinds
// are read again after out's are set.
bool AIMatchCounterType(CAIObjectType& out, const CAIObjectType& x, const CAIObjectType& filter) {
  out.m_dwKinds = AICounterKinds(x.m_dwKinds);
  out.m_dwAbilities = AIEffectiveAbilities(x.m_dwKinds, x.m_dwAbilities) & filter.m_dwAbilities;
  return out.m_dwKinds != 0 && out.m_dwAbilities != 0;
}

int32_t AITimeToKill(CStoreable* o, CStoreable* attacker, int32_t n) {
  if (!o || !attacker) return 0;
  if (o->m_nHP <= 0) return 1;
  CActive* a = dynamic_cast<CActive*>(attacker);
  CGameObject* cannon = a ? a->GetFirstCannon() : nullptr;
  const int32_t kill = cannon ? AIKillTicks(o, cannon->m_nParamID) : kAINoKillTicks;
  // The marker must be caught before the division below, which would turn it into an ordinary
  // time.
  if (kill == kAINoKillTicks) return kAIChainNone;
  int64_t t = kill / std::max(1, n);
  const bool unit = IsUnitType(o->m_nParamID);
  // Regeneration: value 9 hit points every value 8 ticks, scaled by the
  // object's hit-point multiplier while that effect is on.
  const int64_t c = GetParamInt(o->m_nParamID, RV_ACTIVE_HP_REGEN_TICKS);
  int64_t g = GetParamInt(o->m_nParamID, RV_ACTIVE_HP_REGEN);
  if (const CActive* d = dynamic_cast<const CActive*>(o); d && ((d->m_Effects[0] | d->m_Effects[1]) & EFFECT_HP_MULTIPLIER))
    g *= std::max(d->m_Effects[2], d->m_Effects[3]);
  if (unit) g = g * 18 / 10;
  if (c > 0 && g > 0) {
    // r is what grows back during t; at 90 % of the hit points or more the attack is hopeless.
    // Otherwise t is stretched by the regrown share and by half again: a building with 100 hit
    // points, t = 60 and 1 point every 3 ticks has r = 20, so t = 60 * 120 * 3 / 200 = 108.
    const int64_t hp = o->m_nHP, r = t * g / c;
    if (9 * hp <= 10 * r) return kAIChainNone;
    t = t * (hp + r) * 3 / (hp * 2);
  }
  if (unit) t = t * 3 / 2;
  return static_cast<int32_t>(std::min<int64_t>(t, kAIChainNone));
}

int32_t AIPlatoonKillSeconds(const CAIPlatoon* platoon, CStoreable* o) {
  if (!platoon || !o || platoon->m_arrMembers.empty()) return 0;
  const int32_t t = AITimeToKill(o, platoon->Leader(), platoon->CountedMembers());
  // The marker passes through undivided so callers can still compare with it. Times under 30 ticks
  // round down to 0.
  return t == kAIChainNone ? t : t / 30;
}
