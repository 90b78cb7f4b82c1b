#include "ingame/research/agent_notices.h"

#include "engine/Misc/cstring.h"
#include "game/control/control_agents.h"
#include "game/players/race_table.h"
#include "game/saves/game_control.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/describe/type_description.h"
#include "ingame/research/agents_panel.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/message_window.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window.h"
#include "ui/window_manager.h"

namespace agent_notices_cpp {

enum : uint32_t { BOX_YES_NO = 0x4 };
enum : int32_t { ANSWER_YES = 6 };

// The text of each request kind; the agent's name fills its %s.
const char* NoticeKey(int32_t kind) {
  switch (kind) {
    case 0: return "translateAgentNoticeOffered";
    case 1: return "translateAgentNoticeHired";
    case 3: return "translateAgentNoticeTimeRunsOut";
    case 5: return "translateAgentNoticeTimeOut";
    case 6: return "translateAgentNoticeSentAway";
    case 7: return "translateAgentNoticeDismissed";
    case 8: return "translateAgentNoticeActionUsed";
    case 9: return "translateAgentNoticeActionAnnounced";
    default: return nullptr;
  }
}

// The prolongation box answers the request as it closes (Escape is No).
int32_t ProlongationCallback(CInterfaceWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_COMMAND) GameControl::AnswerQuestionRequest(int32_t(wParam) == ANSWER_YES ? 1 : 0);
  else if (message == 257 && (lParam & 0xFF) == 27) GameControl::AnswerQuestionRequest(0);
  return StandardDialogCallback(window, message, wParam, lParam);
}

}  // namespace agent_notices_cpp

using namespace agent_notices_cpp;

int32_t ShowAgentNotice(ParamID agent, int32_t kind, int32_t value) {
  (void)value;
  const char* key = NoticeKey(kind);
  if (!key || !GetMessageWindow()) return 0;
  const CWString name = EscapeRichText(GetTypeName(agent));
  AddConsoleMessage(FormatTranslated(key, name.c_str()));
  return 1;
}

int32_t AskAgentProlongation(ParamID agent) {
  if (CInterfaceWindow* panel = GetAgentsPanel()) panel->Show(1);
  const CWString name = EscapeRichText(GetTypeName(agent));
  const CWString text = FormatTranslated("translateAgentNoticeProlong", name.c_str());
  return ShowMessageBox(text, BOX_YES_NO, ProlongationCallback, nullptr, nullptr, 1, 1, 1) ? 1 : 0;
}

int32_t IsModalWindowOpen() {
  for (int32_t i = 0; i < GetInterfaceWindowCount(); ++i)
    if (CInterfaceWindow* w = GetInterfaceWindow(i); w && w->IsOpen() && w->IsModal()) return 1;
  return 0;
}

void InstallAgentNotices() {
  AgentRequestHooks h = GetAgentRequestHooks();
  h.briefingShown = [] { return GetBriefingOverlay() ? 1 : 0; };
  h.modalWindowOpen = IsModalWindowOpen;
  h.inputDisabled = [] { return IsInterfaceInputEnabled() ? 0 : 1; };
  h.interfaceHidden = [] { return ArePanelsVisible() ? 0 : 1; };
  h.offersHidden = [] {
    return (uint32_t(GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS)) & kRaceFlagNoAuctions) ? 1 : 0;
  };
  h.showAgentDialog = ShowAgentNotice;
  h.showAgentPanel = AskAgentProlongation;
  SetAgentRequestHooks(h);
}
