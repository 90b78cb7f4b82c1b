// A building with a mounted gun fires on an enemy tank through the weapons
// code: the operational step of the building lets its parts aim and fire.
#include <gtest/gtest.h>

#include "game/buildings/building.h"
#include "game/objects/object_factory.h"
#include "game/weapons/weapons.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace building_fire_test {

using weapontest::CTestPlayer;

// The object comes from the class factory, gets its record and owner, then full hit points, and
// only then its place on the map. The caller keeps a reference and must release it; a failed
// creation returns null.
CBuilding* Tower(CWorld* world, COwnerPlayer* owner, int32_t x, int32_t y) {
  auto* b = dynamic_cast<CBuilding*>(CreateObjectByClassID(CLASS_BUILDING));
  EXPECT_NE(b, nullptr);
  if (!b) return nullptr;
  b->SetTemplate(weapontest::Id("Turret"));
  b->InitForPlayer(nullptr, owner);
  b->m_nHP = b->GetMaxHP();
  b->CreatePosition(world, CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 1000}, CDirection(), 0, 0,
                    0);
  return b;
}

TEST(BuildingFire, WallCannonShootsAnEnemyTankUntilItIsDestroyed) {
  weapontest::LoadWeaponParameters({{"Turret", {{0, static_cast<int32_t>(CLASS_BUILDING)}, {67, 16}}},
                                     {"Shell", {{18, 150}}}});
  RegisterBuildingClass();
  auto world = weapontest::MakeWorld();
  CTestPlayer own(1), enemy(2);
  CBuilding* tower = Tower(world.get(), &own, 20 * 256, 20 * 256);
  ASSERT_NE(tower, nullptr);
  ASSERT_EQ(tower->GetBuildingKind(), 16);
  ASSERT_NE(tower->CreateMountedPart(weapontest::Id("Gun"), 0), nullptr);
  // The tank stands 6 cells from the tower along y: (26 - 20) * 256 = 1536 units.
  CUnit* tank = weapontest::Place(world.get(), "Tank", 20 * 256, 26 * 256, &enemy);
  // The extra reference keeps the tank readable after its destruction, since the loop and the
  // checks still read its flags.
  tank->AddRef();
  const int64_t shots = GetWeaponStatistics().nShots;
  // Ends as soon as the tank is no longer live; the limit of 900 ticks makes a tower that never
  // fires fail the test instead of hanging it.
  for (int32_t i = 0; i < 900 && (tank->m_nFlags & OBJ_LIVE); ++i) weapontest::Tick(world.get());
  EXPECT_GT(GetWeaponStatistics().nShots, shots);
  EXPECT_FALSE(tank->m_nFlags & OBJ_LIVE);
  // Switched off, a building's weapons hold fire.
  tower->m_bPowerOn = 0;
  weapontest::Tick(world.get(), 60);  // shells still flying land
  CUnit* second = weapontest::Place(world.get(), "Tank", 21 * 256, 27 * 256, &enemy);
  second->AddRef();
  const int32_t hp = second->m_nHP;
  // Counted after the 60 tick wait, so only shots fired with the power off could change it.
  const int64_t before = GetWeaponStatistics().nShots;
  weapontest::Tick(world.get(), 120);
  EXPECT_EQ(GetWeaponStatistics().nShots, before);
  EXPECT_EQ(second->m_nHP, hp);
  // Without this, a tank that started with no hit points would pass the comparison above.
  EXPECT_GT(hp, 0);
  second->Release();
  tank->Release();
  tower->Remove(1);
  tower->Release();
}

}  // namespace building_fire_test
