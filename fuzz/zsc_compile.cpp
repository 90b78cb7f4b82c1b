// libFuzzer target for the script compiler; links game_script_compiler (and
// through it game_script, engine_Misc and platform_x86).
// Any input is compiled as one source; a module the compiler accepts must
// pass the loader's range checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/script/script_decl.h"
#include "game/script/script_image.h"
#include "game/script_compiler/script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  CScriptImage image;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ZscCompile({{"fuzz.zs", text}}, ZscDefaultLibrary(), &image, &error)) {
    std::string why;
    if (!image.Check(uint32_t(ScriptNativeTable().size()), &why)) std::abort();
  } else if (error.rfind("fuzz.zs:", 0) != 0) {
    std::abort();
  }
  return 0;
}
