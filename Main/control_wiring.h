// The game control in the program (docs/game-control.md): game init fills
// its services, every game tick runs its step and the in-game controller's,
// and the window manager's game-input step hands the game view's mouse and
// keys to the controller.
#pragma once

#include <cstdint>

class CWorld;
struct InterfaceEvent;

// The window manager's game-input step: the in-game controller while a game
// runs, else the resident windows' Escape.
int32_t GameViewInputHook(uint32_t message, const InterfaceEvent& event, uint32_t mods);

// The session's game init: the game control's services, orders through the
// lock step, the view hooks of the game control.
void GameControlGameInit();
// A switch of the active world (the session's filler calls it): the
// placement ends and, without a new world, the build and command panels
// close; a new world gets them back.
void GameControlWorldChanged(CWorld* oldWorld, CWorld* newWorld);

// After InstallInterfaceShellServices and InstallNetShellServices.
void InstallGameControlShellServices();
