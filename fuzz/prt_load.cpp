// libFuzzer target for the ".prt" particle effect reader.
// Links engine_3dCore_particles (which brings engine_Misc and zlib).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/3dCore/particles/particle_instance.h"
#include "engine/Misc/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* block = static_cast<uint8_t*>(malloc(size + 1));
  if (size) memcpy(block, data, size);
  uint32_t length = static_cast<uint32_t>(size);
  c_PARTICLE_EFFECT effect;
  int ok;
  {
    CMemoryStream stream(&block, &length, STREAM_READ, -1, 0);
    ok = effect.Read(&stream, 0);
  }
  free(block);
  if (!ok) return 0;
  // Whatever reads must also play: a few frames of an instance over it.
  c_PARTICLE_INSTANCE instance;
  if (instance.Start(&effect)) {
    for (int i = 0; i < 8; ++i) instance.Update(nullptr, nullptr);
    instance.ReleaseEffect();
  }
  return 0;
}
