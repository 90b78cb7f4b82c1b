// libFuzzer target for the ".fstate" frame-state reader.
#include "engine/3dCore/Model/frame_state.h"
#include "fuzz/fuzz_support.h"

// Stores the input under a scratch name, loads it back by path, then looks up one state by name
// and one by an empty name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  const std::string path = fuzzsupport::WriteInput(data, size, "m.fstate");
  c_FRAME_STATE* state = c_FRAME_STATE::Load(path.c_str());
  state->GetStateLength("walk");
  state->GetStateStart("");
  delete state;
  return 0;
}
