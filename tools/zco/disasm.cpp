// A small IA-32 disassembler for module dumps: the instructions the emitter
// encodes, in Intel syntax; anything else prints as a data byte.
#include "tools/zco/disasm.h"

// GCC 12 warns falsely about literal + std::string chains (-Wrestrict).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <cstdio>
#include <string>

namespace {

// The name tables are indexed by the three-bit register number of an instruction, so the encoding
// fixes their order. In kReg8 the numbers 4 to 7 are ah, ch, dh and bh, not parts of esp to edi.
const char* kReg32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* kReg16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* kReg8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* kAlu[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const char* kShift[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sal", "sar"};
const char* kCc[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np", "l", "ge", "le", "g"};

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%x", v);
  return buf;
}
// Signed text for a displacement: -8 gives "-0x8" and 8 gives "+0x8". The negation runs in 64 bits
// because the lowest 32-bit value has no positive counterpart in 32 bits.
std::string SHex(int32_t v) {
  return v < 0 ? "-" + Hex(uint32_t(-int64_t(v))) : "+" + Hex(uint32_t(v));
}

// Cursor over the code bytes. A read past the end returns 0 and sets bad, which stays set, so
// Decode needs no length checks of its own and DisassembleOne tests bad once at the end.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  bool bad = false;
  uint32_t U8() {
    if (pos >= n) {
      bad = true;
      return 0;
    }
    return p[pos++];
  }
  // The low byte goes into a variable first because C++ does not fix which operand of | is
  // evaluated first; U32 does the same with its low half.
  uint32_t U16() { uint32_t a = U8(); return a | (U8() << 8); }
  uint32_t U32() { uint32_t a = U16(); return a | (U16() << 16); }
  int32_t S8() { return int8_t(U8()); }
};

const char* RegName(int n, int size) {
  return size == 1 ? kReg8[n] : size == 2 ? kReg16[n] : kReg32[n];
}
const char* PtrName(int size) {
  return size == 1 ? "BYTE PTR " : size == 2 ? "WORD PTR " : size == 8 ? "QWORD PTR " : "DWORD PTR ";
}

struct ModRM {
  int mod, reg, rm;
  std::string mem;  // address text when mod != 3
};

// Reads the ModRM byte, then the SIB byte and displacement if the encoding has them, and leaves
// the reader at the immediate. Callers must therefore run this before they read an immediate. The
// bytes 45 08 give mod 1, reg 0, rm 5 and the text "[ebp+0x8]".
ModRM ReadModRM(Reader& r) {
  ModRM m;
  uint32_t b = r.U8();
  m.mod = int(b >> 6);
  m.reg = int((b >> 3) & 7);
  m.rm = int(b & 7);
  if (m.mod == 3) return m;
  std::string base, index;
  int32_t disp = 0;
  bool hasDisp = false, absolute = false;
  // Here rm 4 announces a SIB byte instead of naming esp. The bytes 04 8B split into scale bits 2,
  // index 1 and base 3 and give "[ebx+ecx*4]"; index 4 means no index.
  if (m.rm == 4) {
    uint32_t sib = r.U8();
    int ss = int(sib >> 6), idx = int((sib >> 3) & 7), bs = int(sib & 7);
    if (idx != 4) index = std::string(kReg32[idx]) + "*" + std::to_string(1 << ss);
    // Base 5 with mod 0 means a 32-bit displacement and no base register; ebp as a base needs mod
    // 1 or 2.
    if (bs == 5 && m.mod == 0) {
      disp = int32_t(r.U32());
      hasDisp = true;
    } else {
      base = kReg32[bs];
    }
  } else if (m.rm == 5 && m.mod == 0) {
    disp = int32_t(r.U32());
    absolute = true;
  } else {
    base = kReg32[m.rm];
  }
  if (m.mod == 1) {
    disp = r.S8();
    hasDisp = true;
  } else if (m.mod == 2) {
    disp = int32_t(r.U32());
    hasDisp = true;
  }
  if (absolute) {
    m.mem = "ds:" + Hex(uint32_t(disp));
    return m;
  }
  std::string inner = base;
  if (!index.empty()) inner += (inner.empty() ? "" : "+") + index;
  // Testing hasDisp, not the value, keeps an encoded zero visible, as in "[ebp+0x0]". With neither
  // base nor index the displacement is a plain address and prints unsigned.
  if (hasDisp) inner += inner.empty() ? Hex(uint32_t(disp)) : SHex(disp);
  m.mem = "[" + inner + "]";
  return m;
}

std::string RM(const ModRM& m, int size) {
  if (m.mod == 3) return RegName(m.rm, size);
  return PtrName(size) + m.mem;
}
std::string MM(const ModRM& m, bool rmSide) {
  if (!rmSide) return "mm" + std::to_string(m.reg);
  if (m.mod == 3) return "mm" + std::to_string(m.rm);
  return "QWORD PTR " + m.mem;
}

// Decodes one instruction and leaves r.pos at its length. *ok is written only for an unknown
// opcode, so the caller must set it to true first; running out of bytes shows in r.bad instead.
std::string Decode(Reader& r, uint32_t address, bool* ok) {
  int osize = 4;
  uint32_t op = r.U8();
  std::string prefix;
  // Prefixes may stand in any order before the opcode. The loop also ends when the data runs out,
  // since U8 then returns 0, which is not a prefix.
  while (op == 0x66 || op == 0xF3 || op == 0xF2 || op == 0xF0) {
    if (op == 0x66) osize = 2;
    else prefix += op == 0xF3 ? "rep " : op == 0xF2 ? "repne " : "lock ";
    op = r.U8();
  }
  // Branch targets count from the end of the instruction. The displacement is read as the
  // argument, before the body uses r.pos, so pos is already past it: EB FE at 0x10 gives 0x10 + 2
  // - 2 = 0x10.
  auto rel = [&](int32_t d) { return Hex(address + uint32_t(r.pos) + uint32_t(d)); };
  // Bits 3 to 5 hold the operation and the low three bits the form: bit 0 is the width, bit 1 the
  // direction, and forms 4 and 5 take the accumulator and an immediate. 33 C0 is operation 6, form
  // 3, so "xor eax,eax". 0x0F has low bits 7 and goes on to the switch.
  if (op < 0x40 && (op & 7) < 6) {
    const char* name = kAlu[op >> 3];
    int form = int(op & 7);
    int size = (form & 1) ? osize : 1;
    if (form < 4) {
      ModRM m = ReadModRM(r);
      if (form & 2) return std::string(name) + " " + RegName(m.reg, size) + "," + RM(m, size);
      return std::string(name) + " " + RM(m, size) + "," + RegName(m.reg, size);
    }
    return std::string(name) + " " + RegName(0, size) + "," + Hex(size == 1 ? r.U8() : size == 2 ? r.U16() : r.U32());
  }
  // Four runs of eight opcodes, one opcode per register: 0x55 is run 2, register 5, so "push ebp".
  if (op >= 0x40 && op <= 0x5F) {
    static const char* kNames[4] = {"inc", "dec", "push", "pop"};
    return std::string(kNames[(op - 0x40) >> 3]) + " " + RegName(int(op & 7), osize);
  }
  if (op >= 0x70 && op <= 0x7F) return std::string("j") + kCc[op & 15] + " " + rel(r.S8());
  if (op >= 0xB0 && op <= 0xB7) return std::string("mov ") + kReg8[op & 7] + "," + Hex(r.U8());
  if (op >= 0xB8 && op <= 0xBF)
    return std::string("mov ") + RegName(int(op & 7), osize) + "," + Hex(osize == 2 ? r.U16() : r.U32());
  if (op >= 0x91 && op <= 0x97) return std::string("xchg ") + RegName(int(op & 7), osize) + "," + RegName(0, osize);
  switch (op) {
    case 0x68: return "push " + Hex(osize == 2 ? r.U16() : r.U32());
    case 0x6A: return "push " + Hex(uint32_t(r.S8()));
    case 0x69: case 0x6B: {
      ModRM m = ReadModRM(r);
      uint32_t imm = op == 0x6B ? uint32_t(r.S8()) : (osize == 2 ? r.U16() : r.U32());
      return std::string("imul ") + RegName(m.reg, osize) + "," + RM(m, osize) + "," + Hex(imm);
    }
    // The reg field selects the operation here instead of a register. 83 EC 08 has reg 5 and rm 4,
    // so it prints "sub esp,0x8".
    case 0x80: case 0x81: case 0x83: {
      ModRM m = ReadModRM(r);
      int size = op == 0x80 ? 1 : osize;
      uint32_t imm = op == 0x81 ? (osize == 2 ? r.U16() : r.U32()) : (op == 0x83 ? uint32_t(r.S8()) : r.U8());
      return std::string(kAlu[m.reg]) + " " + RM(m, size) + "," + Hex(imm);
    }
    case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89: case 0x8A: case 0x8B: {
      ModRM m = ReadModRM(r);
      int size = (op & 1) ? osize : 1;
      const char* name = op <= 0x85 ? "test" : op <= 0x87 ? "xchg" : "mov";
      if (op == 0x8A || op == 0x8B) return std::string(name) + " " + RegName(m.reg, size) + "," + RM(m, size);
      return std::string(name) + " " + RM(m, size) + "," + RegName(m.reg, size);
    }
    case 0x8D: {
      ModRM m = ReadModRM(r);
      return std::string("lea ") + RegName(m.reg, osize) + "," + m.mem;
    }
    case 0x8F: { ModRM m = ReadModRM(r); return "pop " + RM(m, osize); }
    case 0x90: return "nop";
    case 0x98: return osize == 2 ? "cbw" : "cwde";
    case 0x99: return osize == 2 ? "cwd" : "cdq";
    case 0x9C: return osize == 2 ? "pushfw" : "pushf";
    case 0x9D: return osize == 2 ? "popfw" : "popf";
    case 0x9F: return "lahf";
    // The opcodes 0xA0 to 0xA3 carry a 32-bit address even after a 0x66 prefix, which changes only
    // the register width.
    case 0xA0: return "mov al,ds:" + Hex(r.U32());
    case 0xA1: return std::string("mov ") + RegName(0, osize) + ",ds:" + Hex(r.U32());
    case 0xA2: return "mov ds:" + Hex(r.U32()) + ",al";
    case 0xA3: { uint32_t a = r.U32(); return "mov ds:" + Hex(a) + "," + RegName(0, osize); }
    case 0xA4: return prefix + "movsb";
    case 0xA5: return prefix + (osize == 2 ? "movsw" : "movsd");
    case 0xAA: return prefix + "stosb";
    case 0xAB: return prefix + (osize == 2 ? "stosw" : "stosd");
    case 0xAE: return prefix + "scasb";
    case 0xA8: return "test al," + Hex(r.U8());
    case 0xA9: return std::string("test ") + RegName(0, osize) + "," + Hex(osize == 2 ? r.U16() : r.U32());
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
      ModRM m = ReadModRM(r);
      int size = (op & 1) ? osize : 1;
      // C0 and C1 carry the count in a byte, D0 and D1 shift by one, D2 and D3 by cl. A byte too
      // many or too few here would misplace the next instruction.
      std::string count = op <= 0xC1 ? Hex(r.U8()) : op <= 0xD1 ? "1" : "cl";
      return std::string(kShift[m.reg]) + " " + RM(m, size) + "," + count;
    }
    case 0xC2: return "ret " + Hex(r.U16());
    case 0xC3: return "ret";
    case 0xC6: case 0xC7: {
      ModRM m = ReadModRM(r);
      int size = op == 0xC6 ? 1 : osize;
      uint32_t imm = size == 1 ? r.U8() : size == 2 ? r.U16() : r.U32();
      return "mov " + RM(m, size) + "," + Hex(imm);
    }
    case 0xC8: { uint32_t a = r.U16(); return "enter " + Hex(a) + "," + Hex(r.U8()); }
    case 0xC9: return "leave";
    case 0xCC: return "int3";
    case 0xCD: return "int " + Hex(r.U8());
    case 0xE0: return "loopne " + rel(r.S8());
    case 0xE1: return "loope " + rel(r.S8());
    case 0xE2: return "loop " + rel(r.S8());
    case 0xE3: return "jecxz " + rel(r.S8());
    case 0xE8: return "call " + rel(int32_t(r.U32()));
    case 0xE9: return "jmp " + rel(int32_t(r.U32()));
    case 0xEB: return "jmp " + rel(r.S8());
    case 0xF4: return "hlt";
    case 0xF5: return "cmc";
    case 0xF8: return "clc";
    case 0xF9: return "stc";
    case 0xFC: return "cld";
    case 0xFD: return "std";
    case 0xF6: case 0xF7: {
      static const char* kNames[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
      ModRM m = ReadModRM(r);
      int size = op == 0xF6 ? 1 : osize;
      std::string s = std::string(kNames[m.reg]) + " " + RM(m, size);
      // Only the two test forms of this group carry an immediate, so the reg field also decides
      // the length.
      if (m.reg < 2) s += "," + Hex(size == 1 ? r.U8() : size == 2 ? r.U16() : r.U32());
      return s;
    }
    case 0xFE: case 0xFF: {
      static const char* kNames[8] = {"inc", "dec", "call", "call far", "jmp", "jmp far", "push", "?"};
      ModRM m = ReadModRM(r);
      return std::string(kNames[m.reg]) + " " + RM(m, op == 0xFE ? 1 : osize);
    }
    case 0x0F: break;
    default: *ok = false; return "";
  }
  uint32_t op2 = r.U8();
  if (op2 >= 0x80 && op2 <= 0x8F) return std::string("j") + kCc[op2 & 15] + " " + rel(int32_t(r.U32()));
  if (op2 >= 0x90 && op2 <= 0x9F) {
    ModRM m = ReadModRM(r);
    return std::string("set") + kCc[op2 & 15] + " " + RM(m, 1);
  }
  if (op2 >= 0x40 && op2 <= 0x4F) {
    ModRM m = ReadModRM(r);
    return std::string("cmov") + kCc[op2 & 15] + " " + RegName(m.reg, osize) + "," + RM(m, osize);
  }
  if (op2 >= 0xC8 && op2 <= 0xCF) return std::string("bswap ") + kReg32[op2 & 7];
  switch (op2) {
    case 0xAF: { ModRM m = ReadModRM(r); return std::string("imul ") + RegName(m.reg, osize) + "," + RM(m, osize); }
    case 0xB6: case 0xB7: case 0xBE: case 0xBF: {
      ModRM m = ReadModRM(r);
      // Bit 0 of the opcode gives the width of the source, while osize applies to the destination:
      // 0F B6 C8 is "movzx ecx,al".
      return std::string(op2 >= 0xBE ? "movsx " : "movzx ") + RegName(m.reg, osize) + "," + RM(m, (op2 & 1) ? 2 : 1);
    }
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: case 0xB1: case 0xC1: case 0xB0: case 0xC0: {
      ModRM m = ReadModRM(r);
      const char* name = op2 == 0xA3 ? "bt" : op2 == 0xAB ? "bts" : op2 == 0xB3 ? "btr" : op2 == 0xBB ? "btc"
                       : op2 <= 0xB1 ? "cmpxchg" : "xadd";
      int size = (op2 == 0xB0 || op2 == 0xC0) ? 1 : osize;
      return std::string(name) + " " + RM(m, size) + "," + RegName(m.reg, size);
    }
    case 0xBA: {
      static const char* kNames[8] = {"?", "?", "?", "?", "bt", "bts", "btr", "btc"};
      ModRM m = ReadModRM(r);
      return std::string(kNames[m.reg]) + " " + RM(m, osize) + "," + Hex(r.U8());
    }
    case 0xBC: case 0xBD: {
      ModRM m = ReadModRM(r);
      return std::string(op2 == 0xBC ? "bsf " : "bsr ") + RegName(m.reg, osize) + "," + RM(m, osize);
    }
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: {
      ModRM m = ReadModRM(r);
      std::string count = (op2 & 1) ? "cl" : Hex(r.U8());
      return std::string(op2 <= 0xA5 ? "shld " : "shrd ") + RM(m, osize) + "," + RegName(m.reg, osize) + "," + count;
    }
    case 0x6E: { ModRM m = ReadModRM(r); return "movd " + MM(m, false) + "," + RM(m, 4); }
    case 0x7E: { ModRM m = ReadModRM(r); return "movd " + RM(m, 4) + "," + MM(m, false); }
    case 0x6F: { ModRM m = ReadModRM(r); return "movq " + MM(m, false) + "," + MM(m, true); }
    case 0x7F: { ModRM m = ReadModRM(r); return "movq " + MM(m, true) + "," + MM(m, false); }
    case 0x77: return "emms";
    default: break;
  }
  // Opcodes of this range that no case above took print by number, with a ModRM byte read for
  // their operands: 0F FE C1 gives "mmx.0xfe mm0,mm1".
  if (op2 >= 0x60 && op2 <= 0xFE) {
    ModRM m = ReadModRM(r);
    return "mmx." + Hex(op2) + " " + MM(m, false) + "," + MM(m, true);
  }
  *ok = false;
  return "";
}

}  // namespace

// The size must be at least 1, since the fallback reads code[0]. An unknown opcode, or an
// instruction cut off by the end of the data, discards the decoded text and takes one byte, so
// *length is never 0 and a caller that steps by it moves on.
std::string DisassembleOne(const uint8_t* code, size_t size, uint32_t address, size_t* length) {
  Reader r{code, size};
  bool ok = true;
  std::string text = Decode(r, address, &ok);
  if (!ok || r.bad || r.pos == 0) {
    *length = 1;
    return "db " + Hex(code[0]);
  }
  *length = r.pos;
  return text;
}
