#include "Main/demo_build_orders.h"

#include <algorithm>
#include <cstdlib>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/benchmark.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace demo_build_orders {

enum : uint16_t { ORDER_BUILD_BUILDING = 137 };
// The world tick of the order, and how far from the robot a place is looked
// for (cells).
constexpr int32_t kOrderTick = 30;
constexpr int32_t kNearest = 3, kFarthest = 10;

void (*g_nextPlayerStep)(CWorld* world, CPlayer* player) = nullptr;

// The race's power plant: its first building record of kind 1.
ParamID PowerPlantOf(int32_t race) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) == static_cast<int32_t>(CLASS_BUILDING) && GetParamInt(id, BV_KIND) == 1) return id;
    }
  }
  return 0;
}

// The first place in growing square rings around the robot that the
// placement rules allow; false when none.
bool FindPlace(CWorld* world, CPlayer* player, ParamID type, const CStoreable* robot, int32_t* cx, int32_t* cy) {
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  CBuilding* probe = dynamic_cast<CBuilding*>(made);
  bool found = false;
  if (probe) {
    probe->m_pWorld = world;
    for (int32_t ring = kNearest; ring <= kFarthest && !found; ++ring)
      for (int32_t dy = -ring; dy <= ring && !found; ++dy)
        for (int32_t dx = -ring; dx <= ring && !found; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          *cx = robot->CellX() + dx, *cy = robot->CellY() + dy;
          found = probe->CanBePlacedAtDefault(*cx, *cy, 0);
        }
    probe->m_pWorld = nullptr;
  }
  if (made) made->Release();
  return found;
}

void OrderPowerPlant(CWorld* world, CPlayer* player) {
  if (!player->m_pGamePlayer) return;
  const CStoreable* robot = nullptr;
  for (CActive* unit : player->m_arrUnits)
    if (IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT) && (unit->m_nFlags & OBJ_ON_GRID)) {
      robot = unit;
      break;
    }
  const ParamID type = PowerPlantOf(player->m_pGamePlayer->m_nRace);
  int32_t cx = 0, cy = 0;
  if (!robot || !type || !FindPlace(world, player, type, robot, &cx, &cy)) return;
  CCommand* order = new CCommand(ORDER_BUILD_BUILDING);
  order->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
  order->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
  order->m_nValues[2] = 0;
  order->m_ParamIDs[0] = type;
  player->ExecutePlayerCommand(order, {});
  order->Release();
}

void PlayerStep(CWorld* world, CPlayer* player) {
  // The session may wrap this step again; the chain is followed once.
  static bool inside = false;
  if (inside) return;
  inside = true;
  if (g_nextPlayerStep) g_nextPlayerStep(world, player);
  inside = false;
  if (world && player && IsBenchmarkActive() && world->m_nTick == kOrderTick) OrderPowerPlant(world, player);
}

}  // namespace demo_build_orders

void InstallDemoBuildOrders() {
  using namespace demo_build_orders;
  CWorldHooks hooks = GetWorldHooks();
  if (hooks.playerStep == PlayerStep) return;
  g_nextPlayerStep = hooks.playerStep;
  hooks.playerStep = PlayerStep;
  SetWorldHooks(hooks);
}
