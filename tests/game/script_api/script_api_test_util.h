// Modules written with the code generator against the game's script
// library, loaded as the game loads a module body.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script/script_module.h"
#include "game/script_api/script_library.h"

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

}  // namespace scriptapitest
