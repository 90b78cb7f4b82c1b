// The time counter and processor detection.
//
// One 64-bit counter serves the whole program. Its source is the monotonic
// clock ("performance counter", the default), the millisecond tick count, or
// the processor's time-stamp counter where that runs at an invariant rate.
// The command-line switches and console commands choose among them; every
// change measures the units per millisecond anew.
#pragma once

#include <cstdint>

struct CpuFeatures {
  char vendor[13];      // empty without identification
  char brand[49];
  uint32_t version;     // leaf 1 EAX
  uint32_t features2;   // leaf 1 ECX
  uint32_t featureWord; // leaf 1 EDX with bits 10, 20 and 30 cleared
  uint32_t extFeatures; // leaf 0x80000001 EDX
  int32_t hasTimeStampCounter;
  int32_t invariantTimeStampCounter;
  int32_t hasConditionalMoves;
  int32_t mmxUsable;
  int32_t sseUsable;
  int32_t sse2Usable;
  int32_t amd3DNowUsable;
};

extern CpuFeatures g_CpuFeatures;
extern int32_t g_TimeUsePerformanceCounter;
extern int32_t g_TimeUseTickCount;
extern int32_t g_TimeUseTimeStampCounter;
extern int32_t g_TimeOneProcessor;
extern uint32_t g_TimeUnitsPerMs;  // 0 until measured

// The clock reads the time-stamp calibration uses (tests put fakes here).
struct TimerClockReads {
  uint64_t (*performanceCounter)();
  uint64_t (*performanceFrequency)();
  uint64_t (*timeStampCounter)();
};
extern TimerClockReads g_TimerClockReads;

typedef bool (*CpuIdFunc)(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);

// Fills g_CpuFeatures and chooses the default source; runs before main.
void DetectCpuFeatures();
// The same with another identification source (tests).
void DetectCpuFeaturesWith(CpuIdFunc cpuid);

uint64_t GetTimeCounter();
void CalibrateTimer();
void UseOneProcessor();
void UsePerformanceCounter();
// Falls back to the performance counter where the processor has no invariant
// time-stamp counter.
void UseTimeStampCounter();
void UseTickCount();
int HasTimeStampCounter();

// Applies the four "-cpu_..." switches found among the arguments, in their
// fixed order, then calibrates when nothing measured the counter yet.
void ApplyTimerSwitches(int argc, const char* const* argv);

// One time-stamp sample: ticks per millisecond from the ticks counted while
// the performance counter advanced perfTicks at perfFrequency per second;
// the last decimal is rounded half up. 0 when perfTicks is 0.
uint32_t TimeStampUnitsPerMs(uint64_t tscTicks, uint64_t perfFrequency, uint64_t perfTicks);
// Keeps the 10 smallest of the samples and returns the mean of the largest
// five of them; snaps to perfFrequency / 1000 when within 5 % of it.
uint32_t CombineTimeStampSamples(const uint32_t* samples, int count, uint64_t perfFrequency);
