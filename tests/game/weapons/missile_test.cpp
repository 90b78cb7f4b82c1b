// Missiles: the flight kinds' tables, damage scaling and falloff, energy
// reflection, the pool and equipment levels.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/game_services.h"
#include "game/session/game.h"
#include "game/weapons/weapon_links.h"
#include "game/weapons/weapons.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace weapontest {

namespace missile_test {

struct Range {
  std::unique_ptr<CWorld> world;
  CTestPlayer a{1}, b{2};
  CUnit* shooter = nullptr;
  CUnit* target = nullptr;
  void Make(const std::map<std::string, Values>& changes = {}) {
    LoadWeaponParameters(changes);
    world = MakeWorld();
    shooter = Place(world.get(), "Tank", 10 * 256, 32 * 256, &a);
    target = Place(world.get(), "Tank", 30 * 256, 32 * 256, &b);
  }
  CPosition At(int32_t x, int32_t y, int32_t above) const {
    return CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(1000 + above)};
  }
};

}  // namespace missile_test

using missile_test::Range;

// A falling bomb made 100 above the ground drops 7, 14, 21, 28, then meets
// the ground in the fifth tick.
TEST(Missile, FallingBombDropsSevenMoreEachTick) {
  Range r;
  r.Make();
  CMissile* m = Shoot(r.world.get(), "Bomb", r.At(40 * 256, 40 * 256, 100), r.shooter);
  ASSERT_NE(m, nullptr);
  m->AddRef();
  m->SetTargetPoint(r.At(40 * 256, 40 * 256, 0), 0);
  std::vector<int32_t> drops;
  for (int i = 0; i < 4; ++i) {
    const int32_t z = m->m_Pos.z;
    EXPECT_EQ(m->Update(), 1);
    drops.push_back(z - m->m_Pos.z);
  }
  EXPECT_EQ(drops, (std::vector<int32_t>{7, 14, 21, 28}));
  EXPECT_EQ(m->Update(), 0);  // 35 more: the ground
  EXPECT_FALSE(m->m_nFlags & OBJ_LIVE);
  m->Release();
}

// Arc flight: a launch pitch within 3 of the pitch to the target flies
// straight; at 4 it flies an arc.
TEST(Missile, ArcOfAtMostThreeFliesStraight) {
  for (int8_t pitch : {-3, 0, 3, 4, -4, 20}) {
    Range r;
    r.Make();
    CMissile* m = Shoot(r.world.get(), "Lob", r.At(20 * 256, 20 * 256, 200), r.shooter, 64, pitch);
    m->SetTargetPoint(r.At(40 * 256, 20 * 256, 200), 1);
    const bool straight = pitch >= -3 && pitch <= 3;
    EXPECT_EQ((m->m_nMissileFlags & MISSILE_ALIGNED) != 0, straight) << int(pitch);
    EXPECT_EQ(m->m_nPitchRate == 0, straight) << int(pitch);
  }
}

// A guided missile gives up homing once its turns add up to more than 384.
TEST(Missile, GuidedMissileGivesUpBeyond384) {
  for (int32_t start : {358, 359}) {
    Range r;
    r.Make();
    CMissile* m = Shoot(r.world.get(), "Homer", r.At(20 * 256, 20 * 256, 300), r.shooter, 0, 0);
    m->SetTargetPoint(r.At(30 * 256, 19 * 256, 300), 1);  // to the right and a little behind
    ASSERT_EQ(m->m_nTurnRate, 26);
    m->m_nTurned = start;
    m->Update();
    EXPECT_EQ(m->m_nTurned, start + 26);
    EXPECT_EQ((m->m_nMissileFlags & MISSILE_HOMING_OFF) != 0, start + 26 > 384) << start;
  }
}

// A lured missile explodes within one and a half times its speed of the
// decoy, without touching it.
TEST(Missile, LuredMissileExplodesNearTheDecoy) {
  Range r;
  r.Make();
  CMissile* decoy = Shoot(r.world.get(), "Decoy", r.At(20 * 256 + 90, 20 * 256, 300), r.target, 64, 0);
  CMissile* m = Shoot(r.world.get(), "Homer", r.At(20 * 256, 20 * 256, 300), r.shooter, 64, 0);
  m->SetTarget(r.target, 1);
  m->AddRef();
  m->LureTo(decoy);
  EXPECT_TRUE(m->m_nMissileFlags & MISSILE_LURED);
  EXPECT_EQ(m->GetTarget(), decoy);
  EXPECT_EQ(m->Update(), 0);
  EXPECT_FALSE(m->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(decoy->m_nFlags & OBJ_LIVE);
  EXPECT_EQ(r.target->m_nHP, 1000);
  m->Release();
  // Straight and ballistic missiles are not lured.
  CMissile* shell = Shoot(r.world.get(), "Shell", r.At(20 * 256, 24 * 256, 300), r.shooter, 64, 0);
  shell->LureTo(decoy);
  EXPECT_FALSE(shell->m_nMissileFlags & MISSILE_LURED);
}

// The alert ticks a lurable and interceptable missile leaves belong to its
// world: another world, and the next game's, have had no alert yet.
TEST(Missile, AlertTicksBelongToTheWorld) {
  Range r;
  r.Make({{"Homer", {{17, 0x600}}}});
  auto other = MakeWorld();
  HeadlessServices::SetGameTick(1000);
  CMissile* m = Shoot(r.world.get(), "Homer", r.At(20 * 256, 20 * 256, 300), r.shooter, 64, 0);
  m->SetTargetPoint(r.At(30 * 256, 20 * 256, 300), 1);
  const CMissileAlerts* alerts = GetMissileAlerts(r.world.get());
  ASSERT_EQ(alerts, &r.world->m_MissileAlerts);
  EXPECT_EQ(alerts->nDecoyTick, 1000u);
  EXPECT_EQ(alerts->nBeamTick, 1000u);
  EXPECT_EQ(other->m_MissileAlerts.nDecoyTick, 0u);
  EXPECT_EQ(other->m_MissileAlerts.nBeamTick, 0u);
  // Only the kinds a missile's record names.
  HeadlessServices::SetGameTick(1100);
  CMissile* shell = Shoot(r.world.get(), "Shell", r.At(20 * 256, 24 * 256, 300), r.shooter, 64, 0);
  shell->SetTargetPoint(r.At(30 * 256, 24 * 256, 300), 1);
  EXPECT_EQ(alerts->nDecoyTick, 1000u);
  EXPECT_EQ(alerts->nBeamTick, 1000u);
  HeadlessServices::SetGameTick(0);
}

// Damage scaling: R(x) rounds a remainder above 50 up.
TEST(Missile, DamageScalesWithPower) {
  struct Row {
    int32_t damage, power, dealt;
  };
  for (const Row& row : {Row{100, 100, 100}, Row{100, 55, 55}, Row{7, 50, 3}, Row{7, 51, 4}, Row{100, 150, 100}}) {
    Range r;
    r.Make();
    CMissile* m = Shoot(r.world.get(), "Shell", r.At(29 * 256, 32 * 256, 50), r.shooter);
    m->Init(10 * 256, r.shooter, row.power, 3, 0, 0);
    m->m_Damage[0] = row.damage;
    int32_t shield = 0, flag = 0;
    m->ComputeDamage(r.target, r.target->m_Pos, nullptr, 100, 1, &shield, &flag);
    EXPECT_EQ(1000 - r.target->m_nHP, row.dealt) << row.damage << " at " << row.power;
  }
  EXPECT_EQ(RoundHundredth(150), 1);
  EXPECT_EQ(RoundHundredth(151), 2);
  EXPECT_EQ(RoundHundredth(-357), -3);
}

// An area hit of radius 8 cells deals half its value 4 cells away and
// nothing at 8; the struck object takes the full value.
TEST(Missile, AreaFalloffIsLinear) {
  struct Row {
    const char* name;
    int32_t cells;
    bool struck;
    int32_t dealt;
  };
  for (const Row& row : {Row{"half way", 4, false, 50}, Row{"edge", 8, false, 0}, Row{"struck", 4, true, 100}}) {
    Range r;
    r.Make();
    const CPosition point{static_cast<uint16_t>(r.target->m_Pos.x - row.cells * 256), r.target->m_Pos.y,
                          r.target->m_Pos.z};
    CMissile* m = Shoot(r.world.get(), "Blast", point, r.shooter);
    int32_t flag = 0;
    m->HitTarget(row.struck ? r.target : nullptr, point, 100, &flag);
    EXPECT_EQ(1000 - r.target->m_nHP, row.dealt) << row.name;
  }
}

// Energy reflection: value 3 of 40 against 50 points is reflected (damage
// halved, 10 points left); against 40 the points are used up.
TEST(Missile, ReflectionAgainstEnergyReflect) {
  struct Row {
    int32_t points;
    int32_t reflected, left, value3;
  };
  for (const Row& row : {Row{50, 1, 10, 20}, Row{40, 0, 0, 40}}) {
    Range r;
    r.Make();
    r.target->m_Reflect.nValue = r.target->m_Reflect.nMax = row.points;
    CMissile* m = Shoot(r.world.get(), "Shell", r.At(29 * 256, 32 * 256, 50), r.shooter, 64);
    m->SetTargetPoint(r.target->m_Pos, 1);
    m->m_Damage[3] = 40;
    EXPECT_EQ(m->TryReflect(r.target, r.target->m_Pos, m->m_Dir), row.reflected) << row.points;
    EXPECT_EQ(r.target->GetEnergyReflect(), row.left) << row.points;
    EXPECT_EQ(m->m_Damage[3], row.value3) << row.points;
  }
}

// The pool: the first missile is index 0 of the first block, the 257th
// opens a second block, and a full pool refuses new missiles.
TEST(Missile, PoolBlocksAndExhaustion) {
  LoadWeaponParameters();
  CObjectPool& pool = CMissile::Pool();
  CObjectPool::TrimAllPools();
  ASSERT_EQ(pool.GetLiveCount(), 0);  // no missile of another test is left
  ASSERT_EQ(pool.GetBlockCount(), 0);
  std::vector<CMissile*> made;
  for (int i = 0; i < 257; ++i) {
    made.push_back(AllocMissile(Id("Shell")));
    ASSERT_NE(made.back(), nullptr);
    if (i == 0) {
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(made[0]), pool.GetBlockMemory(0));
    }
    EXPECT_EQ(pool.GetBlockCount(), i < 256 ? 1 : 2) << i;
  }
  std::vector<void*> raw;
  while (void* record = pool.Alloc()) raw.push_back(record);
  EXPECT_EQ(pool.GetBlockCount(), CObjectPool::kMaxBlocks);
  EXPECT_EQ(AllocMissile(Id("Shell")), nullptr);
  for (void* record : raw) pool.Free(record);
  for (CMissile* m : made) m->Release();
  EXPECT_EQ(pool.GetLiveCount(), 0);
  CObjectPool::TrimAllPools();
}

// Two area equipment parts giving regeneration levels 3 and 5 leave an ally
// within reach with level 5.
TEST(Missile, EquipmentKeepsTheHighestLevel) {
  Range r;
  r.Make();
  CUnit* medic = Place(r.world.get(), "Tank", 12 * 256, 32 * 256, &r.a);
  ASSERT_NE(medic->CreateMountedPart(Id("Medic3"), 0), nullptr);
  ASSERT_NE(medic->CreateMountedPart(Id("Medic5"), 0), nullptr);
  EXPECT_EQ(CombineEquipmentLevel(3, 5), 5);
  EXPECT_EQ(CombineEquipmentLevel(5, 3), 5);
  medic->UpdateSight();
  EXPECT_EQ(r.shooter->GetHPRegenMultiplier(), 5);
  EXPECT_EQ(r.target->GetHPRegenMultiplier(), 1);  // an enemy gets nothing
}

}  // namespace weapontest

namespace weapontest {

namespace missile_test {

// Keeps what a hit passes on to the mind hit and to Kill.
class CHitProbe : public CActive {
 public:
  int32_t Hit(const CDamageRecord& record) override {
    pass[0] = record.nPass[0];
    pass[1] = record.nPass[1];
    return 0;
  }
  int32_t pass[2] = {-1, -1};
};

}  // namespace missile_test

// A hit hands on the missile's value 34 and whether it was a direct hit
// (deaths and pushes take their direction from it), whatever value 35 holds.
TEST(Missile, AHitPassesOnWhetherItWasDirect) {
  Range r;
  r.Make({{"Blast", {{34, 20}, {35, 7}}}});
  CMissile* m = Shoot(r.world.get(), "Blast", r.At(20 * 256, 32 * 256, 0), r.shooter);
  ASSERT_NE(m, nullptr);
  auto* probe = new missile_test::CHitProbe();
  for (int32_t direct : {1, 0}) {
    int32_t shield = 0, flag = 0;
    m->ComputeDamage(probe, m->m_Pos, nullptr, 100, direct, &shield, &flag);
    EXPECT_EQ(probe->pass[0], 20);
    EXPECT_EQ(probe->pass[1], direct);
  }
  probe->Release();
}

}  // namespace weapontest
