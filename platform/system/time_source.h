// Clocks of the machine.
#pragma once

#include <cstdint>

// The monotonic clock in nanoseconds; SysPerformanceFrequency gives its units
// per second.
uint64_t SysPerformanceCounter();
uint64_t SysPerformanceFrequency();
// Milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t SysTickCount();
// Milliseconds since the process started (10 ms steps); 0 when unknown.
uint32_t SysProcessAgeMs();
// Processor time used so far, in milliseconds: by the whole process (every
// thread) and by the calling thread.
uint32_t SysProcessCpuMs();
uint32_t SysThreadCpuMs();

// The processor's time-stamp counter, read after a serialising instruction;
// 0 where the processor has none.
uint64_t SysReadTimeStampCounter();
// True when the time-stamp counter runs at a constant rate in every power
// state, so that it can serve as a clock.
bool SysHasInvariantTimeStampCounter();
