/*
 * Turns an instruction code and up to three operands into IA-32 machine code for 32-bit mode. An
 * Emit overload splits the code into a family and a variant and hands them to the encoder for that
 * number of operands. The encoder collects bytes in a local X86Encoding, with ModRM adding the
 * address bytes. Commit then appends the finished instruction to the buffer and notes a field that
 * needs relocation. A combination the encoder refuses marks the encoding as failed, so nothing
 * reaches the buffer and Emit returns 0.
 */
#include "game/script/x86_emitter.h"

CX86Operand CX86Operand::Reg(int32_t id) {
  CX86Operand op;
  op.kind = X86OP_REG;
  op.reg = id;
  // The high digit of a register id is its size in bytes and the low bits are its number. No
  // general register has id 0, which is why 0 can mean "no register" in a memory operand.
  op.size = id >> 4;
  return op;
}

CX86Operand CX86Operand::Imm(int32_t value, bool relocated) {
  CX86Operand op;
  op.kind = relocated ? X86OP_IMM_RELOC : X86OP_IMM;
  op.value = value;
  // A nominal size: encoders take the width of the immediate from the other operand or from its
  // value.
  op.size = 4;
  return op;
}

CX86Operand CX86Operand::Mem(int32_t base, int32_t index, int32_t scale, int32_t disp,
                             int32_t size, bool relocated) {
  CX86Operand op;
  op.kind = relocated ? X86OP_MEM_RELOC : X86OP_MEM;
  op.reg = base;
  op.index = index;
  op.scale = scale;
  op.value = disp;
  op.size = size;
  // An index with scale 1 and no base means the same as a plain base, which encodes shorter.
  // [ecx*1+8] then needs ModRM and one displacement byte instead of ModRM, SIB and four.
  if (scale == 1 && index != 0 && base == 0) {
    op.reg = index;
    op.index = 0;
  }
  return op;
}

// One instruction being assembled before it goes into the buffer.
struct X86Encoding {
  // An x86 instruction has at most 15 bytes, so 16 are enough; B drops anything beyond.
  uint8_t bytes[16];
  int n = 0;
  bool ok = true;
  // Keeps the low 8 bits, so negative displacements and wider values can be passed as they are.
  void B(int v) {
    if (n < 16) bytes[n++] = uint8_t(v);
  }
  void W(int32_t v) {
    B(v);
    B(v >> 8);
  }
  // Little-endian: 0x12345678 becomes 78 56 34 12.
  void D(int32_t v) {
    W(v);
    W(v >> 16);
  }
  void Imm(int32_t v, int size) {
    if (size == 1) B(v);
    else if (size == 2) W(v);
    else D(v);
  }
  // Bytes already collected stay, but Commit discards the whole instruction once ok is false.
  // Encoders may therefore fail after writing a prefix.
  void Fail() { ok = false; }
};

namespace {

// A relocated immediate never fits, whatever its value, because relocation needs a full 4-byte
// field.
bool FitsByte(const CX86Operand& op) { return op.kind == X86OP_IMM && op.value >= -128 && op.value <= 127; }

// ModRM (and SIB and displacement) of an r/m operand with a reg field.
void ModRM(X86Encoding& e, const CX86Operand& rm, int regField) {
  if (rm.kind == X86OP_REG) {
    // 0xC0 sets mod to 3, meaning that the r/m field names a register.
    e.B(0xC0 + (regField << 3) + rm.Num());
    return;
  }
  if (!rm.IsMem()) {
    e.Fail();
    return;
  }
  const bool reloc = rm.kind == X86OP_MEM_RELOC;
  const int32_t disp = rm.value;
  // Relocated displacements always take the 4-byte form, even when the present value is small.
  const bool disp8 = !reloc && disp >= -128 && disp <= 127;
  const bool hasBase = rm.reg != 0;
  const int base = rm.reg & 7;
  if (rm.index != 0) {
    // The index must be a 32-bit register other than ESP, whose number 4 means "no index" in a SIB
    // byte.
    if ((rm.index >> 4) != 4 || (rm.index & 7) == 4) {
      e.Fail();
      return;
    }
    int ss = rm.scale == 1 ? 0 : rm.scale == 2 ? 1 : rm.scale == 4 ? 2 : rm.scale == 8 ? 3 : -1;
    if (ss < 0) {
      e.Fail();
      return;
    }
    // Without a base, mod 0 with SIB base 5 stands for a 32-bit displacement, so one is written
    // even when it is 0. [ecx*4+16] with reg field 0 is 04 8D 10 00 00 00.
    if (!hasBase) {
      e.B((regField << 3) | 4);
      e.B((ss << 6) | ((rm.index & 7) << 3) | 5);
      e.D(disp);
      return;
    }
    // Base number 5 with mod 0 would be read as "no base", so EBP always carries a displacement,
    // if only a zero byte.
    int mod = (disp == 0 && !reloc && base != 5) ? 0 : disp8 ? 1 : 2;
    e.B((mod << 6) | (regField << 3) | 4);
    e.B((ss << 6) | ((rm.index & 7) << 3) | base);
    if (mod == 1) e.B(disp);
    else if (mod == 2) e.D(disp);
    return;
  }
  // A bare address uses mod 0 with r/m 5, which is followed by the 32-bit address.
  if (!hasBase) {
    e.B((regField << 3) | 5);
    e.D(disp);
    return;
  }
  if ((rm.reg >> 4) != 4) {
    e.Fail();
    return;
  }
  // The same EBP rule as in the indexed form: [ebp] with reg field 0 is 45 00.
  int mod = (disp == 0 && !reloc && base != 5) ? 0 : disp8 ? 1 : 2;
  e.B((mod << 6) | (regField << 3) | base);
  // r/m 4 announces a SIB byte, so ESP as a base needs one that says "no index, base ESP". [esp+8]
  // with reg field 0 is 44 24 08.
  if (base == 4) e.B(0x24);
  if (mod == 1) e.B(disp);
  else if (mod == 2) e.D(disp);
}

// Operand-size prefix for a 16-bit form.
void Prefix(X86Encoding& e, int size) {
  // Must be called before the opcode is written, since a prefix comes first in the instruction.
  if (size == 2) e.B(0x66);
}

// True for AL, AX and EAX, which have short opcodes of their own. The bound on the id keeps out
// MM0, whose number is also 0.
bool IsAcc(const CX86Operand& op) { return op.kind == X86OP_REG && op.Num() == 0 && op.reg < X86_MM0; }
bool IsGpr(const CX86Operand& op) { return op.kind == X86OP_REG && op.reg < X86_MM0; }
bool IsRMAny(const CX86Operand& op) { return IsGpr(op) || op.IsMem(); }
int OpSize(const CX86Operand& op) { return op.size; }
bool ValidSize(int size) { return size == 1 || size == 2 || size == 4; }

// ----- no operand

void EncodeNone(X86Encoding& e, int family, int variant) {
  // An entry above 0xFF is two bytes, high byte first: 0x66A5 goes out as 66 A5. The variant is
  // the index, so the order is fixed.
  static const uint16_t kOneByte[54] = {
      0x27, 0x2F, 0x37, 0x3F, 0x6660, 0x60, 0x6661, 0x61, 0x6E, 0x666F, 0x6F, 0x90, 0x98, 0x6698,
      0x99, 0x6699, 0x9B, 0x669C, 0x9C, 0x669D, 0x9D, 0x9F, 0xA4, 0x66A5, 0xA5, 0xA6, 0x66A7, 0xA7,
      0xAA, 0x66AB, 0xAB, 0xAC, 0x66AD, 0xAD, 0xAE, 0x66AF, 0xAF, 0x66C9, 0xC9, 0xCE, 0x66CF, 0xCF,
      0xD7, 0xF0, 0xF2, 0xF3, 0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};
  static const uint16_t kTwoByte[6] = {0xD50A, 0xD40A, 0x0F06, 0x0F08, 0x0F09, 0x0F77};
  if (family == X86_FAM_ONEBYTE && variant < 54) {
    if (kOneByte[variant] > 0xFF) e.B(kOneByte[variant] >> 8);
    e.B(kOneByte[variant] & 0xFF);
  } else if (family == X86_FAM_TWOBYTE && variant < 6) {
    e.B(kTwoByte[variant] >> 8);
    e.B(kTwoByte[variant] & 0xFF);
  } else if (family == X86_FAM_RET && variant < 2) {
    e.B(variant ? 0xCB : 0xC3);
  } else {
    e.Fail();
  }
}

// ----- one operand

void EncodeOne(X86Encoding& e, int family, int variant, const CX86Operand& a) {
  // In the switch, return means encoded; break leads to Fail at the end.
  int size = OpSize(a);
  switch (family) {
    case X86_FAM_INCDEC:
      if (variant > 1) break;
      // The one-byte forms exist for 16-bit and 32-bit registers; byte registers and memory go on
      // to FE/FF below.
      if (IsGpr(a) && (size == 2 || size == 4)) {
        Prefix(e, size);
        e.B((variant ? 0x48 : 0x40) + a.Num());
        return;
      }
      if (IsRMAny(a) && ValidSize(size)) {
        Prefix(e, size);
        e.B(size == 1 ? 0xFE : 0xFF);
        ModRM(e, a, variant);
        return;
      }
      break;
    case X86_FAM_UNARY: {
      // F6/F7 is one opcode group, and the ModRM reg field selects the operation. Value 5 is left
      // out here because X86_FAM_IMUL writes it.
      static const int kExt[5] = {2, 3, 4, 6, 7};
      if (variant > 4 || !IsRMAny(a) || !ValidSize(size)) break;
      Prefix(e, size);
      e.B(size == 1 ? 0xF6 : 0xF7);
      ModRM(e, a, kExt[variant]);
      return;
    }
    case X86_FAM_BSWAP:
      if (variant != 0 || !a.IsReg(4)) break;
      e.B(0x0F);
      e.B(0xC8 + a.Num());
      return;
    case X86_FAM_IMUL:
      if (variant != 0 || !IsRMAny(a) || !ValidSize(size)) break;
      Prefix(e, size);
      e.B(size == 1 ? 0xF6 : 0xF7);
      ModRM(e, a, 5);
      return;
    case X86_FAM_INT:
      // Only a plain immediate will do: the vector is one byte and cannot be relocated.
      if (variant != 0 || a.kind != X86OP_IMM) break;
      if (a.value == 3) e.B(0xCC);
      else if (a.value == 4) e.B(0xCE);
      else {
        e.B(0xCD);
        e.B(a.value);
      }
      return;
    case X86_FAM_JCC:
      if (variant > 15 || !a.IsImm()) break;
      // The value is written as given, and the processor counts it from the end of the
      // instruction. The short form has 2 bytes and the long one 6, so a caller working out a
      // distance must know which is chosen.
      if (FitsByte(a)) {
        e.B(0x70 + variant);
        e.B(a.value);
      } else {
        // rel32 for everything else: a 16-bit displacement would cut EIP to 16 bits.
        e.B(0x0F);
        e.B(0x80 + variant);
        e.D(a.value);
      }
      return;
    case X86_FAM_JCXZ:
      // This jump exists only with an 8-bit displacement, so a farther or relocated target fails.
      if (variant > 1 || !FitsByte(a)) break;
      // The address-size prefix makes the test use CX instead of ECX.
      if (variant == 0) e.B(0x67);
      e.B(0xE3);
      e.B(a.value);
      return;
    case X86_FAM_CALL:
    case X86_FAM_JMP: {
      if (variant != 0) break;
      bool call = family == X86_FAM_CALL;
      if (a.IsImm()) {
        // CALL has no 8-bit form, so it takes the 5-byte encoding even for near targets.
        if (!call && FitsByte(a)) {
          e.B(0xEB);
          e.B(a.value);
        } else {
          e.B(call ? 0xE8 : 0xE9);
          e.D(a.value);
        }
        return;
      }
      if (IsRMAny(a) && size == 4) {
        // Indirect call and jump share opcode FF and differ in the reg field, 2 or 4. The size
        // test above admits only 32-bit targets.
        e.B(0xFF);
        ModRM(e, a, call ? 2 : 4);
        return;
      }
      break;
    }
    case X86_FAM_LOOP:
      // Like JCXZ, the loop instructions have no long form.
      if (variant > 2 || !FitsByte(a)) break;
      e.B(0xE0 + variant);
      e.B(a.value);
      return;
    case X86_FAM_POP:
      if (variant != 0) break;
      if (IsGpr(a) && (size == 2 || size == 4)) {
        Prefix(e, size);
        e.B(0x58 + a.Num());
        return;
      }
      if (a.IsMem() && (size == 2 || size == 4)) {
        Prefix(e, size);
        e.B(0x8F);
        ModRM(e, a, 0);
        return;
      }
      break;
    case X86_FAM_PUSH:
      if (variant != 0) break;
      if (IsGpr(a) && (size == 2 || size == 4)) {
        Prefix(e, size);
        e.B(0x50 + a.Num());
        return;
      }
      if (a.IsMem() && (size == 2 || size == 4)) {
        Prefix(e, size);
        e.B(0xFF);
        ModRM(e, a, 6);
        return;
      }
      // The processor sign-extends the byte, so this still pushes 4 bytes.
      if (FitsByte(a)) {
        e.B(0x6A);
        e.B(a.value);
        return;
      }
      if (a.IsImm()) {
        // Always a 4-byte push: a 2-byte one would unbalance the stack.
        e.B(0x68);
        e.D(a.value);
        return;
      }
      break;
    case X86_FAM_RET:
      if (variant > 1 || a.kind != X86OP_IMM) break;
      // The count field has 16 bits, so only those decide. "ret 8" is C2 08 00, while a count of 0
      // gives the plain one-byte return.
      if ((a.value & 0xFFFF) == 0) {
        e.B(variant ? 0xCB : 0xC3);
      } else {
        e.B(variant ? 0xCA : 0xC2);
        e.W(a.value);
      }
      return;
    case X86_FAM_SETCC:
      // The result is a single byte, so wider operands are refused.
      if (variant > 15 || !a.IsRM(1)) break;
      e.B(0x0F);
      e.B(0x90 + variant);
      ModRM(e, a, 0);
      return;
    default:
      break;
  }
  e.Fail();
}

// ----- two operands

void EncodeAlu(X86Encoding& e, int variant, const CX86Operand& a, const CX86Operand& b) {
  // The eight operations lie 8 opcodes apart, and each block has the same layout of forms. Variant
  // 5 starts at 0x28.
  const int op = variant * 8;
  const int size = OpSize(a);
  if (variant > 7 || !ValidSize(size)) return e.Fail();
  if (b.IsImm()) {
    // The accumulator form has no ModRM byte. It is tried before the sign-extended byte form, so
    // variant 0 with EAX and 1 gives 05 01 00 00 00, five bytes.
    if (IsAcc(a)) {
      if (size == 1) {
        e.B(op + 4);
        e.B(b.value);
      } else {
        Prefix(e, size);
        e.B(op + 5);
        e.Imm(b.value, size);
      }
      return;
    }
    if (!IsRMAny(a)) return e.Fail();
    if (size == 1) {
      e.B(0x80);
      ModRM(e, a, variant);
      e.B(b.value);
      return;
    }
    Prefix(e, size);
    // Opcode 83 sign-extends its byte to the operand size. Variant 5 with ECX and 8 is 83 E9 08.
    if (FitsByte(b)) {
      e.B(0x83);
      ModRM(e, a, variant);
      e.B(b.value);
      return;
    }
    e.B(0x81);
    ModRM(e, a, variant);
    e.Imm(b.value, size);
    return;
  }
  // Two registers also take this branch, so the destination goes into r/m and the source into the
  // reg field.
  if (IsRMAny(a) && IsGpr(b) && b.size == size) {
    Prefix(e, size);
    e.B(op + (size == 1 ? 0 : 1));
    ModRM(e, a, b.Num());
    return;
  }
  if (IsGpr(a) && b.IsMem() && b.size == size) {
    Prefix(e, size);
    e.B(op + (size == 1 ? 2 : 3));
    ModRM(e, b, a.Num());
    return;
  }
  e.Fail();
}

void EncodeMov(X86Encoding& e, const CX86Operand& a, const CX86Operand& b) {
  const int size = OpSize(a);
  if (!ValidSize(size)) return e.Fail();
  // An operand with neither base nor index is a plain address.
  auto absolute = [](const CX86Operand& m) { return m.IsMem() && m.reg == 0 && m.index == 0; };
  // For the accumulator the address follows the opcode directly, one byte shorter than the ModRM
  // form. It must be tested before the general cases, which would match too.
  if (IsAcc(a) && absolute(b) && b.size == size) {
    Prefix(e, size);
    e.B(size == 1 ? 0xA0 : 0xA1);
    e.D(b.value);
    return;
  }
  if (absolute(a) && IsAcc(b) && b.size == size) {
    Prefix(e, size);
    e.B(size == 1 ? 0xA2 : 0xA3);
    e.D(a.value);
    return;
  }
  if (b.IsImm()) {
    if (IsGpr(a)) {
      Prefix(e, size);
      e.B((size == 1 ? 0xB0 : 0xB8) + a.Num());
      // MOV has no sign-extended byte form here, so the immediate has the full operand size: ECX
      // and 1 give B9 01 00 00 00.
      e.Imm(b.value, size);
      return;
    }
    if (a.IsMem()) {
      Prefix(e, size);
      e.B(size == 1 ? 0xC6 : 0xC7);
      ModRM(e, a, 0);
      e.Imm(b.value, size);
      return;
    }
    return e.Fail();
  }
  if (IsRMAny(a) && IsGpr(b) && b.size == size) {
    Prefix(e, size);
    e.B(size == 1 ? 0x88 : 0x89);
    ModRM(e, a, b.Num());
    return;
  }
  if (IsGpr(a) && b.IsMem() && b.size == size) {
    Prefix(e, size);
    e.B(size == 1 ? 0x8A : 0x8B);
    ModRM(e, b, a.Num());
    return;
  }
  e.Fail();
}

// reg, r/m of the same size with a 0F-prefixed opcode (16/32 only).
void RegRM0F(X86Encoding& e, int opcode, const CX86Operand& a, const CX86Operand& b) {
  int size = OpSize(a);
  if (!IsGpr(a) || (size != 2 && size != 4) || !IsRMAny(b) || b.size != size) return e.Fail();
  Prefix(e, size);
  e.B(0x0F);
  e.B(opcode);
  // The destination register goes into the reg field and the source into r/m, the reverse of
  // RMReg.
  ModRM(e, b, a.Num());
}

// r/m, reg with one opcode for bytes and the next for words.
void RMReg(X86Encoding& e, bool twoByte, int opcode8, const CX86Operand& a, const CX86Operand& b,
           bool allowByte) {
  int size = OpSize(a);
  if (!IsRMAny(a) || !IsGpr(b) || b.size != size || !ValidSize(size)) return e.Fail();
  if (size == 1 && !allowByte) return e.Fail();
  Prefix(e, size);
  if (twoByte) e.B(0x0F);
  // The wider opcode directly follows the byte one; the prefix alone tells 16 from 32 bits.
  e.B(opcode8 + (size == 1 ? 0 : 1));
  ModRM(e, a, b.Num());
}

void MmxRM(X86Encoding& e, int opcode, const CX86Operand& a, const CX86Operand& b) {
  if (!a.IsMmx() || !(b.IsMmx() || b.IsMem())) return e.Fail();
  e.B(0x0F);
  e.B(opcode);
  // The r/m field holds just a register number, so an MMX source is passed as the general register
  // with the same number.
  ModRM(e, b.IsMmx() ? CX86Operand::Reg(X86_EAX + b.Num()) : b, a.Num());
}

void EncodeTwo(X86Encoding& e, int family, int variant, const CX86Operand& a, const CX86Operand& b) {
  int size = OpSize(a);
  switch (family) {
    case X86_FAM_ALU:
      return EncodeAlu(e, variant, a, b);
    case X86_FAM_ARPL:
      if (variant != 0 || !a.IsRM(2) || !b.IsReg(2)) break;
      e.B(0x66);
      e.B(0x63);
      ModRM(e, a, b.Num());
      return;
    case X86_FAM_REGRM: {
      static const int kOp[5] = {0x02, 0x03, 0xBC, 0xBD, 0x8D};
      if (variant > 4) break;
      // Handled apart because this opcode has no 0F byte. It takes an address without reading
      // memory, so the size of b is not compared.
      if (variant == 4) {
        if (!IsGpr(a) || (size != 2 && size != 4) || !b.IsMem()) break;
        Prefix(e, size);
        e.B(0x8D);
        ModRM(e, b, a.Num());
        return;
      }
      return RegRM0F(e, kOp[variant], a, b);
    }
    case X86_FAM_BT: {
      if (variant > 3 || !IsRMAny(a) || (size != 2 && size != 4)) break;
      if (b.kind == X86OP_IMM) {
        Prefix(e, size);
        e.B(0x0F);
        e.B(0xBA);
        // With an immediate bit number the four variants share opcode 0F BA and are told apart by
        // reg fields 4 to 7.
        ModRM(e, a, 4 + variant);
        e.B(b.value);
        return;
      }
      static const int kOp[4] = {0xA3, 0xAB, 0xB3, 0xBB};
      if (!IsGpr(b) || b.size != size) break;
      Prefix(e, size);
      e.B(0x0F);
      e.B(kOp[variant]);
      ModRM(e, a, b.Num());
      return;
    }
    case X86_FAM_XCHGOPS:
      // CMPXCHG takes 0F B0/B1, the standard encoding.
      if (variant > 1) break;
      return RMReg(e, true, variant == 0 ? 0xB0 : 0xC0, a, b, true);
    case X86_FAM_ENTER:
      // No operand-size prefix: a 16-bit ENTER would push only BP.
      if (variant != 0 || a.kind != X86OP_IMM || b.kind != X86OP_IMM) break;
      e.B(0xC8);
      // The frame size takes 16 bits and the nesting level 8: 16 and 0 give C8 10 00 00.
      e.W(a.value);
      e.B(b.value);
      return;
    case X86_FAM_IMUL:
      if (variant != 0 || !IsGpr(a) || (size != 2 && size != 4)) break;
      if (b.IsImm()) {
        Prefix(e, size);
        if (FitsByte(b)) {
          e.B(0x6B);
          // The immediate form really has three operands, so the register is given as both source
          // and destination. ECX times 10 is 6B C9 0A.
          ModRM(e, a, a.Num());
          e.B(b.value);
        } else {
          e.B(0x69);
          ModRM(e, a, a.Num());
          e.Imm(b.value, size);
        }
        return;
      }
      return RegRM0F(e, 0xAF, a, b);
    case X86_FAM_IN:
      // The accumulator sets the transfer size. The port is a byte constant or DX, with no other
      // register allowed.
      if (variant != 0 || !IsAcc(a)) break;
      Prefix(e, size);
      if (b.kind == X86OP_IMM) {
        e.B(size == 1 ? 0xE4 : 0xE5);
        e.B(b.value);
        return;
      }
      if (b.kind == X86OP_REG && b.reg == X86_DX) {
        e.B(size == 1 ? 0xEC : 0xED);
        return;
      }
      break;
    case X86_FAM_OUT:
      if (variant != 0 || !IsAcc(b)) break;
      // The size comes from b, since a is the port here.
      Prefix(e, b.size);
      if (a.kind == X86OP_IMM) {
        e.B(b.size == 1 ? 0xE6 : 0xE7);
        e.B(a.value);
        return;
      }
      if (a.kind == X86OP_REG && a.reg == X86_DX) {
        e.B(b.size == 1 ? 0xEE : 0xEF);
        return;
      }
      break;
    case X86_FAM_MOV:
      if (variant != 0) break;
      return EncodeMov(e, a, b);
    case X86_FAM_MOVX: {
      if (variant != 0 && variant != 8) break;
      if (!IsGpr(a) || (size != 2 && size != 4) || !IsRMAny(b) || (b.size != 1 && b.size != 2)) break;
      // The source must be narrower than the destination, so 16 to 16 bits is refused.
      if (b.size >= size) break;
      Prefix(e, size);
      e.B(0x0F);
      // Variant 0 extends with zeros and variant 8 with the sign: CL into EAX with variant 8 is 0F
      // BE C1.
      e.B((variant ? 0xBE : 0xB6) + (b.size == 2 ? 1 : 0));
      ModRM(e, b, a.Num());
      return;
    }
    case X86_FAM_SHIFT: {
      static const int kExt[7] = {0, 1, 2, 3, 4, 5, 7};
      if (variant > 6 || !IsRMAny(a) || !ValidSize(size)) break;
      Prefix(e, size);
      // A shift by 1 has its own opcode and saves the count byte. This test must come before the
      // general immediate case, which would accept 1 as well.
      if (b.kind == X86OP_IMM && b.value == 1) {
        e.B(size == 1 ? 0xD0 : 0xD1);
        ModRM(e, a, kExt[variant]);
      } else if (b.kind == X86OP_REG && b.reg == X86_CL) {
        e.B(size == 1 ? 0xD2 : 0xD3);
        ModRM(e, a, kExt[variant]);
      } else if (b.kind == X86OP_IMM) {
        e.B(size == 1 ? 0xC0 : 0xC1);
        ModRM(e, a, kExt[variant]);
        e.B(b.value);
      } else {
        break;
      }
      return;
    }
    case X86_FAM_TEST:
      if (variant != 0 || !ValidSize(size)) break;
      if (b.IsImm()) {
        Prefix(e, size);
        if (IsAcc(a)) {
          e.B(size == 1 ? 0xA8 : 0xA9);
        } else if (IsRMAny(a)) {
          e.B(size == 1 ? 0xF6 : 0xF7);
          ModRM(e, a, 0);
        } else {
          break;
        }
        // TEST has no sign-extended byte form, so even a small mask takes the full size: ECX and 1
        // give F7 C1 01 00 00 00.
        e.Imm(b.value, size);
        return;
      }
      return RMReg(e, false, 0x84, a, b, true);
    case X86_FAM_XCHG:
      if (variant != 0) break;
      // Exchange with AX or EAX has a one-byte opcode plus the other register's number: EAX with
      // ECX is 91.
      if ((size == 2 || size == 4) && IsGpr(a) && IsGpr(b) && b.size == size && (IsAcc(a) || IsAcc(b))) {
        Prefix(e, size);
        e.B(0x90 + (IsAcc(a) ? b.Num() : a.Num()));
        return;
      }
      return RMReg(e, false, 0x86, a, b, true);
    case X86_FAM_UMOV:
      if (variant != 0 || !ValidSize(size)) break;
      if (IsRMAny(a) && IsGpr(b) && b.size == size) {
        Prefix(e, size);
        e.B(0x0F);
        e.B(size == 1 ? 0x10 : 0x11);
        ModRM(e, a, b.Num());
        return;
      }
      if (IsGpr(a) && b.IsMem() && b.size == size) {
        Prefix(e, size);
        e.B(0x0F);
        e.B(size == 1 ? 0x12 : 0x13);
        ModRM(e, b, a.Num());
        return;
      }
      break;
    case X86_FAM_CMOVCC:
      if (variant > 15) break;
      return RegRM0F(e, 0x40 + variant, a, b);
    case X86_FAM_PUNPCKL:
      if (variant > 2) break;
      return MmxRM(e, 0x60 + variant, a, b);
    case X86_FAM_MMX: {
      static const uint8_t kOp[33] = {0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x74, 0x75,
                                      0x76, 0xD5, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDF, 0xE5, 0xE8, 0xE9,
                                      0xEB, 0xEC, 0xED, 0xEF, 0xF5, 0xF8, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE};
      if (variant > 32) break;
      return MmxRM(e, kOp[variant], a, b);
    }
    case X86_FAM_MOVQ:
      if (variant != 0) break;
      if (a.IsMmx()) return MmxRM(e, 0x6F, a, b);
      // The operands are swapped for the store, because MmxRM puts its first one into the reg
      // field and that must be the MMX register.
      if (a.IsMem() && b.IsMmx()) return MmxRM(e, 0x7F, b, a);
      break;
    case X86_FAM_MOVD:
      if (variant != 0) break;
      if (a.IsMmx() && b.IsRM(4)) {
        e.B(0x0F);
        e.B(0x6E);
        ModRM(e, b, a.Num());
        return;
      }
      if (a.IsRM(4) && b.IsMmx()) {
        e.B(0x0F);
        e.B(0x7E);
        ModRM(e, a, b.Num());
        return;
      }
      break;
    case X86_FAM_MMXSHIFT: {
      static const uint8_t kOp[8] = {0xD1, 0xD2, 0xD3, 0xE1, 0xE2, 0xF1, 0xF2, 0xF3};
      static const uint8_t kImmOp[8] = {0x71, 0x72, 0x73, 0x71, 0x72, 0x71, 0x72, 0x73};
      // Runs parallel to kImmOp: for an immediate count the opcode gives the element width and the
      // reg field the kind of shift. Variant 0 on MM1 by 4 is 0F 71 D1 04.
      static const uint8_t kExt[8] = {2, 2, 2, 4, 4, 6, 6, 6};
      if (variant > 7 || !a.IsMmx()) break;
      if (b.kind == X86OP_IMM) {
        e.B(0x0F);
        e.B(kImmOp[variant]);
        e.B(0xC0 + (kExt[variant] << 3) + a.Num());
        e.B(b.value);
        return;
      }
      return MmxRM(e, kOp[variant], a, b);
    }
    default:
      break;
  }
  e.Fail();
}

void EncodeThree(X86Encoding& e, int family, int variant, const CX86Operand& a, const CX86Operand& b,
                 const CX86Operand& c) {
  int size = OpSize(a);
  if (family == X86_FAM_IMUL && variant == 0) {
    if (!IsGpr(a) || (size != 2 && size != 4) || !IsRMAny(b) || b.size != size || !c.IsImm()) return e.Fail();
    Prefix(e, size);
    if (FitsByte(c)) {
      e.B(0x6B);
      // The product goes to the reg field and the source to r/m: EAX = ECX * 10 is 6B C1 0A.
      ModRM(e, b, a.Num());
      e.B(c.value);
    } else {
      e.B(0x69);
      ModRM(e, b, a.Num());
      e.Imm(c.value, size);
    }
    return;
  }
  if (family == X86_FAM_SHXD && (variant == 0 || variant == 8)) {
    if (!IsRMAny(a) || (size != 2 && size != 4) || !IsGpr(b) || b.size != size) return e.Fail();
    int op = variant ? 0xAC : 0xA4;
    Prefix(e, size);
    e.B(0x0F);
    if (c.kind == X86OP_REG && c.reg == X86_CL) {
      // The form with its count in CL is the opcode after the immediate one and has no count byte.
      e.B(op + 1);
      ModRM(e, a, b.Num());
    } else if (c.kind == X86OP_IMM) {
      e.B(op);
      ModRM(e, a, b.Num());
      e.B(c.value);
    } else {
      e.Fail();
    }
    return;
  }
  e.Fail();
}

}  // namespace

int CX86Emitter::Commit(const X86Encoding& e, bool relocated) {
  if (!e.ok || e.n == 0) return 0;
  int written = m_Buffer->EmitBytes(e.bytes, uint32_t(e.n));
  // The recorded offset is that of the last four bytes in the buffer, so it must be taken after
  // EmitBytes has succeeded. For a relocated call, E8 and four bytes, it points just past the
  // opcode. One field is recorded per instruction.
  if (written && relocated) m_Buffer->m_RelocatedFields.push_back(m_Buffer->Size() - 4);
  return written;
}

int CX86Emitter::Emit(int32_t code) {
  X86Encoding e;
  // The low byte of the code is the variant and the bits above it are the family.
  EncodeNone(e, code >> 8, code & 0xFF);
  return Commit(e, false);
}

int CX86Emitter::Emit(int32_t code, const CX86Operand& a) {
  // An absent operand passes the call to the shorter overload, so callers can hand over optional
  // operands unchecked.
  if (a.kind == X86OP_NONE) return Emit(code);
  X86Encoding e;
  EncodeOne(e, code >> 8, code & 0xFF, a);
  return Commit(e, a.IsRelocated());
}

int CX86Emitter::Emit(int32_t code, const CX86Operand& a, const CX86Operand& b) {
  if (a.kind == X86OP_NONE && b.kind == X86OP_NONE) return Emit(code);
  if (b.kind == X86OP_NONE) return Emit(code, a);
  X86Encoding e;
  EncodeTwo(e, code >> 8, code & 0xFF, a, b);
  return Commit(e, a.IsRelocated() || b.IsRelocated());
}

int CX86Emitter::Emit(int32_t code, const CX86Operand& a, const CX86Operand& b, const CX86Operand& c) {
  X86Encoding e;
  // There is no such fallback here: a family without a three-operand form, or a missing third
  // operand, gives 0.
  EncodeThree(e, code >> 8, code & 0xFF, a, b, c);
  return Commit(e, a.IsRelocated() || b.IsRelocated() || c.IsRelocated());
}
