// Saved computer players: a computer player (its order queue, research with
// its anti-unit table and design cache, platoon commander and platoons, base
// builder with its walls, harvest manager, and the players its references
// name) read through the object stream, under the save-format version the
// first byte picks (2.0 to the current one); what reads whole is hashed as
// the world hash would.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/stream.h"
#include "fuzz/fuzz_support.h"
#include "game/ai/ai_player.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/players/player_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterObjectModelClasses();
    InstallPlayerLayer();
    InstallAIPlayers();
    return true;
  }();
  (void)ready;
  // Only computer players at the top: the first reference's class ID is 0x1002.
  if (size < 9 || data[5] != 0x02 || data[6] != 0x10 || data[7] || data[8]) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    CAIPlayer* ai = dynamic_cast<CAIPlayer*>(ReadObjectReference(&in));
    if (ai && in.IsOk()) {
      CStateHash hash;
      ai->HashState(hash);
    }
    in.DropCreatedLinks();
    delete ai;
  }
  return 0;
}
