// The terrain's grass-mask source bitmap reader.
#include <cstdint>
#include <vector>

#include "engine/3dCore/Terrain/terrain_masks.h"
#include "fuzz/fuzz_support.h"

// Parses the input straight from memory into a fresh buffer of width times height bytes, ignoring
// the outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::vector<uint8_t> out(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
  ParseGrassMaskSource(data, size, out.data(), nullptr);
  return 0;
}
