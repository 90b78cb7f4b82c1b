// Cannons: turning and elevating, the aim over hills, barrels by fire mode,
// ammunition, and two enemy tanks fighting it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/ai/ai_commander.h"
#include "game/objects/object_creation.h"
#include "game/players/object_template.h"
#include "game/weapons/weapon_queries.h"
#include "game/weapons/weapons.h"
#include "game/weapons/weapon_links.h"
#include "tests/game/weapons/weapons_test_util.h"

namespace weapontest {

namespace cannon_test {

struct Duel {
  std::unique_ptr<CWorld> world;
  CTestPlayer a{1}, b{2};
  CUnit* tank = nullptr;
  CCannon* gun = nullptr;
  void Make(const char* chassis = "Tank", const char* weapon = "Gun", bool hill = false) {
    LoadWeaponParameters();
    world = MakeWorld(hill);
    tank = Place(world.get(), chassis, 15 * 256 + 128, 32 * 256 + 128, &a);
    gun = Mount(tank, weapon);
    ASSERT_NE(gun, nullptr);
  }
  uint8_t Current() const { return static_cast<uint8_t>(tank->m_Dir.heading + gun->m_nDirection); }
};

}  // namespace cannon_test

using cannon_test::Duel;

// A full-circle turret 10 steps left of its target with turning speed 4.
TEST(Cannon, FullCircleTurretTurnsFourFourThenTwo) {
  Duel d;
  d.Make();
  ASSERT_TRUE(d.gun->m_nCannonFlags & CANNON_FULL_CIRCLE);
  std::vector<int32_t> steps, done;
  for (int i = 0; i < 3; ++i) {
    const int32_t before = d.gun->m_nYaw;
    done.push_back(d.gun->TurnYaw(d.Current(), 10));
    steps.push_back(d.gun->m_nYaw - before);
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{4, 4, 2}));
  EXPECT_EQ(done, (std::vector<int32_t>{0, 0, 1}));
}

// A mount limited to -20..20: the turret stops at the limit and reports
// pointed only when its last step's overshoot is within the tolerance (4).
TEST(Cannon, LimitedArcStopsAtItsLimit) {
  struct Row {
    const char* name;
    uint8_t wanted;
    int32_t pointed;
  };
  for (const Row& row : {Row{"far outside", 60, 0}, Row{"just outside", 26, 1}}) {
    Duel d;
    d.Make("Turret");
    ASSERT_FALSE(d.gun->m_nCannonFlags & CANNON_FULL_CIRCLE) << row.name;
    int32_t last = 0;
    for (int i = 0; i < 10; ++i) last = d.gun->TurnYaw(d.Current(), row.wanted);
    EXPECT_EQ(d.gun->m_nYaw, 20) << row.name;
    EXPECT_EQ(last, row.pointed) << row.name;
  }
}

// A kind-2 weapon whose straight line a ridge blocks aims through its arc
// (aim 5, line 2) and raises its elevation to value 31.
TEST(Cannon, ArcOverAHillAimsAtFive) {
  Duel d;
  d.Make("Tank", "Mortar", true);
  CUnit* target = Place(d.world.get(), "Tank", 25 * 256 + 128, 32 * 256 + 128, &d.b);
  CPosition muzzle;
  d.gun->GetMuzzleReference(&muzzle);
  CPosition top;
  weapon_links::TopPosition(target, &top);
  EXPECT_EQ(d.gun->StraightLine(target, top, muzzle, 1), 0);  // the ridge is in the way
  int32_t line = -1;
  EXPECT_EQ(d.gun->Aim(target, top, 1, &line), AIM_READY);
  EXPECT_EQ(line, 2);
  d.gun->m_nLineOfFire = line;
  int32_t pointed = 0;
  for (int i = 0; i < 20 && !pointed; ++i) pointed = d.gun->TurnTowards(top);
  EXPECT_EQ(pointed, 1);
  EXPECT_EQ(d.gun->m_nElevation, 40);
  // Without the ridge the straight line is clear.
  Duel flat;
  flat.Make("Tank", "Mortar", false);
  CUnit* open = Place(flat.world.get(), "Tank", 25 * 256 + 128, 32 * 256 + 128, &flat.b);
  EXPECT_EQ(flat.gun->CanHitTarget(open, 1), AIM_READY);
  EXPECT_EQ(flat.gun->m_nAimCacheLineOfFire, 1);
}

// Barrels in fire-mode order: mode 0 in turn, mode 1 half the barrels
// alternately, mode 2 all of them.
TEST(Cannon, BarrelsFollowTheFireMode) {
  struct Row {
    const char* weapon;
    std::vector<std::vector<int32_t>> salvos;
  };
  for (const Row& row : {Row{"Triple", {{0}, {1}, {2}, {0}}}, Row{"Twin", {{0, 1}, {2, 3}, {0, 1}}},
                         Row{"Battery", {{0, 1, 2, 3}, {0, 1, 2, 3}}}}) {
    Duel d;
    d.Make("Tank", row.weapon);
    CUnit* target = Place(d.world.get(), "Tank", 20 * 256, 32 * 256 + 128, &d.b);
    for (size_t s = 0; s < row.salvos.size(); ++s) {
      ASSERT_EQ(d.gun->FireMissile(target, target->m_Pos, CDirection{}, 0), 1) << row.weapon;
      std::vector<int32_t> barrels(d.gun->m_TrackedBarrels.begin(), d.gun->m_TrackedBarrels.end());
      EXPECT_EQ(barrels, row.salvos[s]) << row.weapon << " salvo " << s;
      d.gun->ClearTrackedMissiles();
    }
  }
}

// Divisors from the records: no barrels fires from barrel 0; a missile
// without speed still aims and flies nowhere.
TEST(Cannon, ZeroBarrelsAndZeroSpeedAreSafe) {
  Duel d;
  d.Make("Tank", "NoBarrels");
  CUnit* target = Place(d.world.get(), "Tank", 20 * 256, 32 * 256 + 128, &d.b);
  EXPECT_EQ(d.gun->GetSalvoSize(), 1);
  EXPECT_EQ(d.gun->FireMissile(target, target->m_Pos, CDirection{}, 0), 1);
  EXPECT_EQ(d.gun->m_nBarrelCounter, 0);
  d.gun->m_nMissileId = Id("Still");
  int32_t line = 0;
  d.gun->Aim(target, target->m_Pos, 1, &line);  // terminates
  CMissile* m = Shoot(d.world.get(), "Still", d.tank->m_Pos, d.tank);
  ASSERT_NE(m, nullptr);
  m->SetTarget(target, 0);
  Tick(d.world.get(), 2);
}

// Ammunition: a salvo needs a salvo's rounds; a weapon that regains is never
// out of ammunition.
TEST(Cannon, AmmunitionRegainAndRefill) {
  Duel d;
  d.Make();
  CUnit* target = Place(d.world.get(), "Tank", 20 * 256, 32 * 256 + 128, &d.b);
  d.gun->m_nAmmo = 0;
  EXPECT_TRUE(d.gun->IsOutOfAmmo());
  EXPECT_EQ(d.gun->SetTarget(target, -1, 0, 0), 0);
  EXPECT_EQ(d.tank->RefillAmmo2(), 1);  // the non-regaining weapons
  EXPECT_EQ(d.gun->GetAmmo(), 30);
  int32_t capacity = 0;
  EXPECT_EQ(d.tank->GetAmmo(&capacity), 30);
  EXPECT_EQ(capacity, 30);
  EXPECT_EQ(d.tank->GetFirstCannon(), d.gun);
  EXPECT_EQ(d.tank->CanAttack(target), 1);
  EXPECT_EQ(d.gun->SetTarget(target, 1, 0, 0), 1);
  EXPECT_EQ(d.gun->SetTarget(d.tank, 1, 0, 0), 0);  // never its own owner
  d.tank->ResetWeapons();
  EXPECT_EQ(d.gun->m_pTarget, nullptr);
}

// Two tanks of enemy players within reach find each other, fire, and the
// one with the weaker gun is destroyed.
TEST(Cannon, TwoEnemyTanksFightUntilOneIsDestroyed) {
  LoadWeaponParameters({{"Shell", {{18, 150}}}});
  auto world = MakeWorld();
  CTestPlayer a(1), b(2);
  CUnit* strong = Place(world.get(), "Tank", 20 * 256, 20 * 256, &a);
  CUnit* weak = Place(world.get(), "Tank", 26 * 256, 20 * 256, &b);
  ASSERT_NE(Mount(strong, "Gun"), nullptr);
  ASSERT_NE(Mount(strong, "Gun"), nullptr);
  ASSERT_NE(Mount(weak, "Gun"), nullptr);
  strong->AddRef();
  weak->AddRef();
  const int64_t shots = GetWeaponStatistics().nShots;
  for (int i = 0; i < 600 && (weak->m_nFlags & OBJ_LIVE); ++i) Tick(world.get());
  EXPECT_FALSE(weak->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(strong->m_nFlags & OBJ_LIVE);
  EXPECT_LT(strong->m_nHP, 1000);  // it was hit too
  EXPECT_GT(GetWeaponStatistics().nShots, shots);
  weak->Release();
  strong->Release();
}

// The owner's weapon questions and operations over its weapons and their
// sub-parts: the special weapon found as a sub-part, targets cancelled and
// ground points cleared, the regain step, the panel's two effect tests and
// the range equipment.
TEST(Cannon, OwnerOperationsReachWeaponsAndSubParts) {
  LoadWeaponParameters({{"Gun", {{21, 2}}},
                        {"Mortar", {{19, 9 << 16}}},  // fires decoys (table 9)
                        {"Medic3", {{17, 0x4}, {19, 7}}}});
  auto world = MakeWorld();
  CTestPlayer a{1}, b{2};
  CUnit* tank = Place(world.get(), "Tank", 15 * 256 + 128, 32 * 256 + 128, &a);
  CUnit* target = Place(world.get(), "Tank", 20 * 256, 32 * 256 + 128, &b);
  CCannon* gun = Mount(tank, "Gun");
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(GetFirstSpecialWeapon(tank), nullptr);
  CGameObject* decoy = CreateObjectFromTemplate(Id("Mortar"), 0, 0);
  GetActiveWeaponHooks().mountPart(tank, decoy, -1);  // on the weapon of slot 0
  decoy->Release();
  EXPECT_EQ(GetFirstSpecialWeapon(tank), decoy);

  // Ground points are cleared, an object target stays; the cancel drops it.
  ASSERT_EQ(gun->SetTargetPoint(CPosition{20 * 256, 30 * 256, 1000}, 1), 1);
  ClearWeaponTargetPoints(tank);
  EXPECT_EQ(gun->m_TargetPoint.x, 0);
  ASSERT_EQ(gun->SetTarget(target, 1, 0, 0), 1);
  ClearWeaponTargetPoints(tank);
  EXPECT_EQ(gun->m_pTarget, target);
  CancelWeaponTargets(tank);
  EXPECT_EQ(gun->m_pTarget, nullptr);

  // The gun regains a round every third step (period 2).
  gun->m_nAmmo = 0, gun->m_nAmmoRegenTimer = 0;
  std::vector<int32_t> ammo;
  for (int32_t i = 0; i < 4; ++i) ReloadWeapons(tank), ammo.push_back(gun->GetAmmo());
  EXPECT_EQ(ammo, (std::vector<int32_t>{1, 1, 1, 2}));

  EXPECT_EQ(IsDamageReductionShown(tank), 0);
  EXPECT_EQ(IsWeaponModifierShown(tank), 0);
  tank->m_Effects[0] |= EFFECT_DAMAGE_REDUCTION | EFFECT_WEAPON_MODIFIER;
  EXPECT_EQ(IsDamageReductionShown(tank), 1);
  EXPECT_EQ(IsWeaponModifierShown(tank), 1);
  tank->m_Effects[0] = 0;

  int32_t range = -1;
  EXPECT_EQ(FindRangeEquipment(tank, &range), -1);
  EXPECT_EQ(range, 0);
  CGameObject* radar = CreateObjectFromTemplate(Id("Medic3"), 0, 0);
  tank->AttachPart(radar);
  radar->Release();
  EXPECT_EQ(FindRangeEquipment(tank, &range), 1);
  EXPECT_EQ(range, 7);
}

// Passive equipment counts towards its owner's values on a slot of its own
// and carried by a weapon alike.
TEST(Cannon, EquipmentCarriedByAWeaponCountsTowardsTheOwner) {
  LoadWeaponParameters({{"Medic5", {{0, static_cast<int32_t>(CLASS_EQUIPMENT49)}, {20, 30}, {23, 50}}}});
  auto world = MakeWorld();
  CTestPlayer a{1};
  CUnit* tank = Place(world.get(), "Tank", 15 * 256 + 128, 32 * 256 + 128, &a);
  ASSERT_NE(Mount(tank, "Gun"), nullptr);
  const int32_t armour = tank->m_nArmour[0], shield = tank->m_Shield.nMax;
  CGameObject* plate = CreateObjectFromTemplate(Id("Medic5"), 0, 0);
  ASSERT_NE(plate, nullptr);
  GetActiveWeaponHooks().mountPart(tank, plate, -1);  // on the weapon of slot 0
  plate->Release();
  EXPECT_EQ(tank->m_nArmour[0], std::min(armour + 30, 100));
  EXPECT_EQ(tank->m_Shield.nMax, shield + 50);
  tank->UpdateParameters();  // a recount counts it once
  EXPECT_EQ(tank->m_Shield.nMax, shield + 50);
}

// A computer player's unit armed only with a decoy launcher counts that
// launcher as its weapon.
TEST(Cannon, TheComputerPlayerTakesASpecialWeaponWhenThereIsNoOther) {
  LoadWeaponParameters({{"Mortar", {{19, 9 << 16}}}});  // fires decoys (table 9)
  auto world = MakeWorld();
  CTestPlayer a{1};
  CUnit* tank = Place(world.get(), "Tank", 15 * 256 + 128, 32 * 256 + 128, &a);
  EXPECT_EQ(CAIPlatoonCommander::GetUsableWeapon(tank, false), nullptr);
  CCannon* decoy = Mount(tank, "Mortar");
  ASSERT_NE(decoy, nullptr);
  EXPECT_EQ(tank->GetFirstCannon(), nullptr);
  EXPECT_EQ(CAIPlatoonCommander::GetUsableWeapon(tank, false), decoy);
}

// A design made from a unit (an agent's list, a click comparing designs,
// a unit's price) takes its mounted weapon and what the weapon carries.
TEST(Cannon, ADesignMadeFromAUnitTakesItsPartsAndSubParts) {
  Duel d;
  d.Make();
  CObjectTemplate design;
  design.SetFromObject(d.tank);
  EXPECT_EQ(design.m_Slots[0][0], Id("Gun"));
  EXPECT_EQ(design.m_Slots[0][1], 0u);
  CGameObject* medic = CreateObjectFromTemplate(Id("Medic3"), 0, 0);
  ASSERT_NE(medic, nullptr);
  GetActiveWeaponHooks().mountPart(d.tank, medic, -1);  // on slot 0's weapon
  CRefObject::Release(&medic);
  design.SetFromObject(d.tank);
  EXPECT_EQ(design.m_Slots[0][0], Id("Gun"));
  EXPECT_EQ(design.m_Slots[0][1], Id("Medic3"));
  for (int32_t i = 1; i < CObjectTemplate::kSlots; ++i) EXPECT_EQ(design.m_Slots[i][0], 0u) << i;
  CObjectTemplate bare;
  bare.SetFromPlayer(d.tank->m_nParamID, nullptr);
  EXPECT_FALSE(design.Equals(bare)) << "the weapon makes it another design than the bare chassis";
}

}  // namespace weapontest
