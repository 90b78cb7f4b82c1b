#include "platform/system/time_source.h"

#include <ctime>

#include "platform/system/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

uint64_t SysPerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t SysPerformanceFrequency() { return 1000000000u; }

uint32_t SysTickCount() { return uint32_t(SysPerformanceCounter() / 1000000u); }

uint64_t SysReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t regs[4];
  SysCpuId(0, 0, regs);  // serialises the instruction stream
  return __rdtsc();
#else
  return 0;
#endif
}

bool SysHasInvariantTimeStampCounter() {
  uint32_t regs[4];
  if (!SysCpuId(0x80000000u, 0, regs) || regs[0] < 0x80000007u) return false;
  if (!SysCpuId(0x80000007u, 0, regs)) return false;
  return (regs[3] >> 8) & 1;
}
