// The network game in the program: the start-up options that host or join
// the demo skirmish as a network game (or replay recorded game messages),
// the lock step's gating of the game tick, scripted orders and the hash at
// a given tick. See docs/network.md "Starting a network game".
#pragma once

#include <cstdint>

// Wraps the shell's start-up and network entries; call after the other
// Install*ShellServices.
void InstallNetShellServices();
// The front end's start: a network game of the start-up options starts in
// place of the pages (true); the front end opens them otherwise.
bool NetWiringStartFrontEnd(int32_t reloadOnly);
// The session's game init: the join services, the game messages and the
// lock step's start.
void NetWiringGameInit();
// A network game the set-up pages started: the lock step runs it from now
// on (game players by network id as the pages recorded them).
void NetWiringFrontEndGameStarted();
