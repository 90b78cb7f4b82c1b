// The written-file header and its body, plain or compressed (two zlib
// streams), read from disk as every file of the game is.
#include <cstdint>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::string path = fuzzsupport::WriteInput(data, size, "input.bin");
  uint8_t buffer[4096];
  for (uint32_t mode : {uint32_t(STREAM_READ), uint32_t(STREAM_READ | STREAM_COMPRESSED)}) {
    CDiskStream s(path.c_str(), mode, 0, -1, 512);
    GUID guid;
    CString name;
    uint32_t value = 0;
    if (!s.ReadFileHeader(&guid, &name, &value)) continue;
    uint32_t got = 0;
    do {
      s.ReadCount(buffer, sizeof buffer, &got);
    } while (got == sizeof buffer);
  }
  return 0;
}
