// Saved production, job and research queues and the stock of a building:
// a building read through the object stream under the save-format version
// the first byte picks; when it loads, its queues are walked by the paid-work
// steps that need no world (cost records by key, job counts, cancelling,
// repeat flags) and its stock is spread, taken and spread again with
// weights from the input.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "fuzz/fuzz_support.h"
#include "game/agents/agent.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/objects/object_factory.h"
#include "game/objects/owned.h"
#include "game/objects/storeable.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/weapons/weapons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::Quiet();
    InstallObjectFactory();
    RegisterActiveClass();
    RegisterStoreableClasses();
    RegisterUnitClasses();
    InstallWeapons();
    InstallBuildings();
    InstallSoldiers();
    InstallAgents();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int32_t weights[3] = {data[0] & 0x3, (data[0] >> 2) & 0x3, (data[0] >> 4) & 0x3};
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    CSerializable* object = ReadObjectReference(&in);
    CBuilding* b = in.IsOk() ? dynamic_cast<CBuilding*>(object) : nullptr;
    if (b) {
      for (int32_t key = -1; key < 4; ++key) (void)b->FindCostRecord(key);
      (void)b->CountQueuedJobs();
      if (!b->m_arrProductionQueue.IsEmpty()) b->SetRepeatFlag(b->m_arrProductionQueue[0].m_nQueueNumber, 1);
      if (!b->m_arrInProduction.IsEmpty()) b->CancelProduction(b->m_arrInProduction[0].m_nQueueNumber);
      for (int32_t k = 0; k < 3; ++k) {
        DistributeResource(b->m_resStored, k, 7, weights);
        (void)TakeFromShare(b->m_resStored, k, k, 5);
      }
      RedistributeResource(b->m_resStored, -1, weights);
    }
    in.DropCreatedLinks();
    if (object && !dynamic_cast<CRefObject*>(object)) delete object;
  }
  return 0;
}
