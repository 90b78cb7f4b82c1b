// Shared by the CPU core and its instruction handlers; not part of the door.
#pragma once

#include <cstring>

#include "platform/x86/x86_cpu.h"

#define X86_LIKELY(x) __builtin_expect(!!(x), 1)
#define X86_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace x86 {

// Set once when the CPU core starts; the guest space never moves.
inline uint8_t* g_guestBase = nullptr;
inline uint8_t* g_pageState = nullptr;

constexpr uint32_t SizeMask(int size) {
  return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
}
constexpr uint32_t SignBit(int size) { return 1u << (size * 8 - 1); }
inline int32_t SignExtend(uint32_t v, int size) {
  return size == 4 ? int32_t(v) : size == 2 ? int32_t(int16_t(v)) : int32_t(int8_t(v));
}

template <int S>
inline uint32_t RegGet(const Cpu& c, int n) {
  if constexpr (S == 4) return c.r[n];
  else if constexpr (S == 2) return c.r[n] & 0xFFFFu;
  else return (c.r[n & 3] >> ((n & 4) << 1)) & 0xFFu;
}
inline uint32_t RegGetN(const Cpu& c, int n, int size) {
  return size == 4 ? RegGet<4>(c, n) : size == 2 ? RegGet<2>(c, n) : RegGet<1>(c, n);
}

template <int S>
inline void RegSet(Cpu& c, int n, uint32_t v) {
  if constexpr (S == 4) {
    c.r[n] = v;
  } else if constexpr (S == 2) {
    c.r[n] = (c.r[n] & 0xFFFF0000u) | (v & 0xFFFFu);
  } else {
    int shift = (n & 4) << 1;
    c.r[n & 3] = (c.r[n & 3] & ~(0xFFu << shift)) | ((v & 0xFFu) << shift);
  }
}
inline void RegSetN(Cpu& c, int n, int size, uint32_t v) {
  if (size == 4) RegSet<4>(c, n, v);
  else if (size == 2) RegSet<2>(c, n, v);
  else RegSet<1>(c, n, v);
}

inline uint32_t EffAddr(const Cpu& c, const Insn* in) {
  return c.r[in->base] + (c.r[in->index] << in->scale) + in->disp;
}

template <int S>
inline bool Rd(Cpu& c, uint32_t ea, uint32_t* v) {
  if (X86_LIKELY((ea & 0xFFFu) <= 0x1000u - S && g_pageState[ea >> kPageShift])) {
    if constexpr (S == 4) { uint32_t t; std::memcpy(&t, g_guestBase + ea, 4); *v = t; }
    else if constexpr (S == 2) { uint16_t t; std::memcpy(&t, g_guestBase + ea, 2); *v = t; }
    else *v = g_guestBase[ea];
    return true;
  }
  return c.Load(ea, S, v);
}

template <int S>
inline bool Wr(Cpu& c, uint32_t ea, uint32_t v) {
  if (X86_LIKELY((ea & 0xFFFu) <= 0x1000u - S && g_pageState[ea >> kPageShift] == kPageData)) {
    if constexpr (S == 4) std::memcpy(g_guestBase + ea, &v, 4);
    else if constexpr (S == 2) { uint16_t t = uint16_t(v); std::memcpy(g_guestBase + ea, &t, 2); }
    else g_guestBase[ea] = uint8_t(v);
    return true;
  }
  return c.Store(ea, S, v);
}

inline bool RdN(Cpu& c, uint32_t ea, int size, uint32_t* v) {
  return size == 4 ? Rd<4>(c, ea, v) : size == 2 ? Rd<2>(c, ea, v) : Rd<1>(c, ea, v);
}
inline bool WrN(Cpu& c, uint32_t ea, int size, uint32_t v) {
  return size == 4 ? Wr<4>(c, ea, v) : size == 2 ? Wr<2>(c, ea, v) : Wr<1>(c, ea, v);
}

// Flags of a plain result: ZF, SF and PF from res, the rest as given.
inline void SetResultFlags(Cpu& c, uint32_t res, int size, uint32_t others) {
  c.fop = F_RESULT;
  c.fsize = uint8_t(size);
  c.fres = res & SizeMask(size);
  c.fbase = (c.fbase & FL_DF) | (others & (FL_CF | FL_OF | FL_AF));
}

// Taken branch: spends one unit of budget, stays inside the page when it can.
inline const Insn* Branch(Cpu& c, const Insn* in) {
  if (X86_UNLIKELY(--c.budget_ < 0)) return c.RaiseFault(Fault::Budget, in);
  if (in->pad) return in + in->delta;
  return c.Lookup(in->imm);
}

// Entry points of the decoder (x86_decode.cpp).
const Insn* DecodeInsn(Cpu& c, Insn* slot);

}  // namespace x86
