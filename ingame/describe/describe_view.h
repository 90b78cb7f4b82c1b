// What the description texts need to know of the local player and the game:
// taken from the running game at each call, or from a view set by a caller
// (tests, tools). Interface-side only; nothing here is written back.
#pragma once

#include <cstdint>

class CGamePlayer;
class CPlayer;

struct DescribeView {
  bool hasLocalPlayer = false;
  int32_t race = 0;
  bool useUnitLimit = false;
  bool limitFromBuildings = false;
  // Percentages set by mission scripts (100 neutral).
  int32_t buildingPricePercent = 100;
  int32_t buildingTimePercent = 100;
  int32_t unitPricePercent = 100;
  int32_t unitTimePercent = 100;
  // Percentages granted by hired agents (100 neutral); the two building
  // skills apply only to races in their masks (bit n: race n).
  int32_t agentBuildingTimePercent = 100;
  uint32_t agentBuildingTimeRaces = 0xFFFFFFFFu;
  int32_t agentBuildingPricePercent = 100;
  uint32_t agentBuildingPriceRaces = 0xFFFFFFFFu;
  int32_t agentUnitTimePercent = 100;
  int32_t agentLandUnitPricePercent = 100;
  int32_t agentAirUnitPricePercent = 100;
  int32_t agentInfantryPricePercent = 100;
  int32_t agentCannonUpgradePercent = 100;
  int32_t agentSpecialWeaponTimePercent = 100;
  int32_t agentSpecialWeaponPricePercent = 100;
  // The game's current speed; durations are shown with it.
  int32_t ticksPerSecond = 30;
  // Research states and upgraded versions; null without a local player.
  const CGamePlayer* gamePlayer = nullptr;
};

// The view the texts use now: the one set by SetDescribeView, else one read
// from the running game.
DescribeView CurrentDescribeView();
// A player's view: its unit-limit switches and script percentages, the
// building time and price skills of its hired agents with their race masks
// (what its construction sites are charged with), its game player and race.
// The agents' other skills stay neutral, as the game charges none of them.
DescribeView DescribeViewOfPlayer(const CPlayer& player);
// Null returns to reading the running game. The view is copied.
void SetDescribeView(const DescribeView* view);
