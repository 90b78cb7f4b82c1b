#include "ingame/describe/describe_view.h"

#include <optional>

#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/game.h"

namespace describe_view {
std::optional<DescribeView> g_set;
}  // namespace describe_view

DescribeView DescribeViewOfPlayer(const CPlayer& player) {
  DescribeView view;
  view.hasLocalPlayer = true;
  view.useUnitLimit = player.m_nUseUnitLimit != 0;
  view.limitFromBuildings = player.m_nLimitFromBuildings != 0;
  view.buildingPricePercent = player.m_nBuildingCostPercent;
  view.buildingTimePercent = player.m_nBuildingTimePercent;
  view.unitPricePercent = player.m_nUnitCostPercent;
  view.unitTimePercent = player.m_nUnitTimePercent;
  // Agent effects 1 and 3 are the building time and price, each followed by
  // its race mask (InitConstructionRecord charges them the same way).
  view.agentBuildingTimePercent = player.m_arrAgentEffects[1];
  view.agentBuildingTimeRaces = static_cast<uint32_t>(player.m_arrAgentEffects[2]);
  view.agentBuildingPricePercent = player.m_arrAgentEffects[3];
  view.agentBuildingPriceRaces = static_cast<uint32_t>(player.m_arrAgentEffects[4]);
  view.gamePlayer = player.GetGamePlayer();
  // No race without a game player: no race mask then holds it.
  view.race = view.gamePlayer ? view.gamePlayer->m_nRace : -1;
  return view;
}

DescribeView CurrentDescribeView() {
  using namespace describe_view;
  if (g_set) return *g_set;
  const CPlayer* player = CGame::GetLocalPlayer();
  DescribeView view = player ? DescribeViewOfPlayer(*player) : DescribeView();
  view.ticksPerSecond = CGame::m_nTicksPerSecond > 0 ? CGame::m_nTicksPerSecond : 30;
  return view;
}

void SetDescribeView(const DescribeView* view) {
  using namespace describe_view;
  if (view) g_set = *view;
  else g_set.reset();
}
