// Saved worlds: a world read through the object stream (level body, map
// objects, script, players, running state, route data) with the map-object
// classes registered, under the save-format version the first byte picks
// (2.0-2.7).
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
  const uint32_t version = 0x00025653u | (uint32_t(data[0] % 8) << 24);
  uint32_t length = uint32_t(size - 1);
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(length + 1));
  for (uint32_t i = 0; i < length; ++i) block[i] = data[i + 1];
  {
    CMemoryStream* inner = new CMemoryStream(&block, &length, STREAM_READ, -1, 0);
    inner->SetFileValue(version);
    CObjectStream in(inner);
    CSerializable* object = in.ReadRef();
    // Nothing is kept: what the stream created is unlinked, a world (not
    // counted: the reader owns it) deleted, and counted objects go when the
    // stream closes.
    in.DropCreatedLinks();
    if (object && !dynamic_cast<CRefObject*>(object)) delete object;
  }
  MemFree(block);
  return 0;
}
