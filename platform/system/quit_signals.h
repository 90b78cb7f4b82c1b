// SIGINT and SIGTERM as a request to end the program the ordinary way: the
// handler only records the signal; the main loop polls it and quits as the
// console's "quit" does. A third such signal ends the process at once (the
// default action), for a program that no longer reaches its loop.
#pragma once

// Installs the handler for both signals (replacing the default action).
void SysInstallQuitSignals();
// The signal that asked to quit since the install, 0 for none.
int SysQuitSignal();
// Forgets a recorded signal (tests).
void SysClearQuitSignal();
