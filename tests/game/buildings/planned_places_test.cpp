// The owner's planned buildings in the placement rules: reserved slots,
// robot orders and frames on their way; stacking on planned platforms and
// the build area.
#include <gtest/gtest.h>

#include <functional>

#include "game/buildings/planned_places.h"
#include "game/movement/unit_air.h"
#include "game/players/player_services.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/movement/movement_test_util.h"

namespace buildtest {
namespace {

using namespace planned_places;

class PlannedPlacesTest : public BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    InstallFlyingMovement();
    movetest::UseMovementControllers(movetest::kFlyingKinds);
    Load();
    m_Player = AddPlayer(1);
  }
  // The race tests planned places (0x20) and robot orders (0x10); "Plain"
  // and "Host" fly in their "Frame"; "Alone" shares its place with nothing.
  void Load() {
    const int32_t frame = static_cast<int32_t>(Id("Frame"));
    LoadBuildingParameters({{"Alpha", {{0, 0}, {5, 0x30}, {12, 0}, {13, 2}}},
                            {"Plain", {{69, frame}, {72, 0x8000}, {7, 200}}},
                            {"Host", {{68, 0x08}, {77, 2}, {80, 2}, {69, frame}}},
                            {"Spread1", {{68, 0x20}}},
                            {"Frame", {{67, 15}, {119, 64}, {120, 16}, {7, 100}}}});
  }
  void Slot(const char* record, int32_t x, int32_t y, uint8_t dir = 0, int32_t height = 1000) {
    CBuilding* placeholder = Make(record, m_Player, false);
    m_Player->AddPaidBuildingSite(Id(record), x, y, dir, placeholder, height);
  }
  void RobotOrder(const char* record, int32_t x, int32_t y) {
    PlannedPlace p;
    p.nType = Id(record);
    p.x = x;
    p.y = y;
    p.pPlaceholder = Make(record, m_Player, false);
    p.pPlaceholder->AddRef();
    m_Player->m_arrRobotOrders.push_back(p);
  }
  // A frame bringing the record down onto the cell (state 5).
  CBuilding* Deliver(const char* record, int32_t x, int32_t y) {
    const size_t before = m_Player->m_arrBuildingSites.size();
    EXPECT_TRUE(GetPlayerServices().createBuildingAt(m_Player, Id(record), x, y, 0, 1000));
    EXPECT_EQ(m_Player->m_arrBuildingSites.size(), before + 1);
    return dynamic_cast<CBuilding*>(m_Player->m_arrBuildingSites.back());
  }
  bool Allowed(const char* record, int32_t x, int32_t y, uint8_t dir = 0, int32_t* height = nullptr) {
    int32_t h = 0;
    const bool ok = Make(record, m_Player)->CanBePlacedAt(x, y, dir, &h, nullptr, 1, 1, 1, 1);
    if (height) *height = h;
    return ok;
  }
  CPlayer* m_Player = nullptr;
};

TEST_F(PlannedPlacesTest, PlacesTheOwnerPlannedAreRefused) {
  struct Case {
    const char* what;
    std::function<void(PlannedPlacesTest*)> setup;
    const char* record;
    int32_t x, y;
    bool allowed;
  };
  const Case cases[] = {
      {"nothing planned", nullptr, "Plain", 20, 20, true},
      {"on a reserved slot", [](PlannedPlacesTest* t) { t->Slot("Plain", 20, 20); }, "Plain", 20, 20, false},
      {"beside a reserved slot", [](PlannedPlacesTest* t) { t->Slot("Plain", 20, 20); }, "Plain", 21, 20, true},
      {"on the exit of a reserved slot", [](PlannedPlacesTest* t) { t->Slot("Exit", 20, 20); }, "Plain", 20, 22, false},
      {"own exit on a reserved slot", [](PlannedPlacesTest* t) { t->Slot("Plain", 20, 22); }, "Exit", 20, 20, false},
      {"on a robot order", [](PlannedPlacesTest* t) { t->RobotOrder("Plain", 40, 40); }, "Plain", 40, 40, false},
      {"on a delivery's site", [](PlannedPlacesTest* t) { t->Deliver("Plain", 30, 30); }, "Plain", 30, 30, false},
      {"on the target of a flight",
       [](PlannedPlacesTest* t) {
         CBuilding* b = t->Place("Plain", t->m_Player, 10, 10);
         ASSERT_EQ(b->FlyToNewLocation(40 * 256 + 128, 12 * 256 + 128, 0), 1);
       },
       "Plain", 40, 12, false},
      {"on the target of a frame that hovers",
       [](PlannedPlacesTest* t) {
         CBuilding* b = t->Place("Plain", t->m_Player, 10, 10);
         ASSERT_EQ(b->FlyToNewLocation(40 * 256 + 128, 12 * 256 + 128, 0), 1);
         dynamic_cast<CBuilding*>(t->m_Player->m_arrBuildingSites.back())->Hover();
       },
       "Plain", 40, 12, true},
      {"module on a planned platform", [](PlannedPlacesTest* t) { t->Slot("Host", 20, 20); }, "Module", 21, 21, true},
      {"module on a platform on its way", [](PlannedPlacesTest* t) { t->Deliver("Host", 20, 20); }, "Module", 20, 20,
       true},
      {"module on a planned platform already full",
       [](PlannedPlacesTest* t) {
         t->Slot("Host", 20, 20);
         t->Slot("Module", 20, 20);
         t->Slot("Module", 20, 20);
       },
       "Module", 20, 20, false},
      {"module on a planned platform with a place of its own",
       [](PlannedPlacesTest* t) {
         t->Slot("Host", 20, 20);
         t->Slot("Spread1", 20, 20);
       },
       "Module", 20, 20, false},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.setup) c.setup(this);
    EXPECT_EQ(Allowed(c.record, c.x, c.y), c.allowed) << c.what;
  }
}

TEST_F(PlannedPlacesTest, AModuleOnAPlannedPlatformStandsOnTopOfThePlannedStack) {
  Slot("Host", 20, 20, 200, 1000);
  int32_t h = 0;
  ASSERT_TRUE(Allowed("Module", 20, 20, 0, &h));
  EXPECT_EQ(h, 1000 + 300);  // the slot's height and the host's model
  int32_t x = 20, y = 20, height = 0;
  uint8_t dir = 0;
  ASSERT_TRUE(FindFlaggedBuildingSpot(m_Player, &x, &y, &height, &dir, true, -1));
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(dir, 8);  // 200 a quarter turn further, wrapped
  Slot("Module", 20, 20, 40, 1300);
  ASSERT_TRUE(FindFlaggedBuildingSpot(m_Player, &x, &y, &height, &dir, true, -1));
  EXPECT_EQ(height, 1000 + 300 + 256);
  EXPECT_EQ(dir, 104);
  // Counting only the first slot leaves the module out.
  ASSERT_TRUE(FindFlaggedBuildingSpot(m_Player, &x, &y, &height, &dir, true, 1));
  EXPECT_EQ(height, 1000 + 300);
  x = 30;
  EXPECT_FALSE(FindFlaggedBuildingSpot(m_Player, &x, &y, &height, &dir, true, -1));
}

TEST_F(PlannedPlacesTest, StackingCountsPlannedBuildingsUpToTheLimit) {
  EXPECT_FALSE(CanStackAt(m_Player, 20, 20, 2, 2));
  EXPECT_TRUE(CanStackAt(m_Player, 20, 20, 0, 1));
  Slot("Host", 20, 20);  // a platform never counts
  EXPECT_TRUE(CanStackAt(m_Player, 20, 20, 0, 1));
  Slot("Module", 20, 20);
  EXPECT_FALSE(CanStackAt(m_Player, 20, 20, 0, 1));
  EXPECT_TRUE(CanStackAt(m_Player, 20, 20, 0, 2));
  EXPECT_TRUE(CanStackAt(m_Player, 21, 20, 0, 1));  // another cell
  Slot("Spread1", 20, 20);                           // nothing shares its place
  EXPECT_FALSE(CanStackAt(m_Player, 20, 20, 0, 10));
  // A frame on its way counts; one in its flight refuses at once.
  CBuilding* b = Place("Plain", m_Player, 10, 10);
  ASSERT_EQ(b->FlyToNewLocation(40 * 256 + 128, 12 * 256 + 128, 0), 1);
  EXPECT_FALSE(CanStackAt(m_Player, 40, 12, 0, 10));
  Deliver("Plain", 30, 30);
  EXPECT_TRUE(CanStackAt(m_Player, 30, 30, 0, 2));
  EXPECT_FALSE(CanStackAt(m_Player, 30, 30, 0, 1));
}

TEST_F(PlannedPlacesTest, BuildAreaOfSupplyingBuildingsStandingAndPlanned) {
  // "Plant": kind 1, range 5 cells.
  Place("Plant", m_Player, 20, 20);
  struct Case {
    int32_t x, y;
    bool planned, inside;
  } cases[] = {{25, 20, false, true}, {26, 20, false, false}, {23, 24, false, true}, {24, 25, false, false},
               {45, 20, false, false}, {45, 20, true, true}, {50, 20, true, true}, {51, 20, true, false}};
  Slot("Plant", 45, 20);
  for (const auto& c : cases)
    EXPECT_EQ(IsCellInBuildArea(m_Player, c.x, c.y, c.planned), c.inside) << c.x << "," << c.y << " " << c.planned;
  // Flag 0x40 gives no area.
  TearDown();
  SetUp();
  LoadBuildingParameters({{"Plant", {{67, 1}, {68, 0x40}, {103, 5}}}});
  Place("Plant", m_Player, 20, 20);
  EXPECT_FALSE(IsCellInBuildArea(m_Player, 21, 20, true));
}

// Order 138 takes a slot back: the buildings at its cell are marked for a
// redraw and the slots planned on top of it settle on what is left.
TEST_F(PlannedPlacesTest, ASlotTakenBackLetsTheSlotsAboveItSettle) {
  LoadBuildingParameters({{"Alpha", {{0, 0}, {5, 0x30}, {12, 0}, {13, 2}}},
                          {"Host", {{68, 0x0A}, {77, 3}, {80, 2}}},
                          {"Module", {{68, 0x12}, {80, 2}}},
                          {"Plugged", {{68, 0x12}}}});
  Slot("Host", 20, 20, 200, 1000);
  Slot("Module", 20, 20, 8, 1300);
  Slot("Plugged", 20, 20, 72, 1556);
  ASSERT_EQ(m_Player->RemoveReservedSlotForOrder(Id("Module")), Id("Module"));
  ASSERT_EQ(m_Player->m_arrReservedSlots.size(), 2u);
  const PlannedPlace& top = m_Player->m_arrReservedSlots[1];
  EXPECT_EQ(top.nType, Id("Plugged"));
  EXPECT_EQ(top.nHeight, 1000 + 300);  // on the planned platform itself
  EXPECT_EQ(top.nDirection, 8);        // a quarter turn past the platform's 200
  EXPECT_EQ(top.x, 20);
  EXPECT_EQ(top.y, 20);
  // Taking the platform back leaves a slot with nothing under it where it is.
  ASSERT_EQ(m_Player->RemoveReservedSlotForOrder(Id("Host")), Id("Host"));
  ASSERT_EQ(m_Player->m_arrReservedSlots.size(), 1u);
  EXPECT_EQ(m_Player->m_arrReservedSlots[0].nHeight, 1300);

  // A standing building at a slot's cell is marked when the slot comes and
  // when it goes.
  CBuilding* host = Place("Host", m_Player, 40, 40);
  host->m_nFlags &= ~BUILDING_REFRESH;
  Slot("Module", 40, 40, 0, 1300);
  EXPECT_TRUE(host->m_nFlags & BUILDING_REFRESH);
  host->m_nFlags &= ~BUILDING_REFRESH;
  ASSERT_EQ(m_Player->RemoveReservedSlotForOrder(Id("Module")), Id("Module"));
  EXPECT_TRUE(host->m_nFlags & BUILDING_REFRESH);
}

TEST_F(PlannedPlacesTest, AFlyingBuildingIsOnItsWayUntilItLandsAndFollowsItsOwner) {
  CBuilding* b = Place("Plain", m_Player, 10, 10);
  ASSERT_EQ(b->FlyToNewLocation(40 * 256 + 128, 12 * 256 + 128, 0), 1);
  ASSERT_EQ(m_Player->m_arrBuildingSites.size(), 1u);
  auto* frame = dynamic_cast<CBuilding*>(m_Player->m_arrBuildingSites[0]);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetLinkedBuilding(), b);
  // A change of owner takes the frame to the new owner's sites.
  CPlayer* other = AddPlayer(2);
  frame->SetOwner(other);
  EXPECT_TRUE(m_Player->m_arrBuildingSites.empty());
  ASSERT_EQ(other->m_arrBuildingSites.size(), 1u);
  frame->SetOwner(m_Player);
  ASSERT_EQ(m_Player->m_arrBuildingSites.size(), 1u);
  for (int32_t t = 0; t < 3000 && !(b->m_nFlags & OBJ_ON_GRID); ++t) Tick(1);
  ASSERT_TRUE(b->m_nFlags & OBJ_ON_GRID);
  EXPECT_TRUE(m_Player->m_arrBuildingSites.empty());
  EXPECT_TRUE(other->m_arrBuildingSites.empty());
}

}  // namespace
}  // namespace buildtest
