// Order intake of units: refusing, wrapping and handing orders on, and the
// argument forms in which orders reach a compiled unit script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/objects/command.h"
#include "game/objects/targets.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_compiler/script_compiler.h"
#include "game/session/command_types.h"
#include "game/units/unit.h"
#include "platform/x86/guest_memory.h"
#include "tests/game/script_api/script_api_test_util.h"
#include "tests/game/units/units_test_util.h"

using namespace unittest;

namespace unit_orders_test {

// The session's forms, plus three types given forms no unit type has.
CCommandTypeInfo Lookup(uint16_t type) {
  // A type beyond the table keeps the default-constructed values, so the table is never indexed
  // past its end.
  CCommandTypeInfo info;
  if (type < COMMAND_TYPE_COUNT) {
    info.bImmediate = CommandTypeTable[type].bImmediate;
    info.bImmediateUnlessListing = CommandTypeTable[type].bImmediateUnlessQueued;
    info.nArgumentForm = CommandTypeTable[type].nArgumentForm;
  }
  // These assignments come after the table lookup, so they win over a form the table may hold for
  // the same type.
  if (type == 64) info.nArgumentForm = 4;
  if (type == 65) info.nArgumentForm = 6;
  if (type == 66) info.nArgumentForm = 12;
  return info;
}

// Each entry stores its order type, its arguments and their count in the
// instance variables a0..a5 and n, and returns `result` (1: the order goes
// on). Entry 20 returns 0; entry 84 ends the current order itself.
const char* const kScript = R"(
int a0; int a1; int a2; int a3; int a4; int a5; int n; int calls;
entry 5 E5(int t) { a0 = t; n = 0; calls += 1; return 1; }
entry 6 E6(int t, int x, int y) { a0 = t; a1 = x; a2 = y; n = 2; calls += 1; return 1; }
entry 8 E8(int t, int x, int y, int z, int d) { a0 = t; a1 = x; a2 = y; a3 = z; a4 = d; n = 4; calls += 1; return 1; }
entry 9 E9(int t, int v) { a0 = t; a1 = v; n = 1; calls += 1; return 1; }
entry 10 E10(int t, int x, int y, int v) { a0 = t; a1 = x; a2 = y; a3 = v; n = 3; calls += 1; return 1; }
entry 14 E14(int t, unit u) { a0 = t; if (u == owner) a1 = 1; n = 1; calls += 1; return 1; }
entry 18 E18(int t, int v) { a0 = t; a1 = v; n = 1; calls += 1; return 1; }
entry 20 E20(int t, int v) { a0 = t; a1 = v; n = 1; calls += 1; return 0; }
entry 41 E41(int t, int id) { a0 = t; a1 = id; n = 1; calls += 1; return 1; }
entry 36 E36(int t, int id) { a0 = t; a1 = id; n = 1; calls += 1; return 1; }
entry 44 E44(int t, int x, int y, int v, int id) { a0 = t; a1 = x; a2 = y; a3 = v; a4 = id; n = 4; calls += 1; return 1; }
entry 58 E58(int t, int x, int y, int v, int w) { a0 = t; a1 = x; a2 = y; a3 = v; a4 = w; n = 4; calls += 1; return 1; }
entry 64 E64(int t, int id, int v) { a0 = t; a1 = id; a2 = v; n = 2; calls += 1; return 1; }
entry 65 E65(int t, unit u, int v) { a0 = t; if (u == owner) a1 = 1; a2 = v; n = 2; calls += 1; return 1; }
entry 66 E66(int t) { a0 = t; n = 0; calls += 1; return 1; }
)";

// Compiles the source, puts the image behind a 20-byte header in memory and loads it through the
// module's archive reader. A compile error or a refused module is reported as a test failure and
// gives null. Otherwise the caller owns a reference and drops it with CScriptModule::Release.
CScriptModule* Compile(const std::string& source) {
  CScriptImage image;
  std::string error;
  if (!ZscCompile({{"orders.zs", source}}, ZscDefaultLibrary(), &image, &error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  // The header is zero except for the count of 1 in its first four bytes and the byte at offset 4.
  // The writer then appends the image to the same vector, so the reader sees both as one run of
  // bytes.
  std::vector<uint8_t> bytes(20, 0);
  int32_t count = 1;
  std::memcpy(bytes.data(), &count, 4);
  bytes[4] = 0x0D;
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  auto* module = new CScriptModule();
  CScriptSpanReader in(bytes.data(), bytes.size());
  if (!module->LoadFromArchive(&in)) {
    delete module;
    ADD_FAILURE() << "module refused";
    return nullptr;
  }
  return module;
}

// Instance variable k of the unit's script (a0..a5 = 0..5, n = 6, calls = 7).
int32_t Var(CUnit* unit, int32_t k) {
  uint32_t v = 0;
  // The variables begin 8 bytes into the script's data and take 4 bytes each, so calls, k = 7, is
  // at offset 36. The unit must already have a script.
  x86::GuestMemory::Get().Read32(unit->GetScript()->DataAddress() + 8 + 4 * uint32_t(k), &v);
  return int32_t(v);
}

// The command type table is filled before Lookup is installed, because Lookup reads from it. On
// the way out the world and its units go first, and the test's reference to the module is released
// after them.
class UnitOrdersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadUnitParameters();
    InstallTestHooks(&neutral);
    InitCommandTypeTable();
    SetCommandTypeLookup(Lookup);
    world = MakeWorld();
    module = Compile(kScript);
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // the module for null.
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override {
    world.reset();
    if (module) CScriptModule::Release(module);
    SetCommandTypeLookup(nullptr);
    RemoveTestHooks();
    ClearParameters();
  }
  // Puts the unit at the centre of a cell, so cell 20 gives 20 * 256 + 128 = 5248, under player 1,
  // and gives it the shared test module.
  CUnit* Scripted(const char* record, int32_t cx, int32_t cy) {
    CUnit* unit = Place(world.get(), record, cx * 256 + 128, cy * 256 + 128, &owner);
    unit->SetScript(module);
    return unit;
  }
  CTestPlayer neutral{0};
  CTestPlayer owner{1};
  std::unique_ptr<CWorld> world;
  CScriptModule* module = nullptr;
};

// Returns an order with one reference, which the test must release itself. Values past the fifth
// are ignored, and those not given stay as the constructor left them.
CCommand* Order(uint16_t type, std::vector<uint16_t> values = {}, int32_t param = 0, ParamID id = 0,
                CRefObject* target = nullptr) {
  CCommand* c = new CCommand(type);
  for (size_t i = 0; i < values.size() && i < 5; ++i) c->m_nValues[i] = values[i];
  c->m_nParam = param;
  c->m_ParamIDs[0] = id;
  c->SetTarget(target);
  return c;
}

}  // namespace unit_orders_test

using namespace unit_orders_test;

TEST_F(UnitOrdersTest, EveryArgumentFormReachesTheEntry) {
  CUnit* tank = Scripted("Tank", 20, 20);
  const ParamID id = Id("Gun");
  // The expected list starts with the order type, since each entry receives it as its first
  // argument.
  struct Row {
    const char* name;
    uint16_t type;
    std::vector<uint16_t> values;
    int32_t param;
    ParamID id;
    bool target;
    std::vector<int32_t> expect;  // a0, a1, ... up to n
  };
  // Several rows also fill fields their form does not pass on, such as the 77 with form 0 or the
  // third value 5 with form 7; the expected lists leave these out. The bits 0xFFFE appear twice,
  // as -2 in the signed value of form 8 and as 65534 in the unsigned one of form 10.
  const Row rows[] = {
      {"0 none", 5, {}, 77, 0, false, {5}},
      {"1 value", 18, {}, -3, 0, false, {18, -3}},
      {"2 value", 9, {}, 200, 0, false, {9, 200}},
      {"3 record", 36, {}, 9, id, false, {36, int32_t(id)}},
      {"4 record, value", 64, {}, 9, id, false, {64, int32_t(id), 9}},
      {"5 target", 14, {}, 0, 0, true, {14, 1}},
      {"6 target, value", 65, {}, 12, 0, true, {65, 1, 12}},
      {"7 point", 6, {1000, 2000, 5}, 0, 0, false, {6, 1000, 2000}},
      {"8 point, height, signed value", 8, {1000, 2000, 300, 0xFFFE}, 0, 0, false, {8, 1000, 2000, 300, -2}},
      {"9 point, value", 10, {1000, 2000, 7}, 0, 0, false, {10, 1000, 2000, 7}},
      {"10 point, two unsigned values", 58, {1000, 2000, 7, 0xFFFE}, 0, 0, false, {58, 1000, 2000, 7, 65534}},
      {"11 point, value, record", 44, {1000, 2000, 64}, 0, id, false, {44, 1000, 2000, 64, int32_t(id)}},
  };
  for (const Row& row : rows) {
    CCommand* order = Order(row.type, row.values, row.param, row.id, row.target ? tank : nullptr);
    // Cleared for each row, so the flag seen afterwards was set by this order.
    tank->m_nFlags &= ~UNIT_REFRESH_BUTTONS;
    EXPECT_EQ(tank->StartCommand(order, 0, 0), 1) << row.name;
    EXPECT_EQ(tank->m_pCommand, order) << row.name;
    // The script's n leaves out the type, so it is one less than the list: form 8 has five
    // expected numbers and n = 4.
    EXPECT_EQ(Var(tank, 6), int32_t(row.expect.size()) - 1) << row.name;
    for (size_t k = 0; k < row.expect.size(); ++k) EXPECT_EQ(Var(tank, int32_t(k)), row.expect[k]) << row.name << k;
    // Asked through the installed lookup, so types 64 and 65 report the forms given to them above.
    // Of all the forms used here, just the two with a lone value ask for the buttons to be
    // refreshed.
    const int32_t form = GetCommandTypeInfo(row.type).nArgumentForm;
    EXPECT_EQ((tank->m_nFlags & UNIT_REFRESH_BUTTONS) != 0, form == 1 || form == 2) << row.name;
    order->Release();
  }
  // A form above 11 calls nothing and counts as 0: the order ends at once.
  const int32_t calls = Var(tank, 7);
  CCommand* order = Order(66);
  // The script does have an entry 66 and it would answer 1, so the 0 comes from the argument form.
  EXPECT_EQ(tank->StartCommand(order, 0, 0), 0);
  EXPECT_EQ(Var(tank, 7), calls);
  EXPECT_EQ(tank->m_pCommand, nullptr);
  // No entry for the type: finished at once as well; types outside 5..114
  // are refused before anything changes.
  CCommand* noEntry = Order(7, {1, 2});
  EXPECT_EQ(tank->StartCommand(noEntry, 0, 0), 0);
  EXPECT_EQ(tank->m_pCommand, nullptr);
  // 4 and 115 are the nearest types on either side of the accepted range.
  for (uint16_t type : {4, 115, 117}) {
    CCommand* outside = Order(type);
    EXPECT_EQ(tank->StartCommand(outside, 0, 0), 0) << type;
    outside->Release();
  }
  EXPECT_EQ(Var(tank, 7), calls);
  order->Release();
  noEntry->Release();
}

TEST_F(UnitOrdersTest, KeepCurrentRunsBesideTheCurrentOrder) {
  CUnit* tank = Scripted("Tank", 20, 20);
  CCommand* move = Order(6, {1000, 2000});
  // Entry 6 answers 1, so the move stays current and gives the next order something to run beside.
  ASSERT_EQ(tank->SetCommand(move, 0, 0, 0), 1);
  ASSERT_EQ(tank->m_pCommand, move);
  // Entry 20 answers 0: beside the current order nothing ends.
  CCommand* lights = Order(20, {}, 1);
  // The 1 in the second argument asks for the order to run beside the current one; the entry's
  // answer is still returned to the caller.
  EXPECT_EQ(tank->StartCommand(lights, 1, 0), 0);
  EXPECT_EQ(tank->m_pCommand, move);
  EXPECT_EQ(GetImmediateOrderFlag(), 0);
  // As the current order the same answer ends it.
  EXPECT_EQ(tank->StartCommand(lights, 0, 0), 0);
  // The command is null and not the move again: the lights order took the move's place, and ending
  // it does not bring the move back.
  EXPECT_EQ(tank->m_pCommand, nullptr);
  move->Release();
  lights->Release();
}

TEST_F(UnitOrdersTest, RefusedWrappedAndHandedOn) {
  // The result alone does not tell a started order from a waiting one, as both give 1, so the two
  // flags record where the order went.
  struct Row {
    const char* name;
    const char* record;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the unit they are given.
    void (*prepare)(CUnit*);
    uint16_t type;
    int32_t result;
    bool started;   // became the current order
    bool recorded;  // waits alone in the order list
  };
  // A unit that cannot act now either keeps the order for later or drops it. During a building
  // manoeuvre a move waits, but types 22 and 23 are dropped; states 12 and 16 keep the order,
  // state 11 does not. A flyer locked to the ground refuses a move and still accepts an attack.
  const Row rows[] = {
      {"able unit: move starts", "Tank", [](CUnit*) {}, 6, 1, true, false},
      {"building manoeuvre: move waits", "Tank", [](CUnit* u) { u->m_nFlags |= UNIT_BUILDING_LAUNCH; }, 6, 1, false,
       true},
      {"building manoeuvre: camouflage dropped", "Tank", [](CUnit* u) { u->m_nFlags |= UNIT_BUILDING_LAUNCH; }, 22, 0,
       false, false},
      {"building manoeuvre: entrench dropped", "Tank", [](CUnit* u) { u->m_nFlags |= UNIT_BUILDING_LAUNCH; }, 23, 0,
       false, false},
      {"special mode 12: move waits", "Tank", [](CUnit* u) { u->SetState(12); }, 6, 1, false, true},
      {"special mode 16: attack waits", "Tank", [](CUnit* u) { u->SetState(16); }, 14, 1, false, true},
      {"special mode 11: move dropped", "Tank", [](CUnit* u) { u->SetState(11); }, 6, 0, false, false},
      {"carried: dropped", "Tank", [](CUnit* u) { u->m_nFlags |= UNIT_CARRIED; }, 6, 0, false, false},
      {"no crew: dropped", "Jeep", [](CUnit* u) { u->RemoveCrew(); }, 6, 0, false, false},
      {"ground-locked flyer: move dropped", "Hover", [](CUnit* u) { u->m_nMovementKind = MOVEMENT_GROUND; }, 6, 0,
       false, false},
      {"ground-locked flyer: attack handed on", "Hover", [](CUnit* u) { u->m_nMovementKind = MOVEMENT_GROUND; }, 14,
       1, true, false},
      {"flyer in the air: move handed on", "Hover", [](CUnit* u) { u->m_nMovementKind = MOVEMENT_HOVER; }, 6, 1, true,
       false},
  };
  int32_t cx = 10;
  for (const Row& row : rows) {
    CUnit* unit = Scripted(row.record, cx, 20);
    // Four cells between units keep them apart on the map. The twelve rows use columns 10 to 54.
    cx += 4;
    row.prepare(unit);
    // An attack needs a target, and the unit itself serves as one, since entry 14 answers 1
    // whatever the target is.
    CCommand* order = Order(row.type, {1000, 2000}, 0, 0, row.type == 14 ? unit : nullptr);
    EXPECT_EQ(unit->SetCommand(order, 0, 0, 0), row.result) << row.name;
    EXPECT_EQ(unit->m_pCommand == order, row.started) << row.name;
    // The size is tested first, so the list is not indexed while empty.
    const bool recorded = unit->m_Commands.GetSize() == 1 && unit->m_Commands[0] == order;
    EXPECT_EQ(recorded, row.recorded) << row.name;
    if (row.recorded) {
      // The waiting order must not leave the list in recording or queueing mode.
      EXPECT_EQ(unit->m_nListFlags & (LIST_RECORDING | LIST_QUEUEING), 0u) << row.name;
    }
    // One reference belongs to the test, one more to the unit if the order is current and one to
    // the list if it waits there. A dropped order is thus back at 1, which shows that the refusal
    // kept no reference.
    EXPECT_EQ(order->GetRefCount(), 1 + int32_t(row.started) + int32_t(row.recorded)) << row.name;
    order->Release();
  }
}

TEST_F(UnitOrdersTest, ExitCrewWithDamagedElectronicsLeavesAtOnce) {
  CUnit* jeep = Scripted("Jeep", 20, 20);
  CUnit* crew = jeep->GetCrew();
  ASSERT_NE(crew, nullptr);
  // Keeps the crew readable however the jeep lets go of it.
  crew->AddRef();
  EXPECT_FALSE(crew->m_nFlags & OBJ_ON_GRID);
  jeep->m_Electronics.nMax = 100;
  jeep->m_Electronics.nValue = 10;
  // Makes sure that 10 of 100 counts as damaged, as the rest of the test depends on it.
  ASSERT_TRUE(jeep->IsElectronicsDamaged());
  // Another order is refused while the electronics are down.
  CCommand* move = Order(6, {1000, 2000});
  EXPECT_EQ(jeep->SetCommand(move, 0, 0, 0), 0);
  CCommand* exit = Order(eCommandExitCrew);
  // The answer is 0 although the crew gets out: the exit is carried out inside the call, so
  // nothing becomes current, nothing is queued and the order's count stays at 1.
  EXPECT_EQ(jeep->SetCommand(exit, 0, 0, 0), 0);
  EXPECT_FALSE(jeep->HasCrew());
  EXPECT_TRUE(crew->m_nFlags & OBJ_ON_GRID);
  EXPECT_EQ(jeep->m_pCommand, nullptr);
  EXPECT_EQ(jeep->m_Commands.GetSize(), 0);
  EXPECT_EQ(exit->GetRefCount(), 1);
  EXPECT_EQ(jeep->GetState(), STATE_IDLE);  // no leaving state: the crew is out already
  crew->Release();
  move->Release();
  exit->Release();
}

TEST_F(UnitOrdersTest, PairTransformationNeedsASecondIdleUnit) {
  CUnit* first = Scripted("Twin", 20, 20);
  CCommand* order = Order(eCommandTransformUnit);
  // With no other unit of its record on the map the order ends at once, and the unit keeps no
  // reference to it.
  EXPECT_EQ(first->StartCommand(order, 0, 0), 0);
  EXPECT_EQ(first->m_pCommand, nullptr);
  EXPECT_EQ(order->GetRefCount(), 1);
  // A second unit of the record that is itself transforming does not count,
  // nor does another owner's.
  CUnit* second = Scripted("Twin", 26, 20);
  Place(world.get(), "Twin", 30 * 256 + 128, 20 * 256 + 128, &neutral);
  CCommand* busy = Order(eCommandTransformUnit);
  // Calls the base version directly, so the second unit gets the order as its current one without
  // passing through CUnit's own handling.
  second->CActive::StartCommand(busy, 0, 0);
  // The count includes the asking unit, so 1 means that it is alone. Neither the transforming twin
  // nor the neutral one is added.
  EXPECT_EQ(first->CountTransformPartners(), 1);
  EXPECT_EQ(first->StartCommand(order, 0, 0), 0);
  // No entry has run so far, so the refusal comes before the script is asked.
  EXPECT_EQ(Var(first, 7), 0);
  // Idle again, it does: the order starts.
  second->CActive::CommandFinished(0);
  // The unit itself and the idle twin make 2, which is what the order needs.
  EXPECT_EQ(first->CountTransformPartners(), 2);
  EXPECT_EQ(first->StartCommand(order, 0, 0), 1);
  EXPECT_EQ(first->m_pCommand, order);
  EXPECT_EQ(Var(first, 0), eCommandTransformUnit);
  // A record without the pair bit transforms alone.
  CUnit* tank = Scripted("Tank", 34, 20);
  CCommand* single = Order(eCommandTransformUnit);
  // No second Tank stands on the map, and the order still starts.
  EXPECT_EQ(tank->StartCommand(single, 0, 0), 1);
  order->Release();
  busy->Release();
  single->Release();
}

TEST_F(UnitOrdersTest, PendingActionIsTakenSecondSlotFirst) {
  CUnit* tank = Scripted("Tank", 20, 20);
  CUnitRequest out;
  // A marker value: if it is still there after the call, the output was not touched.
  out.nKind = 42;
  tank->TakePendingRequest(&out);
  EXPECT_EQ(out.nKind, 42);  // both empty: left as it was
  tank->m_Request[0].nKind = 3;
  tank->m_Request[1].nKind = 5;
  tank->TakePendingRequest(&out);
  EXPECT_EQ(out.nKind, 5);
  // The second slot was emptied by the call before, so the first one is now served and 3 comes
  // out.
  tank->TakePendingRequest(&out);
  EXPECT_EQ(out.nKind, 3);
  EXPECT_FALSE(tank->HasPendingRequest());
}

// A module's move entry calls the move state's native with the order's
// point; a mission script's order native reaches the unit, which drives
// there on the 64 x 64 map.
TEST_F(UnitOrdersTest, ScriptedMoveOrderDrivesTheUnit) {
  scriptapitest::Builder b(16);
  // The entry table is indexed by order type, so seven rows are needed to reach type 6. The rows
  // before it stay zero.
  std::vector<ScriptEntryRow> rows(7, ScriptEntryRow{0, 0, {}});
  rows[6].code = b.Begin();
  // The native's arguments are pushed last one first: y, then x, then the owner.
  b.gen.LoadVariable(CScriptVar{3, 12});  // y
  b.gen.Push();
  b.gen.LoadVariable(CScriptVar{3, 8});  // x
  b.gen.Push();
  b.gen.PushOwner();
  b.gen.CallNative(scriptapitest::Native(403));  // CallMoveToPoint(x, y)
  // The entry answers 1, so the move remains the current order while the unit drives.
  b.gen.LoadIntConstant(1);
  b.End(3);
  b.image.m_Entries = rows;
  CScriptModule* mover = b.Load();
  ASSERT_NE(mover, nullptr);
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128, &owner);
  tank->SetScript(mover);
  // The test gives up its reference at once; the unit keeps the script, as the check below
  // confirms.
  CScriptModule::Release(mover);
  ASSERT_NE(tank->GetScript(), nullptr);

  // The point is given in cells, after the handle of the unit that receives the order.
  const uint32_t words[] = {UnitScriptHandle(tank), 30, 22};
  x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(601), words, 3);  // CommandMove(30, 22)
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.stackBalanced);
  ASSERT_NE(tank->m_pCommand, nullptr);
  EXPECT_EQ(tank->m_pCommand->m_nType, eCommandMove);
  EXPECT_EQ(tank->GetState(), STATE_MOVING);
  // The loop stops at 200 ticks, so a unit that never arrives fails the checks below instead of
  // hanging the test.
  int32_t ticks = 0;
  while (tank->GetState() == STATE_MOVING && ticks < 200) Tick(world.get()), ++ticks;
  EXPECT_EQ(tank->GetState(), STATE_IDLE);
  // The unit ends at the centre of the cell: 30 * 256 + 128 = 7808 for x, and 5760 for y in cell
  // 22.
  EXPECT_EQ(tank->m_Pos.x, 30 * 256 + 128);
  EXPECT_EQ(tank->m_Pos.y, 22 * 256 + 128);
  EXPECT_LT(ticks, 200);
}

// A soldier inside a vehicle searches only while the vehicle sees an enemy.
TEST_F(UnitOrdersTest, CarriedCrewSearchesByItsVehiclesSight) {
  CUnit* jeep = Place(world.get(), "Jeep", 20 * 256 + 128, 20 * 256 + 128, &owner);
  CUnit* crew = jeep->GetCrew();
  ASSERT_NE(crew, nullptr);
  ASSERT_EQ(crew->GetCarrier(), jeep);
  CTestPlayer enemy(2);
  CUnit* target = Place(world.get(), "Tank", 22 * 256 + 128, 20 * 256 + 128, &enemy);
  // All sixteen bits are set, so being unseen cannot be why the search leaves this target out.
  target->m_nSeenBy = 0xFFFF;
  // The crew takes the jeep's position, which puts the target two cells away, well within the
  // sight of 8 set next.
  crew->m_Pos = jeep->m_Pos;
  crew->m_nSight = 8;
  jeep->m_nState &= ~ACTIVE_ENEMY_IN_SIGHT;
  // Nothing but the jeep's bit changes before the next search, so the step from 0 to 1 found
  // target is due to it.
  EXPECT_EQ(crew->FindTargets(0x3F, owner.GetEnemyMask(), 0, 0, 0), 0);
  jeep->m_nState |= ACTIVE_ENEMY_IN_SIGHT;
  EXPECT_EQ(crew->FindTargets(0x3F, owner.GetEnemyMask(), 0, 0, 0), 1);
  // Other player masks search regardless.
  jeep->m_nState &= ~ACTIVE_ENEMY_IN_SIGHT;
  // The mask 0x4 is the bit of player 2, the target's owner, so there is something to find
  // although the jeep's bit is cleared again.
  EXPECT_EQ(crew->FindTargets(0x3F, 0x4, 0, 0, 0), 1);
  ResetTargetList();  // the list holds what it found
}

// The command panel's availability by order type: lights need the lit
// state bit, getting out needs a crew (a flyer one that can stand), the
// agent and hero orders a crew member of that class, cloning the record's
// mark; 41 is never offered and unlisted types always are.
TEST_F(UnitOrdersTest, CommandAvailabilityFollowsCrewLightsAndRecord) {
  CUnit* tank = Place(world.get(), "Tank", 20 * 256 + 128, 20 * 256 + 128, &owner);
  CUnit* jeep = Place(world.get(), "Jeep", 24 * 256 + 128, 20 * 256 + 128, &owner);
  CUnit* copter = Place(world.get(), "Copter", 28 * 256 + 128, 20 * 256 + 128, &owner, 0, 1500);
  ASSERT_NE(jeep->GetCrew(), nullptr);
  ASSERT_NE(copter->GetCrew(), nullptr);
  // The bit is set by hand on both units, cleared here and set on the jeep, so the two lights rows
  // do not depend on how the units were placed.
  tank->m_nState &= ~uint32_t(ACTIVE_HAS_ANIMATION);
  jeep->m_nState |= ACTIVE_HAS_ANIMATION;
  struct Row {
    const char* name;
    CUnit* unit;
    int32_t type, available;
  } rows[] = {
      {"lights off", tank, 20, 0},           {"lights on", jeep, 20, 1},
      {"no weapon, no accuracy mode", tank, 21, 0},
      {"no crew to get out", tank, 24, 0},   {"a crew gets out", jeep, 24, 1},
      {"out of a flyer that lands", copter, 24, 1},
      {"the crew is no agent", jeep, 27, 0}, {"the crew is no hero", jeep, 29, 0},
      {"nor for the last inventory order", jeep, 39, 0},
      {"not clonable", tank, 40, 0},         {"transform never", tank, 41, 0},
      {"stop", tank, 5, 1},                  {"an unlisted type", tank, 99, 1},
  };
  for (const Row& row : rows) {
    // Starts at -1, so the 0 checked below must have been written by the call, for orders that are
    // offered as well as for those that are not.
    int32_t disabled = -1;
    EXPECT_EQ(row.unit->IsCommandAvailable(row.type, &disabled), row.available) << row.name;
    EXPECT_EQ(disabled, 0) << row.name;
  }
}
