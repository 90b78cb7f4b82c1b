/*
 * Searches with a throwaway building of the type, which is asked cell by cell whether it may stand
 * there and released afterwards.
 */
#include "Main/demo_places.h"

#include "game/buildings/building.h"
#include "game/objects/object_creation.h"

bool FindBuildingPlace(CWorld* world, CPlayer* player, ParamID type, int32_t cx, int32_t cy, int32_t from, int32_t to,
                       int32_t* x, int32_t* y) {
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  CBuilding* probe = dynamic_cast<CBuilding*>(made);
  bool found = false;
  if (probe) {
    probe->m_pWorld = world;
    // Written before the test, so after a failed search x and y hold the last cell tried.
    found = TakeCellOnRings(cx, cy, from, to, [&](int32_t px, int32_t py) {
      *x = px, *y = py;
      return probe->CanBePlacedAtDefault(px, py, 0);
    });
    probe->m_pWorld = nullptr;
  }
  if (made) made->Release();
  return found;
}
