/*
 * Holds the four resident windows of a running game (main interface, messages, minimap,
 * picture-in-picture) and drives them frame by frame. InstallIngameWindows puts routines from here
 * into the service table; IngameWindowsFrame opens the windows when a game with a world runs,
 * closes them when it ends, and carries out end and restart requests, which are mere flags until
 * then. The window pointers are counted references changed through Keep and Drop. Chat from the
 * session is hooked while the windows are open.
 */
#include "ingame/windows/ingame_windows.h"

#include "game/control/interface_commands.h"
#include "game/session/game.h"
#include "ingame/windows/alliance_dialogs.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/goals_dialog.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "ingame/windows/joining_status.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ingame/windows/minimap_dialog.h"
#include "ingame/windows/pip_window.h"
#include "engine/Misc/error.h"
#include "net/net_session.h"
#include "platform/input/dik.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/game_view.h"

namespace ingame_windows_cpp {

// Counted globals of the resident windows.
CIngameInterface* g_main = nullptr;
CMessageWindow* g_messages = nullptr;
CMinimapDialog* g_minimap = nullptr;
CPipWindow* g_pip = nullptr;
int32_t g_pipOn = 0;
int32_t g_closingWindows = 0;
// A briefing overlay hides the view; the player's choice stays.
int32_t g_pipHeld = 0;
int32_t g_endRequested = 0;
int32_t g_restartRequested = 0;
void (*g_restart)() = nullptr;
int32_t g_endAnswer = 0;
void (*g_endGame)() = nullptr;

// The peers' chat reaches the message rows while the windows are open; the
// session's entry it replaced (the set-up page's) comes back on closing.
NetCallbackEntry<void (*)(int, const char16_t*, void*)> g_previousText;
bool g_textHooked = false;

void OnGameText(int slot, const char16_t* text, void*) {
  if (!text) return;
  const std::u16string name = slot >= 0 && slot < kNetSlotCount ? NetSession.m_slots[slot].name : std::u16string();
  LogWarning("game chat: slot %d, %d characters", slot, int(std::char_traits<char16_t>::length(text)));
  AddChatMessage(CWString(name.c_str()), CWString(text));
}

void HookGameText(bool on) {
  // g_textHooked makes a repeated call do nothing: without it a second hook would save OnGameText
  // as the previous entry, and closing would restore that.
  auto& entry = NetSession.m_callbacks.OnTextReceived;
  if (on && !g_textHooked) {
    g_previousText = entry;
    entry = {nullptr, OnGameText};
    g_textHooked = true;
  } else if (!on && g_textHooked) {
    entry = g_previousText;
    g_textHooked = false;
  }
}

template <class T>
void Keep(T*& global, T* window) {
  // The new window gains its reference before the old one loses its own, so passing the window
  // already held cannot destroy it in between.
  if (window) window->AddRef();
  if (global) global->Release();
  global = window;
}

template <class T>
void Drop(T*& global) {
  if (!global) return;
  T* w = global;
  // Cleared before Close, so code that runs during closing and reads the global finds null and
  // cannot drop the window a second time; w keeps the reference until the last line.
  global = nullptr;
  if (w->IsOpen()) w->Close();
  w->Release();
}

void UpdatePanelButtons() {
  if (g_main) g_main->UpdatePanelButtons();
}

// The frame rectangle goes to the game view's second camera while shown.
void ApplyPipState() {
  if (!g_pip) return;
  // A window without a placement is first shown or hidden without animation, because the frame
  // below is read from it.
  if (!g_pip->HasPlacement()) g_pip->ShowPip(g_pipOn && !g_pipHeld, 0);
  const RECT frame = g_pipOn && !g_pipHeld && g_pip->IsVisible() ? g_pip->GetFrameRect() : RECT{0, 0, 0, 0};
  if (frame.right > frame.left && frame.bottom > frame.top)
    ShowPIPCameraIn(frame.right - frame.left, frame.bottom - frame.top);
  SetPipRect(frame);
}

// The end-game question's answer: Yes (6) ends the game at the next frame.
int32_t EndGameAnswer(CInterfaceWindow* box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int32_t r = StandardDialogCallback(box, message, wParam, lParam);
  // Only a flag is set, since CloseIngameWindows would otherwise run inside this box's own
  // callback.
  if (message == WMSG_CLOSED && g_endAnswer == CONTROL_YES) g_endRequested = 1;
  return r;
}

void AskEndGame() {
  CWString text;
  Translate(text, "translateMenuEndGameQuestion");
  // Reset first, so that a Yes left from an earlier question cannot end the game.
  g_endAnswer = 0;
  ShowMessageBox(text, MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO, EndGameAnswer, &g_endAnswer, nullptr, 1, 1, 1);
}

int32_t g_proposalDelay = 0;
int32_t g_lastProposalTick = -1;

// Once per game tick: an unanswered alliance request of another player
// opens the proposal question, unless a window holds the input capture
// exclusively or the local player only watches; a question whose proposer
// no longer asks is closed.
void CheckAllianceProposals() {
  // Several frames can share a tick; checking again would run g_proposalDelay down by frames
  // instead of ticks.
  if (CGame::m_nTick == g_lastProposalTick) return;
  g_lastProposalTick = CGame::m_nTick;
  CPlayer* local = CGame::GetLocalPlayer();
  CGamePlayer* me = local ? local->GetGamePlayer() : nullptr;
  int32_t exclusive = 0;
  CInterfaceElement* capture = GetInputCapture(&exclusive);
  if (auto* open = dynamic_cast<CAllianceProposalDialog*>(capture)) {
    const int32_t p = open->GetProposer();
    // The range test comes before the shift, as shifting by a negative count or by 32 is
    // undefined. Proposer 3 is looked up under the mask value 8.
    if (me && (p < 0 || p > 31 || !(me->m_dwReceivedRequests & (1u << p)))) open->Close();
    return;
  }
  // The delay stands still while a proposal question holds the capture, because the branch above
  // returns first.
  if (g_proposalDelay > 0) {
    --g_proposalDelay;
    return;
  }
  if (!me || me->m_bObserver || !me->m_dwReceivedRequests || (capture && exclusive)) return;
  const int32_t proposer = me->GetFirstAllianceRequest();
  if (proposer >= 0) OpenAllianceProposalDialog(proposer);
}

void DispatchShortcut(int32_t command, int32_t) {
  if (command == eShortcutShowMap) ShowMinimapDialog(!g_minimap || !g_minimap->IsOpen(), 1);
  if (command == eShortcutCameraSetPIPMode) SetPipMode(1, 1);
}

}  // namespace ingame_windows_cpp

using namespace ingame_windows_cpp;

CIngameInterface* GetMainInterface() { return g_main; }
CMessageWindow* GetMessageWindow() { return g_messages; }
CMinimapDialog* GetMinimapDialog() { return g_minimap; }
CPipWindow* GetPipWindow() { return g_pip; }
int32_t IsPipOn() { return g_pipOn; }
int32_t IsPipShown() { return g_pipOn && !g_pipHeld && g_pip && g_pip->IsVisible() ? 1 : 0; }

void HoldPipView(int32_t hold) {
  // hold is normalised to 0 or 1, so repeated holds do not stack and a single release ends them.
  if (g_pipHeld == (hold ? 1 : 0)) return;
  g_pipHeld = hold ? 1 : 0;
  if (g_pip) ApplyPipState();
}
int32_t IngameWindowsOpen() { return g_main || g_messages; }

void GetAllianceProposalWatch(int32_t* delay, int32_t* tick) {
  *delay = g_proposalDelay;
  *tick = g_lastProposalTick;
}

void SetAllianceProposalWatch(int32_t delay, int32_t tick) {
  g_proposalDelay = delay;
  g_lastProposalTick = tick;
}

int32_t AreOtherPlayersActive() {
  CWorld* world = CGame::m_pActiveWorld;
  if (!world) return 0;
  for (int32_t n = 0; n < 16; ++n) {
    CGamePlayer* g = GetGamePlayer(n);
    if (!g) continue;
    for (CPlayer* p : g->m_arrPlayers) {
      if (!p || p->GetWorld() != world) continue;
      // A defeated player no longer counts (the local one is, when asked).
      if (!g->m_bLocal && !(p->m_dwFlags & PLAYER_DEFEAT) && g->m_bHuman && g->m_bHuman && (p->m_dwFlags & PLAYER_IN_GAME)) return 1;
    }
  }
  return 0;
}

int32_t OpenDefeatNotice(int32_t endMarker) {
  const bool networkRules = CGame::m_nGameState == GAME_STATE_NETWORK_GAME || CGame::m_bNetworkRules;
  if (!networkRules || CGame::m_bReplayPlaying || !AreOtherPlayersActive()) return 0;
  return OpenDefeatDialog(endMarker) ? 1 : 0;
}
void SetIngameEndGame(void (*endGame)()) { g_endGame = endGame; }
void SetIngameRestart(void (*restart)()) { g_restart = restart; }
void RequestIngameEnd() { g_endRequested = 1; }
void RequestIngameRestart() { g_restartRequested = 1; }

void InstallIngameWindows() {
  // Works on a copy of the current table, so entries not assigned below keep what was set before.
  IngameServices s = GetIngameServices();
  s.openGameMenu = [] { OpenGameMenuDialog(); };
  s.askEndGame = AskEndGame;
  s.dispatchShortcut = DispatchShortcut;
  s.openAllianceDialog = [] {
    const int32_t flags = CGame::m_nInterfaceLockMask;
    // The lock bit wins over the unlock bit; without either, the dialog opens only in a network
    // game.
    if (!(flags & LOCK_ALLIANCES) && (CGame::m_nGameState == GAME_STATE_NETWORK_GAME || (flags & UNLOCK_ALLIANCES)))
      OpenAllianceDialog();
  };
  s.delayAllianceProposals = [] { g_proposalDelay = 30; };
  s.isAnotherHumanPlaying = AreOtherPlayersActive;
  s.showMinimapDialog = ShowMinimapDialog;
  s.isMinimapOpen = [] { return int32_t(g_minimap && g_minimap->IsOpen()); };
  s.isPipOn = [] { return g_pipOn; };
  s.setPipMode = SetPipMode;
  s.applyPipState = ApplyPipState;
  s.playerPing = AlliancePlayerPing;
  s.hasGiveableSelection = HasGiveableSelection;
  SetIngameServices(s);
  InstallJoiningStatus();
}

void ShowMinimapDialog(int32_t show, int32_t animate) {
  if (show) {
    // Drop runs first because g_minimap may still hold a window that is already closed.
    if (!g_minimap || !g_minimap->IsOpen()) {
      Drop(g_minimap);
      Keep(g_minimap, CreateMinimapDialog(animate));
    }
  } else if (g_minimap) {
    // The animated way does not clear the global here, so g_minimap can be non-null for a closed
    // map; callers therefore ask IsOpen as well.
    if (animate && g_minimap->IsOpen()) g_minimap->SlideOut();
    else Drop(g_minimap);
  }
  UpdatePanelButtons();
}

void SetPipMode(int32_t toggle, int32_t animate) {
  if (toggle) g_pipOn = !g_pipOn;
  if (g_pip) {
    g_pip->ShowPip(g_pipOn && !g_pipHeld, animate);
    // Without animation the camera gets its frame at once; with it the rectangle is emptied and
    // stays so until ApplyPipState runs again.
    if (!animate) ApplyPipState();
    else SetPipRect(RECT{0, 0, 0, 0});
  }
  UpdatePanelButtons();
}

void OpenIngameWindows() {
  if (IngameWindowsOpen()) return;
  Keep(g_main, CreateMainInterface());
  if (g_main) g_main->SetGoalsButtonValue(AreGoalsUpdated());
  Keep(g_messages, CreateMessageWindow());
  Keep(g_pip, CreatePipWindow());
  if (g_pip) g_pip->ShowPip(g_pipOn && !g_pipHeld, 0);
  ShowMinimapDialog(1, 0);
  UpdatePanelButtons();
  HookGameText(true);
}

int32_t IngameWindowsClosing() { return g_closingWindows; }

void CloseIngameWindows() {
  // Dialogs of the game (menu, questions) go with it.
  g_closingWindows = 1;
  // Runs from the last index down, since closing a window can shorten the list and shift those
  // after it. The resident windows are left out because Drop below closes them and clears their
  // globals.
  for (int32_t i = GetInterfaceWindowCount(); i-- > 0;) {
    auto* d = dynamic_cast<CIngameDialog*>(GetInterfaceWindow(i));
    if (d && d->GetDialogKind() != DIALOG_KIND_NONE && d != g_main && d != g_messages && d != g_minimap &&
        d != g_pip)
      d->Close();
  }
  g_closingWindows = 0;
  Drop(g_minimap);
  Drop(g_pip);
  Drop(g_messages);
  Drop(g_main);
  ReleaseJoiningStatusDialog();
  // Back to the starting values, so the next game does not inherit the picture-in-picture choice
  // or a running proposal delay; tick -1 lets its first check run even at tick 0.
  g_pipOn = 0;
  g_pipHeld = 0;
  g_proposalDelay = 0;
  g_lastProposalTick = -1;
  SetPipRect(RECT{0, 0, 0, 0});
  ClearChatHistory();
  HookGameText(false);
}

void IngameWindowsFrame() {
  if (g_endRequested) {
    // Cleared before the calls, so a request raised while ending is kept for a later frame.
    g_endRequested = 0;
    CloseIngameWindows();
    if (g_endGame) g_endGame();
    else CGame::EndGame(1);
  }
  // A restart asked for when no routine is set or no game runs is dropped, as the flag is cleared
  // either way.
  if (g_restartRequested) {
    g_restartRequested = 0;
    if (g_restart && CGame::m_bGameRunning) g_restart();
  }
  // Evaluated after the requests, because ending or restarting may have changed these states; the
  // windows then follow in the same frame.
  const bool game = CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_pActiveWorld;
  if (game && !IngameWindowsOpen()) OpenIngameWindows();
  else if (!game && IngameWindowsOpen()) CloseIngameWindows();
  if (game) CheckAllianceProposals();
}

int32_t IngameInputHook(uint32_t message, const InterfaceEvent& event, uint32_t) {
  if (!IngameWindowsOpen() || GetInputCapture(nullptr)) return -1;
  if (message != WMSG_KEYUP || event.keyCode != DIK_ESCAPE) return -1;
  if (g_main && g_main->GetControl(MAIN_MENU_BUTTON)) GetIngameServices().openGameMenu();
  return 1;
}

void AddConsoleMessage(const CWString& text) {
  if (g_messages) g_messages->AddMessage(text, 0);
}

void AddChatMessage(const CWString& sender, const CWString& text) {
  // The peer's text is escaped before the language's smileys add their
  // pictures: it never opens a tag of its own.
  CWString line = EscapeRichText(sender);
  line += u": ";
  line += CWString(ReplaceSmileys(ChatSmileys(), std::u16string(text.c_str()), true).c_str());
  // The history receives the line whether or not a window shows it. An existing chat dialog then
  // takes it in place of the message rows, so it does not appear in both.
  AddChatHistoryLine(line);
  if (CChatDialog* chat = GetChatDialog()) chat->AddLine(line, 1);
  else if (g_messages) g_messages->AddMessage(line, 1);
}
