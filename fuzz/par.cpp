// ".par" parameter files, then the name maps built over what was read.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "game/objects/param_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  fuzzsupport::InputStream in(data, size);
  ClearParameters();
  if (ReadParametersFile(in.get())) BuildParamNameMaps();
  ClearParameters();
  return 0;
}
