// Saved worlds: a world read through the object stream (level body, map
// objects, script, players, running state, route data) with the map-object
// classes registered, under the save-format version the first byte picks
// (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"
#include "game/world/world.h"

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
    CSerializable* object = in.ReadRef();
    // Nothing is kept: what the stream created is unlinked, a world (not
    // counted: the reader owns it) deleted, and counted objects go when the
    // stream closes.
    in.DropCreatedLinks();
    if (object && !dynamic_cast<CRefObject*>(object)) delete object;
  }
  return 0;
}
