// The general natives: called directly, from a module written with the code
// generator, and from a compiled script through the compiler's library.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/refobject.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/script_api/script_natives.h"
#include "game/script_compiler/script_compiler.h"
#include "tests/game/script/script_library_fixture.h"
#include "tests/game/script_api/script_api_test_util.h"

namespace generaltest {

using scriptapitest::Builder;
using scriptlib::ReportCapture;
namespace G = ScriptGeneral;

TEST(GeneralNatives, SqrtAndRand) {
  struct Root {
    int32_t n, root;
  };
  // Negative input gives 0 and other roots round down: 46340 squared is 2147395600, while 46341
  // squared is already above INT_MAX.
  for (Root r : {Root{-1, 0}, Root{INT_MIN, 0}, Root{0, 0}, Root{15, 3}, Root{16, 4}, Root{INT_MAX, 46340}})
    EXPECT_EQ(G::Sqrt(r.n), r.root) << r.n;

  // Random stream 1 in place: 1 -> 41, 18467, 6334, 26500 (>> 16 & 0x7FFF).
  g_RandomStreams[0] = 1;
  // A limit of zero or less returns 0 and leaves the stream alone, so the next positive limit
  // still gets the first value.
  EXPECT_EQ(G::Rand(0), 0);
  EXPECT_EQ(G::Rand(-5), 0);
  EXPECT_EQ(g_RandomStreams[0], 1u);  // no draw outside the domain
  EXPECT_EQ(G::Rand(1), 0);
  EXPECT_EQ(g_RandomStreams[0], 2745024u);  // ... but Rand(1) draws
  EXPECT_EQ(G::Rand(INT_MAX), 18467);
  // The third value of the stream, 6334, modulo 1000.
  EXPECT_EQ(G::Rand(1000), 334);
  // RandomNext advances this copy while Rand advances the stream itself; the two must agree on the
  // result and on the state afterwards.
  uint32_t state = g_RandomStreams[0];
  EXPECT_EQ(G::Rand(7), RandomNext(state) % 7);
  EXPECT_EQ(g_RandomStreams[0], state);
}

struct MapThing : CRefObject {
  uint32_t id;
  explicit MapThing(uint32_t classId) : id(classId) {}
  // The things live on the test's stack, so their handles have to be taken out of the table before
  // the memory goes away.
  ~MapThing() override { ScriptHandles().Remove(static_cast<CRefObject*>(this)); }
  uint32_t GetClassID() const override { return id; }
};
// Accepts any object, so the "(null)" for notOnMap comes from its class id and not from a failed
// position lookup.
bool PositionOf(CSerializable*, int32_t* x, int32_t* y) {
  *x = 0x1280;
  *y = 0x10080;  // printed as its 16-bit field
  return true;
}

TEST(GeneralNatives, TracePrintsOnTheScreenGrid) {
  ReportCapture capture;
  SetScriptObjectPosition(PositionOf);
  MapThing unit(0x2025), notOnMap(0x1);
  auto handle = [](MapThing& t) { return ScriptHandles().HandleOf(static_cast<CRefObject*>(&t)); };
  // 2560 and 2561 lie on either side of the change from decimal to four-digit hex output; negative
  // numbers stay decimal.
  G::TraceInt(2560);
  G::TraceInt(2561);
  G::TraceInt(-7);
  G::Trace(ScriptText(scriptlib::GuestText("hello")));
  G::TraceObject(handle(unit));
  G::TraceObject(handle(notOnMap));
  G::TraceObject(0);
  G::TraceObject(0xDEAD);  // stale
  // The Debug calls add no lines: the expected list goes from the stale handle's "(null)" straight
  // to the one from the last TraceObject.
  G::DebugInt(5);
  G::DebugString(ScriptText(scriptlib::GuestText("quiet")));
  G::DebugObject(handle(unit));
  EXPECT_EQ(G::DebugValue(), 0);
  // Clearing the hook sets up the last case and also keeps PositionOf from staying installed for
  // later tests.
  SetScriptObjectPosition(nullptr);
  G::TraceObject(handle(unit));  // no map layer: nothing to place it
  EXPECT_EQ(ReportCapture::Lines(), (std::vector<std::string>{"2560", "0x0A01", "-7", "hello", "(0x1280,0x0080)",
                                                              "(null)", "(null)", "(null)", "(null)"}));
}

// Code-generator module: Sqrt(16), Rand(1000) twice and GetDistance, each
// result stored in instance data, through the loader's binding.
TEST(GeneralNatives, GeneratedModuleCallsThroughTheBinding) {
  Builder b(32);
  std::vector<ScriptEntryRow> rows(4, ScriptEntryRow{0, 0, {}});
  rows[3].code = b.Begin();
  b.CallWith(21, {16}, 8);
  b.CallWith(22, {1000}, 12);
  b.CallWith(22, {1000}, 16);
  b.CallWith(19, {1, 2, 3, 4}, 20);  // from (1, 2) to (3, 4): 2 + 2 / 2
  // Reloads the Sqrt result from offset 8, since later calls have replaced the accumulator. That
  // is why the entry returns 4.
  b.gen.LoadVariable(scriptapitest::Var(8));
  b.End(0);
  b.image.m_Entries = rows;
  CScriptModule* module = b.Load();
  ASSERT_NE(module, nullptr);
  CScriptInstance* inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  // The instance keeps the module alive from here on. Releasing before the null check means a
  // failed Create does not leak this reference.
  CScriptModule::Release(module);
  ASSERT_NE(inst, nullptr);

  ReportCapture capture;
  // With seed 1 the two Rand(1000) calls draw 41 and 18467, which are stored as 41 and 467.
  g_RandomStreams[0] = 1;
  const uint32_t data = inst->DataAddress();
  // A marker in the result slot: reading 3 there later proves that the GetDistance call stored it.
  x86::GuestMemory::Get().Write32(data + 20, 99);
  x86::CallResult r = x86::Cpu::Main().Call(inst->Module()->Loaded().m_Entries[3].code, {data});
  ASSERT_TRUE(r.ok);
  // The entry has to remove its own argument from the stack, whatever the natives inside it
  // pushed.
  EXPECT_TRUE(r.stackBalanced);
  EXPECT_EQ(r.eax, 4u);
  EXPECT_EQ(scriptlib::GuestWord(data + 8), 4u);
  EXPECT_EQ(scriptlib::GuestWord(data + 12), 41u);
  EXPECT_EQ(scriptlib::GuestWord(data + 16), 467u);
  EXPECT_EQ(scriptlib::GuestWord(data + 20), 3u);
  EXPECT_TRUE(ReportCapture::Lines().empty());
  CScriptInstance::Destroy(inst);
}

// The compiler finds the general natives by name and binds their indexes.
TEST(GeneralNatives, CompiledScriptCallsThemByName) {
  CScriptImage image;
  std::string error;
  ASSERT_TRUE(ZscCompile({{"general.zs",
                           "int a;\nentry 3 Run(int n) {\n  Trace(\"run\");\n  TraceInt(n);\n"
                           "  a = Rand(100);\n  return Sqrt(n) * 1000 + a;\n}\n"}},
                         ZscDefaultLibrary(), &image, &error))
      << error;
  // The module binds the library's own indexes, the int hook included.
  std::vector<int32_t> natives;
  // Fixups hold indexes into the whole native table. Subtracting the library's first index gives
  // the numbers used with CallWith above.
  for (const auto& f : image.m_Fixups) natives.push_back(int32_t(f.index) - scriptapitest::Lib().first);
  for (int32_t index : {21, 22, 23, 27, 29})
    EXPECT_NE(std::find(natives.begin(), natives.end(), index), natives.end()) << index;
  // These 20 bytes precede the module in the archive. The writer appends the image behind them, so
  // they must be filled in to this size first.
  std::vector<uint8_t> bytes(20, 0);
  int32_t count = 1;
  std::memcpy(bytes.data(), &count, 4);
  bytes[4] = 0x6C;
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  auto* module = new CScriptModule();
  CScriptSpanReader in(bytes.data(), bytes.size());
  ASSERT_TRUE(module->LoadFromArchive(&in));
  CScriptInstance* inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  CScriptModule::Release(module);
  ASSERT_NE(inst, nullptr);
  ReportCapture capture;
  g_RandomStreams[0] = 1;
  // The instance data address is the hidden first argument; the script's n is the second, here 81.
  x86::CallResult r = x86::Cpu::Main().Call(inst->Module()->Loaded().m_Entries[3].code, {inst->DataAddress(), 81});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.stackBalanced);
  // Rand(100) draws 41 from seed 1 and Sqrt(81) is 9, so the result is 9 * 1000 + 41.
  EXPECT_EQ(r.eax, 9041u);
  EXPECT_EQ(ReportCapture::Lines(), (std::vector<std::string>{"run", "81"}));
  CScriptInstance::Destroy(inst);
}

}  // namespace generaltest
