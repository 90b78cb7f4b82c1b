// Back end of the script compiler: emits the IA-32 code of script functions
// into a module image and records the places the loader patches (data
// relocations, native fixups) and the jumps and calls the compiler resolves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/Misc/refobject.h"
#include "game/script/script_image.h"
#include "game/script/x86_emitter.h"

class CScriptType;

// A jump or call target: a script function or a label inside one.
class CScriptFunction : public CRefCounted {
 public:
  int32_t m_Position = -1;  // code offset once placed
};

// A script variable as the generator addresses it.
struct CScriptVar {
  int32_t storageClass = 2;  // 0 data blob, 1 owner, 2 instance data, 3 argument, 4 local
  int32_t offset = 0;
  bool byRef = false;        // the slot holds the variable's address
  int32_t refOffset = 0;     // offset of the value behind the address
  bool isString = false;
  CScriptType* type = nullptr;  // for the implicit members
};

// An int or string constant.
struct CScriptConst {
  bool isString = false;
  int32_t value = 0;
  const char* text = nullptr;
};

class CScriptCodeGen {
 public:
  explicit CScriptCodeGen(CScriptImage* image);

  bool m_Emitting = true;
  // Where the hooks of the string type and the int serializer are found.
  CScriptType* m_StringType = nullptr;
  CScriptType* m_GlobalScope = nullptr;

  int32_t Position() const { return m_Image->m_Code.Size(); }
  void Place(CScriptFunction* target) { target->m_Position = Position(); }

  // Operations of the table of simple operations.
  void LoadIntConstant(int32_t value);
  void LoadConstant(const CScriptConst& c);
  void CompareConstant(const CScriptConst& c);
  void LoadVariable(const CScriptVar& v);
  void AddressOf(const CScriptVar& v);
  void Store(const CScriptVar& v);
  void CompareVariable(const CScriptVar& v);
  void SaveAccumulator();
  void RestoreAccumulator();
  void PushOwner();
  void ClearAccumulator();
  void ReloadBudget();
  void Jump(CScriptFunction* label);
  void TestAndJump(CScriptFunction* label, bool jumpIfNonZero);
  void BudgetCheck(CScriptFunction* exitLabel);
  void Call(CScriptFunction* function);
  void CallNative(int32_t nativeIndex);
  void Push();  // PUSH EAX, an argument for the next call

  // Operations by operation character.
  void Unary(char op);
  enum Form { EAX_OP_VAR, VAR_OP_EAX, EAX_OP_CONST };
  void Binary(char op, Form form, const CScriptVar& var, int32_t constant = 0);
  void CompareBranch(char op, bool takenOnTrue, bool swapped, CScriptFunction* label);

  void Prologue(int32_t frameSize, bool saveRegisters, bool loopBudget);
  void Epilogue(int32_t argBytes, bool saveRegisters, bool loopBudget, bool restoreEsp);

  // Implicit members of script classes over their member variables.
  void Constructor(const std::vector<CScriptVar>& members);
  void Destructor(const std::vector<CScriptVar>& members);
  void Serializer(const std::vector<CScriptVar>& members);
  // A string variable used where a text is expected.
  void CastString(const CScriptVar& v);

  // Offset of a string constant in the data blob (added on first use).
  int32_t StringOffset(const char* text);
  // Patches every jump and call whose target is placed; false when some
  // target has no position yet.
  bool ResolveFixups();

 private:
  CX86Operand VarOperand(const CScriptVar& v);
  void LoadRefAddress(const CScriptVar& v);
  void DataRelocation();
  void Rel32Fixup(int32_t code, CScriptFunction* target);
  void CallHook(CScriptType* type, const char* name);

  CScriptImage* m_Image;
  CX86Emitter m_Emit;
  std::vector<std::pair<std::string, int32_t>> m_StringConstants;
};
