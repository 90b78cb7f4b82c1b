// The interface game events the players post, one family: the session keeps
// those of the local player's player in the active world (victory and defeat
// of any player) and the in-game listeners hear 1..16. Value events go
// through the services' postGameEvent (player_services.h); the object events
// 6..9 go to the sink the session sets (the game control's queue keeps the
// object counted until the interface has heard of it); without a sink they
// are dropped.
#pragma once

#include <cstdint>

class CActive;
class CPlayer;

enum : int32_t {
  PLAYER_EVENT_RESEARCH_DONE = 1,
  PLAYER_EVENT_RESEARCH_STATE = 2,
  PLAYER_EVENT_BUILDING_TYPES = 3,  // the buildings the player may build changed
  PLAYER_EVENT_OTHER_TYPES = 4,     // the other types it may build changed
  PLAYER_EVENT_AGENTS = 5,          // an agent joined or left the player
  PLAYER_EVENT_BUILDING_ADDED = 6,
  PLAYER_EVENT_BUILDING_REMOVED = 7,
  PLAYER_EVENT_UNIT_ADDED = 8,
  PLAYER_EVENT_UNIT_REMOVED = 9,
  PLAYER_EVENT_SLOT_ADDED = 10,
  PLAYER_EVENT_SLOTS_CHANGED = 11,
  PLAYER_EVENT_ROBOT_ORDER_ADDED = 12,
  PLAYER_EVENT_DESIGN_ADDED = 14,
  PLAYER_EVENT_DESIGN_CHANGED = 15,
  PLAYER_EVENT_DESIGN_DELETED = 16,  // posted by the game control
  PLAYER_EVENT_GOAL = 17,
  PLAYER_EVENT_VICTORY = 18,
  PLAYER_EVENT_DEFEAT = 19,
  PLAYER_EVENT_OBSERVER = 20,
  PLAYER_EVENT_UNITS_NOT_GIVEN = 22,
};

void SetPlayerObjectEventSink(void (*sink)(CPlayer* player, int32_t type, CActive* object));
void PostPlayerObjectEvent(CPlayer* player, int32_t type, CActive* object);
