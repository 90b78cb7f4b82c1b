// libFuzzer target for the level body reader. Links the library `game_world`
// (with its dependencies game_objects, game_script, engine_Math and
// engine_Misc).
//
// The input is a level body as it follows the container header; a body that
// reads must write back and read again to the same state hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/world/world.h"

namespace level_load_fuzz {

int Read(uint8_t* bytes, uint32_t size, CWorld* world) {
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
  for (uint32_t i = 0; i < size; ++i) block[i] = bytes[i];
  int ok = 0;
  {
    CMemoryStream in(&block, &size, STREAM_READ, -1, 0);
    ok = world->ReadLevelData(&in, 1, 0);
  }
  MemFree(block);
  return ok;
}

}  // namespace level_load_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  CWorld world;
  if (!level_load_fuzz::Read(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), &world)) return 0;
  uint8_t* block = nullptr;
  uint32_t written = 0;
  {
    CMemoryStream out(&block, &written, STREAM_WRITE, 0, 0);
    world.WriteLevelData(&out, "fuzz.lnd", 1, 0, 0);
    out.Close();
  }
  CWorld again;
  if (!level_load_fuzz::Read(block, written, &again)) __builtin_trap();
  if (again.ComputeStateHash() != world.ComputeStateHash()) __builtin_trap();
  MemFree(block);
  return 0;
}
