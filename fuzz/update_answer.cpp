// The update server's answer body: its first line ("current",
// "new <address>", "database-error").
#include <cstdint>
#include <string>

#include "frontend/update_check.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  std::string address;
  ParseUpdateAnswer(std::string(reinterpret_cast<const char*>(data), size), &address);
  return 0;
}
