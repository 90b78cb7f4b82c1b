// The order builder's placement starts: the orders whose target is chosen
// through the placement mode of the game view (a laser attack's second
// point, a production building's units-exit point, a building's new place).
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "ingame/controller/targeting.h"
#include "view/placement.h"

namespace targeting_cpp {

enum : int32_t {
  ORDER_LASER_ATTACK = 58,
  ORDER_RELOCATE = 439,
  ORDER_UNITS_EXIT = 440,
  VALUE_LASER_RANGE = 99,
  VALUE_FLAGS = 72,
  EXIT_POINT_FLAG = 0x100000,
};

bool IsProductionBuilding(const CBuilding* b) {
  const int32_t kind = b->GetBuildingKind();
  return kind == 4 || (kind == 7 && (b->RecordInt(VALUE_FLAGS) & EXIT_POINT_FLAG));
}

}  // namespace targeting_cpp

using namespace targeting_cpp;

int32_t StartPlacementForOrder(int32_t type, CActive* object, const CPosition* at) {
  switch (type) {
    case ORDER_LASER_ATTACK:
      if (!object || !at || !IsClassOf(object->GetClassID(), CLASS_LASER_UNIT)) return 0;
      StartLaserAttackTargeting(*at, GetParamInt(object->m_nParamID, VALUE_LASER_RANGE), object);
      return 1;
    case ORDER_UNITS_EXIT: {
      // The production building itself, or the one it is attached to.
      auto* b = dynamic_cast<CBuilding*>(object);
      if (b && !IsProductionBuilding(b) && b->m_pHost) b = b->m_pHost;
      if (!b || !IsProductionBuilding(b)) return 0;
      StartExitPointTargeting(b);
      return 1;
    }
    case ORDER_RELOCATE: {
      auto* b = dynamic_cast<CBuilding*>(object);
      if (!b) return 0;
      StartBuildingRelocation(b);
      return IsPlacementModeOff() ? 0 : 1;
    }
    default:
      // Mines (53, 54) need a hero's mine designs, which no unit carries yet.
      return 0;
  }
}

int32_t GetPlacementCursorAt(const CPosition&, CStoreable*) { return GetPlacementCursor(); }
