// The update server's answer: the HTTP status line, headers and body, then
// the body's first line ("current", "new <address>", "database-error").
#include <cstdint>
#include <string>

#include "frontend/update_check.h"
#include "fuzz/fuzz_support.h"
#include "platform/net/http_get.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    return true;
  }();
  (void)ready;
  int32_t status = 0;
  std::string body, address;
  if (ParseHttpAnswer(std::string(reinterpret_cast<const char*>(data), size), 16384, &status, &body) == HTTP_GET_OK)
    ParseUpdateAnswer(body, &address);
  return 0;
}
