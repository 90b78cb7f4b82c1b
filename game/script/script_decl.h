// The script language's type objects and declarations, and the native table
// they fill: declaring a native appends its gate to ScriptNativeTable and
// gives it the next index, the binary interface of every compiled module.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/refobject.h"
#include "platform/x86/x86_cpu.h"

class CScriptDecl;

enum : int32_t {
  SCRIPT_KIND_OBJECT = 0,
  SCRIPT_KIND_INT = 1,
  SCRIPT_KIND_STRING = 2,
  SCRIPT_KIND_VOID = 3,
  SCRIPT_KIND_ARRAY = 5,
};

class CScriptType : public CRefCounted {
 public:
  CScriptType(int32_t kind, int32_t byRef = 0, const char* name = "");
  ~CScriptType() override;

  int32_t m_Kind;
  int32_t m_ByRef;
  int32_t m_Size = 4;
  CString m_Name;
  CScriptType* m_ElementType = nullptr;  // counted
  std::vector<CScriptDecl*> m_Methods;   // counted
  std::vector<CScriptDecl*> m_Events;    // counted
  std::vector<CScriptDecl*> m_Entries;   // counted
  CScriptType* m_Base = nullptr;         // counted
  int32_t m_Word = -1;
  int32_t m_Flags = 0;
  struct Constant {
    CString name;
    int32_t value;
  };
  std::vector<Constant> m_Constants;

  void SetElementType(CScriptType* element);
  void SetBase(CScriptType* base);
  // Each takes its own reference.
  int AddMethod(CScriptDecl* decl);
  void AddEvent(CScriptDecl* decl);
  void AddEntry(CScriptDecl* decl);

  // Lookups of the compiler side.
  CScriptDecl* FindMethod(const CScriptDecl& like) const;
  CScriptDecl* FindMethodByName(const char* name) const;
  int32_t EventNumber(const CScriptDecl& like) const;
  int32_t EntryNumber(const CScriptDecl& like) const;
  bool ConstantValue(const char* name, int32_t* value) const;
  bool SetConstant(const char* name, int32_t value);
  int32_t CountEvents() const;
  int32_t CountEntries() const;
};

// 1 when the constant was added, 0 when refused.
int CScriptEnumDecl(CScriptType* type, const char* name, int32_t value);
bool ScriptTypesEqual(const CScriptType* a, const CScriptType* b);

class CScriptDecl : public CRefCounted {
 public:
  enum Variant { FUNCTION, ENTRY, EVENT };
  // Plain form (entry and event declarations and the generator's signatures):
  // native index -1. Argument lists stop at the first null; a null return
  // type leaves them empty.
  CScriptDecl(Variant variant, const char* name, CScriptType* ret,
              std::initializer_list<CScriptType*> args);
  ~CScriptDecl() override;

  bool SameSignature(const CScriptDecl& other) const;

  Variant m_Variant;
  CString m_Name;
  CScriptType* m_Return = nullptr;     // counted
  std::vector<CScriptType*> m_Args;    // counted
  int32_t m_NativeIndex = -1;
  int32_t m_CallFlag = 0;
  int32_t m_ReceiverFlag = 0;
  int32_t m_GenWord0 = 0;
  int32_t m_GenWord1 = 0;
  CRefCounted* m_GenRef = nullptr;     // counted
};

// Functions scripts implement and the game calls: an entry of a class's
// entry list or an event of its event list; no native (index -1).
class CScriptEntryDecl final : public CScriptDecl {
 public:
  CScriptEntryDecl(const char* name, CScriptType* ret, std::initializer_list<CScriptType*> args)
      : CScriptDecl(ENTRY, name, ret, args) {}
};

class CScriptEventDecl final : public CScriptDecl {
 public:
  CScriptEventDecl(const char* name, CScriptType* ret, std::initializer_list<CScriptType*> args)
      : CScriptDecl(EVENT, name, ret, args) {}
};

// ---------------------------------------------------------------- table

// Guest addresses of the natives, in index order.
std::vector<uint32_t>& ScriptNativeTable();
// Appends a native; returns its index.
int32_t ScriptAppendNative(const x86::NativeEntry& entry);

// Function form: builds the declaration and appends the native.
CScriptDecl* CScriptFunctionDecl(const x86::NativeEntry& native, int32_t callFlag, const char* name,
                                 CScriptType* ret, std::initializer_list<CScriptType*> args);
// Method form with the receiver flag.
CScriptDecl* CScriptFunctionDecl(const x86::NativeEntry& native, int32_t callFlag, int32_t receiverFlag,
                                 const char* name, CScriptType* ret,
                                 std::initializer_list<CScriptType*> args);
