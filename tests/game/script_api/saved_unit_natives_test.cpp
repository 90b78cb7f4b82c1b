// The player's saved-unit buffers as a compiled mission script uses them:
// saving units (and a driver with its vehicle), counting, restoring around
// a point, clearing, the reports, and the links in saves and the hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/state_hash.h"
#include "game/script/script_native.h"
#include "game/script_api/script_handles.h"
#include "game/saves/saves.h"
#include "tests/game/buildings/buildings_test_util.h"
#include "tests/game/objects/objects_test_util.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace saved_unit_natives_test {

using namespace buildtest;

// Variables 0..9: count, saved, missing, fx, fy, sx, sy, same, cleared, after.
const char* const kScript = R"(
int count; int saved; int missing; int fx; int fy; int sx; int sy; int same; int cleared; int after;
entry 10 Keep(player p, unit u, unit v) {
  p.SaveUnit(7, u);
  p.SaveUnit(7, u, 1, 1);
  p.SaveUnit(7, v, 0, 0);
  count = p.GetNumberOfSavedUnitsInBuffer(7);
  saved = p.IsUnitSavedInAnyBuffer(u);
  missing = p.GetNumberOfSavedUnitsInBuffer(8);
}
entry 11 Bring(player p, int x, int y) {
  unit first = p.RestoreSavedUnits(7, x, y, 0, 64);
  unit second = p.RestoreSavedUnits(7, x, y, 0, 64);
  fx = first.GetLocationX() / 256;
  fy = first.GetLocationY() / 256;
  sx = second.GetLocationX() / 256;
  sy = second.GetLocationY() / 256;
  if (first == second) same = 1;
  p.RestoreSavedUnits(8, x, y, 0, 0);
  p.RestoreSavedUnits(7, 70, 3, 0, 0);
}
entry 12 Clear(player p, unit u) {
  p.ClearSaveUnitBuffer(7);
  cleared = p.GetNumberOfSavedUnitsInBuffer(7);
  unit none;
  p.SaveUnit(1, none);
  p.SaveUnit(1, u);
  after = p.IsUnitSavedInAnyBuffer(u);
  p.ClearSaveUnitBuffers();
}
)";

// Fixture with one player, whose script handle hp is the receiver word of the player natives
// called below. Units made by Unit() belong to that player, stand on the map and are kept in
// m_Held.
class SavedUnitNatives : public BuildingsTest {
 protected:
  void SetUp() override {
    BuildingsTest::SetUp();
    // Lib() declares the native table on its first call and answers the same library afterwards,
    // so asking for it in each test's set-up costs nothing more.
    scriptapitest::Lib();
    owner = AddPlayer(1);
    hp = ScriptPlayerHandle(owner);
  }
  // Makes a unit of the named record at the centre of cell (cx, cy). A record that makes no CUnit
  // is recorded as a failure and answers null, so callers go on only with known records.
  CUnit* Unit(const char* record, int32_t cx, int32_t cy) {
    auto* u = dynamic_cast<CUnit*>(CreateObjectForPlayer(Id(record), owner, -1, 0));
    EXPECT_NE(u, nullptr) << record;
    if (!u) return nullptr;
    u->m_nHP = 100;
    // A cell is 256 position units wide and 128 is half of that: cell 10 gives 10 * 256 + 128 =
    // 2688, and the script's division by 256 brings back 10.
    CPosition pos{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128), 1000};
    u->CreatePosition(m_World.get(), pos, CDirection{}, 0, 0, 0);
    owner->AddObject(u);
    m_Held.push_back(u);
    return u;
  }
  static uint32_t H(CRefObject* o) { return UnitScriptHandle(o); }
  // Builds the line expected from a failing native: the handle as eight hex digits and the value
  // in decimal. A handle of 0 with value 1 ends in "(00000000,1)" and a newline.
  static std::string Report(const char* name, uint32_t handle, int32_t value) {
    char line[160];
    std::snprintf(line, sizeof line, "ZC error -> %s(%08X,%d)\n", name, handle, value);
    return line;
  }
  // Starts from a fresh CStateHash on each call, so two results differ only when the hashed state
  // of the players differs.
  static uint64_t Hash(const CGamePlayer* g) {
    CStateHash h;
    g->HashState(h);
    return h.Value();
  }
  CPlayer* owner = nullptr;
  uint32_t hp = 0;
};

}  // namespace saved_unit_natives_test

using namespace saved_unit_natives_test;
using scriptlib::ReportCapture;

// A buffer keeps units in order; saving one twice is reported; restoring
// makes them again around the point (twice for two restores) and answers
// the first; a missing buffer and a point off the map are reported.
TEST_F(SavedUnitNatives, SaveCountRestoreAndClear) {
  LoadBuildingParameters({{"Tank", {{68, 1}}}, {"Drone", {{68, 1}}}});  // ground units
  scriptapitest::Compiled script(kScript);
  ASSERT_TRUE(script.Ok());
  CUnit* tank = Unit("Tank", 10, 10);
  CUnit* drone = Unit("Drone", 12, 10);
  ReportCapture capture;
  // Entry 10 saves the tank, the tank again and then the drone. The repeat is refused, so buffer 7
  // holds two units and not three, with the tank first.
  ASSERT_TRUE(script.Run(10, {hp, H(tank), H(drone)}));
  EXPECT_EQ(script.Var(0), 2);
  EXPECT_EQ(script.Var(1), 1);
  EXPECT_EQ(script.Var(2), 0);  // a buffer never used: 0, no report
  // SaveUnit reports the handle of the unit and the buffer number, while the restore reports
  // further down carry the player's handle.
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{Report("SaveUnit - unit already saved", H(tank), 7)});
  capture.Lines().clear();

  // Entry 11 restores buffer 7 twice at the same point. The units of the first restore still stand
  // there, so the second has to find other cells for its own.
  ASSERT_TRUE(script.Run(11, {hp, 30, 30}));
  EXPECT_EQ((std::vector<int32_t>{script.Var(3), script.Var(4)}), (std::vector<int32_t>{30, 30}));
  // Only both coordinates together may not match: a second unit at (30, 31) or (29, 30) is right,
  // and the next two checks keep it within one cell of the point.
  EXPECT_FALSE(script.Var(5) == 30 && script.Var(6) == 30);
  EXPECT_LE(std::abs(script.Var(5) - 30), 1);
  EXPECT_LE(std::abs(script.Var(6) - 30), 1);
  EXPECT_EQ(script.Var(7), 0);
  auto* first = dynamic_cast<CUnit*>(FindObjectAtCell(m_World.get(), 30, 30));
  ASSERT_NE(first, nullptr);
  // The tank was saved first, so the unit on the requested cell must be of its kind. The last
  // argument of the restore, 64, comes back as its heading.
  EXPECT_EQ(first->m_nParamID, tank->m_nParamID);
  EXPECT_EQ(first->m_pPlayer, owner);
  EXPECT_EQ(first->m_Dir.heading, 64);
  // The reports stand in the order of the script's last two calls: buffer 8 was never filled, then
  // cell (70, 3) lies off the map. The value is the buffer number both times.
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{Report("RestoreSavedUnits - buffer not found", hp, 8),
                                                       Report("RestoreSavedUnits - point outside world", hp, 7)}));
  capture.Lines().clear();

  // Entry 12 empties buffer 7 and then saves the tank into buffer 1. That save is accepted without
  // an "already saved" report, and the only line comes from the empty unit variable.
  ASSERT_TRUE(script.Run(12, {hp, H(tank)}));
  EXPECT_EQ(script.Var(8), 0);
  EXPECT_EQ(script.Var(9), 1);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{Report("SaveUnit - no unit", 0, 1)});
  // The last call of the entry removes the buffers themselves, buffer 1 with the tank included, so
  // the list is empty and not a list of empty buffers.
  EXPECT_TRUE(owner->GetGamePlayer()->m_arrSavedUnitBuffers.empty());
}

// A soldier driving a vehicle saves the vehicle with itself as the crew; the
// restore answers the soldier, seated in the new vehicle.
TEST_F(SavedUnitNatives, ADriverIsSavedWithItsVehicle) {
  // Indices within the script library; Gate() adds the library's first table index before looking
  // up the address to call.
  enum : int32_t { SAVE = 56, RESTORE = 53, IS_SAVED = 55 };
  CUnit* vehicle = Unit("Crewed", 10, 10);
  // The rider is not made with Unit(), because that would place it on the map; it goes straight
  // into the vehicle and so has to be added to m_Held here.
  auto* rider = dynamic_cast<CUnit*>(CreateObjectForPlayer(Id("Rider"), owner, -1, 0));
  ASSERT_NE(rider, nullptr);
  rider->m_nHP = 100;
  m_Held.push_back(rider);
  vehicle->PutCrewInside(rider);
  ASSERT_EQ(vehicle->GetCrew(), rider);
  scriptlib::ReportCapture capture;
  // Calls a native without a script. The words are the receiver's handle and then the arguments in
  // declared order, and a native that takes another number of words shows as an unbalanced stack.
  auto call = [](int32_t index, std::vector<uint32_t> words) {
    x86::CallResult r = x86::Cpu::Main().Call(scriptapitest::Gate(index), words.data(), uint32_t(words.size()));
    EXPECT_TRUE(r.ok && r.stackBalanced) << index;
    return r.eax;
  };
  // Only the rider's handle is passed, yet the record below has the vehicle as its unit and the
  // rider as its crew, so both count as saved.
  call(SAVE, {hp, 3, H(rider), 1, 1});
  EXPECT_EQ(call(IS_SAVED, {hp, H(vehicle)}), 1u);
  EXPECT_EQ(call(IS_SAVED, {hp, H(rider)}), 1u);
  // Buffers are listed in the order they were first used and not by number: buffer 3 is the only
  // one here, so it stands at position 0.
  const CSavedUnit& saved = owner->GetGamePlayer()->m_arrSavedUnitBuffers.at(0).arrUnits.at(0);
  EXPECT_EQ(saved.bReturn, 0);
  EXPECT_EQ(saved.unit.design.m_Chassis, Id("Crewed"));
  EXPECT_EQ(saved.crew.design.m_Chassis, Id("Rider"));
  auto* made = dynamic_cast<CUnit*>(script_handles::Object(call(RESTORE, {hp, 3, 40, 40, 0, 0})));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_nParamID, Id("Rider"));
  // The vehicle is reached through the rider, since the native answers only one handle. Checking
  // both directions shows that carrier and crew point at each other.
  auto* carrier = dynamic_cast<CUnit*>(made->m_pCarrier);
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->GetCrew(), made);
  EXPECT_EQ(carrier->CellX(), 40);
  EXPECT_TRUE(capture.Lines().empty());
  // The lowest cell stays off the map (no wrap onto it).
  EXPECT_EQ(call(RESTORE, {hp, 3, uint32_t(INT32_MIN), uint32_t(INT32_MIN), 0, 0}), 0u);
  // In 32 bits INT32_MIN * 256 wraps to 0, which would pass for the corner of the map, so the cell
  // must be tested before it is turned into a position.
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{Report("RestoreSavedUnits - point outside world", hp, 3)});
}

// The links go into saves and the hash; leaving the world clears them.
TEST_F(SavedUnitNatives, LinksAreSavedHashedAndClearedWithTheWorld) {
  CUnit* tank = Unit("Tank", 10, 10);
  CGamePlayer copy;
  copy.Setup(3, 1, 0, 0, CWString(), 0, -1);
  copy.m_arrSavedUnitBuffers.emplace_back();
  copy.m_arrSavedUnitBuffers[0].nId = 5;
  copy.m_arrSavedUnitBuffers[0].arrUnits.emplace_back();
  // The link refers to the live tank, while the design next to it is a copy of the tank's data.
  // Only the link has to be cleared when the world goes.
  copy.m_arrSavedUnitBuffers[0].arrUnits[0].unit.link.Set(tank);
  copy.m_arrSavedUnitBuffers[0].arrUnits[0].unit.design.SetFromObject(tank);
  const uint64_t linked = Hash(&copy);
  objtest::Block block;
  {
    auto out = objtest::Writer(block);
    // The inner scope ends the writer before the block is read back.
    out->WriteObjectRef(&copy);
    out->Close();
  }
  // Declared outside the reader's scope, so the loaded player and its links are checked after the
  // reader has dropped its own references.
  std::unique_ptr<CGamePlayer> loaded;
  {
    auto in = objtest::Reader(block, SAVE_VERSION_TAG);
    loaded.reset(dynamic_cast<CGamePlayer*>(in->ReadObjectRef()));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(in->m_State, STREAM_OK);
  }
  const CSavedUnitRecord& r = loaded->m_arrSavedUnitBuffers.at(0).arrUnits.at(0).unit;
  ASSERT_NE(r.link.Get(), nullptr);
  // The link names an object made by the reader, so kinds are compared and not pointers. The equal
  // hash below shows that no address enters it.
  EXPECT_EQ(dynamic_cast<CUnit*>(r.link.Get())->m_nParamID, tank->m_nParamID);
  EXPECT_EQ(Hash(loaded.get()), linked);
  // Damaged links are refused: one naming an object that is not a unit's
  // kind, and every cut inside the links.
  auto read = [](const std::vector<uint8_t>& bytes) {
    objtest::Block in;
    in.Assign(bytes);
    auto stream = objtest::Reader(in, SAVE_VERSION_TAG);
    // Both conditions count: a damaged stream may still hand out an object, and only the state
    // then tells that reading failed.
    std::unique_ptr<CSerializable> object(stream->ReadObjectRef());
    return object && stream->m_State == STREAM_OK;
  };
  const std::vector<uint8_t> good = block.Bytes();
  EXPECT_TRUE(read(good));
  // Tries twelve prefixes, from twelve bytes short to one byte short of the whole block.
  for (size_t cut = good.size() - 12; cut < good.size(); ++cut)
    EXPECT_FALSE(read(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << cut;
  CCommand* order = new CCommand(5);
  copy.m_arrSavedUnitBuffers[0].arrUnits[0].crew.link.Set(order);
  // Drops the creator's reference; the link holds its own, so the order is still there to be
  // written.
  order->Release();
  objtest::Block foreign;
  {
    auto out = objtest::Writer(foreign);
    out->WriteObjectRef(&copy);
    out->Close();
  }
  EXPECT_FALSE(read(foreign.Bytes()));
  // The crew link was null when linked was taken. Setting it back keeps it from causing the
  // difference in the hash checked below.
  copy.m_arrSavedUnitBuffers[0].arrUnits[0].crew.link.Set(nullptr);
  copy.LeaveWorld(0);
  EXPECT_NE(Hash(&copy), linked);
  // The buffer and its record stay in place after the world is left; the link in the record
  // becomes null.
  EXPECT_EQ(copy.m_arrSavedUnitBuffers[0].arrUnits[0].unit.link.Get(), nullptr);
}
