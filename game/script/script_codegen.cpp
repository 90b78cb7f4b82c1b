#include "game/script/script_codegen.h"

#include <cstring>

#include "game/script/script_decl.h"

namespace {
using Op = CX86Operand;
Op Reg(int32_t id) { return Op::Reg(id); }
Op Imm(int32_t v) { return Op::Imm(v); }
Op Dword(int32_t base, int32_t disp) { return Op::Mem(base, 0, 1, disp, 4); }
}  // namespace

CScriptCodeGen::CScriptCodeGen(CScriptImage* image) : m_Image(image), m_Emit(&image->m_Code) {}

void CScriptCodeGen::DataRelocation() {
  m_Image->m_Relocations.push_back(uint32_t(m_Image->m_Code.Size() - 4));
}

// Loads ECX with the address a by-reference slot holds.
void CScriptCodeGen::LoadRefAddress(const CScriptVar& v) {
  switch (v.storageClass) {
    case 0:
      m_Emit.Emit(X86_MOV, Reg(X86_ECX), Op::Imm(v.offset, true));
      DataRelocation();
      break;
    case 2: m_Emit.Emit(X86_MOV, Reg(X86_ECX), Dword(X86_ESI, v.offset)); break;
    case 3: m_Emit.Emit(X86_MOV, Reg(X86_ECX), Dword(X86_EBP, 8 + v.offset)); break;
    case 4: m_Emit.Emit(X86_MOV, Reg(X86_ECX), Dword(X86_EBP, -v.offset - 4)); break;
    default: break;  // owner-relative variables have no by-reference form
  }
}

// The operand of a variable; a by-reference one first loads ECX.
CX86Operand CScriptCodeGen::VarOperand(const CScriptVar& v) {
  if (v.byRef) {
    LoadRefAddress(v);
    return Dword(X86_ECX, v.refOffset);
  }
  switch (v.storageClass) {
    case 0: return Op::Imm(v.offset, true);
    case 1: return Dword(X86_EBX, v.offset);
    case 2: return Dword(X86_ESI, v.offset);
    case 3: return Dword(X86_EBP, 8 + v.offset);
    default: return Dword(X86_EBP, -v.offset - 4);
  }
}

void CScriptCodeGen::LoadIntConstant(int32_t value) {
  if (!m_Emitting) return;
  m_Emit.Emit(X86_MOV, Reg(X86_EAX), Imm(value));
}

int32_t CScriptCodeGen::StringOffset(const char* text) {
  for (const auto& [known, offset] : m_StringConstants)
    if (known == text) return offset;
  int32_t offset = m_Image->AddString(text);
  m_StringConstants.push_back({text, offset});
  return offset;
}

void CScriptCodeGen::LoadConstant(const CScriptConst& c) {
  if (!m_Emitting) return;
  if (!c.isString) return LoadIntConstant(c.value);
  m_Emit.Emit(X86_MOV, Reg(X86_EAX), Op::Imm(StringOffset(c.text), true));
  DataRelocation();
}

void CScriptCodeGen::CompareConstant(const CScriptConst& c) {
  if (!m_Emitting) return;
  if (!c.isString) {
    m_Emit.Emit(X86_CMP, Reg(X86_EAX), Imm(c.value));
    return;
  }
  m_Emit.Emit(X86_CMP, Reg(X86_EAX), Op::Imm(StringOffset(c.text), true));
  DataRelocation();
}

void CScriptCodeGen::LoadVariable(const CScriptVar& v) {
  if (!m_Emitting) return;
  Op op = VarOperand(v);
  m_Emit.Emit(X86_MOV, Reg(X86_EAX), op);
  if (op.kind == X86OP_IMM_RELOC) DataRelocation();
}

void CScriptCodeGen::AddressOf(const CScriptVar& v) {
  if (!m_Emitting) return;
  Op op = VarOperand(v);
  if (op.kind == X86OP_IMM_RELOC) {
    m_Emit.Emit(X86_MOV, Reg(X86_EAX), op);
    DataRelocation();
    return;
  }
  m_Emit.Emit(X86_LEA, Reg(X86_EAX), op);
}

void CScriptCodeGen::Store(const CScriptVar& v) {
  if (!m_Emitting) return;
  if (v.isString) {
    m_Emit.EmitR(X86_PUSH, X86_EAX);
    AddressOf(v);
    m_Emit.EmitR(X86_PUSH, X86_EAX);
    CallHook(m_StringType, "$CopyString");
    return;
  }
  Op op = VarOperand(v);
  if (op.kind == X86OP_IMM_RELOC) {
    // A blob variable is stored through its absolute address.
    m_Emit.Emit(X86_MOV, Op::Mem(0, 0, 1, op.value, 4, true), Reg(X86_EAX));
    DataRelocation();
    return;
  }
  m_Emit.Emit(X86_MOV, op, Reg(X86_EAX));
}

void CScriptCodeGen::CompareVariable(const CScriptVar& v) {
  if (!m_Emitting) return;
  Op op = VarOperand(v);
  m_Emit.Emit(X86_CMP, Reg(X86_EAX), op);
  if (op.kind == X86OP_IMM_RELOC) DataRelocation();
}

void CScriptCodeGen::SaveAccumulator() {
  if (m_Emitting) m_Emit.EmitR(X86_PUSH, X86_EAX);
}
void CScriptCodeGen::RestoreAccumulator() {
  if (m_Emitting) m_Emit.EmitR(X86_POP, X86_EAX);
}
void CScriptCodeGen::Push() {
  if (m_Emitting) m_Emit.EmitR(X86_PUSH, X86_EAX);
}
void CScriptCodeGen::PushOwner() {
  if (m_Emitting) m_Emit.EmitR(X86_PUSH, X86_EBX);
}
void CScriptCodeGen::ClearAccumulator() {
  if (m_Emitting) m_Emit.EmitRR(X86_XOR, X86_EAX, X86_EAX);
}
void CScriptCodeGen::ReloadBudget() {
  if (m_Emitting) m_Emit.Emit(X86_MOV, Reg(X86_EDI), Dword(X86_ESI, 4));
}

void CScriptCodeGen::Rel32Fixup(int32_t code, CScriptFunction* target) {
  if (!m_Emit.Emit(code, Op::Imm(0, true))) return;
  CCodeBuffer& buf = m_Image->m_Code;
  target->AddRef();
  buf.m_JumpFixups.push_back({buf.Size() - 4, target});
  if (target->m_Position < 0) {
    size_t number = buf.m_JumpFixups.size() - 1;
    auto& decls = m_Image->m_Decls;
    if (decls.size() <= number) decls.resize(number + 1, nullptr);
    if (decls[number]) ReleaseRef(decls[number]);
    target->AddRef();
    decls[number] = target;
  }
}

void CScriptCodeGen::Jump(CScriptFunction* label) {
  if (m_Emitting) Rel32Fixup(X86_JMP, label);
}

void CScriptCodeGen::TestAndJump(CScriptFunction* label, bool jumpIfNonZero) {
  if (!m_Emitting) return;
  m_Emit.EmitRR(X86_AND, X86_EAX, X86_EAX);
  Rel32Fixup(X86Code(X86_FAM_JCC, jumpIfNonZero ? X86_CC_NE : X86_CC_E), label);
}

void CScriptCodeGen::BudgetCheck(CScriptFunction* exitLabel) {
  if (!m_Emitting) return;
  m_Emit.EmitRI(X86_SUB, X86_EDI, 1);
  Rel32Fixup(X86Code(X86_FAM_JCC, X86_CC_E), exitLabel);
}

void CScriptCodeGen::Call(CScriptFunction* function) {
  if (m_Emitting) Rel32Fixup(X86_CALL, function);
}

void CScriptCodeGen::CallNative(int32_t nativeIndex) {
  if (!m_Emitting) return;
  if (!m_Emit.Emit(X86_CALL, Op::Imm(0, true))) return;
  m_Image->m_Fixups.push_back({uint32_t(m_Image->m_Code.Size() - 4), uint32_t(nativeIndex)});
}

void CScriptCodeGen::CallHook(CScriptType* type, const char* name) {
  CScriptDecl* decl = type ? type->FindMethodByName(name) : nullptr;
  if (decl && decl->m_NativeIndex >= 0) CallNative(decl->m_NativeIndex);
}

void CScriptCodeGen::Unary(char op) {
  if (!m_Emitting) return;
  switch (op) {
    case 'P':
      m_Emit.EmitRR(X86_MOV, X86_ECX, X86_EAX);
      m_Emit.EmitRR(X86_XOR, X86_EAX, X86_EAX);
      m_Emit.EmitRI(X86_CMP, X86_ECX, 0);
      m_Emit.EmitR(X86Code(X86_FAM_SETCC, X86_CC_E), X86_AL);
      break;
    case 'Q': m_Emit.EmitR(X86_NOT, X86_EAX); break;
    case 'U': m_Emit.EmitR(X86_NEG, X86_EAX); break;
    case 'V': m_Emit.EmitR(X86_INC, X86_EAX); break;
    case 'X': m_Emit.EmitR(X86_DEC, X86_EAX); break;
    default: break;
  }
}

void CScriptCodeGen::Binary(char op, Form form, const CScriptVar& var, int32_t constant) {
  if (!m_Emitting) return;
  auto alu = [&](int32_t code) {
    if (form == EAX_OP_CONST) {
      m_Emit.EmitRI(code, X86_EAX, constant);
      return;
    }
    Op v = VarOperand(var);
    m_Emit.Emit(code, Reg(X86_EAX), v);
    if (v.kind == X86OP_IMM_RELOC) DataRelocation();
  };
  auto divide = [&]() {
    if (form == EAX_OP_VAR) {
      m_Emit.Emit(X86_CDQ);
      m_Emit.Emit(X86_IDIV, VarOperand(var));
    } else if (form == VAR_OP_EAX) {
      m_Emit.EmitRR(X86_MOV, X86_EDX, X86_EAX);
      m_Emit.Emit(X86_MOV, Reg(X86_EAX), VarOperand(var));
      m_Emit.EmitRR(X86_MOV, X86_ECX, X86_EDX);
      m_Emit.Emit(X86_CDQ);
      m_Emit.EmitR(X86_IDIV, X86_ECX);
    } else {
      m_Emit.Emit(X86_CDQ);
      m_Emit.EmitRI(X86_MOV, X86_ECX, constant);
      m_Emit.EmitR(X86_IDIV, X86_ECX);
    }
  };
  auto shift = [&](int32_t code) {
    if (form == EAX_OP_CONST) {
      m_Emit.EmitRI(code, X86_EAX, constant);
    } else if (form == EAX_OP_VAR) {
      m_Emit.Emit(X86_MOV, Reg(X86_ECX), VarOperand(var));
      m_Emit.EmitRR(code, X86_EAX, X86_CL);
    } else if (var.byRef) {
      // ECX is needed for the variable's address: keep the count in EDX.
      m_Emit.EmitRR(X86_MOV, X86_EDX, X86_EAX);
      m_Emit.Emit(X86_MOV, Reg(X86_EAX), VarOperand(var));
      m_Emit.EmitRR(X86_MOV, X86_ECX, X86_EDX);
      m_Emit.EmitRR(code, X86_EAX, X86_CL);
    } else {
      m_Emit.EmitRR(X86_MOV, X86_ECX, X86_EAX);
      m_Emit.Emit(X86_MOV, Reg(X86_EAX), VarOperand(var));
      m_Emit.EmitRR(code, X86_EAX, X86_CL);
    }
  };
  switch (op) {
    case 'R': alu(X86_ADD); break;
    case 'T':
      alu(X86_SUB);
      if (form == VAR_OP_EAX) m_Emit.EmitR(X86_NEG, X86_EAX);
      break;
    case '\\':
      if (form == EAX_OP_CONST) {
        m_Emit.EmitRI(X86_MOV, X86_EDX, constant);
        m_Emit.EmitR(X86_IMUL, X86_EDX);
      } else {
        m_Emit.Emit(X86_IMUL, VarOperand(var));
      }
      break;
    case ']': divide(); break;
    case '^':
      divide();
      m_Emit.EmitRR(X86_MOV, X86_EAX, X86_EDX);
      break;
    case '_': alu(X86_AND); break;
    case '`': alu(X86_XOR); break;
    case 'a': alu(X86_OR); break;
    case 'b': shift(X86_SHL); break;
    case 'c': shift(X86_SHR); break;
    default: break;
  }
}

void CScriptCodeGen::CompareBranch(char op, bool takenOnTrue, bool swapped, CScriptFunction* label) {
  if (!m_Emitting) return;
  if (swapped) {
    switch (op) {
      case 'f': op = 'h'; break;
      case 'h': op = 'f'; break;
      case 'g': op = 'i'; break;
      case 'i': op = 'g'; break;
      default: break;
    }
  }
  static const int32_t kTrue[6] = {X86_CC_L, X86_CC_LE, X86_CC_G, X86_CC_GE, X86_CC_E, X86_CC_NE};
  static const int32_t kFalse[6] = {X86_CC_GE, X86_CC_G, X86_CC_LE, X86_CC_L, X86_CC_NE, X86_CC_E};
  if (op < 'f' || op > 'k') return;
  int i = op - 'f';
  Rel32Fixup(X86Code(X86_FAM_JCC, takenOnTrue ? kTrue[i] : kFalse[i]), label);
}

void CScriptCodeGen::Prologue(int32_t frameSize, bool saveRegisters, bool loopBudget) {
  if (!m_Emitting) return;
  m_Emit.EmitR(X86_PUSH, X86_EBP);
  m_Emit.EmitRR(X86_MOV, X86_EBP, X86_ESP);
  if (frameSize > 0) m_Emit.EmitRI(X86_SUB, X86_ESP, frameSize);
  if (saveRegisters) {
    m_Emit.EmitR(X86_PUSH, X86_ESI);
    m_Emit.EmitR(X86_PUSH, X86_EBX);
    m_Emit.EmitR(X86_PUSH, X86_ECX);
    m_Emit.Emit(X86_MOV, Reg(X86_ESI), Dword(X86_EBP, 8));
    m_Emit.Emit(X86_MOV, Reg(X86_EBX), Dword(X86_ESI, -12));
    if (loopBudget) {
      m_Emit.EmitR(X86_PUSH, X86_EDI);
      m_Emit.Emit(X86_MOV, Reg(X86_EDI), Dword(X86_ESI, 4));
    }
  }
  if (frameSize > 0) {
    m_Emit.EmitRR(X86_XOR, X86_EAX, X86_EAX);
    for (int32_t i = 0; i < (frameSize + 3) / 4; ++i)
      m_Emit.Emit(X86_MOV, Dword(X86_EBP, -4 - 4 * i), Reg(X86_EAX));
  }
}

void CScriptCodeGen::Epilogue(int32_t argBytes, bool saveRegisters, bool loopBudget, bool restoreEsp) {
  if (!m_Emitting) return;
  if (saveRegisters) {
    if (loopBudget) m_Emit.EmitR(X86_POP, X86_EDI);
    m_Emit.EmitR(X86_POP, X86_ECX);
    m_Emit.EmitR(X86_POP, X86_EBX);
    m_Emit.EmitR(X86_POP, X86_ESI);
  }
  if (restoreEsp) m_Emit.EmitRR(X86_MOV, X86_ESP, X86_EBP);
  m_Emit.EmitR(X86_POP, X86_EBP);
  m_Emit.Emit(X86_RET, Imm(argBytes));
}

void CScriptCodeGen::Constructor(const std::vector<CScriptVar>& members) {
  if (!m_Emitting) return;
  bool saved = false;
  for (const CScriptVar& m : members) {
    if (!m.isString) continue;
    if (!saved) SaveAccumulator();
    saved = true;
    AddressOf(m);
    m_Emit.EmitR(X86_PUSH, X86_EAX);
    CallHook(m_StringType, "$Constructor");
  }
  if (saved) RestoreAccumulator();
}

void CScriptCodeGen::Destructor(const std::vector<CScriptVar>& members) {
  if (!m_Emitting) return;
  bool saved = false;
  for (const CScriptVar& m : members) {
    int32_t kind = m.isString ? SCRIPT_KIND_STRING : m.type ? m.type->m_Kind : SCRIPT_KIND_INT;
    if (kind != SCRIPT_KIND_STRING && kind != SCRIPT_KIND_OBJECT && kind != SCRIPT_KIND_ARRAY) continue;
    if (!saved) SaveAccumulator();
    saved = true;
    if (kind == SCRIPT_KIND_OBJECT) {
      LoadVariable(m);
      m_Emit.EmitR(X86_PUSH, X86_EAX);
      CallHook(m.type, "$Release");
    } else {
      AddressOf(m);
      m_Emit.EmitR(X86_PUSH, X86_EAX);
      CallHook(kind == SCRIPT_KIND_STRING ? m_StringType : m.type,
               kind == SCRIPT_KIND_STRING ? "$Destructor" : "$Delete");
    }
  }
  if (saved) RestoreAccumulator();
}

void CScriptCodeGen::Serializer(const std::vector<CScriptVar>& members) {
  if (!m_Emitting) return;
  for (const CScriptVar& m : members) {
    int32_t kind = m.isString ? SCRIPT_KIND_STRING : m.type ? m.type->m_Kind : SCRIPT_KIND_INT;
    AddressOf(m);
    m_Emit.EmitR(X86_PUSH, X86_EAX);
    if (kind == SCRIPT_KIND_STRING) CallHook(m_StringType, "$Serialize");
    else if (kind == SCRIPT_KIND_OBJECT || kind == SCRIPT_KIND_ARRAY) CallHook(m.type, "$Serialize");
    else CallHook(m_GlobalScope, "$SerializeInt");
  }
}

void CScriptCodeGen::CastString(const CScriptVar& v) {
  if (!m_Emitting) return;
  if (v.storageClass == 3) {
    LoadVariable(v);  // string arguments already hold text
    return;
  }
  AddressOf(v);
  m_Emit.EmitR(X86_PUSH, X86_EAX);
  CallHook(m_StringType, "$CastString");
}

bool CScriptCodeGen::ResolveFixups() {
  CCodeBuffer& buf = m_Image->m_Code;
  bool all = true;
  for (const CCodeBuffer::JumpFixup& f : buf.m_JumpFixups) {
    auto* target = static_cast<CScriptFunction*>(f.target);
    if (target->m_Position < 0) {
      all = false;
      continue;
    }
    uint32_t rel = uint32_t(target->m_Position - (f.position + 4));
    uint8_t* at = buf.Bytes() + f.position;
    std::memcpy(at, &rel, 4);
    buf.Touched(uint32_t(f.position), 4);
  }
  return all;
}
