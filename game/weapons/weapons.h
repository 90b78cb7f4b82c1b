// The weapons' layer: mounted parts, cannons, equipment and missiles. The
// session calls InstallWeapons once at start-up; it fills the owned
// objects' weapon hooks, the units' weapon hooks, the bomb units' missile
// hooks and the target search's cannon estimate.
#pragma once

#include <cstdint>

class CActive;
class CCannon;

void InstallWeapons();

// Counters of the running game for the demo's summary: shots fired and
// objects destroyed by missiles since the last reset.
struct CWeaponStatistics {
  int64_t nShots = 0;
  int64_t nKills = 0;
};
CWeaponStatistics& GetWeaponStatistics();
