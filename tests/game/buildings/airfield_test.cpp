// Airfields and their planes: parking room by slots and sizes, landing on a
// slot (turned with the airfield), refuelling only while the airfield works,
// a plane moving to another airfield, slots of lost planes freed, and planes
// leaving an airfield that goes.
#include <gtest/gtest.h>

#include "game/objects/class_id.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/object_template.h"
#include "game/units/plane.h"
#include "tests/game/buildings/buildings_test_util.h"

namespace buildtest {

class AirfieldTest : public BuildingsTest {
 public:
  void SetUp() override {
    BuildingsTest::SetUp();
    RegisterPlaneClass();
    InstallAirfields();
    own = AddPlayer(1);
  }
  void TearDown() override {
    GetPlaneHooks() = CPlaneHooks();
    BuildingsTest::TearDown();
  }
  CPlane* Plane(const char* record, int32_t x = 5 * 256, int32_t y = 5 * 256) {
    CPlane* p = dynamic_cast<CPlane*>(CreateObjectForPlayer(Id(record), own, -1, 0));
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->m_nHP = p->GetMaxHP();
    m_Held.push_back(p);
    p->CreatePosition(m_World.get(), CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 3000}, CDirection(),
                      0, 0, 0);
    return p;
  }
  static void MoveTo(CPlane* p, const CPosition& at) { p->SetPosition(at, p->m_Dir); }

  CPlayer* own = nullptr;
};

TEST_F(AirfieldTest, ParkingRoomCountsSlotsAndSizes) {
  CBuilding* field = Place("Airfield", own, 20, 20);
  ASSERT_TRUE(field->IsAirfield());
  EXPECT_EQ(field->FindFreeUnitSlot(), MP_USLOT1);
  // Room 10, three slots: two jets (4 + 4), then a third jet would make 12;
  // a glider still fits (9), after it no slot is left.
  struct Row {
    const char* record;
    int32_t lands, slot;
  } rows[] = {{"Jet", 1, MP_USLOT1}, {"Jet", 1, MP_USLOT1 + 1}, {"Jet", 0, -1}, {"Glider", 1, MP_USLOT1 + 2},
              {"Glider", 0, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.record);
    CPlane* p = Plane(r.record);
    EXPECT_EQ(p->LandAtAirport(field), r.lands);
    EXPECT_EQ(p->GetValidAirport(), r.lands ? field : nullptr);
    const int32_t entry = field->FindCarried(p);
    EXPECT_EQ(entry >= 0 ? field->m_arrCarried[entry].m_nValues[3] : -1, r.slot);
  }
  EXPECT_EQ(field->FindFreeUnitSlot(), -1);
  EXPECT_EQ(field->IsPlaneAccepted(Place("Plain", own, 40, 40)), false) << "only planes";
}

TEST_F(AirfieldTest, PlaneLandsOnItsSlotAndRefuelsWhileTheAirfieldWorks) {
  // Turned a quarter: slot 2's offset (0, 300) becomes (300, 0).
  CBuilding* field = Place("Airfield", own, 20, 20, 64);
  CPlane* a = Plane("Jet");
  CPlane* b = Plane("Jet");
  ASSERT_EQ(a->LandAtAirport(field), 1);
  ASSERT_EQ(b->LandAtAirport(field), 1);
  int32_t x = 0, y = 0, z = 0;
  ASSERT_EQ(b->GetLandingPoint(&x, &y, &z), 1);
  EXPECT_EQ(x, field->m_Pos.x + 300);
  EXPECT_EQ(y, field->m_Pos.y);
  EXPECT_EQ(z, field->m_Pos.z + 100);
  EXPECT_EQ(b->GetCommandForTarget(CPosition{}, field), 57) << "away from its airport it may return";
  EXPECT_FALSE(b->IsAtAirport());
  b->m_nFuel = 100;
  b->Update();
  EXPECT_EQ(b->GetFuel(), 100) << "no fuel away from the slot";
  MoveTo(b, CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(z)});
  EXPECT_TRUE(b->IsAtAirport());
  EXPECT_EQ(b->GetCommandForTarget(CPosition{}, field), 0) << "already there";
  b->Update();
  EXPECT_EQ(b->GetFuel(), 101);
  field->m_bPowerOn = 0;
  b->Update();
  EXPECT_EQ(b->GetFuel(), 101) << "a switched-off airfield refuels nothing";
  field->m_bPowerOn = 1;
  b->Update();
  EXPECT_EQ(b->GetFuel(), 102);
  // Landing again at its own airfield keeps its slot.
  EXPECT_EQ(b->LandAtAirport(field), 1);
  EXPECT_EQ(field->m_arrCarried.GetSize(), 2);
}

TEST_F(AirfieldTest, SlotsFollowPlanesAndAreFreedWhenTheyAreGone) {
  CBuilding* first = Place("Airfield", own, 20, 20);
  CBuilding* second = Place("Airfield", own, 30, 20);
  CPlane* a = Plane("Jet");
  CPlane* b = Plane("Jet");
  ASSERT_EQ(a->LandAtAirport(first), 1);
  ASSERT_EQ(b->LandAtAirport(first), 1);
  // A plane that moves to another airfield gives up its first slot.
  ASSERT_EQ(a->LandAtAirport(second), 1);
  EXPECT_EQ(first->FindCarried(a), -1);
  EXPECT_EQ(second->FindCarried(a), 0);
  EXPECT_EQ(first->FindFreeUnitSlot(), MP_USLOT1);
  // A plane no longer alive leaves its slot at the airfield's next step.
  b->m_nFlags &= ~OBJ_LIVE;
  first->StepAirfield();
  EXPECT_TRUE(first->m_arrCarried.IsEmpty());
  b->m_nFlags |= OBJ_LIVE;
  // An airfield that goes for good lets its planes go: they have no airport.
  MoveTo(a, CPosition{0, 0, 3000});
  second->ReleaseCarried(1);
  EXPECT_EQ(a->GetAirport(), nullptr);
  EXPECT_TRUE(second->m_arrCarried.IsEmpty());
}

// Planes made at an airfield: orders by design only, while a slot and the
// room allow (a job counts with its plane's size); a finished plane waits
// off the map through the launch states and then stands on its slot as the
// airfield's plane.
TEST_F(AirfieldTest, MadePlanesWaitForTheLaunchOnTheirSlot) {
  LoadBuildingParameters({{"Airfield", {{67, 7}, {72, 0x4}, {96, 3}, {97, 10}}},
                          {"Jet", {{0, static_cast<int32_t>(CLASS_PLANE)}, {7, 100}, {61, 30}, {65, 10}, {68, 0x4},
                                   {73, 4}, {99, 300}, {100, 1000}}}});
  own = AddPlayer(2);  // of the records above
  for (int32_t& c : own->m_arrReserveCapacity) c = 10000;
  own->StoreResourceWithReserve(0, 1000);
  CObjectTemplate jet;
  jet.m_Chassis = Id("Jet");
  const int32_t design = own->m_pGamePlayer->AddTemplateSimple(jet);
  CBuilding* field = Place("Airfield", own, 20, 20);
  int32_t notify = 0;
  EXPECT_EQ(field->CanTakeProductionOrder(Id("Jet"), -1, &notify), 0) << "by record";
  EXPECT_EQ(field->CanTakeProductionOrder(0, design + 7, &notify), 0) << "a design the owner lacks";
  ASSERT_EQ(field->CanTakeProductionOrder(0, design, &notify), 1);
  // Room 10: two jets of size 4 are taken, the third would need 12.
  for (int32_t i = 0; i < 3; ++i) EXPECT_GT(field->AddToProduction(0, design, 0, 0, 0, 0), 0);
  Tick(1);
  ASSERT_EQ(field->m_arrInProduction.GetCount(), 2);
  EXPECT_EQ(field->m_arrProductionQueue.GetCount(), 1);
  int32_t ticks = 0;
  while (field->m_nState != 30 && ticks < 200) Tick(), ++ticks;
  ASSERT_EQ(field->m_nState, 30);
  ASSERT_EQ(field->m_arrCarried.GetCount(), 1);
  CPlane* plane = dynamic_cast<CPlane*>(field->m_arrCarried[0].m_Object.Get());
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(field->m_arrCarried[0].m_nValues[0], design);
  EXPECT_FALSE(plane->m_nFlags & OBJ_ON_GRID) << "waits for the launch";
  // 4 waiting and 4 in a job: no room for a third jet, room for a glider.
  EXPECT_EQ(field->HasParkingRoom(Id("Jet")), 0);
  EXPECT_EQ(field->HasParkingRoom(Id("Glider")), 1);
  while (field->m_nState != 0 && ticks < 400) Tick(), ++ticks;
  ASSERT_EQ(field->m_nState, 0);
  ASSERT_TRUE(plane->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(plane->GetValidAirport(), field);
  EXPECT_TRUE(plane->IsAtAirport()) << "stands on its slot";
  EXPECT_EQ(plane->GetFuel(), 300);
  // The second job parks its plane on the next slot; the third order waits
  // while the room is used up.
  while (field->m_arrCarried.GetCount() < 2 && ticks < 600) Tick(), ++ticks;
  ASSERT_EQ(field->m_arrCarried.GetCount(), 2);
  EXPECT_EQ(field->m_arrCarried[1].m_nValues[3], MP_USLOT1 + 1);
  Tick(100);
  EXPECT_EQ(field->m_arrCarried.GetCount(), 2);
  EXPECT_EQ(field->m_arrProductionQueue.GetCount(), 1);
}

}  // namespace buildtest
