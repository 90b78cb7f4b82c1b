// Statistics trailers: the input is the end of a replay file (anything, then
// the trailer block), written to the scratch folder and read back.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/save_fuzz.h"
#include "game/saves/game_statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!savefuzz::Ready()) return 0;
  fuzzsupport::WriteInput(data, size, "t.rpl");  // the scratch folder is the output folder
  CGameStatistics statistics;
  statistics.ReadFromFile("t.rpl");
  return 0;
}
