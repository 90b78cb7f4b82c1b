/*
 * Reads the system's monotonic, boot and processor-time clocks and the processor's own time-stamp
 * counter. SysTickCount is derived from SysPerformanceCounter, so the two share one time base.
 */
#include "platform/system/time_source.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// Dividing before the cut to 32 bits makes the count wrap after about 49.7 days; an unsigned
// 32-bit difference stays right across one wrap.
uint32_t SysTickCount() { return uint32_t(SysPerformanceCounter() / 1000000u); }

uint32_t SysProcessAgeMs() {
  // Field 22 of /proc/self/stat: the start in clock ticks since boot.
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  const char* p = std::strrchr(text, ')');  // the command name may hold spaces
  unsigned long long start = 0;
  // p + 2 steps over the bracket and the blank to field 3, and nineteen skipped values then lead
  // to field 22.
  if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                        &start) != 1)
    return 0;
  const long hz = sysconf(_SC_CLK_TCK);
  timespec ts;
  if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  const double now = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
  // At 100 ticks per second a start of 5000 is 50000 ms after boot, so a boot clock of 62500 ms
  // gives an age of 12500.
  const double age = now - double(start) * 1000.0 / double(hz);
  return age > 0 ? uint32_t(age) : 0;
}

namespace {
uint32_t CpuClockMs(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) return 0;
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
}  // namespace

uint32_t SysProcessCpuMs() { return CpuClockMs(CLOCK_PROCESS_CPUTIME_ID); }

uint32_t SysThreadCpuMs() { return CpuClockMs(CLOCK_THREAD_CPUTIME_ID); }

uint64_t SysReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  // LFENCE keeps earlier instructions from finishing after the read; CPUID
  // would serialise too but traps to the hypervisor in a virtual machine.
  _mm_lfence();
  return __rdtsc();
#else
  return 0;
#endif
}

bool SysHasInvariantTimeStampCounter() {
  uint32_t regs[4];
  // Leaf 0x80000000 reports the highest extended leaf, so this confirms that 0x80000007, which
  // holds the flag, exists before it is read.
  if (!SysCpuId(0x80000000u, 0, regs) || regs[0] < 0x80000007u) return false;
  if (!SysCpuId(0x80000007u, 0, regs)) return false;
  return (regs[3] >> 8) & 1;
}
