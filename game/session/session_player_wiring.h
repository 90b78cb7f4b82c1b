// Connects the session's game-player slots to the players' layer.
#pragma once

// Installs the players' layer, fills its services from the session's state
// and makes the session's game players real CGamePlayer records.
void InstallSessionPlayers();
// Back to the plain records and the players' headless services (tests).
void RemoveSessionPlayers();
