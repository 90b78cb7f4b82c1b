#include "game/script/script_decl.h"

#include <cstring>

namespace {

template <class T>
void Hold(T** slot, T* value) {
  if (value) value->AddRef();
  if (*slot) ReleaseRef(*slot);
  *slot = value;
}

template <class T>
void DropAll(std::vector<T*>* list) {
  for (T* item : *list)
    if (item) ReleaseRef(item);
  list->clear();
}

int32_t CountWithBases(const CScriptType* type, std::vector<CScriptDecl*> CScriptType::*list) {
  int32_t n = 0;
  for (const CScriptType* t = type; t; t = t->m_Base) n += int32_t((t->*list).size());
  return n;
}

// Number of a declaration: declarations of all base types first, then the
// position in the holder's own list; the most derived type is searched first.
int32_t NumberOf(const CScriptType* type, std::vector<CScriptDecl*> CScriptType::*list,
                 const CScriptDecl& like) {
  for (const CScriptType* t = type; t; t = t->m_Base) {
    const auto& own = t->*list;
    for (size_t i = 0; i < own.size(); ++i)
      if (own[i]->SameSignature(like)) return CountWithBases(t->m_Base, list) + int32_t(i);
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- types

CScriptType::CScriptType(int32_t kind, int32_t byRef, const char* name)
    : m_Kind(kind), m_ByRef(byRef), m_Name(name ? name : "") {}

CScriptType::~CScriptType() {
  Hold<CScriptType>(&m_ElementType, nullptr);
  Hold<CScriptType>(&m_Base, nullptr);
  DropAll(&m_Methods);
  DropAll(&m_Events);
  DropAll(&m_Entries);
}

void CScriptType::SetElementType(CScriptType* element) { Hold(&m_ElementType, element); }
void CScriptType::SetBase(CScriptType* base) { Hold(&m_Base, base); }

int CScriptType::AddMethod(CScriptDecl* decl) {
  decl->AddRef();
  m_Methods.push_back(decl);
  return 1;
}
void CScriptType::AddEvent(CScriptDecl* decl) {
  decl->AddRef();
  m_Events.push_back(decl);
}
void CScriptType::AddEntry(CScriptDecl* decl) {
  decl->AddRef();
  m_Entries.push_back(decl);
}

CScriptDecl* CScriptType::FindMethod(const CScriptDecl& like) const {
  for (const CScriptType* t = this; t; t = t->m_Base)
    for (CScriptDecl* d : t->m_Methods)
      if (d->SameSignature(like)) return d;
  return nullptr;
}

CScriptDecl* CScriptType::FindMethodByName(const char* name) const {
  for (const CScriptType* t = this; t; t = t->m_Base)
    for (CScriptDecl* d : t->m_Methods)
      if (d->m_Name == name) return d;
  return nullptr;
}

int32_t CScriptType::EventNumber(const CScriptDecl& like) const {
  return NumberOf(this, &CScriptType::m_Events, like);
}
int32_t CScriptType::EntryNumber(const CScriptDecl& like) const {
  return NumberOf(this, &CScriptType::m_Entries, like);
}
int32_t CScriptType::CountEvents() const { return CountWithBases(this, &CScriptType::m_Events); }
int32_t CScriptType::CountEntries() const { return CountWithBases(this, &CScriptType::m_Entries); }

bool CScriptType::ConstantValue(const char* name, int32_t* value) const {
  for (const CScriptType* t = this; t; t = t->m_Base)
    for (const Constant& c : t->m_Constants)
      if (c.name == name) {
        *value = c.value;
        return true;
      }
  return false;
}

bool CScriptType::SetConstant(const char* name, int32_t value) {
  for (CScriptType* t = this; t; t = t->m_Base)
    for (Constant& c : t->m_Constants)
      if (c.name == name) {
        c.value = value;
        return true;
      }
  return false;
}

int CScriptEnumDecl(CScriptType* type, const char* name, int32_t value) {
  for (const CScriptType::Constant& c : type->m_Constants)
    if (c.name == name) return 0;
  if (value == 0x7FFFFFFF && std::strpbrk(name, ": -")) return 0;
  type->m_Constants.push_back({CString(name), value});
  return 1;
}

bool ScriptTypesEqual(const CScriptType* a, const CScriptType* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if ((a->m_Kind == SCRIPT_KIND_INT && (a->m_Flags & 1)) || (b->m_Kind == SCRIPT_KIND_INT && (b->m_Flags & 1)))
    return true;
  if (a->m_Kind != b->m_Kind || a->m_Size != b->m_Size) return false;
  if (a->m_Kind == SCRIPT_KIND_STRING) return true;
  if (a->m_Kind == SCRIPT_KIND_OBJECT && a->m_Name == b->m_Name) return true;
  if (a->m_Kind == SCRIPT_KIND_ARRAY) return ScriptTypesEqual(a->m_ElementType, b->m_ElementType);
  if ((a->m_Base == nullptr) != (b->m_Base == nullptr)) return false;
  if (a->m_Base && !ScriptTypesEqual(a->m_Base, b->m_Base)) return false;
  if (a->m_Methods.size() != b->m_Methods.size()) return false;
  for (size_t i = 0; i < a->m_Methods.size(); ++i)
    if (!a->m_Methods[i]->SameSignature(*b->m_Methods[i])) return false;
  return true;
}

// ---------------------------------------------------------------- declarations

CScriptDecl::CScriptDecl(Variant variant, const char* name, CScriptType* ret,
                         std::initializer_list<CScriptType*> args)
    : m_Variant(variant), m_Name(name ? name : "") {
  Hold(&m_Return, ret);
  if (!ret) return;
  for (CScriptType* arg : args) {
    if (!arg) break;
    arg->AddRef();
    m_Args.push_back(arg);
  }
}

CScriptDecl::~CScriptDecl() {
  Hold<CScriptType>(&m_Return, nullptr);
  DropAll(&m_Args);
  if (m_GenRef) ReleaseRef(m_GenRef);
}

bool CScriptDecl::SameSignature(const CScriptDecl& other) const {
  if (!(m_Name == other.m_Name.c_str()) || m_Args.size() != other.m_Args.size()) return false;
  for (size_t i = 0; i < m_Args.size(); ++i)
    if (!ScriptTypesEqual(m_Args[i], other.m_Args[i])) return false;
  return true;
}

// ---------------------------------------------------------------- table

std::vector<uint32_t>& ScriptNativeTable() {
  static std::vector<uint32_t>* table = new std::vector<uint32_t>();
  return *table;
}

int32_t ScriptAppendNative(const x86::NativeEntry& entry) {
  std::vector<uint32_t>& table = ScriptNativeTable();
  int32_t index = int32_t(table.size());
  if (uint32_t(index) >= x86::kNativeGateLimit) return -1;
  x86::Cpu::Main().SetNative(uint32_t(index), entry);
  table.push_back(x86::Cpu::GateAddress(uint32_t(index)));
  return index;
}

CScriptDecl* CScriptFunctionDecl(const x86::NativeEntry& native, int32_t callFlag, const char* name,
                                 CScriptType* ret, std::initializer_list<CScriptType*> args) {
  return CScriptFunctionDecl(native, callFlag, 0, name, ret, args);
}

CScriptDecl* CScriptFunctionDecl(const x86::NativeEntry& native, int32_t callFlag, int32_t receiverFlag,
                                 const char* name, CScriptType* ret,
                                 std::initializer_list<CScriptType*> args) {
  auto* decl = new CScriptDecl(CScriptDecl::FUNCTION, name, ret, args);
  decl->m_CallFlag = callFlag;
  decl->m_ReceiverFlag = receiverFlag;
  decl->m_NativeIndex = ScriptAppendNative(native);
  return decl;
}
