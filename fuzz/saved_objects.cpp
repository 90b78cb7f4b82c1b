// Saved game objects: an object reference read through the object stream with
// the game's factory (map objects, owned objects, orders, land-movement
// records), under the save-format version the first byte picks (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    // Borrowed: nothing is kept, so what the stream created is unlinked
    // and freed when it closes.
    ReadObjectReference(&in);
    in.DropCreatedLinks();
  }
  return 0;
}
