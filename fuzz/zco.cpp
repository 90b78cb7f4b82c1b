// ".zco" compiled modules: the body, its range checks and, for a module that
// passes them, the relocation the loader would do.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/script/script_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  CScriptImage image;
  CScriptSpanReader reader(data, size);
  if (!image.Read(&reader)) return 0;
  std::string why;
  std::vector<uint32_t> natives(16, 0xFFF00000u);
  if (image.Check(uint32_t(natives.size()), &why)) image.Relocate(natives);
  for (int32_t i = 0; i < 64; ++i) image.GetString(i);
  return 0;
}
