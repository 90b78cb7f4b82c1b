// The computer player's vocabulary: the unit-kind word, the ability word,
// the building AI types, their names, and the classification of an object
// design from its parameter records.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

// Unit-kind word.
enum : uint32_t {
  eRangeEfectUnit = 0x1, eInfantry = 0x2, eHacker = 0x4, eHero = 0x8, eCapturer = 0x10, ePlane = 0x20,
  eJeep = 0x40, eTank = 0x80, eArtilery = 0x100, eSupplier = 0x200, eHarvester = 0x400, eRepairer = 0x800,
  eBuildRobot = 0x1000, eTransporter = 0x2000, eUnitAir = 0x4000, eUnitLand = 0x8000, eArmour = 0x10000,
  eEngine = 0x20000, eCannon = 0x40000, eShield = 0x80000, eMissile = 0x100000, eSpyEquipment = 0x200000,
  eBuilding = 0x400000, eSpecialWeapon = 0x800000, eUseSpyEnemy = 0x1000000, eUseOffense = 0x2000000,
  eUseDefense = 0x4000000, eUseProdUnits = 0x8000000, ePlaneBomber = 0x10000000, eQueen = 0x20000000,
  eLaserUnit = 0x40000000, eBombUnit = 0x80000000,
};
// The unit kinds proper: the low 14 bits, eSpecialWeapon and the top four.
constexpr uint32_t kAIUnitKindMask = 0xF0803FFF;
// Kinds of the fighting platoons.
constexpr uint32_t kAICombatKindMask = 0xD08001E2;

// Ability word.
enum : uint32_t {
  eFreezer = 0x1, eChemical = 0x2, eLaser = 0x4, eRocket = 0x8, eBomb = 0x10, eRadar = 0x20, eShadow = 0x40,
  eInfrared = 0x80, eJammer = 0x100, eAttackChaos = 0x200, eEnergyDisperse = 0x400, eHPRegeneration = 0x800,
  eMissileTarget = 0x1000, eFlareTarget = 0x2000, eNoEnergyDisperse = 0x4000, eAntiShield = 0x8000,
  eAntiAirUnits = 0x10000, eAntiLandUnits = 0x20000, eAntiMissile = 0x40000, eAntiMind = 0x80000,
  eAntiShadow = 0x100000, eAntiJammer = 0x200000, eAntiChaos = 0x400000, eAntiLaser = 0x800000,
  eAntiChemical = 0x1000000, eAntiClassic = 0x2000000, eStrongVsInfantry = 0x4000000,
  eStrongVsBuildings = 0x8000000, eAntiVehicles = 0x10000000, eHasCrew = 0x20000000, eHasMind = 0x40000000,
  eNoAttackFromAir = 0x80000000,
};

// Building AI types 1..35 (0: none), named after their texts
// (GetBuildingTypeName).
enum : int32_t {
  AI_DEFENCE_TOWER = 1, AI_SINGLE_CONNECTOR = 2, AI_MULTI_CONNECTOR = 3, AI_RESOURCE_STORAGE = 4, AI_RADAR = 5,
  AI_DEFENCE_SDI_TOWER = 6, AI_SHIELD_GENERATOR = 7, AI_DEFENCE_STATION = 8, AI_DEFENCE_BUNKER = 9,
  AI_HIGH_DEFENCE_TOWER = 10, AI_BATTLE_TOWER_MODULE = 11, AI_DEFENCE_AA_TOWER = 12, AI_MAIN_BASE_BUILDING = 13,
  AI_TOWER_BASE_BUILDING = 14, AI_POWER_PLANT = 15, AI_POWER_CORDINATE_CENTER = 16, AI_POWER_TRANSMITTER = 17,
  AI_POWER_ACCELERATOR = 18, AI_RESOURCE_REFINERY = 19, AI_REFINERY_LANDING_ZONE = 20, AI_RESOURCE_MINE = 21,
  AI_RESEARCH_CENTER = 22, AI_UNITS_FACTORY = 23, AI_INFANTRY_FACTORY = 24, AI_PLANES_FACTORY = 25,
  AI_AMMO_FACTORY = 26, AI_TELEPORT = 27, AI_UNITS_EXIT = 28, AI_WALL = 29, AI_WALL_GATE = 30, AI_WALL_CANNON = 31,
  AI_LASER_WALL = 32, AI_ARMED_LASER_WALL = 33, AI_SINGLE_WALL = 34, AI_SPECIAL_WEAPON = 35,
  AI_BUILDING_TYPE_COUNT = 36,
};

// The names of the set bits, each followed by a blank, in the fixed order of
// the AI's texts. The text lives in a 2048-character buffer of each function
// and stays valid until that function's next call.
const char* GetUnitKindNames(uint32_t kinds);
const char* GetAbilityNames(uint32_t abilities);
// "eDefenceTower" .. "eSpecialWeapon" for 1..35; null for anything else.
const char* GetBuildingTypeName(int32_t type);

class CActive;

// Both words of one classification, built on the stack and filled by
// Classify.
class CAIObjectType {
 public:
  virtual ~CAIObjectType() = default;
  virtual void Clear() { m_dwKinds = 0, m_dwAbilities = 0; }
  // ORs what the record yields into both words; whether either changed. An
  // ID of 0 or without a record changes nothing.
  bool Classify(ParamID id);
  // The object's own type, its mounted parts and their sub-parts.
  bool ClassifyObject(const CActive* object);

  uint32_t m_dwKinds = 0;
  uint32_t m_dwAbilities = 0;
};
