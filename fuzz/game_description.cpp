// The game description's saved form (the record saves and replays carry),
// read under the save-format version the first byte picks (2.0 to the current one).
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/session/game_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  uint32_t length = uint32_t(size - 1);
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(length + 1));
  for (uint32_t i = 0; i < length; ++i) block[i] = data[i + 1];
  {
    CMemoryStream in(&block, &length, STREAM_READ, -1, 0);
    in.SetFileValue(0x00025653u | (uint32_t(data[0] % 8) << 24));
    CGameDescription description;
    description.Read(&in);
  }
  MemFree(block);
  return 0;
}
