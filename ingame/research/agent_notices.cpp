/*
 * Carries the game control's agent requests to the local player's screen. InstallAgentNotices
 * hangs the functions into the agent-request hooks. A notice goes through ShowAgentBriefing, which
 * finds the request kind in kBriefings, reads the talking head from the agent's record, picks one
 * of three text variants and plays the line. The prolongation question goes through
 * AskProlongAgent, whose box hands its answer back through ProlongationCallback. The other hooks
 * report whether the interface is busy, hidden or barred from offers.
 */
#include "ingame/research/agent_notices.h"

#include <cstdio>
#include <cstdlib>

#include "engine/Misc/cstring.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/language.h"
#include "game/agents/agent.h"
#include "game/players/player.h"
#include "game/world/world_agents.h"
#include "ingame/windows/ingame_services.h"
#include "game/control/control_agents.h"
#include "game/players/race_table.h"
#include "game/control/game_control.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/describe/type_description.h"
#include "ingame/research/agents_panel.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/message_window.h"
#include "platform/input/vkey.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window.h"
#include "ui/window_manager.h"

namespace agent_notices_cpp {

// Each kind's talking head (the record value) and text key prefix.
struct BriefingKind {
  int32_t kind, value;
  const char* prefix;
};
constexpr BriefingKind kBriefings[] = {
    {AGENT_REQUEST_OFFERED, RV_AGENT_BRIEFINGS + 0, "translateAgentAddToHireBriefing"},
    {AGENT_REQUEST_HIRED, RV_AGENT_BRIEFINGS + 1, "translateAgentHiredBriefing"},
    {AGENT_REQUEST_ENDING, RV_AGENT_BRIEFINGS + 2, "translateAgentProlongHireBriefing"},
    {AGENT_REQUEST_ENDED, RV_AGENT_BRIEFINGS + 3, "translateAgentFinishHireBriefing"},
    {AGENT_REQUEST_KILLED, RV_AGENT_BRIEFINGS + 4, "translateAgentKilledBriefing"},
    {AGENT_REQUEST_RELEASED, RV_AGENT_BRIEFINGS + 5, "translateAgentReleaseHireBriefing"},
    {AGENT_REQUEST_CORRUPTED, RV_AGENT_BRIEFINGS + 6, "translateAgentCorruptSuccessBriefing"},
    {AGENT_REQUEST_NOT_CORRUPTED, RV_AGENT_BRIEFINGS + 7, "translateAgentCorruptFailedBriefing"},
};

// The variant of a briefing. While input is captured the choice comes from
// a generator of the interface's own, so that a replayed capture picks the
// same; the game logic's streams are never drawn from (the briefing shows
// on one machine only).
uint32_t g_captureVariantState = 0x4410u;
// Gives 0..2; ShowAgentBriefing adds 1 because the text keys count from 1.
int32_t BriefingVariant() {
  const IngameServices& s = GetIngameServices();
  if (s.isCaptureActive && s.isCaptureActive()) return RandomNext(g_captureVariantState) % 3;
  return std::rand() % 3;
}

// The prolongation box answers the request as it closes (Escape is No).
int32_t ProlongationCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // A command other than CONTROL_YES counts as No. The request is answered before the standard
  // callback handles the same message.
  if (message == WMSG_COMMAND) GameControl::AnswerQuestionRequest(int32_t(wParam) == CONTROL_YES ? 1 : 0);
  else if (message == WMSG_KEYUP && (lParam & 0xFF) == VKEY_ESCAPE) GameControl::AnswerQuestionRequest(0);
  return StandardDialogCallback(window, message, wParam, lParam);
}

}  // namespace agent_notices_cpp

using namespace agent_notices_cpp;

// With prefix P, agent A, other B and variant 2 the key is PA_B_2, without B it is PA_2. An empty
// other counts as none, and a key beyond 255 characters is cut off.
CString AgentBriefingKey(const char* prefix, const char* agent, const char* other, int32_t variant) {
  char key[256];
  if (other && *other)
    std::snprintf(key, sizeof key, "%s%s_%s_%d", prefix, agent, other, variant);
  else
    std::snprintf(key, sizeof key, "%s%s_%d", prefix, agent, variant);
  return CString(key);
}

int32_t ShowAgentBriefing(ParamID agent, int32_t kind, ParamID other) {
  const BriefingKind* b = nullptr;
  for (const BriefingKind& k : kBriefings)
    if (k.kind == kind) b = &k;
  const CParamRecord* record = agent ? GetParamRecord(agent) : nullptr;
  if (!b || !record) return 0;
  // The record holds the ParamID of the talking head; zero means that this agent has no briefing
  // for the event.
  const ParamID head = ParamID(GetParamInt(agent, b->value));
  if (!head) return 0;
  const int32_t variant = BriefingVariant() + 1;
  CString key = AgentBriefingKey(b->prefix, record->GetName(), nullptr, variant);
  // The hook passes a plain value as other, so it is taken for a record only in the two corruption
  // kinds.
  const CParamRecord* corrupter = (kind == AGENT_REQUEST_CORRUPTED || kind == AGENT_REQUEST_NOT_CORRUPTED) && other ? GetParamRecord(other) : nullptr;
  if (corrupter) {
    const CString both = AgentBriefingKey(b->prefix, record->GetName(), corrupter->GetName(), variant);
    // A text written for this pair of agents wins; without one the agent's general text of the
    // same variant stays.
    if (HasTranslation(both.c_str())) key = both;
  }
  CWString text;
  TranslateKey(text, key.c_str());
  return PlayBriefingLine(0, head, text, CString(), -1) ? 1 : 0;
}

// The world gives the base price; the player turns it into the price to pay and the resource kind.
// Without a local player, price and kind stay 0 and the text is the one for too little crystal.
int32_t AskProlongAgent(ParamID agent) {
  CPlayer* player = CGame::GetLocalPlayer();
  CWorldAgents* agents = player ? WorldAgents(player->m_pWorld) : nullptr;
  int32_t base = 0, price = 0, kind = 0;
  if (agents) agents->GetAgentPrice(agent, &base);
  if (player) player->GetAgentPrice(agent, base, &price, &kind);
  const bool affordable = player && player->GetAgentFunds(kind) >= price;
  const char* key = kind == 1 ? (affordable ? "translateAgentProlongDialogEnoughMetal" : "translateAgentProlongDialogNotEnoughMetal")
                              : (affordable ? "translateAgentProlongDialogEnoughCrystal" : "translateAgentProlongDialogNotEnoughCrystal");
  const CWString name = EscapeRichText(GetTypeName(agent));
  const CWString text = FormatTranslated(key, name.c_str(), price);
  return ShowMessageBox(text, MESSAGE_BOX_YES_NO, ProlongationCallback, nullptr, nullptr, 1, 1, 1) ? 1 : 0;
}

int32_t IsModalWindowOpen() {
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
    if (CInterfaceWindow* w = GetInterfaceWindow(i); w && w->IsOpen() && w->IsModal()) return 1;
  return 0;
}

void InstallAgentNotices() {
  // Starts from the hooks in place, so that entries set elsewhere, such as the button marks,
  // survive. The two steps of reading and setting back belong together.
  AgentRequestHooks h = GetAgentRequestHooks();
  h.briefingShown = [] { return GetBriefingOverlay() ? 1 : 0; };
  h.modalWindowOpen = IsModalWindowOpen;
  // This hook and the next ask the opposite of what the interface functions answer, hence the
  // swapped 0 and 1.
  h.inputDisabled = [] { return IsInterfaceInputEnabled() ? 0 : 1; };
  h.interfaceHidden = [] { return ArePanelsVisible() ? 0 : 1; };
  h.offersHidden = [] {
    return (uint32_t(GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS)) & RACE_FLAG_NO_AUCTIONS) ? 1 : 0;
  };
  h.showAgentDialog = [](ParamID agent, int32_t kind, int32_t value) {
    return ShowAgentBriefing(agent, kind, ParamID(value));
  };
  h.showAgentPanel = AskProlongAgent;
  SetAgentRequestHooks(h);
}
