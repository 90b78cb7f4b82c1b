// Requests and states of units, posted directly (no unit script).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/objects/command.h"
#include "game/units/unit.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_states_test {

// Each test gets a fresh world, parameter set and hook table. SetUp loads the parameters before
// any unit is placed, since Place looks records up by name. TearDown destroys the world while the
// hooks, the parameters and the neutral player still exist, because units in it can refer to them
// until they are gone.
class UnitStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks(&neutral);
    world = MakeWorld();
  }
  void TearDown() override {
    world.reset();
    RemoveTestHooks();
    ClearParameters();
  }
  CTestPlayer neutral{0};
  std::unique_ptr<CWorld> world;
};

// A building's stand-in: an active object that answers the building class.
class CTestBuilding : public CActive {
 public:
  uint32_t GetClassID() const override { return CLASS_BUILDING; }
};

}  // namespace unit_states_test

using unit_states_test::UnitStatesTest;

TEST_F(UnitStatesTest, MoveRequestDrivesToThePointAndReturnsToIdle) {
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128);
  ASSERT_NE(Controller(tank), nullptr);
  EXPECT_EQ(tank->GetMovementKind(), MOVEMENT_GROUND);
  tank->PostRequest(REQUEST_MOVE, 24 * 256 + 128, 20 * 256 + 128, 64);
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  EXPECT_FALSE(tank->HasPendingRequest());
  int32_t ticks = 0;
  while (tank->GetState() == STATE_MOVING && ticks < 100) Tick(world.get()), ++ticks;
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  EXPECT_EQ(tank->m_Pos.x, 24 * 256 + 128);
  EXPECT_EQ(tank->m_Dir.heading, 64);
  // The tank covers 40 units a tick: 25 steps make 1000 of the 1024, and the 26th finds 24 left,
  // snaps to the target and ends the move in the same tick.
  EXPECT_EQ(ticks, 1024 / 40 + 1);
  // Driving played the engine start, then the idle sound on stopping.
  EXPECT_EQ(tank->m_nEngineSound & 0x300u, 0x200u);
  EXPECT_EQ(tank->m_nAnimation, -1);
}

TEST_F(UnitStatesTest, RequestsRefusedWhereTheUnitCannotAct) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256, 30 * 256);
  // The world is 64 cells wide and the expected range for a move is cells 15 to 48, so the cases
  // sit on both sides of each limit; 48 * 256 + 255 is the last position inside the last accepted
  // cell.
  struct Case {
    int32_t x;
    const char* what;
    int32_t state;
  } cases[] = {{14 * 256, "14 cells inside the left edge", STATE_IDLE},
               {15 * 256, "15 cells inside", STATE_MOVING},
               {48 * 256 + 255, "the last cell inside the right edge", STATE_MOVING},
               {49 * 256, "15 cells from the right edge", STATE_IDLE}};
  for (const Case& c : cases) {
    tank->PostRequest(REQUEST_MOVE, c.x, 30 * 256, -1);
    EXPECT_EQ(tank->GetState(), c.state) << c.what;
    tank->PostRequest(REQUEST_STOP);
    // A stop waits for the drive's next step and no tick runs in this loop, so the state is set
    // back by hand; otherwise the next case would start from a moving unit.
    tank->SetState(0);
  }
  // Landing, height changes and flying need a flying unit; entering is never
  // taken by a plain unit.
  for (int32_t kind : {REQUEST_LAND, REQUEST_HEIGHT, REQUEST_RISE, REQUEST_FLY, REQUEST_ENTER, REQUEST_LEAVE_ENTRENCHMENT,
                       REQUEST_CREW_EXIT}) {
    tank->PostRequest(kind, 30 * 256, 30 * 256, 0, 600);
    EXPECT_EQ(tank->GetState(), STATE_IDLE) << kind;
  }
}

TEST_F(UnitStatesTest, EntrenchedUnitRefusesMoveAndTurnUntilItLeaves) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256, 30 * 256);
  const int32_t armour = tank->GetArmour0();
  tank->PostRequest(REQUEST_ENTRENCH);
  EXPECT_EQ(tank->GetState(), STATE_ENTRENCHING);
  EXPECT_TRUE(tank->IsEntrenched());
  EXPECT_EQ(tank->m_nAnimation, 14);
  Tick(world.get(), 3);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  // Entrenching closes half of the gap between the armour and 100: an armour of 20 would become 20
  // + 80 * 50 / 100 = 60.
  EXPECT_EQ(tank->GetArmour0(), armour + (100 - armour) * 50 / 100);
  tank->PostRequest(REQUEST_MOVE, 35 * 256, 30 * 256, -1);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  tank->PostRequest(REQUEST_TURN, 0, 0, 100);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  tank->PostRequest(REQUEST_ENTRENCH);
  EXPECT_EQ(tank->GetState(), STATE_IDLE);  // already entrenched
  tank->PostRequest(REQUEST_LEAVE_ENTRENCHMENT);
  EXPECT_EQ(tank->GetState(), STATE_LEAVING_ENTRENCHMENT);
  EXPECT_FALSE(tank->IsEntrenched());
  Tick(world.get(), 3);
  tank->PostRequest(REQUEST_TURN, 0, 0, 100);
  EXPECT_EQ(tank->GetState(), STATE_TURNING);
}

TEST_F(UnitStatesTest, TurnIsReplacedByAMoveAtTheNextStep) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256, 30 * 256);
  tank->PostRequest(REQUEST_TURN, 0, 0, 100);
  EXPECT_EQ(tank->GetState(), STATE_TURNING);
  Tick(world.get());
  // The tank turns 8 a tick, and 100 is more than 8 away from heading 0, so the first step adds
  // exactly 8.
  EXPECT_EQ(tank->m_Dir.heading, 8);
  // Posted while the turn runs: it waits for the turn's next step.
  tank->PostRequest(REQUEST_MOVE, 32 * 256, 30 * 256, -1);
  EXPECT_EQ(tank->GetState(), STATE_TURNING);
  EXPECT_TRUE(tank->IsRequestPending(REQUEST_MOVE));
  Tick(world.get());
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  EXPECT_FALSE(tank->HasPendingRequest());
  // A stop is taken at the drive's next step; the step after finds no
  // movement.
  tank->PostRequest(REQUEST_STOP);
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  Tick(world.get());
  EXPECT_FALSE(Controller(tank)->IsBusy());
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  Tick(world.get());
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
}

TEST_F(UnitStatesTest, PriorityBlockIsTakenFirst) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256, 30 * 256);
  tank->PostRequest(REQUEST_TURN, 0, 0, 64);
  // The first turn starts at once because the unit is idle, so this move and the turn after it
  // have to wait, each with its own last argument. The move is posted earlier, yet the turn posted
  // with 2 comes out before it.
  tank->PostRequest(REQUEST_MOVE, 32 * 256, 30 * 256, -1, 0, 0, 0, nullptr, 1);
  tank->PostRequest(REQUEST_TURN, 0, 0, 200, 0, 0, 0, tank, 2);
  EXPECT_EQ(tank->GetPendingRequestKind(), REQUEST_TURN);
  EXPECT_EQ(tank->GetRefCount(), 2);  // the grid and the request's target
  CUnitRequest r;
  // Taking the request hands its target reference over to the caller, which is why the test
  // releases r.pTarget at the end.
  tank->TakePendingRequest(&r);
  EXPECT_EQ(r.nValue, 200);
  EXPECT_EQ(r.pTarget, tank);
  EXPECT_EQ(tank->GetPendingRequestKind(), REQUEST_MOVE);
  r.pTarget->Release();
}

TEST_F(UnitStatesTest, HoveringUnitLandsOnAFreeCellAndTakesTheGroundController) {
  CUnit* copter = Place(world.get(), "Copter", 30 * 256 + 128, 30 * 256 + 128, nullptr, 0, 900);
  ASSERT_NE(copter, nullptr);
  EXPECT_TRUE(copter->HasCrew());
  EXPECT_EQ(copter->GetMovementKind(), MOVEMENT_HOVER);
  EXPECT_FALSE(copter->IsOnGround());
  copter->PostRequest(REQUEST_LAND, 0, 0, 32);
  EXPECT_EQ(copter->GetState(), STATE_LANDING);
  // The descent from 900 at 60 a tick needs 15 steps, and the two-frame landing animation follows,
  // so 30 ticks leave room for both.
  Tick(world.get(), 30);
  // Landed: ground controller, landing animation 16 played, then idle.
  EXPECT_EQ(copter->GetMovementKind(), MOVEMENT_GROUND);
  EXPECT_TRUE(copter->IsOnGround());
  EXPECT_EQ(copter->GetState(), STATE_IDLE);
  EXPECT_EQ(copter->m_nAnimationValue, 161);
  // A move first takes off (animation 17, state 5), then flies.
  EXPECT_EQ(copter->TakeOffIfLanded(0), 0);
  EXPECT_EQ(copter->GetState(), STATE_TAKE_OFF);
  Tick(world.get(), 3);
  EXPECT_EQ(copter->GetState(), STATE_IDLE);
  EXPECT_EQ(copter->GetMovementKind(), MOVEMENT_HOVER);
}

// A unit that has driven out of a units exit (kind 4) without an order goes
// on to a free place near the building; out of any other kind it stays.
TEST_F(UnitStatesTest, AUnitOutOfAUnitsExitMovesOnNearTheBuilding) {
  for (const char* record : {"Exit", "Depot"}) {
    SCOPED_TRACE(record);
    const bool exit = std::string(record) == "Exit";
    auto* building = new unit_states_test::CTestBuilding;
    building->SetTemplate(Id(record));
    building->InitForPlayer(nullptr, &neutral);
    // The passes use rows 20 cells apart, because the first tank is still in the world and driving
    // near row 20 when the second pass runs.
    const int32_t row = (exit ? 20 : 40) * 256 + 128;
    CPosition at;
    at.x = 20 * 256 + 128, at.y = static_cast<uint16_t>(row);
    at.z = static_cast<uint16_t>(world->GetHeight(at.x, at.y));
    building->CreatePosition(world.get(), at, CDirection{}, 0, 0, 0);
    building->m_nFlags |= OBJ_LIVE;
    CUnit* tank = Place(world.get(), "Tank", 21 * 256 + 128, row);
    tank->DriveOutOfBuilding(34 * 256 + 128, row, building);
    EXPECT_EQ(tank->GetState(), STATE_FLY_OFF);
    // The way out is 13 cells, or 3328 units, which takes 84 steps of 40; the limit of 100 keeps a
    // stuck unit from looping for ever.
    int32_t ticks = 0;
    while (tank->GetState() == STATE_FLY_OFF && ticks < 100) Tick(world.get()), ++ticks;
    // The position is read in the tick the state changes, before a follow-up move has taken its
    // first step, so it is the exit point in both passes.
    EXPECT_EQ(tank->m_Pos.x, 34 * 256 + 128);
    if (exit) {
      EXPECT_EQ(tank->GetState(), STATE_MOVING);
      EXPECT_LE(std::abs(Controller(tank)->m_nTargetX - at.x), 8 * 256);
      EXPECT_LE(std::abs(Controller(tank)->m_nTargetY - at.y), 8 * 256);
    } else {
      EXPECT_EQ(tank->GetState(), STATE_IDLE);
    }
    // Remove takes the building out of the world first; the Release after it drops the reference
    // the test has held since new.
    building->Remove(1);
    building->Release();
  }
}

TEST_F(UnitStatesTest, CrewLeavesAndTheVehicleBecomesNeutral) {
  CTestPlayer owner(2);
  CUnit* jeep = Place(world.get(), "Jeep", 30 * 256 + 128, 30 * 256 + 128, &owner);
  ASSERT_TRUE(jeep->HasCrew());
  CUnit* crew = jeep->GetCrew();
  EXPECT_EQ(jeep->m_pPlayer, &owner);
  EXPECT_TRUE(crew->m_nFlags & UNIT_CARRIED);
  jeep->PostRequest(REQUEST_CREW_EXIT);
  EXPECT_EQ(jeep->GetState(), STATE_CREW_LEAVING);
  Tick(world.get());
  EXPECT_EQ(jeep->GetState(), STATE_IDLE);
  EXPECT_FALSE(jeep->HasCrew());
  // The neutral owner comes from the worldPlayer hook, which answers slot 0 with the player given
  // to InstallTestHooks.
  EXPECT_EQ(jeep->m_pPlayer, &neutral);
  // The soldier stands beside the vehicle, clear of it.
  EXPECT_TRUE(crew->m_nFlags & OBJ_ON_GRID);
  EXPECT_FALSE(crew->m_nFlags & UNIT_CARRIED);
  EXPECT_GT(GameDistance(crew->m_Pos.x - jeep->m_Pos.x, crew->m_Pos.y - jeep->m_Pos.y), jeep->GetRadius() + crew->GetRadius());
  EXPECT_EQ(crew->GetLastContact(), jeep);
  // Without its crew the vehicle only keeps its upkeep: a move is not taken.
  EXPECT_FALSE(jeep->IsOperational());
  CCommand* order = new CCommand(eCommandMove);
  EXPECT_EQ(jeep->SetCommand(order, 0, 0, 0), 0);
  order->Release();
  // A soldier of another player climbing in captures it.
  CTestPlayer other(3);
  crew->SetOwner(&other);
  EXPECT_EQ(jeep->CanTakeCrew(crew), 1);
  // Removing the soldier drops the grid's reference, which may be the last one, so the test holds
  // its own until the jeep has taken the soldier in.
  crew->AddRef();
  crew->Remove(0);
  jeep->PutCrewInside(crew);
  crew->Release();
  EXPECT_EQ(jeep->m_pPlayer, &other);
  EXPECT_EQ(jeep->CanTakeCrew(crew), 0);  // no room
}

TEST_F(UnitStatesTest, CrewLostInFlightCrashesOnTheGroundStaysNeutral) {
  CTestPlayer owner(2);
  CUnit* copter = Place(world.get(), "Copter", 30 * 256 + 128, 30 * 256 + 128, &owner, 0, 900);
  CUnit* jeep = Place(world.get(), "Jeep", 20 * 256 + 128, 20 * 256 + 128, &owner);
  // The fall ends with the copter leaving the grid and losing the grid's reference, so the test
  // keeps both vehicles alive for the checks that follow.
  copter->AddRef();
  jeep->AddRef();
  for (CUnit* u : {copter, jeep}) u->GetCrew()->m_nFlags &= ~OBJ_LIVE;  // the pilots die
  Tick(world.get());
  EXPECT_FALSE(copter->HasCrew());
  EXPECT_TRUE(copter->m_nFlags & UNIT_CRASHING);
  EXPECT_FALSE(copter->m_nFlags & OBJ_LIVE);
  EXPECT_TRUE(copter->m_nFlags & OBJ_ON_GRID);  // falling, not gone
  EXPECT_EQ(jeep->m_pPlayer, &neutral);
  EXPECT_TRUE(jeep->m_nFlags & OBJ_LIVE);
  // From 900 up, a fall of 64 a tick reaches the ground on the 15th step (14 steps leave 4), so 20
  // more ticks go past the end of it.
  Tick(world.get(), 20);
  EXPECT_FALSE(copter->m_nFlags & OBJ_ON_GRID);  // destroyed when the fall ended
  EXPECT_EQ(copter->m_nHP, 0);
  EXPECT_TRUE(jeep->m_nFlags & OBJ_ON_GRID);
  copter->Release();
  jeep->Release();
}

TEST_F(UnitStatesTest, ClickProposals) {
  CUnit* tank = Place(world.get(), "Tank", 30 * 256, 30 * 256);
  CUnit* copter = Place(world.get(), "Copter", 20 * 256, 20 * 256, nullptr, 0, 900);
  world->m_arrTerrainBits.At(40, 40) = 0x10 | 1;  // blocked
  // Cells 41 and 42 differ in a single bit, 2: with it the tank's answer is a blocked place,
  // without it an unreachable one.
  world->m_arrTerrainBits.At(41, 40) = 6;
  world->m_arrTerrainBits.At(42, 40) = 4;
  struct Case {
    CUnit* unit;
    int32_t cx;
    int32_t expect;
  } cases[] = {{tank, 39, eCommandMove},        {tank, 40, eCommandUnreachablePlace}, {copter, 40, eCommandMove},
               {tank, 41, eCommandBlockedPlace}, {tank, 42, eCommandUnreachablePlace}};
  for (const Case& c : cases) {
    CPosition p;
    p.x = static_cast<uint16_t>(c.cx * 256 + 128), p.y = 40 * 256 + 128;
    EXPECT_EQ(c.unit->GetCommandForTarget(p, nullptr), c.expect) << c.cx;
  }
  // Cell 39 gave the tank a move in the cases above, so the changed answer comes from this flag.
  tank->m_nFlags |= UNIT_ENTRENCHED;
  CPosition open;
  open.x = 39 * 256, open.y = 40 * 256;
  EXPECT_EQ(tank->GetCommandForTarget(open, nullptr), eCommandBlockedPlace);
}
