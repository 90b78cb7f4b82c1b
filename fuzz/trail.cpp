// The saved form of a trail: load, rebuild the ribbon and save again.
#include <cstdint>
#include <cstring>

#include "engine/3dCore/Trails/trails.h"
#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"

// Loads a trail from the input, updates it once and saves it to memory, so that the later steps
// run on whatever state was loaded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  // The extra byte keeps the request above zero for empty input; the stream still gets the true
  // length.
  uint8_t* block = static_cast<uint8_t*>(MemAlloc(size + 1));
  if (size) std::memcpy(block, data, size);
  uint32_t length = static_cast<uint32_t>(size);
  c_LINEAR_TRAIL trail(0, 1.0f);
  {
    CMemoryStream in(&block, &length, STREAM_READ, static_cast<int32_t>(length), 0);
    trail.Load(&in);
    in.Close();
  }
  MemFree(block);
  trail.UpdateAt(1, 1000);
  uint8_t* out = nullptr;
  uint32_t outSize = 0;
  {
    CMemoryStream w(&out, &outSize, STREAM_WRITE, 0, 0);
    trail.Save(&w);
    w.Close();
  }
  MemFree(out);
  return 0;
}
