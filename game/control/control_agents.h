// The local player's agent requests (queued by the player's agent notices,
// shown one at a time once the interface is free) and the two ID sets that
// mission scripts mark for the command panel and the in-game interface.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

// What the interface tells and shows for agent requests; null entries count
// as "not shown" (briefing, modal window, hidden interface, placement state)
// and "cannot open" (dialogs).
struct AgentRequestHooks {
  int32_t (*briefingShown)() = nullptr;
  int32_t (*modalWindowOpen)() = nullptr;
  int32_t (*inputDisabled)() = nullptr;
  int32_t (*interfaceHidden)() = nullptr;
  int32_t (*placementState)() = nullptr;
  // The agent dialog for (agent, kind, value); 0 when it cannot be opened.
  int32_t (*showAgentDialog)(ParamID agent, int32_t kind, int32_t value) = nullptr;
  // The agents panel opened at the agent (AGENT_REQUEST_PROLONG); 0 when it
  // cannot be.
  int32_t (*showAgentPanel)(ParamID agent) = nullptr;
  // The place prompt ("translateSelectPlaceForAgent") and the view's agent
  // placement (AGENT_REQUEST_PLACE); 0 when it cannot start.
  int32_t (*startAgentPlacement)(ParamID agent) = nullptr;
  // A marked command type or interface control changed.
  void (*refreshCommand)(int32_t commandType, int32_t on) = nullptr;
  void (*refreshControl)(int32_t controlId, int32_t on) = nullptr;
  // The local player's race has flag 0x4000 (no hire notices).
  int32_t (*offersHidden)() = nullptr;
};
void SetAgentRequestHooks(const AgentRequestHooks& hooks);
const AgentRequestHooks& GetAgentRequestHooks();

namespace GameControl {

// Appends a request (AGENT_REQUEST_*); replay playback ignores the placement
// and the prolongation question.
// A running fast-forward stops.
void AddPlacementRequest(ParamID agent, int32_t kind, int32_t value);
// Once per game tick: the first request is dropped when stale, shown when
// the interface is free, removed when it has been seen.
void ProcessPlacementRequests();
void SetCommandMarked(int32_t commandType, int32_t on);
void SetControlMarked(int32_t controlId, int32_t on);
int32_t IsCommandMarked(int32_t commandType);
int32_t IsControlMarked(int32_t controlId);
void InstallAgentRequests();

}  // namespace GameControl
