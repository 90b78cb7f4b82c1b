// Saved game players: a game player (and the players it names) read through
// the object stream, under the save-format version the first byte picks
// (2.0 to the current one), against a small parameter set.
#include <cstdint>

#include "engine/Misc/memory.h"
#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/objects/object_factory.h"
#include "game/players/game_player.h"
#include "game/players/player_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    InstallPlayerLayer();
    return true;
  }();
  (void)ready;
  // Only game players at the top: the first reference's class ID is 0x82.
  if (size < 9 || data[5] != 0x82 || data[6] || data[7] || data[8]) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    CSerializable* object = ReadObjectReference(&in);
    in.DropCreatedLinks();
    delete dynamic_cast<CGamePlayer*>(object);
  }
  return 0;
}
