// The current player profile as the front end sees it: the player's name,
// the online nickname and the agent reputations the skirmish carries. The
// store of profiles on disk builds on this record.
#pragma once

#include "engine/Misc/cstring.h"
#include "game/session/game_description.h"

struct PlayerProfile {
  CWString playerName;
  CWString nickname;
  CAgentReputationList skirmishReputations;
};

// The profile in use; until one is chosen, the default player ("Player", or
// the translated "translateDefaultPlayerName").
const PlayerProfile& GetCurrentProfile();
void SetCurrentProfile(const PlayerProfile& profile);
void ResetCurrentProfile();
