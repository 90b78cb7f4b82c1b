// The game control in the program (docs/game-control.md): game init fills
// its services, every game tick runs its step, and the interface input hook
// hands mouse clicks and group keys on the game view to it.
#pragma once

// After InstallInterfaceShellServices and InstallNetShellServices.
void InstallGameControlShellServices();
