// The weapons' layer: mounted parts, cannons, equipment and missiles. The
// session calls InstallWeapons once at start-up; it fills the owned
// objects' weapon hooks, the units' weapon hooks, the bomb units' missile
// hooks and the target search's cannon estimate.
#pragma once

#include <cstdint>

class CActive;
class CCannon;

void InstallWeapons();

// How area equipment reaches the units a building holds: the number of units
// inside the holder (0 for objects that hold none), the first max of them
// written to out. The buildings' layer sets it.
void SetEquipmentUnitsInside(int32_t (*lookup)(CActive* holder, CActive** out, int32_t max));

// Counters of the running game for the demo's summary: shots fired and
// objects destroyed by missiles since the last reset.
struct CWeaponStatistics {
  int64_t nShots = 0;
  int64_t nKills = 0;
};
CWeaponStatistics& GetWeaponStatistics();
