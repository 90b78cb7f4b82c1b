// OpenGL side of user programs, called by the OpenGL backend.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/d3d9_backend.h"

// The linked programs of one context, shared by every user program with the
// same two sources (effects of one file, techniques repeating a pass): each
// is compiled and linked once. Uniforms live in the shared program, so the
// user that sent them last is remembered and another one sends all of its
// values again.
struct D3D9GLPrograms {
  struct Shared {
    uint32_t id = 0;
    int users = 0;
    const D3D9Program* last = nullptr;
  };
  std::unordered_map<std::string, Shared> bySource;
  // Each linked program's entry in bySource, found by its id without
  // hashing the sources again (the map's entries stay where they are).
  using Entry = std::pair<const std::string, Shared>;
  std::unordered_map<uint32_t, Entry*> sourceOf;
  // Hashes of source pairs whose two shaders compiled when checked.
  std::unordered_set<size_t> compiled;
  // A shader was compiled since the compiler's own tables were last released.
  bool compilerUsed = false;
  // The driver hands linked programs out as binaries (a format is offered):
  // a shared program deleted by its last user leaves its binary here, and
  // the next link of the same sources loads it without compiling.
  bool keepBinaries = false;
  struct Binary {
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
  };
  std::unordered_map<std::string, Binary> binaries;
  size_t binaryBytes = 0;  // binaries and their keys
  static constexpr size_t kBinaryBytesKept = 4 << 20;
  // Deletes every program (the context is going away).
  void Clear();
};

bool D3D9GL_BuildProgram(D3D9GLPrograms& programs, D3D9Program* program);
// Compiles the two shaders and drops them: the program is linked when first
// drawn with (a linked program holds much more of the driver's memory).
bool D3D9GL_CheckProgram(D3D9GLPrograms& programs, D3D9Program* program);
void D3D9GL_ReleaseProgram(D3D9GLPrograms& programs, D3D9Program* program);
// Makes the program current (when bind) and sends what changed.
void D3D9GL_UseProgram(D3D9GLPrograms& programs, D3D9Program* program, const D3D9DeviceState& state, bool bind);
