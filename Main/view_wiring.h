// The game view in the program: the shell's display-mode, device and frame
// entries filled from the view library.
#pragma once

void InstallGameViewShellServices();
