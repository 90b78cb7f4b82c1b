// The computer player's answers to enemy objects: kill-time estimates, the
// relation table with its selection, the weapon choice for a holder's slots
// and weapon research against an enemy; and the types a brain learns when
// it starts.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/weapons/cannon.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace ai_antiunit_test {

class AIAntiUnitTest : public PlayersTest {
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
  CAIPlayer* AddComputer(int32_t n) {
    CPlayer* p = AddPlayer(n, 1, 0);
    delete p->m_pAI;
    CAIPlayer* ai = new CAIPlayer();
    ai->CreateManagers(p);
    p->m_pAI = ai;
    return ai;
  }
  // Overrides values of a record, keeping the others and its requirements.
  static void Set(const char* name, const std::map<int32_t, int32_t>& values) {
    CParamRecord* old = GetParamRecord(Id(name));
    CParamRecord r;
    r.SetName(name);
    for (int32_t i = 0; i < 140; ++i) {
      auto it = values.find(i);
      r.AddInt(it == values.end() ? old->GetInt(i) : it->second);
    }
    for (int32_t i = 0; i < old->GetRequirementCount(); ++i) r.AddRequirement(old->GetRequirement(i));
    *old = r;
  }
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
  EXPECT_EQ(ai->CountOrders(AI_ORDER_START_RESEARCH, 0, 0, 0), 0);
  r->SetAntiUnitsRelations(70, -1, 1000, 0);
  EXPECT_EQ(r->ResearchAgainst(e, entry.nKillTicks), FindResearchID("Armour"));
  EXPECT_EQ(ai->CountOrders(AI_ORDER_START_RESEARCH, static_cast<int32_t>(kAIAntiUnitResearchKey), 0, 0), 1);
  r->ResearchAgainst(e, entry.nKillTicks);
  EXPECT_EQ(ai->CountOrders(AI_ORDER_START_RESEARCH, 0, 0, 0), 1);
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
