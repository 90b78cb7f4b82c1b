#include "ingame/windows/ingame_services.h"

#include "engine/Misc/console.h"
#include "game/objects/command.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "net/net_session.h"

namespace ingame_services_cpp {

IngameServices Defaults() {
  IngameServices s{};
  s.isCaptureActive = [] { return int32_t(0); };
  s.isShortcutKey = [](int32_t, uint32_t) { return int32_t(0); };
  s.appendShortcutKeyText = [](int32_t, CWString*) { return int32_t(0); };
  s.isButtonMarked = [](int32_t) { return int32_t(0); };
  s.dispatchShortcut = [](int32_t, int32_t) {};
  s.openGameMenu = [] {};
  s.openBriefingsOrGoals = [](int32_t) {};
  s.openMoneyConfig = [] {};
  s.openAllianceDialog = [] {};
  s.openResearchTree = [] {};
  s.openUnitDesigner = [] {};
  s.openSaveLoad = [](int32_t) {};
  s.openOptions = [] {};
  s.askRestart = [] {};
  s.askEndGame = [] {};
  s.isMinimapOpen = [] { return int32_t(0); };
  s.isCommandPanelShown = [] { return int32_t(0); };
  s.isBuildPanelOpen = [] { return int32_t(0); };
  s.isPipOn = [] { return int32_t(0); };
  s.isPipFirstPerson = [] { return int32_t(0); };
  s.showMinimapDialog = [](int32_t, int32_t) {};
  s.mapClick = [](int32_t, int32_t, int32_t) {};
  s.setPipMode = [](int32_t, int32_t) {};
  s.setPipFirstPersonMode = [] {};
  s.setPipObject = [] {};
  s.applyPipState = [] {};
  s.toolTipsDisabled = [] { return int32_t(0); };
  s.showResearchIcons = [] { return int32_t(1); };
  s.consoleScrollSpeed = [] { return int32_t(0); };
  s.maxMessageRows = [] { return int32_t(10); };
  s.groupPanelHeight = [] { return int32_t(0); };
  s.issueCommand = [](CCommand* command) {
    CPlayer* local = CGame::GetLocalPlayer();
    if (!command || !local || CGame::m_nGameState == GAME_STATE_NETWORK_GAME) return;
    local->SetCommand(command, {});
  };
  s.playerPing = [](int32_t) { return int32_t(-1); };
  s.hasGiveableSelection = [] { return int32_t(0); };
  s.showQuestionMessage = [](const CWString&, int32_t, int32_t, int32_t) {};
  s.openStatisticsDialog = [](int32_t, int32_t, int32_t, int32_t) {};
  s.showInterface = [](int32_t) {};
  s.briefingShown = [](int32_t) {};
  s.isAnotherHumanPlaying = [] { return int32_t(0); };
  s.delayAllianceProposals = [] {};
  s.cancelJoiningClient = [](int32_t) {};
  s.setTransferProgressCallback = [](int32_t (*)(int32_t, int64_t, int64_t, void*), void*) {};
  s.collectCorruptionOffers = [](std::vector<CorruptionOffer>* offers) { offers->clear(); };
  s.sendChatMessage = [](const CWString& text, uint32_t mask) {
    NetSessionLock();
    NetSendTextToMask(text.c_str(), mask);
    NetSessionUnlock();
  };
  s.executeConsoleLine = [](const char* line) { g_Console.Execute(line, true, true); };
  return s;
}

IngameServices g_services = Defaults();

}  // namespace ingame_services_cpp

void SetIngameServices(const IngameServices& services) { ingame_services_cpp::g_services = services; }
const IngameServices& GetIngameServices() { return ingame_services_cpp::g_services; }
void ResetIngameServices() { ingame_services_cpp::g_services = ingame_services_cpp::Defaults(); }

void IssuePlayerOrder(int32_t type, int32_t x, int32_t y, int32_t z) {
  auto* command = new CCommand(uint16_t(type));
  if (!command) return;  // the order pool is exhausted
  command->m_nValues[0] = uint16_t(x);
  command->m_nValues[1] = uint16_t(y);
  command->m_nValues[2] = uint16_t(z);
  GetIngameServices().issueCommand(command);
  command->Release();
}
