// Placement beside and on the demo's buildings: the North's hall, built
// through its construction site, keeps its cells when the site of a
// one-cell post beside it (the site's model covers 3 x 3 cells, over the
// hall's edge) is done and goes; the posts are then refused on the hall,
// its edge and an ordered hall not begun, and allowed one cell off and on
// free ground.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_creation.h"
#include "game/objects/param_database.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "tests/game/saves/saves_test_util.h"

namespace placement_demo_test {

// The demo's models as the program loads them (the headless process has no
// model loader): the hall and the site (the power plant's model) on 3 x 3
// cells, the posts on one cell.
CModelDesc Model(int8_t half) {
  CModelDesc d;
  d.bNoFootprint = half == 0;
  d.nHeight = 300;
  CFootprint& f = d.footprints[0];
  for (int8_t dy = -half; dy <= half; ++dy)
    for (int8_t dx = -half; dx <= half; ++dx) f.cells.push_back({dx, dy, 300});
  const int8_t ring = static_cast<int8_t>(half + 1);
  for (int8_t dy = -ring; dy <= ring; ++dy)
    for (int8_t dx = -ring; dx <= ring; ++dx)
      if (std::abs(dx) == ring || std::abs(dy) == ring) f.border[0].push_back({dx, dy});
  for (const CCellOffset& c : f.border[0])
    if (c.dx == 0 || c.dy == 0 || std::abs(c.dx) < ring || std::abs(c.dy) < ring) f.border[1].push_back(c);
  RotateFootprintQuadrants(&d);
  BuildModelPatterns(&d);
  return d;
}

class PlacementOnTheDemo : public savetest::DemoSavesTest {
 protected:
  void SetUp() override {
    DemoSavesTest::SetUp();
    static const CModelDesc big = Model(1), post = Model(0);
    for (const char* file : {"hall.std", "powerplant.std"}) HeadlessServices::AddModel(file, &big);
    for (const char* file : {"guardpost.std", "armedlaserpost.std"}) HeadlessServices::AddModel(file, &post);
  }
  void TearDown() override {
    HeadlessServices::ClearModels();
    DemoSavesTest::TearDown();
  }

  // The game on until the player's sites are done (its stock kept full).
  void BuildSites(CPlayer* p) {
    for (int32_t i = 0; i < 400; ++i) {
      for (int32_t k = 0; k < 3; ++k) p->StoreResourceWithReserve(k, 1000);
      CGame::Step();
    }
  }
  // The placement mode's test of a design for the player at a cell.
  bool Allowed(CPlayer* p, const char* design, int32_t x, int32_t y) {
    CBuilding* b = dynamic_cast<CBuilding*>(CreateObjectForPlayer(FindParamID(design), p, -1, 0));
    if (!b) return false;
    b->m_pWorld = CGame::m_arrWorlds[0];
    int32_t h = 0;
    const bool ok = b->CanBePlacedAt(x, y, 0, &h, nullptr, 1, 1, 1, 1);
    b->m_pWorld = nullptr;
    b->Release();
    return ok;
  }
};

// The hall stands at (58, 47) on cells 57..59 x 46..48; the guard post's
// site at (60, 47) covered 59..61 x 46..48.
TEST_F(PlacementOnTheDemo, ABuildingKeepsItsCellsWhenASiteBesideItGoes) {
  StartDemo();
  CWorld* world = CGame::m_arrWorlds[0];
  CPlayer* p = world->m_arrPlayers[0];
  ASSERT_NE(p, nullptr);
  ASSERT_NE(PlaceConstructionSite(world, p, FindParamID("HallN"), 58, 47, 0, 1, nullptr), nullptr);
  BuildSites(p);
  ASSERT_NE(PlaceConstructionSite(world, p, FindParamID("GuardPostN"), 60, 47, 0, 1, nullptr), nullptr);
  BuildSites(p);
  const CBuilding* hall = FindBuildingOnCell(world, 58, 47);
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(hall->m_nParamID, FindParamID("HallN"));
  const CBuilding* post = FindBuildingOnCell(world, 60, 47);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->m_nParamID, FindParamID("GuardPostN"));
  for (int32_t y = 46; y <= 48; ++y)
    for (int32_t x = 57; x <= 59; ++x) EXPECT_EQ(*world->OccupancyAt(x, y) & 1, 1) << x << ", " << y;
  // Not in the hall's footprint: the site's other cells are free again.
  EXPECT_EQ(*world->OccupancyAt(61, 46) & 1, 0);

  // A hall ordered from a build robot and not begun yet.
  CStoreable* placeholder = CreateObjectForPlayer(FindParamID("HallN"), p, -1, 0);
  p->AddRobotBuildingSite(FindParamID("HallN"), 58, 53, 0, 0, dynamic_cast<CActive*>(placeholder), CCostProgress());
  if (placeholder) placeholder->Release();

  const struct {
    const char* what;
    const char* design;
    int32_t x, y;
    bool allowed;
  } cases[] = {
      {"on the hall's cell", "ArmedLaserPostN", 58, 47, false},
      {"on the hall's edge beside the site", "ArmedLaserPostN", 59, 48, false},
      {"on the hall's far edge", "GuardPostN", 57, 46, false},
      {"on the post", "GuardPostN", 60, 47, false},
      {"one cell off the hall", "GuardPostN", 58, 49, true},
      {"on the site's freed cell", "GuardPostN", 61, 46, true},
      {"on the ordered hall's cell", "GuardPostN", 58, 53, false},
      {"on the ordered hall's edge", "GuardPostN", 59, 54, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(p, c.design, c.x, c.y), c.allowed) << c.what;
}

}  // namespace placement_demo_test
