/*
 * Sorts a key-down word into at most one interface command, carrying out pause and step-ahead
 * itself and only reporting the three dialog switches to its caller.
 */
#include "ingame/research/dialog_keys.h"

#include "game/control/interface_commands.h"
#include "game/session/game.h"
#include "ingame/windows/ingame_services.h"

int32_t HandleResearchDialogKey(uint32_t key) {
  const IngameServices& s = GetIngameServices();
  if (s.isCaptureActive()) return 0;
  const bool network = CGame::m_nGameState == GAME_STATE_NETWORK_GAME;
  if (!network && s.isShortcutKey(eShortcutPause, key)) {
    CGame::SetPause(!CGame::IsPaused());
    return eShortcutPause;
  }
  if (!network && s.isShortcutKey(eShortcutStepGameAhead, key)) {
    s.dispatchShortcut(eShortcutStepGameAhead, 1);
    return eShortcutStepGameAhead;
  }
  // The first match wins, so a key bound to two switches reports the one listed first.
  for (const int32_t command : {eShortcutConstructor, eShortcutResearchTree, eShortcutBuildingUpgrades})
    if (s.isShortcutKey(command, key)) return command;
  return 0;
}
