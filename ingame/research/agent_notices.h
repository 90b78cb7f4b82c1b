// The agent notices of the local player: the agent requests of the game
// control played as one-line briefings with the talking head the agent's
// record names for the event (hire offers, hires, the end of an agent's
// time, dismissals, corruption); the question whether to prolong an agent
// whose time runs out, a Yes/No box; and the tests that hold a request back
// while the interface is busy.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

// The briefing of a request kind (0, 1, 3, 5..9) for the agent, other the
// corrupting agent of kinds 8 and 9 (or 0); 0 when the kind has none or the
// agent's record names no talking head for it.
int32_t ShowAgentBriefing(ParamID agent, int32_t kind, ParamID other);
// The text key of a briefing: prefix, agent name, the other's name when
// given, variant 1..3.
CString AgentBriefingKey(const char* prefix, const char* agent, const char* other, int32_t variant);
// The prolongation question (Yes/No) with the local player's terms: the
// price in crystal or metal and whether the stores hold it; its answer goes
// back as the game control's question answer. 0 when no box could be opened.
int32_t AskProlongAgent(ParamID agent);
// A modal interface window is open.
int32_t IsModalWindowOpen();
// Fills the notice entries of the agent-request hooks.
void InstallAgentNotices();
