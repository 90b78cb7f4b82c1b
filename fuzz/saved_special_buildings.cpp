// Saved special buildings and transformation copulas: an object reference
// read through the object stream (the save-format version picked by the
// first byte), then what the wall-cannon, post and copula steps read of the
// loaded fields without a world: the state hash, the next route cell and
// turn of a wall cannon, the beam links of a post, the copula's footprint.
#include <cstdint>

#include "engine/Misc/object_stream.h"
#include "engine/Misc/refobject.h"
#include "fuzz/fuzz_support.h"
#include "game/agents/agent.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/soldiers.h"
#include "game/buildings/copula.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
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
  {
    fuzzsupport::ObjectInput input(data + 1, size - 1, fuzzsupport::SaveVersionOf(data[0]));
    CObjectStream& in = input.Stream();
    CSerializable* object = ReadObjectReference(&in);
    if (in.IsOk()) {
      CStateHash hash;
      if (auto* b = dynamic_cast<CBuilding*>(object)) {
        b->HashState(hash);
        int32_t x = 0, y = 0;
        b->NextRouteCell(&x, &y);
        (void)b->GetRouteTurnDirection();
        (void)b->IsHeadingForCell(x, y);
        for (int32_t i = 0; i < b->m_arrWallLinks.GetSize(); ++i) (void)b->HasBeamTo(b->m_arrWallLinks[i], 1);
      } else if (auto* c = dynamic_cast<CTransformationCopula*>(object)) {
        c->HashState(hash);
        (void)c->HoldsFootprint();
      }
    }
    in.DropCreatedLinks();
    if (object && !dynamic_cast<CRefObject*>(object)) delete object;
  }
  return 0;
}
