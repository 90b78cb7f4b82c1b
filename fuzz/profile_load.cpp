// Player profiles ("UserInfo.usr"): the input is the body behind the file
// header, written as a profile file of the scratch folder and loaded as the
// current profile.
#include <cstdint>

#include "frontend/player_profile.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/save_fuzz.h"
#include "game/saves/save_io.h"
#include "game/saves/saves.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    savefuzz::UseScratchOutput();
    SetProfileSpaceCheck([](uint32_t) { return 1; });
    return true;
  }();
  (void)ready;
  const char* name = "Players\\F\\UserInfo.usr";
  {
    save_io::CSaveWriter writer;
    if (!writer.Open(name, 4096)) return 0;
    const GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    writer.Stream()->WriteFileHeader(&guid, "F", PROFILE_FILE_VALUE, true);
    writer.Stream()->Write(data, uint32_t(size));
    if (!writer.Commit()) return 0;
  }
  CWString player;
  ReadProfilePlayerName(name, &player);
  LoadProfile(name);
  ResetCurrentProfile();
  return 0;
}
