// Frames that fly: a building carried to a new cell (order 439), refusals,
// a blocked site that leaves the frame hovering, a delivery from above, the
// descent timing and the saved form of a frame in flight.
#include <gtest/gtest.h>

#include "game/movement/unit_air.h"
#include "game/objects/command.h"
#include "game/players/player_services.h"
#include "game/saves/saves.h"
#include "game/units/unit_movement.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/movement/movement_test_util.h"

namespace buildtest {
namespace {

class CarryingTest : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    InstallFlyingMovement();
    movetest::UseMovementControllers(movetest::kFlyingKinds);
    Load({});
    m_Player = AddPlayer(1);
  }
  // "Plain" flies in its "Frame" (64 a tick up and down, turns 16); more
  // records as given.
  void Load(std::map<std::string, Values> more) {
    const int32_t frame = static_cast<int32_t>(FindParamID("Frame"));
    more["Plain"] = {{69, frame}, {72, 0x8000}, {7, 200}};
    more["Frame"] = {{67, 15}, {119, 64}, {120, 16}, {7, 100}};
    LoadBuildingParameters(more);
  }
  CBuilding* FrameOf(CBuilding* carried) {
    for (CActive* a : m_Player->m_arrBuildings)
      if (auto* b = dynamic_cast<CBuilding*>(a); b && b->RecordKind() == 15 && b->GetLinkedBuilding() == carried) return b;
    return nullptr;
  }
  int32_t Fly(CBuilding* b, int32_t cx, int32_t cy, uint8_t direction = 0) {
    return b->FlyToNewLocation(cx * 256 + 128, cy * 256 + 128, direction);
  }
  // Ticks until the building stands on the map again (at most the limit).
  int32_t TicksUntilPlaced(CBuilding* b, int32_t limit) {
    for (int32_t t = 1; t <= limit; ++t) {
      Tick(1);
      if (b->m_nFlags & OBJ_ON_GRID) return t;
    }
    return -1;
  }
  CPlayer* m_Player = nullptr;
};

TEST_F(CarryingTest, ABuildingFliesToItsNewCellKeepingItsHealth) {
  CBuilding* b = Place("Plain", m_Player, 20, 20);
  b->m_nHP = 100;  // half
  const CBuildingStatistics before = GetBuildingStatistics();
  ASSERT_EQ(Fly(b, 30, 24, 64), 1);
  EXPECT_FALSE(b->m_nFlags & OBJ_ON_GRID);
  CBuilding* frame = FrameOf(b);
  ASSERT_NE(frame, nullptr);
  // Held here: the landing lets go of the frame.
  frame->AddRef();
  EXPECT_EQ(frame->m_nState, 7);
  EXPECT_EQ(frame->m_nHP, 50);
  // The frame keeps its own cells until it lifts off.
  EXPECT_FALSE(b->CanBePlacedAtDefault(20, 20, 0));
  const int32_t ticks = TicksUntilPlaced(b, 2000);
  ASSERT_GT(ticks, 0);
  EXPECT_EQ(b->CellX(), 30);
  EXPECT_EQ(b->CellY(), 24);
  EXPECT_EQ(b->m_Dir.heading, 64);
  EXPECT_EQ(b->m_nHP, 100);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 30, 24), b);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 20, 20), nullptr);
  EXPECT_FALSE(frame->m_nFlags & OBJ_ON_GRID);
  frame->Release();
  EXPECT_EQ(GetBuildingStatistics().nFlightsLanded, before.nFlightsLanded + 1);
  // Both places are free or taken as they should be: the old cell takes a
  // new building, the new one no other.
  CBuilding* probe = Make("Plain", m_Player);
  EXPECT_TRUE(probe->CanBePlacedAtDefault(20, 20, 0));
  EXPECT_FALSE(probe->CanBePlacedAtDefault(30, 24, 0));
}

TEST_F(CarryingTest, FlightsThatMayNotStartAreRefused) {
  Load({{"Spread1", {{69, static_cast<int32_t>(FindParamID("Frame"))}}}});
  CBuilding* b = Place("Plain", m_Player, 20, 20);
  Place("Plain", m_Player, 30, 20);
  CBuilding* grounded = Place("Spread1", m_Player, 10, 10);
  struct Case {
    CBuilding* building;
    int32_t x, y;
    const char* why;
  } cases[] = {{b, 20 * 256 + 128, 20 * 256 + 128, "its own cell"},
               {b, 30 * 256 + 128, 20 * 256 + 128, "a taken cell"},
               {b, 64 * 256, 20 * 256, "off the map"},
               {grounded, 12 * 256, 40 * 256, "no flight flag"}};
  for (const Case& c : cases) {
    const uint64_t hash = HashOf(c.building);
    EXPECT_EQ(c.building->FlyToNewLocation(c.x, c.y, 0), 0) << c.why;
    EXPECT_TRUE(c.building->m_nFlags & OBJ_ON_GRID) << c.why;
    EXPECT_EQ(HashOf(c.building), hash) << c.why;
  }
  // The order reaches the building the same way.
  CCommand* order = new CCommand(439);
  order->m_nValues[0] = 40 * 256 + 128;
  order->m_nValues[1] = 40 * 256 + 128;
  EXPECT_EQ(b->StartBuildingOrder(order, 0), 1);
  order->Release();
  EXPECT_FALSE(b->m_nFlags & OBJ_ON_GRID);
  EXPECT_NE(FrameOf(b), nullptr);
}

TEST_F(CarryingTest, ABlockedSiteLeavesTheFrameHoveringUntilANewTarget) {
  CBuilding* b = Place("Plain", m_Player, 20, 20);
  ASSERT_EQ(Fly(b, 30, 20), 1);
  CBuilding* frame = FrameOf(b);
  ASSERT_NE(frame, nullptr);
  frame->AddRef();
  m_Held.push_back(frame);
  // Another building takes the target while the frame is on its way.
  for (int32_t t = 0; t < 400 && frame->m_nState < 9; ++t) Tick(1);
  ASSERT_EQ(frame->m_nState, 9);
  Place("Plain", m_Player, 30, 20);
  for (int32_t t = 0; t < 2000 && frame->m_nState != 12; ++t) Tick(1);
  ASSERT_EQ(frame->m_nState, 12);
  Tick(300);
  EXPECT_EQ(frame->m_nState, 12);
  EXPECT_GE(frame->m_Pos.z + 128, m_World->GetSurfaceHeight(frame->m_Pos.x, frame->m_Pos.y) + 1280);
  EXPECT_EQ(frame->GetLinkedBuilding(), b);
  // A hovering frame takes a new target; a blocked one it refuses.
  EXPECT_EQ(frame->FlyToNewLocation(30 * 256 + 128, 20 * 256 + 128, 0), 0);
  EXPECT_EQ(frame->FlyToNewLocation(36 * 256 + 128, 26 * 256 + 128, 0), 1);
  ASSERT_GT(TicksUntilPlaced(b, 2000), 0);
  EXPECT_EQ(b->CellX(), 36);
  EXPECT_EQ(b->CellY(), 26);
}

TEST_F(CarryingTest, ADeliveredBuildingComesDownOntoItsSite) {
  const CPlayerServices& s = GetPlayerServices();
  ASSERT_NE(s.createBuildingAt, nullptr);
  const int64_t landed = GetBuildingStatistics().nDeliveriesLanded;
  const int32_t ground = m_World->GetSurfaceHeight(25 * 256 + 128, 25 * 256 + 128);
  ASSERT_TRUE(s.createBuildingAt(m_Player, Id("Plain"), 25, 25, 128, ground));
  CBuilding* frame = nullptr;
  for (CActive* a : m_Player->m_arrBuildingSites) frame = dynamic_cast<CBuilding*>(a);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->m_nState, 5);
  EXPECT_EQ(frame->m_Pos.z, ground + 2048);
  EXPECT_EQ(FindBuildingOnCell(m_World.get(), 25, 25) == nullptr || FindBuildingOnCell(m_World.get(), 25, 25) == frame,
            true);
  Tick(200);
  CBuilding* built = FindBuildingOnCell(m_World.get(), 25, 25);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->m_nParamID, Id("Plain"));
  EXPECT_EQ(built->m_Dir.heading, 128);
  EXPECT_EQ(built->m_Pos.z, ground);
  EXPECT_EQ(GetBuildingStatistics().nDeliveriesLanded, landed + 1);
  EXPECT_TRUE(m_Player->m_arrBuildingSites.empty());
}

TEST_F(CarryingTest, DescentStepsSlowDownNearTheGround) {
  CBuilding* frame = Make("Frame", m_Player);
  struct Case {
    int32_t h, step, ticks;
  } cases[] = {{0, 16, 0}, {-5, 16, 0}, {512, 64, 18}, {600, 64, 19}, {100, 16, 7}, {2048, 64, 42}};
  for (const Case& c : cases) {
    EXPECT_EQ(frame->GetDescentStep(c.h), c.step) << c.h;
    EXPECT_EQ(frame->GetDescentTicks(c.h), c.ticks) << c.h;
  }
}

TEST_F(CarryingTest, AFrameInFlightSavesAndLoadsWithItsController) {
  CBuilding* b = Place("Plain", m_Player, 20, 20);
  ASSERT_EQ(Fly(b, 34, 28), 1);
  CBuilding* frame = FrameOf(b);
  ASSERT_NE(frame, nullptr);
  for (int32_t t = 0; t < 400 && frame->m_nState < 9; ++t) Tick(1);
  ASSERT_EQ(frame->m_nState, 9);
  ASSERT_NE(frame->m_pFlight, nullptr);
  const std::vector<uint8_t> bytes = SaveObject(frame);
  CSerializable* copy = LoadObject(bytes, SAVE_VERSION_TAG);
  ASSERT_NE(copy, nullptr);
  auto* back = dynamic_cast<CBuilding*>(copy);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->m_pFlight, nullptr);
  EXPECT_EQ(back->m_pFlight->GetOwner(), back);
  EXPECT_EQ(HashOf(back), HashOf(frame));
  back->ReleaseLinks();
  back->Release();
}

}  // namespace
}  // namespace buildtest
