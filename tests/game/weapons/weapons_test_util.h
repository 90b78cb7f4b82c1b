// Fixtures of the weapon tests: weapon, missile and unit records, a flat
// world (optionally with a hill), players of their own and placing helpers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <memory>

#include "game/units/unit.h"
#include "game/weapons/cannon.h"
#include "game/weapons/missile.h"
#include "game/world/world.h"

namespace weapontest {

using Values = std::map<int32_t, int32_t>;

// Records: "Tank" (a ground unit, 1000 hit points, sight 12, mount slot 0
// turning freely), "Turret" (the same with the mount limited to -20..20),
// missiles "Shell" (straight, 100 damage, speed 64), "Lob" (arc), "Homer"
// (guided, speed 64, turning radius 100), "Bomb" (falling), "Ray" (beam
// lasting 3 ticks), "Blast" (area radius 8, 100 damage), "Decoy" (kind 8),
// weapons "Gun" (Shell, range 10, 3 barrels, mode 0, turning speed 4),
// "Mortar" (Lob, elevation 0..40), "Twin" (Ray, 4 barrels, mode 1),
// "Battery" (Ray, 4 barrels, mode 2), and area equipment "Medic3" and
// "Medic5" (regeneration levels 3 and 5, radius 4), "Triple" (Ray, 3
// barrels, mode 0), "NoBarrels" (value 26 of 0) and the missile "Still"
// (speed 0).
void LoadWeaponParameters(const std::map<std::string, Values>& changes = {});
ParamID Id(const char* name);

class CTestPlayer : public COwnerPlayer {
 public:
  explicit CTestPlayer(int32_t number) : m_nNumber(number) {}
  uint32_t GetClassID() const override { return 0x42; }
  int32_t GetPlayerNumber() const override { return m_nNumber; }
  uint16_t GetVisionAllyMask() const override { return static_cast<uint16_t>(1u << m_nNumber); }
  int32_t GetColorByte() const override { return m_nNumber; }
  bool IsUserPlayer() const override { return false; }
  int32_t m_nNumber;
};

// A flat 64 x 64 world at height 1000; with a hill, a ridge 1600 high across
// x = 20 cells.
std::unique_ptr<CWorld> MakeWorld(bool hill = false);
// A unit of the record for the player at (x, y) on the ground.
CUnit* Place(CWorld* world, const char* record, int32_t x, int32_t y, COwnerPlayer* player, uint8_t heading = 0);
// A cannon of the record mounted on the unit at slot 0 (the unit's list
// holds it).
CCannon* Mount(CUnit* unit, const char* weapon);
// A missile of the record at a point, made for the shooter.
CMissile* Shoot(CWorld* world, const char* record, const CPosition& at, CStoreable* shooter, uint8_t heading = 0,
                int8_t pitch = 0);
void Tick(CWorld* world, int32_t ticks = 1);

}  // namespace weapontest
