// The network game in the program: the start-up options that host or join
// the demo skirmish as a network game (or replay recorded game messages),
// the lock step's gating of the game tick, scripted orders and the hash at
// a given tick. See docs/network.md "Starting a network game".
#pragma once

#include <cstdint>

// Fills the shell's network entries (message pass, tick gate and lead,
// pause, packet replay) and the lobby client's questions about the session.
void InstallNetShellServices();
// The session's start-up: reads the network options of the command line;
// false (said on stdout) when they cannot be used.
bool NetWiringReadOptions(const char* commandLine);
// The session's game step, before each step of the game: the world-state
// hash the lock step compares (and the start-up options' hash line).
void NetWiringBeforeStep();
// The session's end of a game's data: a running network game says what
// became of this machine's game messages.
void NetWiringGameEnds();
// The front end's start: a network game of the start-up options starts in
// place of the pages (true); the front end opens them otherwise.
bool NetWiringStartFrontEnd(int32_t reloadOnly);
// The session's game init: the join services, the game messages and the
// lock step's start.
void NetWiringGameInit();
// A network game the set-up pages started: the lock step runs it from now
// on (game players by network id as the pages recorded them).
void NetWiringFrontEndGameStarted();
