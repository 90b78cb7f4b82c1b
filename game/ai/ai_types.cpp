/*
 * Turns parameter records into the two bit words the computer player reasons with, kinds and
 * abilities, and turns such words back into text. ClassifyObject feeds the IDs of an object, its
 * parts and their sub-parts to Classify one after another, and each call adds to the same two
 * words. The words therefore sum up the records seen since the last Clear, so a reused
 * CAIObjectType has to be cleared first. The text side walks fixed tables and writes into static
 * buffers.
 */
#include "game/ai/ai_types.h"

#include <cstring>

#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/owned.h"
#include "game/objects/record_columns.h"
#include "game/objects/sub_parts.h"
#include "game/objects/unit_flags.h"
#include "game/objects/weapon_kinds.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"

namespace ai_types {

struct NamedBit {
  uint32_t bit;
  const char* name;
};

// The table's order sets the order of the printed names, whatever the bit values. A set bit
// without an entry, such as eHero, adds nothing to the text.
constexpr NamedBit kKindOrder[] = {
    {eJeep, "eJeep"}, {ePlane, "ePlane"}, {ePlaneBomber, "ePlaneBomber"}, {eTank, "eTank"},
    {eArtilery, "eArtilery"}, {eSupplier, "eSupplier"}, {eHarvester, "eHarvester"}, {eRepairer, "eRepairer"},
    {eBuildRobot, "eBuildRobot"}, {eTransporter, "eTransporter"}, {eUnitAir, "eUnitAir"}, {eUnitLand, "eUnitLand"},
    {eInfantry, "eInfantry"}, {eHacker, "eHacker"}, {eCapturer, "eCapturer"}, {eArmour, "eArmour"},
    {eEngine, "eEngine"}, {eCannon, "eCannon"}, {eShield, "eShield"}, {eMissile, "eMissile"},
    {eSpyEquipment, "eSpyEquipment"}, {eBuilding, "eBuilding"}, {eSpecialWeapon, "eSpecialWeapon"},
    {eUseSpyEnemy, "eUseSpyEnemy"}, {eUseOffense, "eUseOffense"}, {eUseDefense, "eUseDefense"},
    {eUseProdUnits, "eUseProdUnits"}, {eQueen, "eQueen"}, {eRangeEfectUnit, "eRangeEfectUnit"},
    {eBombUnit, "eBombUnit"}, {eLaserUnit, "eLaserUnit"},
};

constexpr NamedBit kAbilityOrder[] = {
    {eFreezer, "eFreezer"}, {eChemical, "eChemical"}, {eLaser, "eLaser"}, {eRocket, "eRocket"}, {eBomb, "eBomb"},
    {eRadar, "eRadar"}, {eShadow, "eShadow"}, {eInfrared, "eInfrared"}, {eJammer, "eJammer"},
    {eAttackChaos, "eAttackChaos"}, {eEnergyDisperse, "eEnergyDisperse"}, {eHPRegeneration, "eHPRegeneration"},
    {eAntiShield, "eAntiShield"}, {eAntiAirUnits, "eAntiAirUnits"}, {eAntiLandUnits, "eAntiLandUnits"},
    {eAntiMissile, "eAntiMissile"}, {eAntiShadow, "eAntiShadow"}, {eAntiJammer, "eAntiJammer"},
    {eAntiClassic, "eAntiClassic"}, {eAntiChaos, "eAntiChaos"}, {eAntiLaser, "eAntiLaser"},
    {eAntiChemical, "eAntiChemical"}, {eAntiVehicles, "eAntiVehicles"}, {eAntiMind, "eAntiMind"},
    {eHasCrew, "eHasCrew"}, {eHasMind, "eHasMind"}, {eNoAttackFromAir, "eNoAttackFromAir"},
    {eNoEnergyDisperse, "eNoEnergyDisperse"}, {eFlareTarget, "eFlareTarget"}, {eMissileTarget, "eMissileTarget"},
};

constexpr const char* kBuildingNames[AI_BUILDING_TYPE_COUNT] = {
    nullptr, "eDefenceTower", "eSingleConnector", "eMultiConnector", "eResourceStorage", "eRadar",
    "eDefenceSDITower", "eShieldGenerator", "eDefenceStation", "eDefenceBunker", "eHighDefenceTower",
    "eBattleTowerModule", "eDefenceAATower", "eMainBaseBuilding", "eTowerBaseBuilding", "ePowerPlant",
    "ePowerCordinateCenter", "ePowerTransmitter", "ePowerAccelerator", "eResourceRefinery",
    "eRefineryLandingZone", "eResourceMine", "eResearchCenter", "eUnitsFactory", "eInfantryFactory",
    "ePlanesFactory", "eAmmoFactory", "eTeleport", "eUnitsExit", "eWall", "eWallGate", "eWallCannon",
    "eLaserWall", "eArmedLaserWall", "eSingleWall", "eSpecialWeapon",
};

constexpr size_t kNameBuffer = 2048;

template <size_t N>
const char* Names(char (&buffer)[kNameBuffer], const NamedBit (&order)[N], uint32_t word) {
  size_t used = 0;
  buffer[0] = 0;
  for (const NamedBit& b : order) {
    if (!(word & b.bit)) continue;
    const size_t n = std::strlen(b.name);
    // A name goes in only when it, its blank and the final zero fit; otherwise the text ends
    // there, still terminated by the last pass. With 2040 characters used, a name of 6 fits and
    // one of 7 stops the list.
    if (used + n + 1 >= kNameBuffer) break;
    std::memcpy(buffer + used, b.name, n);
    used += n;
    buffer[used++] = ' ';
    buffer[used] = 0;
  }
  return buffer;
}

// Crew records with a mind (value 100) give eHasMind beside eHasCrew.
void AddCrew(uint32_t& a, ParamID crew) {
  // A crew ID of 0 means no crew is named and leaves the word alone.
  if (!crew) return;
  a |= eHasCrew;
  if (GetParamInt(crew, RV_INFANTRY_MIND) > 0) a |= eHasMind;
}

}  // namespace ai_types

const char* GetUnitKindNames(uint32_t kinds) {
  static char buffer[ai_types::kNameBuffer];
  return ai_types::Names(buffer, ai_types::kKindOrder, kinds);
}

const char* GetAbilityNames(uint32_t abilities) {
  static char buffer[ai_types::kNameBuffer];
  return ai_types::Names(buffer, ai_types::kAbilityOrder, abilities);
}

const char* GetBuildingTypeName(int32_t type) {
  return type > 0 && type < AI_BUILDING_TYPE_COUNT ? ai_types::kBuildingNames[type] : nullptr;
}

// Several class tests can match one record, as for a unit that is also infantry, and each match
// adds its bits. Bits are only ever added, except eQueen, which a unit record can also clear.
bool CAIObjectType::Classify(ParamID id) {
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  if (!r) return false;
  const uint32_t oldK = m_dwKinds, oldA = m_dwAbilities;
  uint32_t& k = m_dwKinds;
  uint32_t& a = m_dwAbilities;
  const uint32_t cls = static_cast<uint32_t>(r->GetInt(RV_CLASS_ID));
  auto v = [r](int32_t i) { return r->GetInt(i); };
  if (IsClassOf(cls, CLASS_STOREABLE)) {
    // Offset 0 from the first armour column stands for eAntiClassic, 1 for eAntiLaser and 2 for
    // eAntiChemical; the equipment columns further down use the same offsets.
    if (v(RV_ACTIVE_ARMOUR0 + 2) > 0) a |= eAntiChemical;
    if (v(RV_ACTIVE_ARMOUR0 + 1) > 0) a |= eAntiLaser;
    if (v(RV_ACTIVE_ARMOUR0) > 0) a |= eAntiClassic;
  }
  if (IsClassOf(cls, CLASS_UNIT)) {
    if (IsClassOf(cls, CLASS_INFANTRY)) {
      k |= eInfantry;
      if (v(RV_INFANTRY_MIND) > 0) a |= eHasMind;
      if (v(RV_INFANTRY_CAPTURE) > 0) k |= eCapturer;
    }
    if (IsClassOf(cls, CLASS_HERO)) k |= eHero;
    if (IsClassOf(cls, CLASS_HARVESTER)) k |= eHarvester;
    if (IsClassOf(cls, CLASS_HACKER)) k |= eHacker;
    if (IsClassOf(cls, CLASS_SUPPLIER)) k |= eSupplier;
    if (IsClassOf(cls, CLASS_BUILD_ROBOT)) {
      if (v(RV_ROBOT_FLAGS) & 0x1) k |= eBuildRobot;
      if (v(RV_ROBOT_FLAGS) & 0x2) k |= eRepairer;
    }
    if (IsClassOf(cls, CLASS_TRANSPORTER)) k |= eTransporter;
    if (IsClassOf(cls, CLASS_LASER_UNIT)) a |= eLaser, k |= eLaserUnit | eSpecialWeapon | eCannon;
    if (IsClassOf(cls, CLASS_BOMB_UNIT)) k |= eBombUnit | eSpecialWeapon | eCannon;
    // The mask drops whatever the record names outside the unit kinds. eUnitAir and eUnitLand are
    // among the dropped bits, so a unit gets these two only from its ability column below.
    k |= static_cast<uint32_t>(v(RV_UNIT_AI_KINDS)) & kAIUnitKindMask;
    ai_types::AddCrew(a, static_cast<ParamID>(v(RV_UNIT_CREW)));
    if (v(RV_UNIT_ABILITY) & ABILITY_GROUND) k |= eUnitLand;
    if (v(RV_UNIT_ABILITY) & (ABILITY_HOVER | ABILITY_WINGED)) k |= eUnitAir;
    // eQueen lies inside the mask above, so the record's kinds may have set it; the flag alone
    // decides and takes the bit away when absent. A later unit record without the flag also
    // removes an eQueen set earlier.
    if (v(RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN)
      k |= eQueen;
    else
      k &= ~static_cast<uint32_t>(eQueen);
    if (v(RV_UNIT_ABILITY) & ABILITY_LANDS_TO_FIRE) a |= eNoAttackFromAir;
  } else if (!IsClassOf(cls, CLASS_MOUNTED_PART) && !IsClassOf(cls, CLASS_MISSILE)) {
    if (IsClassOf(cls, CLASS_BUILDING)) {
      k |= eBuilding | eUnitLand;
      if (v(BV_FLAGS) & BFLAG_MISSILE_SILO) k |= eMissile;
      if (v(BV_FLAGS) & BFLAG_BOMB_UNIT) k |= eBombUnit;
      if (v(BV_FLAGS) & BFLAG_PLATFORM) k |= eLaserUnit;
      if (v(BV_KIND) == BUILDING_KIND_SPECIAL_WEAPON) k |= eSpecialWeapon;
      ai_types::AddCrew(a, static_cast<ParamID>(v(BV_CREW_TYPE)));
    }
  }
  if (IsClassOf(cls, CLASS_EQUIPMENT29)) {
    k |= eSpyEquipment;
    const int32_t e = v(RV_EQUIPMENT_FLAGS);
    // Bit i of the equipment flags gives the ability at position i, so flags 0x5 yield eShadow and
    // eInfrared. The order must follow the flag bits, not the ability values.
    constexpr uint32_t bits[8] = {eShadow, eAntiShadow, eInfrared, eJammer, eAttackChaos, eAntiJammer, eAntiChaos,
                                  eHPRegeneration};
    for (int32_t i = 0; i < 8; ++i)
      if (e & (1 << i)) a |= bits[i];
    if (e & 0x100) k |= eShield;
    if (e & 0x200) a |= eAntiShield | eEnergyDisperse;
  }
  if (IsClassOf(cls, CLASS_EQUIPMENT49)) {
    // Only the first matching test counts: a part of kind 1 stays an engine even if it also
    // regenerates or shields. The armour columns after the chain are read for every kind.
    if (v(RV_EQUIPMENT_KIND) == 1)
      k |= eEngine;
    else if (v(RV_EQUIPMENT_KIND) == 2)
      k |= eArmour;
    else if (v(RV_EQUIPMENT_HP_REGEN) > 0)
      k |= eRepairer;
    else if (v(RV_EQUIPMENT_SHIELD) > 0 || v(RV_EQUIPMENT_REFLECT) > 0)
      k |= eShield;
    if (v(RV_EQUIPMENT_ARMOUR0 + 2) > 0) a |= eAntiChemical;
    if (v(RV_EQUIPMENT_ARMOUR0 + 1) > 0) a |= eAntiLaser;
    if (v(RV_EQUIPMENT_ARMOUR0) > 0) a |= eAntiClassic;
  }
  const bool weapon = IsClassOf(cls, CLASS_CANNON), missile = IsClassOf(cls, CLASS_MISSILE);
  if (weapon || missile) {
    k |= eCannon;
    const CParamRecord* m = r;
    if (weapon) {
      if (v(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) a |= eAntiAirUnits;
      if (v(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) a |= eAntiLandUnits;
      // Six priorities of four bits each are read. The bar g is the mean of the highest of
      // priorities 0 to 3 and the higher of 4 and 5, and only a priority above it earns its
      // ability. For 0x040128 that is (8 + 4) / 2 = 6, so priority 0 with 8 gives eAntiVehicles,
      // while 2 and 1 give nothing. Priority 3 has no ability of its own but can raise the bar.
      const uint32_t p = static_cast<uint32_t>(v(RV_CANNON_PRIORITIES));
      auto nib = [p](int32_t i) { return static_cast<int32_t>((p >> (4 * i)) & 0xF); };
      int32_t top = 0;
      for (int32_t i = 0; i < 4; ++i) top = nib(i) > top ? nib(i) : top;
      const int32_t g = (top + (nib(4) > nib(5) ? nib(4) : nib(5))) / 2;
      if (nib(2) > g) a |= eStrongVsBuildings;
      if (nib(1) > g) a |= eStrongVsInfantry;
      if (nib(0) > g) a |= eAntiVehicles;
      // A weapon naming no missile record classifies by its own type only.
      m = GetParamRecord(static_cast<ParamID>(v(RV_CANNON_MISSILE)));
    } else {
      k |= eMissile;
    }
    if (m) {
      if (m->GetInt(RV_MISSILE_STUN_TICKS) > 0) a |= eFreezer;
      const int32_t f = m->GetInt(RV_MISSILE_FLAGS);
      if (f & MREC_IGNORES_REDUCTION) a |= eNoEnergyDisperse;
      if (f & (MREC_NOT_REFLECTABLE | MREC_SHIELD_ONLY | MREC_SHIELD_DRAIN)) a |= eAntiShield;
      if (m->GetInt(RV_MISSILE_CHEMICAL_DAMAGE) > 0) a |= eChemical;
      if (m->GetInt(RV_MISSILE_MIND_DAMAGE) > 0) a |= eAntiMind;
      switch (m->GetInt(RV_MISSILE_KIND)) {
        case WEAPON_DECOY: case WEAPON_INTERCEPT: a |= eAntiMissile; break;
        case WEAPON_FALLING: a |= eBomb; break;
        case WEAPON_ARC: case WEAPON_GUIDED: a |= eRocket; break;
        case WEAPON_BEAM: a |= eLaser; break;
        // The kind word changes here too, so a weapon becomes eSpecialWeapon through the ballistic
        // missile it names.
        case WEAPON_BALLISTIC: a |= eRocket, k |= eSpecialWeapon; break;
        default: break;
      }
      if (f & MREC_LURABLE) a |= eFlareTarget;
      if (f & MREC_INTERCEPTABLE) a |= eMissileTarget;
    }
  }
  // A record whose bits were all set before reports false; one that merely clears eQueen reports
  // true.
  return m_dwKinds != oldK || m_dwAbilities != oldA;
}

// The result is true in every case, also for null, so it does not tell whether the words changed.
// Sub-parts are read only from mounted parts, up to the first null.
bool CAIObjectType::ClassifyObject(const CActive* object) {
  if (!object) return true;
  Classify(object->m_nParamID);
  for (int32_t i = 0; i < object->m_Parts.GetSize(); ++i) {
    const CGameObject* part = object->m_Parts[i];
    if (!part) continue;
    Classify(part->m_nParamID);
    if (!IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART)) continue;
    for (int32_t j = 0; const CGameObject* sub = GetSubPart(part, j); ++j) Classify(sub->m_nParamID);
  }
  return true;
}
