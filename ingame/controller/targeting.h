// The order builder's placement starts and the placement cursor, as the
// program hands them to the game control and the game cursor.
#pragma once

#include <cstdint>

#include "game/objects/storeable.h"

class CActive;

// The game control's startPlacement view hook: 58 the laser attack's second
// point, 440 the units-exit point, 439 the building's new place; 0 when the
// order does not start one.
int32_t StartPlacementForOrder(int32_t type, CActive* object, const CPosition* at);
// The placement mode's cursor (-1 when the mode is off), as its last update
// for the pointer gave it.
int32_t GetPlacementCursorAt(const CPosition& at, CStoreable* object);
// A hired agent waiting for its place (agent request kind 2): the prompt
// "translateSelectPlaceForAgent" and the agent drop; the drop's point
// answers the request (order 147 through the order entry). Keeps the
// placement environment's other entries.
void InstallAgentDropRequests();
