// Ties the unit layer to the world and the players' designs: track marks
// of removed units go to their world, the world asks the marks whether
// they have faded, and a unit's design ID is its design index.
#pragma once

// Called once at start-up (the session's CGame::Init); installing again
// changes nothing.
void InstallUnitWorldConnections();
