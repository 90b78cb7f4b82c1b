#include "game/units/unit_world_connections.h"

#include <algorithm>

#include "game/players/object_template.h"
#include "game/players/player_services.h"
#include "game/units/track_marks.h"
#include "game/units/unit.h"
#include "game/units/unit_place.h"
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

// The top of the ground or water in the point's cell: a flyer placed below
// it stands in the ground.
int32_t ObstacleHeight(CObjectWorld* world, int32_t x, int32_t y) {
  const int32_t cx = x >> 8, cy = y >> 8;
  int32_t top = world->GetCellWaterLevel(cx, cy);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i) top = std::max(top, world->GetHeightSample(4 * cx + i, 4 * cy + j));
  return top;
}

// A unit inside a building or vehicle of a removed player leaves the game
// with it.
void TakeOutOfPlay(CActive* object) {
  if (auto* unit = dynamic_cast<CUnit*>(object)) unit->Discard(0, 2);
}

// The free-cell search next to a footprint: an object of the radius fits
// at the cell centre on the ground, or in the air at the height.
bool GroundPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t, int32_t radius) {
  return IsPlaceFreeForObject(world, x, y, radius, nullptr, 0, 0, 0, nullptr, 0) != 0;
}
bool AirPlaceFree(CObjectWorld* world, int32_t x, int32_t y, int32_t z, int32_t radius) {
  return IsAirPlaceFree(world, x, y, z, radius, nullptr, 0, 0) != 0;
}

}  // namespace unit_world_connections

void InstallUnitWorldConnections() {
  GetUnitHooks().keepTrackMarks = unit_world_connections::KeepTrackMarks;
  GetUnitHooks().loadScript = LoadUnitScriptModule;
  GetUnitHooks().obstacleHeight = unit_world_connections::ObstacleHeight;
  CPlayerServices players = GetPlayerServices();
  players.takeOutOfPlay = unit_world_connections::TakeOutOfPlay;
  SetPlayerServices(players);
  CWorldHooks hooks = GetWorldHooks();
  hooks.isTrackMarkFinished = unit_world_connections::IsTrackMarkFinished;
  SetWorldHooks(hooks);
  CDesignObjectQueries queries = GetDesignObjectQueries();
  queries.unitDesignId = unit_world_connections::UnitDesignId;
  SetDesignObjectQueries(queries);
  CStoreable::SetPlaceTests(unit_world_connections::GroundPlaceFree, unit_world_connections::AirPlaceFree);
}
