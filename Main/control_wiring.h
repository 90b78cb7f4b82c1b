// The game control in the program (docs/game-control.md): game init fills
// its services, every game tick runs its step and the in-game controller's,
// and the window manager's game-input step hands the game view's mouse and
// keys to the controller.
#pragma once

#include <cstdint>

struct InterfaceEvent;

// The window manager's game-input step: the in-game controller while a game
// runs, else the resident windows' Escape.
int32_t GameViewInputHook(uint32_t message, const InterfaceEvent& event, uint32_t mods);

// After InstallInterfaceShellServices and InstallNetShellServices.
void InstallGameControlShellServices();
