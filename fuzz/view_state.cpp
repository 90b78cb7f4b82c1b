// The game view's block of a saved game (preview references, the band
// selection list, the picked object, the reveal-all switch) under the
// save-format version the first byte picks (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "view/game_view.h"
#include "view/picking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    LoadViewState(&in);
    // What the stream created goes when it closes; the view keeps nothing.
    SetPickedObject(nullptr);
    ClearObjectsInRect();
    in.DropCreatedLinks();
  }
  return 0;
}
