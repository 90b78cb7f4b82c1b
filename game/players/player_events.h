// The interface events of buildings, units, buildable types and agents that
// the players post (the others: player_services.h). Value events go through
// the services' postGameEvent; the object events 6..9 go to the sink the
// session sets (the game control's queue keeps the object counted until the
// interface has heard of it); without a sink they are dropped.
#pragma once

#include <cstdint>

class CActive;
class CPlayer;

enum : int32_t {
  PLAYER_EVENT_BUILDING_TYPES = 3,  // the buildings the player may build changed
  PLAYER_EVENT_OTHER_TYPES = 4,     // the other types it may build changed
  PLAYER_EVENT_AGENTS = 5,          // an agent joined or left the player
  PLAYER_EVENT_BUILDING_ADDED = 6,
  PLAYER_EVENT_BUILDING_REMOVED = 7,
  PLAYER_EVENT_UNIT_ADDED = 8,
  PLAYER_EVENT_UNIT_REMOVED = 9,
};

void SetPlayerObjectEventSink(void (*sink)(CPlayer* player, int32_t type, CActive* object));
void PostPlayerObjectEvent(CPlayer* player, int32_t type, CActive* object);
