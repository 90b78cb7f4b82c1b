/*
 * Keeps the one table of function pointers through which in-game windows reach the controller,
 * filled with defaults until another is set. Callers fetch it with GetIngameServices and call an
 * entry directly; many defaults do nothing or answer 0, while those for orders, chat, console
 * lines and corruption offers do real work. SetIngameServices replaces the whole table, so
 * changing a few entries means copying the current one first. The helpers at the end go through
 * the same table.
 */
#include "ingame/windows/ingame_services.h"

#include <algorithm>

#include "engine/Misc/console.h"
#include "game/control/game_control_ops.h"
#include "game/objects/command.h"
#include "game/objects/order_types.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_agents.h"
#include "net/net_session.h"

namespace ingame_services_cpp {

// The placed agents of players the local player is not allied with, with
// the price and chance of bribing each; while one of the local player's
// bribes runs, the other open offers cannot be taken (status 1).
void CollectCorruptionOffers(std::vector<CorruptionOffer>* offers) {
  offers->clear();
  CPlayer* local = CGame::GetLocalPlayer();
  CWorldAgents* agents = CGame::m_pActiveWorld ? WorldAgents(CGame::m_pActiveWorld) : nullptr;
  if (!local || !agents) return;
  // Set in the first pass and applied in a second, because the player's own bribe may come after
  // offers that were already stored.
  bool running = false;
  for (ParamID id : agents->GetAgentsInWorldIds()) {
    const auto* agent = dynamic_cast<const CActive*>(agents->GetAgentInWorld(id));
    if (!agent || local->IsAllyObject(agent)) continue;
    CorruptionOffer o;
    o.agentType = agent->m_nParamID;
    const auto* owner = dynamic_cast<const CPlayer*>(agent->m_pPlayer);
    o.owner = owner ? owner->GetPlayerNumber() : -1;
    local->GetAgentOffer(agent, &o.price, &o.priceKind, &o.probability);
    int32_t bidder = -1;
    const bool bribe = agents->GetAgentAuction(id, &bidder) != 0;
    // A hirer outranks a running bribe, so an agent with both gets 4; owner, price and chance are
    // filled in either way.
    o.status = agents->GetAgentHirer(id) >= 0 ? 4 : bribe ? 3 : 0;
    if (bribe && bidder == local->GetPlayerNumber()) running = true;
    offers->push_back(o);
  }
  if (running)
    for (CorruptionOffer& o : *offers)
      if (o.status == 0) o.status = 1;
}

IngameServices Defaults() {
  // Value-initialised, so an entry left without an assignment below would be a null pointer. The
  // lambdas must stay free of captures, or they no longer convert to plain function pointers.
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
  s.agentsPanelRects = [](RECT*, RECT*, RECT*) { return int32_t(0); };
  // Through the game control's order entry: the lock step sends it to
  // every peer and replays record it. A gift of units carries the
  // selection it gives; the other orders go without objects.
  s.issueCommand = [](CCommand* command) {
    if (command && command->m_nType == eCommandPlayerGiveUnits) {
      GameControl::IssueCommand(command, nullptr, nullptr, 0);
      return;
    }
    // An empty list is not the same as the null list above: it states that the order has no
    // objects.
    const std::vector<CActive*> none;
    GameControl::IssueCommand(command, nullptr, &none, 0);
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
  s.collectCorruptionOffers = CollectCorruptionOffers;
  s.sendChatMessage = [](const CWString& text, uint32_t mask) {
    // The send runs between lock and unlock; an early return added here would leave the session
    // locked.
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
  // The casts keep 16 bits, so values wrap: -1 becomes 65535 and 65536 becomes 0.
  command->m_nValues[0] = uint16_t(x);
  command->m_nValues[1] = uint16_t(y);
  command->m_nValues[2] = uint16_t(z);
  GetIngameServices().issueCommand(command);
  // Drops the creation reference, which issueCommand leaves with the caller; the command must not
  // be used after this.
  command->Release();
}

int32_t AgentsPanelClearLeft(int32_t bottom, int32_t margin, int32_t fallback) {
  RECT upper{}, lower1{}, lower2{};
  const IngameServices& s = GetIngameServices();
  if (!s.agentsPanelRects || !s.agentsPanelRects(&upper, &lower1, &lower2)) return fallback;
  int32_t x = upper.right;
  // lower1 is tested only when lower2 starts at or below bottom. With upper.right 60, lower2.top
  // 300, lower2.right 90, bottom 400 and margin 5, the result is 95.
  if (lower2.top < bottom) x = std::max(x, int32_t(lower2.right));
  else if (lower1.top < bottom) x = std::max(x, int32_t(lower1.right));
  return x + margin;
}
