// The world's saved agent lists (offers for hire, agents in the world) read
// through the object stream with the agent and unit classes registered,
// under the save-format version the first byte picks (2.0 to the current
// one: older ones hold floats for the owed amounts and bids).
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "fuzz/fuzz_support.h"
#include "game/agents/agent.h"
#include "game/agents/agent_lists.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"
#include "game/units/unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterUnitClasses();
    InstallInfantry();
    InstallAgents();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    CAgentLists lists(nullptr);
    lists.Load(&in);
    lists.ReleaseLinks();
    in.DropCreatedLinks();
  }
  return 0;
}
