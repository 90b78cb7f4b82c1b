// IA-32 instruction emitter over a code buffer: operand records, the
// ModRM/SIB encoder and one encoder per instruction family. Instruction codes
// are family << 8 | variant; every encoder returns the bytes it emitted, or 0
// (emitting nothing) when the operands have no encoding in that family.
#pragma once

#include <cstdint>

#include "game/script/code_storage.h"

// Register identifiers: size class in bits 4..7, number in bits 0..2.
enum : int32_t {
  X86_NONE = 0,
  X86_AL = 16, X86_CL, X86_DL, X86_BL, X86_AH, X86_CH, X86_DH, X86_BH,
  X86_AX = 32, X86_CX, X86_DX, X86_BX, X86_SP, X86_BP, X86_SI, X86_DI,
  X86_EAX = 64, X86_ECX, X86_EDX, X86_EBX, X86_ESP, X86_EBP, X86_ESI, X86_EDI,
  X86_MM0 = 128, X86_MM1, X86_MM2, X86_MM3, X86_MM4, X86_MM5, X86_MM6, X86_MM7,
};

enum : int32_t {
  X86OP_NONE = 0, X86OP_REG = 1, X86OP_IMM = 2, X86OP_IMM_RELOC = 3,
  X86OP_MEM = 4, X86OP_MEM_RELOC = 5,
};

struct CX86Operand {
  int32_t kind = X86OP_NONE;
  int32_t reg = 0;     // register, or base register of a memory operand
  int32_t index = 0;
  int32_t scale = 1;
  int32_t value = 0;   // immediate or displacement
  int32_t size = 0;    // bytes

  static CX86Operand Reg(int32_t id);
  static CX86Operand Imm(int32_t value, bool relocated = false);
  static CX86Operand Mem(int32_t base, int32_t index, int32_t scale, int32_t disp, int32_t size,
                         bool relocated = false);
  static CX86Operand None() { return CX86Operand(); }

  bool IsReg(int32_t bytes) const { return kind == X86OP_REG && size == bytes && reg < X86_MM0; }
  bool IsMmx() const { return kind == X86OP_REG && reg >= X86_MM0; }
  bool IsImm() const { return kind == X86OP_IMM || kind == X86OP_IMM_RELOC; }
  bool IsImm8() const { return kind == X86OP_IMM && value >= -128 && value <= 127; }
  bool IsImm16() const { return kind == X86OP_IMM && value >= -32768 && value <= 32767; }
  bool IsMem() const { return kind == X86OP_MEM || kind == X86OP_MEM_RELOC; }
  bool IsRM(int32_t bytes) const { return IsReg(bytes) || (IsMem() && size == bytes); }
  bool IsRelocated() const { return kind == X86OP_IMM_RELOC || kind == X86OP_MEM_RELOC; }
  int32_t Num() const { return reg & 7; }
};

// Instruction codes by family (variant in the low byte).
enum : int32_t {
  X86_FAM_ONEBYTE = 1, X86_FAM_TWOBYTE = 2, X86_FAM_ALU = 3, X86_FAM_ARPL = 4,
  X86_FAM_NONE5 = 5, X86_FAM_REGRM = 6, X86_FAM_BT = 7, X86_FAM_XCHGOPS = 8,
  X86_FAM_INCDEC = 9, X86_FAM_UNARY = 10, X86_FAM_ENTER = 11, X86_FAM_BSWAP = 12,
  X86_FAM_IMUL = 13, X86_FAM_IN = 14, X86_FAM_OUT = 15, X86_FAM_INT = 16,
  X86_FAM_JCC = 17, X86_FAM_JCXZ = 18, X86_FAM_CALL = 19, X86_FAM_JMP = 20,
  X86_FAM_LOOP = 21, X86_FAM_MOV = 22, X86_FAM_MOVX = 23, X86_FAM_POP = 24,
  X86_FAM_PUSH = 25, X86_FAM_SHIFT = 26, X86_FAM_RET = 27, X86_FAM_SETCC = 28,
  X86_FAM_SHXD = 29, X86_FAM_TEST = 30, X86_FAM_XCHG = 31, X86_FAM_UMOV = 32,
  X86_FAM_CMOVCC = 33, X86_FAM_PUNPCKL = 34, X86_FAM_MMX = 35, X86_FAM_MOVQ = 36,
  X86_FAM_MOVD = 37, X86_FAM_MMXSHIFT = 38,
};
constexpr int32_t X86Code(int32_t family, int32_t variant) { return (family << 8) | variant; }

// Frequently used codes.
enum : int32_t {
  X86_ADD = 0x300, X86_OR, X86_ADC, X86_SBB, X86_AND, X86_SUB, X86_XOR, X86_CMP,
  X86_LEA = 0x604,
  X86_INC = 0x900, X86_DEC = 0x901,
  X86_NOT = 0xA00, X86_NEG, X86_MUL, X86_DIV, X86_IDIV,
  X86_IMUL = 0xD00,
  X86_CALL = 0x1300, X86_JMP = 0x1400,
  X86_MOV = 0x1600, X86_MOVZX = 0x1700, X86_MOVSX = 0x1708,
  X86_POP = 0x1800, X86_PUSH = 0x1900,
  X86_ROL = 0x1A00, X86_ROR, X86_RCL, X86_RCR, X86_SHL, X86_SHR, X86_SAR,
  X86_RET = 0x1B00, X86_TEST = 0x1E00, X86_XCHG = 0x1F00,
  X86_CDQ = 0x10E, X86_LEAVE = 0x126, X86_NOP = 0x10B,
};
// Condition codes for Jcc (family 17), SETcc (28), CMOVcc (33).
enum : int32_t {
  X86_CC_O = 0, X86_CC_NO, X86_CC_B, X86_CC_AE, X86_CC_E, X86_CC_NE, X86_CC_BE, X86_CC_A,
  X86_CC_S, X86_CC_NS, X86_CC_P, X86_CC_NP, X86_CC_L, X86_CC_GE, X86_CC_LE, X86_CC_G,
};

class CX86Emitter {
 public:
  explicit CX86Emitter(CCodeBuffer* buffer) : m_Buffer(buffer) {}

  int Emit(int32_t code);
  int Emit(int32_t code, const CX86Operand& a);
  int Emit(int32_t code, const CX86Operand& a, const CX86Operand& b);
  // The three-operand encoders (IMUL reg, r/m, imm; SHLD; SHRD).
  int Emit(int32_t code, const CX86Operand& a, const CX86Operand& b, const CX86Operand& c);

  // Convenience forms with register identifiers.
  int EmitR(int32_t code, int32_t reg) { return Emit(code, CX86Operand::Reg(reg)); }
  int EmitRR(int32_t code, int32_t a, int32_t b) {
    return Emit(code, CX86Operand::Reg(a), CX86Operand::Reg(b));
  }
  int EmitRI(int32_t code, int32_t reg, int32_t imm) {
    return Emit(code, CX86Operand::Reg(reg), CX86Operand::Imm(imm));
  }

  CCodeBuffer* Buffer() { return m_Buffer; }

 private:
  int Commit(const struct X86Encoding& e, bool relocated);
  CCodeBuffer* m_Buffer;
};
