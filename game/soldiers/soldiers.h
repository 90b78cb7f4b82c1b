// The soldiers' library: soldiers and heroes (infantry.h), hackers
// (hacker.h) and laser units (laser_unit.h), above the buildings they enter,
// fire from and dock at. The buildings reach them only through
// `CBuildingUnitHooks` (game/buildings/buildings.h), which `InstallSoldiers`
// fills.
#pragma once

// Registers the soldier classes, the hacker's and the laser unit's, and
// fills the buildings' unit hooks with the soldiers' side (called after
// `InstallBuildings`).
void InstallSoldiers();
