// A small script library for tests: the basic types, the string and array
// members and an int serializer, registered once; and modules built by the
// code generator, loaded as modules of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "game/script/script_array.h"
#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "game/script/script_errors.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script/script_native.h"
#include "game/script/script_string.h"

namespace scriptlib {

inline void SerializeIntHook(uint32_t var) {
  CObjectStream* archive = GetScriptArchive();
  if (!archive) return;
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  uint32_t v = 0;
  if (archive->IsReading()) {
    if (archive->ReadU32(&v)) mem.Write32(var, v);
  } else {
    mem.Read32(var, &v);
    archive->WriteU32(v);
  }
}

struct Library {
  CScriptType *intT, *intRef, *str, *voidT, *global, *unit, *intArray, *strArray, *unitArray;
  int32_t stringBase, arrayBase;
  // Native index of a member: string offset 0..18, array kind 0..2 and offset 0..17.
  int32_t String(int offset) const { return stringBase + offset; }
  int32_t Array(int kind, int offset) const { return arrayBase + kind * 18 + offset; }
};

inline const Library& Lib() {
  static const Library* lib = [] {
    auto* l = new Library();
    l->intT = new CScriptType(SCRIPT_KIND_INT);
    l->intRef = new CScriptType(SCRIPT_KIND_INT, 1);
    l->str = new CScriptType(SCRIPT_KIND_STRING);
    l->voidT = new CScriptType(SCRIPT_KIND_VOID);
    l->global = new CScriptType(SCRIPT_KIND_OBJECT);
    l->unit = new CScriptType(SCRIPT_KIND_OBJECT, 0, "unit");
    l->intArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->intArray->SetElementType(l->intT);
    l->strArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->strArray->SetElementType(l->str);
    l->unitArray = new CScriptType(SCRIPT_KIND_ARRAY);
    l->unitArray->SetElementType(l->unit);
    l->stringBase = RegisterScriptStringType(l->str, l->intT, l->intRef, l->voidT);
    CScriptDecl* hook = CScriptFunctionDecl(ScriptNative<SerializeIntHook>(), 1, 1, "$SerializeInt", l->voidT, {l->intT});
    l->global->AddMethod(hook);
    ReleaseRef(hook);
    l->arrayBase = RegisterScriptArrayTypes(l->intArray, l->strArray, l->unitArray, l->intT, l->str, l->unit, l->voidT);
    return l;
  }();
  return *lib;
}

// Appends a native of the test's own and gives its index.
inline int32_t NativeIndexOf(const x86::NativeEntry& native) {
  CScriptDecl* decl = CScriptFunctionDecl(native, 1, "", nullptr, {});
  int32_t index = decl->m_NativeIndex;
  ReleaseRef(decl);
  return index;
}

// Variables of the generator.
inline CScriptVar Data(int32_t offset) { return CScriptVar{2, offset}; }
inline CScriptVar Arg(int32_t offset) { return CScriptVar{3, offset}; }
inline CScriptVar StringData(int32_t offset) {
  CScriptVar v{2, offset};
  v.isString = true;
  return v;
}
inline CScriptVar ArrayData(int32_t offset, CScriptType* type) {
  CScriptVar v{2, offset};
  v.type = type;
  return v;
}

// A module file body as the game reads one: the module count (1), a GUID
// no other test module has, then the image.
inline std::vector<uint8_t> ModuleBody(const CScriptImage& image) {
  static uint32_t serial = 0;
  std::vector<uint8_t> bytes(20, 0);
  const int32_t count = 1;
  GUID id = {};
  id.Data1 = 0x70000000u + ++serial;
  std::memcpy(bytes.data(), &count, 4);
  std::memcpy(bytes.data() + 4, &id, 16);
  CScriptVectorWriter out(&bytes);
  image.Write(&out);
  return bytes;
}
// The module read from a body (the caller holds its one reference); null
// when the loader refuses it.
inline CScriptModule* ReadModuleBody(const std::vector<uint8_t>& bytes) {
  auto* module = new CScriptModule();
  CScriptSpanReader in(bytes.data(), bytes.size());
  if (!module->LoadFromArchive(&in)) {
    delete module;
    return nullptr;
  }
  return module;
}

// A module image under construction.
struct ModuleBuilder {
  CScriptImage image;
  CScriptCodeGen gen{&image};
  explicit ModuleBuilder(int32_t dataSize) {
    image.m_InstanceDataSize = dataSize;
    gen.m_StringType = Lib().str;
    gen.m_GlobalScope = Lib().global;
    image.m_Code.Emit8(0xCC);  // code offset 0 means "no code" in the tables
  }
  // Starts a function taking the instance and argWords more words.
  uint32_t Begin() {
    uint32_t at = uint32_t(image.m_Code.Size());
    gen.Prologue(0, true, false);
    return at;
  }
  void End(int argWords) { gen.Epilogue(4 * (argWords + 1), true, false, false); }
  // Loads the body as a module of its own (count 1, a fresh id).
  CScriptModule* Load() {
    EXPECT_TRUE(gen.ResolveFixups());
    CScriptModule* module = ReadModuleBody(ModuleBody(image));
    if (!module) ADD_FAILURE() << "module refused";
    return module;
  }
};

// Guest memory fixtures.
inline uint32_t GuestText(const std::string& text) {
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  uint32_t at = mem.Alloc(uint32_t(text.size()) + 1);
  mem.Write(at, text.c_str(), uint32_t(text.size()) + 1);
  return at;
}
inline uint32_t GuestWord(uint32_t addr) {
  uint32_t v = 0;
  x86::GuestMemory::Get().Read32(addr, &v);
  return v;
}
inline std::string GuestString(uint32_t addr) {
  std::string_view view;
  return addr && x86::GuestMemory::Get().Text(addr, 1 << 20, &view) ? std::string(view) : std::string("<bad>");
}

// Captures the screen printer of the error reports.
struct ReportCapture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Print(const char* text) { Lines().push_back(text); }
  ReportCapture() {
    Lines().clear();
    SetScriptScreenPrint(Print);
    g_ZCConsoleEcho = 1;
  }
  ~ReportCapture() {
    g_ZCConsoleEcho = 0;
    SetScriptScreenPrint(nullptr);
  }
};

// A memory block written by one object stream and read by another.
struct SaveBuffer {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  ~SaveBuffer() { MemFree(block); }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(block, block + size); }
  void Assign(const std::vector<uint8_t>& bytes) {
    MemFree(block);
    block = static_cast<uint8_t*>(MemAlloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    size = uint32_t(bytes.size());
  }
};

}  // namespace scriptlib
