// A script source compiled by the script compiler against a library and
// loaded as the game loads a module body, with one instance whose entries and
// events the tests call directly (so that faults are seen).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/script_image.h"
#include "game/script/script_instance.h"
#include "game/script/script_module.h"
#include "game/script_compiler/script_compiler.h"
#include "platform/x86/guest_memory.h"
#include "tests/game/script/script_library_fixture.h"

namespace scripttest {

// The compiled module (the caller holds its one reference); null, and a
// test failure naming the compiler's message, when the source or the body
// is refused.
inline CScriptModule* CompileModule(const std::string& source, const ZscLibrary& library) {
  CScriptImage image;
  std::string error;
  if (!ZscCompile({{"test.zs", source}}, library, &image, &error)) {
    ADD_FAILURE() << error << "\n" << source;
    return nullptr;
  }
  CScriptModule* module = scriptlib::ReadModuleBody(scriptlib::ModuleBody(image));
  if (!module) ADD_FAILURE() << "module refused";
  return module;
}

class CompiledScript {
 public:
  CompiledScript(const std::string& source, const ZscLibrary& library, int32_t creationValue) {
    CScriptModule* module = CompileModule(source, library);
    if (!module) return;
    m_Instance = CScriptInstance::Create(module, 0, creationValue);
    CScriptModule::Release(module);
  }
  ~CompiledScript() {
    if (m_Instance) CScriptInstance::Destroy(m_Instance);
  }
  CompiledScript(const CompiledScript&) = delete;
  CompiledScript& operator=(const CompiledScript&) = delete;

  bool Ok() const { return m_Instance != nullptr; }
  CScriptInstance* Instance() const { return m_Instance; }
  uint32_t EntryCode(int32_t n) const { return m_Instance->Module()->Loaded().m_Entries.at(size_t(n)).code; }
  uint32_t EventCode(int32_t n) const { return m_Instance->Module()->Loaded().m_Events.at(size_t(n)); }
  // Runs code with the instance data first, then the words given (handles,
  // numbers, guest texts).
  x86::CallResult Call(uint32_t code, std::vector<uint32_t> args) const {
    args.insert(args.begin(), m_Instance->DataAddress());
    return x86::Cpu::Main().Call(code, args.data(), uint32_t(args.size()));
  }
  // The instance data word at a byte offset.
  int32_t Word(uint32_t offset) const { return int32_t(scriptlib::GuestWord(m_Instance->DataAddress() + offset)); }

 private:
  CScriptInstance* m_Instance = nullptr;
};

}  // namespace scripttest
