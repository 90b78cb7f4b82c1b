// Research and type sets, version upgrades and the design templates of a
// game player.
#include <gtest/gtest.h>

#include "tests/game/players/players_test_util.h"

using namespace playertest;

namespace research_templates_test {

void TranslateNames(CWString& out, const char* key) {
  std::string k(key);
  if (k == "translateDefaultNameFormat")
    out = CString("%s %d").ToWide();
  else if (k == "translateTank")
    out = CString("Light tank").ToWide();
  else
    out = CString(key).ToWide();
}

CWString W(const char* text) { return CString(text).ToWide(); }

class ResearchTest : public PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    g = AddGamePlayer(1, 1, 1);
  }
  CObjectTemplate Design(const char* chassis, const char* slot0 = nullptr, const char* slot1 = nullptr) {
    CObjectTemplate d;
    d.m_Chassis = Id(chassis);
    if (slot0) d.m_Slots[0][0] = Id(slot0);
    if (slot1) d.m_Slots[1][0] = Id(slot1);
    return d;
  }
  CGamePlayer* g = nullptr;
};

}  // namespace research_templates_test

using research_templates_test::ResearchTest;
using research_templates_test::W;

TEST_F(ResearchTest, SetupBuildsSetsFromTheRaceTables) {
  const std::vector<uint32_t> units{Id("Tank"), Id("Robot"), Id("Idler")};
  EXPECT_EQ(g->m_UnitTypes.Items(), units);
  EXPECT_EQ(g->m_AvailableUnits.Items(), units);
  EXPECT_EQ(g->m_PartTypes.Items(), (std::vector<uint32_t>{Id("Gun")}));
  EXPECT_EQ(g->m_BuildingTypes.Items(), (std::vector<uint32_t>{Id("Hall"), Id("Tower"), Id("Depot"), Id("Gate")}));
  EXPECT_EQ(g->m_MissileTypes.Items(), (std::vector<uint32_t>{Id("Rocket")}));
  // Ghost's table needs only a research that lists itself: not a race type.
  EXPECT_EQ(g->m_RaceUnits.Items(), (std::vector<uint32_t>{Id("Tank"), Id("Scout"), Id("Robot"), Id("Idler")}));
  EXPECT_EQ(g->m_RaceParts.Items(), (std::vector<uint32_t>{Id("Gun"), Id("Shield")}));
  EXPECT_EQ(g->m_AvailableResearches.Items(), (std::vector<int32_t>{1}));
  EXPECT_EQ(g->m_arrResearchStates.size(), 5u);  // Radar is race 3's
  EXPECT_EQ(g->GetMappedValue(1), RESEARCH_AVAILABLE);
  EXPECT_EQ(g->GetMappedValue(2), RESEARCH_UNAVAILABLE);
  EXPECT_EQ(g->GetMappedValue(6), 0);
  std::vector<ParamID> missing;
  g->ListMissingUnits(missing);
  EXPECT_EQ(missing, (std::vector<ParamID>{Id("Scout")}));
  EXPECT_EQ(g->IsObjectTypeBlocked(0), 1);
}

TEST_F(ResearchTest, ResearchUpgradesPastRecordsWithTheSameResearchList) {
  ParamID gun = Id("Gun"), gun2 = Id("Gun2");
  EXPECT_EQ(g->GetUpgradedId(gun2), gun2);  // newer than the stored version
  EXPECT_EQ(g->GetUpgradedIdOrZero(gun2), 0u);
  EXPECT_EQ(g->GetUpgradedIdOrZero(gun), gun);
  g->MarkResearchDone(2);  // prerequisite Armour not done: nothing
  EXPECT_FALSE(g->IsResearchResearched(2));
  g->MarkResearchDone(1);
  EXPECT_TRUE(g->IsResearchResearched(1));
  EXPECT_EQ(g->GetUpgradedUnitId(Id("Tank")), Id("Tank3"));  // Tank2 shares Tank's list
  EXPECT_EQ(g->GetVersionA(Id("Tank")), Id("Tank3"));
  EXPECT_EQ(g->GetUpgradedId(gun), gun2);
  EXPECT_EQ(g->GetMappedValue(1), RESEARCH_DONE);
  EXPECT_EQ(g->GetMappedValue(2), RESEARCH_AVAILABLE);
  ParamID next = 0;
  std::vector<ResearchID> needed;
  g->ListNextVariant(Id("Tank"), needed, &next);
  EXPECT_EQ(next, Id("Tank3"));
  EXPECT_TRUE(needed.empty());  // Armour is done
  g->MarkResearchDone(2);
  EXPECT_EQ(g->m_PartTypes.Items(), (std::vector<uint32_t>{gun2, Id("Shield")}));
  EXPECT_EQ(g->FindIdByType(g->m_UnitTypes, Id("Scout")), Id("Scout"));
}

TEST_F(ResearchTest, DisablingResearches) {
  g->EnableResearch(2, 0);
  g->MarkResearchDone(1);
  // Researchable but disabled: not available until enabled again.
  EXPECT_TRUE(g->m_Researchable.Contains(2));
  EXPECT_FALSE(g->IsResearchAvailable(2));
  g->EnableResearch(2, 1);
  EXPECT_TRUE(g->IsResearchAvailable(2));
  EXPECT_FALSE(g->IsResearchResearched(2));
  // A researched research cannot be disabled.
  g->EnableResearch(1, 0);
  EXPECT_TRUE(g->IsResearchEnabled(1));
  // Switching all off leaves the research that lists itself alone.
  g->EnableAllResearches(0);
  EXPECT_EQ(g->m_DisabledResearches.Items(), (std::vector<int32_t>{2, 4, 5}));
  g->EnableAllResearches(1);
  EXPECT_TRUE(g->m_DisabledResearches.Empty());
}

TEST_F(ResearchTest, BlockedResearchesAndPrerequisiteCycles) {
  // Nothing is blocked while no research is disabled, not even Loop.
  for (ResearchID r = 1; r <= 5; ++r) EXPECT_EQ(g->IsResearchBlocked(r), 0) << r;
  g->EnableResearch(1, 0);
  struct Case {
    ResearchID r;
    int32_t blocked;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
  // CycA and CycB need each other: the walk ends and counts them blocked.
  for (const Case& c : cases) EXPECT_EQ(g->IsResearchBlocked(c.r), c.blocked) << c.r;
  EXPECT_EQ(g->IsObjectTypeBlocked(Id("Scout")), 1);
  EXPECT_EQ(g->IsObjectTypeBlocked(Id("Tank")), 0);
  g->EnableResearch(1, 1);
  std::vector<ResearchID> needed;
  g->ListRequiredResearches(Id("Scout"), needed);
  EXPECT_EQ(needed, (std::vector<ResearchID>{1, 2}));
  // A cycle reached through the prerequisites fails the collection.
  CParamRecord* scout = GetParamRecord(Id("Scout"));
  scout->AddRequirement(4);
  g->ListRequiredResearches(Id("Scout"), needed);
  EXPECT_TRUE(needed.empty());
}

TEST_F(ResearchTest, EqualDesignKeepsItsIdAndName) {
  CObjectTemplate d = Design("Tank", "Gun");
  d.m_strName = W("First");
  int32_t existed = -1;
  EXPECT_EQ(g->AddTemplate(d, &existed), 0);
  EXPECT_EQ(existed, 0);
  d.m_strName = W("Other");
  EXPECT_EQ(g->AddTemplate(d, &existed), 0);
  EXPECT_EQ(existed, 1);
  EXPECT_TRUE(g->m_arrTemplates[0].m_strName == W("First"));
  EXPECT_EQ(g->m_arrTemplates.size(), 1u);
  // An unknown non-negative ID changes nothing and is returned.
  d.m_nId = 7;
  EXPECT_EQ(g->AddTemplate(d, nullptr), 7);
  EXPECT_EQ(g->m_arrTemplates.size(), 1u);
  g->RetireTemplate(0);
  EXPECT_TRUE(g->m_arrTemplates.empty());
  EXPECT_EQ(g->FindTemplateIndexInList2(0), 0);
  EXPECT_NE(g->FindUnitTemplate(0), nullptr);
  EXPECT_EQ(g->FindEqualTemplateId(Design("Tank", "Gun")), 0);
}

TEST_F(ResearchTest, DefaultNamesCountDesignsOfTheChassisType) {
  SetTranslateCallback(research_templates_test::TranslateNames);
  g->AddTemplate(Design("Tank"), nullptr);
  g->AddTemplate(Design("Tank", "Gun"), nullptr);
  g->AddTemplate(Design("Tank3"), nullptr);  // no key of its own: record 0's
  CGamePlayer* computer = AddGamePlayer(2, 1, 0);
  computer->AddTemplate(Design("Tank"), nullptr);
  SetTranslateCallback(nullptr);
  EXPECT_TRUE(g->m_arrTemplates[0].m_strName == W("Light tank 1"));
  EXPECT_TRUE(g->m_arrTemplates[1].m_strName == W("Light tank 2"));
  EXPECT_TRUE(g->m_arrTemplates[2].m_strName == W("Light tank 3"));
  EXPECT_TRUE(computer->m_arrTemplates[0].m_strName == W("Light tank"));
}

TEST_F(ResearchTest, ParkedDesignReturnsUnderANewIdWithItsPendingParts) {
  int32_t id = g->AddTemplate(Design("Tank", "Gun"), nullptr);
  CObjectTemplate pending;
  pending.m_nId = id;
  pending.m_Slots[1][0] = Id("Shield");
  pending.m_Slots[0][0] = Id("Shield");  // slot 0 is taken by the gun: dropped
  g->m_arrPendingParts.push_back(pending);

  g->EnableUnit(Id("Tank"), 0);
  EXPECT_TRUE(g->m_arrTemplates.empty());
  ASSERT_EQ(g->m_arrParkedTemplates.size(), 1u);
  g->EnableUnit(Id("Tank"), 1);
  ASSERT_EQ(g->m_arrTemplates.size(), 1u);
  int32_t newId = g->m_arrTemplates[0].m_nId;
  EXPECT_NE(newId, id);
  ASSERT_EQ(g->m_arrPendingParts.size(), 1u);
  EXPECT_EQ(g->m_arrPendingParts[0].m_nId, newId);

  // Armour upgrades chassis and gun in the design; Engines brings the shield.
  g->MarkResearchDone(1);
  EXPECT_EQ(g->m_arrTemplates[0].m_Chassis, Id("Tank3"));
  EXPECT_EQ(g->m_arrTemplates[0].m_Slots[0][0], Id("Gun2"));
  g->MarkResearchDone(2);
  EXPECT_EQ(g->m_arrTemplates[0].m_Slots[1][0], Id("Shield"));
  EXPECT_EQ(g->m_arrTemplates[0].m_Slots[0][0], Id("Gun2"));
  EXPECT_TRUE(g->m_arrPendingParts.empty());
}

TEST_F(ResearchTest, ParkedDesignEqualToAnActiveOneIsMerged) {
  g->AddTemplate(Design("Tank", "Gun"), nullptr);
  g->EnableUnit(Id("Tank"), 0);
  g->AddTemplate(Design("Tank", "Gun"), nullptr);  // made again while parked
  g->EnableUnit(Id("Tank"), 1);
  EXPECT_EQ(g->m_arrTemplates.size(), 1u);
  EXPECT_TRUE(g->m_arrParkedTemplates.empty());
}
