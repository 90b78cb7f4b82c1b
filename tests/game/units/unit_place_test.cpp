// Placement searches around blocked cells and other units.
#include <gtest/gtest.h>

#include "game/units/unit.h"
#include "game/units/unit_place.h"
#include "game/units/unit_world_connections.h"
#include "game/players/object_template.h"
#include "game/players/player_services.h"
#include "game/world/world_services.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_place_test {

class UnitPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks();
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    RemoveTestHooks();
    ClearParameters();
  }
  void Block(int32_t cx, int32_t cy) { world->m_arrTerrainBits.At(cx, cy) |= 0x10; }
  std::unique_ptr<CWorld> world;
};

constexpr int32_t Centre(int32_t cell) { return cell * 256 + 128; }

}  // namespace unit_place_test

using unit_place_test::Centre;
using unit_place_test::UnitPlaceTest;

TEST_F(UnitPlaceTest, PointTestLooksAtCellsNeighboursAndGroundUnits) {
  Block(40, 40);
  world->m_arrTerrainBits.At(42, 40) = 3;  // climbable only
  *world->OccupancyAt(44, 40) = 2;
  CUnit* other = Place(world.get(), "Tank", Centre(20), Centre(20));
  struct Case {
    int32_t x, y, radius, climbing;
    int32_t free;
    const char* what;
  } cases[] = {
      {Centre(40), Centre(40), 10, 0, 0, "blocked cell"},
      {Centre(41), Centre(40), 10, 0, 1, "beside it, centred"},
      {41 * 256 + 20, Centre(40), 60, 0, 0, "within half a radius of the blocked west neighbour"},
      {41 * 256 + 40, Centre(40), 60, 0, 1, "just beyond half a radius"},
      {Centre(42), Centre(40), 10, 0, 0, "class 3 without climbing"},
      {Centre(42), Centre(40), 10, 1, 1, "class 3 climbing"},
      {Centre(44), Centre(40), 10, 0, 0, "occupied"},
      {-5, Centre(5), 10, 0, 0, "off the map"},
      {Centre(20) + 150, Centre(20), 60, 0, 0, "inside another unit's radius"},
      {Centre(20) + 161, Centre(20), 60, 0, 1, "clear of it"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPlaceFreeForObject(world.get(), c.x, c.y, c.radius, nullptr, c.climbing, 0, 0, nullptr, 0), c.free)
        << c.what;
  // A neighbour off the map counts as not walkable.
  world->m_arrTerrainBits.At(0, 5) = 0;
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), 100, Centre(5), 60, nullptr, 0, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), 10, Centre(5), 60, nullptr, 0, 0, 0, nullptr, 0), 0);
  // Itself, an exception and ignoring units do not block.
  CStoreable* const except[] = {other};
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(20), Centre(20), 60, other, 0, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(20), Centre(20), 60, nullptr, 0, 0, 0, except, 1), 1);
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(20), Centre(20), 60, nullptr, 0, 0, 1, nullptr, 0), 1);
}

TEST_F(UnitPlaceTest, CentredUnitsOnNeighbouringCellsDoNotBlock) {
  Place(world.get(), "Tank", Centre(20), Centre(20));
  // Radii 100 + 160 reach past the 256 between the centres.
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(21), Centre(20), 160, nullptr, 0, 1, 0, nullptr, 0), 1);
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(21), Centre(20), 160, nullptr, 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(IsPlaceFreeForObject(world.get(), Centre(21) - 1, Centre(20), 160, nullptr, 0, 1, 0, nullptr, 0), 0);
}

TEST_F(UnitPlaceTest, NearbyBlocksAtTheBlockEdges) {
  int32_t bx0, bx1, by0, by1;
  NearbyBlocks(world.get(), 5 * 1024 + 180, 5 * 1024 + 181, &bx0, &bx1, &by0, &by1);
  EXPECT_EQ(bx0, 4);
  EXPECT_EQ(bx1, 5);
  EXPECT_EQ(by0, 5);
  EXPECT_EQ(by1, 5);
  NearbyBlocks(world.get(), 5 * 1024 + 843, 100, &bx0, &bx1, &by0, &by1);
  EXPECT_EQ(bx1, 6);
  EXPECT_EQ(by0, 0);  // not below the first block
}

TEST_F(UnitPlaceTest, FindFreePlaceNearWalksRingsAroundBlockedCells) {
  // A 5 x 5 blocked square around cell (30, 30).
  for (int32_t y = 28; y <= 32; ++y)
    for (int32_t x = 28; x <= 32; ++x) Block(x, y);
  int32_t px = 0, py = 0;
  // Zero rings: only the start point.
  EXPECT_EQ(FindFreePlaceNear(world.get(), 0, Centre(30), Centre(30), 60, nullptr, 1, 0, &px, &py, 0, 0), 0);
  EXPECT_EQ(FindFreePlaceNear(world.get(), 0, Centre(35), Centre(30), 60, nullptr, 1, 0, &px, &py, 0, 0), 1);
  EXPECT_EQ(px, Centre(35));
  EXPECT_EQ(FindFreePlaceNear(world.get(), 0x800005, Centre(35), Centre(30), 60, nullptr, 1, 0, &px, &py, 0, 0), 0);
  // From the centre the first free point lies on the top edge of the first
  // ring reaching beyond the square (half side 3 cells = 768).
  ASSERT_EQ(FindFreePlaceNear(world.get(), 5, Centre(30), Centre(30), 60, nullptr, 1, 0, &px, &py, 0, 0), 1);
  EXPECT_EQ(py, Centre(30) - 768);
  EXPECT_TRUE(IsPlaceFreeForObject(world.get(), px, py, 60, nullptr, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(FindFreePlaceNear(world.get(), 2, Centre(30), Centre(30), 60, nullptr, 1, 0, &px, &py, 0, 0), 0);
}

TEST_F(UnitPlaceTest, AreaPreferenceWaitsSevenRingsForTheStartArea) {
  // A wall along x = 30 parts the map into two areas; the start lies on
  // the wall's east side in a pocket fully blocked except the far side.
  for (int32_t y = 0; y < 64; ++y) Block(30, y);
  world->BuildRouteData();
  const int32_t east = world->m_RouteMap.AreaAt(31, 20);
  ASSERT_GE(east, 0);
  ASSERT_NE(east, world->m_RouteMap.AreaAt(29, 20));
  // Block the east side near the start so the west side is met first.
  for (int32_t y = 16; y <= 24; ++y)
    for (int32_t x = 31; x <= 33; ++x) *world->OccupancyAt(x, y) = 1;
  int32_t px = 0, py = 0;
  ASSERT_EQ(FindFreePlaceNear(world.get(), 10, Centre(31), Centre(20), 60, nullptr, 1, 0, &px, &py, 0, 1), 1);
  EXPECT_EQ(world->m_RouteMap.AreaAt(px >> 8, py >> 8), east);
  ASSERT_EQ(FindFreePlaceNear(world.get(), 10, Centre(31), Centre(20), 60, nullptr, 1, 0, &px, &py, 0, 0), 1);
  EXPECT_NE(world->m_RouteMap.AreaAt(px >> 8, py >> 8), east);
}

TEST_F(UnitPlaceTest, SnapToFreeCellTakesTheNearestWalkableCentre) {
  CUnit* tank = Place(world.get(), "Tank", Centre(10), Centre(10));
  for (int32_t y = 29; y <= 31; ++y)
    for (int32_t x = 29; x <= 31; ++x) Block(x, y);
  int32_t x = 30 * 256 + 200, y = Centre(30);
  tank->SnapToFreeCell(&x, &y);
  EXPECT_EQ(x, Centre(32));
  EXPECT_EQ(y, Centre(30));
  // A lake wider than five cells leaves the target as it is.
  for (int32_t yy = 40; yy <= 52; ++yy)
    for (int32_t xx = 40; xx <= 52; ++xx) world->m_arrTerrainBits.At(xx, yy) = 5;
  x = Centre(46), y = Centre(46);
  tank->SnapToFreeCell(&x, &y);
  EXPECT_EQ(x, Centre(46));
  EXPECT_EQ(y, Centre(46));
}

TEST_F(UnitPlaceTest, FreePointAroundAlternatesSidesAndSkipsBlockedPoints) {
  CUnit* tank = Place(world.get(), "Tank", Centre(30), Centre(30));  // heading 0: a0 = 64 (+x)
  CPosition p;
  uint8_t dir = 0;
  ASSERT_EQ(tank->FindFreePointAround(&p, &dir, 30, nullptr), 1);
  EXPECT_EQ(dir, 64);
  EXPECT_EQ(p.x, Centre(30) + 135);
  // Block that point's cell: the next candidate lies on the other side of a0.
  Block(p.x >> 8, p.y >> 8);
  ASSERT_EQ(tank->FindFreePointAround(&p, &dir, 30, nullptr), 1);
  EXPECT_NE(dir, 64);
  // A crew of radius 0 uses the spacing of radius 1.
  ASSERT_EQ(tank->FindFreePointAround(&p, &dir, 0, nullptr), 1);
}

TEST_F(UnitPlaceTest, MoveToFreePlaceNearRelocatesAUnitStandingOnAnother) {
  CUnit* a = Place(world.get(), "Tank", Centre(30), Centre(30));
  CUnit* b = Place(world.get(), "Tank", Centre(30), Centre(30));
  EXPECT_FALSE(b->IsPlaceFree(world.get(), b->m_Pos.x, b->m_Pos.y, nullptr, 0));
  ASSERT_EQ(b->MoveToFreePlaceNear(), 1);
  EXPECT_TRUE(b->IsPlaceFree(world.get(), b->m_Pos.x, b->m_Pos.y, nullptr, 0));
  EXPECT_TRUE(b->m_nFlags & OBJ_ON_GRID);
  EXPECT_FALSE(a->IsTouching(b) && GameDistance(a->m_Pos.x - b->m_Pos.x, a->m_Pos.y - b->m_Pos.y) < 200);
  EXPECT_TRUE(a->IsNearCell(30, 30));
  EXPECT_FALSE(a->IsNearCell(32, 30));
}

TEST_F(UnitPlaceTest, BuildingPlaceAroundTriesTheRangeOffsetsNearestFirst) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256 + 40, 30 * 256 + 200, nullptr, 100);
  CUnit* building = Place(world.get(), "Tank", 10 * 256, 10 * 256);
  CPosition out;
  EXPECT_EQ(tank->FindBuildingPlaceAround(building, &out, 0), 0);  // no placement test: nothing fits
  // A test accepting only points east of the unit's cell centre.
  GetUnitHooks().buildingPlaceTest = [](CStoreable*, CObjectWorld*, int32_t x, int32_t, uint8_t* dir, int32_t air) {
    return x > 30 * 256 + 128 && *dir == 64 && !air ? 1 : 0;
  };
  ASSERT_EQ(tank->FindBuildingPlaceAround(building, &out, 0), 1);
  EXPECT_EQ(out.x, 31 * 256 + 128);  // one cell step from the cell centre
  EXPECT_EQ(out.z, tank->m_Pos.z);
  EXPECT_EQ(tank->FindBuildingPlaceAround(building, &out, 1), 0);  // the centre itself only
}

TEST_F(UnitPlaceTest, LeavingUnitsNearbyAreToldToStepAside) {
  CUnit* self = Place(world.get(), "Tank", Centre(30), Centre(30));
  CUnit* leaving = Place(world.get(), "Tank", Centre(30) + 50, Centre(30));
  CUnit* idle = Place(world.get(), "Tank", Centre(30) - 50, Centre(30));
  leaving->SetState(17);
  self->PushAsideLeavingUnits();
  // Heading 0: the first unit is sent 256 along +y; the request waits for
  // the leaving state's next step.
  ASSERT_TRUE(leaving->IsRequestPending(REQUEST_MOVE));
  EXPECT_EQ(leaving->m_Request[0].nX, Centre(30) + 50);
  EXPECT_EQ(leaving->m_Request[0].nY, Centre(30) + 256);
  EXPECT_FALSE(idle->HasPendingRequest());
}

TEST_F(UnitPlaceTest, FreeCellNextToAFootprintUsesTheUnitLayersPlaceTests) {
  // An object whose border cells lie three cells east and west of it; the
  // point is east, so the east cell wins while both are free.
  CUnit* owner = Place(world.get(), "Tank", Centre(20), Centre(20));
  CModelDesc model;
  model.bNoFootprint = true;
  model.footprints[0].border[0] = {{3, 0}, {-3, 0}};
  const CModelDesc* own = owner->m_Visual.pModel;
  owner->m_Visual.pModel = &model;
  const CPosition east{static_cast<uint16_t>(Centre(24)), static_cast<uint16_t>(Centre(20)), 0};
  const CPlayerServices players = GetPlayerServices();
  const CWorldHooks worldHooks = GetWorldHooks();
  const CDesignObjectQueries queries = GetDesignObjectQueries();
  InstallUnitWorldConnections();
  int32_t x = -1, y = -1;
  ASSERT_TRUE(owner->FindFreeCellNear(20, 20, 0, east, 0, 0, 0, &x, &y));
  EXPECT_EQ(x, 23);
  // A ground unit on the east cell takes it; in the air a class-6 cell
  // does, and below the ground surface no cell is free.
  Place(world.get(), "Tank", Centre(23), Centre(20));
  ASSERT_TRUE(owner->FindFreeCellNear(20, 20, 0, east, 0, 0, 0, &x, &y));
  EXPECT_EQ(x, 17);
  ASSERT_TRUE(owner->FindFreeCellNear(20, 20, 0, east, 0, 1, 0, &x, &y));
  EXPECT_EQ(x, 17) << "a free cell is preferred to a nearer taken one";
  world->m_arrTerrainBits.At(23, 20) = 6;
  const int32_t above = world->GetHeightSample(4 * 20, 4 * 20) + 512;
  ASSERT_TRUE(owner->FindFreeCellNear(20, 20, 0, east, 0, 0, above, &x, &y));
  EXPECT_EQ(x, 17);
  EXPECT_FALSE(owner->FindFreeCellNear(20, 20, 0, east, 0, 0, above - 1024, &x, &y));
  CStoreable::SetPlaceTests(nullptr, nullptr);
  ASSERT_TRUE(owner->FindFreeCellNear(20, 20, 0, east, 0, 0, above, &x, &y));
  EXPECT_EQ(x, 23) << "without the unit layer's tests only the terrain and occupancy count";
  SetPlayerServices(players);
  SetWorldHooks(worldHooks);
  SetDesignObjectQueries(queries);
  owner->m_Visual.pModel = own;
}
