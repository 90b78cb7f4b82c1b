// Guest instructions per second of the script CPU on emitted loops, and how
// much slower each loop runs than the same loop compiled natively.
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/script/script_decl.h"
#include "game/script/script_native.h"
#include "game/script/x86_emitter.h"
#include "platform/x86/x86_cpu.h"

namespace {

using Op = CX86Operand;
// Guest and native loops both count down from this number, so the times of one run can be divided
// directly.
constexpr uint32_t kIterations = 2000000;

// Does next to nothing, so the call itself dominates the time.
int32_t Trivial(int32_t v) { return v + 1; }

// Each benchmark keeps one in a static and takes an empty code buffer to mean not yet built.
struct Loop {
  CCodeBuffer code;
  uint32_t perIteration = 0;  // guest instructions per iteration
  uint32_t setup = 0;
};

// Emits `mov ecx, n; <prologue>; top: <body>; dec ecx; jnz top; ret` and
// counts the instructions of one iteration.
template <class Body>
void Build(Loop& loop, Body body) {
  CX86Emitter e(&loop.code);
  e.EmitRI(X86_MOV, X86_ECX, int32_t(kIterations));
  e.EmitRR(X86_XOR, X86_EAX, X86_EAX);
  // These 16 bytes are scratch space for the body. They are given back after the loop, or ret
  // would not find its return address.
  e.Emit(X86_SUB, Op::Reg(X86_ESP), Op::Imm(16));
  loop.setup = 3;
  int32_t top = loop.code.Size();
  // The body returns how many instructions it emitted. It must keep ecx, which counts the loop,
  // and leave esp where it found it.
  uint32_t n = body(e);
  e.EmitR(X86_DEC, X86_ECX);
  // The displacement counts from the end of the two-byte jump: with top at 10 and 30 bytes emitted
  // it is 10 - 32 = -22. The body must stay short enough for a signed byte.
  int32_t rel = top - (loop.code.Size() + 2);
  e.Emit(X86Code(X86_FAM_JCC, X86_CC_NE), Op::Imm(rel));
  e.Emit(X86_ADD, Op::Reg(X86_ESP), Op::Imm(16));
  e.Emit(X86_RET);
  // The two extra are dec and jnz, so a body of 5 counts as 7.
  loop.perIteration = n + 2;
}

void RunGuest(benchmark::State& state, Loop& loop, double nativeSeconds) {
  x86::Cpu& cpu = x86::Cpu::Main();
  // Set once for all passes, so it has to be large: one call of a seven-instruction loop already
  // runs about 14 million instructions.
  cpu.SetBudget(int64_t(1) << 40);
  double guestSeconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    x86::CallResult r = cpu.Call(loop.code.Address(), {});
    guestSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok) state.SkipWithError(x86::FaultName(r.fault));
    benchmark::DoNotOptimize(r.eax);
    ++runs;
  }
  // Ten runs of a seven-instruction loop make 140 million instructions; in half a second that is
  // 280 million per second.
  double insns = double(runs) * kIterations * loop.perIteration;
  state.counters["guest_Minsn_per_s"] = insns / guestSeconds / 1e6;
  state.counters["slower_than_native"] = (guestSeconds / double(runs)) / nativeSeconds;
}

// Keeps the fastest of five runs, which drops those slowed by other work on the machine.
template <class F>
double TimeNative(F f) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_Arithmetic(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count, so the
  // code is emitted only once.
  static Loop loop;
  if (!loop.code.Size())
    Build(loop, [](CX86Emitter& e) {
      e.EmitRR(X86_ADD, X86_EAX, X86_ECX);
      e.EmitRR(X86_MOV, X86_EDX, X86_EAX);
      e.EmitRI(X86_SHR, X86_EDX, 3);
      e.EmitRR(X86_XOR, X86_EAX, X86_EDX);
      e.Emit(X86_IMUL, Op::Reg(X86_EAX), Op::Reg(X86_EAX), Op::Imm(3));
      return 5u;
    });
  double native = TimeNative([] {
    uint32_t eax = 0;
    for (uint32_t ecx = kIterations; ecx; --ecx) {
      // Keeps the compiler from collapsing the loop into a shorter computation.
      benchmark::DoNotOptimize(ecx);
      eax += ecx;
      eax ^= eax >> 3;
      eax *= 3;
    }
    return eax;
  });
  RunGuest(state, loop, native);
}

void BM_Memory(benchmark::State& state) {
  static Loop loop;
  if (!loop.code.Size())
    Build(loop, [](CX86Emitter& e) {
      // Offsets 4 and 8 lie inside the 16 bytes Build reserves and match slot[1] and slot[2]
      // below, which are volatile so that their loads and stores really happen.
      e.Emit(X86_MOV, Op::Mem(X86_ESP, 0, 1, 4, 4), Op::Reg(X86_ECX));
      e.Emit(X86_ADD, Op::Reg(X86_EAX), Op::Mem(X86_ESP, 0, 1, 4, 4));
      e.Emit(X86_MOV, Op::Reg(X86_EDX), Op::Mem(X86_ESP, 0, 1, 8, 4));
      e.EmitRR(X86_ADD, X86_EDX, X86_EAX);
      e.Emit(X86_MOV, Op::Mem(X86_ESP, 0, 1, 8, 4), Op::Reg(X86_EDX));
      return 5u;
    });
  double native = TimeNative([] {
    volatile uint32_t slot[4] = {};
    uint32_t eax = 0;
    for (uint32_t ecx = kIterations; ecx; --ecx) {
      slot[1] = ecx;
      eax += slot[1];
      slot[2] = slot[2] + eax;
    }
    return eax;
  });
  RunGuest(state, loop, native);
}

void BM_NativeCalls(benchmark::State& state) {
  static Loop loop;
  // Static, so the native is appended to the table once however often the benchmark is called.
  static const int32_t index = ScriptAppendNative(ScriptNative<Trivial>());
  if (!loop.code.Size())
    Build(loop, [](CX86Emitter& e) {
      e.EmitR(X86_PUSH, X86_ECX);
      e.Emit(X86_CALL, Op::Imm(0));
      // Bind the call to the native's gate.
      int32_t end = e.Buffer()->Size();
      // The call's target is relative to the instruction after it: a gate at 0x5000, a buffer at
      // 0x1000 and an end of 0x20 give 0x3FE0. It holds only while the buffer keeps its address.
      uint32_t rel = ScriptNativeTable()[size_t(index)] - (e.Buffer()->Address() + uint32_t(end));
      std::memcpy(e.Buffer()->Bytes() + end - 4, &rel, 4);
      // The bytes were written past the emitter, so the buffer is told which four changed.
      e.Buffer()->Touched(uint32_t(end - 4), 4);
      e.EmitRR(X86_ADD, X86_EDX, X86_EAX);
      return 3u;
    });
  double native = TimeNative([] {
    uint32_t edx = 0;
    // The volatile pointer stops the compiler from inlining the function.
    int32_t (*volatile fn)(int32_t) = Trivial;
    for (uint32_t ecx = kIterations; ecx; --ecx) edx += uint32_t(fn(int32_t(ecx)));
    return edx;
  });
  RunGuest(state, loop, native);
}

}  // namespace

BENCHMARK(BM_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCalls)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
