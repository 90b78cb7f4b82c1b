// The in-game interface's block of a saved game: switches, message lines,
// the camera modes' and panels' references.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "ingame/controller/ingame_control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  {
    fuzzsupport::ObjectInput input(data + 2, size - 2, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    LoadInterfaceState(&in, data[1] & 1);
    in.DropCreatedLinks();
  }
  ResetIngameControlState(0);
  return 0;
}
