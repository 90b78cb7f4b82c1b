// Script instances over modules built by the code generator: ticks and
// states, entry and event calls, destruction, saving and loading.
#include <gtest/gtest.h>

#include "game/script/script_errors.h"
#include "tests/game/script/script_library_fixture.h"

namespace instancetest {

using scriptlib::Arg;
using scriptlib::ArrayData;
using scriptlib::Data;
using scriptlib::GuestString;
using scriptlib::GuestText;
using scriptlib::GuestWord;
using scriptlib::Lib;
using scriptlib::ModuleBuilder;
using scriptlib::NativeIndexOf;
using scriptlib::SaveBuffer;
using scriptlib::StringData;

// Instance data of the probe module.
enum : int32_t {
  // Byte offsets from DataAddress. The three call counters must stay adjacent because state s
  // counts at D_CALLS0 + 4 * s. D_STATE and D_BUDGET are words the instance itself uses, so they
  // cannot be moved freely.
  D_STATE = 0, D_BUDGET = 4, D_CALLS0 = 8, D_CALLS1 = 12, D_CALLS2 = 16, D_TEXT = 20, D_LIST = 24,
  D_VALUE = 28, D_SEEN_BUDGET = 40, D_SEEN_OWNER = 44, D_SEEN_VALUE = 48, D_CREATES = 52, D_SIZE = 64,
};

// Receives D_VALUE from entry 1, which lets a test see that destruction ran and that the data was
// still intact then.
int32_t g_destroyed = 0;
void DestroyProbe(int32_t value) { g_destroyed = value; }

// Emits code that adds one to a data word: load it, apply the unary operator, store it back. A
// word at 0 reads 1 after one call.
void Count(ModuleBuilder& b, int32_t offset) {
  b.gen.LoadVariable(Data(offset));
  b.gen.Unary('V');
  b.gen.Store(Data(offset));
}

// Offsets may be negative: the owner sits 12 bytes below the instance data, and entry 0 copies it
// from there.
void Copy(ModuleBuilder& b, int32_t from, int32_t to) {
  b.gen.LoadVariable(Data(from));
  b.gen.Store(Data(to));
}

// f(instance, a1..ak) = base + a1 + ... + ak
uint32_t SumFunction(ModuleBuilder& b, int k, int32_t base) {
  uint32_t at = b.Begin();
  b.gen.LoadIntConstant(base);
  // Argument word 0 is the instance, so argument j lies at 4 * j. With k = 2 and base 2000, the
  // arguments 1 and 2 give 2003.
  for (int j = 1; j <= k; ++j) b.gen.Binary('R', CScriptCodeGen::EAX_OP_VAR, Arg(4 * j));
  // The epilogue removes the instance word too, so k = 2 means 12 bytes.
  b.End(k);
  return at;
}

// States 0..2 count their calls and return 3, -1 and 0; entries 3..9 take
// 0..6 arguments, events 0..9 take 0..9; entry 10 divides by zero.
CScriptModule* ProbeModule(size_t eventCount = 29, bool withStates = true) {
  // Static because many tests build this module; otherwise each build would append another copy of
  // the native to the table.
  static const int32_t destroyProbe = NativeIndexOf(ScriptNative<DestroyProbe>());
  ModuleBuilder b(D_SIZE);
  // What a state returns becomes its countdown: 3 makes the next three ticks skip, while -1 and 0
  // let the next tick run.
  const int32_t returns[] = {3, -1, 0};
  for (int s = 0; withStates && s < 3; ++s) {
    b.image.m_States.push_back(b.Begin());
    Count(b, D_CALLS0 + 4 * s);
    b.gen.LoadIntConstant(returns[s]);
    b.End(0);
  }
  std::vector<ScriptEntryRow> rows(11, ScriptEntryRow{0, 0, {}});
  // Entry 0 runs at creation. It copies the budget, owner and value words as they are at that
  // moment, so a test can later tell what had been filled in before it ran.
  rows[0].code = b.Begin();
  Copy(b, D_BUDGET, D_SEEN_BUDGET);
  Copy(b, -12, D_SEEN_OWNER);
  Copy(b, D_VALUE, D_SEEN_VALUE);
  Count(b, D_CREATES);
  // Only the string is constructed here. D_LIST stays 0 until a test creates an array in it.
  b.gen.Constructor({StringData(D_TEXT)});
  b.End(0);
  rows[1].code = b.Begin();
  // Entry 1 runs at destruction: it frees the string and the array, then hands D_VALUE to
  // DestroyProbe.
  b.gen.Destructor({StringData(D_TEXT), ArrayData(D_LIST, Lib().intArray)});
  b.gen.LoadVariable(Data(D_VALUE));
  b.gen.Push();
  b.gen.CallNative(destroyProbe);
  b.End(0);
  rows[2].code = b.Begin();
  // Entry 2 both saves and loads. The counters and D_SEEN words are left out on purpose: after a
  // load they still hold what entry 0 wrote into the new instance.
  b.gen.Serializer({Data(D_STATE), Data(D_VALUE), StringData(D_TEXT), ArrayData(D_LIST, Lib().intArray)});
  b.End(0);
  for (int k = 0; k <= 6; ++k) rows[size_t(3 + k)].code = SumFunction(b, k, 1000 * k);
  rows[10].code = b.Begin();
  b.gen.LoadIntConstant(7);
  // The zero operand makes this entry fault, which tests how CallEntry ends a failing call.
  b.gen.Binary(']', CScriptCodeGen::EAX_OP_CONST, CScriptVar{}, 0);
  b.End(0);
  b.image.m_Entries = rows;
  // Code 0 marks a missing event. With the default count, events 10 to 28 exist in the table but
  // have no code.
  b.image.m_Events.assign(eventCount, 0);
  // The extra 1 in the base keeps events apart from entries: with arguments 1, 2, 3 the entry
  // gives 3006 and the event 3007.
  for (int k = 0; k <= 9 && size_t(k) < eventCount; ++k) b.image.m_Events[size_t(k)] = SumFunction(b, k, 1000 * k + 1);
  return b.Load();
}

// Ticks 1..n after which the counter at offset went up.
std::vector<int> TicksThatRan(CScriptInstance* inst, int32_t offset, int n) {
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  std::vector<int> ran;
  for (int tick = 1; tick <= n; ++tick) {
    // A state leaves no other trace of having run, so its counter is compared around each tick.
    uint32_t before = GuestWord(inst->DataAddress() + uint32_t(offset));
    inst->Tick();
    if (GuestWord(inst->DataAddress() + uint32_t(offset)) != before) ran.push_back(tick);
  }
  (void)mem;
  return ran;
}

// Owns one instance and, through it, the module. The module pointer is not counted separately, so
// it is valid only as long as an instance holds the module.
struct Probe {
  CScriptModule* module;
  CScriptInstance* inst;
  // The default module is built anew for each Probe, since default arguments are evaluated at each
  // call. Tests therefore do not share a module unless they pass one.
  explicit Probe(uint32_t owner = 0x1234, int32_t value = SCRIPT_LOOP_BUDGET_OBJECT, CScriptModule* m = ProbeModule())
      : module(m), inst(CScriptInstance::Create(m, owner, value)) {
    // Must follow Create: before it, this would drop the module's only reference.
    CScriptModule::Release(module);  // the instance holds it
  }
  ~Probe() { CScriptInstance::Destroy(inst); }
  // Writes the guest word directly and so bypasses the checks in SetState.
  void Set(int32_t offset, int32_t v) const { x86::GuestMemory::Get().Write32(inst->DataAddress() + uint32_t(offset), uint32_t(v)); }
  int32_t Get(int32_t offset) const { return int32_t(GuestWord(inst->DataAddress() + uint32_t(offset))); }
};

TEST(ScriptInstance, CreateFillsTheBlockAndRunsEntryZero) {
  Probe p(0xABCD, SCRIPT_LOOP_BUDGET_SESSION);
  ASSERT_NE(p.inst, nullptr);
  EXPECT_EQ(p.inst->Owner(), 0xABCDu);
  EXPECT_EQ(GuestWord(p.inst->DataAddress() - 12), 0xABCDu);  // compiled code's view of the owner
  EXPECT_EQ(p.inst->CreationValue(), SCRIPT_LOOP_BUDGET_SESSION);
  // The creation value was already in the budget word when entry 0 ran, and so was the owner.
  EXPECT_EQ(p.Get(D_SEEN_BUDGET), SCRIPT_LOOP_BUDGET_SESSION);
  EXPECT_EQ(p.Get(D_SEEN_OWNER), 0xABCD);
  EXPECT_EQ(p.Get(D_CREATES), 1);
  EXPECT_EQ(p.module->GetRefCount(), 1);
  EXPECT_EQ(CScriptInstance::Create(nullptr, 0, 0), nullptr);

  g_destroyed = 0;
  p.Set(D_VALUE, 77);
  CScriptInstance::Destroy(p.inst);
  // Leaves the destructor of p a null pointer instead of an instance that is already gone.
  p.inst = nullptr;
  EXPECT_EQ(g_destroyed, 77);
}

TEST(ScriptInstance, TicksFollowTheCountdownAndSetState) {
  {
    Probe p;  // state 0 returns 3
    // Tick 1 runs the state and stores 3. Ticks 2, 3 and 4 count that down to 0, and tick 5 runs
    // it again.
    EXPECT_EQ(TicksThatRan(p.inst, D_CALLS0, 12), (std::vector<int>{1, 5, 9}));
  }
  {
    Probe p;  // state 1 returns -1: every tick
    p.inst->SetState(1, 0);
    EXPECT_EQ(TicksThatRan(p.inst, D_CALLS1, 4), (std::vector<int>{1, 2, 3, 4}));
  }
  {
    Probe p;
    p.inst->Tick();  // state 0 ran, countdown 3
    // A countdown of -1 changes the state but keeps the ticks still to wait.
    p.inst->SetState(2, -1);
    EXPECT_EQ(p.inst->State(), 2);
    EXPECT_EQ(p.inst->Countdown(), 3);
    // The kept 3 uses up ticks 1 to 3, so state 2 first runs on tick 4. It returns 0 and therefore
    // runs on tick 5 as well.
    EXPECT_EQ(TicksThatRan(p.inst, D_CALLS2, 5), (std::vector<int>{4, 5}));
  }
  {
    Probe p;
    p.inst->Tick();
    // A countdown of 0 replaces the pending 3, so the new state runs on the very next tick.
    p.inst->SetState(2, 0);
    EXPECT_EQ(TicksThatRan(p.inst, D_CALLS2, 1), (std::vector<int>{1}));
    // There are three states, so 3 is the first index past the end. A refused call must leave the
    // countdown alone too: the 9 is not stored.
    for (int32_t bad : {3, -1, 1000}) {
      p.inst->SetState(bad, 9);
      EXPECT_EQ(p.inst->State(), 2) << bad;
      EXPECT_EQ(p.inst->Countdown(), 0) << bad;
    }
    // A state index the script itself set out of range: nothing runs.
    p.Set(D_STATE, 7);
    EXPECT_TRUE(TicksThatRan(p.inst, D_CALLS2, 3).empty());
  }
  {
    Probe p(0, SCRIPT_LOOP_BUDGET_OBJECT, ProbeModule(29, false));  // no state table
    for (int i = 0; i < 3; ++i) p.inst->Tick();
    EXPECT_EQ(p.inst->Countdown(), 0);
  }
}

TEST(ScriptInstance, EntriesAndEventsGetTheirArguments) {
  Probe p;
  EXPECT_EQ(p.inst->CallEntry(3), 0u);
  // Entry 4 takes one argument on a base of 1000, so 5 gives 1005.
  EXPECT_EQ(p.inst->CallEntry(4, 5), 1005u);
  EXPECT_EQ(p.inst->CallEntry(5, 1, 2), 2003u);
  EXPECT_EQ(p.inst->CallEntry(6, 1, 2, 3), 3006u);
  EXPECT_EQ(p.inst->CallEntry(7, 1, 2, 3, 4), 4010u);
  EXPECT_EQ(p.inst->CallEntry(8, 1, 2, 3, 4, 5), 5015u);
  // The negative argument checks that words keep their sign: 6000 + 15 - 6 = 6009.
  EXPECT_EQ(p.inst->CallEntry(9, 1, 2, 3, 4, 5, -6), 6009u);

  EXPECT_EQ(p.inst->RaiseEventResult(0), 1u);
  EXPECT_EQ(p.inst->RaiseEventResult(1, 10), 1011u);
  EXPECT_EQ(p.inst->RaiseEventResult(2, 10, 20), 2031u);
  EXPECT_EQ(p.inst->RaiseEventResult(3, 1, 2, 3), 3007u);
  EXPECT_EQ(p.inst->RaiseEventResult(4, 1, 2, 3, 4), 4011u);
  EXPECT_EQ(p.inst->RaiseEventResult(5, 1, 2, 3, 4, 5), 5016u);
  EXPECT_EQ(p.inst->RaiseEventResult(6, 1, 2, 3, 4, 5, 6), 6022u);
  EXPECT_EQ(p.inst->RaiseEventResult(7, 1, 2, 3, 4, 5, 6, 7), 7029u);
  EXPECT_EQ(p.inst->RaiseEventResult(8, 1, 2, 3, 4, 5, 6, 7, 8), 8037u);
  // The longest argument list: base 9001 plus 1 to 9, which sum to 45.
  EXPECT_EQ(p.inst->RaiseEventResult(9, 1, 2, 3, 4, 5, 6, 7, 8, 9), 9046u);
  p.inst->RaiseEvent(5, 1, 2, 3, 4, 5);  // the same without a result

  // Missing entries and events: negative, beyond the table, or code 0.
  EXPECT_EQ(p.inst->RaiseEventResult(29), 0u);
  EXPECT_EQ(p.inst->RaiseEventResult(30, 1), 0u);
  EXPECT_EQ(p.inst->RaiseEventResult(-1), 0u);
  EXPECT_EQ(p.inst->RaiseEventResult(20), 0u);
  EXPECT_EQ(p.inst->CallEntry(11), 0u);
  EXPECT_EQ(p.inst->CallEntry(-2), 0u);

  // A fault ends the call with 0 and a report; the instance goes on.
  EXPECT_EQ(p.inst->CallEntry(10), 0u);
  // Entry 4 works as before, so the fault left nothing behind that disturbs later calls.
  EXPECT_EQ(p.inst->CallEntry(4, 1), 1001u);
}

TEST(ScriptInstance, SaveAndLoadRestoreThroughTheSerializeEntry) {
  SaveBuffer buffer;
  {
    Probe p;
    p.inst->Tick();  // countdown 3
    // Gives the save a state and a countdown that differ from a new instance: state 1, with the 3
    // from state 0 kept by the -1.
    p.inst->SetState(1, -1);
    p.Set(D_VALUE, 4410);
    ScriptString::Set(p.inst->DataAddress() + D_TEXT, GuestText("saved text"));
    // Entry 0 does not create the list, so the test does. Entry 1 frees it later.
    ScriptArrays::Create<ScriptArrays::INT_ARRAY>(p.inst->DataAddress() + D_LIST, 0);
    uint32_t list = uint32_t(p.Get(D_LIST));
    for (int32_t v : {5, -6, 7}) ScriptArrays::Add<ScriptArrays::INT_ARRAY>(list, uint32_t(v));
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    CScriptInstance::Save(&os, p.inst);
    // A null instance gets a record of its own, which is read back after the first one.
    CScriptInstance::Save(&os, nullptr);
    os.Close();
  }
  CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
  CScriptInstance* inst = nullptr;
  ASSERT_EQ(CScriptInstance::Load(&os, 0x55, &inst), 1);
  ASSERT_NE(inst, nullptr);
  auto word = [&](int32_t offset) { return int32_t(GuestWord(inst->DataAddress() + uint32_t(offset))); };
  // The owner is the one passed to Load; the saved instance had 0x1234.
  EXPECT_EQ(inst->Owner(), 0x55u);
  EXPECT_EQ(inst->Countdown(), 3);
  EXPECT_EQ(inst->State(), 1);
  EXPECT_EQ(word(D_VALUE), 4410);
  EXPECT_EQ(GuestString(ScriptString::CastString(inst->DataAddress() + D_TEXT)), "saved text");
  ScriptArrays::View view;
  ASSERT_TRUE(ScriptArrays::Inspect(uint32_t(word(D_LIST)), &view));
  EXPECT_EQ(*view.words, (std::vector<uint32_t>{5, uint32_t(-6), 7}));
  // Entry 0 ran before the owner, the countdown and the data came back.
  EXPECT_EQ(word(D_SEEN_OWNER), 0);
  // The D_SEEN words are not serialized, so they show entry 0 running with the default object
  // budget while owner and value were still 0.
  EXPECT_EQ(word(D_SEEN_BUDGET), SCRIPT_LOOP_BUDGET_OBJECT);
  EXPECT_EQ(word(D_SEEN_VALUE), 0);
  EXPECT_EQ(inst->Module()->GetRefCount(), 1);
  // The null record that followed.
  CScriptInstance* none = inst;
  EXPECT_EQ(CScriptInstance::Load(&os, 0, &none), 1);
  EXPECT_EQ(none, nullptr);
  // Read before Destroy, since the word disappears with the instance data.
  const uint32_t list = uint32_t(word(D_LIST));
  CScriptInstance::Destroy(inst);  // its destructor entry deletes the array
  EXPECT_EQ(ScriptArrays::Inspect(list, &view), false);
}

TEST(ScriptInstance, LoadRefusesRecordsItCannotRun) {
  SaveBuffer buffer;
  {
    Probe p;
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    CScriptInstance::Save(&os, p.inst);
    os.Close();
  }
  // A copy is needed because Assign frees the block that these bytes came from.
  const std::vector<uint8_t> good = buffer.Bytes();
  auto load = [&](const std::vector<uint8_t>& bytes, CScriptInstance** out) {
    buffer.Assign(bytes);
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    int r = CScriptInstance::Load(&os, 0, out);
    // A refusal must also leave the stream in its failed state, and a successful load must not.
    EXPECT_EQ(r == 1, os.IsOk());
    return r;
  };
  // Overwrites one word of an intact save. The record starts with the presence word at 0, the data
  // size at 4 and the word for the module at 8.
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // Any nonzero presence word reads as present.
  CScriptInstance* inst = nullptr;
  ASSERT_EQ(load(patched(0, 0x80000000u), &inst), 1);
  ASSERT_NE(inst, nullptr);
  CScriptInstance::Destroy(inst);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"data size smaller than the module's", patched(4, D_SIZE - 4)},
      {"data size larger than the module's", patched(4, D_SIZE + 4096)},
      {"no module", patched(8, 0)},
      {"truncated data size", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
      {"truncated after the presence word", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
  };
  for (const auto& row : rows) {
    // A pointer that is never followed; it shows that a refused load sets the result to null.
    inst = reinterpret_cast<CScriptInstance*>(1);
    EXPECT_EQ(load(row.bytes, &inst), 0) << row.name;
    EXPECT_EQ(inst, nullptr) << row.name;
  }
}

// The module's reference count in a save is not what keeps it alive: the
// instances that load it hold one reference each, whatever the save says.
TEST(ScriptInstance, LoadedInstancesHoldTheirModuleWhateverTheSavedCount) {
  SaveBuffer buffer;
  GUID id;
  {
    // Creating b adds a second reference to a's module, but b's constructor then releases one as
    // if it had built the module itself. The AddRef brings the count back to two, one for each
    // instance.
    Probe a(1), b(2, SCRIPT_LOOP_BUDGET_OBJECT, a.module);
    a.module->AddRef();  // Probe b released the reference it did not take
    id = a.module->Id();
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_WRITE, 0, 4096));
    CScriptInstance::Save(&os, a.inst);
    CScriptInstance::Save(&os, b.inst);
    os.Close();
  }
  const std::vector<uint8_t> good = buffer.Bytes();
  // Finds the saved count by searching for the module's GUID, which follows it directly: 4 bytes
  // of count plus 16 of GUID make the 20 checked in the loop.
  size_t at = 0;
  while (at + 20 <= good.size() && std::memcmp(good.data() + at + 4, &id, sizeof id) != 0) ++at;
  ASSERT_LT(at + 20, good.size());
  // Covers the true count of 2 as well as counts that are too low, zero, negative and too high.
  for (int32_t saved : {2, 1, 0, -5, 1000}) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + at, &saved, 4);
    buffer.Assign(bytes);
    CObjectStream os(new CMemoryStream(&buffer.block, &buffer.size, STREAM_READ, -1, 0));
    CScriptInstance *a = nullptr, *b = nullptr;
    ASSERT_EQ(CScriptInstance::Load(&os, 1, &a), 1) << saved;
    ASSERT_EQ(CScriptInstance::Load(&os, 2, &b), 1) << saved;
    ASSERT_EQ(a->Module(), b->Module());
    EXPECT_EQ(a->Module()->GetRefCount(), 2) << saved;
    CScriptInstance::Destroy(a);
    // The module must survive the first instance, even when the save claimed 1 or less.
    EXPECT_EQ(ScriptModuleRegistry::Find(id), b->Module()) << saved;
    EXPECT_EQ(b->Module()->GetRefCount(), 1) << saved;
    // Runs a state after the other instance is gone, so the module's code must still be there.
    b->Tick();
    CScriptInstance::Destroy(b);
    EXPECT_EQ(ScriptModuleRegistry::Find(id), nullptr) << saved;
  }
}

// Lets the native find the instance, because compiled code passes it no arguments here.
CScriptInstance* g_running = nullptr;
void DestroyRunning() {
  CScriptInstance::Destroy(g_running);
  g_running = nullptr;
}

TEST(ScriptInstance, ANativeMayDestroyTheInstanceThatCalledIt) {
  static const int32_t destroyRunning = NativeIndexOf(ScriptNative<DestroyRunning>());
  ModuleBuilder b(16);
  b.image.m_States.push_back(b.Begin());
  b.gen.CallNative(destroyRunning);
  // This code still runs after the native has destroyed the instance, and its result is then
  // stored as the countdown.
  b.gen.LoadIntConstant(5);
  b.End(0);
  CScriptModule* module = b.Load();
  g_running = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
  // The instance now holds the only reference, so destroying it inside the tick also drops the
  // module whose code is running.
  CScriptModule::Release(module);
  // The native sets g_running to null during the tick, so the call goes through a separate
  // pointer.
  CScriptInstance* inst = g_running;
  inst->Tick();  // the state's native destroys it; the tick still stores its countdown
  EXPECT_EQ(g_running, nullptr);
}

}  // namespace instancetest
