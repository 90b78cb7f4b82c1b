// ".wd" archives: the directory, then every member the directory places
// inside the file, read through a ranged (and, when flagged, inflating)
// stream.
#include <cstdint>

#include "engine/Misc/archive.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  std::string path = fuzzsupport::WriteInput(data, size, "input.wd");
  ArchiveDirectory dir;
  if (!ReadArchiveDirectory(path.c_str(), &dir)) return 0;
  uint8_t buffer[4096];
  for (const ArchiveRecord& r : dir.records) {
    if (uint64_t(r.offset) + r.size > size) continue;
    uint32_t mode = STREAM_READ | ((r.flags & FILE_COMPRESSED) ? STREAM_COMPRESSED : 0u);
    CDiskStream member(path.c_str(), mode, r.offset, int32_t(r.size), 512);
    uint32_t got = 0;
    do {
      member.ReadCount(buffer, sizeof buffer, &got);
    } while (got == sizeof buffer);
  }
  return 0;
}
