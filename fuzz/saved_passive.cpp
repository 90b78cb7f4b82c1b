// Saved passive map objects: plain passive objects, rolling objects, fog
// ghosts with their parts, deposits (the float amounts of saves before 2.3
// included), artefacts and mines, read through the object stream under the
// save-format version the first byte picks.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/passive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterDynamicClass();
    RegisterPassiveClasses();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    ReadObjectReference(&in);
    in.DropCreatedLinks();
  }
  return 0;
}
