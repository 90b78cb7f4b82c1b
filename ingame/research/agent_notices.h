// The agent notices of the local player: the agent requests of the game
// control shown as lines of the message list (hire offers, hires, the end of
// an agent's time, dismissals, special actions), so play goes on; the
// question whether to prolong an agent whose time runs out, a Yes/No box;
// and the tests that hold a request back while the interface is busy.
#pragma once

#include <cstdint>

#include "game/objects/param_database.h"

// The notice of a request kind (0, 1, 3, 5..9) for the agent; 0 without a
// message list.
int32_t ShowAgentNotice(ParamID agent, int32_t kind, int32_t value);
// The agents panel and the prolongation question (Yes/No); its answer goes
// back as the game control's question answer. 0 when no box could be opened.
int32_t AskAgentProlongation(ParamID agent);
// A modal interface window is open.
int32_t IsModalWindowOpen();
// Fills the notice entries of the agent-request hooks.
void InstallAgentNotices();
