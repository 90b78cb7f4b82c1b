// libFuzzer target for the ".kfr" key-framed model reader (beside a valid rotor key file).
#include "fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<KeyBoneDesc> keys = MakeRotorKeys(8);
  return modelfuzz::LoadModelInput(data, size, "m.kfr", keys);
}
