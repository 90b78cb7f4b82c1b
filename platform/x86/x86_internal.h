// Shared by the CPU core and its instruction handlers; not part of the door.
#pragma once

#include <cstring>

#include "platform/x86/x86_cpu.h"

#define X86_LIKELY(x) __builtin_expect(!!(x), 1)
#define X86_UNLIKELY(x) __builtin_expect(!!(x), 0)
// Handlers the dispatch loop runs as its own inline copies.
#define X86_INLINE inline __attribute__((always_inline))

namespace x86 {

// Set once when the CPU core starts; the guest space never moves.
inline uint8_t* g_guestBase = nullptr;
inline uint8_t* g_pageState = nullptr;

// The last page guest code read from and the last plain data page it wrote
// to, as the guest address of the page (kNoPage: none). An access that stays
// inside the page skips the page-state lookup. Any change of a page's state
// (decommit, becoming code) forgets it.
constexpr uint64_t kNoPage = uint64_t(1) << 40;  // no 32-bit address lies in it
inline uint64_t g_readPage = kNoPage;
inline uint64_t g_writePage = kNoPage;
inline void ForgetPages() {
  g_readPage = kNoPage;
  g_writePage = kNoPage;
}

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

X86_INLINE uint32_t EffAddr(const Cpu& c, const Insn* in) {
  if (in->index == 8) return c.r[in->base] + in->disp;  // most operands have no index
  return c.r[in->base] + (c.r[in->index] << in->scale) + in->disp;
}

template <int S>
X86_INLINE uint32_t GuestLoad(uint32_t ea) {
  if constexpr (S == 4) { uint32_t t; std::memcpy(&t, g_guestBase + ea, 4); return t; }
  else if constexpr (S == 2) { uint16_t t; std::memcpy(&t, g_guestBase + ea, 2); return t; }
  else return g_guestBase[ea];
}
template <int S>
X86_INLINE void GuestStore(uint32_t ea, uint32_t v) {
  if constexpr (S == 4) std::memcpy(g_guestBase + ea, &v, 4);
  else if constexpr (S == 2) { uint16_t t = uint16_t(v); std::memcpy(g_guestBase + ea, &t, 2); }
  else g_guestBase[ea] = uint8_t(v);
}

template <int S>
X86_INLINE bool Rd(Cpu& c, uint32_t ea, uint32_t* v) {
  if (X86_LIKELY(uint64_t(ea) - g_readPage <= kPageSize - S)) {
    *v = GuestLoad<S>(ea);
    return true;
  }
  if (X86_LIKELY((ea & 0xFFFu) <= 0x1000u - S && g_pageState[ea >> kPageShift])) {
    g_readPage = ea & ~(kPageSize - 1);
    *v = GuestLoad<S>(ea);
    return true;
  }
  // A local of its own, so that the caller's value stays in a register.
  uint32_t slow = 0;
  const bool ok = c.Load(ea, S, &slow);
  *v = slow;
  return ok;
}

template <int S>
X86_INLINE bool Wr(Cpu& c, uint32_t ea, uint32_t v) {
  if (X86_LIKELY(uint64_t(ea) - g_writePage <= kPageSize - S)) {
    GuestStore<S>(ea, v);
    return true;
  }
  if (X86_LIKELY((ea & 0xFFFu) <= 0x1000u - S && g_pageState[ea >> kPageShift] == kPageData)) {
    g_writePage = g_readPage = ea & ~(kPageSize - 1);
    GuestStore<S>(ea, v);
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
  c.cfop = C_BASE;
  c.fres = res & SizeMask(size);
  c.fbase = (c.fbase & FL_DF) | (others & (FL_CF | FL_OF | FL_AF));
}

// Taken branch: spends one unit of budget, goes straight to a target on the
// same page once it has been reached.
X86_INLINE const Insn* Branch(Cpu& c, const Insn* in) {
  if (X86_UNLIKELY(--c.budget_ < 0)) return c.RaiseFault(Fault::Budget, in);
  if (X86_LIKELY(in->jump != nullptr)) return in->jump;
  return c.Follow(in);
}

// Condition cc of the lazy flags; the common writers are read without
// materialising EFLAGS.
template <int CC>
X86_INLINE bool CondOf(Cpu& c) {
  constexpr int k = CC >> 1;
  constexpr bool neg = CC & 1;
  if (c.fop == F_SUB) {
    const uint32_t d = c.fdst, s = c.fsrc;
    if constexpr (k == 1) return (d < s) ^ neg;
    if constexpr (k == 2) return (d == s) ^ neg;
    if constexpr (k == 3) return (d <= s) ^ neg;
    if constexpr (k == 6) return (SignExtend(d, c.fsize) < SignExtend(s, c.fsize)) ^ neg;
    if constexpr (k == 7) return (SignExtend(d, c.fsize) <= SignExtend(s, c.fsize)) ^ neg;
  }
  if constexpr (k == 2) {
    if (c.fop != F_NONE) {
      const uint32_t res = c.fop == F_ADD ? (c.fdst + c.fsrc) & SizeMask(c.fsize) : c.fres;
      return (res == 0) ^ neg;
    }
  }
  return c.Cond(CC);
}

// Entry point of the decoder (x86_decode.cpp): decodes the instruction at
// addr (with a Jcc after it when they fuse) into *out and gives the bytes it
// spans. False when straight-line code cannot go on after it (jumps,
// returns, faults). Marks no page; an instruction that reaches into the next
// page makes the caller mark that page as code.
bool DecodeInsn(uint32_t addr, Insn* out, uint32_t* span);

// The dispatch loop (x86_dispatch.cpp): runs from in until a handler returns
// null. Execute(c, nullptr) sets up the places below and runs nothing.
const Insn* Execute(Cpu& c, const Insn* in);
// The place that calls in->fn.
const void* CallPlace();
// Where the loop runs fn: its inline copy, or CallPlace().
const void* DispatchPlace(Handler fn);
// The fused compare-and-branch of a flag writer and a Jcc on condition cc,
// or null when that writer does not fuse.
Handler FusedWith(Handler writer, int cc);

}  // namespace x86
