// Modules written with the code generator against the game's script
// library, loaded as the game loads a module body.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script/script_module.h"
#include "game/script/script_instance.h"
#include "game/script_api/script_library.h"
#include "game/script_compiler/script_compiler.h"
#include "platform/x86/guest_memory.h"

namespace scriptapitest {

inline const ScriptLibrary& Lib() { return RegisterScriptLibrary(); }
// Table index of a native of the index.
inline int32_t Native(int32_t index) { return Lib().first + index; }
inline uint32_t Gate(int32_t index) { return ScriptNativeTable()[size_t(Native(index))]; }

inline CScriptVar Var(int32_t offset, CScriptType* type = nullptr, bool isString = false) {
  CScriptVar v{2, offset};
  v.type = type;
  v.isString = isString;
  return v;
}

struct Builder {
  CScriptImage image;
  CScriptCodeGen gen{&image};
  explicit Builder(int32_t dataSize) {
    image.m_InstanceDataSize = dataSize;
    gen.m_StringType = Lib().stringType;
    gen.m_GlobalScope = Lib().Class(SC_GLOBAL);
    image.m_Code.Emit8(0xCC);  // code offset 0 means "no code"
  }
  uint32_t Begin() {
    uint32_t at = uint32_t(image.m_Code.Size());
    gen.Prologue(0, true, false);
    return at;
  }
  void End(int argWords) { gen.Epilogue(4 * (argWords + 1), true, false, false); }
  // Calls a native of the index with constant arguments (pushed last first)
  // and stores the result at a data offset when given one.
  void CallWith(int32_t index, std::vector<int32_t> args, int32_t storeAt = -1) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      gen.LoadIntConstant(*it);
      gen.Push();
    }
    gen.CallNative(Native(index));
    if (storeAt >= 0) gen.Store(Var(storeAt));
  }
  // The module file body (count, id, image) as a module loads it; null
  // when refused.
  std::vector<uint8_t> Bytes() {
    EXPECT_TRUE(gen.ResolveFixups());
    std::vector<uint8_t> bytes(20, 0);
    static uint32_t serial = 0;
    int32_t count = 1;
    GUID id = {};
    id.Data1 = 0x5A910000u + ++serial;
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, &id, 16);
    CScriptVectorWriter out(&bytes);
    image.Write(&out);
    return bytes;
  }
  CScriptModule* Load() {
    std::vector<uint8_t> bytes = Bytes();
    auto* module = new CScriptModule();
    CScriptSpanReader in(bytes.data(), bytes.size());
    if (!module->LoadFromArchive(&in)) {
      delete module;
      return nullptr;
    }
    return module;
  }
};

// A script compiled by the script compiler against the game's library,
// loaded as the game loads a module, with one instance; its entries are
// called directly with the words given (handles, numbers, guest texts).
class Compiled {
 public:
  explicit Compiled(const std::string& source) {
    CScriptImage image;
    std::string error;
    if (!ZscCompile({{"test.zs", source}}, ZscDefaultLibrary(), &image, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    std::vector<uint8_t> bytes(20, 0);
    static uint32_t serial = 0;
    int32_t count = 1;
    GUID id = {};
    id.Data1 = 0x5A920000u + ++serial;
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, &id, 16);
    CScriptVectorWriter out(&bytes);
    image.Write(&out);
    auto* module = new CScriptModule();
    CScriptSpanReader in(bytes.data(), bytes.size());
    if (!module->LoadFromArchive(&in)) {
      ADD_FAILURE() << "module refused";
      delete module;
      return;
    }
    m_Instance = CScriptInstance::Create(module, 0, SCRIPT_LOOP_BUDGET_OBJECT);
    CScriptModule::Release(module);
  }
  ~Compiled() {
    if (m_Instance) CScriptInstance::Destroy(m_Instance);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  bool Ok() const { return m_Instance != nullptr; }
  // Runs entry n; false when the code faulted or unbalanced the stack.
  bool Run(int32_t n, std::vector<uint32_t> args = {}) const {
    if (!m_Instance) return false;
    args.insert(args.begin(), m_Instance->DataAddress());
    const uint32_t code = m_Instance->Module()->Loaded().m_Entries.at(size_t(n)).code;
    x86::CallResult r = x86::Cpu::Main().Call(code, args.data(), uint32_t(args.size()));
    return r.ok && r.stackBalanced;
  }
  // Instance variable k in declaration order (ints and handles).
  int32_t Var(int32_t k) const {
    uint32_t v = 0;
    x86::GuestMemory::Get().Read32(m_Instance->DataAddress() + 8 + 4 * uint32_t(k), &v);
    return int32_t(v);
  }

 private:
  CScriptInstance* m_Instance = nullptr;
};

}  // namespace scriptapitest
