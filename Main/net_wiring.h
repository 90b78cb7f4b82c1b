// The network game in the program: the lock step's gating of the game tick,
// the game messages' services and the packet replay's start and step. See
// docs/network.md "Starting a network game".
#pragma once

#include <cstdint>

// Fills the shell's network entries (message pass, tick gate and lead,
// pause, packet replay) and the lobby client's questions about the session.
void InstallNetShellServices();
// The session's game step, before each step of the game: the world-state
// hash the lock step compares.
void NetWiringBeforeStep();
// The session's end of a game's data: a running network game says what
// became of this machine's game messages.
void NetWiringGameEnds();
// The session's game init: the join services, the game messages and the
// lock step's start.
void NetWiringGameInit();
// A network game the set-up pages started: the lock step runs it from now
// on (game players by network id as the pages recorded them).
void NetWiringFrontEndGameStarted();
