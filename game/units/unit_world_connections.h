// Ties the unit layer to the world and the players' designs: track marks
// of removed units go to their world, the world asks the marks whether
// they have faded, a unit's design ID is its design index, units load
// their scripts from the file index (LoadUnitScriptModule), and the free-cell
// search next to a footprint asks whether an object fits on the ground or in
// the air (IsPlaceFreeForObject, IsAirPlaceFree).
#pragma once

// Called once at start-up (the session's CGame::Init); installing again
// changes nothing.
void InstallUnitWorldConnections();
