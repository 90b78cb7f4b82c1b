// Text from the clipboard and the platform's text input: UTF-8 decoding of
// any bytes, and the round trip of what it decoded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/window/text_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::u16string wide;
  const bool valid = Utf8ToUtf16(reinterpret_cast<const char*>(data), size, &wide);
  const std::string back = Utf16ToUtf8(wide.data(), wide.size());
  std::u16string again;
  // What was decoded encodes to valid UTF-8 that decodes to the same text.
  if (!Utf8ToUtf16(back.data(), back.size(), &again) || again != wide) abort();
  if (valid && back != std::string(reinterpret_cast<const char*>(data), size)) abort();
  return 0;
}
