// Input-capture record lines: any line the reader takes is written again and
// read back to the same line; queue strings are read without limit checks
// failing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "view/capture_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  const char* text = reinterpret_cast<const char*>(data);
  CaptureLine line;
  if (ParseCaptureLine(text, size, &line)) {
    const std::string again = FormatCaptureLine(line);
    CaptureLine back;
    if (!ParseCaptureLine(again.data(), again.size(), &back)) abort();
    if (FormatCaptureLine(back) != again) abort();
  }
  const std::string zeroEnded(text, strnlen(text, size));
  ParseCaptureQueue(zeroEnded.c_str());
  return 0;
}
