// Saved harvesters, build robots, suppliers, transporters, hackers and laser
// units: an object reference read through the object stream with the unit
// classes registered, under the save-format version the first byte picks
// (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "fuzz/fuzz_support.h"
#include "game/soldiers/hacker.h"
#include "game/soldiers/laser_unit.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"
#include "game/units/unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterUnitClasses();
    RegisterHackerClass();
    RegisterLaserUnitClass();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    // Nothing read is kept: what the stream created is unlinked and freed
    // when it closes.
    CSerializable* object = ReadObjectReference(&in);
    in.DropCreatedLinks();
    if (object && !dynamic_cast<CRefObject*>(object)) delete object;
  }
  return 0;
}
