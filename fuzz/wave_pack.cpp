// ".wpk" wave packs: the header and every entry record.
#include <cstdint>
#include <vector>

#include "Core/Sound/wave_pack.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  int32_t count0 = 0, count1 = 0;
  std::vector<WavePackRecord> records;
  ParseWavePack(data, size, &count0, &count1, &records);
  return 0;
}
