// Native calls per second through the script library's binding (a guest
// CALL to the native's gate, the typed adapter, the body) against the same
// body called directly from C++.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "game/script/script_array.h"
#include "game/script/script_decl.h"
#include "game/script/x86_emitter.h"
#include "game/script_api/script_library.h"
#include "game/script_api/script_natives.h"
#include "game/script_api/world_natives.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "platform/x86/x86_cpu.h"

namespace script_api_bench {

using Op = CX86Operand;
constexpr uint32_t kCalls = 1000000;

// `mov ecx, n; top: push ecx; call gate; add edx, eax; dec ecx; jnz top; ret`;
// with a fixed argument `push imm` in place of `push ecx`.
void Build(CCodeBuffer* code, int32_t index, const uint32_t* fixed = nullptr) {
  CX86Emitter e(code);
  e.EmitRI(X86_MOV, X86_ECX, int32_t(kCalls));
  int32_t top = code->Size();
  if (fixed) e.Emit(X86_PUSH, Op::Imm(int32_t(*fixed)));
  else e.EmitR(X86_PUSH, X86_ECX);
  e.Emit(X86_CALL, Op::Imm(0));
  int32_t end = code->Size();
  const ScriptLibrary& lib = RegisterScriptLibrary();
  uint32_t rel = ScriptNativeTable()[size_t(lib.first + index)] - (code->Address() + uint32_t(end));
  std::memcpy(code->Bytes() + end - 4, &rel, 4);
  code->Touched(uint32_t(end - 4), 4);
  e.EmitRR(X86_ADD, X86_EDX, X86_EAX);
  e.EmitR(X86_DEC, X86_ECX);
  int32_t back = top - (code->Size() + 2);
  e.Emit(X86Code(X86_FAM_JCC, X86_CC_NE), Op::Imm(back));
  e.Emit(X86_RET);
}

template <class F>
double TimeDirect(F f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void Run(benchmark::State& state, CCodeBuffer* code, double directSeconds) {
  x86::Cpu& cpu = x86::Cpu::Main();
  cpu.SetBudget(int64_t(1) << 40);
  double seconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    x86::CallResult r = cpu.Call(code->Address(), {});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok) state.SkipWithError(x86::FaultName(r.fault));
    benchmark::DoNotOptimize(r.eax);
    ++runs;
  }
  state.counters["calls_per_s"] = double(runs) * kCalls / seconds;
  state.counters["direct_calls_per_s"] = kCalls / directSeconds;
  state.counters["slower_than_direct"] = (seconds / double(runs)) / directSeconds;
}

// DebugInt: a body that does nothing, so the figure is the binding alone.
void BM_TrivialNative(benchmark::State& state) {
  static CCodeBuffer code;
  if (!code.Size()) Build(&code, 28);
  double direct = TimeDirect([] {
    void (*volatile fn)(int32_t) = ScriptGeneral::DebugInt;
    for (uint32_t i = kCalls; i; --i) fn(int32_t(i));
    return 0;
  });
  Run(state, &code, direct);
}

void BM_Sqrt(benchmark::State& state) {
  static CCodeBuffer code;
  if (!code.Size()) Build(&code, 21);
  double direct = TimeDirect([] {
    int32_t (*volatile fn)(int32_t) = ScriptGeneral::Sqrt;
    uint32_t sum = 0;
    for (uint32_t i = kCalls; i; --i) sum += uint32_t(fn(int32_t(i)));
    return sum;
  });
  Run(state, &code, direct);
}

// A world native: GetWorldTick resolves the world's handle and reads its
// tick; directly the same resolution and read.
void BM_WorldNative(benchmark::State& state) {
  static CWorld* world = [] {
    auto* w = new CWorld;
    w->Create("bench", 16, 16, 0);
    w->m_nTick = 7;
    return w;
  }();
  static const uint32_t handle = ScriptHandles().HandleOf(world);
  static CCodeBuffer code;
  if (!code.Size()) Build(&code, 280, &handle);
  double direct = TimeDirect([] {
    CWorld* (*volatile fn)(uint32_t) = ScriptWorld;
    uint32_t sum = 0;
    for (uint32_t i = kCalls; i; --i) sum += uint32_t(fn(handle)->m_nTick);
    return sum;
  });
  Run(state, &code, direct);
}

// A unit state test: IsInState1To8 resolves the unit's handle and looks at
// its requests and state; directly the same resolution and look.
void BM_UnitStateTest(benchmark::State& state) {
  static CUnit* unit = new CUnit;
  static const uint32_t handle = UnitScriptHandle(unit);
  static CCodeBuffer code;
  if (!code.Size()) Build(&code, 375, &handle);
  double direct = TimeDirect([] {
    CRefObject* (*volatile fn)(uint32_t) = ScriptArrays::GetUnitBinding().resolve;
    uint32_t sum = 0;
    for (uint32_t i = kCalls; i; --i) {
      auto* u = dynamic_cast<CUnit*>(fn(handle));
      const int32_t s = u ? u->GetState() : 0;
      sum += u && (u->IsRequestInRange(1, 8) || (s >= 1 && s <= 6) || s == 19 || s == 20) ? 1u : 0u;
    }
    return sum;
  });
  Run(state, &code, direct);
}

}  // namespace script_api_bench

BENCHMARK(script_api_bench::BM_TrivialNative)->Unit(benchmark::kMillisecond);
BENCHMARK(script_api_bench::BM_Sqrt)->Unit(benchmark::kMillisecond);
BENCHMARK(script_api_bench::BM_WorldNative)->Unit(benchmark::kMillisecond);
BENCHMARK(script_api_bench::BM_UnitStateTest)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
