#include "game/units/unit_world_connections.h"

#include "game/players/object_template.h"
#include "game/units/track_marks.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace unit_world_connections {

// Units stand on worlds: the unit layer's world is always a CWorld.
void KeepTrackMarks(CObjectWorld* world, CUnitTrackMarks* marks) { static_cast<CWorld*>(world)->AddTrackMark(marks); }

int32_t IsTrackMarkFinished(CRefObject* marks) {
  const auto* unitMarks = dynamic_cast<const CUnitTrackMarks*>(marks);
  return !unitMarks || unitMarks->AllFaded();
}

int32_t UnitDesignId(const CActive* object) {
  const auto* unit = dynamic_cast<const CUnit*>(object);
  return unit ? unit->m_nDesignIndex : -1;
}

}  // namespace unit_world_connections

void InstallUnitWorldConnections() {
  GetUnitHooks().keepTrackMarks = unit_world_connections::KeepTrackMarks;
  GetUnitHooks().loadScript = LoadUnitScriptModule;
  CWorldHooks hooks = GetWorldHooks();
  hooks.isTrackMarkFinished = unit_world_connections::IsTrackMarkFinished;
  SetWorldHooks(hooks);
  CDesignObjectQueries queries = GetDesignObjectQueries();
  queries.unitDesignId = unit_world_connections::UnitDesignId;
  SetDesignObjectQueries(queries);
}
