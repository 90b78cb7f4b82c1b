// Building services: stores of a foreign-race building, frames' effective
// kind, crew removal, passage and slot-side cells, axis directions.
#include <gtest/gtest.h>

#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

TEST_F(BuildingsTest, ForeignRaceBuildingsStoreNothingOwnOnesStoreByShares) {
  LoadBuildingParameters({{"Plain", {{107, 300}, {109, 100}}}, {"Refinery", {{107, 300}}}});
  CPlayer* own = AddPlayer(1);
  CBuilding* store = Place("Plain", own, 10, 10);
  CBuilding* foreign = Place("Refinery", own, 20, 10);  // a race-2 record owned by race 1
  ASSERT_EQ(foreign->GetBuildingKind(), 18);
  foreign->m_resStored.m_nAmounts[0][0] = 50;
  EXPECT_FALSE(foreign->CanStoreResources());
  EXPECT_EQ(foreign->GetResourceCapacity(0), 0);
  EXPECT_EQ(foreign->GetResource(0), 0);
  foreign->AddResource(0, 10);
  EXPECT_EQ(foreign->m_resStored.m_nAmounts[0][0], 50);
  int32_t totals[3] = {1, 2, 3};
  foreign->GetResources(totals, true);  // adding leaves them
  EXPECT_EQ(totals[0], 1);
  foreign->GetResources(totals, false);
  EXPECT_EQ(totals[0], 0);

  EXPECT_TRUE(store->CanStoreResources());
  EXPECT_EQ(store->GetResourceCapacity(2), 100);
  EXPECT_EQ(store->GetResourceCapacity(3), 0);  // no such kind
  store->AddResource(0, 90);
  EXPECT_EQ(store->GetResource(0), 90);
  CResourceMatrix m;
  m.m_nAmounts[0][0] = 5;
  store->GetResourceMatrix(&m, true);
  EXPECT_EQ(m.m_nAmounts[0][0] + m.m_nAmounts[0][1] + m.m_nAmounts[0][2], 95);
  const int32_t share0 = store->m_resStored.m_nAmounts[0][0];
  EXPECT_EQ(store->TakeResourceShare(0, 0, 1000), share0);
  EXPECT_EQ(store->GetResource(0), 90 - share0);
  EXPECT_EQ(store->TakeResourceShare(0, 5, 10), 0);  // no such share
}

TEST_F(BuildingsTest, FramesReportTheKindTheyBringAndCrewRemovalEmptiesTheBuilding) {
  CPlayer* own = AddPlayer(1);
  CBuilding* frame = Place("Frame", own, 10, 10);
  EXPECT_EQ(frame->GetEffectiveKind(), 15);
  frame->SetConstructionValue(Id("Silo"));
  EXPECT_EQ(frame->GetEffectiveKind(), 10);
  frame->m_nState = 3;
  EXPECT_TRUE(frame->IsFrameBeingBuilt());
  frame->SetCarriedBuilding(Id("Teleporter"));
  EXPECT_EQ(frame->m_nState, 5);
  EXPECT_FALSE(frame->IsFrameBeingBuilt());
  EXPECT_EQ(frame->GetEffectiveKind(), 17);

  CBuilding* bunker = Place("Bunker", own, 20, 10);
  bunker->RemoveCrew();  // empty: nothing happens
  EXPECT_EQ(bunker->GetInsideCount(), 0);
  bunker->PutInside(Trooper(own), 0);
  bunker->PutInside(Trooper(own), 0);
  ASSERT_EQ(bunker->GetInsideCount(), 2);
  EXPECT_EQ(bunker->GetInsideCapacity(), 4);
  bunker->RemoveCrew();
  EXPECT_EQ(bunker->GetInsideCount(), 0);
}

TEST_F(BuildingsTest, PassageAndSlotSideCellsLieAcrossTheDirection) {
  CPlayer* own = AddPlayer(1);
  std::vector<CPosition> cells;
  // A 2 x 2 building facing 0: the columns left and right of each row.
  CBuilding* host = Place("Host", own, 10, 10);
  host->GetPassageCells(&cells, true);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].x, 9);
  EXPECT_EQ(cells[1].x, 12);
  EXPECT_EQ(cells[0].y, 10);
  EXPECT_EQ(cells[2].y, 11);
  // Facing 64: the rows above and below each column, as map points.
  CBuilding* turned = Place("Host", own, 20, 20, 64);
  turned->GetPassageCells(&cells, false);
  ASSERT_EQ(cells.size(), 4u);
  CFootprintRect r;
  turned->RectAt(turned->CellX(), turned->CellY(), 64, &r);
  EXPECT_EQ(cells[0].x, r.left * 256 + 128);
  EXPECT_EQ(cells[0].y, (r.top - 1) * 256 + 128);
  EXPECT_EQ(cells[1].y, r.bottom * 256 + 128);
  // The teleporter's two slots (cells south and south-east of it), facing
  // 0: each slot's neighbours above and below.
  CBuilding* tele = Place("Teleporter", own, 30, 30);
  tele->GetSlotSideCells(&cells, true);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].x, 30);
  EXPECT_EQ(cells[0].y, 32);
  EXPECT_EQ(cells[1].y, 30);
  EXPECT_EQ(cells[2].x, 31);
}

TEST(BuildingServices, AxisDirections) {
  struct Case {
    int32_t x1, y1, x2, y2;
    uint8_t expected;
  };
  for (const Case& c : {Case{5, 5, 5, 4, 128}, Case{5, 5, 5, 6, 0}, Case{5, 5, 5, 5, 0}, Case{5, 5, 6, 0, 64},
                        Case{5, 5, 4, 9, 192}})
    EXPECT_EQ(AxisDirection(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x1 << ',' << c.y1 << " -> " << c.x2 << ',' << c.y2;
}

}  // namespace buildtest
