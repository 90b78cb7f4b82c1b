// Saved flying controllers through the object stream: the first byte picks
// the save-format version (2.0 to the current one), the rest is the stream.
// A controller read is hashed and written again before it is freed.
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/movement/unit_air.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    InstallFlyingMovement();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  CUnitAir* air = nullptr;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CSerializable* read = ReadObjectReference(&input.Stream());
    air = dynamic_cast<CUnitAir*>(read);
    // A plain object of another class is the reader's to free; a counted
    // one is the stream's. Nothing counted is kept: the links among what
    // was read (cycles included) go before the stream closes.
    if (read && !air && !dynamic_cast<CRefObject*>(read)) delete read;
    input.Stream().DropCreatedLinks();
  }
  if (!air) return 0;
  // The owner read went with the stream.
  air->AttachToUnit(nullptr);
  CStateHash hash;
  air->HashState(hash);
  uint8_t* out = nullptr;
  uint32_t length = 0;
  {
    CObjectStream writer(new CMemoryStream(&out, &length, STREAM_WRITE, 0, 1 << 16));
    writer.WriteObjectRef(air);
  }
  MemFree(out);
  delete air;
  return 0;
}
