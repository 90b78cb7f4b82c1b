/*
 * Runs cpuid on x86 builds; others report failure.
 */
#include "platform/system/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool SysCpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) {
  regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if defined(__x86_64__) || defined(__i386__)
  // The leaf's top bit picks its range: 0x80000002 is checked against the highest extended leaf, 2
  // against the highest basic one.
  unsigned highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (highest == 0 || leaf > highest) return false;
  unsigned a, b, c, d;
  __cpuid_count(leaf, subLeaf, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
  return true;
#else
  (void)leaf;
  (void)subLeaf;
  return false;
#endif
}
