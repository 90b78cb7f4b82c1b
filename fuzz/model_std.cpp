// libFuzzer target for the ".std" standard model reader.
#include "fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return modelfuzz::LoadModelInput(data, size, "m.std", {});
}
