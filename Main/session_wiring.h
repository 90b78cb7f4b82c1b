// The game session behind the shell's hooks: the game-init hook, the tick,
// pause and single step, the benchmark command line and its start, the
// benchmark's closing report. The program's entry installs it.
#pragma once

void InstallSessionShellServices();
