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

// What becomes of a delivered game message at the game control.
enum class NetOrderAtControl {
  GoesOn,
  // A session order or a refused one: the game control ends it, but its
  // record still carries the sender's selection difference, which every peer
  // must apply; it goes on as the player-level type eCommandPlayerLast,
  // which no player carries out.
  SelectionOnly,
  Dropped,  // no command could be made for it
};
// The lock step's execute filler asks this first for every delivered message.
NetOrderAtControl GameControlTakeNetOrder(const uint8_t* bytes, uint32_t size, int32_t sender);
// A switch of the active world (the session's filler calls it): the
// placement ends and, without a new world, the build and command panels
// close; a new world gets them back.
void GameControlWorldChanged(CWorld* oldWorld, CWorld* newWorld);

// After InstallInterfaceShellServices and InstallNetShellServices.
void InstallGameControlShellServices();
