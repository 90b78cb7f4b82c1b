/*
 * Posts move requests to a computer player's idle units at fixed ticks. Units are collected first
 * and each is checked just before its own order, because earlier orders may have changed it.
 */
#include "game/session/placeholder_orders.h"

#include <algorithm>

#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace placeholder_orders {

constexpr int32_t kLegs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
// Waypoints keep this many cells off the map's edge.
constexpr int32_t kMargin = 2;

}  // namespace placeholder_orders

void StepPlaceholderOrders(CWorld* world, CPlayer* player) {
  using namespace placeholder_orders;
  if (!world || !player || !player->GetBrain() || !player->m_pGamePlayer || player->m_pGamePlayer->m_bHuman) return;
  if (!(player->m_dwFlags & PLAYER_IN_GAME) || world->m_nTick % kPlaceholderOrderPeriod != 0) return;
  const int32_t round = world->m_nTick / kPlaceholderOrderPeriod;
  const int32_t w = world->GetWidthInCells(), h = world->GetHeightInCells();
  // Keeps the clamps valid: their lower bound must not exceed the upper, and a width of 5 leaves
  // just cell 2.
  if (w <= 2 * kMargin || h <= 2 * kMargin) return;
  // Orders may change the list (a unit that cannot move is taken out), so
  // the units are collected first.
  std::vector<CUnit*> units;
  for (CActive* object : player->m_arrUnits)
    if (IsClassOf(object->GetClassID(), CLASS_UNIT)) units.push_back(static_cast<CUnit*>(object));
  for (size_t i = 0; i < units.size(); ++i) {
    CUnit* unit = units[i];
    if (unit->m_pPlayer != player || unit->m_pWorld != world || !(unit->m_nFlags & OBJ_ON_GRID) ||
        unit->GetState() != STATE_IDLE)
      continue;
    // Round 5 and unit 2 give 7 & 3 = 3, the leg north.
    const int32_t* leg = kLegs[(round + static_cast<int32_t>(i)) & 3];
    // On a map 64 cells wide, a unit at 60 going east aims for 66 and is held at 61.
    const int32_t cx = std::clamp(unit->CellX() + leg[0] * kPlaceholderLegCells, kMargin, w - 1 - kMargin);
    const int32_t cy = std::clamp(unit->CellY() + leg[1] * kPlaceholderLegCells, kMargin, h - 1 - kMargin);
    // Cells become 1/256 units, and 128 aims at the cell's middle.
    unit->PostRequest(REQUEST_MOVE, cx * 256 + 128, cy * 256 + 128, -1);
  }
}
