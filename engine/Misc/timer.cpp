#include "engine/Misc/timer.h"

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"

#include <cstdint>
#include <cstring>

#include "platform/system/cpu_info.h"
#include "platform/system/sys_info.h"
#include "platform/system/time_source.h"

CpuFeatures g_CpuFeatures;
// Constant-initialised, so the counter works for static objects built before
// the detection runs.
int32_t g_TimeUsePerformanceCounter = 1;
int32_t g_TimeUseTickCount = 0;
int32_t g_TimeUseTimeStampCounter = 0;
int32_t g_TimeOneProcessor = 0;
uint32_t g_TimeUnitsPerMs = 0;
TimerClockReads g_TimerClockReads = {SysPerformanceCounter, SysPerformanceFrequency, SysReadTimeStampCounter};

namespace {

void SelectPerformanceCounter() {
  g_TimeUsePerformanceCounter = 1;
  g_TimeUseTickCount = 0;
  g_TimeUseTimeStampCounter = 0;
}

uint32_t LowestProcessorMask(uint64_t mask) {
  for (int i = 0; i < 32; ++i)
    if (mask & (uint64_t(1) << i)) return uint32_t(1) << i;
  return 0;
}

// Both counters at one moment: the time-stamp counter read between two reads
// of the performance counter, placed at their midpoint. Of a few tries the
// narrowest bracket wins, so a preemption or a slow counter read between the
// reads does not skew the pair.
struct CounterPair {
  uint64_t perf, tsc;
};

CounterPair ReadCounterPair() {
  CounterPair best{0, 0};
  uint64_t narrowest = UINT64_MAX;
  for (int i = 0; i < 5; ++i) {
    uint64_t before = g_TimerClockReads.performanceCounter();
    uint64_t tsc = g_TimerClockReads.timeStampCounter();
    uint64_t after = g_TimerClockReads.performanceCounter();
    if (after - before < narrowest) {
      narrowest = after - before;
      best = CounterPair{before + (after - before) / 2, tsc};
    }
  }
  return best;
}

// The time-stamp rate, measured against the performance counter; 0 when it
// cannot be measured. Each sample spans a millisecond between two bracketed
// pairs, long against the jitter of a single read (a serialising read can
// take microseconds under a hypervisor), so keeping the smallest samples
// filters out stretched ones without biasing the rate. Runs at normal
// priority.
uint32_t MeasureTimeStampCounter() {
  uint64_t frequency = g_TimerClockReads.performanceFrequency();
  if (!g_CpuFeatures.hasTimeStampCounter || frequency == 0) return 0;
  const uint64_t window = frequency / 1000;
  uint32_t samples[21];
  for (uint32_t& sample : samples) {
    CounterPair first = ReadCounterPair();
    while (g_TimerClockReads.performanceCounter() - first.perf < window) {
    }
    CounterPair second = ReadCounterPair();
    sample = TimeStampUnitsPerMs(second.tsc - first.tsc, frequency, second.perf - first.perf);
  }
  return CombineTimeStampSamples(samples, 21, frequency);
}

// Detection runs before the other static objects, which may read the counter.
struct CpuDetectionAtStartup {
  CpuDetectionAtStartup() { DetectCpuFeatures(); }
};
__attribute__((init_priority(110))) CpuDetectionAtStartup g_cpuDetectionAtStartup;

}  // namespace

uint32_t TimeStampUnitsPerMs(uint64_t tscTicks, uint64_t perfFrequency, uint64_t perfTicks) {
  if (perfTicks == 0) return 0;
  uint64_t perSecond = tscTicks * perfFrequency / perfTicks;
  uint64_t v = perSecond / 100;
  uint64_t rounded = v / 10 + (v % 10 >= 5 ? 1 : 0);
  return uint32_t(rounded);
}

uint32_t CombineTimeStampSamples(const uint32_t* samples, int count, uint64_t perfFrequency) {
  uint32_t smallest[10];
  for (uint32_t& s : smallest) s = 0xFFFFFFFFu;
  for (int i = 0; i < count; ++i) {
    uint32_t v = samples[i];
    for (int j = 0; j < 10; ++j) {
      if (v < smallest[j]) {
        memmove(&smallest[j + 1], &smallest[j], sizeof(uint32_t) * size_t(9 - j));
        smallest[j] = v;
        break;
      }
    }
  }
  uint64_t sum = 0;
  for (int j = 5; j < 10; ++j) sum += smallest[j];
  uint32_t units = uint32_t(sum / 5);
  uint64_t perMs = perfFrequency / 1000;
  if (units != 0) {
    uint64_t diff = perMs > units ? perMs - units : units - perMs;
    if (diff * 100 < uint64_t(units) * 5) units = uint32_t(perMs);
  }
  return units;
}

void DetectCpuFeaturesWith(CpuIdFunc cpuid) {
  g_TimeOneProcessor = 0;
  g_TimeUsePerformanceCounter = 0;
  g_TimeUseTickCount = 0;
  g_TimeUseTimeStampCounter = 1;
  CpuFeatures f;
  memset(&f, 0, sizeof f);
  uint32_t regs[4];
  if (cpuid(0, 0, regs) && regs[0] >= 1) {
    memcpy(f.vendor, &regs[1], 4);
    memcpy(f.vendor + 4, &regs[3], 4);
    memcpy(f.vendor + 8, &regs[2], 4);
    cpuid(1, 0, regs);
    f.version = regs[0];
    f.features2 = regs[2];
    uint32_t features = regs[3];
    uint32_t highestExt = cpuid(0x80000000u, 0, regs) ? regs[0] : 0;
    if (highestExt >= 0x80000001u && cpuid(0x80000001u, 0, regs)) f.extFeatures = regs[3];
    if (highestExt >= 0x80000004u) {
      for (uint32_t leaf = 0; leaf < 3; ++leaf) {
        cpuid(0x80000002u + leaf, 0, regs);
        memcpy(f.brand + leaf * 16, regs, 16);
      }
    }
    if (highestExt >= 0x80000007u && cpuid(0x80000007u, 0, regs))
      f.invariantTimeStampCounter = (regs[3] >> 8) & 1;
    if (features == 0) f.vendor[0] = 0;
    f.featureWord = features & ~((1u << 10) | (1u << 20) | (1u << 30));
  }
  uint32_t family = (f.version >> 8) & 15;
  bool amd = strcmp(f.vendor, "AuthenticAMD") == 0;
  bool varyingClock = (amd && family == 15) || (strcmp(f.vendor, "GenuineIntel") == 0 && (f.features2 >> 7) & 1);
  f.hasTimeStampCounter = (f.featureWord >> 4) & 1;
  f.hasConditionalMoves = (f.featureWord >> 15) & 1;
  // On this platform the instruction sets the processor reports are usable.
  f.mmxUsable = (f.featureWord >> 23) & 1;
  f.sseUsable = (f.featureWord >> 25) & 1;
  f.sse2Usable = (f.featureWord >> 26) & 1;
  f.amd3DNowUsable = amd && ((f.extFeatures >> 31) & 1);
  // The time-stamp counter is a clock only where it runs at an invariant rate.
  if (varyingClock || !f.hasTimeStampCounter || !f.invariantTimeStampCounter) SelectPerformanceCounter();
  g_CpuFeatures = f;
}

void DetectCpuFeatures() { DetectCpuFeaturesWith(SysCpuId); }

uint64_t GetTimeCounter() {
  if (g_TimeUsePerformanceCounter) return SysPerformanceCounter();
  if (g_TimeUseTickCount) return SysTickCount();
  return SysReadTimeStampCounter();
}

void CalibrateTimer() {
  if (g_TimeUsePerformanceCounter) {
    g_TimeUnitsPerMs = uint32_t(SysPerformanceFrequency() / 1000);
    return;
  }
  if (g_TimeUseTickCount) {
    g_TimeUnitsPerMs = 1;
    return;
  }
  uint64_t processMask = 0;
  bool rebound = false;
  if (!g_TimeOneProcessor && SysGetProcessAffinityMask(&processMask) && processMask != 1) {
    uint32_t first = LowestProcessorMask(processMask);
    rebound = first && SysSetThreadAffinityMask(first);
    SysYield();
  }
  uint32_t units = MeasureTimeStampCounter();
  if (rebound) {
    SysSetThreadAffinityMask(processMask);
    SysYield();
  }
  if (units == 0) {
    // A counter that cannot be measured is no clock: use the monotonic one.
    SelectPerformanceCounter();
    CalibrateTimer();
    return;
  }
  g_TimeUnitsPerMs = units;
}

void UseOneProcessor() {
  uint64_t mask = 0;
  if (SysGetProcessAffinityMask(&mask)) {
    uint32_t first = LowestProcessorMask(mask);
    if (first) SysSetThreadAffinityMask(first);
    SysYield();
    g_TimeOneProcessor = 1;
  }
  CalibrateTimer();
}

void UsePerformanceCounter() {
  SelectPerformanceCounter();
  CalibrateTimer();
}

void UseTimeStampCounter() {
  if (g_CpuFeatures.hasTimeStampCounter && g_CpuFeatures.invariantTimeStampCounter) {
    g_TimeUsePerformanceCounter = 0;
    g_TimeUseTickCount = 0;
    g_TimeUseTimeStampCounter = 1;
  } else {
    SelectPerformanceCounter();
  }
  CalibrateTimer();
}

void UseTickCount() {
  g_TimeUsePerformanceCounter = 0;
  g_TimeUseTickCount = 1;
  g_TimeUseTimeStampCounter = 0;
  CalibrateTimer();
}

int HasTimeStampCounter() { return g_CpuFeatures.hasTimeStampCounter; }

void ApplyTimerSwitches(int argc, const char* const* argv) {
  auto has = [&](const char* sw) {
    for (int i = 1; i < argc; ++i)
      if (argv[i] && strcmp(argv[i], sw) == 0) return true;
    return false;
  };
  if (has("-cpu_UseOneProcessor")) UseOneProcessor();
  if (has("-cpu_UsePerformanceCounter")) UsePerformanceCounter();
  if (has("-cpu_UseRDTSC")) UseTimeStampCounter();
  if (has("-cpu_UseTickCount")) UseTickCount();
  if (g_TimeUnitsPerMs == 0) CalibrateTimer();
}

// Console items of the time source and the debug prints.
namespace {
bool RegisterTimerItems() {
  bool all = true;
  all = CConsoleItemDesc().BuildCmdVoidVoid("cpu_UseOneProcessor", UseOneProcessor).Register() && all;
  all = CConsoleItemDesc().BuildCmdVoidVoid("cpu_UsePerformanceCounter", UsePerformanceCounter).Register() && all;
  all = CConsoleItemDesc().BuildCmdVoidVoid("cpu_UseRDTSC", UseTimeStampCounter).Register() && all;
  all = CConsoleItemDesc().BuildCmdVoidVoid("cpu_UseTickCount", UseTickCount).Register() && all;
  all = CConsoleItemDesc().BuildVarInt("debug_print_source", &DebugPrintShowSource).SetRange(0, 1).Register() && all;
  return all;
}
bool g_timerItemsRegistered = RegisterTimerItems();
}  // namespace
