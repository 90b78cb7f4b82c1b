// The game session behind the shell's hooks: the game-init hook (which sets
// up the network game's and the game control's services after its own), the
// tick, pause and single step, the benchmark command line, the benchmark's
// closing report. The program's entry installs it.
#pragma once

#include <cstdint>

void InstallSessionShellServices();
// The session's part of the front end's start: a benchmark of the command
// line starts its script; otherwise the menu scene's loop runs.
void SessionStartFrontEnd(int32_t reloadOnly);
