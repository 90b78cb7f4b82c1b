// A GLSL program the device draws with in place of the fixed-function
// emulation: the sources, and the uniform values it reads by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9types.h"

class IDirect3DDevice9;

enum D3D9UniformType : uint8_t {
  D3D9_UNIFORM_BOOL,
  D3D9_UNIFORM_INT,
  D3D9_UNIFORM_FLOAT,  // rows x columns floats per element
  D3D9_UNIFORM_SAMPLER2D,
  D3D9_UNIFORM_SAMPLERCUBE,
  D3D9_UNIFORM_SAMPLER3D,
};

struct D3D9Uniform {
  std::string name;
  D3D9UniformType type = D3D9_UNIFORM_FLOAT;
  uint8_t rows = 1, columns = 1;  // a float4x4 is 4 x 4, a float4 1 x 4
  uint32_t count = 1;             // array elements (1 for a plain value)
  std::vector<uint32_t> words;    // rows * columns * count words: floats or ints
};

// Uniform values shared by the programs of one effect.
struct D3D9UniformBlock {
  std::vector<D3D9Uniform> uniforms;
  DWORD version = 1;  // raised by every change
};

struct D3D9Program {
  std::string name;  // shown in the device's record
  std::string vertexSource, fragmentSource;  // complete GLSL 3.30 sources
  const D3D9UniformBlock* block = nullptr;
  // Backend data.
  uint32_t gpu = 0;
  bool built = false, linked = false;
  std::string log;  // compile and link messages
  DWORD uploaded = 0;  // block version last sent
  std::vector<int> locations;  // per uniform of the block
  int halfPixelLocation = -1, alphaTestLocation = -1;
  float halfPixel[2] = {-1, -1}, alphaTest[2] = {-1, -1};  // values last sent
};

// Compiles and links a program on the device (once); false with the log
// filled when it does not compile or link. The null backend checks only
// that both sources have a main function.
bool D3D9_BuildProgram(IDirect3DDevice9* device, D3D9Program* program);
// Whether the program would build, leaving it unbuilt where the backend can
// tell without linking it (OpenGL compiles its shaders only).
bool D3D9_CheckProgram(IDirect3DDevice9* device, D3D9Program* program);
// Frees the device's copy of a program (also before the program is deleted).
void D3D9_ReleaseProgram(IDirect3DDevice9* device, D3D9Program* program);
// Whether a released program links again without compiling (see
// D3D9Backend::ProgramsComeBackWithoutCompiling).
bool D3D9_ProgramsComeBackWithoutCompiling(IDirect3DDevice9* device);
// The program draws use instead of the fixed-function one; null returns to
// the fixed-function path.
void D3D9_SetProgram(IDirect3DDevice9* device, D3D9Program* program);
D3D9Program* D3D9_GetProgram(IDirect3DDevice9* device);
