// The script compiler: compile time of a generated 5,000-line source (and
// how much of it the parse takes), and guest instructions per second of a
// compiled loop against the same loop compiled natively.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "game/script/script_image.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_compiler/script_compiler.h"
#include "game/script_compiler/zsc_ast.h"

namespace {

// Times the script compiler on a large generated source, and a compiled script loop against the
// same loop in C++. The first benchmark parses the source by itself and then compiles it, to
// relate the two times. The second compiles the loop, writes the image to an archive in memory,
// loads that as a module and calls the loop's entry in an instance, checking the result against
// the native function. Both take clock readings of their own inside the timed loop and derive
// their counters from these.
constexpr int32_t kIterations = 1000000;
// Guest instructions of one pass of the loop below (3 test, 5 body, 3 step,
// 3 budget and back jump), as zco lists them.
constexpr int kInsnsPerIteration = 14;

// Entry number 3 is the one BM_CompiledLoop calls. The arithmetic must stay the same as in
// NativeLoop, whose result is compared, and a changed body also changes the instruction count
// above.
const char kLoop[] =
    "entry 3 Loop(int n) {\n"
    "  int s = 0;\n"
    "  for (int i = 0; i < n; i += 1) s = s * 31 + i;\n"
    "  return s;\n"
    "}\n";

// 5,000 lines: variables, constants, entries with loops, branches, string
// and array members, states and events.
std::string BigSource() {
  std::string s = "const LIMIT = 100;\nstring text;\nint[] list;\n";
  // Counts the three lines just written; the variables below bring it to 53.
  int lines = 3;
  for (int v = 0; v < 50; ++v, ++lines) s += "int v" + std::to_string(v) + ";\n";
  for (int f = 0; lines < 5000; ++f) {
    std::string n = std::to_string(f);
    s += "entry " + std::to_string(3 + f % 4000) + " E" + n + "(int a, int b) {\n";
    s += "  int t = a * " + n + " + b;\n";
    s += "  for (int i = 0; i < LIMIT; i += 1) {\n";
    s += "    if (i % 3 == 0 && t > 10 || b == " + n + ") t = t - i; else t += i << 2;\n";
    s += "    v" + std::to_string(f % 50) + " ^= t;\n";
    s += "  }\n";
    s += "  text.Format1(\"value %d\", t);\n";
    s += "  list.Add(t);\n";
    s += "  while (t > 1000) t = t / 2;\n";
    s += "  return t + list.GetSize();\n";
    s += "}\n";
    s += "state S" + n + " { v" + std::to_string(f % 50) + " += 1; return " + n + " % 7; }\n";
    s += "event " + std::to_string(f % 1000) + " X" + n + "(int k) { return k - v0; }\n";
    // One pass writes 13 lines, eleven for the entry and one each for the state and the event.
    // From 53 lines, 381 passes reach 5006, which ends the loop. A line added above must be
    // counted here.
    lines += 13;
    if (f % 1000 == 999) break;  // event numbers stay unique
  }
  return s;
}

void BM_Compile5000Lines(benchmark::State& state) {
  const std::string source = BigSource();
  const ZscLibrary& lib = ZscDefaultLibrary();
  double parseSeconds = 0, compileSeconds = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    zsc::Module module;
    zsc::Diagnostics diag;
    zsc::Parse("big.zs", source, &module, &diag);
    auto t1 = std::chrono::steady_clock::now();
    CScriptImage image;
    std::string error;
    // The compiler gets the source text, not the module parsed above, so its time includes a parse
    // of its own.
    if (!ZscCompile({{"big.zs", source}}, lib, &image, &error)) state.SkipWithError(error.c_str());
    auto t2 = std::chrono::steady_clock::now();
    parseSeconds += std::chrono::duration<double>(t1 - t0).count();
    compileSeconds += std::chrono::duration<double>(t2 - t1).count();
    benchmark::DoNotOptimize(image.CodeSize());
    ++runs;
  }
  size_t lines = 0;
  for (char c : source) lines += c == '\n';
  state.counters["lines"] = double(lines);
  // The library's own time covers the separate parse as well; this counter is the compile alone.
  state.counters["ms_per_compile"] = compileSeconds / double(runs) * 1e3;
  state.counters["compile_over_parse"] = compileSeconds / parseSeconds;
}
BENCHMARK(BM_Compile5000Lines)->Unit(benchmark::kMillisecond);

// The loop's module as the game loads it, with one instance.
CScriptInstance* LoopInstance() {
  CScriptImage image;
  std::string error;
  if (!ZscCompile({{"loop.zs", kLoop}}, ZscDefaultLibrary(), &image, &error)) return nullptr;
  std::vector<uint8_t> bytes(20, 0);
  int32_t count = 1;
  GUID id = {};
  id.Data1 = 0x2C0DE;
  // The archive opens with a 4-byte count of 1 and a 16-byte id at offset 4, 20 bytes together,
  // and the image goes behind them.
  std::memcpy(bytes.data(), &count, 4);
  std::memcpy(bytes.data() + 4, &id, 16);
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  auto* module = new CScriptModule();
  CScriptSpanReader in(bytes.data(), bytes.size());
  if (!module->LoadFromArchive(&in)) return nullptr;
  CScriptInstance* inst = CScriptInstance::Create(module, 0, 0x7FFFFFFF);  // loop budget
  CScriptModule::Release(module);
  return inst;
}

__attribute__((noinline)) int32_t NativeLoop(int32_t n) {
  // Unsigned, because the sum soon passes 32 bits: unsigned arithmetic wraps, while signed
  // overflow would be undefined.
  uint32_t s = 0;
  for (int32_t i = 0; i < n; i += 1) {
    // Forces i to exist in each pass, so the compiler cannot reduce the loop to a shortcut and the
    // comparison stays pass for pass.
    benchmark::DoNotOptimize(i);
    s = s * 31 + uint32_t(i);
  }
  return int32_t(s);
}

void BM_CompiledLoop(benchmark::State& state) {
  // Static, so the loop is compiled and loaded once even if the library calls this function
  // repeatedly.
  static CScriptInstance* inst = LoopInstance();
  if (!inst) return state.SkipWithError("the loop does not compile");
  x86::Cpu::Main().SetBudget(int64_t(1) << 40);
  double native = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(NativeLoop(kIterations));
    // Keeps the fastest of five runs, which drops those slowed by other work on the machine; 1e9
    // seconds is merely a start above any real time.
    native = std::min(native, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double guest = 0;
  uint64_t runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    uint32_t r = inst->CallEntry(3, kIterations);
    guest += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The check runs after the guest time has been taken, so the counters leave it out, but the
    // library's time per iteration includes it.
    if (int32_t(r) != NativeLoop(kIterations)) state.SkipWithError("the loop computed another result");
    ++runs;
  }
  // One run is 14 million guest instructions, so a run of 0.1 seconds would show 140.
  state.counters["guest_Minsn_per_s"] = double(runs) * kIterations * kInsnsPerIteration / guest / 1e6;
  // The mean guest time over the best native time.
  state.counters["slower_than_native"] = (guest / double(runs)) / native;
}
BENCHMARK(BM_CompiledLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
