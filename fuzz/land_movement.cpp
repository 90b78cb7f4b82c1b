// Saved land movement: the second byte picks the reader (even: a land path
// from a plain stream; odd: the shared land-movement state and the manager's
// containers through the object stream), the first the save-format version
// (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/movement/unit_land.h"
#include "game/movement/unit_land_path.h"
#include "game/objects/object_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    InstallLandMovement();
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const uint32_t version = 0x00025653u | (uint32_t(data[0] % 8) << 24);
  uint32_t length = uint32_t(size - 2);
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(length + 1));
  for (uint32_t i = 0; i < length; ++i) block[i] = data[i + 2];
  if (data[1] % 2 == 0) {
    CMemoryStream in(&block, &length, STREAM_READ, -1, 0);
    in.SetFileValue(version);
    CUnitLandPath path;
    if (path.Load(&in)) {
      path.SetSpeed(40, 8);
      for (int32_t i = 0; i < 100 && !path.IsFinished(); ++i) path.Advance();
    }
  } else {
    CMemoryStream* inner = new CMemoryStream(&block, &length, STREAM_READ, -1, 0);
    inner->SetFileValue(version);
    CObjectStream in(inner);
    LoadLandMovement(&in);
    ResetLandMovement();
  }
  MemFree(block);
  return 0;
}
