#include "ingame/describe/describe_view.h"

#include <optional>

#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"

namespace describe_view {
std::optional<DescribeView> g_set;
}  // namespace describe_view

DescribeView CurrentDescribeView() {
  using namespace describe_view;
  if (g_set) return *g_set;
  DescribeView view;
  view.ticksPerSecond = CGame::m_nTicksPerSecond > 0 ? CGame::m_nTicksPerSecond : 30;
  const CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return view;
  view.hasLocalPlayer = true;
  view.useUnitLimit = player->m_nUseUnitLimit != 0;
  view.limitFromBuildings = player->m_nLimitFromBuildings != 0;
  view.buildingPricePercent = player->m_nBuildingCostPercent;
  view.buildingTimePercent = player->m_nBuildingTimePercent;
  view.unitPricePercent = player->m_nUnitCostPercent;
  view.unitTimePercent = player->m_nUnitTimePercent;
  view.gamePlayer = player->GetGamePlayer();
  if (view.gamePlayer) view.race = view.gamePlayer->m_nRace;
  return view;
}

void SetDescribeView(const DescribeView* view) {
  using namespace describe_view;
  if (view) g_set = *view;
  else g_set.reset();
}
