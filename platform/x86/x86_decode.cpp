// Decoder of the script CPU: turns the bytes at a guest address into one
// instruction record with its handler. Runs once per instruction start.
#include <type_traits>

#include "platform/x86/x86_ops.h"

namespace x86 {

namespace ops {

// Computes one MMX operation on two 64-bit operands, where opcode is the byte after 0x0F and a is
// the destination's old value. An opcode without a case clears *ok and hands a back. Success never
// writes *ok, so the caller has to set it to true first. DecodeTwoByte keeps its own list of these
// opcodes, and the two must agree.
uint64_t MmxCompute(int opcode, uint64_t a, uint64_t b, bool* ok) {
  using i8 = int8_t; using u8 = uint8_t; using i16 = int16_t; using u16 = uint16_t;
  using i32 = int32_t; using u32 = uint32_t;
  switch (opcode) {
    case 0x60: return Unpack<u8>(a, b, false);
    case 0x61: return Unpack<u16>(a, b, false);
    case 0x62: return Unpack<u32>(a, b, false);
    case 0x63: return Pack<i16, i8>(a, b);
    // A comparison fills the whole lane: -1 becomes all one bits, so the result can serve as a
    // mask for the AND and ANDN cases below.
    case 0x64: return Lanewise<i8>(a, b, [](i8 x, i8 y) { return x > y ? -1 : 0; });
    case 0x65: return Lanewise<i16>(a, b, [](i16 x, i16 y) { return x > y ? -1 : 0; });
    case 0x66: return Lanewise<i32>(a, b, [](i32 x, i32 y) { return x > y ? -1 : 0; });
    case 0x67: return Pack<i16, u8>(a, b);
    case 0x68: return Unpack<u8>(a, b, true);
    case 0x69: return Unpack<u16>(a, b, true);
    case 0x6A: return Unpack<u32>(a, b, true);
    case 0x6B: return Pack<i32, i16>(a, b);
    case 0x74: return Lanewise<u8>(a, b, [](u8 x, u8 y) { return x == y ? 0xFF : 0; });
    case 0x75: return Lanewise<u16>(a, b, [](u16 x, u16 y) { return x == y ? 0xFFFF : 0; });
    case 0x76: return Lanewise<u32>(a, b, [](u32 x, u32 y) { return x == y ? 0xFFFFFFFFu : 0u; });
    // The last argument picks the shift: 0 is logical right, 1 arithmetic right, 2 left.
    // Arithmetic right has no 64-bit case, which is why DecodeTwoByte refuses that form for
    // immediates too.
    case 0xD1: return ShiftLanes<u16>(a, b, 0);
    case 0xD2: return ShiftLanes<u32>(a, b, 0);
    case 0xD3: return ShiftLanes<uint64_t>(a, b, 0);
    case 0xD5: return Lanewise<i16>(a, b, [](i16 x, i16 y) { return i16(int32_t(x) * y); });
    // The difference is taken in int so that it can go negative before clamping: 3 - 5 gives -2
    // and ends as 0, where the plain subtraction of case 0xF8 gives 254.
    case 0xD8: return Lanewise<u8>(a, b, [](u8 x, u8 y) { return Saturate<u8>(int(x) - y); });
    case 0xD9: return Lanewise<u16>(a, b, [](u16 x, u16 y) { return Saturate<u16>(int(x) - y); });
    case 0xDB: return a & b;
    case 0xDC: return Lanewise<u8>(a, b, [](u8 x, u8 y) { return Saturate<u8>(int(x) + y); });
    case 0xDD: return Lanewise<u16>(a, b, [](u16 x, u16 y) { return Saturate<u16>(int(x) + y); });
    // The inverted operand is the destination, not the source, so swapping a and b here would
    // change the result.
    case 0xDF: return ~a & b;
    case 0xE1: return ShiftLanes<u16>(a, b, 1);
    case 0xE2: return ShiftLanes<u32>(a, b, 1);
    // Keeps the high half of the signed 32-bit product, while case 0xD5 keeps the low half: 0x4000
    // * 4 is 0x10000, so this gives 1 and 0xD5 gives 0.
    case 0xE5: return Lanewise<i16>(a, b, [](i16 x, i16 y) { return i16((int32_t(x) * y) >> 16); });
    case 0xE8: return Lanewise<i8>(a, b, [](i8 x, i8 y) { return Saturate<i8>(int(x) - y); });
    case 0xE9: return Lanewise<i16>(a, b, [](i16 x, i16 y) { return Saturate<i16>(int(x) - y); });
    case 0xEB: return a | b;
    case 0xEC: return Lanewise<i8>(a, b, [](i8 x, i8 y) { return Saturate<i8>(int(x) + y); });
    case 0xED: return Lanewise<i16>(a, b, [](i16 x, i16 y) { return Saturate<i16>(int(x) + y); });
    case 0xEF: return a ^ b;
    case 0xF1: return ShiftLanes<u16>(a, b, 2);
    case 0xF2: return ShiftLanes<u32>(a, b, 2);
    case 0xF3: return ShiftLanes<uint64_t>(a, b, 2);
    // Multiplies signed words and adds neighbouring products into two dwords. The sum is unsigned
    // because four operands of -32768 give 0x40000000 + 0x40000000 = 0x80000000, which would
    // overflow a signed int.
    case 0xF5: {
      auto x = Split<i16>(a), y = Split<i16>(b);
      Lanes<u32, 2> out;
      for (int i = 0; i < 2; ++i)
        out.v[i] = u32(int32_t(x.v[2 * i]) * y.v[2 * i]) + u32(int32_t(x.v[2 * i + 1]) * y.v[2 * i + 1]);
      return Join(out);
    }
    case 0xF8: return Lanewise<u8>(a, b, [](u8 x, u8 y) { return u8(x - y); });
    case 0xF9: return Lanewise<u16>(a, b, [](u16 x, u16 y) { return u16(x - y); });
    case 0xFA: return Lanewise<u32>(a, b, [](u32 x, u32 y) { return u32(x - y); });
    case 0xFC: return Lanewise<u8>(a, b, [](u8 x, u8 y) { return u8(x + y); });
    case 0xFD: return Lanewise<u16>(a, b, [](u16 x, u16 y) { return u16(x + y); });
    case 0xFE: return Lanewise<u32>(a, b, [](u32 x, u32 y) { return u32(x + y); });
    default: *ok = false; return a;
  }
}

}  // namespace ops

namespace {

using namespace ops;

// Handler tables by size index (0: 8-bit, 1: 16-bit, 2: 32-bit).
int SizeIndex(int size) { return size == 1 ? 0 : size == 2 ? 1 : 2; }

#define ALU_ROW(F, OP) {&F<OP, 1>, &F<OP, 2>, &F<OP, 4>}
// The first eight rows follow the operation number that x86 puts in bits 3 to 5 of the opcode, and
// in the ModRM reg field for 0x80 to 0x83, so both index the table directly. Reordering them would
// decode the wrong operation. The TEST row has no such number and is reached through A_TEST.
#define ALU_TABLE(F)                                                               \
  {ALU_ROW(F, A_ADD), ALU_ROW(F, A_OR), ALU_ROW(F, A_ADC), ALU_ROW(F, A_SBB),      \
   ALU_ROW(F, A_AND), ALU_ROW(F, A_SUB), ALU_ROW(F, A_XOR), ALU_ROW(F, A_CMP),     \
   ALU_ROW(F, A_TEST)}
// EG handlers write the r/m operand, GE handlers write the reg operand and EI handlers take an
// immediate. The _R or _M suffix says whether r/m is a register or memory, so that question is
// settled at decode time.
const Handler kAluEG_R[9][3] = ALU_TABLE(AluEG_R);
const Handler kAluEG_M[9][3] = ALU_TABLE(AluEG_M);
const Handler kAluGE_R[9][3] = ALU_TABLE(AluGE_R);
const Handler kAluGE_M[9][3] = ALU_TABLE(AluGE_M);
const Handler kAluEI_R[9][3] = ALU_TABLE(AluEI_R);
const Handler kAluEI_M[9][3] = ALU_TABLE(AluEI_M);
#define SIZED(F) {&F<1>, &F<2>, &F<4>}
const Handler kMovEG_R[3] = SIZED(MovEG_R);
const Handler kMovEG_M[3] = SIZED(MovEG_M);
const Handler kMovGE_M[3] = SIZED(MovGE_M);
const Handler kMovEI_R[3] = SIZED(MovEI_R);
const Handler kMovEI_M[3] = SIZED(MovEI_M);
const Handler kGroup3[3] = SIZED(Group3);
const Handler kShift[3] = SIZED(Shift);
const Handler kXchg[3] = SIZED(Xchg);
const Handler kCmpxchg[3] = SIZED(Cmpxchg);
const Handler kXadd[3] = SIZED(Xadd);
const Handler kStringOp[3] = SIZED(StringOp);
const Handler kInc_R[3] = {&IncDec_R<false, 1>, &IncDec_R<false, 2>, &IncDec_R<false, 4>};
const Handler kDec_R[3] = {&IncDec_R<true, 1>, &IncDec_R<true, 2>, &IncDec_R<true, 4>};
const Handler kInc_M[3] = {&IncDec_M<false, 1>, &IncDec_M<false, 2>, &IncDec_M<false, 4>};
const Handler kDec_M[3] = {&IncDec_M<true, 1>, &IncDec_M<true, 2>, &IncDec_M<true, 4>};

// Indexed by the condition in the low four opcode bits. Only short jumps use these; near jumps
// share JccAny, which goes with the condition in in->op.
const Handler kJcc[16] = {Jcc<0>, Jcc<1>, Jcc<2>,  Jcc<3>,  Jcc<4>,  Jcc<5>,  Jcc<6>,  Jcc<7>,
                          Jcc<8>, Jcc<9>, Jcc<10>, Jcc<11>, Jcc<12>, Jcc<13>, Jcc<14>, Jcc<15>};

// Reads instruction bytes from committed guest memory.
struct Fetcher {
  uint32_t start;
  // Bytes consumed so far, prefixes included. Once the last operand byte is read this is the
  // instruction's length, which the branch targets rely on.
  uint32_t pos = 0;
  // One byte more than the 15 an instruction may have, so that DecodeInsn can tell a too long
  // instruction from one cut off by uncommitted memory.
  uint8_t bytes[16];
  uint32_t avail = 0;
  bool short_ = false;

  // Copies the bytes up front and stops at the first uncommitted one. The page state is looked up
  // for each byte because an instruction may cross into another page.
  explicit Fetcher(uint32_t addr) : start(addr) {
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t a = addr + i;
      if (!g_pageState[a >> kPageShift]) break;
      bytes[i] = g_guestBase[a];
      avail = i + 1;
    }
  }
  // Reading past the available bytes yields 0 and sets short_, which stays set. Decoding code can
  // therefore read on without checks, as DecodeInsn drops the handler it chose when short_ is set.
  uint8_t U8() {
    if (pos >= avail) {
      short_ = true;
      return 0;
    }
    return bytes[pos++];
  }
  // The low byte is read in its own statement because C++ leaves the order of the operands of |
  // open, and both calls advance pos.
  uint32_t U16() { uint32_t lo = U8(); return lo | (uint32_t(U8()) << 8); }
  uint32_t U32() { uint32_t lo = U16(); return lo | (U16() << 16); }
  uint32_t Imm(int size) { return size == 1 ? U8() : size == 2 ? U16() : U32(); }
  // Sign-extends to 32 bits: 0xFE becomes 0xFFFFFFFE.
  uint32_t SImm8() { return uint32_t(int32_t(int8_t(U8()))); }
};

// Reads the ModRM byte with any SIB byte and displacement, and must run before an immediate is
// read, since those bytes come first. For example 44 24 08 has mod 1 and rm 4, so a SIB byte
// follows; its index 4 means none and its base is 4, giving ESP + 8.
void ModRM(Fetcher& f, Insn* in) {
  uint8_t m = f.U8();
  int mod = m >> 6, reg = (m >> 3) & 7, rm = m & 7;
  in->reg = uint8_t(reg);
  // Register number 8 is the constant zero in Cpu::r, so an address can be summed without testing
  // for an absent base or index.
  in->base = 8;
  in->index = 8;
  in->scale = 0;
  in->disp = 0;
  if (mod == 3) {
    in->isMem = 0;
    in->rm = uint8_t(rm);
    return;
  }
  in->isMem = 1;
  in->rm = 0;
  if (rm == 4) {
    uint8_t sib = f.U8();
    int ss = sib >> 6, idx = (sib >> 3) & 7, base = sib & 7;
    if (idx != 4) {
      in->index = uint8_t(idx);
      in->scale = uint8_t(ss);
    }
    // Base 5 with mod 0 means a 32-bit displacement and no base. EBP as a base therefore needs mod
    // 1 or 2, if only with a zero displacement.
    if (base == 5 && mod == 0) {
      in->disp = f.U32();
    } else {
      in->base = uint8_t(base);
    }
  } else if (rm == 5 && mod == 0) {
    in->disp = f.U32();
    return;
  } else {
    in->base = uint8_t(rm);
  }
  if (mod == 1) in->disp = f.SImm8();
  else if (mod == 2) in->disp = f.U32();
}

// Branch target bookkeeping: a target on the same page is remembered as its
// record once reached.
void SetTarget(Insn* in, uint32_t target) {
  in->target = target;
  // Compares with the page of the instruction's first byte, so in->addr has to be set before any
  // decoding starts.
  in->samePage = (target >> kPageShift) == (in->addr >> kPageShift);
}

// Decodes what follows a 0x0F byte. Operand bytes are read even for forms that are then refused,
// so that an instruction running into uncommitted memory is still reported by DecodeInsn as a
// fetch fault.
Handler DecodeTwoByte(Fetcher& f, Insn* in, int osize, bool opsize66) {
  uint8_t op = f.U8();
  // 66, F2 and F3 select SSE forms of the MMX opcodes, which this CPU lacks.
  const bool sse = opsize66 || in->rep != 0;
  int si = SizeIndex(osize);
  if (op >= 0x80 && op <= 0x8F) {  // Jcc rel16/32
    int32_t rel = osize == 2 ? int32_t(int16_t(f.U16())) : int32_t(f.U32());
    in->op = op & 15;
    in->len = uint8_t(f.pos);
    // Relative to the end of the instruction, so the offset has to be read first. At 0x1000, 0F 84
    // 10 00 00 00 leaves pos at 6 and jumps to 0x1016.
    uint32_t target = in->addr + f.pos + uint32_t(rel);
    // A 16-bit operand size cuts the new EIP to 16 bits.
    if (osize == 2) target &= 0xFFFF;
    SetTarget(in, target);
    return JccAny;
  }
  if (op >= 0x90 && op <= 0x9F) {
    ModRM(f, in);
    in->op = op & 15;
    static const Handler kSet[16] = {Setcc<0>, Setcc<1>, Setcc<2>,  Setcc<3>,  Setcc<4>,  Setcc<5>,
                                     Setcc<6>, Setcc<7>, Setcc<8>,  Setcc<9>,  Setcc<10>, Setcc<11>,
                                     Setcc<12>, Setcc<13>, Setcc<14>, Setcc<15>};
    return kSet[op & 15];
  }
  if (op >= 0x40 && op <= 0x4F) {
    ModRM(f, in);
    in->op = op & 15;
    static const Handler kCmov[2] = {Cmovcc<2>, Cmovcc<4>};
    return kCmov[osize == 2 ? 0 : 1];
  }
  if (op >= 0xC8 && op <= 0xCF) {
    in->rm = op & 7;
    return opsize66 ? Handler(FaultInvalid) : Handler(Bswap);
  }
  // Must list exactly the opcodes MmxCompute has a case for. The gaps belong to moves, immediate
  // shifts and EMMS, which the switch below handles, or to opcodes that end as invalid.
  bool mmx = (op >= 0x60 && op <= 0x6B) || (op >= 0x74 && op <= 0x76) || op == 0xD1 ||
             op == 0xD2 || op == 0xD3 || op == 0xD5 || op == 0xD8 || op == 0xD9 ||
             (op >= 0xDB && op <= 0xDD) || op == 0xDF || op == 0xE1 || op == 0xE2 ||
             op == 0xE5 || op == 0xE8 || op == 0xE9 || (op >= 0xEB && op <= 0xED) ||
             op == 0xEF || (op >= 0xF1 && op <= 0xF3) || op == 0xF5 ||
             (op >= 0xF8 && op <= 0xFA) || (op >= 0xFC && op <= 0xFE);
  if (mmx) {
    ModRM(f, in);
    in->op = op;
    return sse ? Handler(FaultInvalid) : Handler(MmxOp);
  }
  switch (op) {
    case 0x6E: case 0x7E: case 0x6F: case 0x7F:
      ModRM(f, in);
      in->op = op == 0x6E ? 0 : op == 0x7E ? 1 : op == 0x6F ? 2 : 3;
      return sse ? Handler(FaultInvalid) : Handler(MmxMove);
    case 0x71: case 0x72: case 0x73:
      ModRM(f, in);
      in->op = op;
      in->imm = f.U8();
      if (sse || in->isMem) return FaultInvalid;
      // The reg field selects the shift: 2 is logical right, 4 arithmetic right, 6 left. 0x73
      // works on the whole quadword, which has no arithmetic form, so 4 is refused there.
      if (in->reg != 2 && in->reg != 6 && !(in->reg == 4 && op != 0x73)) return FaultInvalid;
      return MmxShiftImm;
    // It only resets x87 register tags, and x87 opcodes are not decoded here.
    case 0x77: return Nop;  // EMMS
    // The multi-byte NOP still carries an operand, which must be consumed to get the length right:
    // 0F 1F 44 00 00 is five bytes. The address is never accessed.
    case 0x1F: ModRM(f, in); return Nop;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: {
      ModRM(f, in);
      in->op = op == 0xA3 ? 0 : op == 0xAB ? 1 : op == 0xB3 ? 2 : 3;
      static const Handler kBt[2] = {BitTest<2>, BitTest<4>};
      return kBt[osize == 2 ? 0 : 1];
    }
    case 0xBA: {
      ModRM(f, in);
      in->imm = f.U8();
      if (in->reg < 4) return FaultInvalid;
      // The low two bits number the operation as in the register forms above (BT, BTS, BTR, BTC),
      // and bit 2 marks an immediate bit number. So /5 gives 5, BTS with an immediate.
      in->op = uint8_t(4 | (in->reg - 4));
      static const Handler kBt[2] = {BitTest<2>, BitTest<4>};
      return kBt[osize == 2 ? 0 : 1];
    }
    case 0xBC: case 0xBD: {
      ModRM(f, in);
      in->op = op - 0xBC;
      static const Handler kBs[2] = {BitScan<2>, BitScan<4>};
      return kBs[osize == 2 ? 0 : 1];
    }
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
      ModRM(f, in);
      // Bit 0 set means SHRD instead of SHLD; bit 1 set means the count comes from CL, in which
      // case no immediate byte follows.
      in->op = uint8_t((op >= 0xAC ? 1 : 0) | ((op & 1) ? 2 : 0));
      if (!(op & 1)) in->imm = f.U8();
      static const Handler kSd[2] = {ShiftD<2>, ShiftD<4>};
      return kSd[osize == 2 ? 0 : 1];
    }
    case 0xAF: {
      ModRM(f, in);
      in->op = 0;
      static const Handler kIm[2] = {ImulG<2>, ImulG<4>};
      return kIm[osize == 2 ? 0 : 1];
    }
    case 0xB0: case 0xB1:
      ModRM(f, in);
      return kCmpxchg[op == 0xB0 ? 0 : si];
    case 0xC0: case 0xC1:
      ModRM(f, in);
      return kXadd[op == 0xC0 ? 0 : si];
    case 0xB6: case 0xB7: case 0xBE: case 0xBF: {
      ModRM(f, in);
      bool sign = op >= 0xBE, word = op & 1;
      // The template arguments are destination size, source size and sign extension. With a 16-bit
      // destination the word forms have nothing to extend.
      if (osize == 2) {
        if (word) return sign ? Handler(MovX<2, 2, true>) : Handler(MovX<2, 2, false>);
        return sign ? Handler(MovX<2, 1, true>) : Handler(MovX<2, 1, false>);
      }
      if (word) return sign ? Handler(MovX<4, 2, true>) : Handler(MovX<4, 2, false>);
      return sign ? Handler(MovX<4, 1, true>) : Handler(MovX<4, 1, false>);
    }
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x06: case 0x08: case 0x09:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x30: case 0x31: case 0x32:
    case 0x33: case 0x34: case 0x35: case 0xA0: case 0xA1: case 0xA2: case 0xA8:
    case 0xA9: case 0xAA:
      return FaultPrivileged;
    default:
      return FaultInvalid;
  }
}

// Decodes one instruction from its first prefix to its last immediate and returns the handler. It
// leaves fn, go and the final len to DecodeInsn. FuseWithJcc uses it as well, to look at the
// following instruction, so it must not depend on anything but f and in.
Handler DecodeOne(Fetcher& f, Insn* in) {
  int osize = 4;
  bool opsize66 = false;
  in->rep = 0;
  in->addr16 = 0;
  in->base = 8;
  in->index = 8;
  uint8_t op;
  // Prefixes may come in any order; of several F2 and F3 bytes the last one counts. LOCK and the
  // ES, CS, SS and DS overrides are skipped without effect, but FS and GS overrides fault.
  for (;;) {
    op = f.U8();
    if (f.short_) return FaultFetch;
    if (op == 0x66) { osize = 2; opsize66 = true; }
    else if (op == 0x67) in->addr16 = 1;
    else if (op == 0xF2 || op == 0xF3) in->rep = op;
    else if (op == 0xF0 || op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E) {}
    else if (op == 0x64 || op == 0x65) return FaultPrivileged;
    else break;
    // Fifteen prefix bytes leave no room for an opcode within the length limit.
    if (f.pos >= 15) return FaultInvalid;
  }
  in->size = uint8_t(osize);
  // 16-bit addressing is only understood by the CX-counting branches.
  if (in->addr16 && !(op >= 0xE0 && op <= 0xE3)) return FaultInvalid;
  const int si = SizeIndex(osize);

  // Opcode 0x2B, for example, gives alu 5 (SUB) and form 3: operand-sized, with reg as the
  // destination. Low bits 6 and 7 are left out because they hold segment pushes, prefixes, BCD
  // adjustments and the 0x0F escape.
  if (op < 0x40 && (op & 7) < 6) {  // ALU block
    int alu = op >> 3, form = op & 7;
    int size = (form & 1) ? osize : 1;
    int s = SizeIndex(size);
    if (form < 4) {
      ModRM(f, in);
      bool toReg = form & 2;
      if (toReg) return in->isMem ? kAluGE_M[alu][s] : kAluGE_R[alu][s];
      return in->isMem ? kAluEG_M[alu][s] : kAluEG_R[alu][s];
    }
    // Forms 4 and 5 work on AL, AX or EAX, expressed as register 0 so that the ordinary immediate
    // handlers serve them.
    in->isMem = 0;
    in->rm = 0;
    in->imm = f.Imm(size);
    return kAluEI_R[alu][s];
  }
  switch (op) {
    case 0x27: in->op = 0; return Bcd;
    case 0x2F: in->op = 1; return Bcd;
    case 0x37: in->op = 2; return Bcd;
    case 0x3F: in->op = 3; return Bcd;
    case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F:
      return FaultPrivileged;
    case 0x0F: return DecodeTwoByte(f, in, osize, opsize66);
    default: break;
  }
  if (op >= 0x40 && op <= 0x4F) {
    in->rm = op & 7;
    return op < 0x48 ? kInc_R[si] : kDec_R[si];
  }
  if (op >= 0x50 && op <= 0x57) {
    in->rm = op & 7;
    return osize == 2 ? Handler(PushR<2>) : Handler(PushR<4>);
  }
  if (op >= 0x58 && op <= 0x5F) {
    in->rm = op & 7;
    return osize == 2 ? Handler(PopR<2>) : Handler(PopR<4>);
  }
  if (op >= 0x70 && op <= 0x7F) {
    int32_t rel = int8_t(f.U8());
    // The handler already has its condition built in, but FuseWithJcc reads op to recognise a
    // short Jcc and to pick the fused handler.
    in->op = op & 15;
    uint32_t target = in->addr + f.pos + uint32_t(rel);
    SetTarget(in, target);
    return kJcc[op & 15];
  }
  // Exchanges with EAX. The range starts at 0x91 because 0x90 would exchange EAX with itself and
  // is decoded as a NOP below.
  if (op >= 0x91 && op <= 0x97) {
    in->isMem = 0;
    in->rm = op & 7;
    in->reg = 0;
    return kXchg[si];
  }
  if (op >= 0xB0 && op <= 0xB7) {
    in->rm = op & 7;
    in->imm = f.U8();
    return kMovEI_R[0];
  }
  if (op >= 0xB8 && op <= 0xBF) {
    in->rm = op & 7;
    in->imm = f.Imm(osize);
    return kMovEI_R[si];
  }
  switch (op) {
    case 0x60: return osize == 2 ? Handler(PushA<2>) : Handler(PushA<4>);
    case 0x61: return osize == 2 ? Handler(PopA<2>) : Handler(PopA<4>);
    case 0x62: case 0x63: ModRM(f, in); return FaultPrivileged;  // BOUND, ARPL
    case 0x68: in->imm = f.Imm(osize); return osize == 2 ? Handler(PushI<2>) : Handler(PushI<4>);
    case 0x6A: in->imm = f.SImm8(); return osize == 2 ? Handler(PushI<2>) : Handler(PushI<4>);
    case 0x69: case 0x6B: {
      ModRM(f, in);
      in->op = 1;
      in->imm = op == 0x6B ? f.SImm8() : f.Imm(osize);
      return osize == 2 ? Handler(ImulG<2>) : Handler(ImulG<4>);
    }
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return FaultPrivileged;
    case 0x80: case 0x81: case 0x82: case 0x83: {
      ModRM(f, in);
      int size = (op == 0x81 || op == 0x83) ? osize : 1;
      // 0x83 widens a signed byte to the operand size: 83 C4 F0 has reg 0 and rm 4 and adds
      // 0xFFFFFFF0 to ESP, lowering it by 16.
      in->imm = op == 0x83 ? f.SImm8() : f.Imm(size);
      int s = SizeIndex(size);
      return in->isMem ? kAluEI_M[in->reg][s] : kAluEI_R[in->reg][s];
    }
    case 0x84: case 0x85: {
      ModRM(f, in);
      int s = op == 0x84 ? 0 : si;
      return in->isMem ? kAluEG_M[A_TEST][s] : kAluEG_R[A_TEST][s];
    }
    case 0xA8: case 0xA9:
      in->isMem = 0;
      in->rm = 0;
      in->imm = f.Imm(op == 0xA8 ? 1 : osize);
      return kAluEI_R[A_TEST][op == 0xA8 ? 0 : si];
    case 0x86: case 0x87: ModRM(f, in); return kXchg[op == 0x86 ? 0 : si];
    case 0x88: case 0x89: {
      ModRM(f, in);
      int s = op == 0x88 ? 0 : si;
      return in->isMem ? kMovEG_M[s] : kMovEG_R[s];
    }
    case 0x8A: case 0x8B: {
      ModRM(f, in);
      int s = op == 0x8A ? 0 : si;
      if (in->isMem) return kMovGE_M[s];
      // Register to register: the same handler as the other direction.
      std::swap(in->reg, in->rm);
      return kMovEG_R[s];
    }
    case 0x8C: case 0x8E: ModRM(f, in); return FaultPrivileged;
    case 0x8D:
      ModRM(f, in);
      if (!in->isMem) return FaultInvalid;
      return osize == 2 ? Handler(Lea<2>) : Handler(Lea<4>);
    case 0x8F:
      ModRM(f, in);
      if (in->reg != 0) return FaultInvalid;
      // ModRM has left the register number in rm, the same field the one-byte 0x58 to 0x5F forms
      // fill, so their handler can be reused.
      if (!in->isMem) return osize == 2 ? Handler(PopR<2>) : Handler(PopR<4>);
      return osize == 2 ? Handler(PopM<2>) : Handler(PopM<4>);
    case 0x90: return Nop;
    case 0x98: in->op = 0; return osize == 2 ? Handler(Convert<2>) : Handler(Convert<4>);
    case 0x99: in->op = 1; return osize == 2 ? Handler(Convert<2>) : Handler(Convert<4>);
    case 0x9A: case 0xEA: return FaultPrivileged;
    case 0x9B: return Nop;
    case 0x9C: return osize == 2 ? Handler(PushF<2>) : Handler(PushF<4>);
    case 0x9D: return osize == 2 ? Handler(PopF<2>) : Handler(PopF<4>);
    case 0x9E: in->op = 6; return FlagOpH;
    case 0x9F: in->op = 5; return FlagOpH;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: {
      // These forms carry a bare 32-bit address and no ModRM byte. The fields are filled as ModRM
      // would for an absolute address, with register 0 as the other operand, so the normal MOV
      // handlers apply.
      in->isMem = 1;
      in->base = 8;
      in->index = 8;
      in->scale = 0;
      in->disp = f.U32();
      in->reg = 0;
      int s = (op & 1) ? si : 0;
      return op < 0xA2 ? kMovGE_M[s] : kMovEG_M[s];
    }
    // The selector for StringOp runs MOVS, CMPS, STOS, LODS, SCAS from 0 to 4. A repeat prefix is
    // already in in->rep.
    case 0xA4: case 0xA5: in->op = 0; return kStringOp[op == 0xA4 ? 0 : si];
    case 0xA6: case 0xA7: in->op = 1; return kStringOp[op == 0xA6 ? 0 : si];
    case 0xAA: case 0xAB: in->op = 2; return kStringOp[op == 0xAA ? 0 : si];
    case 0xAC: case 0xAD: in->op = 3; return kStringOp[op == 0xAC ? 0 : si];
    case 0xAE: case 0xAF: in->op = 4; return kStringOp[op == 0xAE ? 0 : si];
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
      ModRM(f, in);
      if (in->reg == 6) in->reg = 4;  // SAL is SHL
      // Tells Shift where the count comes from: 0 is a count of one, 1 is CL, 2 is the immediate
      // byte.
      in->op = op <= 0xC1 ? 2 : op <= 0xD1 ? 0 : 1;
      if (op <= 0xC1) in->imm = f.U8();
      return kShift[(op & 1) ? si : 0];
    }
    case 0xC2: in->imm = f.U16(); return osize == 2 ? Handler(Ret<2>) : Handler(Ret<4>);
    case 0xC3: in->imm = 0; return osize == 2 ? Handler(Ret<2>) : Handler(Ret<4>);
    case 0xC4: case 0xC5: ModRM(f, in); return FaultPrivileged;
    case 0xC6: case 0xC7: {
      ModRM(f, in);
      int size = op == 0xC6 ? 1 : osize;
      in->imm = f.Imm(size);
      if (in->reg != 0) return FaultInvalid;
      int s = SizeIndex(size);
      return in->isMem ? kMovEI_M[s] : kMovEI_R[s];
    }
    case 0xC8:
      in->imm = f.U16();
      // ENTER has two immediates, so the nesting level travels in disp while imm holds the frame
      // size.
      in->disp = f.U8();
      return opsize66 ? Handler(FaultInvalid) : Handler(Enter);
    case 0xC9: return osize == 2 ? Handler(Leave<2>) : Handler(Leave<4>);
    case 0xCA: case 0xCB: case 0xCC: case 0xCF: case 0xF4: case 0xFA: case 0xFB:
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: case 0xEC: case 0xED: case 0xEE:
    case 0xEF: case 0xF1:
      return FaultPrivileged;
    case 0xCD: f.U8(); return FaultPrivileged;
    case 0xCE: return Into;
    case 0xD4: in->op = 4; in->imm = f.U8(); return Bcd;
    case 0xD5: in->op = 5; in->imm = f.U8(); return Bcd;
    case 0xD7: return Xlat;
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: {
      int32_t rel = int8_t(f.U8());
      // Selects LOOPNE, LOOPE, LOOP or JECXZ, from 0 to 3. These are the opcodes that accept the
      // 0x67 prefix, which makes them count in CX.
      in->op = op - 0xE0;
      SetTarget(in, in->addr + f.pos + uint32_t(rel));
      return LoopJ;
    }
    case 0xE8: case 0xE9: {
      int32_t rel = osize == 2 ? int32_t(int16_t(f.U16())) : int32_t(f.U32());
      uint32_t target = in->addr + f.pos + uint32_t(rel);
      if (osize == 2) target &= 0xFFFF;
      in->len = uint8_t(f.pos);
      SetTarget(in, target);
      if (op == 0xE9) return Jmp;
      return osize == 2 ? Handler(CallRel16) : Handler(CallRel);
    }
    case 0xEB: {
      int32_t rel = int8_t(f.U8());
      SetTarget(in, in->addr + f.pos + uint32_t(rel));
      return Jmp;
    }
    // The FlagOpH selectors are CMC 0, CLC 1, STC 2, CLD 3, STD 4, and LAHF 5 and SAHF 6 from
    // further up.
    case 0xF5: in->op = 0; return FlagOpH;
    case 0xF8: in->op = 1; return FlagOpH;
    case 0xF9: in->op = 2; return FlagOpH;
    case 0xFC: in->op = 3; return FlagOpH;
    case 0xFD: in->op = 4; return FlagOpH;
    case 0xF6: case 0xF7: {
      ModRM(f, in);
      int size = op == 0xF6 ? 1 : osize;
      // Only /0 and /1 (TEST) have an immediate. Reading one for the others would swallow the next
      // instruction's bytes: F7 D8, NEG EAX, is just two bytes long.
      if (in->reg < 2) in->imm = f.Imm(size);
      return kGroup3[SizeIndex(size)];
    }
    case 0xFE: case 0xFF: {
      ModRM(f, in);
      int size = op == 0xFE ? 1 : osize;
      int s = SizeIndex(size);
      switch (in->reg) {
        case 0: return in->isMem ? kInc_M[s] : kInc_R[s];
        case 1: return in->isMem ? kDec_M[s] : kDec_R[s];
        default: break;
      }
      if (op == 0xFE) return FaultInvalid;
      switch (in->reg) {
        case 2: return osize == 2 ? Handler(CallE<2>) : Handler(CallE<4>);
        case 4: return osize == 2 ? Handler(JmpE<2>) : Handler(JmpE<4>);
        case 6:
          // The register form shares the handler of 0x50 to 0x57, which finds its register in rm
          // just the same.
          if (!in->isMem) return osize == 2 ? Handler(PushR<2>) : Handler(PushR<4>);
          return osize == 2 ? Handler(PushM<2>) : Handler(PushM<4>);
        case 3: case 5: return FaultPrivileged;
        default: return FaultInvalid;
      }
    }
    default:
      return FaultInvalid;  // x87 (D8..DF), SALC and the rest
  }
}

// A flag writer followed by a Jcc whose bytes lie on the writer's page runs
// as one fused instruction. The writer never stores to memory, so nothing
// can change the Jcc's bytes between the two; a rewrite of the page drops
// both.
void FuseWithJcc(Insn* in, Handler* h, uint32_t* span) {
  // Condition 0 is only a probe here: an empty result means the handler has no fused forms at all.
  if (!FusedWith(*h, 0)) return;
  Insn next{};
  // Needs in->len, so DecodeInsn sets the length before it calls this.
  next.addr = in->addr + in->len;
  if ((next.addr >> kPageShift) != (in->addr >> kPageShift)) return;
  Fetcher f(next.addr);
  Handler jcc = DecodeOne(f, &next);
  // DecodeInsn's check for short or overlong instructions does not cover this second one, so it is
  // repeated here. Near jumps show up as JccAny, short ones as the table entry for their
  // condition.
  if (f.short_ || f.pos > 15 || (jcc != JccAny && jcc != kJcc[next.op & 15])) return;
  // The first byte was checked above; this checks the last, since a Jcc can begin on the page and
  // end on the next one.
  if (((next.addr + f.pos - 1) >> kPageShift) != (in->addr >> kPageShift)) return;
  *h = FusedWith(*h, next.op);
  // op now holds the condition, and len stays that of the writer alone. For 85 C0 74 05 len is 2,
  // the span is 4 and the target is addr + 9.
  in->op = next.op;
  in->target = next.target;
  in->samePage = next.samePage;
  *span = in->len + f.pos;
}

// Instructions after which straight-line code does not go on.
bool EndsRun(Handler h) {
  // Calls, conditional jumps and loops are absent because execution can continue behind them, so
  // the next record has to follow theirs.
  return h == Handler(Jmp) || h == Handler(JmpE<4>) || h == Handler(JmpE<2>) ||
         h == Handler(Ret<4>) || h == Handler(Ret<2>) || h == Handler(FaultInvalid) ||
         h == Handler(FaultPrivileged) || h == Handler(FaultFetch);
}

}  // namespace

// Decodes the instruction at addr into *out and sets *span to the bytes it covers, including a
// fused Jcc. Returns true when the next record should be decoded at addr + *span. Bad or
// unreadable code is no failure here: it yields a record whose handler raises the fault when it is
// executed.
bool DecodeInsn(uint32_t addr, Insn* out, uint32_t* span) {
  Insn tmp{};
  tmp.addr = addr;
  Fetcher f(addr);
  Handler h = DecodeOne(f, &tmp);
  uint32_t pair = 0;
  constexpr uint32_t kMaxInsnBytes = 15;
  // Running short with all 16 bytes available means the buffer ended, not the committed memory, so
  // that counts as too long as well.
  if (f.pos > kMaxInsnBytes || (f.short_ && f.avail > kMaxInsnBytes)) {
    // Too long: a fault like an undefined opcode, whatever it decoded to.
    h = FaultInvalid;
    tmp.len = uint8_t(kMaxInsnBytes);
  } else if (f.short_) {
    // The instruction runs into uncommitted memory.
    h = FaultFetch;
    tmp.len = uint8_t(f.avail);
  } else {
    tmp.len = uint8_t(f.pos);
    FuseWithJcc(&tmp, &h, &pair);
  }
  tmp.fn = h;
  // Looked up only now because fusion may have replaced the handler.
  tmp.go = DispatchPlace(h);
  // When even the first byte is uncommitted avail is 0; a length of 1 keeps the record and its
  // span from being empty.
  if (tmp.len == 0) tmp.len = 1;
  *out = tmp;
  *span = pair ? pair : tmp.len;
  return !EndsRun(h);
}

}  // namespace x86
