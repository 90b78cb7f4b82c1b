// libFuzzer target for the ".skn" skinned model reader (beside a valid arm key file).
#include "fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<KeyBoneDesc> keys = MakeArmKeys(30);
  return modelfuzz::LoadModelInput(data, size, "m.skn", keys);
}
