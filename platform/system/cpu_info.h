// Processor identification.
#pragma once

#include <cstdint>

// Runs the identification instruction for a leaf; regs receives EAX, EBX,
// ECX, EDX. False (regs zeroed) where the instruction does not exist or the
// leaf is beyond the highest one of its range.
bool SysCpuId(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]);
