// Planes: fuel burnt while the controller flies them, run out after the
// record's maximum, refuelled at their airport one step a tick; plain move
// orders end at once; a plane parked on a mount burns nothing; the saved
// form keeps the fuel and refuses a negative one.
#include <gtest/gtest.h>

#include <cstring>

#include "game/movement/unit_air.h"
#include "game/objects/command.h"
#include "game/objects/object_factory.h"
#include "game/units/plane.h"
#include "tests/game/movement/movement_test_util.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/units/units_test_util.h"

namespace plane_test {

// An airport's stand-in: an active object that answers the building class.
class CTestAirport : public CActive {
 public:
  uint32_t GetClassID() const override { return CLASS_BUILDING; }
};

class PlaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unittest::LoadUnitParameters();
    unittest::InstallTestHooks(&owner);
    InstallFlyingMovement();
    // Comes after the test hooks, because the entry in place at this call is kept as the fallback
    // for the other kinds.
    movetest::UseMovementControllers(movetest::kFlyingKinds);
    RegisterPlaneClass();
    world = unittest::MakeWorld(64);
    world->BuildFlightHeightGrid();
    CPlaneHooks& h = GetPlaneHooks();
    h.isAirportReady = [](CActive*) { return 1; };
    h.hasRoomForPlane = [](CActive*, CActive*) { return 1; };
    // Accepting a plane here only records the airport on it, which is what GetValidAirport then
    // reports.
    h.takePlane = [](CActive* airport, CActive* plane) { static_cast<CPlane*>(plane)->SetAirport(airport); };
    // Lands on the airport's own place, 300 above its ground.
    h.getLandingPlace = [](CActive* airport, CActive*, CPosition* pos, uint8_t* dir) {
      *pos = airport->m_Pos;
      pos->z = static_cast<uint16_t>(pos->z + 300);
      *dir = 0;
      return 1;
    };
  }
  void TearDown() override {
    // The fixture still holds the reference from new, so it takes the airport out of the world and
    // releases it before the world goes.
    if (airport) {
      airport->Remove(1);
      airport->Release();
    }
    world.reset();
    GetPlaneHooks() = CPlaneHooks();
    movetest::DropMovementControllers();
    UninstallFlyingMovement();
    unittest::RemoveTestHooks();
    ClearParameters();
  }
  CPlane* Jet(int32_t x, int32_t y) {
    return dynamic_cast<CPlane*>(unittest::Place(world.get(), "Jet", x, y, &owner));
  }
  // Call it once per test: the fixture remembers one airport, and TearDown releases that one.
  CActive* Airport(int32_t x, int32_t y) {
    airport = new CTestAirport;
    airport->SetTemplate(unittest::Id("Field"));
    airport->InitForPlayer(nullptr, &owner);
    CPosition p;
    p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
    p.z = static_cast<uint16_t>(world->GetHeight(x, y));
    airport->CreatePosition(world.get(), p, CDirection{}, 0, 0, 0);
    // Without the live flag GetValidAirport would answer null for this airport.
    airport->m_nFlags |= OBJ_LIVE;
    return airport;
  }
  void Tick(int32_t n = 1) { unittest::Tick(world.get(), n); }

  unittest::CTestPlayer owner{0};
  std::unique_ptr<CWorld> world;
  CActive* airport = nullptr;
};

}  // namespace plane_test

using movetest::Centre;
using plane_test::PlaneTest;

TEST_F(PlaneTest, FuelBurnsInFlightRunsOutAndRefuelsAtTheAirport) {
  CActive* field = Airport(Centre(10), Centre(10));
  CPlane* jet = Jet(Centre(12), Centre(12));
  ASSERT_NE(jet, nullptr);
  ASSERT_NE(dynamic_cast<CUnitAirPlane*>(jet->GetMovement()), nullptr) << "winged units get the plane controller";
  ASSERT_EQ(jet->LandAtAirport(field), 1);
  EXPECT_EQ(jet->GetValidAirport(), field);
  EXPECT_EQ(jet->GetFuel(), 300);
  EXPECT_EQ(jet->RefuelStep(), 1) << "300 / 1000 rounds to 0, raised to 1";
  // The script's flight: a move request the state machine steps each tick.
  jet->PostRequest(REQUEST_MOVE, Centre(40), Centre(40));
  // One unit burns per tick: 300 - 100 leaves 200 here, and the next 200 ticks empty the tank.
  Tick(100);
  EXPECT_EQ(jet->GetFuel(), 200);
  EXPECT_TRUE(jet->IsReady());
  Tick(200);
  EXPECT_EQ(jet->GetFuel(), 0);
  EXPECT_TRUE(jet->IsOutOfFuel());
  Tick(20);
  EXPECT_EQ(jet->GetFuel(), 0) << "never below 0";
  CUnitAir* air = dynamic_cast<CUnitAir*>(jet->GetMovement());
  EXPECT_TRUE(air->IsBusy()) << "a plane keeps circling";
  // Out of fuel it returns: the return flag lets it stop at its landing point.
  jet->PostRequest(REQUEST_STOP);
  // Gives the stop request a tick of its own before the return flag and the new target are set.
  Tick();
  jet->SetReturnFlag(1);
  int32_t x = 0, y = 0, z = 0;
  ASSERT_EQ(jet->GetLandingPoint(&x, &y, &z), 1);
  air->SetTarget(x, y, z, -1);
  // Shared by both waiting loops, so approach and landing together have 3000 ticks.
  int32_t ticks = 0;
  while (!jet->IsAtAirport() && ticks < 3000) Tick(), ++ticks;
  ASSERT_TRUE(jet->IsAtAirport()) << ticks;
  EXPECT_FALSE(jet->IsReady()) << "at the airport it is ready only when full";
  while (air->IsBusy() && ticks < 3000) Tick(), ++ticks;
  // Read only now, as refuelling may have begun while the plane was still settling; the check
  // measures the gain and not the total.
  const int32_t before = jet->GetFuel();
  Tick(10);
  EXPECT_EQ(jet->GetFuel(), before + 10) << "one unit a tick";
  // 400 ticks exceed the 300 a full tank takes, so this also shows that refuelling stops at the
  // maximum.
  Tick(400);
  EXPECT_EQ(jet->GetFuel(), 300);
  EXPECT_TRUE(jet->IsReady());
}

TEST_F(PlaneTest, ConsumeFuelAndAirportChecks) {
  CActive* field = Airport(Centre(10), Centre(10));
  CPlane* jet = Jet(Centre(20), Centre(20));
  struct Row {
    // The result is the fuel left, except that burning the last unit still answers 1. A 0
    // therefore means there was nothing to burn.
    int32_t fuel, result, after;
  } rows[] = {{5, 4, 4}, {2, 1, 1}, {1, 1, 0}, {0, 0, 0}};
  for (const Row& r : rows) {
    jet->m_nFuel = r.fuel;
    EXPECT_EQ(jet->ConsumeFuel(), r.result) << r.fuel;
    EXPECT_EQ(jet->GetFuel(), r.after) << r.fuel;
  }
  EXPECT_EQ(jet->GetValidAirport(), nullptr);
  int32_t x = 0, y = 0, z = 0;
  // Without an airport the call fails but still fills in x with the plane's own position.
  EXPECT_EQ(jet->GetLandingPoint(&x, &y, &z), 0);
  EXPECT_EQ(x, jet->m_Pos.x);
  unittest::CTestPlayer other{1};
  field->m_pPlayer = &other;
  EXPECT_EQ(jet->LandAtAirport(field), 0) << "another owner's airport";
  // Puts the owner back for the checks that follow, and before the local player other is
  // destroyed.
  field->m_pPlayer = &owner;
  EXPECT_EQ(jet->GetCommandForTarget(CPosition{}, field), 57);
  jet->SetAirport(field);
  field->m_nFlags &= ~OBJ_LIVE;
  EXPECT_EQ(jet->GetValidAirport(), nullptr) << "a dead airport is not valid";
  field->m_nFlags |= OBJ_LIVE;
}

TEST_F(PlaneTest, PlainMovesEndAtOnce) {
  CPlane* jet = Jet(Centre(20), Centre(20));
  // For each of these types SetCommand answers 0 and the plane holds no command afterwards. The
  // test then releases the reference it got from new.
  for (uint16_t type : {6, 7, 8, 13, 16, 17}) {
    CCommand* order = new CCommand(type);
    EXPECT_EQ(jet->SetCommand(order, 0, 0, 0), 0) << type;
    EXPECT_EQ(jet->m_pCommand, nullptr) << type;
    order->Release();
  }
}

TEST_F(PlaneTest, ParkedPlaneBurnsNothing) {
  CActive* field = Airport(Centre(10), Centre(10));
  CPlane* jet = Jet(Centre(20), Centre(20));
  jet->PostRequest(REQUEST_MOVE, Centre(40), Centre(40));
  // Burns some fuel first, so the unchanged reading below comes from being parked and not from a
  // plane that never flew.
  Tick(5);
  const int32_t fuel = jet->GetFuel();
  ASSERT_LT(fuel, 300);
  jet->MountOn(field, 31);
  Tick(50);
  EXPECT_EQ(jet->GetFuel(), fuel);
  // Leaves the mount before TearDown removes the airport.
  jet->Dismount();
}

TEST_F(PlaneTest, SavedFormKeepsFuelAndRefusesNegativeFuel) {
  CPlane* jet = Jet(Centre(20), Centre(20));
  jet->m_nFuel = 123;
  auto save = [&] {
    objtest::Block block;
    // Alone: the world and the owner are written by a save of the world.
    CObjectWorld* w = jet->m_pWorld;
    COwnerPlayer* p = jet->m_pPlayer;
    // With both links null the writer has no world or player to follow, and the block holds the
    // plane's own form. They are put back once the writer has closed.
    jet->m_pWorld = nullptr;
    jet->m_pPlayer = nullptr;
    {
      auto out = objtest::Writer(block);
      WriteObjectReference(out.get(), jet);
    }
    jet->m_pWorld = w;
    jet->m_pPlayer = p;
    return block.Bytes();
  };
  auto load = [](const std::vector<uint8_t>& bytes, uint32_t version, bool* ok) {
    objtest::Block block;
    block.Assign(bytes);
    auto in = objtest::Reader(block, version);
    CSerializable* o = ReadObjectReference(in.get());
    *ok = in->IsOk();
    // The stream drops its reference when it closes at the end of this lambda, so the object needs
    // one more to outlive it. The caller ends with ReleaseLinks and then Release.
    if (auto* c = dynamic_cast<CRefObject*>(o)) c->AddRef();
    return dynamic_cast<CPlane*>(o);
  };
  std::vector<uint8_t> bytes = save();
  bool ok = false;
  CPlane* back = load(bytes, objtest::kVersionCurrent, &ok);
  ASSERT_TRUE(ok);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetFuel(), 123);
  back->ReleaseLinks();
  back->Release();
  // Negative fuel is refused.
  std::vector<uint8_t> bad = bytes;
  const int32_t minus = -5;
  // Relies on the fuel being the last four bytes of the saved form; a field saved after it would
  // be overwritten instead. memcpy is used because the offset need not be aligned.
  std::memcpy(&bad[bad.size() - 4], &minus, 4);
  CPlane* p = load(bad, objtest::kVersionCurrent, &ok);
  EXPECT_FALSE(ok);
  // A refused load may still hand back an object, and the reference added in load must then be
  // given up.
  if (p) {
    p->ReleaseLinks();
    p->Release();
  }
}
