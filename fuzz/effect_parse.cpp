// libFuzzer target for the effect file parser and preprocessor.
// Links platform_d3d9.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/d3dx9_effect.h"

namespace {

// Every include opens the same small file, so nesting limits are reached.
class LoopInclude final : public ID3DXInclude {
 public:
  HRESULT Open(D3DXINCLUDE_TYPE, const char*, const void*, const void** data, UINT* bytes) override {
    static const char kText[] = "#include \"again\"\nfloat4 x;\n";
    *data = kText;
    *bytes = sizeof(kText) - 1;
    return S_OK;
  }
  HRESULT Close(const void*) override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const D3DXMACRO kMacros[] = {{"PS20_SHADOW_CUT", "1"}, {nullptr, nullptr}};
  LoopInclude include;
  std::string errors;
  if (!D3DX_CheckEffectText(data, (UINT)size, kMacros, &include, &errors) && errors.empty()) __builtin_trap();
  return 0;
}
