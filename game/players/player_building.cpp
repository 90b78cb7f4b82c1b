// The building order of a player (137): the place, the choice of the build
// robot and the robot's orders. The buildings layer makes placeholders,
// tests places and creates buildings; it reaches this code through the
// players' services (prepareBuildingPlace, initConstructionRecord and the
// deferred-order hook).
#include <cstdlib>

#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/building_states.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace player_building {

enum : int32_t {
  // Charged per building order a robot still has, and to a robot that is
  // not operational.
  ORDER_CHARGE = 1280,
  INOPERATIVE_CHARGE = 65536,
};

// The larger of |dx|, |dy| plus half the smaller (1/256 cell).
int32_t Leg(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  return dx >= dy ? dx + dy / 2 : dy + dx / 2;
}

bool IsBuildRobot(const CActive* object) { return object && IsClassOf(object->GetClassID(), CLASS_BUILD_ROBOT); }

void GiveOrder(CActive* robot, uint16_t type, uint16_t x = 0, uint16_t y = 0, uint8_t direction = 0,
               ParamID building = 0) {
  CCommand* order = new CCommand(type);
  order->m_nValues[0] = x;
  order->m_nValues[1] = y;
  order->m_nValues[2] = direction;
  order->m_ParamIDs[0] = building;
  robot->SetCommand(order, 0, 0, 0);
  order->Release();
}

}  // namespace player_building

using namespace player_building;

bool CPlayer::IsBelowBuildingKindLimit() const {
  const int32_t limit = GetRaceValue(m_pGamePlayer ? m_pGamePlayer->m_nRace : 0, RACE_VALUE_DELIVERIES);
  if (limit < 1) return true;
  const CPlayerServices& s = GetPlayerServices();
  int32_t under_way = static_cast<int32_t>(m_arrRobotOrders.size());
  for (CActive* building : m_arrBuildings) {
    if (building->RecordInt(BV_KIND) != BUILDING_KIND_FRAME || !s.buildingDeliveryState) continue;
    const int32_t state = s.buildingDeliveryState(building);
    if (state >= BSTATE_FRAME_OPENING && state <= BSTATE_FRAME_PROGRESS) ++under_way;
  }
  return limit >= under_way;
}

bool CPlayer::MayBuildFor(const CActive* robot) const {
  if (!IsBuildRobot(robot) || !m_pGamePlayer) return false;
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(robot->m_nParamID)));
  return table && table->m_nRace == m_pGamePlayer->m_nRace && (robot->RecordInt(RV_ROBOT_FLAGS) & 1);
}

CActive* CPlayer::PickBuildRobot(int32_t x, int32_t y) const {
  const CPlayerServices& s = GetPlayerServices();
  CActive* best = nullptr;
  int64_t bestCost = 0;
  for (CActive* robot : m_arrUnits) {
    if (!MayBuildFor(robot)) continue;
    // The travel still ahead: the building order it carries out, those it
    // has queued, then the way to the new site.
    int64_t cost = 0;
    int32_t px = robot->m_Pos.x, py = robot->m_Pos.y;
    auto visit = [&](const CCommand* order) {
      if (!order || order->m_nType != eCommandBuildBuilding) return;
      cost += Leg(px, py, order->m_nValues[0], order->m_nValues[1]) + ORDER_CHARGE;
      px = order->m_nValues[0];
      py = order->m_nValues[1];
    };
    visit(robot->m_pCommand);
    for (int32_t i = robot->m_nListIndex < 0 ? 0 : robot->m_nListIndex + 1; i < robot->m_Commands.GetSize(); ++i)
      visit(robot->m_Commands[i]);
    cost += Leg(px, py, x, y);
    if (s.unitOperational && !s.unitOperational(robot)) cost += INOPERATIVE_CHARGE;
    if (!best || cost < bestCost) {
      best = robot;
      bestCost = cost;
    }
  }
  return best;
}

int32_t CPlayer::RemoveRobotBuildingOrder(ParamID type, int32_t cx, int32_t cy, uint8_t direction, int32_t refund) {
  for (size_t i = 0; i < m_arrRobotOrders.size(); ++i) {
    PlannedPlace& place = m_arrRobotOrders[i];
    if (place.nType != type || place.x != cx || place.y != cy || place.nDirection != direction) continue;
    if (refund && m_bInstantPayment) StoreResources(place.cost.m_nPaid);
    if (place.pPlaceholder) place.pPlaceholder->Release();
    m_arrRobotOrders.erase(m_arrRobotOrders.begin() + static_cast<std::ptrdiff_t>(i));
    return 1;
  }
  return 0;
}

void CPlayer::AddRobotBuildingSite(ParamID type, int32_t cx, int32_t cy, uint8_t direction, int32_t height,
                                   CActive* placeholder, const CCostProgress& record) {
  PlannedPlace place;
  place.cost = record;
  place.nType = type;
  place.x = cx;
  place.y = cy;
  place.nDirection = direction;
  place.nHeight = height;
  place.pPlaceholder = placeholder;
  if (placeholder) placeholder->AddRef();
  m_arrRobotOrders.push_back(place);
  PostPlayerEvent(this, PLAYER_EVENT_ROBOT_ORDER_ADDED, 0, 0);
}

int32_t CPlayer::BuildBuilding(CCommand* command) {
  // The order's fields were checked before: the type names a record and the
  // point lies inside the world.
  ParamID type = command->m_ParamIDs[0];
  const CParamRecord* record = GetParamRecord(type);
  if (!record || !m_pWorld || !m_pGamePlayer || !IsClassOf(static_cast<uint32_t>(record->GetInt(RV_CLASS_ID)), CLASS_BUILDING))
    return 0;
  const int32_t cx = command->m_nValues[0] >> 8, cy = command->m_nValues[1] >> 8;
  uint8_t direction = static_cast<uint8_t>(command->m_nValues[2] & 0xFF);
  const CPlayerServices& s = GetPlayerServices();
  int32_t height = 0;
  CActive* placeholder = nullptr;
  if (s.prepareBuildingPlace) {
    placeholder = s.prepareBuildingPlace(this, &type, cx, cy, &direction, &height);
    if (!placeholder) return 0;
    record = GetParamRecord(type);
  } else {
    height = m_pWorld->GetHeight(command->m_nValues[0], command->m_nValues[1]);
  }
  const int32_t placement = record ? record->GetInt(BV_ABILITY) : 0;
  CActive* target = dynamic_cast<CActive*>(command->m_pTarget);
  int32_t result = 0;
  if (placement & ABILITY_SITE_PAID) {
    // A paid site: reserved now, created when paid.
    if (IsBelowRaceLimit()) AddPaidBuildingSite(type, cx, cy, direction, placeholder, height);
    result = 1;
  } else if ((GetRaceValue(m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_BUILD_ROBOTS) &&
             !(placement & ABILITY_PLUG_TYPED_SLOT)) {
    CActive* robot = IsBuildRobot(target) ? target : PickBuildRobot(command->m_nValues[0], command->m_nValues[1]);
    CCostProgress cost;
    if (!IsBelowBuildingKindLimit() || !robot || !(robot->m_nFlags & OBJ_LIVE) || robot->m_pPlayer != this ||
        !MayBuildFor(robot)) {
      result = 0;
    } else {
      if (s.initConstructionRecord) s.initConstructionRecord(type, this, &cost);
      if (PayCostAtOnce(&cost)) {
        AddRobotBuildingSite(type, cx, cy, direction, height, placeholder, cost);
        // A robot busy building gets the new site queued behind its work.
        const bool queue = !(robot->m_nListFlags & (LIST_RECORDING | LIST_QUEUEING)) && robot->m_pCommand &&
                           robot->m_pCommand->m_nType == eCommandBuildBuilding;
        if (queue) GiveOrder(robot, eCommandBeginQuickRecord);
        GiveOrder(robot, eCommandBuildBuilding, command->m_nValues[0], command->m_nValues[1], direction, type);
        if (queue) GiveOrder(robot, eCommandEndQuickRecord);
        result = 1;
      }
    }
  } else if (IsBelowBuildingKindLimit() && (!(placement & ABILITY_PLUG_TYPED_SLOT) || target)) {
    // Created at once by the buildings layer.
    if (s.executeDeferredOrder) s.executeDeferredOrder(this, command);
    result = 1;
  }
  if (placeholder) placeholder->Release();
  return result;
}
