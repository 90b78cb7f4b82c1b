// What changes of designs and types do to the halls' jobs, which buildings
// weapons rate first, and upgrades reaching what a building holds.
#include <gtest/gtest.h>

#include "game/players/object_template.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace building_production_changes_test {

using buildtest::BuildingsTest;
using buildtest::Id;
using buildtest::LoadBuildingParameters;

int32_t Stock(CPlayer* p) {
  int32_t r[3] = {};
  p->GetResourceAmounts(r, 1, 1, nullptr);
  return r[0] + r[1] + r[2];
}

// A hall building a tank by design (or by record) that has collected part
// of its cost: deleting the design, or switching the tank type off, drops
// the job and gives back what it had collected; an edited design that
// costs less gives back what lies beyond its new cost.
TEST_F(BuildingsTest, DesignAndTypeChangesDropOrRepriceTheHallsJobs) {
  LoadBuildingParameters({{"Hall", {{72, 0x1}, {96, 3}}},
                          {"Tank", {{61, 300}, {65, 30}}},
                          {"Twin", {{61, 20}, {65, 30}}}});
  enum Change { kRetire, kDisable, kCheaper };
  for (const Change change : {kRetire, kDisable, kCheaper}) {
    SCOPED_TRACE(change);
    CPlayer* own = AddPlayer(1 + change);
    for (int32_t& c : own->m_arrReserveCapacity) c = 10000;
    own->StoreResourceWithReserve(0, 1000);
    CObjectTemplate tank;
    tank.m_Chassis = Id("Tank");
    const int32_t design = own->m_pGamePlayer->AddTemplateSimple(tank);
    CBuilding* hall = Place("Hall", own, 10 + 10 * change, 20);
    ASSERT_GT(change == kDisable ? hall->AddToProduction(Id("Tank"), -1, 0, 0, 0, 0)
                                 : hall->AddToProduction(0, design, 0, 0, 0, 0),
              0);
    Tick(6);
    ASSERT_EQ(hall->m_arrInProduction.GetCount(), 1);
    const int32_t paid = hall->m_arrInProduction[0].m_Cost.m_nPaid[0];
    ASSERT_GT(paid, 0);
    ASSERT_LT(paid, 300);
    const int32_t before = Stock(own);
    switch (change) {
      case kRetire:
        own->m_pGamePlayer->RetireTemplate(design);
        break;
      case kDisable:
        own->m_pGamePlayer->EnableUnit(Id("Tank"), 0);
        break;
      case kCheaper: {
        // The design now has a chassis of cost 20: what lies beyond comes back.
        CObjectTemplate twin;
        twin.m_nId = design;
        twin.m_Chassis = Id("Twin");
        own->m_pGamePlayer->AddTemplateSimple(twin);
        ASSERT_EQ(hall->m_arrInProduction.GetCount(), 1);
        EXPECT_EQ(hall->m_arrInProduction[0].m_Cost.m_nRequired[0], 20);
        EXPECT_EQ(hall->m_arrInProduction[0].m_Cost.m_nPaid[0], 20);
        EXPECT_EQ(Stock(own), before + paid - 20);
        continue;
      }
    }
    EXPECT_EQ(hall->m_arrInProduction.GetCount(), 0);
    EXPECT_EQ(hall->m_arrProductionQueue.GetCount(), 0);
    EXPECT_EQ(Stock(own), before + paid);
  }
}

// Walls, gates, unarmed laser posts and frames of them are the buildings
// weapons rate first.
TEST_F(BuildingsTest, PassiveStructuresArePriorityBuildings) {
  CPlayer* own = AddPlayer(1);
  struct Case {
    const char* record;
    const char* frameOf;
    int32_t priority;
  } cases[] = {{"Wall0", nullptr, 1}, {"Gate", nullptr, 0}, {"Post", nullptr, 1},
               {"Plain", nullptr, 0}, {"Frame", "Wall0", 1}, {"Frame", "Plain", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.record) + (c.frameOf ? std::string(" of ") + c.frameOf : ""));
    CBuilding* b = Make(c.record, own);
    if (c.frameOf) b->SetConstructionValue(Id(c.frameOf));
    EXPECT_EQ(b->IsPriorityBuilding(), c.priority);
  }
}

}  // namespace building_production_changes_test
