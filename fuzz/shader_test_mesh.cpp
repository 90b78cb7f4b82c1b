// The pixel-shader test's mesh file: counts, indices and vertices.
#include <cstdint>

#include "engine/3dCore/Benchmark/shader_test.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  ShaderTestMesh mesh;
  if (ReadShaderTestMesh(data, size, &mesh))
    for (uint16_t index : mesh.indices)
      if (index >= mesh.vertices.size()) __builtin_trap();
  return 0;
}
