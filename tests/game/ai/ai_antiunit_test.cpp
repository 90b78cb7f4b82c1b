// The computer player's answers to enemy objects: kill-time estimates, the
// relation table with its selection, the weapon choice for a holder's slots
// and weapon research against an enemy; and the types a brain learns when
// it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "game/ai/ai_chains.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/ai/ai_types.h"
#include "game/objects/weapon_kinds.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/cannon.h"
#include "game/weapons/weapons.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/ai/ai_test_util.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace ai_antiunit_test {

class AIAntiUnitTest : public aitest::AITest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    InstallAIPlayers();
    // A land tank with two free weapon slots, two ground guns (the second,
    // which needs Armour, fires faster) and their missile.
    Set("Tank", {{7, 200}, {67, 1}, {68, 1}});
    Set("Gun", {{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {22, 100}, {24, 10}, {29, 5}});
    Set("Gun2", {{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {22, 100}, {24, 4}, {29, 5}});
    Set("Rocket", {{16, 1}, {18, 50}});
  }
  static void Set(const char* name, const std::map<int32_t, int32_t>& values) { SetValues(name, values); }
  CTestUnit* Enemy(CPlayer* p, const char* record) {
    CTestUnit* u = AddUnit(p, 20, 20);
    u->m_nParamID = Id(record);
    u->m_pRecord = GetParamRecord(u->m_nParamID);
    u->m_nHP = 200;
    return u;
  }
};

}  // namespace ai_antiunit_test

using ai_antiunit_test::AIAntiUnitTest;

TEST_F(AIAntiUnitTest, KillTicksFollowLayerSalvoAreaAndInterval) {
  CPlayer* p = AddPlayer(1);
  CTestUnit* tank = Enemy(p, "Tank");
  // 200 hit points, 50 a hit: 5 hits.
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> gun, missile;
    int32_t ticks;
  } cases[] = {
      {"a hit every 10 ticks", {}, {}, 50},
      {"no interval counts as one tick", {{24, 0}}, {}, 5},
      {"an area missile needs 7/10 of the hits", {}, {{26, 3}}, 30},
      {"air-only weapon against a ground target", {{17, 2}}, {}, kAINoKillTicks},
      {"special missile kind", {}, {{16, 8}}, kAINoKillTicks},
      {"no missile record", {{19, 0}}, {}, kAINoKillTicks},
  };
  for (const Case& c : cases) {
    std::map<int32_t, int32_t> gun{{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {22, 100}, {24, 10}};
    for (const auto& [k, v] : c.gun) gun[k] = v;
    std::map<int32_t, int32_t> missile{{16, 1}, {18, 50}, {26, 0}};
    for (const auto& [k, v] : c.missile) missile[k] = v;
    Set("Gun", gun);
    Set("Rocket", missile);
    EXPECT_EQ(AIKillTicks(tank, Id("Gun")), c.ticks) << c.what;
  }
  Set("Gun", {{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {24, 10}});
  Set("Rocket", {{16, 1}, {26, 0}});
  // A unit that does not drive on land is an air target: a ground gun cannot
  // hurt it, and a chassis record is estimated the same way.
  Set("Scout", {{68, 2}, {7, 200}});
  EXPECT_EQ(AIKillTicks(Enemy(p, "Scout"), Id("Gun")), kAINoKillTicks);
  EXPECT_EQ(AIDesignKillTicks(Id("Tank"), Id("Gun")), 50);
  EXPECT_EQ(AIDesignKillTicks(Id("Scout"), Id("Gun")), kAINoKillTicks);
  EXPECT_EQ(AIKillTicks(nullptr, Id("Gun")), kAINoKillTicks);
}

// The layer of a unit: it drives by its record's bits and those its
// equipment adds, and off the map it counts as on the ground when its record
// says it fires only landed.
TEST_F(AIAntiUnitTest, AUnitsLayerFollowsItsEquipmentAndItsLandingToFire) {
  Set("Gun", {{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {24, 10}});
  Set("Rocket", {{16, 1}, {18, 50}});
  struct Case {
    const char* what;
    int32_t record;
    uint32_t equipment;
    int32_t ticks;
  } cases[] = {
      {"a hover unit is an air target", ABILITY_HOVER, 0, kAINoKillTicks},
      {"wheels of its equipment put it on the ground", ABILITY_HOVER, ABILITY_GROUND, 50},
      {"off the map, landing to fire", ABILITY_HOVER | ABILITY_LANDS_TO_FIRE, 0, 50},
      {"equipment landing to fire is not the record's", ABILITY_HOVER, ABILITY_LANDS_TO_FIRE, kAINoKillTicks},
  };
  for (const Case& c : cases) {
    Set("Scout", {{7, 200}, {68, c.record}});
    auto* u = new CUnit();
    m_Objects.push_back(u);
    u->SetTemplate(Id("Scout"));
    u->m_nFlags |= OBJ_LIVE;
    u->m_nHP = 200;
    u->m_nEquipmentAbilities = c.equipment;
    ASSERT_EQ(u->IsOnGround(), 1) << c.what;
    EXPECT_EQ(AIKillTicks(u, Id("Gun")), c.ticks) << c.what;
  }
}

// A lurable missile gives up against a target whose first special weapon is
// a decoy launcher, also when it sits on one of the target's weapons.
TEST_F(AIAntiUnitTest, ALurableMissileGivesUpOnlyAgainstADecoyLauncherFirstAmongTheSpecialWeapons) {
  Set("Gun", {{17, 1}, {19, static_cast<int32_t>(Id("Rocket"))}, {24, 10}});
  // The Ghost record stands in for the special weapons' missile.
  const ParamID special = Id("Ghost");
  CPlayer* enemy = AddPlayer(1);
  struct Case {
    const char* what;
    int32_t lurable, firstKind, secondKind;
    bool onSubWeapon;
    int32_t ticks;
  } cases[] = {
      {"a decoy launcher on the target's gun", MREC_LURABLE, WEAPON_DECOY, -1, true, kAINoKillTicks},
      {"a decoy launcher of its own", MREC_LURABLE, WEAPON_DECOY, -1, false, kAINoKillTicks},
      {"a missile no decoy lures", 0, WEAPON_DECOY, -1, true, 50},
      {"an interceptor comes first", MREC_LURABLE, WEAPON_INTERCEPT, WEAPON_DECOY, false, 50},
  };
  for (const Case& c : cases) {
    Set("Rocket", {{16, 1}, {17, c.lurable}, {18, 50}});
    Set("Ghost", {{16, c.firstKind}});
    CTestUnit* target = Enemy(enemy, "Tank");
    auto weapon = [](ParamID missile) {
      auto* w = new CCannon();
      w->m_nParamID = Id("Gun2");
      w->m_nMissileId = missile;
      return w;
    };
    CCannon* gun = weapon(Id("Rocket"));
    target->m_Parts.Add(gun);
    gun->Release();
    CCannon* first = weapon(special);
    (c.onSubWeapon ? gun->m_Items : target->m_Parts).Add(first);
    first->Release();
    if (c.secondKind >= 0) {
      // A later decoy launcher, its missile's kind given by a second record.
      Set("Tank3", {{16, c.secondKind}});
      CCannon* second = weapon(Id("Tank3"));
      target->m_Parts.Add(second);
      second->Release();
    }
    EXPECT_EQ(AIKillTicks(target, Id("Gun")), c.ticks) << c.what;
  }
}

TEST_F(AIAntiUnitTest, AnUnarmedEnemyGetsOneSelectedAnswerAndResearchAgainstItFollowsTheLimit) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CAIResearchManager* r = ai->m_pResearch;
  CGamePlayer* gp = ai->GetOwner()->m_pGamePlayer;
  ASSERT_TRUE(gp->m_AvailableUnits.Contains(Id("Tank")));
  ASSERT_TRUE(gp->m_PartTypes.Contains(Id("Gun")));
  ASSERT_FALSE(gp->m_PartTypes.Contains(Id("Gun2")));
  CTestUnit* e = Enemy(enemy, "Tank");

  std::vector<CAIAntiUnitEntry> table;
  EXPECT_FALSE(r->AnswersAreGood(table));  // nothing known is no good answer
  // With no killing limit an unarmed enemy is assumed to kill our tank in
  // its own hit points' ticks: 200; the gun kills it in 50 / 2 slots.
  r->SetAntiUnitsRelations(70, -1, 0, 0);
  const int32_t best = r->AnalyzeEnemyObject(e, kAIAnalyseUnitChassis, table);
  ASSERT_GE(best, 0);
  const CAIAntiUnitEntry& entry = table[static_cast<size_t>(best)];
  EXPECT_EQ(entry.nChassis, Id("Tank"));
  EXPECT_EQ(entry.nWeapon, Id("Gun"));
  EXPECT_EQ(entry.nKillTicks, 25);
  EXPECT_EQ(entry.nKilledInTicks, 200);
  EXPECT_EQ(entry.nDesign, -1);
  EXPECT_EQ(entry.bSelected, 1);
  EXPECT_TRUE(entry.Matches(e));
  EXPECT_TRUE(r->HasEntryFor(table, e, kAIAnalyseUnitChassis));
  EXPECT_TRUE(r->AnswersAreGood(table));
  // The selection can ask for armed enemies only.
  EXPECT_EQ(r->SelectEntry(table, true, false, eUnitLand), &entry);
  EXPECT_EQ(r->SelectEntry(table, true, true, 0), nullptr);
  EXPECT_EQ(r->SelectEntry(table, true, false, eUnitAir), nullptr);

  // The faster gun's research: refused against a unit while every estimate
  // reaches the limit, queued (once) under the anti-unit key otherwise.
  r->RefreshResearchList();
  EXPECT_EQ(r->ResearchAgainst(e, entry.nKillTicks), -1);
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, 0, 0, 0), 0);
  r->SetAntiUnitsRelations(70, -1, 1000, 0);
  EXPECT_EQ(r->ResearchAgainst(e, entry.nKillTicks), FindResearchID("Armour"));
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, static_cast<int32_t>(kAIAntiUnitResearchKey), 0, 0), 1);
  r->ResearchAgainst(e, entry.nKillTicks);
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, 0, 0, 0), 1);
}

TEST_F(AIAntiUnitTest, TheBestWeaponForAHolderIsTheFastestThatFitsItsFirstFittingSlot) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CGamePlayer* gp = ai->GetOwner()->m_pGamePlayer;
  CTestUnit* e = Enemy(enemy, "Tank");
  CTestUnit* holder = AddUnit(ai->GetOwner(), 10, 10);
  holder->m_nParamID = Id("Tank");
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  cannon->m_nMountIndex = 1;
  holder->m_Parts.Add(cannon);
  cannon->Release();

  int32_t slot = -1;
  // Only the gun it has: the answer is that gun (the caller sees no change).
  EXPECT_EQ(ai->m_pResearch->BestWeaponAgainst(e, holder, &slot), Id("Gun"));
  EXPECT_EQ(slot, 1);
  gp->m_PartTypes.Insert(Id("Gun2"));
  slot = -1;
  EXPECT_EQ(ai->m_pResearch->BestWeaponAgainst(e, holder, &slot), Id("Gun2"));
  EXPECT_EQ(slot, 1);
  // A slot no weapon fits gives nothing.
  Set("Tank", {{26, 0}});
  EXPECT_EQ(ai->m_pResearch->BestWeaponAgainst(e, holder, &slot), 0u);
  EXPECT_EQ(ai->m_pResearch->BestWeaponAgainst(nullptr, holder, &slot), 0u);
}

// Only a weapon whose missile intercepts (kind 8 or 9) and that fits the
// slot of one of the holder's weapons is an anti-missile answer.
TEST_F(AIAntiUnitTest, AnAntiMissileWeaponMustInterceptAndFitAHeldWeaponsSlot) {
  CAIPlayer* ai = AddComputer(0);
  CTestUnit* holder = AddUnit(ai->GetOwner(), 10, 10);
  holder->m_nParamID = Id("Tank");
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  cannon->m_nMountIndex = 1;
  holder->m_Parts.Add(cannon);
  cannon->Release();
  int32_t slot = -1;
  EXPECT_EQ(ai->m_pResearch->AntiMissileWeaponFor(holder, &slot), 0u);
  for (int32_t kind : {8, 9}) {
    Set("Rocket", {{16, kind}});
    slot = -1;
    EXPECT_EQ(ai->m_pResearch->AntiMissileWeaponFor(holder, &slot), Id("Gun")) << kind;
    EXPECT_EQ(slot, 1);
  }
  Set("Tank", {{26, 0}});
  EXPECT_EQ(ai->m_pResearch->AntiMissileWeaponFor(holder, &slot), 0u);
  EXPECT_EQ(ai->m_pResearch->AntiMissileWeaponFor(nullptr, &slot), 0u);
}

TEST_F(AIAntiUnitTest, ABrainLearnsTheTypesItsPlayerHadBeforeItStarted) {
  CAIPlayer* ai = AddComputer(0);
  ASSERT_TRUE(ai->GetOwner()->m_pGamePlayer->m_AvailableUnits.Contains(Id("Robot")));
  EXPECT_EQ(ai->m_pCommander->m_dwKinds & eBuildRobot, 0u);
  ai->Start();
  EXPECT_NE(ai->m_pCommander->m_dwKinds & eBuildRobot, 0u);
}

TEST_F(AIAntiUnitTest, TheAnswerToAnEnemyBecomesADesignOnlyWhenThePlayerMakesDesigns) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CGamePlayer* gp = ai->GetOwner()->m_pGamePlayer;
  CTestUnit* e = Enemy(enemy, "Tank");
  gp->m_PartTypes.Insert(Id("Gun2"));
  int32_t design = 0, kill = 0, killedIn = 0;
  ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlMakeDesigns);
  EXPECT_EQ(ai->m_pResearch->ChooseAntiUnitDesign(e, false, &design, &kill, &killedIn), Id("Tank"));
  EXPECT_EQ(design, -1);
  EXPECT_EQ(kill, 10);  // 5 hits every 4 ticks over two slots
  EXPECT_TRUE(gp->m_arrTemplates.empty());

  ai->m_dwOptions |= eAIControlMakeDesigns;
  EXPECT_EQ(ai->m_pResearch->ChooseAntiUnitDesign(e, false, &design, &kill, &killedIn), Id("Tank"));
  ASSERT_EQ(gp->m_arrTemplates.size(), 1u);
  const CObjectTemplate& d = gp->m_arrTemplates[0];
  EXPECT_EQ(design, d.m_nId);
  EXPECT_EQ(d.m_Chassis, Id("Tank"));
  EXPECT_EQ(d.m_Slots[0][0], Id("Gun2"));  // the answer's weapon
  EXPECT_EQ(d.m_Slots[1][0], Id("Gun"));  // the best-scoring weapon there (first of equal scores)
  // Asked again, the same design comes back; a land chassis is no answer
  // for the air.
  int32_t again = -1;
  ai->m_pResearch->ChooseAntiUnitDesign(e, false, &again, &kill, &killedIn);
  EXPECT_EQ(again, design);
  EXPECT_EQ(gp->m_arrTemplates.size(), 1u);
  EXPECT_EQ(ai->m_pResearch->ChooseAntiUnitDesign(e, true, &again, &kill, &killedIn), 0u);
}

TEST_F(AIAntiUnitTest, TypeChainsWalkBackToTheirQueenAndCountSteps) {
  // Tank (a queen) -> Tank2 (3 units a step) -> Tank3 (2 a step); the
  // building Hall comes from Tank3; Scout points to itself.
  const int32_t tank = static_cast<int32_t>(Id("Tank")), tank2 = static_cast<int32_t>(Id("Tank2"));
  Set("Tank", {{67, 0x10}});
  Set("Tank2", {{89, tank}, {90, 3}});
  Set("Tank3", {{89, tank2}, {90, 2}});
  Set("Hall", {{128, static_cast<int32_t>(Id("Tank3"))}});
  Set("Scout", {{89, static_cast<int32_t>(Id("Scout"))}});
  const ParamID t1 = Id("Tank"), t2 = Id("Tank2"), t3 = Id("Tank3"), hall = Id("Hall"), scout = Id("Scout");
  EXPECT_EQ(AIQueenTypeOf(t1), t1);  // a queen without predecessor is its own
  EXPECT_EQ(AIQueenTypeOf(t3), t1);
  EXPECT_EQ(AIQueenTypeOf(hall), t1);
  EXPECT_EQ(AIQueenTypeOf(Id("Gun")), 0u);  // not an object type
  EXPECT_EQ(AIQueenTypeOf(scout), 0u);     // a self-link never reaches a queen

  struct Case {
    ParamID from, to, next;
    int32_t steps, units;
  } cases[] = {
      {t1, t1, t1, 0, 1},  {t1, t2, t2, 1, 3},  {t1, t3, t2, 2, 6},           {t2, t3, t3, 1, 2},
      {t1, hall, t2, 3, 1}, {t3, t1, 0, kAIChainNone, 1}, {scout, t3, 0, kAIChainNone, 6},
  };
  // The units count runs back to the chain's start when `from` is not on it.
  for (const Case& c : cases) {
    EXPECT_EQ(AINextTypeToward(c.from, c.to), c.next) << c.from << "->" << c.to;
    EXPECT_EQ(AITransformationSteps(c.from, c.to), c.steps) << c.from << "->" << c.to;
    EXPECT_EQ(AIUnitsPerTransformation(c.from, c.to), c.units) << c.from << "->" << c.to;
  }
  // A chain longer than 14 links is given up.
  Set("Tank2", {{89, static_cast<int32_t>(Id("Tank3"))}});
  EXPECT_EQ(AITransformationSteps(t1, t3), kAIChainNone);
  EXPECT_EQ(AINextTypeToward(t1, t3), 0u);
}

TEST_F(AIAntiUnitTest, CounterKindsAbilitiesAndThePlatoonKindMatch) {
  struct Kinds {
    uint32_t kinds, counter;
  } kinds[] = {{eHacker | eInfantry, eHacker}, {eInfantry | eTank, eInfantry | eJeep}, {eTank, eJeep | eTank},
               {eArtilery, eInfantry | eJeep | eTank}, {ePlane, eJeep | eTank}, {eBuilding, eTank | eArtilery},
               {eSpecialWeapon, 0x4400E0}, {eArmour, eCannon}, {eHarvester, 0}};
  for (const Kinds& k : kinds) EXPECT_EQ(AICounterKinds(k.kinds), k.counter) << std::hex << k.kinds;
  // Chemical is the default answer; laser when chemical is covered; neither
  // when both are.
  EXPECT_EQ(AIEffectiveAbilities(eUnitLand | eTank, 0), eAntiLandUnits | eAntiVehicles | eChemical);
  EXPECT_EQ(AIEffectiveAbilities(eUnitAir, eAntiChemical | eJammer), eAntiAirUnits | eAntiJammer | eLaser);
  EXPECT_EQ(AIEffectiveAbilities(eInfantry, eAntiChemical | eAntiLaser | eHasMind), eStrongVsInfantry | eAntiMind);
  CAIObjectType out, x, filter;
  x.m_dwKinds = eTank | eUnitLand;
  filter.m_dwAbilities = eAntiVehicles;
  EXPECT_TRUE(AIMatchCounterType(out, x, filter));
  EXPECT_EQ(out.m_dwKinds, eJeep | eTank);
  EXPECT_EQ(out.m_dwAbilities, eAntiVehicles);
  filter.m_dwAbilities = eAntiAirUnits;
  EXPECT_FALSE(AIMatchCounterType(out, x, filter));

  struct Fit {
    const char* what;
    uint32_t platoon, unit;
    bool fits;
  } fits[] = {
      {"shared kind", eTank | eUnitLand, eTank | eJeep | eUnitLand, true},
      {"no shared kind", eTank, eJeep, false},
      {"air platoon, land unit", eTank | eUnitAir, eTank | eUnitLand, false},
      {"planes only with planes", eTank, eTank | ePlane, false},
      {"a role on one side only", eTank | eRepairer, eTank, false},
      {"a spy platoon takes infantry", eUseSpyEnemy, eInfantry, true},
      {"a spy platoon refuses a tank", eUseSpyEnemy, eTank, false},
      {"a spying unit joins a tank platoon only in the air", eTank | eUnitLand, eTank | eUnitLand | eUseSpyEnemy, false},
      {"no kinds asked", 0, eHarvester, false},
      {"nothing asked of nothing", 0, 0, true},
  };
  for (const Fit& f : fits) EXPECT_EQ(AIFitsPlatoonKinds(f.platoon, f.unit), f.fits) << f.what;
  EXPECT_EQ(AICountCommonBits(0xF0F0, 0x3C3C), 4);
}

TEST_F(AIAntiUnitTest, TimeToKillCountsRegenerationAttackersAndUnitAgility) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CTestUnit* target = Enemy(enemy, "Tank");
  CTestUnit* attacker = AddUnit(ai->GetOwner(), 12, 12);
  attacker->m_nParamID = Id("Tank");
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  attacker->m_Parts.Add(cannon);
  cannon->Release();
  ASSERT_EQ(AIKillTicks(target, Id("Gun")), 50);
  struct Case {
    const char* what;
    int32_t every, regain, attackers, ticks;
  } cases[] = {
      {"no regeneration: 50 ticks, a unit dodges half again", 0, 0, 1, 75},
      {"two attackers halve it", 0, 0, 2, 37},
      // 5 points every 10 ticks, 9 for a unit: 45 regained in 50 ticks.
      {"regeneration lengthens the fight", 10, 5, 1, 50 * 245 * 3 / 400 * 3 / 2},
      {"regeneration of 90 % of the hit points wins", 10, 50, 1, kAIChainNone},
  };
  for (const Case& c : cases) {
    Set("Tank", {{8, c.every}, {9, c.regain}});
    EXPECT_EQ(AITimeToKill(target, attacker, c.attackers), c.ticks) << c.what;
  }
  Set("Tank", {{8, 0}, {9, 0}});
  EXPECT_EQ(AITimeToKill(target, nullptr, 1), 0);
  EXPECT_EQ(AITimeToKill(target, target, 1), kAIChainNone);  // unarmed
  target->m_nHP = 0;
  EXPECT_EQ(AITimeToKill(target, attacker, 1), 1);
}

TEST_F(AIAntiUnitTest, TheBuildingScoreRanksDefencesForADefenceAndOnlyTheTypeOtherwise) {
  struct Case {
    int32_t want, type, kind, score;
  } cases[] = {
      {1, 1, 0, 7},   {1, 8, 0, 4},   {9, 1, 0, 5},     {9, 10, 0, 3}, {1, 9, 0, 2},
      {8, 25, 0, 1},  {8, 33, 0, 1},  {8, 22, 0, CAIResearchManager::kNoScore},
      {35, 0, 10, 5}, {35, 35, 0, 1}, {22, 22, 0, 1},   {22, 23, 0, CAIResearchManager::kNoScore},
  };
  for (const Case& c : cases) {
    Set("Hall", {{67, c.kind}, {73, c.type}});
    EXPECT_EQ(CAIResearchManager::Score(Id("Hall"), eBuilding, static_cast<uint32_t>(c.want)), c.score)
        << "want " << c.want << " type " << c.type;
  }
  EXPECT_EQ(CAIResearchManager::Score(Id("Tank"), eBuilding, 1), CAIResearchManager::kNoScore);
}

// A harvester far from its start flees an armed enemy that would destroy it
// within 500 ticks: 7 cells in the first way that leaves the enemy's reach
// and lies farthest from it. Near its start, against a slow killer, or with
// the enemy beyond 17 cells it stays.
TEST_F(AIAntiUnitTest, HarvesterEscapeLeavesTheReachOfAFastKiller) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  int32_t sx = 0, sy = 0;
  m_World->GetStartingPoint(0, &sx, &sy);
  // The gun hits ground and air: a 200-point harvester goes in 5 hits.
  Set("Gun", {{17, 3}, {19, static_cast<int32_t>(Id("Rocket"))}, {22, 100}, {24, 10}, {29, 5}});
  CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eHarvester, 0, false);
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* what;
    int32_t hx, hy, ex, ey, interval;
    bool flees;
  } cases[] = {
      {"far from the start, enemy 5 cells east", 50, 30, 55, 30, 10, true},
      {"within 25 cells of the start", std::max(sx, 0) + 5, std::max(sy, 0) + 5, std::max(sx, 0) + 10,
       std::max(sy, 0) + 5, 10, false},
      {"the enemy needs 500 ticks or more", 50, 30, 55, 30, 100, false},
      {"the enemy is beyond 17 cells", 40, 30, 58, 30, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(AIDistance(sx, sy, 50, 30), 25);
    Set("Gun", {{24, c.interval}});
    CTestUnit* h = AddUnit(nullptr, c.hx, c.hy);
    h->m_nParamID = Id("Tank");
    h->m_pRecord = GetParamRecord(h->m_nParamID);
    h->m_nHP = 200;
    CAIObjectType kinds;
    kinds.m_dwKinds = eHarvester;
    p->AddUnit(h, kinds);
    CTestUnit* e = AddUnit(enemy, c.ex, c.ey);
    e->m_nParamID = Id("Tank");
    e->m_pRecord = GetParamRecord(e->m_nParamID);
    e->m_nHP = 200;
    e->m_nSight = 40;
    auto* cannon = new CCannon();
    cannon->m_nParamID = Id("Gun");
    e->m_Parts.Add(cannon);
    cannon->Release();
    ASSERT_EQ(ai->m_pCommander->FindEnemyNear(1u << 1, c.ex, c.ey, 0, kAIFilterArmed, kAIWeaponAir), e);
    const int32_t before = GetAIArmyActivity().nEscapes;
    p->HarvesterEscape();
    EXPECT_EQ(GetAIArmyActivity().nEscapes, before + (c.flees ? 1 : 0));
    if (c.flees) {
      ASSERT_NE(h->m_pCommand, nullptr);
      EXPECT_EQ(h->m_pCommand->m_nType, eCommandMove);
      const int32_t x = h->m_pCommand->m_nValues[0] >> 8, y = h->m_pCommand->m_nValues[1] >> 8;
      EXPECT_EQ(std::max(std::abs(x - c.hx), std::abs(y - c.hy)), 7);
      // Out of the enemy's reach (its gun's 5 cells), the farthest from an
      // enemy to the east: south-west (before north-west, equally far).
      EXPECT_GT(AIDistance(x, y, c.ex, c.ey), CAIPlatoon::ReachOf(e));
      EXPECT_EQ(x, c.hx - 7);
      EXPECT_EQ(y, c.hy + 7);
    } else {
      EXPECT_EQ(h->m_pCommand, nullptr);
    }
    p->RemoveUnit(h);
    e->m_nHP = 0;
    enemy->RemoveObject(e);
  }
}

// The batched test of many points (the safe harvest sources) answers as
// FindEnemyNear with the armed filter at every point and reach: unarmed and
// dead objects and those of other players never count.
TEST_F(AIAntiUnitTest, TheBatchedArmedTestAnswersAsTheSearchAtEveryPoint) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CPlayer* other = AddPlayer(2);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  Set("Gun", {{17, 3}, {19, static_cast<int32_t>(Id("Rocket"))}, {22, 100}, {24, 10}, {29, 5}});
  struct Unit {
    CPlayer* owner;
    int32_t x, y;
    bool armed, dead;
  } units[] = {
      {enemy, 40, 30, true, false},  {enemy, 52, 31, false, false}, {enemy, 60, 24, true, true},
      {other, 47, 36, true, false},  {enemy, 66, 38, true, false},
  };
  for (const Unit& u : units) {
    CTestUnit* e = AddUnit(u.owner, u.x, u.y);
    e->m_nParamID = Id("Tank");
    e->m_pRecord = GetParamRecord(e->m_nParamID);
    e->m_nHP = u.dead ? 0 : 200;
    if (!u.armed) continue;
    auto* cannon = new CCannon();
    cannon->m_nParamID = Id("Gun");
    e->m_Parts.Add(cannon);
    cannon->Release();
  }
  CAIPlatoonCommander* c = ai->m_pCommander;
  const uint16_t mask = c->EnemyMask();
  ASSERT_EQ(mask, 1u << 1);
  c->ReadNearTest(mask);
  int32_t found = 0, asked = 0;
  for (int32_t y = 18; y <= 44; y += 2)
    for (int32_t x = 30; x <= 74; x += 2)
      for (int32_t r : {0, 3, 8, 12}) {
        const bool search = c->FindEnemyNear(mask, x, y, r, kAIFilterArmed, 0) != nullptr;
        ASSERT_EQ(c->ArmedNear(x, y, r), search) << x << "," << y << " within " << r;
        found += search, ++asked;
      }
  EXPECT_GT(found, 0);
  EXPECT_LT(found, asked);
}

TEST_F(AIAntiUnitTest, EveryArmedPlatoonOfTheAnsweringTankHoldsReserveRecordsEvenWhileAttacking) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1, 1, 1);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  ASSERT_EQ(ai->m_pCommander->MainEnemy(), enemy);
  ai->m_pResearch->SetAntiUnitsRelations(70, -1, 0, 0);
  CTestUnit* e = Enemy(enemy, "Tank");
  // Platoons of tanks: one with the answer's gun, attacking and free; one
  // with the other gun.
  auto platoonOf = [&](const char* gun, int32_t state) {
    CAIPlatoon* p = ai->m_pCommander->BuildPlatoon(eTank | eUseOffense | eUseDefense, 0, false);
    CTestUnit* u = AddUnit(ai->GetOwner(), 30, 30);
    u->m_nParamID = Id("Tank");
    u->m_pRecord = GetParamRecord(u->m_nParamID);
    u->m_nHP = 200;
    auto* cannon = new CCannon();
    cannon->m_nParamID = Id(gun);
    u->m_Parts.Add(cannon);
    cannon->Release();
    CAIObjectType kinds;
    kinds.m_dwKinds = eTank;
    p->AddUnit(u, kinds);
    p->m_DefaultUnit = Id("Tank");
    p->m_nState = state;
    return p;
  };
  CAIPlatoon* attacking = platoonOf("Gun", eStateAttackEnemy);
  CAIPlatoon* covering = platoonOf("Gun", eStateAttackCover);
  CAIPlatoon* other = platoonOf("Gun2", eStateAttackEnemy);
  ai->m_pCommander->StepAntiUnitPlanning();
  // The planning gives its default targets only to platoons that do not
  // attack; the attacking ones with the selected answer's gun know the enemy
  // as a reserve target, so their attack step takes it on.
  for (CAIPlatoon* p : {attacking, covering}) {
    EXPECT_EQ(p->FindTarget(e, false), nullptr);
    const CAITargetRecord* r = p->FindTarget(e, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nKillTarget, 25);
    EXPECT_EQ(r->nKillByTarget, 200);
  }
  EXPECT_EQ(other->FindTarget(e, true), nullptr);
}

// A capture's staging point: of the four corners 5 cells diagonally from the
// object that lie less than its distance + 6 from the start, the one with the
// fewest armed enemies around, equal counts to the corner nearer home.
TEST_F(AIAntiUnitTest, CaptureStagingPointKeepsClearOfArmedEnemiesAndNearHome) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  CAIPlatoonCommander* c = ai->m_pCommander;
  int32_t sx = 0, sy = 0;
  m_World->GetStartingPoint(0, &sx, &sy);
  sx = std::max(sx, 0), sy = std::max(sy, 0);
  const int32_t ox = sx + 30, oy = sy + 30;
  CTestUnit* target = AddUnit(enemy, ox, oy);
  target->m_nHP = 100;
  int32_t x = 0, y = 0;
  ASSERT_TRUE(c->FindCaptureStagingPoint(target, &x, &y));
  EXPECT_EQ(x, ox - 5);
  EXPECT_EQ(y, oy - 5);
  // An armed guard beside that corner: the first of the two corners equally
  // far from home (the far corner lies beyond the limit).
  CTestUnit* guard = AddUnit(enemy, ox - 5, oy - 6);
  guard->m_nHP = 100;
  guard->m_nSight = 0;
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  guard->m_Parts.Add(cannon);
  cannon->Release();
  ASSERT_EQ(c->CountObjectsAround(nullptr, ox - 5, oy - 5, true), 1);
  ASSERT_TRUE(c->FindCaptureStagingPoint(target, &x, &y));
  EXPECT_EQ(x, ox - 5);
  EXPECT_EQ(y, oy + 5);
}

// The answers are kept between plannings, holding their enemies, and made
// afresh only once a research completes.
TEST_F(AIAntiUnitTest, AnswersAreKeptBetweenPlanningsAndMadeAgainAfterAResearch) {
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1, 1, 1);
  ai->GetOwner()->m_pGamePlayer->MakeEnemy(1u << 1);
  CAIResearchManager* r = ai->m_pResearch;
  r->SetAntiUnitsRelations(70, -1, 0, 0);
  GetAIActivity() = CAIActivity();
  CTestUnit* first = Enemy(enemy, "Tank");
  r->RebuildAntiUnitTable();
  ASSERT_FALSE(r->m_arrAntiUnits.empty());
  EXPECT_EQ(r->m_bChanged, 0);
  const size_t made = r->m_arrAntiUnits.size();
  EXPECT_TRUE(r->HasGoodAnswer(Id("Tank")));
  // The enemy goes; the kept entries still hold it and answer for its type.
  first->AddRef();
  first->m_nHP = 0;
  enemy->RemoveObject(first);
  r->RebuildAntiUnitTable();
  ASSERT_EQ(r->m_arrAntiUnits.size(), made);
  EXPECT_EQ(r->m_arrAntiUnits[0].pEnemy, first);
  EXPECT_TRUE(r->HasGoodAnswer(Id("Tank")));
  EXPECT_EQ(GetAIActivity().nAntiUnitTablesMade, 1);
  EXPECT_EQ(GetAIActivity().nAntiUnitTablesKept, 1);
  // A completed research (the game player tells the brain) marks the
  // table: the next planning makes it from what the enemy holds now.
  ai->GetOwner()->m_pGamePlayer->MarkResearchDone(1);
  EXPECT_EQ(r->m_bChanged, 1);
  r->RebuildAntiUnitTable();
  EXPECT_TRUE(r->m_arrAntiUnits.empty());
  EXPECT_FALSE(r->HasGoodAnswer(Id("Tank")));
  EXPECT_EQ(GetAIActivity().nAntiUnitTablesMade, 2);
  EXPECT_EQ(GetAIActivity().nResearchesCompleted, 1);
  first->Release();
}

// How fast an armed enemy kills a chassis is estimated against the cached
// design of it: one per chassis, its slots filled with the best parts, so an
// armour part slows the enemy down; a new armour empties the cache while the
// player builds defences.
TEST_F(AIAntiUnitTest, KilledInTicksComeFromTheCachedDesignWithItsArmour) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CAIResearchManager* r = ai->m_pResearch;
  // Classic damage, which armour reduces; a plate of 25 armour fitting where
  // the gun fits, whose shield value makes it the best part there.
  Set("Rocket", {{16, 1}, {18, 0}, {19, 50}});
  Set("Shield", {{0, 0x49}, {6, GetParamInt(Id("Gun"), 6)}, {7, GetParamInt(Id("Gun"), 7)}, {9, 2}, {20, 25},
                 {21, 0}, {22, 0}, {23, 200}});
  ai->GetOwner()->m_pGamePlayer->m_PartTypes.Insert(Id("Shield"));
  CTestUnit* e = Enemy(enemy, "Tank");
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  e->m_Parts.Add(cannon);
  cannon->Release();

  const CObjectTemplate* design = r->GetDesign(Id("Tank"));
  ASSERT_NE(design, nullptr);
  EXPECT_EQ(design->m_Chassis, Id("Tank"));
  EXPECT_EQ(design->m_nId, -1);  // not registered with the game player
  EXPECT_TRUE(ai->GetOwner()->m_pGamePlayer->m_arrTemplates.empty());
  EXPECT_EQ(r->GetDesign(Id("Tank")), design);
  EXPECT_EQ(r->m_arrDesigns.size(), 1u);
  EXPECT_EQ(r->GetDesign(0), nullptr);
  const int32_t bare = AIDesignKillTicks(Id("Tank"), Id("Gun")), armoured = AIDesignKillTicks(*design, Id("Gun"));
  EXPECT_GT(armoured, bare);

  std::vector<CAIAntiUnitEntry> table;
  ASSERT_GE(r->AnalyzeEnemyObject(e, kAIAnalyseUnitChassis, table), 0);
  for (const CAIAntiUnitEntry& entry : table) {
    if (entry.nChassis == Id("Tank")) {
      EXPECT_EQ(entry.nKilledInTicks, armoured);
    }
  }

  ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlDefence);
  r->RegisterObject(Id("Shield"));
  EXPECT_EQ(r->m_arrDesigns.size(), 1u);
  ai->m_dwOptions |= eAIControlDefence;
  r->RegisterObject(Id("Gun"));
  EXPECT_EQ(r->m_arrDesigns.size(), 1u);
  r->RegisterObject(Id("Shield"));
  EXPECT_TRUE(r->m_arrDesigns.empty());
}

// The armour state answers the damage of the enemy the weapon-table entry
// takes longest to kill: its first weapon's missile dealing classic damage
// asks for armour against it; a missile dealing none of the three kinds
// asks for nothing.
TEST_F(AIAntiUnitTest, TheArmourStateResearchesArmourAgainstTheChosenEnemysDamage) {
  InstallWeapons();
  CAIPlayer* ai = AddComputer(0);
  CPlayer* enemy = AddPlayer(1);
  CAIResearchManager* r = ai->m_pResearch;
  Set("Shield", {{0, 0x49}, {9, 2}, {20, 10}});  // armour, behind "Engines"
  r->RefreshResearchList();
  CTestUnit* e = Enemy(enemy, "Tank");
  auto* cannon = new CCannon();
  cannon->m_nParamID = Id("Gun");
  e->m_Parts.Add(cannon);
  cannon->Release();
  EXPECT_EQ(r->StepArmourResearch(), 0);  // no entry yet
  CAIAntiUnitEntry entry;
  entry.SetEnemy(e);
  entry.bSelected = 1;
  entry.nChassis = Id("Tank");
  entry.nWeaponTable = Id("Gun");
  entry.nKillTicks = 10;
  r->m_arrAntiUnits.push_back(entry);
  EXPECT_EQ(r->StepArmourResearch(), 0);  // the rocket deals no damage of the three kinds
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, 0, 0, 0), 0);
  Set("Rocket", {{19, 30}});
  EXPECT_EQ(r->StepArmourResearch(), FindResearchID("Engines"));
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, static_cast<int32_t>(eArmour), 0, 0), 1);
  r->StepArmourResearch();  // under way: not queued twice
  EXPECT_EQ(ai->CountOrders(eCommandPlayerStartResearch, 0, 0, 0), 1);
}
