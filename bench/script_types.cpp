// A generated script that appends to and formats strings and fills and sorts
// an int array in a loop: member operations per second through the script
// CPU, and how the time splits between the CPU and the natives (the same
// native calls made directly from the host give the natives' share).
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/script/script_array.h"
#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "game/script/script_instance.h"
#include "game/script/script_string.h"

namespace {

constexpr int32_t kLoop = 256;  // iterations per script call; the array sorted holds kLoop ints
// Byte offsets in the instance data, used by the script and by the host alike. The last variable
// ends at 24, within the 32 bytes BuildModule asks for.
constexpr int32_t D_TEXT = 8, D_NUMBER = 12, D_ARRAY = 16, D_I = 20;

// The bases are where each library's natives start in the native table; a member's number is
// added, as in stringBase + 12 for Append.
struct Library {
  CScriptType *intT, *intRef, *str, *voidT, *intArray, *strArray, *unitArray, *unit;
  int32_t stringBase, arrayBase;
};

// Built on the first call and kept for the whole process, so the natives are registered once and
// the types stay valid for every module.
const Library& Lib() {
  static const Library* lib = [] {
    auto* l = new Library();
    l->intT = new CScriptType(SCRIPT_KIND_INT);
    l->intRef = new CScriptType(SCRIPT_KIND_INT, 1);
    l->str = new CScriptType(SCRIPT_KIND_STRING);
    l->voidT = new CScriptType(SCRIPT_KIND_VOID);
    l->unit = new CScriptType(SCRIPT_KIND_OBJECT, 0, "unit");
    l->intArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->strArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->unitArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->stringBase = RegisterScriptStringType(l->str, l->intT, l->intRef, l->voidT);
    l->arrayBase = RegisterScriptArrayTypes(l->intArray, l->strArray, l->unitArray, l->intT, l->str, l->unit, l->voidT);
    return l;
  }();
  return *lib;
}

CScriptVar DataVar(int32_t offset) { return CScriptVar{2, offset}; }

// entry 3: for (i = 0; i < kLoop; ++i) { text.Append("x"); number.Format1("%d", i);
//          array.Add(i * 7919 & 1023); } array.Sort(1)
CScriptModule* BuildModule() {
  const Library& lib = Lib();
  CScriptImage image;
  CScriptCodeGen gen(&image);
  gen.m_StringType = lib.str;
  image.m_InstanceDataSize = 32;
  // One byte in front keeps entry 3 away from offset 0, the value held by the rows without code.
  image.m_Code.Emit8(0xCC);
  // These two serve as jump labels: top is placed before the jump to it, done only after the
  // branch that leaves the loop.
  auto* top = new CScriptFunction();
  auto* done = new CScriptFunction();
  uint32_t entry = uint32_t(image.m_Code.Size());
  gen.Prologue(0, true, false);
  gen.LoadIntConstant(0);
  gen.Store(DataVar(D_I));
  gen.Place(top);
  gen.LoadVariable(DataVar(D_I));
  gen.CompareConstant(CScriptConst{false, kLoop, nullptr});
  gen.CompareBranch('i', true, false, done);
  // Arguments are pushed last to first, the object at the end, which mirrors Append(text, x) in
  // DirectSeconds.
  gen.LoadConstant(CScriptConst{true, 0, "x"});
  gen.Push();
  gen.AddressOf(DataVar(D_TEXT));
  gen.Push();
  gen.CallNative(lib.stringBase + 12);  // Append
  gen.LoadVariable(DataVar(D_I));
  gen.Push();
  gen.LoadConstant(CScriptConst{true, 0, "%d"});
  gen.Push();
  gen.AddressOf(DataVar(D_NUMBER));
  gen.Push();
  gen.CallNative(lib.stringBase + 9);  // Format1
  gen.LoadVariable(DataVar(D_I));
  // Scatters the numbers so that the sort has work to do: i = 1, 2, 3 give 751, 478, 205. The
  // factor is odd, so the 256 values are all different.
  gen.Binary('\\', CScriptCodeGen::EAX_OP_CONST, CScriptVar{}, 7919);
  gen.Binary('_', CScriptCodeGen::EAX_OP_CONST, CScriptVar{}, 1023);
  gen.Push();
  // Array members take the value held in the variable, while the string members above take the
  // variable's address.
  gen.LoadVariable(DataVar(D_ARRAY));
  gen.Push();
  gen.CallNative(lib.arrayBase + 7);  // Add
  gen.LoadVariable(DataVar(D_I));
  gen.Unary('V');
  gen.Store(DataVar(D_I));
  gen.Jump(top);
  gen.Place(done);
  gen.LoadIntConstant(1);
  gen.Push();
  gen.LoadVariable(DataVar(D_ARRAY));
  gen.Push();
  gen.CallNative(lib.arrayBase + 1);  // Sort
  gen.Epilogue(4, true, false, false);
  // Fills in the forward branch to done, so both labels must live until here.
  gen.ResolveFixups();
  ReleaseRef(top);
  ReleaseRef(done);
  // Four rows make index 3 exist; the others stay empty.
  image.m_Entries.assign(4, ScriptEntryRow{0, 0, {}});
  image.m_Entries[3].code = entry;

  // The 20 bytes are a header of a four-byte module count, here 1, and a 16-byte id; the image is
  // written after it.
  std::vector<uint8_t> bytes(20, 0);
  int32_t count = 1;
  GUID id = {};
  id.Data1 = 0x7B000001;
  std::memcpy(bytes.data(), &count, 4);
  std::memcpy(bytes.data() + 4, &id, 16);
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  auto* module = new CScriptModule();
  // Loading the written bytes back sends the module through the archive reader instead of using
  // the image directly.
  CScriptSpanReader in(bytes.data(), bytes.size());
  if (!module->LoadFromArchive(&in)) return nullptr;
  return module;
}

// Fresh variables for one run.
void Reset(uint32_t data) {
  // The old string is destroyed before a new one is built in its place. Without this, text would
  // carry over its 256 characters and each run would append to a longer string.
  ScriptString::Destructor(data + D_TEXT);
  ScriptString::Constructor(data + D_TEXT);
  ScriptString::Destructor(data + D_NUMBER);
  ScriptString::Constructor(data + D_NUMBER);
  ScriptArrays::Create<ScriptArrays::INT_ARRAY>(data + D_ARRAY, 0);
}

// The same native calls made by the host, for the natives' share.
double DirectSeconds(uint32_t data, uint32_t x, uint32_t format) {
  // Done before the clock starts, so the set-up is not counted as the natives' share.
  Reset(data);
  auto t0 = std::chrono::steady_clock::now();
  uint32_t array = 0;
  // Reset has just created a new array, so its handle must be read afresh from the variable.
  x86::GuestMemory::Get().Read32(data + D_ARRAY, &array);
  // Same calls, values and order as the generated script; a change in one has to be made in the
  // other.
  for (int32_t i = 0; i < kLoop; ++i) {
    ScriptString::Append(data + D_TEXT, x);
    ScriptString::Format1(data + D_NUMBER, format, i);
    ScriptArrays::Add<ScriptArrays::INT_ARRAY>(array, uint32_t(i * 7919 & 1023));
  }
  ScriptArrays::Sort<ScriptArrays::INT_ARRAY>(array, 1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ScriptStringsAndArrays(benchmark::State& state) {
  CScriptModule* module = BuildModule();
  if (!module) {
    state.SkipWithError("module refused");
    return;
  }
  CScriptInstance* inst = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_SESSION);
  // The local reference is given up only once the instance has been created.
  CScriptModule::Release(module);
  const uint32_t data = inst->DataAddress();
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  // The natives take guest addresses, so the literals are copied into guest memory; 2 and 3 bytes
  // include the closing zero.
  const uint32_t x = mem.Alloc(2), format = mem.Alloc(3);
  mem.Write(x, "x", 2);
  mem.Write(format, "%d", 3);
  double scriptSeconds = 0, directSeconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    directSeconds += DirectSeconds(data, x, format);
    // The direct run has left a long string and a full array, so the script gets fresh variables
    // and starts from the same state.
    Reset(data);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(inst->CallEntry(3));
    scriptSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  // Each iteration makes three member calls and the sort adds one: 3 * 256 + 1 = 769 per run.
  const double ops = double(runs) * (3.0 * kLoop + 1);
  state.counters["member_ops_per_s"] = ops / scriptSeconds;
  // If the direct calls take 30 microseconds and the script 100, the natives' share is 0.30 and
  // the CPU's 0.70.
  state.counters["natives_share"] = directSeconds / scriptSeconds;
  state.counters["cpu_share"] = 1.0 - directSeconds / scriptSeconds;
  // The variables live in the instance's data, so they are cleared before the instance is
  // destroyed.
  ScriptArrays::DeleteHook(data + D_ARRAY);
  ScriptString::Destructor(data + D_TEXT);
  ScriptString::Destructor(data + D_NUMBER);
  CScriptInstance::Destroy(inst);
}
BENCHMARK(BM_ScriptStringsAndArrays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
