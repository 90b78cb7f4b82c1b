// Console commands for scripted runs of the in-game windows: a report of
// what the resident windows show, a peer's chat line and the chat history.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/panels/command_panel.h"
#include "ingame/research/agents_panel.h"
#include "ingame/windows/alliance_dialogs.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ingame/windows/minimap_dialog.h"
#include "ingame/windows/pip_window.h"
#include "ui/list_box.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"
#include "view/marker_effects.h"

namespace ingame_windows_console_cpp {

// One line of the log: line breaks become spaces.
std::string Narrow(const CWString& text) {
  std::string out = text.ToNarrow().c_str();
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// The main window's visible table buttons as id@left, in table order, and
// its research icons.
std::string MainButtons() {
  CIngameInterface* main = GetMainInterface();
  if (!main || !main->IsOpen()) return "main window closed";
  std::string out = "main buttons";
  for (const InterfaceButton& b : GetInterfaceButtonTable()) {
    CInterfaceControl* c = main->GetControl(b.control);
    if (!c || !c->IsVisible()) continue;
    out += ' ';
    out += std::to_string(b.control);
    out += '@';
    out += std::to_string(c->GetRect().left);
  }
  int32_t icons = 0;
  for (int32_t i = 0; i < 6; ++i)
    if (CInterfaceControl* c = main->GetControl(MAIN_RESEARCH_ICON_FIRST + i); c && c->IsVisible()) ++icons;
  return out + ", research icons " + std::to_string(icons);
}

CIngameDialog* OpenOfKind(int32_t kind) {
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    auto* d = dynamic_cast<CIngameDialog*>(GetInterfaceWindow(i));
    if (d && d->IsOpen() && d->GetWindowKind() == kind) return d;
  }
  return nullptr;
}

// A control's centre on the screen as "x,y", or "hidden".
std::string Centre(CInterfaceControl* c) {
  if (!c || !c->IsVisible()) return "hidden";
  const RECT& r = c->GetRect();
  return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
}

// The open alliance dialog's rows (player, relation, round trip and the
// centres of the ally and give-units buttons), an open alliance proposal,
// the local player, whether his selection holds a unit he may give, and
// the units each player in the active world owns.
std::string AllianceReport() {
  std::string out;
  if (auto* d = dynamic_cast<CAllianceDialog*>(OpenOfKind(DIALOG_KIND_ALLIANCE))) {
    out += ", alliance";
    for (int32_t r = 0; r < d->GetRowCount(); ++r) {
      CInterfaceControl* ping = d->GetControl(ALLIANCE_PING_FIRST + r);
      out += " [player " + std::to_string(d->GetRowPlayer(r)) + " status " + std::to_string(d->GetRowStatus(r)) +
             " ping \"" + (ping ? Narrow(ping->GetText()) : std::string()) + "\" ally " +
             Centre(d->GetControl(ALLIANCE_ALLY_FIRST + r)) + " give " +
             Centre(d->GetControl(ALLIANCE_GIVE_UNITS_FIRST + r)) + "]";
    }
  }
  if (auto* p = dynamic_cast<CAllianceProposalDialog*>(OpenOfKind(DIALOG_KIND_ALLIANCE_PROPOSAL)))
    out += ", alliance proposal from " + std::to_string(p->GetProposer()) + " agree " +
           Centre(p->GetControl(ALLIANCE_PROPOSAL_AGREE));
  if (CWorld* w = CGame::m_pActiveWorld) {
    if (CPlayer* local = CGame::GetLocalPlayer())
      out += ", local player " + std::to_string(local->GetPlayerNumber()) + ", giveable selection " +
             std::to_string(HasGiveableSelection());
    std::string units;
    for (int32_t i = 0; i < 16; ++i)
      if (CPlayer* q = w->m_arrPlayers[i]; q && (q->m_dwFlags & PLAYER_IN_GAME))
        units += " " + std::to_string(i) + ":" + std::to_string(q->m_arrUnits.size());
    if (!units.empty()) out += ", units of players" + units;
  }
  return out;
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

// The agents panel's occupied rectangles and the left edges of the windows
// that keep clear of it: the newest message row, the picture-in-picture
// window and the briefing.
std::string Placement() {
  std::string out;
  RECT upper{}, lower1{}, lower2{};
  const IngameServices& s = GetIngameServices();
  if (s.agentsPanelRects && s.agentsPanelRects(&upper, &lower1, &lower2))
    out += ", agents panel " + RectText(upper) + " / " + RectText(lower1) + " / " + RectText(lower2);
  CInterfaceControl* newest = nullptr;
  if (CMessageWindow* m = GetMessageWindow())
    for (CInterfaceControl* r : m->GetRows())
      if (r) newest = r;
  if (newest) out += ", newest row at x " + std::to_string(newest->GetRect().left);
  CPipWindow* pip = GetPipWindow();
  if (IsPipOn() && pip && pip->IsVisible()) out += ", picture-in-picture at " + RectText(pip->GetRect());
  if (CBriefingDialog* b = GetBriefingOverlay(); b && b->IsOpen()) out += ", briefing at " + RectText(b->GetRect());
  return out;
}

int32_t Report() {
  std::string line = "ui_report: " + MainButtons();
  int32_t rows = 0;
  CInterfaceControl* newest = nullptr;
  if (CMessageWindow* m = GetMessageWindow())
    for (CInterfaceControl* r : m->GetRows())
      if (r) ++rows, newest = r;
  line += ", message rows " + std::to_string(rows);
  if (newest) line += " (newest at y " + std::to_string(newest->GetRect().top) + ": \"" + Narrow(newest->GetText()) + "\")";
  CMinimapDialog* map = GetMinimapDialog();
  line += map && map->IsOpen() ? ", minimap open" : ", minimap closed";
  if (map && map->GetView() && map->GetView()->HasFogNoise()) line += " with fog noise";
  CPipWindow* pip = GetPipWindow();
  line += IsPipOn() && pip && pip->IsVisible() ? ", picture-in-picture shown" : ", picture-in-picture off";
  if (CIngameDialog* menu = OpenOfKind(DIALOG_KIND_GAME_MENU)) {
    line += ", game menu with";
    for (int32_t id : {MENU_SAVE, MENU_SAVE_REPLAY, MENU_LOAD, MENU_RESTART, MENU_SETTINGS, MENU_END, MENU_BACK})
      if (CInterfaceControl* c = menu->GetControl(id)) line += " \"" + Narrow(c->GetCaption()) + "\"";
  }
  if (CChatDialog* chat = GetChatDialog()) {
    auto* list = dynamic_cast<CListBoxControl*>(chat->GetControl(CHAT_LIST));
    const int32_t n = list ? list->GetCount() : 0;
    line += ", chat dialog lines " + std::to_string(n);
    if (n > 0) line += ", last \"" + Narrow(list->GetItemText(n - 1)) + "\"";
  }
  if (CIngameInterface* main = GetMainInterface(); main && main->IsOpen()) {
    line += ", resources";
    for (int32_t i = 0; i < 3; ++i)
      if (CInterfaceControl* d = main->GetControl(MAIN_DISPLAY_FIRST + i); d && !d->GetText().IsEmpty())
        line += " \"" + Narrow(d->GetText()) + "\"@" + std::to_string(d->GetRect().left) + "-" +
                std::to_string(d->GetRect().right);
  }
  if (OpenOfKind(DIALOG_KIND_CHAT_INPUT)) line += ", chat input open";
  if (CMessageWindow* m = GetMessageWindow())
    if (CInterfaceControl* two = m->GetControl(MESSAGE_SCRIPT_LINE_FIRST + 1); two && !two->GetText().IsEmpty())
      line += ", line 2 \"" + Narrow(two->GetText()) + "\"";
  // The line the briefing plays (its text control fills in part by part).
  if (CBriefingDialog* b = GetBriefingOverlay(); b && b->IsOpen() && !b->GetLines().empty()) {
    const size_t n = size_t(std::max(b->GetCurrentLine(), 0));
    line += ", briefing \"" + Narrow(b->GetLines()[std::min(n, b->GetLines().size() - 1)]) + "\"";
  }
  // The top modal window that holds a text of its own (a message box's).
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (!w || !w->IsOpen() || !w->IsModal()) continue;
    if (CInterfaceControl* text = w->GetControl(-1); text && !text->GetText().IsEmpty())
      line += ", question \"" + Narrow(text->GetText()) + "\"";
    break;
  }
  if (map && map->IsOpen())
    line += ", map signs " + std::to_string(map->GetSigns().SignCount()) + " (drawn " +
            std::to_string(map->GetSigns().LastDrawn()) + ", timed " +
            std::to_string(map->GetSigns().RunningOneShots()) + ", particles " +
            std::to_string(map->GetSigns().LiveParticles()) + ")";
  if (auto* agents = dynamic_cast<CAgentsPanel*>(GetAgentsPanel())) {
    line += ", agents groups";
    for (const AgentsGroup& g : agents->GetGroups()) line += " " + std::to_string(g.kind) + ":" + std::to_string(g.count);
  }
  line += ", side markers " + std::to_string(GetSideMarkers());
  if (auto* command = dynamic_cast<CCommandPanel*>(GetCommandPanel()))
    line += ", command pop-up " + std::to_string(command->IsPopUp()) + " at " + RectText(command->GetRect());
  line += Placement();
  line += AllianceReport();
  LogWarning("%s", line.c_str());
  return 1;
}

// "NAME TEXT": TEXT as a chat line from the peer NAME, as the session
// delivers one.
int32_t PeerChat(const char* text) {
  if (!text) return 0;
  const std::string all(text);
  const size_t space = all.find(' ');
  if (space == std::string::npos || space == 0) return 0;
  AddChatMessage(CString(all.substr(0, space).c_str()).ToWide(), CString(all.substr(space + 1).c_str()).ToWide());
  LogWarning("ui_chat: from %s", all.substr(0, space).c_str());
  return 1;
}

// As the chat shortcut: opens the history, or closes it when open.
int32_t ChatDialog() {
  if (GetChatDialog()) {
    CloseChatDialog();
    return 1;
  }
  return OpenChatDialog() ? 1 : 0;
}

}  // namespace ingame_windows_console_cpp

namespace {

struct Items {
  Items() {
    using namespace ingame_windows_console_cpp;
    CConsoleItemDesc().BuildCmdIntVoid("ui_report", Report).SetHelp("Logs what the in-game windows show.").Register();
    CConsoleItemDesc()
        .BuildCmdIntString("ui_chat", PeerChat)
        .SetHelp("ui_chat NAME TEXT: a chat line from the peer NAME.")
        .Register();
    CConsoleItemDesc().BuildCmdIntVoid("ui_chatdialog", ChatDialog).SetHelp("Opens or closes the chat history.").Register();
  }
} g_items;

}  // namespace
