// Exit places: samples along the entrance segments of a building's model,
// the pocket test of the outside cell, nearest samples to a point or unit.
#include <gtest/gtest.h>

#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

namespace {

void Block(CWorld* w, int32_t cx, int32_t cy) { *w->OccupancyAt(cx, cy) |= 0x01; }

}  // namespace

TEST_F(BuildingsTest, ExitCellsInClosedPocketsOfFiveOrFewerAreRefused) {
  CPlayer* own = AddPlayer(1);
  CBuilding* hall = Place("Hall", own, 10, 10);
  struct Case {
    int32_t open;  // cells of the pocket in a row from (30, 30)
    bool unitInside;
    bool expected;
  };
  const Case cases[] = {{1, false, false}, {5, false, false}, {6, false, true}, {1, true, true}, {5, true, true}};
  for (const Case& c : cases) {
    for (int32_t y = 28; y <= 32; ++y)
      for (int32_t x = 28; x <= 38; ++x) *m_World->OccupancyAt(x, y) &= static_cast<uint8_t>(~0x03);
    for (int32_t x = 29; x <= 31 + c.open; ++x) Block(m_World.get(), x, 29), Block(m_World.get(), x, 31);
    Block(m_World.get(), 29, 30);
    Block(m_World.get(), 30 + c.open, 30);
    CTestTrooper* t = Trooper(own);
    t->m_Pos = CPosition{static_cast<uint16_t>((c.unitInside ? 30 + c.open - 1 : 40) * 256 + 128), 30 * 256 + 128, 0};
    EXPECT_EQ(hall->IsExitCellOpen(30, 30, t), c.expected) << c.open << " cells, unit inside " << c.unitInside;
  }
  EXPECT_FALSE(hall->IsExitCellOpen(29, 30, nullptr));  // blocked itself
  EXPECT_TRUE(hall->IsExitCellOpen(50, 50, nullptr));   // open field
}

TEST_F(BuildingsTest, ExitPlacesLieOutsideTheEntranceFacingAway) {
  CPlayer* own = AddPlayer(1);
  // Quadrant 0: the south edge of the anchor cell; quadrant 1: its east edge.
  CBuilding* south = Place("Hall", own, 10, 10);
  CBuilding* east = Place("Hall", own, 20, 10, 64);
  const int32_t r = 32, step = r + 16;
  CPosition p;
  uint8_t dir = 255;
  ASSERT_TRUE(south->FindExitPlace(&p, &dir, r, nullptr, nullptr, nullptr));
  EXPECT_EQ(p.x, 10 * 256);
  EXPECT_EQ(p.y, 11 * 256 + step);
  EXPECT_EQ(dir, 0);
  ASSERT_TRUE(east->FindExitPlace(&p, &dir, r, nullptr, nullptr, nullptr));
  EXPECT_EQ(p.x, 21 * 256 + step);
  EXPECT_EQ(p.y, 10 * 256);
  EXPECT_EQ(dir, 64);
  // A preferred point takes the sample nearest to it.
  const CPosition preferred{10 * 256 + 250, 13 * 256, 0};
  ASSERT_TRUE(south->FindExitPlace(&p, &dir, r, nullptr, nullptr, &preferred));
  EXPECT_EQ(p.x, 10 * 256 + 5 * step);
  // An outside cell that is blocked offers nothing.
  Block(m_World.get(), 10, 11);
  EXPECT_FALSE(south->FindExitPlace(&p, &dir, r, nullptr, nullptr, nullptr));
}

}  // namespace buildtest
