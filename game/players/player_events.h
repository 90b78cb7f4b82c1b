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

// The kinds of the agent requests the local player posts
// (`CPlayer::PostAgentRequest`; the game control queues and shows them).
// All but the placement and the prolongation question are a briefing line.
enum : int32_t {
  AGENT_REQUEST_OFFERED = 0,     // an agent is offered for hire
  AGENT_REQUEST_HIRED = 1,
  AGENT_REQUEST_PLACE = 2,       // the player places the hired agent (answered by order 147)
  AGENT_REQUEST_ENDING = 3,      // the contract runs out soon
  AGENT_REQUEST_PROLONG = 4,     // the question whether to prolong (answered by order 148)
  AGENT_REQUEST_ENDED = 5,
  AGENT_REQUEST_KILLED = 6,
  AGENT_REQUEST_RELEASED = 7,
  AGENT_REQUEST_CORRUPTED = 8,   // a corruption succeeded (the value: the corrupting agent)
  AGENT_REQUEST_NOT_CORRUPTED = 9,
};

// The diplomacy messages between two players (`ShowDiplomacyMessage(kind,
// a, b)`; the game control words them for the local player).
enum : int32_t {
  DIPLOMACY_ALLIED = 0,
  DIPLOMACY_NEUTRAL = 1,
  DIPLOMACY_ENEMY = 2,
  DIPLOMACY_ALLIANCE_REQUEST = 3,
  DIPLOMACY_ALLIANCE_REJECTED = 4,
  DIPLOMACY_ALLIANCE_NOT_ALLOWED = 5,
};

void SetPlayerObjectEventSink(void (*sink)(CPlayer* player, int32_t type, CActive* object));
void PostPlayerObjectEvent(CPlayer* player, int32_t type, CActive* object);
