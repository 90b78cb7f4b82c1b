// Placement rules, mount-point geometry and wall shapes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

// Each case gets a fresh map, optionally fills it through its setup, and then asks CanBePlacedAt
// about a building that is made but never placed. Setup and candidate share one player, so the
// cases about own buildings, sockets and hosts see buildings of the same owner.
TEST_F(BuildingsTest, PlacementRulesTable) {
  struct Case {
    const char* what;
    std::function<void(BuildingsTest*, CPlayer*)> setup;
    const char* record;
    int32_t x, y;
    uint8_t dir;
    bool allowed;
  };
  // Raises a single height sample above the flat 1000. Samples are four times finer than cells: 80
  // is 4 x 20, the near corner of cell 20, and 84 is 4 x 21, its far corner, which still counts
  // for a building on cell 20.
  auto raise = [](CWorld* w, int32_t sx, int32_t sy, int32_t by) { w->m_arrAltitudesEx.At(sx, sy) = 1000 + by; };
  // Limits come in pairs, one case on each side. With value 82 = 3 the reach is 3 x 256 = 768:
  // from the building at column 30, column 33 is exactly 768 away and allowed, while column 34 is
  // 1024 away and refused.
  const Case cases[] = {
      {"flat ground", nullptr, "Plain", 20, 20, 0, true},
      {"height spread 149", [&](BuildingsTest* t, CPlayer*) { raise(t->m_World.get(), 80, 80, 149); }, "Plain", 20, 20,
       0, true},
      {"height spread 150", [&](BuildingsTest* t, CPlayer*) { raise(t->m_World.get(), 84, 84, 150); }, "Plain", 20, 20,
       0, false},
      {"touches column 0", nullptr, "Plain", 0, 20, 0, false},
      {"first column inside", nullptr, "Plain", 1, 20, 0, true},
      {"touches the last-but-one column", nullptr, "Plain", 62, 20, 0, false},
      {"last allowed column", nullptr, "Plain", 61, 20, 0, true},
      {"2 x 2 reaching the last-but-one row", nullptr, "Socketed", 20, 61, 0, false},
      {"cell taken", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 30, 30); }, "Plain", 30, 30, 0, false},
      {"plug mirrors a socket", [](BuildingsTest* t, CPlayer* p) { t->Place("Socketed", p, 10, 10); }, "Plugged", 12,
       10, 0, true},
      {"plug turned a quarter", [](BuildingsTest* t, CPlayer* p) { t->Place("Socketed", p, 10, 10); }, "Plugged", 12,
       10, 64, false},
      {"plug with nothing to plug into", nullptr, "Plugged", 40, 40, 0, false},
      {"value 82 = 1 on a ring cell", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 30, 30); }, "Spread1",
       31, 31, 0, true},
      {"value 82 = 1 a cell further", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 30, 30); }, "Spread1",
       32, 30, 0, false},
      {"value 82 = 3 at 768", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 30, 30); }, "Spread3", 33, 30, 0,
       true},
      {"value 82 = 3 beyond 768", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 30, 30); }, "Spread3", 34,
       30, 0, false},
      {"value 82 without own buildings", nullptr, "Spread3", 30, 30, 0, false},
      {"module on a host", [](BuildingsTest* t, CPlayer* p) { t->Place("Host", p, 20, 20); }, "Module", 20, 20, 0,
       true},
      {"module without a host", nullptr, "Module", 20, 20, 0, false},
      {"module on a full host",
       [](BuildingsTest* t, CPlayer* p) {
         // Two modules fill the host, so the candidate would be the third.
         t->Place("Host", p, 20, 20);
         t->Place("Module", p, 20, 20);
         t->Place("Module", p, 20, 20);
       },
       "Module", 20, 20, 0, false},
      {"module on a closed stack",
       [](BuildingsTest* t, CPlayer* p) {
         // Here a single building on the host is enough to refuse the module.
         t->Place("Host", p, 20, 20);
         t->Place("Closer", p, 20, 20);
       },
       "Module", 20, 20, 0, false},
      {"footprint on an own exit cell", [](BuildingsTest* t, CPlayer* p) { t->Place("Exit", p, 20, 20); }, "Plain", 20,
       22, 0, false},
      {"beside an own exit cell", [](BuildingsTest* t, CPlayer* p) { t->Place("Exit", p, 20, 20); }, "Plain", 22, 22, 0,
       true},
      {"own exit cell taken", [](BuildingsTest* t, CPlayer* p) { t->Place("Plain", p, 20, 22); }, "Exit", 20, 20, 0,
       false},
  };
  for (const Case& c : cases) {
    // The framework has already run SetUp once, so the loop tears down first, and the last case's
    // world is left for the framework to tear down. Without the reset, the Plain left at (30, 30)
    // by one case would change the answers of later ones.
    TearDown();
    SetUp();
    CPlayer* p = AddPlayer(1);
    if (c.setup) c.setup(this, p);
    CBuilding* b = Make(c.record, p);
    // Starts at -1 so that the check below proves a height was written, for refused places too.
    int32_t h = -1;
    EXPECT_EQ(b->CanBePlacedAt(c.x, c.y, c.dir, &h, nullptr, 1, 1, 1, 0), c.allowed) << c.what;
    EXPECT_GE(h, 0) << c.what;
  }
}

// A module rests on top of what already stands on the host: the host's base, plus 300 for the
// host, plus 256 for the first module.
TEST_F(BuildingsTest, PlacementHeights) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Host", p, 20, 20);
  Place("Module", p, 20, 20);
  CBuilding* m = Make("Module", p);
  int32_t h = 0;
  ASSERT_TRUE(m->CanBePlacedAt(20, 20, 0, &h, nullptr, 1, 1, 1, 0));
  EXPECT_EQ(h, host->m_Pos.z + 300 + 256);
  // Refused, with the surface height for the preview.
  CBuilding* lone = Make("Module", p);
  EXPECT_FALSE(lone->CanBePlacedAt(40, 40, 0, &h, nullptr, 1, 1, 1, 0));
  EXPECT_EQ(h, 1000);
}

// A full turn is 256 heading steps, so q * 64 gives the quarters. Each quarter takes (x, y) to (y,
// -x), as from (378, 0) to (0, -378), and the comparison is exact, with no tolerance for rounding.
TEST_F(BuildingsTest, MountPointsTurnExactlyByQuarters) {
  CPlayer* p = AddPlayer(1);
  CBuilding* b = Make("Socketed", p);
  int32_t x, y, z;
  const int32_t expect[4][2] = {{378, 0}, {0, -378}, {-378, 0}, {0, 378}};
  for (int32_t q = 0; q < 4; ++q) {
    ASSERT_TRUE(b->GetMountPointOffset(MP_SOCKET1, static_cast<uint8_t>(q * 64), &x, &y, &z));
    EXPECT_EQ(x, expect[q][0]) << q;
    EXPECT_EQ(y, expect[q][1]) << q;
  }
  EXPECT_FALSE(b->GetMountPointOffset(MP_PLUG, 0, &x, &y, &z));
  // The socket's cell pair: inside its own footprint, outside to the east.
  CCellPair pair;
  // At heading 0 the pair runs from cell 11 to cell 12, which is why the plugged buildings in the
  // other tests stand at column 12 beside a socketed one at column 10.
  ASSERT_TRUE(b->GetMountPointCellAt(MP_SOCKET1, 10, 10, 0, &pair));
  EXPECT_EQ(pair, (CCellPair{11, 10, 12, 10}));
}

TEST_F(BuildingsTest, PluggedBuildingsJoinOneGroup) {
  CPlayer* p = AddPlayer(1);
  CBuilding* host = Place("Socketed", p, 10, 10);
  CBuilding* plug = Place("Plugged", p, 12, 10);
  EXPECT_EQ(plug->m_pHost, host);
  ASSERT_EQ(host->m_arrAttached.GetSize(), 1);
  // Removing the member leaves the host alone again.
  plug->Remove(1);
  // Removal has to clear both ends of the link, the host's list and the member's pointer.
  EXPECT_EQ(host->m_arrAttached.GetSize(), 0);
  EXPECT_EQ(plug->m_pHost, nullptr);
}

TEST_F(BuildingsTest, WallsTakeTheirShapeFromNeighbours) {
  CPlayer* p = AddPlayer(1);
  CBuilding* left = Place("Wall0", p, 19, 20);
  CBuilding* right = Place("Wall0", p, 21, 20);
  // The middle wall comes last, so the outer two, until then without a neighbour, must be reshaped
  // by its arrival. In the same way the middle one turns from piece 2 to piece 5 once walls stand
  // above and below it.
  CBuilding* mid = Place("Wall0", p, 20, 20);
  EXPECT_EQ(mid->m_nParamID & 0xFFFF, 2u);  // straight
  EXPECT_EQ(mid->m_Dir.heading, 64);         // quadrant 1
  EXPECT_EQ(left->m_nParamID & 0xFFFF, 1u);  // ends
  EXPECT_EQ(right->m_nParamID & 0xFFFF, 1u);
  Place("Wall0", p, 20, 19);
  Place("Wall0", p, 20, 21);
  EXPECT_EQ(mid->m_nParamID & 0xFFFF, 5u);  // crossing
  // A lone wall keeps its piece and direction.
  CBuilding* lone = Place("Wall3", p, 40, 40, 128);
  EXPECT_EQ(lone->m_nParamID & 0xFFFF, 3u);
  EXPECT_EQ(lone->m_Dir.heading, 128);
}

// A wall table whose piece record is another kind of building: the wall
// keeps its record (turned only) instead of becoming that building, so a
// cannon still finds its way along the line.
TEST_F(BuildingsTest, WallsKeepTheirRecordWhenThePieceIsNoWall) {
  // Value 67 is the record's kind. Pieces 1 and 2 are the end and the straight that this line of
  // three would take, so both are changed before any wall is placed.
  LoadBuildingParameters({{"Wall1", {{67, 1}}}, {"Wall2", {{67, 1}}}});
  CPlayer* p = AddPlayer(1);
  CBuilding* left = Place("Wall0", p, 19, 20);
  CBuilding* mid = Place("Wall0", p, 20, 20);
  CBuilding* right = Place("Wall0", p, 21, 20);
  for (CBuilding* w : {left, mid, right}) {
    EXPECT_EQ(w->m_nParamID, Id("Wall0"));
    EXPECT_EQ(w->RecordKind(), 11);
  }
  EXPECT_EQ(mid->m_Dir.heading, 64);  // still turned to its shape
  // The cannon stands on the left wall's cell, so its route to the right wall has to pass through
  // the middle one.
  CBuilding* cannon = Place("Cannon", p, 19, 20);
  EXPECT_TRUE(cannon->FindRouteAlongWalls(right, nullptr));
}

TEST_F(BuildingsTest, LaserPostsLinkToTheNearestFreePosts) {
  CPlayer* p = AddPlayer(1);
  CBuilding* a = Place("Post", p, 20, 20);
  CBuilding* b = Place("Post", p, 24, 20);
  // Links are mutual: the first post gains its entry when the second is placed.
  ASSERT_EQ(a->m_arrWallLinks.GetSize(), 1);
  EXPECT_EQ(b->m_arrWallLinks[0], a);
  // A third post whose second partner lies within 48 steps of the first's
  // bearing links to the nearest only.
  CBuilding* c = Place("Post", p, 28, 21);
  EXPECT_EQ(c->m_arrWallLinks.GetSize(), 1);
  // The third post's only link was to this one, 4 cells away, and not to the first, 8 cells away.
  // Removing it empties both lists, and the two remaining posts are not linked to each other by
  // the removal.
  b->Remove(1);
  EXPECT_EQ(a->m_arrWallLinks.GetSize(), 0);
  EXPECT_EQ(c->m_arrWallLinks.GetSize(), 0);
}

}  // namespace buildtest
