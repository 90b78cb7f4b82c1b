// The main loop: how many ticks the empty loop sustains, and whether 30 ticks
// per second hold against the wall clock over 10 seconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/Misc/timer.h"

namespace {

// Ticks per second of GameTick with every neighbour at its least form.
void BM_EmptyGameTick(benchmark::State& state) {
  ResetShellServices();
  g_ShellGame.m_bMenuScene = 1;
  for (auto _ : state) GameTick(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyGameTick);

// Whole loop passes, each one due to tick: the clock is moved a tick length
// ahead per pass, so the figure is passes (= ticks) per second of work.
uint64_t g_benchNow = 0;
uint64_t BenchClock() { return g_benchNow; }

void BM_EmptyLoopTicks(benchmark::State& state) {
  ResetShellServices();
  g_ShellGame.m_bMenuScene = 1;
  g_TimeUnitsPerMs = 1000;
  g_LoopClock = BenchClock;
  g_benchNow = 1000000;
  g_QuitFlag = 0;
  MainLoopBegin();
  for (auto _ : state) {
    MainLoopPass();
    g_benchNow += 1000000 / 30;
  }
  state.counters["ticks_per_second"] =
      benchmark::Counter(double(GetLoopTickCount()), benchmark::Counter::kIsRate);
  g_LoopClock = GetTimeCounter;
  g_TimeUnitsPerMs = 0;
  CalibrateTimer();
}
BENCHMARK(BM_EmptyLoopTicks);

// MainLoop on the time counter for 10 s of wall time, measured on the
// standard steady clock apart from the loop's own counter, so a counter that
// runs fast or slow shows as ticks off the 300 expected.
std::chrono::steady_clock::time_point g_holdStart;
void StopAfterTenSeconds(int32_t) {
  if (std::chrono::steady_clock::now() - g_holdStart >= std::chrono::seconds(10)) RequestQuit();
}

void BM_ThirtyTicksHoldForTenSeconds(benchmark::State& state) {
  for (auto _ : state) {
    ResetShellServices();
    g_ShellGame.m_bMenuScene = 1;
    g_ShellServices.windowManagerFrame = StopAfterTenSeconds;
    g_LoopClock = GetTimeCounter;
    g_TimeUnitsPerMs = 0;
    CalibrateTimer();
    g_QuitFlag = 0;
    uint64_t counterStart = GetTimeCounter();
    g_holdStart = std::chrono::steady_clock::now();
    MainLoop();
    double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_holdStart).count();
    double counterMs = double(GetTimeCounter() - counterStart) / double(g_TimeUnitsPerMs);
    int32_t ticks = g_ShellGame.m_nTick;
    state.counters["ticks"] = ticks;
    state.counters["expected"] = wallMs * 30.0 / 1000.0;
    state.counters["off_by"] = std::abs(double(ticks) - wallMs * 30.0 / 1000.0);
    state.counters["counter_per_wall"] = counterMs / wallMs;
    state.counters["units_per_ms"] = g_TimeUnitsPerMs;
  }
}
BENCHMARK(BM_ThirtyTicksHoldForTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
