// Muzzles from the models' mount points: the weapon's mount on its carrier,
// its barrel points turned by its turn, elevation and the owner's heading,
// and the old stand-in for models without the points.
#include <gtest/gtest.h>

#include "game/weapons/weapons.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace weapontest {

namespace muzzle_test {

CModelMountPoint Point(int16_t x, int16_t y, int16_t z, int32_t direction = 0) {
  return {x, y, z, 0, direction, -128, 128};
}

// A hull with "CANNON1" 60 ahead and 80 up, turned 32 steps; a gun with two
// barrels ("BULLET1", "BULLET2") 200 ahead of its pivot and 20 up.
const CModelDesc& Hull() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.nHeight = 120;
    d.mountPoints[0] = Point(0, 60, 80, 32);
    d.mountMask = 1;
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}
const CModelDesc& Barrels() {
  static const CModelDesc m = [] {
    CModelDesc d;
    d.mountPoints[12] = Point(0, 200, 20);
    d.mountPoints[13] = Point(40, 200, 20);
    d.mountMask = uint64_t(3) << 12;
    BuildModelPatterns(&d);
    return d;
  }();
  return m;
}

}  // namespace muzzle_test

TEST(Muzzle, ShotsLeaveTheBarrelPointsTurnedWithTheWeaponAndItsOwner) {
  LoadWeaponParameters();
  HeadlessServices::AddModel("Tank.msh", &muzzle_test::Hull());
  HeadlessServices::AddModel("Gun.msh", &muzzle_test::Barrels());
  auto world = MakeWorld(false);
  CTestPlayer player{1};
  const int32_t x = 30 * 256 + 128, y = 30 * 256 + 128;
  struct Row {
    const char* name;
    uint8_t heading, yaw;
    int8_t elevation;
    int32_t barrel;
    int32_t dx, dy, dz;  // from the owner's position
  };
  const Row rows[] = {
      {"at rest", 0, 0, 0, 0, 0, 260, 100},
      {"second barrel", 0, 0, 0, 1, 40, 260, 100},
      {"owner turned a quarter", 64, 0, 0, 1, 260, -40, 100},
      {"weapon turned a quarter", 0, 64, 0, 0, 200, 60, 100},
      // 45 degrees up: (200, 20) turns to (trunc(180 x 0.7071068), trunc(220 x 0.7071068)).
      {"barrel raised", 0, 0, 32, 0, 0, 60 + 127, 80 + 155},
      {"barrel the model lacks", 0, 0, 0, 7, 0, 0, 0},
  };
  for (const Row& r : rows) {
    CUnit* tank = Place(world.get(), "Tank", x, y, &player, r.heading);
    CCannon* gun = Mount(tank, "Gun");
    ASSERT_NE(gun, nullptr) << r.name;
    // The part turns relative to the mount point's own direction.
    EXPECT_EQ(gun->m_nMountDirection, 32) << r.name;
    gun->SetYaw(r.yaw);
    gun->SetElevation(r.elevation);
    CPosition launch;
    gun->GetLaunchPoint(r.barrel, &launch);
    if (r.barrel == 7) {
      // "BULLET8" is absent: the shot leaves from the muzzle reference.
      CPosition reference;
      gun->GetMuzzleReference(&reference);
      EXPECT_EQ(launch, reference) << r.name;
    } else {
      EXPECT_EQ(int32_t(launch.x) - x, r.dx) << r.name;
      EXPECT_EQ(int32_t(launch.y) - y, r.dy) << r.name;
      EXPECT_EQ(int32_t(launch.z) - tank->m_Pos.z, r.dz) << r.name;
    }
    tank->Remove(1);
  }
}

// The aim is measured from the mount point turned with the owner, raised by
// the first barrel's height; a hull without the mount point keeps the
// stand-in: the owner's position at the top of its model.
TEST(Muzzle, TheReferenceIsTheMountPointOrTheTopOfTheOwner) {
  LoadWeaponParameters();
  HeadlessServices::AddModel("Tank.msh", &muzzle_test::Hull());
  HeadlessServices::AddModel("Gun.msh", &muzzle_test::Barrels());
  auto world = MakeWorld(false);
  CTestPlayer player{1};
  const int32_t x = 30 * 256 + 128, y = 30 * 256 + 128;
  CUnit* tank = Place(world.get(), "Tank", x, y, &player, 128);
  CCannon* gun = Mount(tank, "Gun");
  ASSERT_NE(gun, nullptr);
  CPosition reference;
  gun->GetMuzzleReference(&reference);
  EXPECT_EQ(int32_t(reference.x) - x, 0);
  EXPECT_EQ(int32_t(reference.y) - y, -60);
  EXPECT_EQ(int32_t(reference.z) - tank->m_Pos.z, 100);
  tank->Remove(1);

  CModelDesc bare;
  bare.nHeight = 120;
  BuildModelPatterns(&bare);
  HeadlessServices::AddModel("Tank.msh", &bare);
  tank = Place(world.get(), "Tank", x, y, &player, 128);
  gun = Mount(tank, "Gun");
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(gun->m_nMountDirection, 0);
  CPosition launch;
  gun->GetMuzzleReference(&reference);
  gun->GetLaunchPoint(0, &launch);
  EXPECT_EQ(reference, launch);
  EXPECT_EQ(int32_t(reference.x), x);
  EXPECT_EQ(int32_t(reference.y), y);
  EXPECT_EQ(int32_t(reference.z) - tank->m_Pos.z, tank->ModelHeight());
  tank->Remove(1);
}

}  // namespace weapontest
