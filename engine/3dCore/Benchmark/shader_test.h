// The pixel-shader test: frames drawn in 15 seconds with one shader level,
// multisampling mode and screen size, in a window and on a device of its own
// (made and torn down inside ShaderTestRun, before the game's window exists).
//
// Test files, below the data folder: "efx/BENCHMARK_shader.efx" (techniques
// "MainTechnique_1_1", "MainTechnique_2_0", "MainTechnique_3_0"),
// "textures/BENCHMARK_base.dds", "textures/BENCHMARK_bump.dds" and the mesh
// "Models/BENCHMARK_mesh.xxx" (format below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Result codes besides a frame count.
enum : int32_t {
  SHADER_TEST_FAILED = -1,      // device lost or driver error
  SHADER_TEST_NO_SHADERS = -2,  // the device lacks the level's pixel-shader version
  SHADER_TEST_ESCAPED = -3,     // Escape pressed
};

// Runs the test: the frames drawn, or a result code. Multisampling modes:
// 0 none, 1 two samples, 2 three, 4 four; other modes are reported and run
// without. *usedMultisample gets the sample count actually used (0 for none).
int32_t ShaderTestRun(int32_t width, int32_t height, int32_t fullScreen, int32_t multisampleMode,
                      int32_t shaderLevel, int32_t* usedMultisample);
// 15000 ms.
int32_t ShaderTestDuration();
// The multisampling mode that asks for a sample count (0, 2, 3, 4; others: 0).
int32_t ShaderTestModeOfSamples(int32_t samples);
// Tests shorten the run; 0 restores 15000 ms.
void SetShaderTestDurationForTests(int32_t milliseconds);

// The test mesh file, little-endian: count A (32-bit), count V (32-bit),
// A 16-bit indices (A / 3 triangles are drawn), V vertices of 32 bytes:
// position x, y, z (floats), diffuse and specular colours (32-bit), texture
// u, v (floats; v is flipped to 1 - v on loading) and one more float.
struct ShaderTestVertex {
  float x, y, z;
  uint32_t diffuse, specular;
  float u, v, w;
};
static_assert(sizeof(ShaderTestVertex) == 32);
struct ShaderTestMesh {
  std::vector<uint16_t> indices;
  std::vector<ShaderTestVertex> vertices;
};
// False for a file whose counts run past its bytes, an index past the
// vertices, or more than 1 << 20 of either.
bool ReadShaderTestMesh(const uint8_t* data, size_t size, ShaderTestMesh* mesh);
std::vector<uint8_t> WriteShaderTestMesh(const ShaderTestMesh& mesh);
// The demo's test mesh: a ridged ring of rings x segments quads.
ShaderTestMesh MakeShaderTestMesh(int32_t rings, int32_t segments);
