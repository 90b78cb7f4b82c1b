// Builds small modules with the code generator and runs them in the script CPU.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/script/script_codegen.h"
#include "game/script/script_decl.h"
#include "platform/x86/x86_cpu.h"

namespace scripttest {

// An instance block in guest memory: owner, countdown, module, then data.
struct Instance {
  explicit Instance(uint32_t dataSize = 64) {
    block = x86::GuestMemory::Get().Alloc(12 + dataSize);
  }
  ~Instance() { x86::GuestMemory::Get().Free(block); }
  uint32_t Data() const { return block + 12; }
  void SetWord(uint32_t offset, int32_t value) const {
    x86::GuestMemory::Get().Write32(Data() + offset, uint32_t(value));
  }
  int32_t Word(uint32_t offset) const {
    uint32_t v = 0;
    x86::GuestMemory::Get().Read32(Data() + offset, &v);
    return int32_t(v);
  }
  void SetOwner(uint32_t owner) const { x86::GuestMemory::Get().Write32(block, owner); }
  uint32_t block;
};

// Relocates a generated image in place and runs its functions.
inline void Link(CScriptCodeGen& gen, CScriptImage& image) {
  ASSERT_TRUE(gen.ResolveFixups());
  std::string why;
  ASSERT_TRUE(image.Check(uint32_t(ScriptNativeTable().size()), &why)) << why;
  image.Relocate(ScriptNativeTable());
}

inline x86::CallResult Run(uint32_t address, std::initializer_list<uint32_t> args) {
  return x86::Cpu::Main().Call(address, args);
}

inline std::vector<uint8_t> CodeBytes(const CScriptImage& image, int32_t from = 0) {
  const uint8_t* p = image.m_Code.Bytes();
  return std::vector<uint8_t>(p + from, p + image.CodeSize());
}

}  // namespace scripttest
