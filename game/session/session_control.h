// What the session tells the game control, the game view and the in-game
// interface beyond its tick: display-mode changes of the engine level, the
// mission-choice dialog, world switches and slot changes, and a player
// takeover. Every entry may be null (headless).
#pragma once

#include <cstdint>

class CWorld;

struct SessionControlHooks {
  // A display-mode change: 0 deletes the engine level (and the minimap),
  // 1 makes a new one for the active world with the camera attached.
  void (*engineLevel)(int32_t restore) = nullptr;
  // The mission-choice dialog: a new one, closing an open one first; an
  // entry of the open one (keys translated for display, text as it is).
  void (*openMissionChoice)() = nullptr;
  void (*addMissionChoice)(const char* titleKey, const char* descriptionKey, const char* text, int32_t value) = nullptr;
  // The game control: after a world was put into a slot, and when slot n
  // became the local player with that race. (An active-world switch is the
  // session's own `SessionHooks::activeWorldChanged`.)
  void (*worldSlotSet)(CWorld* world, int32_t slot) = nullptr;
  void (*playerTakenOver)(int32_t slot, int32_t race) = nullptr;
  // A game or campaign started (0) or a saved game was read (1).
  void (*gameControlStarted)(int32_t loaded) = nullptr;
};
void SetSessionControlHooks(const SessionControlHooks& hooks);
const SessionControlHooks& GetSessionControlHooks();
