/*
 * Carries out the session's control steps that lie outside its tick and passes them on through one
 * shared table of callbacks, which is copied in as a whole. A takeover changes the session's own
 * state first and informs the callback and the sound afterwards, so both find the new local player
 * in place. Display changes and the mission choice merely forward to their callback and do nothing
 * where it is null.
 */
#include "game/session/session_control.h"

#include "game/players/player.h"
#include "game/session/game.h"
#include "game/session/game_sound_link.h"
#include "game/session/session_players.h"
#include "game/world/world.h"

namespace session_control {
SessionControlHooks g_hooks;
}  // namespace session_control

void SetSessionControlHooks(const SessionControlHooks& hooks) { session_control::g_hooks = hooks; }
const SessionControlHooks& GetSessionControlHooks() { return session_control::g_hooks; }

void CGame::TakeOverPlayer(int32_t n, int32_t race) {
  if (n < 0 || n >= 16 || !m_arrGamePlayers[n]) return;
  CPlayer* player = m_arrGamePlayers[n]->GetPlayerInWorld(0);
  if (!player) return;
  // The old local player loses its flag before slot n gets it, so taking over the slot that is
  // already local still ends with the flag set.
  if (m_nLocalPlayer >= 0 && m_nLocalPlayer < 16 && m_arrGamePlayers[m_nLocalPlayer])
    m_arrGamePlayers[m_nLocalPlayer]->SetLocal(0);
  player->TakeOver(race);
  SetLocalPlayerIndex(n);
  m_arrGamePlayers[n]->SetLocal(1);
  if (session_control::g_hooks.playerTakenOver) session_control::g_hooks.playerTakenOver(n, race);
  PrepareGameSoundForRace(race, 0);
}

void CGame::OnDisplayChange(int32_t restore) {
  const SessionControlHooks& hooks = session_control::g_hooks;
  const bool scene = m_bGameRunning || m_bMenuScene;
  // The view's new engine level takes the active world's terrain, sky and
  // water; the other worlds hand theirs over when they become active.
  if (restore && scene && hooks.engineLevel) hooks.engineLevel(1);
  if (!restore && scene && hooks.engineLevel) hooks.engineLevel(0);
}

namespace GameCampaign {

const char* GetCampaignFileName() { return CGame::m_strCampaignFile.c_str(); }

void OpenMissionChoice() {
  if (session_control::g_hooks.openMissionChoice) session_control::g_hooks.openMissionChoice();
}

void AddMissionChoice(const char* titleKey, const char* descriptionKey, const char* text, int32_t value) {
  // Null texts become empty strings here, so the callback can read all three without a check.
  if (session_control::g_hooks.addMissionChoice)
    session_control::g_hooks.addMissionChoice(titleKey ? titleKey : "", descriptionKey ? descriptionKey : "",
                                              text ? text : "", value);
}

}  // namespace GameCampaign
