// The emitter's encodings, checked against binutils' disassembler and the
// byte sequences the script code relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/x86_emitter.h"
#include "tests/support/test_support.h"

namespace {

using Op = CX86Operand;
// Register ids carry their own width, X86_AL against X86_EAX for instance, so no size is passed.
Op R(int32_t id) { return Op::Reg(id); }
// A plain immediate, not marked for relocation. For a branch it is the displacement counted from
// the end of the instruction, so the printed target also includes the instruction's length.
Op I(int32_t v) { return Op::Imm(v); }
// Memory without an index. Base 0 means no base register, which makes M(0, 0x1234) the absolute
// address 0x1234. The size is in bytes and decides between BYTE, WORD, DWORD and QWORD PTR.
Op M(int32_t base, int32_t disp, int32_t size = 4) { return Op::Mem(base, 0, 1, disp, size); }
// Memory with a scaled index. With base 0 only the index counts: scale 8 and displacement 16 on
// ECX give [ecx*8+0x10]. At scale 1 the lone index is expected to come out as a plain base, [ecx].
Op MI(int32_t base, int32_t index, int32_t scale, int32_t disp, int32_t size = 4) {
  return Op::Mem(base, index, scale, disp, size);
}

struct Row {
  // A target written REL+n lies n bytes past the start of its own instruction, because the
  // absolute address depends on where the row lands in the buffer.
  const char* text;  // objdump -M intel, blanks collapsed
  // Returns the number of bytes emitted, or 0 if the emitter refuses the operands.
  std::function<int(CX86Emitter&)> emit;
};

// objdump pads mnemonics to a column and can leave blanks at the end of a line, so both are evened
// out before texts are compared: "mov    eax,ecx  " becomes "mov eax,ecx".
std::string Collapse(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    // A run of blanks is only remembered and is written when another character follows. That drops
    // blanks at the end, and the test for an empty result drops those at the start.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Copies the emitted bytes out, so that they can be written to a file or compared as a vector.
std::vector<uint8_t> Bytes(CCodeBuffer& buf) {
  return std::vector<uint8_t>(buf.Bytes(), buf.Bytes() + buf.Size());
}

}  // namespace

// All rows are emitted into one buffer, disassembled in a single objdump run and looked up by
// offset. The disassembler reads straight through, so one encoding with a wrong length can shift
// the rows after it; look at the first mismatch before the later ones.
TEST(X86Emitter, EncodingsMatchTheDisassembler) {
  // The two numbers given to X86Code are a family and a variant: 17 with a condition is a
  // conditional jump, 28 a setcc. Several rows pin special encodings. [ebp+0x0] needs an explicit
  // zero displacement, since EBP without one means an absolute address, and [esp] needs a SIB
  // byte. EmitRI with X86_IMUL names its register twice, giving "imul ecx,ecx,0x10", and "ret"
  // with a count of 0 must shrink to the plain form. Interrupts 3 and 4 have one-byte forms of
  // their own, int3 and into.
  const std::vector<Row> rows = {
      {"mov eax,DWORD PTR [ebp-0x4]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), M(X86_EBP, -4)); }},
      {"mov eax,DWORD PTR [esp]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), M(X86_ESP, 0)); }},
      {"mov eax,DWORD PTR [ebp+0x0]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), M(X86_EBP, 0)); }},
      {"mov DWORD PTR [esi+0x200],ecx", [](CX86Emitter& e) { return e.Emit(X86_MOV, M(X86_ESI, 0x200), R(X86_ECX)); }},
      {"mov ecx,DWORD PTR [ebx+eax*4+0x8]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_ECX), MI(X86_EBX, X86_EAX, 4, 8)); }},
      {"mov edx,DWORD PTR [ecx*8+0x10]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EDX), MI(0, X86_ECX, 8, 16)); }},
      {"mov eax,DWORD PTR [ebp+esi*2+0x0]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), MI(X86_EBP, X86_ESI, 2, 0)); }},
      {"mov eax,DWORD PTR [ecx]", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), MI(0, X86_ECX, 1, 0)); }},
      {"mov eax,ds:0x1234", [](CX86Emitter& e) { return e.Emit(X86_MOV, R(X86_EAX), M(0, 0x1234)); }},
      {"mov ds:0x1234,al", [](CX86Emitter& e) { return e.Emit(X86_MOV, M(0, 0x1234, 1), R(X86_AL)); }},
      {"mov ecx,eax", [](CX86Emitter& e) { return e.EmitRR(X86_MOV, X86_ECX, X86_EAX); }},
      {"mov bh,0x7", [](CX86Emitter& e) { return e.EmitRI(X86_MOV, X86_BH, 7); }},
      {"mov si,0x1234", [](CX86Emitter& e) { return e.EmitRI(X86_MOV, X86_SI, 0x1234); }},
      {"mov edi,0x12345678", [](CX86Emitter& e) { return e.EmitRI(X86_MOV, X86_EDI, 0x12345678); }},
      {"mov DWORD PTR [eax],0x5", [](CX86Emitter& e) { return e.Emit(X86_MOV, M(X86_EAX, 0), I(5)); }},
      {"mov BYTE PTR [eax+0x1],0x5", [](CX86Emitter& e) { return e.Emit(X86_MOV, M(X86_EAX, 1, 1), I(5)); }},
      {"mov WORD PTR [eax],0x5", [](CX86Emitter& e) { return e.Emit(X86_MOV, M(X86_EAX, 0, 2), I(5)); }},
      {"add eax,0x1", [](CX86Emitter& e) { return e.EmitRI(X86_ADD, X86_EAX, 1); }},
      {"add ecx,0x1", [](CX86Emitter& e) { return e.EmitRI(X86_ADD, X86_ECX, 1); }},
      {"add al,0x1", [](CX86Emitter& e) { return e.EmitRI(X86_ADD, X86_AL, 1); }},
      {"add ax,0x1", [](CX86Emitter& e) { return e.EmitRI(X86_ADD, X86_AX, 1); }},
      {"or ecx,0x12345", [](CX86Emitter& e) { return e.EmitRI(X86_OR, X86_ECX, 0x12345); }},
      {"adc dx,0x1234", [](CX86Emitter& e) { return e.EmitRI(X86_ADC, X86_DX, 0x1234); }},
      {"sbb BYTE PTR [ebx],0x80", [](CX86Emitter& e) { return e.Emit(X86_SBB, M(X86_EBX, 0, 1), I(-128)); }},
      {"and DWORD PTR [esi+0x4],eax", [](CX86Emitter& e) { return e.Emit(X86_AND, M(X86_ESI, 4), R(X86_EAX)); }},
      {"sub eax,DWORD PTR [ebp+0x8]", [](CX86Emitter& e) { return e.Emit(X86_SUB, R(X86_EAX), M(X86_EBP, 8)); }},
      {"xor eax,eax", [](CX86Emitter& e) { return e.EmitRR(X86_XOR, X86_EAX, X86_EAX); }},
      {"cmp cl,dl", [](CX86Emitter& e) { return e.EmitRR(X86_CMP, X86_CL, X86_DL); }},
      {"cmp WORD PTR [edx],cx", [](CX86Emitter& e) { return e.Emit(X86_CMP, M(X86_EDX, 0, 2), R(X86_CX)); }},
      {"bsf eax,ecx", [](CX86Emitter& e) { return e.EmitRR(X86Code(6, 2), X86_EAX, X86_ECX); }},
      {"bsr dx,WORD PTR [eax]", [](CX86Emitter& e) { return e.Emit(X86Code(6, 3), R(X86_DX), M(X86_EAX, 0, 2)); }},
      {"lea eax,[ebp-0x8]", [](CX86Emitter& e) { return e.Emit(X86_LEA, R(X86_EAX), M(X86_EBP, -8)); }},
      {"lar eax,ecx", [](CX86Emitter& e) { return e.EmitRR(X86Code(6, 0), X86_EAX, X86_ECX); }},
      {"bt eax,ecx", [](CX86Emitter& e) { return e.EmitRR(X86Code(7, 0), X86_EAX, X86_ECX); }},
      {"bts DWORD PTR [ebx],0x3", [](CX86Emitter& e) { return e.Emit(X86Code(7, 1), M(X86_EBX, 0), I(3)); }},
      {"btc ax,0x1", [](CX86Emitter& e) { return e.Emit(X86Code(7, 3), R(X86_AX), I(1)); }},
      {"cmpxchg DWORD PTR [esi],ecx", [](CX86Emitter& e) { return e.Emit(X86Code(8, 0), M(X86_ESI, 0), R(X86_ECX)); }},
      {"cmpxchg bl,al", [](CX86Emitter& e) { return e.EmitRR(X86Code(8, 0), X86_BL, X86_AL); }},
      {"xadd eax,edx", [](CX86Emitter& e) { return e.EmitRR(X86Code(8, 1), X86_EAX, X86_EDX); }},
      {"inc eax", [](CX86Emitter& e) { return e.EmitR(X86_INC, X86_EAX); }},
      {"dec di", [](CX86Emitter& e) { return e.EmitR(X86_DEC, X86_DI); }},
      {"inc BYTE PTR [eax]", [](CX86Emitter& e) { return e.Emit(X86_INC, M(X86_EAX, 0, 1)); }},
      {"dec cl", [](CX86Emitter& e) { return e.EmitR(X86_DEC, X86_CL); }},
      {"not eax", [](CX86Emitter& e) { return e.EmitR(X86_NOT, X86_EAX); }},
      {"neg DWORD PTR [ebp-0x4]", [](CX86Emitter& e) { return e.Emit(X86_NEG, M(X86_EBP, -4)); }},
      {"mul cl", [](CX86Emitter& e) { return e.EmitR(X86_MUL, X86_CL); }},
      {"div ecx", [](CX86Emitter& e) { return e.EmitR(X86_DIV, X86_ECX); }},
      {"idiv DWORD PTR [esi+0x8]", [](CX86Emitter& e) { return e.Emit(X86_IDIV, M(X86_ESI, 8)); }},
      {"enter 0x10,0x0", [](CX86Emitter& e) { return e.Emit(X86Code(11, 0), I(16), I(0)); }},
      {"bswap ecx", [](CX86Emitter& e) { return e.EmitR(X86Code(12, 0), X86_ECX); }},
      {"imul DWORD PTR [ebp-0x4]", [](CX86Emitter& e) { return e.Emit(X86_IMUL, M(X86_EBP, -4)); }},
      {"imul eax,ecx", [](CX86Emitter& e) { return e.EmitRR(X86_IMUL, X86_EAX, X86_ECX); }},
      {"imul ecx,ecx,0x10", [](CX86Emitter& e) { return e.EmitRI(X86_IMUL, X86_ECX, 16); }},
      {"imul eax,DWORD PTR [esi],0x1000", [](CX86Emitter& e) { return e.Emit(X86_IMUL, R(X86_EAX), M(X86_ESI, 0), I(0x1000)); }},
      {"in al,0x60", [](CX86Emitter& e) { return e.Emit(X86Code(14, 0), R(X86_AL), I(0x60)); }},
      {"in eax,dx", [](CX86Emitter& e) { return e.EmitRR(X86Code(14, 0), X86_EAX, X86_DX); }},
      {"out 0x80,al", [](CX86Emitter& e) { return e.Emit(X86Code(15, 0), I(0x80), R(X86_AL)); }},
      {"out dx,ax", [](CX86Emitter& e) { return e.EmitRR(X86Code(15, 0), X86_DX, X86_AX); }},
      {"int3", [](CX86Emitter& e) { return e.Emit(X86Code(16, 0), I(3)); }},
      {"into", [](CX86Emitter& e) { return e.Emit(X86Code(16, 0), I(4)); }},
      {"int 0x21", [](CX86Emitter& e) { return e.Emit(X86Code(16, 0), I(0x21)); }},
      {"jl REL+0x7", [](CX86Emitter& e) { return e.Emit(X86Code(17, X86_CC_L), I(5)); }},
      {"jge REL+0x106", [](CX86Emitter& e) { return e.Emit(X86Code(17, X86_CC_GE), I(0x100)); }},
      {"jecxz REL+0x2", [](CX86Emitter& e) { return e.Emit(X86Code(18, 1), I(0)); }},
      {"call REL+0x105", [](CX86Emitter& e) { return e.Emit(X86_CALL, I(0x100)); }},
      {"call DWORD PTR [eax+0x4]", [](CX86Emitter& e) { return e.Emit(X86_CALL, M(X86_EAX, 4)); }},
      {"call edx", [](CX86Emitter& e) { return e.EmitR(X86_CALL, X86_EDX); }},
      {"jmp REL+0x12", [](CX86Emitter& e) { return e.Emit(X86_JMP, I(0x10)); }},
      {"jmp REL+0x1005", [](CX86Emitter& e) { return e.Emit(X86_JMP, I(0x1000)); }},
      {"jmp eax", [](CX86Emitter& e) { return e.EmitR(X86_JMP, X86_EAX); }},
      {"loop REL+0x0", [](CX86Emitter& e) { return e.Emit(X86Code(21, 2), I(-2)); }},
      {"loopne REL+0x4", [](CX86Emitter& e) { return e.Emit(X86Code(21, 0), I(2)); }},
      {"movzx eax,BYTE PTR [esi]", [](CX86Emitter& e) { return e.Emit(X86_MOVZX, R(X86_EAX), M(X86_ESI, 0, 1)); }},
      {"movsx ecx,ax", [](CX86Emitter& e) { return e.EmitRR(X86_MOVSX, X86_ECX, X86_AX); }},
      {"movzx ax,bl", [](CX86Emitter& e) { return e.EmitRR(X86_MOVZX, X86_AX, X86_BL); }},
      {"pop ebx", [](CX86Emitter& e) { return e.EmitR(X86_POP, X86_EBX); }},
      {"pop DWORD PTR ds:0x4000", [](CX86Emitter& e) { return e.Emit(X86_POP, M(0, 0x4000)); }},
      {"push eax", [](CX86Emitter& e) { return e.EmitR(X86_PUSH, X86_EAX); }},
      {"push 0x5", [](CX86Emitter& e) { return e.Emit(X86_PUSH, I(5)); }},
      {"push 0x1234", [](CX86Emitter& e) { return e.Emit(X86_PUSH, I(0x1234)); }},
      {"push 0x12345678", [](CX86Emitter& e) { return e.Emit(X86_PUSH, I(0x12345678)); }},
      {"push DWORD PTR ds:0x4000", [](CX86Emitter& e) { return e.Emit(X86_PUSH, M(0, 0x4000)); }},
      {"push cx", [](CX86Emitter& e) { return e.EmitR(X86_PUSH, X86_CX); }},
      {"rol eax,1", [](CX86Emitter& e) { return e.EmitRI(X86_ROL, X86_EAX, 1); }},
      {"shl eax,cl", [](CX86Emitter& e) { return e.EmitRR(X86_SHL, X86_EAX, X86_CL); }},
      {"sar BYTE PTR [ecx],0x3", [](CX86Emitter& e) { return e.Emit(X86_SAR, M(X86_ECX, 0, 1), I(3)); }},
      {"rcr dx,0x2", [](CX86Emitter& e) { return e.EmitRI(X86_RCR, X86_DX, 2); }},
      {"shr eax,0x4", [](CX86Emitter& e) { return e.EmitRI(X86_SHR, X86_EAX, 4); }},
      {"ret", [](CX86Emitter& e) { return e.Emit(X86_RET); }},
      {"ret 0x8", [](CX86Emitter& e) { return e.Emit(X86_RET, I(8)); }},
      {"ret", [](CX86Emitter& e) { return e.Emit(X86_RET, I(0)); }},
      {"retf", [](CX86Emitter& e) { return e.Emit(X86Code(27, 1)); }},
      {"sete al", [](CX86Emitter& e) { return e.EmitR(X86Code(28, X86_CC_E), X86_AL); }},
      {"setg BYTE PTR [esi]", [](CX86Emitter& e) { return e.Emit(X86Code(28, X86_CC_G), M(X86_ESI, 0, 1)); }},
      {"shld eax,edx,0x4", [](CX86Emitter& e) { return e.Emit(X86Code(29, 0), R(X86_EAX), R(X86_EDX), I(4)); }},
      {"shrd DWORD PTR [ebx],ecx,cl", [](CX86Emitter& e) { return e.Emit(X86Code(29, 8), M(X86_EBX, 0), R(X86_ECX), R(X86_CL)); }},
      {"test eax,0x100", [](CX86Emitter& e) { return e.EmitRI(X86_TEST, X86_EAX, 0x100); }},
      {"test al,0x1", [](CX86Emitter& e) { return e.EmitRI(X86_TEST, X86_AL, 1); }},
      {"test BYTE PTR [ecx],0x1", [](CX86Emitter& e) { return e.Emit(X86_TEST, M(X86_ECX, 0, 1), I(1)); }},
      {"test ecx,edx", [](CX86Emitter& e) { return e.EmitRR(X86_TEST, X86_ECX, X86_EDX); }},
      {"xchg ecx,eax", [](CX86Emitter& e) { return e.EmitRR(X86_XCHG, X86_EAX, X86_ECX); }},
      {"xchg DWORD PTR [esi],edx", [](CX86Emitter& e) { return e.Emit(X86_XCHG, M(X86_ESI, 0), R(X86_EDX)); }},
      {"cmovl eax,ecx", [](CX86Emitter& e) { return e.EmitRR(X86Code(33, X86_CC_L), X86_EAX, X86_ECX); }},
      {"cmovne dx,WORD PTR [eax]", [](CX86Emitter& e) { return e.Emit(X86Code(33, X86_CC_NE), R(X86_DX), M(X86_EAX, 0, 2)); }},
      {"punpcklbw mm0,mm1", [](CX86Emitter& e) { return e.EmitRR(X86Code(34, 0), X86_MM0, X86_MM1); }},
      {"punpckldq mm2,DWORD PTR [eax]", [](CX86Emitter& e) { return e.Emit(X86Code(34, 2), R(X86_MM2), M(X86_EAX, 0, 4)); }},
      {"packsswb mm0,mm1", [](CX86Emitter& e) { return e.EmitRR(X86Code(35, 0), X86_MM0, X86_MM1); }},
      {"pcmpeqd mm3,mm4", [](CX86Emitter& e) { return e.EmitRR(X86Code(35, 11), X86_MM3, X86_MM4); }},
      {"pmullw mm0,QWORD PTR [esi]", [](CX86Emitter& e) { return e.Emit(X86Code(35, 12), R(X86_MM0), M(X86_ESI, 0, 8)); }},
      {"pxor mm7,mm7", [](CX86Emitter& e) { return e.EmitRR(X86Code(35, 25), X86_MM7, X86_MM7); }},
      {"pmaddwd mm1,mm2", [](CX86Emitter& e) { return e.EmitRR(X86Code(35, 26), X86_MM1, X86_MM2); }},
      {"paddd mm1,mm2", [](CX86Emitter& e) { return e.EmitRR(X86Code(35, 32), X86_MM1, X86_MM2); }},
      {"movq mm0,QWORD PTR [eax]", [](CX86Emitter& e) { return e.Emit(X86Code(36, 0), R(X86_MM0), M(X86_EAX, 0, 8)); }},
      {"movq QWORD PTR [eax],mm1", [](CX86Emitter& e) { return e.Emit(X86Code(36, 0), M(X86_EAX, 0, 8), R(X86_MM1)); }},
      {"movd mm0,eax", [](CX86Emitter& e) { return e.EmitRR(X86Code(37, 0), X86_MM0, X86_EAX); }},
      {"movd DWORD PTR [ecx],mm2", [](CX86Emitter& e) { return e.Emit(X86Code(37, 0), M(X86_ECX, 0), R(X86_MM2)); }},
      {"psrlw mm0,mm1", [](CX86Emitter& e) { return e.EmitRR(X86Code(38, 0), X86_MM0, X86_MM1); }},
      {"psrad mm2,0x3", [](CX86Emitter& e) { return e.EmitRI(X86Code(38, 4), X86_MM2, 3); }},
      {"psllq mm1,0x8", [](CX86Emitter& e) { return e.EmitRI(X86Code(38, 7), X86_MM1, 8); }},
      {"daa", [](CX86Emitter& e) { return e.Emit(X86Code(1, 0)); }},
      {"pushaw", [](CX86Emitter& e) { return e.Emit(X86Code(1, 4)); }},
      {"pusha", [](CX86Emitter& e) { return e.Emit(X86Code(1, 5)); }},
      {"cwde", [](CX86Emitter& e) { return e.Emit(X86Code(1, 12)); }},
      {"cbw", [](CX86Emitter& e) { return e.Emit(X86Code(1, 13)); }},
      {"cdq", [](CX86Emitter& e) { return e.Emit(X86_CDQ); }},
      {"cwd", [](CX86Emitter& e) { return e.Emit(X86Code(1, 15)); }},
      {"pushfw", [](CX86Emitter& e) { return e.Emit(X86Code(1, 17)); }},
      {"movs DWORD PTR es:[edi],DWORD PTR ds:[esi]", [](CX86Emitter& e) { return e.Emit(X86Code(1, 24)); }},
      {"movs WORD PTR es:[edi],WORD PTR ds:[esi]", [](CX86Emitter& e) { return e.Emit(X86Code(1, 23)); }},
      {"scas al,BYTE PTR es:[edi]", [](CX86Emitter& e) { return e.Emit(X86Code(1, 34)); }},
      {"leave", [](CX86Emitter& e) { return e.Emit(X86_LEAVE); }},
      {"xlat BYTE PTR ds:[ebx]", [](CX86Emitter& e) { return e.Emit(X86Code(1, 42)); }},
      {"cld", [](CX86Emitter& e) { return e.Emit(X86Code(1, 52)); }},
      {"aad 0xa", [](CX86Emitter& e) { return e.Emit(X86Code(2, 0)); }},
      {"aam 0xa", [](CX86Emitter& e) { return e.Emit(X86Code(2, 1)); }},
      {"emms", [](CX86Emitter& e) { return e.Emit(X86Code(2, 5)); }},
  };

  CCodeBuffer buf;
  CX86Emitter em(&buf);
  // Pairs each instruction's offset in the buffer with its row number, which is how the listing is
  // matched to the table later.
  std::vector<std::pair<int32_t, size_t>> starts;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Taken before emitting, because it is both the key into the listing and the base for the
    // length check.
    int32_t at = buf.Size();
    int n = rows[i].emit(em);
    // A refused row would add no bytes, and its offset would then belong to the next instruction.
    // The test therefore stops here instead of comparing against the wrong text.
    ASSERT_GT(n, 0) << rows[i].text;
    // The returned length has to agree with what really went into the buffer, since callers can
    // use it to work out positions.
    ASSERT_EQ(buf.Size(), at + n) << rows[i].text;
    starts.push_back({at, i});
  }
  std::vector<uint8_t> code = Bytes(buf);
  std::string bin = ztest::WriteFile("emitted.bin", code);
  std::string out;
  // The raw file has no header or sections, so -D with -b binary decodes everything from offset 0
  // and the printed addresses equal buffer offsets. The test needs objdump on the machine and
  // stops if the command fails.
  ASSERT_EQ(ztest::RunCommand("objdump -D -b binary -m i386 -M intel " + bin, &out), 0);
  // "   1c:\tbytes\tmnemonic operands" -> offset -> text
  std::map<int32_t, std::string> listing;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Title lines and the section label have no colon followed by a tab, so only instruction lines
    // get past this.
    auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    auto tab = line.find('\t', colon + 2);
    // objdump carries the bytes of a long instruction over to a second line that has no mnemonic.
    // Such a line has no second tab and must not add an entry.
    if (tab == std::string::npos) continue;
    // Addresses are printed in hexadecimal without a prefix, and stoul skips the blanks in front:
    // "  1c" gives 28.
    int32_t offset = int32_t(std::stoul(line.substr(0, colon), nullptr, 16));
    listing[offset] = Collapse(line.substr(tab + 1));
  }
  for (auto [at, i] : starts) {
    // A copy, because the REL+ part may be rewritten below while the table stays as it is.
    std::string expected = rows[i].text;
    // Relative targets print as absolute offsets within the blob.
    auto rel = expected.find("REL+");
    if (rel != std::string::npos) {
      std::ostringstream target;
      // Adds the row's own offset to its distance. "jl REL+0x7" comes from a displacement of 5
      // plus two instruction bytes; if it starts at 0x1c, the expected target is 0x23. The near
      // form of jge takes six bytes, so a displacement of 0x100 gives REL+0x106.
      target << "0x" << std::hex << (at + std::stoul(expected.substr(rel + 4), nullptr, 16));
      expected = expected.substr(0, rel) + target.str();
    }
    // If no instruction starts at this offset, the map yields an empty string and the row fails
    // with that. This is how a row swallowed by a preceding wrong encoding shows up.
    EXPECT_EQ(listing[at], expected) << "row " << i;
  }
}

// A refusal has two parts: the call returns 0, and nothing is left in the buffer. The second is
// checked once at the end for all calls, so they share one buffer.
TEST(X86Emitter, InvalidCombinationsEmitNothing) {
  CCodeBuffer buf;
  CX86Emitter em(&buf);
  EXPECT_EQ(em.Emit(X86_MOV, I(1), R(X86_EAX)), 0);                          // immediate destination
  // EAX is 32 bits wide and CX 16. The emitter must not pick one of the two widths by itself.
  EXPECT_EQ(em.EmitRR(X86_ADD, X86_EAX, X86_CX), 0);                         // size mismatch
  // In the SIB byte the index value that would stand for ESP means "no index", so a scaled ESP
  // cannot be encoded at all.
  EXPECT_EQ(em.Emit(X86_MOV, R(X86_EAX), MI(X86_EAX, X86_ESP, 2, 0)), 0);    // ESP as index
  // LEA computes an address, and a register operand has none.
  EXPECT_EQ(em.Emit(X86_LEA, R(X86_EAX), R(X86_ECX)), 0);                    // LEA of a register
  EXPECT_EQ(em.Emit(X86Code(5, 0), R(X86_EAX)), 0);                          // family without encoder
  EXPECT_EQ(em.Emit(X86Code(1, 54)), 0);                                     // variant out of range
  // Family 39 lies just past 38, the highest one used in the encoding table above.
  EXPECT_EQ(em.Emit(X86Code(39, 0)), 0);
  // The double shifts need a count as third operand, an immediate or CL as in the table; without
  // it there is nothing sensible to encode.
  EXPECT_EQ(em.Emit(X86Code(29, 0), R(X86_EAX), R(X86_EDX)), 0);             // three-operand family
  // Also catches a refusal that comes too late, after a prefix or opcode byte was already written.
  EXPECT_EQ(buf.Size(), 0);
}

// A relocated value is changed after the code is generated, so its field must be four bytes wide
// however small the value is now, and the buffer must record where the field is.
TEST(X86Emitter, RelocatedOperandsTakeFourBytesAndAreListed) {
  CCodeBuffer buf;
  CX86Emitter em(&buf);
  EXPECT_EQ(em.Emit(X86_MOV, R(X86_EAX), Op::Imm(5, true)), 5);
  // Without the mark, 5 would fit the two-byte push with an 8-bit immediate. With it the long
  // form, opcode 0x68, is required.
  EXPECT_EQ(em.Emit(X86_PUSH, Op::Imm(5, true)), 5);
  // The same rule holds for displacements: 4 would fit in one byte, but the marked operand takes
  // opcode, ModRM and a four-byte field, six bytes in all.
  EXPECT_EQ(em.Emit(X86_MOV, R(X86_ECX), Op::Mem(X86_ESI, 0, 1, 4, 4, true)), 6);
  // An unmarked add of 1 could use the sign-extended 8-bit form; here the EAX form 0x05 with a
  // full immediate is expected.
  EXPECT_EQ(em.Emit(X86_ADD, R(X86_EAX), Op::Imm(1, true)), 5);
  const std::vector<uint8_t> expected = {0xB8, 5, 0, 0, 0, 0x68, 5, 0, 0, 0,
                                         0x8B, 0x8E, 4, 0, 0, 0, 0x05, 1, 0, 0, 0};
  EXPECT_EQ(Bytes(buf), expected);
  // The list holds the offsets of the fields, not of the instructions. These start at 0, 5, 10 and
  // 16; the field follows one opcode byte, except in the third, where it follows opcode and ModRM:
  // 0+1, 5+1, 10+2, 16+1.
  EXPECT_EQ(buf.m_RelocatedFields, (std::vector<int32_t>{1, 6, 12, 17}));
}
