// Modules that misuse the library: natives past the table, wrong argument
// counts, handles of destroyed or foreign objects, indexes out of range.
// Each gives a report and the next call runs normally.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_array.h"
#include "game/script/script_errors.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace hostiletest {

using scriptapitest::Builder;
using scriptapitest::Lib;
using scriptapitest::Native;
using scriptapitest::Var;
using scriptlib::ReportCapture;

CScriptModule* CallingTableIndex(int32_t tableIndex) {
  Builder b(8);
  std::vector<ScriptEntryRow> rows(4, ScriptEntryRow{0, 0, {}});
  rows[3].code = b.Begin();
  b.gen.LoadIntConstant(16);
  b.gen.Push();
  b.gen.CallNative(tableIndex);
  b.End(0);
  b.image.m_Entries = rows;
  return b.Load();
}

TEST(HostileModules, NativeIndexesPastTheTableAreRefusedAtLoad) {
  // In the game the library is the whole table, so this is index 865.
  const int32_t first = Lib().first;
  const int32_t end = int32_t(ScriptNativeTable().size());
  EXPECT_GE(end, first + SCRIPT_NATIVE_COUNT);
  for (int32_t index : {end, end + 1, 0x7FFFFFFF, -1}) EXPECT_EQ(CallingTableIndex(index), nullptr) << index;
  CScriptModule* last = CallingTableIndex(Native(SCRIPT_NATIVE_COUNT - 1));
  EXPECT_NE(last, nullptr);
  if (last) CScriptModule::Release(last);
  CScriptModule* sqrt = CallingTableIndex(Native(21));
  ASSERT_NE(sqrt, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(sqrt, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  CScriptModule::Release(sqrt);
  EXPECT_EQ(inst->CallEntry(3), 4u);
  CScriptInstance::Destroy(inst);
}

struct Target : CRefObject {
  ~Target() override { ScriptHandles().Remove(static_cast<CRefObject*>(this)); }
  uint32_t GetClassID() const override { return 0x2025; }
};

enum : int32_t { D_GONE = 8, D_INTS = 12, D_UNITS = 16, D_OUT = 20, D_SIZE = 24 };

// Entries 3..9: one misuse each; entry 10 a plain Sqrt(16).
CScriptModule* MisuseModule() {
  const ScriptLibrary& l = Lib();
  Builder b(D_SIZE);
  std::vector<ScriptEntryRow> rows(11, ScriptEntryRow{0, 0, {}});
  auto pushVar = [&](int32_t offset) {
    b.gen.LoadVariable(Var(offset));
    b.gen.Push();
  };
  // 3: one word for CloneParameterRecord's three (a placeholder); 4:
  // three words for Sqrt's one.
  rows[3].code = b.Begin();
  b.CallWith(845, {1});
  b.End(0);
  rows[4].code = b.Begin();
  b.CallWith(21, {16, 16, 16});
  b.End(0);
  // 5: a destroyed unit through the unit hooks and an order native.
  rows[5].code = b.Begin();
  pushVar(D_GONE);
  b.gen.CallNative(Native(460));
  pushVar(D_GONE);
  b.gen.CallNative(Native(461));
  pushVar(D_GONE);
  b.gen.CallNative(Native(602));
  pushVar(D_GONE);
  b.gen.CallNative(Native(25));
  b.End(0);
  // 6: the destroyed unit added to a unit array stores none.
  rows[6].code = b.Begin();
  pushVar(D_GONE);
  pushVar(D_UNITS);
  b.gen.CallNative(Native(807));
  b.End(0);
  // 7: an int array given to a string array member (a foreign object).
  rows[7].code = b.Begin();
  b.gen.LoadIntConstant(0);
  b.gen.Push();
  pushVar(D_INTS);
  b.gen.CallNative(Native(799));
  b.End(0);
  // 8: GetAt past the end; 9: a player native with no player.
  rows[8].code = b.Begin();
  b.gen.LoadIntConstant(99);
  b.gen.Push();
  pushVar(D_INTS);
  b.gen.CallNative(Native(781));
  b.End(0);
  rows[9].code = b.Begin();
  b.CallWith(142, {0});
  b.End(0);
  rows[10].code = b.Begin();
  b.CallWith(21, {16}, D_OUT);
  b.gen.LoadVariable(Var(D_OUT));
  b.End(0);
  b.image.m_Entries = rows;
  (void)l;
  return b.Load();
}

TEST(HostileModules, MisuseIsReportedAndTheScriptRunsOn) {
  CScriptModule* module = MisuseModule();
  ASSERT_NE(module, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  CScriptModule::Release(module);
  ASSERT_NE(inst, nullptr);
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  const uint32_t data = inst->DataAddress();
  auto* gone = new Target();
  mem.Write32(data + D_GONE, ScriptHandles().HandleOf(static_cast<CRefObject*>(gone)));
  gone->Release();
  ScriptArrays::Create<ScriptArrays::INT_ARRAY>(data + D_INTS, 2);
  ScriptArrays::Create<ScriptArrays::UNIT_ARRAY>(data + D_UNITS, 0);

  ReportCapture capture;
  g_ZCRuntimeEcho = 1;
  struct Case {
    int32_t entry;
    std::vector<std::string> reports;  // prefixes
  };
  const Case cases[] = {
      {3, {"ZC error -> CloneParameterRecord()", "error -> script fault"}},
      {4, {"error -> script fault"}},
      {5, {"ZC error -> CommandStop()", "(null)"}},
      {6, {}},
      {7, {"ZC error -> NULL array in call ('GetAt')"}},
      {8, {"ZC error -> wrong array index in call (99,'GetAt')"}},
      {9, {"ZC error -> GetRace(00000000)"}},
  };
  for (const Case& c : cases) {
    ReportCapture::Lines().clear();
    inst->CallEntry(c.entry);
    const std::vector<std::string>& lines = ReportCapture::Lines();
    ASSERT_EQ(lines.size(), c.reports.size()) << c.entry << ": " << (lines.empty() ? "" : lines[0]);
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].rfind(c.reports[k], 0), 0u) << lines[k];
    EXPECT_EQ(inst->CallEntry(10), 4u) << "after entry " << c.entry;
  }
  ScriptArrays::View view;
  ASSERT_TRUE(ScriptArrays::Inspect(scriptlib::GuestWord(data + D_UNITS), &view));
  EXPECT_EQ(*view.words, std::vector<uint32_t>{0});
  g_ZCRuntimeEcho = 0;
  CScriptInstance::Destroy(inst);
}

}  // namespace hostiletest
