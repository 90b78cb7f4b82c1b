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
#include "tests/game/script/compiled_script.h"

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
  // The module file body (count, id, image) as a module loads it.
  std::vector<uint8_t> Bytes() {
    EXPECT_TRUE(gen.ResolveFixups());
    return scriptlib::ModuleBody(image);
  }
  // The module; null when refused.
  CScriptModule* Load() { return scriptlib::ReadModuleBody(Bytes()); }
};

// A script compiled by the script compiler against the game's library,
// loaded as the game loads a module, with one instance; its entries are
// called directly with the words given (handles, numbers, guest texts).
class Compiled : public scripttest::CompiledScript {
 public:
  explicit Compiled(const std::string& source)
      : CompiledScript(source, ZscDefaultLibrary(), SCRIPT_LOOP_BUDGET_OBJECT) {}
  // Runs entry n; false when the code faulted or unbalanced the stack.
  bool Run(int32_t n, std::vector<uint32_t> args = {}) const {
    if (!Ok()) return false;
    const x86::CallResult r = Call(EntryCode(n), std::move(args));
    return r.ok && r.stackBalanced;
  }
  // Instance variable k in declaration order (ints and handles).
  int32_t Var(int32_t k) const { return Word(8 + 4 * uint32_t(k)); }
};

}  // namespace scriptapitest
