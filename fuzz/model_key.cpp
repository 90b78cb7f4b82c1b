// libFuzzer target for the key-file reader: bones read, sampled over time and bounded.
#include "engine/3dCore/Model/bones.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  const std::string path = fuzzsupport::WriteInput(data, size, "m.key");
  c_BONES_BASE keys(path.c_str());
  if (!keys.IsLoaded()) return 0;
  for (float t : {0.0f, 1.5f, -7.0f, 1e9f, 123.25f}) keys.SetTime(t);
  keys.GetBounds();
  keys.FindBone("lower");
  return 0;
}
