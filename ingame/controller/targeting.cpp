// The order builder's placement starts: the orders whose target is chosen
// through the placement mode of the game view (a laser attack's second
// point, a production building's units-exit point, a building's new place).
#include "engine/Misc/cstring.h"
#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/control/game_control_ops.h"
#include "game/control/control_agents.h"
#include "game/control/game_control.h"
#include "ingame/controller/ingame_control.h"
#include "game/objects/class_id.h"
#include "game/objects/param_database.h"
#include "ingame/controller/targeting.h"
#include "view/placement.h"

namespace targeting_cpp {

bool IsProductionBuilding(const CBuilding* b) {
  const int32_t kind = b->GetBuildingKind();
  return kind == BUILDING_KIND_UNITS_EXIT ||
         (kind == BUILDING_KIND_PRODUCTION_HALL && (b->RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT));
}

// Orders 53 and 54: the first selected hero with an inventory that carries
// a mine of the kind places it; repeating the order while that kind is
// being placed moves on to the hero's next mine design.
int32_t StartMineForSelection(int32_t timed) {
  const ParamID current =
      IsMinePlacementActive() && (IsSecondMineKindActive() ? 1 : 0) == timed ? GetMinePlacementID() : 0;
  for (CRefObject* o : GameControl::State().Selection) {
    auto* hero = dynamic_cast<CHero*>(o);
    if (!hero || !hero->HasInventory()) continue;
    const ParamID mine = hero->NextMineType(current, timed);
    if (!mine) continue;
    StartMinePlacement(hero, mine, timed);
    return IsMinePlacementActive() ? 1 : 0;
  }
  return 0;
}

}  // namespace targeting_cpp

using namespace targeting_cpp;

int32_t StartPlacementForOrder(int32_t type, CActive* object, const CPosition* at) {
  switch (type) {
    case eCommandLaserAttack:
      if (!object || !at || !IsClassOf(object->GetClassID(), CLASS_LASER_UNIT)) return 0;
      StartLaserAttackTargeting(*at, GetParamInt(object->m_nParamID, RV_LASER_UNIT_RANGE), object);
      return 1;
    case eCommandSetUnitsExitDestinationPoint: {
      // The production building itself, or the one it is attached to.
      auto* b = dynamic_cast<CBuilding*>(object);
      if (b && !IsProductionBuilding(b) && b->m_pHost) b = b->m_pHost;
      if (!b || !IsProductionBuilding(b)) return 0;
      StartExitPointTargeting(b);
      return 1;
    }
    case eCommandFlyBuildingToNewLocation: {
      auto* b = dynamic_cast<CBuilding*>(object);
      if (!b) return 0;
      StartBuildingRelocation(b);
      return IsPlacementModeOff() ? 0 : 1;
    }
    case eCommandPutMineInPoint:
    case eCommandPutTimeMineInPoint:
      return StartMineForSelection(type == eCommandPutTimeMineInPoint ? 1 : 0);
    default:
      return 0;
  }
}

int32_t GetPlacementCursorAt(const CPosition&, CStoreable*) { return GetPlacementCursor(); }

void InstallAgentDropRequests() {
  PlacementEnvironment placement = GetPlacementEnvironment();
  placement.answerAgentDrop = GameControl::AnswerPlacementRequest;
  SetPlacementEnvironment(placement);
  AgentRequestHooks agents = GetAgentRequestHooks();
  agents.placementState = []() -> int32_t { return GetPlacementModeView().state; };
  agents.startAgentPlacement = [](ParamID agent) -> int32_t {
    CWString prompt;
    Translate(prompt, "translateSelectPlaceForAgent");
    ShowLevel4Text(prompt);
    StartAgentDropPlacement(agent);
    return IsAgentDropActive() ? 1 : 0;
  };
  SetAgentRequestHooks(agents);
  GameControlHooks control = GameControl::Hooks();
  control.clearPrompt = []() { ShowLevel4Text(CWString()); };
  GameControl::SetHooks(control);
}
