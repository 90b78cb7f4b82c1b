// The list of game types that come with the game ("Scripts\gamescripts.txt"):
// one module GUID per line, comments and other lines skipped.
#include <cstdint>
#include <string>

#include "frontend/skirmish_lists.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  ParseGameScriptGuids(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
