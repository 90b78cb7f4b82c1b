// The resource pack reader (string tables and template sections) and the
// text form restool compiles.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/resources/resource_pack.h"
#include "platform/resources/resource_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  ResourcePackDesc pack;
  std::string error;
  if (DecodeResourcePack(data, size, &pack, &error)) {
    Resources_SetProgramPack(pack);
    std::u16string text;
    Resources_LoadString(pack.strings.empty() ? 0 : pack.strings.begin()->first, &text);
    Resources_CloseAll();
  }
  ResourcePackDesc parsed;
  ParseResourceText(std::string(reinterpret_cast<const char*>(data), size), &parsed, &error);
  return 0;
}
