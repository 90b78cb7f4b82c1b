// The unit-order natives called through their gates: the order each builds,
// the coordinate rule, the reports and that nothing is left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "game/script_api/script_natives.h"
#include "game/units/unit.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/game/units/units_test_util.h"

using scriptapitest::Gate;
using scriptlib::GuestText;
using scriptlib::ReportCapture;

namespace order_natives_test {

// An owned object that keeps a copy of every order handed to it.
class CRecordingActive : public CActive {
 public:
  // Stores the order by value, so the test can inspect it after the native has returned, whatever
  // becomes of the original. Returns 1 to accept it and starts nothing.
  int32_t SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) override {
    orders.push_back(*order);  // the copy holds its own target reference
    args.push_back({respond, ignoreBlock, replaceLast});
    return 1;
  }
  // Each copy with a target holds a reference to that target, so clear this list before checking a
  // target's reference count.
  std::vector<CCommand> orders;
  std::vector<std::vector<int32_t>> args;
};

uint32_t HandleOf(CRefObject* o) { return UnitScriptHandle(o); }

// Passes the words as the native's arguments, receiver's handle first, and returns eax. A failed
// call or an unbalanced stack fails the test with the index.
uint32_t Call(int32_t index, std::vector<uint32_t> words) {
  x86::CallResult r = x86::Cpu::Main().Call(Gate(index), words.data(), uint32_t(words.size()));
  EXPECT_TRUE(r.ok) << index;
  EXPECT_TRUE(r.stackBalanced) << index;
  return r.eax;
}

// Gives each test two recorders: receiver takes the orders and other serves as their target.
// Neither stands in a world, so a test that needs ground heights or real driving makes its own.
class OrderNativesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scriptapitest::Lib();
    unittest::LoadUnitParameters();
    receiver = new CRecordingActive();
    other = new CRecordingActive();
  }
  void TearDown() override {
    // Handles leave the table while the objects still exist; the releases below then give back the
    // references held since creation.
    ScriptHandles().Remove(static_cast<CRefObject*>(receiver));
    ScriptHandles().Remove(static_cast<CRefObject*>(other));
    receiver->Release();
    other->Release();
    ClearParameters();
  }
  CRecordingActive* receiver = nullptr;
  CRecordingActive* other = nullptr;
};

}  // namespace order_natives_test

using namespace order_natives_test;

TEST_F(OrderNativesTest, EachNativeBuildsItsOrder) {
  const uint32_t h = HandleOf(receiver), target = HandleOf(other);
  const uint32_t gun = GuestText("gun");  // names are found without regard to case
  const int32_t gunId = int32_t(FindParamID("Gun"));
  // A zero id would let the rows that expect gunId pass on an order whose id was never filled in.
  ASSERT_NE(gunId, 0);
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> args;  // after the receiver
    uint16_t type;
    std::vector<uint16_t> values;
    int32_t param;
    int32_t id;
    bool target;
  };
  // A coordinate up to 256, negatives included, is a cell and becomes its centre, c * 256 + 128;
  // from 257 on it is kept as map units. Each coordinate is judged by itself, so (300, 20) gives
  // (300, 5248). Values are stored in 16 bits: cell 256 gives 65664, stored as 128, and cell -1
  // gives -128, stored as 65408. A single number such as Turn's -200 goes to m_nParam instead and
  // keeps its sign.
  const Row rows[] = {
      {"Stop", 602, {}, 5, {0, 0, 0, 0, 0}, 0, 0, false},
      {"Move by cells", 601, {10, 20}, 6, {2688, 5248, 0, 0, 0}, 0, 0, false},
      {"Move in map units", 601, {300, 20}, 6, {300, 5248, 0, 0, 0}, 0, 0, false},
      {"Move: 256 and -1 are cells", 601, {256, uint32_t(-1)}, 6, {128, 65408, 0, 0, 0}, 0, 0, false},
      {"Move: 255 is the last small cell", 601, {255, 257}, 6, {65408, 257, 0, 0, 0}, 0, 0, false},
      {"MoveDblClk", 600, {1, 2}, 7, {384, 640, 0, 0, 0}, 0, 0, false},
      {"MoveXYZA absolute height", 599, {300, 20, 4000, uint32_t(-3)}, 8, {300, 5248, 4000, 65533, 0}, 0, 0, false},
      {"Turn", 598, {uint32_t(-200)}, 9, {0, 0, 0, 0, 0}, -200, 0, false},
      {"MoveFPPInDirection", 597, {10, 20, 77}, 10, {2688, 5248, 77, 0, 0}, 0, 0, false},
      {"Attack", 593, {target}, 14, {0, 0, 0, 0, 0}, 0, 0, true},
      {"Attack without target", 593, {0}, 14, {0, 0, 0, 0, 0}, 0, 0, false},
      {"SetAttackMode", 589, {2}, 18, {0, 0, 0, 0, 0}, 2, 0, false},
      {"ExitCrew", 583, {}, 24, {0, 0, 0, 0, 0}, 0, 0, false},
      {"UseObjectFromInventory", 571, {gun}, 36, {0, 0, 0, 0, 0}, 0, gunId, false},
      {"TransformUnit", 566, {gun}, 41, {0, 0, 0, 0, 0}, 0, gunId, false},
      {"BuildBuilding", 563, {10, 20, 64, gun}, 44, {2688, 5248, 64, 0, 0}, 0, gunId, false},
      {"PutTimeMineInPoint", 554, {1000, 1000, 9, gun}, 54, {1000, 1000, 9, 0, 0}, 0, gunId, false},
      {"LaserAttack", 550, {1, 2, 300, 400}, 58, {384, 640, 300, 400, 0}, 0, 0, false},
      {"SetAirport", 551, {target}, 57, {0, 0, 0, 0, 0}, 0, 0, true},
      {"UserNoParam9", 535, {}, 83, {0, 0, 0, 0, 0}, 0, 0, false},
      {"UserOneParam0", 534, {7}, 84, {0, 0, 0, 0, 0}, 7, 0, false},
      {"UserObject0", 524, {target}, 94, {0, 0, 0, 0, 0}, 0, 0, true},
      {"UserPoint9", 505, {3, 4}, 113, {896, 1152, 0, 0, 0}, 0, 0, false},
      {"BeginRecord", 504, {}, 117, {0, 0, 0, 0, 0}, 0, 0, false},
      {"RepeatExecution", 499, {}, 122, {0, 0, 0, 0, 0}, 0, 0, false},
      {"SetTurnMode", 498, {1}, 429, {0, 0, 0, 0, 0}, 1, 0, false},
      {"FlyBuildingToNewLocation", 492, {10, 20, 3}, 439, {2688, 5248, 3, 0, 0}, 0, 0, false},
      {"SetUnitsExitDestinationPoint", 491, {10, 20}, 440, {2688, 5248, 0, 0, 0}, 0, 0, false},
      {"SellBuilding", 490, {}, 441, {0, 0, 0, 0, 0}, 0, 0, false},
  };
  ReportCapture capture;
  for (const Row& row : rows) {
    // Emptied for each row, so the size check below proves that one call gives exactly one order.
    receiver->orders.clear();
    receiver->args.clear();
    std::vector<uint32_t> words{h};
    words.insert(words.end(), row.args.begin(), row.args.end());
    Call(row.index, words);
    ASSERT_EQ(receiver->orders.size(), 1u) << row.name;
    const CCommand& c = receiver->orders[0];
    EXPECT_EQ(c.m_nType, row.type) << row.name;
    // All five slots are compared, so a slot the native has no argument for must be 0 and not left
    // over from an earlier use of the order.
    EXPECT_EQ(std::vector<uint16_t>(c.m_nValues, c.m_nValues + 5), row.values) << row.name;
    EXPECT_EQ(c.m_nParam, row.param) << row.name;
    EXPECT_EQ(int32_t(c.m_ParamIDs[0]), row.id) << row.name;
    EXPECT_EQ(c.m_ParamIDs[1], 0u) << row.name;
    EXPECT_EQ(c.m_pTarget, row.target ? other : nullptr) << row.name;
    // A script's order asks for no response, does not ignore a block and does not replace the last
    // order.
    EXPECT_EQ(receiver->args[0], (std::vector<int32_t>{0, 0, 0})) << row.name;
  }
  EXPECT_TRUE(ReportCapture::Lines().empty());
  // The copies are dropped first because they hold targets too. What remains must be the one
  // reference from creation; a higher count would mean that an order kept its target.
  receiver->orders.clear();
  EXPECT_EQ(other->GetRefCount(), 1);  // every order let go of its target
}

TEST_F(OrderNativesTest, BadReceiversAndNamesAreReportedAndGiveNoOrder) {
  const uint32_t h = HandleOf(receiver), target = HandleOf(other);
  CStoreable* wall = new CStoreable();  // a map object that takes no orders
  const uint32_t notOwned = HandleOf(wall);
  CRecordingActive* gone = new CRecordingActive();
  const uint32_t stale = HandleOf(gone);
  // Taking the handle out of the table before the release makes it stale: the number stays the
  // same but names nothing.
  ScriptHandles().Remove(static_cast<CRefObject*>(gone));
  gone->Release();
  char targetText[16];
  // Reports print an object argument as its handle in eight hex digits, so this expected text can
  // only be built at run time.
  std::snprintf(targetText, sizeof targetText, "%08X", target);
  struct Row {
    const char* name;
    int32_t index;
    std::vector<uint32_t> words;
    std::string report;
  };
  // The report repeats the arguments as the script gave them, before cells become map units:
  // (10,20), not (2688,5248). Orders that take a name print only the name, and a null one appears
  // as '(null)'. With a good receiver, a name that matches no record gets the separate badObjectID
  // text.
  const Row rows[] = {
      {"no receiver, no arguments", 602, {0}, "ZC error -> CommandStop()\n"},
      {"no receiver, a value", 598, {0, uint32_t(-5)}, "ZC error -> CommandTurn(-5)\n"},
      {"stale receiver, a point", 601, {stale, 10, 20}, "ZC error -> CommandMove(10,20)\n"},
      {"not owned, point and value", 597, {notOwned, 1, 2, 3}, "ZC error -> CommandMoveFPPInDirection(1,2,3)\n"},
      {"no receiver, four values", 599, {0, 1, 2, 3, 4}, "ZC error -> CommandMoveXYZA(1,2,3,4)\n"},
      {"no receiver, a target", 593, {0, target}, std::string("ZC error -> CommandAttack(") + targetText + ")\n"},
      {"not owned, a name", 563, {notOwned, 1, 2, 3, GuestText("Gun")}, "ZC error -> CommandBuildBuilding('Gun')\n"},
      {"no name", 571, {h, 0}, "ZC error -> CommandUseObjectFromInventory('(null)')\n"},
      {"name of no record", 571, {h, GuestText("Nope")},
       "ZC error -> CommandUseObjectFromInventory - badObjectID('Nope')\n"},
      {"name of no record, point form", 555, {h, 1, 2, 3, GuestText("Nope")},
       "ZC error -> CommandPutMineInPoint - badObjectID('Nope')\n"},
  };
  const int32_t live = GetCommandPool().GetLiveCount();
  for (const Row& row : rows) {
    ReportCapture capture;
    Call(row.index, row.words);
    EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{row.report}) << row.name;
    EXPECT_TRUE(receiver->orders.empty()) << row.name;
    // The number of orders in use must be the same after each refusal, so an order taken from the
    // pool before the error was found has to be returned.
    EXPECT_EQ(GetCommandPool().GetLiveCount(), live) << row.name;
  }
  ScriptHandles().Remove(static_cast<CRefObject*>(wall));
  wall->Release();
}

TEST_F(OrderNativesTest, MoveXYZAHeightInCellsStandsOnTheSurface) {
  std::unique_ptr<CWorld> world = unittest::MakeWorld();
  // Flat ground at 1000, so any other height in the results comes from the water or from the z
  // argument.
  for (int32_t j = 0; j < world->m_arrAltitudesEx.SizeY(); ++j)
    for (int32_t i = 0; i < world->m_arrAltitudesEx.SizeX(); ++i) world->m_arrAltitudesEx.At(i, j) = 1000;
  world->m_arrWaterSurfaces.resize(1);
  world->m_arrWaterSurfaces[0].nLevel = 3000;
  // 0xFFFF marks a cell without water; any other value is an index into m_arrWaterSurfaces. Cell
  // (12, 12) below gets surface 0, with its level at 3000.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) world->m_arrWater.At(x, y) = 0xFFFF;
  world->m_arrWater.At(12, 12) = 0;
  // The receiver is not placed on the map; it only needs the world so that the native can look up
  // the surface height.
  receiver->m_pWorld = world.get();
  const uint32_t h = HandleOf(receiver);
  struct Row {
    const char* name;
    std::vector<uint32_t> args;
    std::vector<uint16_t> values;
  };
  // A small z counts cells above the surface: 2 gives 1000 + 2 * 256 = 1512 on dry ground, and
  // 3000 + 512 = 3512 where water covers it. A large z is an absolute height and is kept. The
  // point is clamped to the map (30000 becomes 64 * 256 = 16384) only when the surface has to be
  // read; with an absolute height it stays 30000.
  const Row rows[] = {
      {"dry ground", {10, 20, 2, 5}, {2688, 5248, 1512, 5}},
      {"water above the ground", {12, 12, 2, 5}, {3200, 3200, 3512, 5}},
      {"absolute height", {10, 20, 4000, 5}, {2688, 5248, 4000, 5}},
      {"beyond the map: clamped", {30000, 20, 0, 5}, {64 * 256, 5248, 1000, 5}},
      {"absolute height beyond the map: kept", {30000, 20, 300, 5}, {30000, 5248, 300, 5}},
  };
  for (const Row& row : rows) {
    receiver->orders.clear();
    std::vector<uint32_t> words{h};
    words.insert(words.end(), row.args.begin(), row.args.end());
    Call(599, words);
    ASSERT_EQ(receiver->orders.size(), 1u) << row.name;
    EXPECT_EQ(std::vector<uint16_t>(receiver->orders[0].m_nValues, receiver->orders[0].m_nValues + 4), row.values)
        << row.name;
  }
  // The world is destroyed at the end of this body, but the receiver lives until TearDown and must
  // not keep pointing to it.
  receiver->m_pWorld = nullptr;
}

TEST_F(OrderNativesTest, RefusedOrderGoesBackToThePool) {
  unittest::InstallTestHooks();
  std::unique_ptr<CWorld> world = unittest::MakeWorld();
  CUnit* tank = unittest::Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128);
  tank->m_nFlags |= UNIT_CARRIED;  // drops every order
  // Counted before the call: the native takes an order from the pool, the unit refuses it, and the
  // count has to come back to this number.
  const int32_t live = GetCommandPool().GetLiveCount();
  const uint32_t handle = HandleOf(tank);
  Call(601, {handle, 30, 20});
  EXPECT_EQ(GetCommandPool().GetLiveCount(), live);
  EXPECT_EQ(tank->m_pCommand, nullptr);
  // Once the unit is gone its handle is a bad receiver.
  world.reset();
  ReportCapture capture;
  Call(601, {handle, 30, 20});
  EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{"ZC error -> CommandMove(30,20)\n"});
  // The hooks go last, after the world and its units have been destroyed.
  unittest::RemoveTestHooks();
}

// A recorded list through the natives: the orders between begin and end are
// kept, not started; executing runs them in turn as each one finishes.
TEST_F(OrderNativesTest, RecordedOrdersRunInTurnOnceExecuted) {
  // A plain CActive, not a recorder, because the test needs the real order list and its flags.
  CActive* unit = new CActive();
  const uint32_t h = HandleOf(unit), target = HandleOf(other);
  Call(504, {h});  // CommandBeginRecord
  Call(601, {h, 10, 20});
  Call(593, {h, target});
  Call(601, {h, 300, 400});
  Call(503, {h});  // CommandEndRecord
  // Flattens the list to type, x, y and whether the target is other, so the whole list can be
  // compared at once, before and after execution.
  const auto listed = [&] {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < unit->m_Commands.GetSize(); ++i) {
      const CCommand* c = unit->m_Commands[i];
      out.push_back({c->m_nType, c->m_nValues[0], c->m_nValues[1], c->m_pTarget == other ? 1 : 0});
    }
    return out;
  };
  const std::vector<std::vector<int32_t>> recorded = {{6, 2688, 5248, 0}, {14, 0, 0, 1}, {6, 300, 400, 0}};
  EXPECT_EQ(listed(), recorded);
  // Recording must start nothing: no current order, and no list flag left once the record has
  // ended.
  EXPECT_EQ(unit->m_pCommand, nullptr);
  EXPECT_EQ(unit->m_nListFlags, 0u);

  Call(502, {h});  // CommandExecuteRecord
  EXPECT_EQ(unit->m_nListFlags, uint32_t(LIST_EXECUTING));
  // The test steps the list by hand. StartNextCommand makes the entry at m_pNextCommand current,
  // and CommandFinished ends it, after which m_pNextCommand must be the following entry. After the
  // third there is none, and the executing flag clears by itself.
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(unit->m_pNextCommand, unit->m_Commands[i]) << i;
    unit->StartNextCommand();
    ASSERT_NE(unit->m_pCommand, nullptr) << i;
    EXPECT_EQ(int32_t(unit->m_pCommand->m_nType), recorded[size_t(i)][0]) << i;
    unit->CommandFinished(0);
  }
  EXPECT_EQ(unit->m_pNextCommand, nullptr);
  EXPECT_EQ(unit->m_nListFlags, 0u);
  EXPECT_EQ(listed(), recorded);  // the list stays for the next execution
  ScriptHandles().Remove(static_cast<CRefObject*>(unit));
  unit->Release();
}

// The move state's natives take map units: the point keeps 16 cells inside
// the 64 x 64 map (4096 .. 48 x 256) and the idle tank drives there at once;
// an argument below 256 is warned about first. A receiver that is no unit
// does nothing and is not reported.
TEST_F(OrderNativesTest, CallMoveToPointKeepsTheUnitSixteenCellsInsideTheMap) {
  unittest::InstallTestHooks();
  std::unique_ptr<CWorld> world = unittest::MakeWorld();
  for (int32_t y = 0; y < 64; ++y)  // no border class: every cell is open ground
    for (int32_t x = 0; x < 64; ++x) world->m_arrTerrainBits.At(x, y) = 0;
  struct Row {
    const char* name;
    std::vector<uint32_t> args;  // x, y [, direction]
    int32_t x, y, dir;
    std::vector<std::string> report;
  };
  // The limits are 16 * 256 = 4096 and 48 * 256 = 12288, applied to x and y separately. Unlike the
  // order natives, small numbers are never turned into cells: (10, 20) is warned about and then
  // clamped to (4096, 4096), so the tank still drives. Without a direction argument the final
  // direction is -1.
  const Row rows[] = {
      {"inside", {5000, 6000}, 5000, 6000, -1, {}},
      {"1000 is map units, clamped to 4096", {1000, 1000}, 4096, 4096, -1, {}},
      {"4095 and 4096", {4095, 4096}, 4096, 4096, -1, {}},
      {"one past the clamp", {4097, 8000}, 4097, 8000, -1, {}},
      {"beyond the map", {30000, 20000}, 48 * 256, 48 * 256, -1, {}},
      {"one past the far clamp", {48 * 256 + 1, 48 * 256}, 48 * 256, 48 * 256, -1, {}},
      {"cells are warned about", {10, 20}, 4096, 4096, -1, {"ZC error -> CallMoveToPoint('x or y < 256',10, 20)\n"}},
      {"negative", {uint32_t(-5), 5000}, 4096, 5000, -1, {"ZC error -> CallMoveToPoint('x or y < 256',-5, 5000)\n"}},
      {"with a direction", {5000, 6000, 64}, 5000, 6000, 64, {}},
  };
  // The tanks of earlier rows stay in the world, so each new one is placed one cell further along
  // x.
  int32_t cell = 20;
  for (const Row& row : rows) {
    CUnit* tank = unittest::Place(world.get(), "Tank", cell * 256 + 128, 40 * 256 + 128);
    ++cell;
    ASSERT_NE(tank, nullptr) << row.name;
    std::vector<uint32_t> words{HandleOf(tank)};
    words.insert(words.end(), row.args.begin(), row.args.end());
    ReportCapture capture;
    // Native 402 takes a direction after the point, 403 takes the point alone.
    Call(row.args.size() == 3 ? 402 : 403, words);
    EXPECT_EQ(ReportCapture::Lines(), row.report) << row.name;
    // The state is read straight after the call with no world update between, which proves that
    // the move starts at once.
    EXPECT_EQ(tank->GetState(), STATE_MOVING) << row.name;
    const unittest::CTestMovement* drive = unittest::Controller(tank);
    ASSERT_NE(drive, nullptr) << row.name;
    EXPECT_EQ(drive->m_nTargetX, row.x) << row.name;
    EXPECT_EQ(drive->m_nTargetY, row.y) << row.name;
    EXPECT_EQ(drive->m_nFinalDir, row.dir) << row.name;
  }
  {
    ReportCapture capture;
    Call(403, {HandleOf(receiver), 5000, 5000});
    EXPECT_TRUE(ReportCapture::Lines().empty());
    // The coordinates are checked before the receiver, so a missing receiver still gets the
    // warning for 100; the call above is silent only because both its coordinates are large
    // enough.
    Call(403, {0, 100, 5000});
    EXPECT_EQ(ReportCapture::Lines(), std::vector<std::string>{"ZC error -> CallMoveToPoint('x or y < 256',100, 5000)\n"});
  }
  // These natives act on the unit's state directly, so nothing may have arrived through
  // SetCommand.
  EXPECT_TRUE(receiver->orders.empty());
  world.reset();
  unittest::RemoveTestHooks();
}
