// Instruction handlers of the script CPU. Included by the decoder and the
// dispatch loop only.
#pragma once

#include <type_traits>

#include "platform/x86/x86_internal.h"

namespace x86::ops {

// Carries out decoded guest instructions, taking operands from the Insn record and changing the
// registers, lazy flags and guest memory reached through Cpu. A handler returns the record to run
// next: in + 1 for straight-line code, a target from Branch, FusedBranch or Transfer, or whatever
// RaiseFault returns. Arithmetic stores its operands or result with a tag instead of computing
// EFLAGS, and a condition is worked out when something asks for it. The carry has a tag of its
// own, because INC and DEC replace the other flags and must leave it alone. ReadE and WriteE serve
// handlers that take either a register or memory.
#define NEXT return in + 1
// Returns from the enclosing handler, so it needs c and in in scope. Whatever the handler changed
// before this point stays changed, which is why several handlers read first and update registers
// last.
#define MEMFAULT(ea) return c.RaiseFault(Fault::Memory, in, (ea))

enum AluOp { A_ADD, A_OR, A_ADC, A_SBB, A_AND, A_SUB, A_XOR, A_CMP, A_TEST };

// Keeps what the flags are computed from: the operands of an addition or a
// subtraction (their result is worked out when read), the result of a logic
// operation.
template <int OP, int S>
X86_INLINE uint32_t Alu(Cpu& c, uint32_t d, uint32_t s) {
  constexpr uint32_t m = SizeMask(S);
  uint32_t r;
  if constexpr (OP == A_ADD || OP == A_SUB || OP == A_CMP) {
    r = (OP == A_ADD ? d + s : d - s) & m;
    c.fop = OP == A_ADD ? F_ADD : F_SUB;
    c.fsize = S;
    // The carry gets its own tag and size because IncDec later replaces fop and fsize. After CMP
    // and then DEC, CF is still derived from the operands the CMP left in fdst and fsrc.
    c.cfop = OP == A_ADD ? C_ADD : C_SUB;
    c.cfsize = S;
    c.fdst = d & m;
    c.fsrc = s & m;
  } else if constexpr (OP == A_ADC || OP == A_SBB) {
    // CF must be read before the tags and operands below are overwritten, since it may itself have
    // to be derived from them.
    uint32_t cin = c.CF();
    r = (OP == A_ADC ? d + s + cin : d - s - cin) & m;
    // The incoming carry is kept because operands and result alone can be ambiguous: for bytes,
    // 0x10 + 0xFF + 1 leaves 0x10, equal to d, so a test for r < d would miss the carry out.
    c.fbase = (c.fbase & FL_DF) | cin;
    c.fop = OP == A_ADC ? F_ADC : F_SBB;
    c.fsize = S;
    c.cfop = OP == A_ADC ? C_ADC : C_SBB;
    c.cfsize = S;
    c.fdst = d & m;
    c.fsrc = s & m;
    c.fres = r;
  } else {
    r = (OP == A_OR ? (d | s) : OP == A_XOR ? (d ^ s) : (d & s)) & m;
    c.fop = F_LOGIC;
    c.fsize = S;
    // Logic operations clear CF, and the tag says so without any operands. fdst and fsrc keep
    // older values here, so a reader has to go by the tags.
    c.cfop = C_ZERO;
    c.cfsize = S;
    c.fres = r;
  }
  return r;
}

// CMP and TEST share the code of SUB and AND; this test, made at compile time, is what keeps their
// result out of the destination.
constexpr bool Writes(int op) { return op != A_CMP && op != A_TEST; }

// Forms: E is the r/m operand, G the reg field, I the immediate.
template <int OP, int S>
X86_INLINE const Insn* AluEG_R(Cpu& c, const Insn* in) {
  // The destination is passed first, which matters for SUB, SBB and CMP. AluGE_R passes reg first
  // and rm second for the opposite direction.
  uint32_t r = Alu<OP, S>(c, RegGet<S>(c, in->rm), RegGet<S>(c, in->reg));
  if constexpr (Writes(OP)) RegSet<S>(c, in->rm, r);
  NEXT;
}
template <int OP, int S>
X86_INLINE const Insn* AluEG_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in), d;
  // A failed read returns before Alu runs, so the flags of the earlier instruction survive. The
  // same address then serves the store.
  if (!Rd<S>(c, ea, &d)) MEMFAULT(ea);
  uint32_t r = Alu<OP, S>(c, d, RegGet<S>(c, in->reg));
  if constexpr (Writes(OP)) if (!Wr<S>(c, ea, r)) MEMFAULT(ea);
  NEXT;
}
template <int OP, int S>
X86_INLINE const Insn* AluGE_R(Cpu& c, const Insn* in) {
  uint32_t r = Alu<OP, S>(c, RegGet<S>(c, in->reg), RegGet<S>(c, in->rm));
  if constexpr (Writes(OP)) RegSet<S>(c, in->reg, r);
  NEXT;
}
template <int OP, int S>
X86_INLINE const Insn* AluGE_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in), s;
  if (!Rd<S>(c, ea, &s)) MEMFAULT(ea);
  uint32_t r = Alu<OP, S>(c, RegGet<S>(c, in->reg), s);
  if constexpr (Writes(OP)) RegSet<S>(c, in->reg, r);
  NEXT;
}
template <int OP, int S>
X86_INLINE const Insn* AluEI_R(Cpu& c, const Insn* in) {
  // The immediate goes in at full width; Alu masks operands and result to S bytes, so its upper
  // bits reach neither the flags nor the register.
  uint32_t r = Alu<OP, S>(c, RegGet<S>(c, in->rm), in->imm);
  if constexpr (Writes(OP)) RegSet<S>(c, in->rm, r);
  NEXT;
}
template <int OP, int S>
X86_INLINE const Insn* AluEI_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in), d;
  if (!Rd<S>(c, ea, &d)) MEMFAULT(ea);
  uint32_t r = Alu<OP, S>(c, d, in->imm);
  if constexpr (Writes(OP)) if (!Wr<S>(c, ea, r)) MEMFAULT(ea);
  NEXT;
}

// ---------------------------------------------------------------- moves

template <int S>
X86_INLINE const Insn* MovEG_R(Cpu& c, const Insn* in) {
  RegSet<S>(c, in->rm, RegGet<S>(c, in->reg));
  NEXT;
}
template <int S>
X86_INLINE const Insn* MovEG_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in);
  if (!Wr<S>(c, ea, RegGet<S>(c, in->reg))) MEMFAULT(ea);
  NEXT;
}
template <int S>
X86_INLINE const Insn* MovGE_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in), v;
  if (!Rd<S>(c, ea, &v)) MEMFAULT(ea);
  // Reached only after a good read, so a faulting load leaves the register as it was.
  RegSet<S>(c, in->reg, v);
  NEXT;
}
template <int S>
X86_INLINE const Insn* MovEI_R(Cpu& c, const Insn* in) {
  RegSet<S>(c, in->rm, in->imm);
  NEXT;
}
template <int S>
X86_INLINE const Insn* MovEI_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in);
  if (!Wr<S>(c, ea, in->imm)) MEMFAULT(ea);
  NEXT;
}
template <int S>
X86_INLINE const Insn* Lea(Cpu& c, const Insn* in) {
  // Computes the address without touching guest memory, so it cannot raise a memory fault, and the
  // flags stay as they are.
  RegSet<S>(c, in->reg, EffAddr(c, in));
  NEXT;
}
// MOVZX / MOVSX: size is the destination, op the source size, reg/rm as usual.
template <int D, int SRC, bool SIGN>
X86_INLINE const Insn* MovX(Cpu& c, const Insn* in) {
  uint32_t v;
  if (in->isMem) {
    uint32_t ea = EffAddr(c, in);
    if (!Rd<SRC>(c, ea, &v)) MEMFAULT(ea);
  } else {
    v = RegGet<SRC>(c, in->rm);
  }
  // v is already zero-extended here. With SIGN, a byte 0x80 becomes 0xFFFFFF80, and RegSet<D> cuts
  // that to the destination width.
  if (SIGN) v = uint32_t(SignExtend(v, SRC));
  RegSet<D>(c, in->reg, v);
  NEXT;
}

// Generic r/m access for the less frequent instructions.
X86_INLINE bool ReadE(Cpu& c, const Insn* in, int size, uint32_t* v, uint32_t* ea) {
  // A register operand leaves *ea unset, so callers start it at 0. For memory, the address is
  // handed back for use by WriteE and in the fault report.
  if (!in->isMem) {
    *v = RegGetN(c, in->rm, size);
    return true;
  }
  *ea = EffAddr(c, in);
  return RdN(c, *ea, size, v);
}
// Takes the address ReadE found instead of computing it again, so both halves of a
// read-modify-write reach the same place. Only the memory case can return false.
X86_INLINE bool WriteE(Cpu& c, const Insn* in, int size, uint32_t v, uint32_t ea) {
  if (!in->isMem) {
    RegSetN(c, in->rm, size, v);
    return true;
  }
  return WrN(c, ea, size, v);
}

// ---------------------------------------------------------------- INC/DEC

// CF stays with its own writer.
template <bool DEC, int S>
X86_INLINE uint32_t IncDec(Cpu& c, uint32_t v) {
  uint32_t r = (DEC ? v - 1 : v + 1) & SizeMask(S);
  // cfop, cfsize, fdst, fsrc and fbase are left alone on purpose: they may still describe the
  // carry of an earlier instruction. Zero, sign and overflow can all be told from fres and the
  // tag.
  c.fop = DEC ? F_DEC : F_INC;
  c.fsize = S;
  c.fres = r;
  return r;
}
template <bool DEC, int S>
X86_INLINE const Insn* IncDec_R(Cpu& c, const Insn* in) {
  RegSet<S>(c, in->rm, IncDec<DEC, S>(c, RegGet<S>(c, in->rm)));
  NEXT;
}
template <bool DEC, int S>
X86_INLINE const Insn* IncDec_M(Cpu& c, const Insn* in) {
  uint32_t ea = EffAddr(c, in), v;
  if (!Rd<S>(c, ea, &v)) MEMFAULT(ea);
  if (!Wr<S>(c, ea, IncDec<DEC, S>(c, v))) MEMFAULT(ea);
  NEXT;
}

// ---------------------------------------------------------------- stack

template <int S>
X86_INLINE bool Push(Cpu& c, uint32_t v) {
  // ESP moves only once the store has succeeded. After a failure it still holds the old value, and
  // PUSH_OR_FAULT relies on that to work out the failing address as ESP - S.
  uint32_t sp = c.r[ESP] - S;
  if (!Wr<S>(c, sp, v)) {
    c.faultAddr_ = sp;
    return false;
  }
  c.r[ESP] = sp;
  return true;
}
template <int S>
X86_INLINE bool Pop(Cpu& c, uint32_t* v) {
  // ESP is likewise raised after the read, so on a failed pop it still points at the slot that
  // could not be read.
  uint32_t sp = c.r[ESP];
  if (!Rd<S>(c, sp, v)) {
    c.faultAddr_ = sp;
    return false;
  }
  c.r[ESP] = sp + S;
  return true;
}
#define PUSH_OR_FAULT(S, v) \
  if (!Push<S>(c, (v))) return c.RaiseFault(Fault::Memory, in, c.r[ESP] - S)
#define POP_OR_FAULT(S, p) \
  if (!Pop<S>(c, (p))) return c.RaiseFault(Fault::Memory, in, c.r[ESP])

template <int S>
X86_INLINE const Insn* PushR(Cpu& c, const Insn* in) {
  // The argument is read before Push lowers ESP, so PUSH ESP stores the old value.
  PUSH_OR_FAULT(S, RegGet<S>(c, in->rm));
  NEXT;
}
template <int S>
X86_INLINE const Insn* PushI(Cpu& c, const Insn* in) {
  PUSH_OR_FAULT(S, in->imm);
  NEXT;
}
template <int S>
X86_INLINE const Insn* PushM(Cpu& c, const Insn* in) {
  // Address and value are both taken before ESP moves, so PUSH [ESP + 4] addresses memory by the
  // old ESP.
  uint32_t ea = EffAddr(c, in), v;
  if (!Rd<S>(c, ea, &v)) MEMFAULT(ea);
  PUSH_OR_FAULT(S, v);
  NEXT;
}
template <int S>
X86_INLINE const Insn* PopR(Cpu& c, const Insn* in) {
  uint32_t v;
  POP_OR_FAULT(S, &v);
  // Written after Pop has raised ESP, so POP ESP ends with the popped value itself.
  RegSet<S>(c, in->rm, v);
  NEXT;
}
template <int S>
X86_INLINE const Insn* PopM(Cpu& c, const Insn* in) {
  uint32_t v;
  POP_OR_FAULT(S, &v);
  // The address is computed after ESP moved, as the processor does.
  uint32_t ea = EffAddr(c, in);
  if (!Wr<S>(c, ea, v)) {
    // Takes the pop back, so that after the fault ESP points at the unread value again.
    c.r[ESP] -= S;
    MEMFAULT(ea);
  }
  NEXT;
}
template <int S>
X86_INLINE const Insn* PushA(Cpu& c, const Insn* in) {
  uint32_t sp = c.r[ESP];
  // A snapshot is needed because Push changes c.r[ESP] on the way; the fifth slot must hold the
  // value from before the first push.
  uint32_t regs[8] = {c.r[EAX], c.r[ECX], c.r[EDX], c.r[EBX], sp, c.r[EBP], c.r[ESI], c.r[EDI]};
  for (uint32_t v : regs)
    if (!Push<S>(c, v)) {
      // ESP goes back to its start when any push fails. The address reported is the lowest of the
      // eight slots, whichever one failed.
      c.r[ESP] = sp;
      MEMFAULT(sp - 8 * S);
    }
  NEXT;
}
template <int S>
X86_INLINE const Insn* PopA(Cpu& c, const Insn* in) {
  uint32_t sp = c.r[ESP], v[8];
  // All eight slots are read before a register changes, so a fault midway leaves the whole
  // register set intact.
  for (int i = 0; i < 8; ++i)
    if (!Rd<S>(c, sp + i * S, &v[i])) MEMFAULT(sp + i * S);
  RegSet<S>(c, EDI, v[0]);
  RegSet<S>(c, ESI, v[1]);
  RegSet<S>(c, EBP, v[2]);
  // v[3], the stored ESP, is skipped. ESP is instead set past the block: 32 bytes up for S = 4, 16
  // for S = 2.
  RegSet<S>(c, EBX, v[4]);
  RegSet<S>(c, EDX, v[5]);
  RegSet<S>(c, ECX, v[6]);
  RegSet<S>(c, EAX, v[7]);
  c.r[ESP] = sp + 8 * S;
  NEXT;
}
template <int S>
X86_INLINE const Insn* PushF(Cpu& c, const Insn* in) {
  // The mask clears bits 16 and 17 (RF and VM) and the top byte in the pushed image; the live
  // flags are not changed.
  PUSH_OR_FAULT(S, c.Flags() & 0x00FCFFFFu);
  NEXT;
}
template <int S>
X86_INLINE const Insn* PopF(Cpu& c, const Insn* in) {
  uint32_t v;
  POP_OR_FAULT(S, &v);
  // Just the status flags and DF are taken from the popped value, so guest code cannot change
  // other flag bits this way.
  c.SetFlags(v, FL_STATUS | FL_DF);
  NEXT;
}
template <int S>
X86_INLINE const Insn* Leave(Cpu& c, const Insn* in) {
  uint32_t v, bp = c.r[EBP];
  // Reads the saved EBP through the current one before moving ESP, so a fault leaves both
  // registers unchanged. ESP then ends just above the saved value.
  if (!Rd<S>(c, bp, &v)) MEMFAULT(bp);
  c.r[ESP] = bp + S;
  RegSet<S>(c, EBP, v);
  NEXT;
}
X86_INLINE const Insn* Enter(Cpu& c, const Insn* in) {
  // imm holds the frame size, and disp carries the nesting level, cut to 0..31. At level 0 this
  // amounts to PUSH EBP, MOV EBP, ESP and SUB ESP, size.
  uint32_t size = in->imm & 0xFFFF, level = in->disp & 31;
  uint32_t sp0 = c.r[ESP], bp0 = c.r[EBP];
  if (!Push<4>(c, bp0)) MEMFAULT(sp0 - 4);
  uint32_t frame = c.r[ESP];
  if (level > 0) {
    uint32_t bp = bp0;
    // Copies level - 1 frame pointers out of the caller's frame; the new frame's own pointer
    // follows. Level 3 reads the old EBP - 4 and EBP - 8, pushes both and then pushes frame.
    for (uint32_t i = 1; i < level; ++i) {
      bp -= 4;
      uint32_t v;
      if (!Rd<4>(c, bp, &v) || !Push<4>(c, v)) {
        c.r[ESP] = sp0;
        MEMFAULT(bp);
      }
    }
    if (!Push<4>(c, frame)) {
      c.r[ESP] = sp0;
      MEMFAULT(c.r[ESP] - 4);
    }
  }
  // EBP changes only after every push has succeeded. The bytes for locals are reserved without
  // being touched.
  c.r[EBP] = frame;
  c.r[ESP] -= size;
  NEXT;
}

// ---------------------------------------------------------------- branches

X86_INLINE const Insn* Jmp(Cpu& c, const Insn* in) { return Branch(c, in); }
template <int CC>
X86_INLINE const Insn* Jcc(Cpu& c, const Insn* in) {
  if (CondOf<CC>(c)) return Branch(c, in);
  NEXT;
}
X86_INLINE const Insn* JccAny(Cpu& c, const Insn* in) {
  // Does the work of Jcc with the condition taken from the record at run time, so one instance
  // serves all sixteen.
  if (c.Cond(in->op)) return Branch(c, in);
  NEXT;
}
// LOOPNE, LOOPE, LOOP, JECXZ; op 0..3, size 2 when the 0x67 prefix asks for CX.
X86_INLINE const Insn* LoopJ(Cpu& c, const Insn* in) {
  bool take;
  uint32_t count;
  // JECXZ only tests the counter; it does not decrement it as the LOOP forms do.
  if (in->op == 3) {
    count = in->addr16 ? (c.r[ECX] & 0xFFFF) : c.r[ECX];
    take = count == 0;
  } else {
    if (in->addr16) {
      count = (c.r[ECX] - 1) & 0xFFFF;
      RegSet<2>(c, ECX, count);
    } else {
      // A counter of 0 wraps to 0xFFFFFFFF and the loop is taken, while 1 becomes 0 and falls
      // through. No flags change, so the ZF tests below see what the loop body left.
      count = --c.r[ECX];
    }
    take = count != 0;
    if (in->op == 0) take = take && !c.Cond(4);
    if (in->op == 1) take = take && c.Cond(4);
  }
  if (take) return Branch(c, in);
  NEXT;
}
X86_INLINE const Insn* CallRel(Cpu& c, const Insn* in) {
  PUSH_OR_FAULT(4, in->addr + in->len);
  return Branch(c, in);
}
X86_INLINE const Insn* CallRel16(Cpu& c, const Insn* in) {
  PUSH_OR_FAULT(2, (in->addr + in->len) & 0xFFFF);
  return Branch(c, in);
}
template <int S>
X86_INLINE const Insn* CallE(Cpu& c, const Insn* in) {
  uint32_t target, ea = 0;
  // The target is read before the push, so CALL [ESP + 4] finds its operand by the old ESP, and a
  // bad operand faults with nothing pushed.
  if (!ReadE(c, in, S, &target, &ea)) MEMFAULT(ea);
  PUSH_OR_FAULT(S, in->addr + in->len);
  return c.Transfer(in, target);
}
template <int S>
X86_INLINE const Insn* JmpE(Cpu& c, const Insn* in) {
  uint32_t target, ea = 0;
  if (!ReadE(c, in, S, &target, &ea)) MEMFAULT(ea);
  // The target is known only at run time, so it goes through Transfer and not through the in->jump
  // link that Branch uses.
  return c.Transfer(in, target);
}
template <int S>
X86_INLINE const Insn* Ret(Cpu& c, const Insn* in) {
  uint32_t target;
  POP_OR_FAULT(S, &target);
  // Drops the caller's arguments after the return address is gone: RET 8 with S = 4 raises ESP by
  // 12 in total.
  c.r[ESP] += in->imm;
  return c.Transfer(in, target);
}

// Fused compare-and-branch: a 32-bit flag writer that leaves memory alone and
// the Jcc right after it on the same page, run as one instruction. The flags
// are kept exactly as the writer alone keeps them; the condition is read from
// its operands. K is the condition's pair (cc >> 1), in->op the whole cc,
// the record after it follows both.
enum FuseForm { FU_EG_R, FU_GE_R, FU_GE_M, FU_EG_M, FU_EI_R, FU_EI_M };

// Gives the positive condition of pair K: 0 overflow, 1 below, 2 equal, 3 below or equal, 4 sign,
// 5 parity, 6 less, 7 less or equal. The caller applies the negation. d, s and r must be the full
// 32-bit values.
template <int OP, int K>
X86_INLINE bool FusedCond(uint32_t d, uint32_t s, uint32_t r) {
  [[maybe_unused]] const bool sf = r >> 31;
  if constexpr (OP == A_SUB || OP == A_CMP) {
    // Subtraction overflows when the operands differ in sign and the result's sign differs from
    // d's: 0x80000000 - 1 = 0x7FFFFFFF sets bit 31 in both XORs.
    if constexpr (K == 0) return ((d ^ s) & (d ^ r)) >> 31;
    if constexpr (K == 1) return d < s;
    if constexpr (K == 2) return d == s;
    if constexpr (K == 3) return d <= s;
    if constexpr (K == 6) return int32_t(d) < int32_t(s);
    if constexpr (K == 7) return int32_t(d) <= int32_t(s);
  } else if constexpr (OP == A_ADD) {
    [[maybe_unused]] const bool of = ((d ^ r) & (s ^ r)) >> 31;
    if constexpr (K == 0) return of;
    // An unsigned sum is smaller than its operand exactly when it wrapped: 0xFFFFFFFF + 2 gives 1,
    // and 1 < 0xFFFFFFFF.
    if constexpr (K == 1) return r < d;
    if constexpr (K == 3) return r < d || r == 0;
    if constexpr (K == 6) return sf != of;
    if constexpr (K == 7) return r == 0 || sf != of;
  } else {  // logic: CF and OF clear
    if constexpr (K == 0 || K == 1) return false;
    if constexpr (K == 3) return r == 0;
    if constexpr (K == 6) return sf;
    // Less or equal is ZF or SF != OF. With OF clear, that is simply a signed result of zero or
    // below.
    if constexpr (K == 7) return int32_t(r) <= 0;
  }
  if constexpr (K == 2) return r == 0;
  if constexpr (K == 4) return sf;
  // The parity flag covers the low byte alone and is set for an even number of one bits: 0x03
  // gives true, 0x01 false.
  return !__builtin_parity(r & 0xFF);  // K == 5
}

X86_INLINE const Insn* FusedBranch(Cpu& c, const Insn* in, bool take) {
  // A branch not taken costs no budget, matching Jcc.
  if (!take) return in + 1;
  // The flag writer has already taken effect, so the fault is placed at addr + len and not at the
  // writer; running a DEC again from there would count twice.
  if (X86_UNLIKELY(--c.budget_ < 0)) return c.RaiseFaultAt(Fault::Budget, in->addr + in->len);
  if (X86_LIKELY(in->jump != nullptr)) return in->jump;
  return c.Follow(in);
}

template <int OP, int FORM, int K>
X86_INLINE const Insn* Fused(Cpu& c, const Insn* in) {
  // A writing operation needs a register destination here. In the memory forms the load is then
  // the one access that can fault, and it comes before any flag or register changes.
  static_assert(!Writes(OP) || FORM == FU_EG_R || FORM == FU_GE_R || FORM == FU_GE_M ||
                FORM == FU_EI_R, "a fused writer never stores to memory");
  uint32_t d, s;
  if constexpr (FORM == FU_EG_R) {
    d = c.r[in->rm];
    s = c.r[in->reg];
  } else if constexpr (FORM == FU_GE_R) {
    d = c.r[in->reg];
    s = c.r[in->rm];
  } else if constexpr (FORM == FU_GE_M) {
    uint32_t ea = EffAddr(c, in);
    if (!Rd<4>(c, ea, &s)) MEMFAULT(ea);
    d = c.r[in->reg];
  } else if constexpr (FORM == FU_EG_M) {
    uint32_t ea = EffAddr(c, in);
    if (!Rd<4>(c, ea, &d)) MEMFAULT(ea);
    s = c.r[in->reg];
  } else if constexpr (FORM == FU_EI_R) {
    d = c.r[in->rm];
    s = in->imm;
  } else {
    uint32_t ea = EffAddr(c, in);
    if (!Rd<4>(c, ea, &d)) MEMFAULT(ea);
    s = in->imm;
  }
  // The lazy flags are still recorded, since code after the branch may read them.
  const uint32_t r = Alu<OP, 4>(c, d, s);
  // The destination may be one of the sources, which is harmless because the condition below uses
  // the local d, s and r.
  if constexpr (Writes(OP)) c.r[FORM == FU_EG_R || FORM == FU_EI_R ? in->rm : in->reg] = r;
  // Bit 0 of cc selects the negated half of the pair: for cc = 5, K is 2 and the equality result
  // is inverted.
  return FusedBranch(c, in, FusedCond<OP, K>(d, s, r) ^ (in->op & 1));
}

// INC or DEC of a register and the Jcc after it; CF is read from its writer.
template <bool DEC, int K>
X86_INLINE const Insn* FusedIncDec(Cpu& c, const Insn* in) {
  const uint32_t r = IncDec<DEC, 4>(c, c.r[in->rm]);
  c.r[in->rm] = r;
  bool take;
  if constexpr (K == 1 || K == 3) {
    // INC and DEC keep CF, so these pairs depend on an earlier carry writer, which Cond looks up.
    // It gets the whole cc, negation included, so no XOR follows here.
    take = c.Cond(in->op);
  } else {
    // Overflow shows in the result alone: INC can reach 0x80000000 only from 0x7FFFFFFF, and DEC
    // reaches 0x7FFFFFFF only from 0x80000000.
    [[maybe_unused]] const bool sf = r >> 31, of = r == (DEC ? 0x7FFFFFFFu : 0x80000000u);
    if constexpr (K == 0) take = of;
    else if constexpr (K == 2) take = r == 0;
    else if constexpr (K == 4) take = sf;
    else if constexpr (K == 5) take = !__builtin_parity(r & 0xFF);
    else if constexpr (K == 6) take = sf != of;
    else take = r == 0 || sf != of;
    take ^= in->op & 1;
  }
  return FusedBranch(c, in, take);
}

template <int CC>
X86_INLINE const Insn* Setcc(Cpu& c, const Insn* in) {
  uint32_t v = CondOf<CC>(c);
  if (in->isMem) {
    uint32_t ea = EffAddr(c, in);
    if (!Wr<1>(c, ea, v)) MEMFAULT(ea);
  } else {
    RegSet<1>(c, in->rm, v);
  }
  NEXT;
}
template <int S>
X86_INLINE const Insn* Cmovcc(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  // The source is read whether or not the condition holds, so a bad address faults even when
  // nothing would be moved.
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  if (c.Cond(in->op)) RegSet<S>(c, in->reg, v);
  NEXT;
}

// ---------------------------------------------------------------- group 3

template <int S>
X86_INLINE const Insn* Group3(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  constexpr uint32_t m = SizeMask(S);
  constexpr int bits = S * 8;
  switch (in->reg) {
    // Reg fields 0 and 1 both run TEST, the one operation of this group that uses an immediate.
    case 0:
    case 1:
      Alu<A_TEST, S>(c, v, in->imm);
      NEXT;
    case 2:
      // NOT changes no flags, so Alu is not involved.
      if (!WriteE(c, in, S, ~v & m, ea)) MEMFAULT(ea);
      NEXT;
    case 3: {
      // NEG is recorded as 0 - v, so CF is set for every value but 0, and OF only for the most
      // negative one, such as 0x80 for a byte.
      uint32_t r = Alu<A_SUB, S>(c, 0, v);
      if (!WriteE(c, in, S, r, ea)) MEMFAULT(ea);
      NEXT;
    }
    case 4: {  // MUL
      uint64_t a = S == 1 ? (c.r[EAX] & 0xFF) : RegGet<S>(c, EAX);
      uint64_t p = a * v;
      // CF and OF report a nonzero upper half: for bytes, 0x10 * 0x10 = 0x100 gives hi = 1 and AX
      // = 0x0100. The wider forms split the product between the A and D registers.
      uint32_t lo = uint32_t(p) & m, hi = uint32_t(p >> bits) & m;
      if (S == 1) RegSet<2>(c, EAX, uint32_t(p));
      else { RegSet<S>(c, EAX, lo); RegSet<S>(c, EDX, hi); }
      SetResultFlags(c, lo, S, hi ? (FL_CF | FL_OF) : 0);
      NEXT;
    }
    case 5: {  // IMUL
      int64_t a = SignExtend(RegGet<S>(c, EAX), S);
      int64_t p = a * SignExtend(v, S);
      uint32_t lo = uint32_t(p) & m, hi = uint32_t(uint64_t(p) >> bits) & m;
      if (S == 1) RegSet<2>(c, EAX, uint32_t(p));
      else { RegSet<S>(c, EAX, lo); RegSet<S>(c, EDX, hi); }
      // The flags are set when the low half no longer stands for the product: for bytes, 0x7F * 2
      // = 254, but lo = 0xFE reads as -2.
      bool fits = p == SignExtend(lo, S);
      SetResultFlags(c, lo, S, fits ? 0 : (FL_CF | FL_OF));
      NEXT;
    }
    case 6: {  // DIV
      if (v == 0) return c.RaiseFault(Fault::Divide, in);
      uint64_t n = S == 1 ? (c.r[EAX] & 0xFFFF)
                          : (uint64_t(RegGet<S>(c, EDX)) << bits) | RegGet<S>(c, EAX);
      uint64_t q = n / v, rem = n % v;
      // A quotient too wide for its register faults before any register is written: byte DIV of AX
      // = 0x0400 by 2 gives 0x200, above 0xFF.
      if (q > m) return c.RaiseFault(Fault::Divide, in);
      if (S == 1) RegSet<2>(c, EAX, uint32_t(q) | uint32_t(rem << 8));
      else { RegSet<S>(c, EAX, uint32_t(q)); RegSet<S>(c, EDX, uint32_t(rem)); }
      NEXT;
    }
    default: {  // IDIV
      int64_t d = SignExtend(v, S);
      if (d == 0) return c.RaiseFault(Fault::Divide, in);
      int64_t n = S == 1 ? int64_t(int16_t(c.r[EAX] & 0xFFFF))
                         : S == 2 ? int64_t(int32_t((RegGet<2>(c, EDX) << 16) | RegGet<2>(c, EAX)))
                                  : int64_t((uint64_t(c.r[EDX]) << 32) | c.r[EAX]);
      // This quotient does not fit int64_t, and the host's own division would be undefined, so the
      // case has to be caught before dividing.
      if (n == INT64_MIN && d == -1) return c.RaiseFault(Fault::Divide, in);
      int64_t q = n / d, rem = n % d;
      int64_t lo = -(int64_t(1) << (bits - 1)), hi = (int64_t(1) << (bits - 1)) - 1;
      if (q < lo || q > hi) return c.RaiseFault(Fault::Divide, in);
      // The remainder takes the dividend's sign, as in C++: -7 / 2 gives -3 and -1, so AL = 0xFD
      // and AH = 0xFF.
      if (S == 1) RegSet<2>(c, EAX, (uint32_t(q) & 0xFF) | ((uint32_t(rem) & 0xFF) << 8));
      else { RegSet<S>(c, EAX, uint32_t(q)); RegSet<S>(c, EDX, uint32_t(rem)); }
      NEXT;
    }
  }
}

// IMUL reg, r/m and IMUL reg, r/m, imm (imm holds the immediate; op 1 = has one).
template <int S>
X86_INLINE const Insn* ImulG(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  // With an immediate, the destination's old value plays no part; without one, it is the first
  // factor.
  int64_t a = in->op ? SignExtend(in->imm, S) : SignExtend(RegGet<S>(c, in->reg), S);
  int64_t p = a * SignExtend(v, S);
  uint32_t lo = uint32_t(p) & SizeMask(S);
  RegSet<S>(c, in->reg, lo);
  SetResultFlags(c, lo, S, p == SignExtend(lo, S) ? 0 : (FL_CF | FL_OF));
  NEXT;
}

// ---------------------------------------------------------------- shifts

// Shift/rotate of v by n (already masked to 5 bits and nonzero).
template <int S>
inline uint32_t ShiftOp(Cpu& c, int op, uint32_t v, uint32_t n) {
  constexpr int bits = S * 8;
  constexpr uint32_t m = SizeMask(S), sign = SignBit(S);
  uint32_t r, cf, of;
  switch (op) {
    case 0:  // ROL
    case 1: {  // ROR
      // The count can exceed a narrow operand. A byte rotated by 8 has k = 0 and keeps its value,
      // yet CF and OF are still set from it below.
      uint32_t k = n % bits;
      r = k ? (op == 0 ? ((v << k) | (v >> (bits - k))) : ((v >> k) | (v << (bits - k)))) & m : v;
      // A rotate changes CF and OF alone, so the other flags are worked out now, merged into
      // fbase, and both tags are pointed there.
      uint32_t f = c.Flags() & ~(FL_CF | FL_OF);
      if (op == 0) {
        cf = r & 1;
        of = ((r & sign) != 0) != (cf != 0);
      } else {
        cf = (r & sign) != 0;
        of = ((r >> (bits - 1)) ^ (r >> (bits - 2))) & 1;
      }
      c.fbase = f | (cf ? FL_CF : 0) | (of ? FL_OF : 0);
      c.fop = F_NONE;
      c.cfop = C_BASE;
      return r;
    }
    case 2:  // RCL
    case 3: {  // RCR
      // CF takes part as an extra top bit, so the cycle is bits + 1 long: a byte turned by 9 is
      // back where it began, and neither value nor flags change.
      uint32_t k = n % (bits + 1);
      uint32_t f = c.Flags();
      uint64_t cin = f & FL_CF;
      if (k == 0) return v;
      // For a byte, v = 0x80 with CF = 0 gives wide = 0x080. RCL by 1 makes it 0x100, so r = 0 and
      // CF = 1.
      uint64_t wide = (cin << bits) | v, full = (uint64_t(1) << (bits + 1)) - 1;
      uint64_t rot = op == 2 ? ((wide << k) | (wide >> (bits + 1 - k))) & full
                             : ((wide >> k) | (wide << (bits + 1 - k))) & full;
      r = uint32_t(rot) & m;
      cf = uint32_t(rot >> bits) & 1;
      if (op == 2) of = ((r & sign) != 0) != (cf != 0);
      else of = ((v & sign) != 0) != (cin != 0);
      c.fbase = (f & ~(FL_CF | FL_OF)) | (cf ? FL_CF : 0) | (of ? FL_OF : 0);
      c.fop = F_NONE;
      c.cfop = C_BASE;
      return r;
    }
    case 4:
    case 6: {  // SHL / SAL
      // The 64-bit copy keeps the bits that leave the operand, and the last one out lands at
      // position bits: byte 0x81 << 1 = 0x102, so r = 0x02 and CF = 1.
      uint64_t w = uint64_t(v) << n;
      r = uint32_t(w) & m;
      cf = n <= uint32_t(bits) ? uint32_t(w >> bits) & 1 : 0;
      of = ((r & sign) != 0) != (cf != 0);
      break;
    }
    case 5: {  // SHR
      r = n >= uint32_t(bits) ? 0 : (v >> n);
      // The last bit shifted out is bit n - 1, which is why n must not be 0. Byte 0x05 by 1 gives
      // r = 2 and CF = 1.
      cf = n <= uint32_t(bits) ? (uint32_t(uint64_t(v) >> (n - 1)) & 1) : 0;
      of = (v & sign) != 0;
      break;
    }
    default: {  // SAR
      // Sign extension to 64 bits lets counts beyond a narrow operand fill it with the sign: byte
      // 0x80 by 20 gives 0xFF with CF = 1.
      int64_t sv = SignExtend(v, S);
      r = uint32_t(sv >> (n > 63 ? 63 : n)) & m;
      cf = uint32_t(sv >> (n - 1 > 63 ? 63 : n - 1)) & 1;
      of = 0;
      break;
    }
  }
  SetResultFlags(c, r, S, (cf ? FL_CF : 0) | (of ? FL_OF : 0));
  return r;
}

// op 0: by one, 1: by CL, 2: by imm.
template <int S>
X86_INLINE const Insn* Shift(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  uint32_t n = (in->op == 0 ? 1 : in->op == 1 ? c.r[ECX] : in->imm) & 31;
  // A masked count of 0 leaves operand and flags alone, and ShiftOp needs a nonzero n. A count of
  // 32 also ends here, because 32 & 31 is 0.
  if (n == 0) NEXT;
  uint32_t r = ShiftOp<S>(c, in->reg, v, n);
  if (!WriteE(c, in, S, r, ea)) MEMFAULT(ea);
  NEXT;
}

// SHLD (op bit 0 = 0) / SHRD (1); bit 1: count from CL.
template <int S>
X86_INLINE const Insn* ShiftD(Cpu& c, const Insn* in) {
  uint32_t d, ea = 0;
  if (!ReadE(c, in, S, &d, &ea)) MEMFAULT(ea);
  uint32_t s = RegGet<S>(c, in->reg);
  uint32_t n = ((in->op & 2) ? c.r[ECX] : in->imm) & 31;
  if (n == 0) NEXT;
  constexpr int bits = S * 8;
  constexpr uint32_t m = SizeMask(S), sign = SignBit(S);
  uint32_t r, cf;
  if (n > uint32_t(bits)) n = bits;  // beyond the operand: undefined, kept in range
  if (!(in->op & 1)) {
    // The operands lie side by side, so bits of s move into d. With S = 2, d = 0x1234, s = 0xABCD
    // and n = 4, r is 0x234A, and CF is bit 28 of w, here 1.
    uint64_t w = (uint64_t(d) << bits) | s;
    r = uint32_t((w << n) >> bits) & m;
    cf = uint32_t(w >> (2 * bits - n)) & 1;
  } else {
    // For SHRD, s sits above d: the same operands give w = 0xABCD1234 and r = 0xD123, with CF from
    // bit 3, here 0.
    uint64_t w = (uint64_t(s) << bits) | d;
    r = uint32_t(w >> n) & m;
    cf = uint32_t(w >> (n - 1)) & 1;
  }
  bool of = ((r ^ d) & sign) != 0;
  SetResultFlags(c, r, S, (cf ? FL_CF : 0) | (of ? FL_OF : 0));
  if (!WriteE(c, in, S, r, ea)) MEMFAULT(ea);
  NEXT;
}

// ---------------------------------------------------------------- bits

// BT, BTS, BTR, BTC (op 0..3); imm form when op bit 2 is set.
template <int S>
X86_INLINE const Insn* BitTest(Cpu& c, const Insn* in) {
  constexpr int bits = S * 8;
  // An immediate offset stays inside the operand. A register offset is signed and, with a memory
  // operand, may reach far outside it.
  int32_t offset = (in->op & 4) ? int32_t(in->imm & (bits - 1)) : SignExtend(RegGet<S>(c, in->reg), S);
  uint32_t v, ea = 0;
  uint32_t bit = uint32_t(offset) & (bits - 1);
  if (in->isMem) {
    ea = EffAddr(c, in);
    // The arithmetic shift rounds down, so negative offsets work: with S = 4, offset -1 reads the
    // dword at ea - 4 and tests bit 31, while offset 35 reads at ea + 4 and tests bit 3.
    if (!(in->op & 4)) ea += uint32_t((offset >> (S == 4 ? 5 : 4)) * S);
    if (!Rd<S>(c, ea, &v)) MEMFAULT(ea);
  } else {
    v = RegGet<S>(c, in->rm);
  }
  uint32_t cf = (v >> bit) & 1;
  c.SetFlags(cf ? FL_CF : 0, FL_CF);
  int kind = in->op & 3;
  if (kind == 0) NEXT;
  uint32_t r = kind == 1 ? v | (1u << bit) : kind == 2 ? v & ~(1u << bit) : v ^ (1u << bit);
  if (in->isMem) {
    if (!Wr<S>(c, ea, r)) MEMFAULT(ea);
  } else {
    RegSet<S>(c, in->rm, r);
  }
  NEXT;
}

// BSF (op 0) / BSR (1).
template <int S>
X86_INLINE const Insn* BitScan(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  if (v == 0) {
    // A zero source sets ZF and leaves the destination register as it was.
    c.SetFlags(FL_ZF, FL_ZF);
    NEXT;
  }
  // Both builtins are undefined for 0, which has been handled above. For v = 0x28, BSF gives 3 and
  // BSR gives 5.
  uint32_t r = in->op == 0 ? uint32_t(__builtin_ctz(v)) : uint32_t(31 - __builtin_clz(v));
  c.SetFlags(0, FL_ZF);
  RegSet<S>(c, in->reg, r);
  NEXT;
}

X86_INLINE const Insn* Bswap(Cpu& c, const Insn* in) {
  c.r[in->rm] = __builtin_bswap32(c.r[in->rm]);
  NEXT;
}

template <int S>
X86_INLINE const Insn* Xchg(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  uint32_t g = RegGet<S>(c, in->reg);
  // The store comes first, so a fault leaves the register unchanged. Both old values are in locals
  // by now, so register pairs swap correctly too.
  if (!WriteE(c, in, S, g, ea)) MEMFAULT(ea);
  RegSet<S>(c, in->reg, v);
  NEXT;
}
template <int S>
X86_INLINE const Insn* Cmpxchg(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  Alu<A_CMP, S>(c, RegGet<S>(c, EAX), v);
  // On a match the reg field's value goes to the destination; otherwise the accumulator receives
  // the value found there.
  if (RegGet<S>(c, EAX) == v) {
    if (!WriteE(c, in, S, RegGet<S>(c, in->reg), ea)) MEMFAULT(ea);
  } else {
    RegSet<S>(c, EAX, v);
  }
  NEXT;
}
template <int S>
X86_INLINE const Insn* Xadd(Cpu& c, const Insn* in) {
  uint32_t v, ea = 0;
  if (!ReadE(c, in, S, &v, &ea)) MEMFAULT(ea);
  uint32_t s = RegGet<S>(c, in->reg);
  uint32_t r = Alu<A_ADD, S>(c, v, s);
  if (!in->isMem) {
    // The destination is written last: XADD r,r leaves the sum.
    RegSet<S>(c, in->reg, v);
    RegSet<S>(c, in->rm, r);
    NEXT;
  }
  // In the memory form the store precedes the register update, so a fault does not lose the old
  // value of reg.
  if (!WriteE(c, in, S, r, ea)) MEMFAULT(ea);
  RegSet<S>(c, in->reg, v);
  NEXT;
}

// ---------------------------------------------------------------- misc

// op: 0 CBW/CWDE, 1 CWD/CDQ
template <int S>
X86_INLINE const Insn* Convert(Cpu& c, const Insn* in) {
  if (in->op == 0) {
    // CWDE widens AX into EAX, while CBW widens AL into AX and keeps the upper half of EAX.
    if (S == 4) c.r[EAX] = uint32_t(int32_t(int16_t(c.r[EAX])));
    else RegSet<2>(c, EAX, uint32_t(int16_t(int8_t(c.r[EAX]))));
  } else {
    if (S == 4) c.r[EDX] = (c.r[EAX] & 0x80000000u) ? 0xFFFFFFFFu : 0;
    else RegSet<2>(c, EDX, (c.r[EAX] & 0x8000u) ? 0xFFFFu : 0);
  }
  NEXT;
}

// op: 0 CMC, 1 CLC, 2 STC, 3 CLD, 4 STD, 5 LAHF, 6 SAHF
X86_INLINE const Insn* FlagOpH(Cpu& c, const Insn* in) {
  switch (in->op) {
    case 0: c.SetFlags(c.CF() ? 0 : FL_CF, FL_CF); break;
    case 1: c.SetFlags(0, FL_CF); break;
    case 2: c.SetFlags(FL_CF, FL_CF); break;
    // DF is held in fbase whatever the lazy tags say, so it can be changed here without working
    // out the other flags.
    case 3: c.fbase &= ~FL_DF; break;
    case 4: c.fbase |= FL_DF; break;
    // Byte register 4 is AH: RegGet and RegSet map numbers 4 to 7 to bits 8 to 15 of the first
    // four registers.
    case 5: RegSet<1>(c, 4, c.Flags() & 0xFF); break;
    default: c.SetFlags(RegGet<1>(c, 4), FL_CF | FL_PF | FL_AF | FL_ZF | FL_SF); break;
  }
  NEXT;
}

X86_INLINE const Insn* Nop(Cpu& c, const Insn* in) { NEXT; }

X86_INLINE const Insn* Xlat(Cpu& c, const Insn* in) {
  uint32_t ea = c.r[EBX] + (c.r[EAX] & 0xFF), v;
  if (!Rd<1>(c, ea, &v)) MEMFAULT(ea);
  RegSet<1>(c, 0, v);
  NEXT;
}

X86_INLINE const Insn* Into(Cpu& c, const Insn* in) {
  if (c.Cond(0)) return c.RaiseFault(Fault::Privileged, in);
  NEXT;
}

// op: 0 DAA, 1 DAS, 2 AAA, 3 AAS, 4 AAM, 5 AAD
X86_INLINE const Insn* Bcd(Cpu& c, const Insn* in) {
  uint32_t f = c.Flags();
  uint32_t al = c.r[EAX] & 0xFF, ah = (c.r[EAX] >> 8) & 0xFF;
  bool cf = f & FL_CF, af = f & FL_AF;
  switch (in->op) {
    case 0: {
      // The second correction tests AL from before the first. For 0x9A, adding 6 gives 0xA0, and
      // since 0x9A > 0x99, adding 0x60 wraps to 0x00 with CF set: decimal 100.
      uint32_t old = al;
      bool oldCf = cf;
      cf = false;
      if ((al & 0xF) > 9 || af) {
        cf = oldCf || al + 6 > 0xFF;
        al = (al + 6) & 0xFF;
        af = true;
      } else {
        af = false;
      }
      if (old > 0x99 || oldCf) {
        al = (al + 0x60) & 0xFF;
        cf = true;
      } else {
        cf = false;
      }
      RegSet<1>(c, 0, al);
      break;
    }
    case 1: {
      uint32_t old = al;
      bool oldCf = cf;
      cf = false;
      if ((al & 0xF) > 9 || af) {
        cf = oldCf || al < 6;
        al = (al - 6) & 0xFF;
        af = true;
      } else {
        af = false;
      }
      if (old > 0x99 || oldCf) {
        al = (al - 0x60) & 0xFF;
        cf = true;
      }
      RegSet<1>(c, 0, al);
      break;
    }
    case 2:
    case 3: {
      if ((al & 0xF) > 9 || af) {
        uint32_t ax = c.r[EAX] & 0xFFFF;
        ax = in->op == 2 ? ax + 0x106 : ((ax - 6) & 0xFF) | (((ah - 1) & 0xFF) << 8);
        RegSet<2>(c, EAX, ax);
        af = cf = true;
      } else {
        af = cf = false;
      }
      al = c.r[EAX] & 0x0F;
      RegSet<1>(c, 0, al);
      break;
    }
    case 4: {
      uint32_t base = in->imm & 0xFF;
      // The base comes from the instruction, so a zero there must fault before the host divides by
      // it.
      if (base == 0) return c.RaiseFault(Fault::Divide, in);
      // With base 10, AL = 63 becomes AH = 6 and AL = 3.
      RegSet<1>(c, 4, al / base);
      al = al % base;
      RegSet<1>(c, 0, al);
      cf = af = false;
      break;
    }
    default: {
      al = (al + ah * (in->imm & 0xFF)) & 0xFF;
      // al is below 256 here, so writing all of AX also clears AH: with base 10, AX = 0x0603
      // becomes 0x003F, which is 63.
      RegSet<2>(c, EAX, al);
      cf = af = false;
      break;
    }
  }
  SetResultFlags(c, al, 1, (cf ? FL_CF : 0) | (af ? FL_AF : 0));
  NEXT;
}

X86_INLINE const Insn* FaultInvalid(Cpu& c, const Insn* in) {
  return c.RaiseFault(Fault::InvalidOpcode, in);
}
X86_INLINE const Insn* FaultPrivileged(Cpu& c, const Insn* in) {
  return c.RaiseFault(Fault::Privileged, in);
}
X86_INLINE const Insn* FaultFetch(Cpu& c, const Insn* in) {
  return c.RaiseFault(Fault::Execute, in, in->addr + in->len);
}

// ---------------------------------------------------------------- strings

// op: 0 MOVS, 1 CMPS, 2 STOS, 3 LODS, 4 SCAS
template <int S>
X86_INLINE const Insn* StringOp(Cpu& c, const Insn* in) {
  const int32_t step = (c.fbase & FL_DF) ? -S : S;
  const bool rep = in->rep != 0;
  for (;;) {
    if (rep) {
      // Tested before each element, so a repeat with ECX = 0 touches no memory and keeps the
      // flags.
      if (c.r[ECX] == 0) break;
      // Each repeated element costs a unit of budget, so one long instruction cannot outrun the
      // limit. The registers then describe the elements still to be done.
      if (X86_UNLIKELY(--c.budget_ < 0)) return c.RaiseFault(Fault::Budget, in);
    }
    uint32_t a, b;
    bool zf = false;
    switch (in->op) {
      case 0:
        // Pointers and ECX move after an element's accesses have succeeded, so a fault in
        // mid-repeat leaves them at the element that failed.
        if (!Rd<S>(c, c.r[ESI], &a)) MEMFAULT(c.r[ESI]);
        if (!Wr<S>(c, c.r[EDI], a)) MEMFAULT(c.r[EDI]);
        c.r[ESI] += step;
        c.r[EDI] += step;
        break;
      case 1:
        if (!Rd<S>(c, c.r[ESI], &a)) MEMFAULT(c.r[ESI]);
        if (!Rd<S>(c, c.r[EDI], &b)) MEMFAULT(c.r[EDI]);
        Alu<A_CMP, S>(c, a, b);
        zf = a == b;
        c.r[ESI] += step;
        c.r[EDI] += step;
        break;
      case 2:
        if (!Wr<S>(c, c.r[EDI], RegGet<S>(c, EAX))) MEMFAULT(c.r[EDI]);
        c.r[EDI] += step;
        break;
      case 3:
        if (!Rd<S>(c, c.r[ESI], &a)) MEMFAULT(c.r[ESI]);
        RegSet<S>(c, EAX, a);
        c.r[ESI] += step;
        break;
      default:
        if (!Rd<S>(c, c.r[EDI], &b)) MEMFAULT(c.r[EDI]);
        Alu<A_CMP, S>(c, RegGet<S>(c, EAX), b);
        zf = RegGet<S>(c, EAX) == b;
        c.r[EDI] += step;
        break;
    }
    if (!rep) break;
    --c.r[ECX];
    if (in->op == 1 || in->op == 4) {
      // CMPS and SCAS also stop on the comparison: 0xF3 goes on while equal, 0xF2 while different.
      // ECX has already counted the element that ended the loop.
      if (in->rep == 0xF3 && !zf) break;
      if (in->rep == 0xF2 && zf) break;
    }
  }
  NEXT;
}

// ---------------------------------------------------------------- MMX

template <typename T, int N>
struct Lanes {
  T v[N];
};
template <typename T>
inline Lanes<T, 8 / sizeof(T)> Split(uint64_t x) {
  Lanes<T, 8 / sizeof(T)> l;
  std::memcpy(l.v, &x, 8);
  return l;
}
template <typename T, int N>
inline uint64_t Join(const Lanes<T, N>& l) {
  uint64_t x;
  std::memcpy(&x, l.v, 8);
  return x;
}
template <typename T, typename F>
inline uint64_t Lanewise(uint64_t a, uint64_t b, F f) {
  auto x = Split<T>(a), y = Split<T>(b);
  // Lanes are computed separately and cut back to T, so nothing carries into a neighbour: a byte
  // sum 0xFF + 1 leaves 0x00 in its own lane.
  for (size_t i = 0; i < 8 / sizeof(T); ++i) x.v[i] = T(f(x.v[i], y.v[i]));
  return Join(x);
}
template <typename T>
inline T Saturate(int64_t v) {
  // The limits are those of T: 300 becomes 255 and -5 becomes 0 for uint8_t, while 300 becomes 127
  // for int8_t. The shifts suit lanes of at most four bytes.
  constexpr int64_t lo = std::is_signed_v<T> ? -(int64_t(1) << (sizeof(T) * 8 - 1)) : 0;
  constexpr int64_t hi = std::is_signed_v<T> ? (int64_t(1) << (sizeof(T) * 8 - 1)) - 1
                                             : (int64_t(1) << (sizeof(T) * 8)) - 1;
  return T(v < lo ? lo : v > hi ? hi : v);
}
template <typename Wide, typename Narrow>
inline uint64_t Pack(uint64_t a, uint64_t b) {
  auto x = Split<Wide>(a), y = Split<Wide>(b);
  constexpr int n = 8 / sizeof(Wide);
  Lanes<Narrow, 2 * n> out;
  for (int i = 0; i < n; ++i) {
    // Lanes of a fill the low half of the result and lanes of b the high half, clamped instead of
    // cut.
    out.v[i] = Saturate<Narrow>(x.v[i]);
    out.v[n + i] = Saturate<Narrow>(y.v[i]);
  }
  return Join(out);
}
template <typename T>
inline uint64_t Unpack(uint64_t a, uint64_t b, bool high) {
  auto x = Split<T>(a), y = Split<T>(b);
  constexpr int n = 8 / sizeof(T);
  Lanes<T, n> out;
  for (int i = 0; i < n / 2; ++i) {
    // Alternates lanes of a and b, a first. For 16-bit lanes the low form gives a0, b0, a1, b1 and
    // the high form a2, b2, a3, b3.
    out.v[2 * i] = x.v[(high ? n / 2 : 0) + i];
    out.v[2 * i + 1] = y.v[(high ? n / 2 : 0) + i];
  }
  return Join(out);
}
template <typename T>
inline uint64_t ShiftLanes(uint64_t a, uint64_t count, int kind) {  // 0 srl, 1 sra, 2 sll
  constexpr uint64_t bits = sizeof(T) * 8;
  using U = std::make_unsigned_t<T>;
  using I = std::make_signed_t<T>;
  auto x = Split<U>(a);
  for (size_t i = 0; i < 8 / sizeof(T); ++i) {
    if (kind == 1) {
      // An oversized arithmetic count is capped so that the lane fills with its sign: 16-bit
      // 0x8000 by 40 gives 0xFFFF. Logical shifts give 0 instead. Either way the host shift stays
      // below the lane width.
      uint64_t k = count >= bits ? bits - 1 : count;
      x.v[i] = U(I(x.v[i]) >> k);
    } else if (count >= bits) {
      x.v[i] = 0;
    } else {
      x.v[i] = kind == 0 ? U(x.v[i] >> count) : U(x.v[i] << count);
    }
  }
  return Join(x);
}

uint64_t MmxCompute(int opcode, uint64_t a, uint64_t b, bool* ok);

// MMX arithmetic: op is the second opcode byte, rm the source register.
X86_INLINE const Insn* MmxOp(Cpu& c, const Insn* in) {
  uint64_t src;
  if (in->isMem) {
    uint32_t ea = EffAddr(c, in);
    // These opcodes use just the low half of the source, so four bytes are read; reading eight
    // could fault on memory the instruction does not need.
    bool low32 = in->op >= 0x60 && in->op <= 0x62;
    if (low32) {
      uint32_t v;
      if (!Rd<4>(c, ea, &v)) MEMFAULT(ea);
      src = v;
    } else if (!c.Load64(ea, &src)) {
      MEMFAULT(ea);
    }
  } else {
    src = c.mm[in->rm & 7];
  }
  bool ok = true;
  uint64_t r = MmxCompute(in->op, c.mm[in->reg & 7], src, &ok);
  // An opcode that MmxCompute rejects faults before the destination register is written.
  if (!ok) return c.RaiseFault(Fault::InvalidOpcode, in);
  c.mm[in->reg & 7] = r;
  NEXT;
}
// Shift by immediate (0F 71..73): op = 0x71..0x73, reg field = 2/4/6.
X86_INLINE const Insn* MmxShiftImm(Cpu& c, const Insn* in) {
  uint64_t& d = c.mm[in->rm & 7];
  uint64_t n = in->imm & 0xFF;
  int kind = in->reg == 2 ? 0 : in->reg == 4 ? 1 : 2;
  if (in->op == 0x71) d = ShiftLanes<uint16_t>(d, n, kind);
  else if (in->op == 0x72) d = ShiftLanes<uint32_t>(d, n, kind);
  else d = ShiftLanes<uint64_t>(d, n, kind);
  NEXT;
}
// op: 0 MOVD mm, r/m32; 1 MOVD r/m32, mm; 2 MOVQ mm, mm/m64; 3 MOVQ mm/m64, mm
X86_INLINE const Insn* MmxMove(Cpu& c, const Insn* in) {
  uint32_t ea = in->isMem ? EffAddr(c, in) : 0;
  switch (in->op) {
    case 0: {
      uint32_t v;
      if (in->isMem) { if (!Rd<4>(c, ea, &v)) MEMFAULT(ea); }
      else v = c.r[in->rm];
      // Assigning a 32-bit value clears the upper half of the MMX register.
      c.mm[in->reg & 7] = v;
      break;
    }
    case 1: {
      uint32_t v = uint32_t(c.mm[in->reg & 7]);
      if (in->isMem) { if (!Wr<4>(c, ea, v)) MEMFAULT(ea); }
      else c.r[in->rm] = v;
      break;
    }
    case 2: {
      uint64_t v;
      if (in->isMem) { if (!c.Load64(ea, &v)) MEMFAULT(ea); }
      else v = c.mm[in->rm & 7];
      c.mm[in->reg & 7] = v;
      break;
    }
    default: {
      uint64_t v = c.mm[in->reg & 7];
      if (in->isMem) { if (!c.Store64(ea, v)) MEMFAULT(ea); }
      else c.mm[in->rm & 7] = v;
      break;
    }
  }
  NEXT;
}

}  // namespace x86::ops
