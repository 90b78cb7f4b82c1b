// The network game in the program: the start-up options that host or join
// the demo skirmish as a network game (or replay recorded game messages),
// the lock step's gating of the game tick, scripted orders and the hash at
// a given tick. See docs/network.md "Starting a network game".
#pragma once

// Wraps the shell's start-up, front-end start, game init and network
// entries; call after the other Install*ShellServices.
void InstallNetShellServices();
// A network game the set-up pages started: the lock step runs it from now
// on (game players by network id as the pages recorded them).
void NetWiringFrontEndGameStarted();
