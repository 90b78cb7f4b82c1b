// Area equipment on real players: shadow and anti-shadow by side and
// movement, the players' equipment masks and their shift with the
// visibility pass, and the units held inside buildings.
#include <gtest/gtest.h>

#include "game/objects/object_creation.h"
#include "game/units/unit.h"
#include "game/weapons/mounted_part.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace area_equipment_test {

// The equipment of the record mounted on the owner (the test holds it).
CAreaEquipment* Fit(CActive* owner, const char* record, std::vector<CRefObject*>* held) {
  auto* part = dynamic_cast<CAreaEquipment*>(CreateObjectFromTemplate(Id(record), 0, 0));
  EXPECT_NE(part, nullptr) << record;
  if (!part) return nullptr;
  part->MountOn(owner, owner, 0);
  held->push_back(part);
  return part;
}

uint16_t Bit(int32_t n) { return static_cast<uint16_t>(1u << n); }

}  // namespace area_equipment_test

using area_equipment_test::Bit;
using area_equipment_test::Fit;

class AreaEquipmentTest : public BuildingsTest {
 public:
  // Players 1 and 3 are allied, 2 is their enemy, 0 is neutral to them.
  void SetUp() override {
    BuildingsTest::SetUp();
    for (int32_t n = 0; n <= 3; ++n) p[n] = AddPlayer(n);
    for (int32_t n : {1, 3}) {
      m_Slots[n]->m_dwAllyMask = Bit(1) | Bit(3);
      m_Slots[n]->m_dwEnemies = Bit(2);
      m_Slots[n]->m_dwNeutral = Bit(0);
    }
    m_Slots[2]->m_dwEnemies = Bit(1) | Bit(3);
  }
  CUnit* Tank(int32_t player, int32_t cx, int32_t cy) {
    CUnit* u = PlaceFullUnit(m_World.get(), p[player], Id("Tank"), cx, cy);
    EXPECT_NE(u, nullptr);
    m_Held.push_back(u);
    return u;
  }
  CPlayer* p[4] = {};
};

TEST_F(AreaEquipmentTest, ShadowHidesAlliedLandUnitsAndAntiShadowRevealsTheOthers) {
  CUnit* owner = Tank(1, 20, 20);
  CUnit* ally = Tank(3, 22, 20);
  CUnit* allyFlying = Tank(3, 21, 21);
  allyFlying->m_nMovementKind = MOVEMENT_HOVER;
  CUnit* enemy = Tank(2, 20, 23);
  CUnit* enemyFlying = Tank(2, 19, 19);
  enemyFlying->m_nMovementKind = MOVEMENT_HOVER;
  CUnit* neutral = Tank(0, 18, 20);
  CUnit* farEnemy = Tank(2, 26, 20);  // 6 cells: in a visited block, out of reach
  CAreaEquipment* aura = Fit(owner, "Aura", &m_Held);
  ASSERT_NE(aura, nullptr);

  // Switched off, it changes nothing, not even the players' masks.
  aura->m_nActive = 0;
  aura->ApplyEffects();
  for (int32_t n = 0; n <= 3; ++n) EXPECT_EQ(p[n]->m_nSignalA | p[n]->m_nSignalB, 0) << n;
  EXPECT_EQ(owner->m_nCloak | ally->m_nCloak | enemy->m_nDetector, 0);

  aura->m_nActive = 1;
  aura->ApplyEffects();
  const uint16_t allies = Bit(1) | Bit(3);
  const uint16_t hiddenFrom = static_cast<uint16_t>(~allies & 0x7FFF);
  EXPECT_EQ(owner->m_nCloak, hiddenFrom);
  EXPECT_EQ(ally->m_nCloak, hiddenFrom);
  EXPECT_EQ(allyFlying->m_nCloak, 0);
  EXPECT_EQ(enemy->m_nDetector, allies);
  EXPECT_EQ(neutral->m_nDetector, allies);
  EXPECT_EQ(enemyFlying->m_nDetector, 0);
  EXPECT_EQ(farEnemy->m_nDetector, 0);
  EXPECT_EQ(enemy->m_nCloak | neutral->m_nCloak, 0);
  EXPECT_TRUE(ally->IsCloakedFrom(Bit(2)));
  EXPECT_FALSE(ally->IsCloakedFrom(Bit(1)));
  for (int32_t n = 0; n <= 3; ++n) {
    EXPECT_EQ(p[n]->m_nSignalA, allies) << n;
    EXPECT_EQ(p[n]->m_nSignalB, allies) << n;
  }

  // The world's visibility pass moves both to the previous period; the
  // masks still count until the pass after.
  m_World->BeginVisibilityUpdates();
  EXPECT_EQ(ally->m_nCloak, 0);
  EXPECT_EQ(ally->m_nPrevCloak, hiddenFrom);
  EXPECT_TRUE(ally->IsCloakedFrom(Bit(2)));
  EXPECT_EQ(p[2]->m_nSignalA, 0);
  EXPECT_EQ(p[2]->m_nSignalPrevA, allies);
  ASSERT_NE(CBuilding::s_OwnerDetection, nullptr);
  EXPECT_EQ(CBuilding::s_OwnerDetection(p[2]), allies);
  m_World->BeginVisibilityUpdates();
  EXPECT_FALSE(ally->IsCloakedFrom(Bit(2)));
  EXPECT_EQ(CBuilding::s_OwnerDetection(p[2]), 0);
}

TEST_F(AreaEquipmentTest, UnitsInsideBuildingsTakeTheEffectsOfTheirBuildingsSide) {
  CUnit* owner = Tank(1, 20, 20);
  CBuilding* own = Place("Bunker", p[1], 22, 20);
  CBuilding* foe = Place("Bunker", p[2], 20, 22);
  CBuilding* empty = Place("Bunker", p[3], 18, 20);
  CBuilding* far = Place("Bunker", p[3], 26, 20);
  CTestTrooper* inOwn = Trooper(p[1]);
  CTestTrooper* inFoe = Trooper(p[2]);
  CTestTrooper* inFar = Trooper(p[3]);
  own->PutInside(inOwn, 0);
  foe->PutInside(inFoe, 0);
  far->PutInside(inFar, 0);
  CAreaEquipment* field = Fit(owner, "Field", &m_Held);
  ASSERT_NE(field, nullptr);
  field->ApplyEffects();
  EXPECT_EQ(inOwn->GetHPRegenMultiplier(), 4);
  EXPECT_FALSE(inOwn->HasEffect(EFFECT_ORDERS_BLOCKED));
  EXPECT_TRUE(inFoe->HasEffect(EFFECT_ORDERS_BLOCKED));
  EXPECT_EQ(inFoe->GetHPRegenMultiplier(), 1);
  EXPECT_EQ(inFar->GetHPRegenMultiplier(), 1);
  // The buildings themselves get none of these.
  for (CBuilding* b : {own, foe, empty}) {
    EXPECT_EQ(b->GetHPRegenMultiplier(), 1);
    EXPECT_FALSE(b->HasEffect(EFFECT_ORDERS_BLOCKED));
  }
}

TEST_F(AreaEquipmentTest, WithoutARadiusABuildingGetsOnlyDisperseAndItsUnitsTheRest) {
  CBuilding* bunker = Place("Bunker", p[1], 20, 20);
  CTestTrooper* inside = Trooper(p[1]);
  bunker->PutInside(inside, 0);
  CAreaEquipment* kit = Fit(bunker, "Kit", &m_Held);
  ASSERT_NE(kit, nullptr);
  kit->ApplyEffects();
  EXPECT_TRUE(bunker->HasEffect(EFFECT_DAMAGE_REDUCTION));
  EXPECT_EQ(bunker->GetHPRegenMultiplier(), 1);
  EXPECT_EQ(inside->GetHPRegenMultiplier(), 3);
  EXPECT_TRUE(inside->HasEffect(EFFECT_DAMAGE_REDUCTION));
  // On a unit the same kit regenerates the unit itself.
  CUnit* tank = Tank(1, 30, 30);
  CAreaEquipment* own = Fit(tank, "Kit", &m_Held);
  ASSERT_NE(own, nullptr);
  own->ApplyEffects();
  EXPECT_EQ(tank->GetHPRegenMultiplier(), 3);
}

}  // namespace buildtest
