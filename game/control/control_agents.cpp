/*
 * Queues requests about agents and hands them to the interface through hooks, and keeps the sets
 * of marked commands and controls. AddPlacementRequest appends to the queue, and each call of
 * ProcessPlacementRequests deals with the front entry alone: it drops it, shows it or waits. A
 * shown entry stays at the front until SeenAndDone lets it go, so requests never overlap.
 * InstallAgentRequests connects the queue to the player services.
 */
#include "game/control/control_agents.h"

#include "game/control/control_shared.h"
#include "game/control/game_control.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"

namespace control_agents {

AgentRequestHooks g_hooks;

// An unset hook answers 0, so with no hooks at all InterfaceFree reports a free interface.
int32_t Ask(int32_t (*hook)()) { return hook ? hook() : 0; }

// The first request was seen: whether it may leave the queue now.
bool SeenAndDone(const PlacementRequestRecord& r) {
  if (r.nKind == AGENT_REQUEST_PLACE) return false;  // until answered
  if (r.nKind == AGENT_REQUEST_PROLONG) return !Ask(g_hooks.modalWindowOpen);
  return !Ask(g_hooks.briefingShown);
}

// A request that became stale before it was shown.
bool IsStale(const PlacementRequestRecord& r, const CWorld* world) {
  const CWorldAgents* agents = WorldAgents(world);
  if (r.nKind == AGENT_REQUEST_OFFERED) return !agents || !agents->IsAgentForHire(r.nAgent) || Ask(g_hooks.offersHidden);
  if (r.nKind == AGENT_REQUEST_ENDING || r.nKind == AGENT_REQUEST_PROLONG)
    return !agents || !agents->IsAgentInWorld(r.nAgent);
  // Placement requests never go stale here; they wait however long it takes.
  return false;
}

bool InterfaceFree() {
  return !Ask(g_hooks.briefingShown) && !Ask(g_hooks.modalWindowOpen) && !Ask(g_hooks.inputDisabled) &&
         !Ask(g_hooks.interfaceHidden) && Ask(g_hooks.placementState) != 10;
}

// A nonzero result means the request is now on screen; an unset hook counts as not shown.
int32_t Show(const PlacementRequestRecord& r) {
  switch (r.nKind) {
    case AGENT_REQUEST_PLACE:
      return g_hooks.startAgentPlacement ? g_hooks.startAgentPlacement(r.nAgent) : 0;
    case AGENT_REQUEST_PROLONG:
      return g_hooks.showAgentPanel ? g_hooks.showAgentPanel(r.nAgent) : 0;
    default:
      return g_hooks.showAgentDialog ? g_hooks.showAgentDialog(r.nAgent, r.nKind, static_cast<int32_t>(r.nValue)) : 0;
  }
}

}  // namespace control_agents

void SetAgentRequestHooks(const AgentRequestHooks& hooks) { control_agents::g_hooks = hooks; }
const AgentRequestHooks& GetAgentRequestHooks() { return control_agents::g_hooks; }

void GameControl::AddPlacementRequest(ParamID agent, int32_t kind, int32_t value) {
  // During a replay these two kinds are not queued, while the others still are.
  if ((kind == AGENT_REQUEST_PLACE || kind == AGENT_REQUEST_PROLONG) && CGame::m_bReplayPlaying) return;
  PlacementRequestRecord r;
  r.nAgent = agent;
  r.nKind = kind;
  r.nValue = static_cast<ParamID>(value);
  State().AgentRequests.push_back(r);
  const CPlayerServices& s = GetPlayerServices();
  if (s.stopFastForward) s.stopFastForward();
}

void GameControl::ProcessPlacementRequests() {
  using namespace control_agents;
  std::vector<PlacementRequestRecord>& queue = State().AgentRequests;
  const CWorld* world = CGame::m_pActiveWorld;
  if (queue.empty() || !world) return;
  PlacementRequestRecord& first = queue.front();
  if (first.nShown) {
    // The call ends here even after an erase, so the next request is looked at on the next call at
    // the earliest.
    if (SeenAndDone(first)) queue.erase(queue.begin());
    return;
  }
  if (IsStale(first, world)) {
    queue.erase(queue.begin());
    return;
  }
  if (!InterfaceFree()) return;
  // A placement request that could not be shown stays at the front and is tried again on the next
  // call, holding up those behind it; any other kind is dropped.
  if (Show(first))
    queue.front().nShown = 1;
  else if (first.nKind != AGENT_REQUEST_PLACE)
    queue.erase(queue.begin());
}

void GameControl::SetCommandMarked(int32_t commandType, int32_t on) {
  ScriptCommandFilter& f = State().CommandFilter;
  if (on)
    f.Set(commandType, 1);
  else
    f.Remove(commandType);
  // Called after the filter has changed, so a hook that asks IsCommandMarked gets the new state.
  if (control_agents::g_hooks.refreshCommand) control_agents::g_hooks.refreshCommand(commandType, on);
}

void GameControl::SetControlMarked(int32_t controlId, int32_t on) {
  ScriptCommandFilter& f = State().ControlFilter;
  if (on)
    f.Set(controlId, 1);
  else
    f.Remove(controlId);
  if (control_agents::g_hooks.refreshControl) control_agents::g_hooks.refreshControl(controlId, on);
}

int32_t GameControl::IsCommandMarked(int32_t commandType) {
  int32_t v = 0;
  // Being in the filter is the mark; the stored value is read but not used.
  return State().CommandFilter.Lookup(commandType, &v) ? 1 : 0;
}

int32_t GameControl::IsControlMarked(int32_t controlId) {
  int32_t v = 0;
  return State().ControlFilter.Lookup(controlId, &v) ? 1 : 0;
}

void GameControl::InstallAgentRequests() {
  // The current services are copied, one entry is replaced and the whole set is written back, so
  // entries installed earlier survive. The hooks below are handled the same way.
  CPlayerServices s = GetPlayerServices();
  s.addAgentRequest = AddPlacementRequest;
  SetPlayerServices(s);
  // Answers are orders of the local player like any other: in a network
  // game every machine must carry them out.
  GameControlHooks h = Hooks();
  h.issueAnswer = [](CCommand* order) { IssueCommand(order, nullptr, nullptr, 1); };
  // A loaded selection's buttons replace the loaded ones (the saved buttons
  // lack their values).
  h.rebuildCommandButtons = [](CCommandButtonList& list, const std::vector<CRefObject*>& selection) {
    RebuildCommandButtons(list, selection, 1);
  };
  SetHooks(h);
}
