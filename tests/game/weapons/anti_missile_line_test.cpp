// The anti-missile weapon's search: a missile in the open within reach is
// met; a tank between the weapon and the missile blocks the line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "game/objects/game_services.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace weapontest {

namespace anti_missile_line_test {

// Both passes build the same scene on row 32, the guard at column 30 and the missile at column 25,
// 5 * 256 = 1280 units apart, so a different result can only come from the extra tank.
TEST(AntiMissileLine, AMissileInTheOpenIsMetAndATankBetweenBlocksIt) {
  const std::map<std::string, Values> records = {
      {"Homer", {{17, 0x600}}}, {"Ray", {{16, 9}}}, {"Triple", {{39, 20}}}};
  for (const bool blocker : {false, true}) {
    LoadWeaponParameters(records);
    CTestPlayer a{1}, b{2};
    auto world = MakeWorld();
    CUnit* guard = Place(world.get(), "Tank", 30 * 256, 32 * 256, &a);
    CCannon* cannon = Mount(guard, "Triple");
    ASSERT_NE(cannon, nullptr);
    CUnit* shooter = Place(world.get(), "Tank", 10 * 256, 32 * 256, &b);
    // Column 27 lies between the missile at 25 and the guard at 30.
    if (blocker) Place(world.get(), "Tank", 27 * 256, 32 * 256, &b);
    world->m_nTick = 1000;
    HeadlessServices::SetGameTick(1000);
    CMissile* m = Shoot(world.get(), "Homer", CPosition{25 * 256, 32 * 256, 1060}, shooter, 64, 0);
    m->SetSeenMaskForShot(world.get(), shooter, guard, guard->m_Pos);
    m->SetTarget(guard, 1);
    // Tells the two null cases apart: a search that returns null with 1 here had its line
    // obstructed, while plain null leaves 0.
    int32_t blocked = 0;
    const CMissile* met = cannon->AntiMissileSearch(&blocked);
    EXPECT_EQ(met, blocker ? nullptr : m) << "blocker " << blocker;
    EXPECT_EQ(blocked, blocker ? 1 : 0) << "blocker " << blocker;
    world.reset();
    // The tick is static state that outlives the world, so it goes back to 0 for the next pass and
    // later tests.
    HeadlessServices::SetGameTick(0);
  }
}

}  // namespace anti_missile_line_test

}  // namespace weapontest
