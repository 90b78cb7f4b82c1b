/*
 * Runs the in-game menu, the chat input line and the chat history window, and works out which
 * players a chat text reaches. Both chat windows step through numbered targets with
 * FindChatTarget, which accepts a target if it has somebody to reach. The choice goes through
 * RememberChatTarget, so it carries over between the windows and steers voice chat too. On
 * sending, SendMask turns the target into slot bits for the send service. Outside a network game
 * the input line hands its text to the console instead. g_history outlives the history window, so
 * one opened later can still show earlier lines.
 */
#include "ingame/windows/game_menu.h"

#include <algorithm>

#include "engine/Misc/console.h"
#include "engine/Misc/language.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/saves/replay.h"
#include "game/session/game.h"
#include "ingame/windows/ingame_windows.h"
#include "game/session/session_players.h"
#include "net/net_voice.h"
#include "ingame/windows/ingame_services.h"
#include "ui/edit.h"
#include "ui/frame_style.h"
#include "ui/interface_settings.h"
#include "ui/interface_font.h"
#include "ui/list_box.h"
#include "ui/rich_text.h"
#include "ui/rich_text_escape.h"
#include "ui/scheme.h"
#include "ui/window_manager.h"

namespace game_menu_cpp {

constexpr uint32_t kVkReturn = 13, kVkEscape = 27, kVkUp = 38, kVkDown = 40;
constexpr int32_t kTargets = 18;

int32_t g_rememberedTarget = -1;
CChatDialog* g_chatDialog = nullptr;  // counted
std::vector<CWString> g_history;

bool IsNetworkGame() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

CGamePlayer* GamePlayerInSlot(int32_t slot) {
  // Slots run from 0 to 15. Any other number, an empty slot or a slot without a player in world 0
  // gives null, so callers test the result.
  if (slot < 0 || slot > 15 || !CGame::m_arrGamePlayers[slot]) return nullptr;
  CPlayer* p = CGame::m_arrGamePlayers[slot]->GetPlayerInWorld(0);
  return p ? p->GetGamePlayer() : nullptr;
}

// Slots other than the local one holding a connected game player.
uint32_t ChatSlots() {
  uint32_t mask = 0;
  for (int32_t i = 0; i < 16; ++i)
    if (i != CGame::m_nLocalPlayer && CGame::m_arrGamePlayers[i] && (CGame::m_nHumanSlotMask & (1 << i)))
      mask |= 1u << i;
  return mask;
}

int32_t LocalIsObserver() {
  CGamePlayer* p = GamePlayerInSlot(CGame::m_nLocalPlayer);
  return p && p->m_bObserver;
}

// The mask a text goes to: everybody for target 0 or none, else the
// target's slots and the sender's own.
uint32_t SendMask(int32_t target) {
  if (target <= 0) return 0xFFFF;
  // ChatTargetMask leaves out the local slot, so the sender is added back here. Allies in slots 0
  // and 5 with the sender in slot 2 give 0x21 | 0x4 = 0x25. The & 15 keeps the shift count within
  // 0..15.
  return ChatTargetMask(target) | (1u << (CGame::m_nLocalPlayer & 15));
}

int32_t KeyCode(intptr_t key) { return int32_t(key & 0xFF); }

const CInterfaceFont* MessageFont() { return GetTextStyle(::GetFrameStyle(29), 0); }

int32_t TextWidth(const CWString& text) {
  auto* font = const_cast<CInterfaceFont*>(MessageFont());
  if (!font || text.IsEmpty()) return 0;
  int32_t h = 0;
  return MeasureRichText(text, 0x40, font, 0, &h, nullptr);
}

}  // namespace game_menu_cpp

using namespace game_menu_cpp;

// ---------------------------------------------------------------------------
// Game menu.

int32_t GameMenuTemplate() {
  if (CGame::m_bReplayPlaying) return GAME_MENU_REPLAY_TEMPLATE;
  return IsNetworkGame() ? GAME_MENU_NETWORK_TEMPLATE : GAME_MENU_SINGLE_TEMPLATE;
}

CGameMenuDialog* OpenGameMenuDialog() {
  return static_cast<CGameMenuDialog*>(OpenDialog(new CGameMenuDialog, GameMenuTemplate(), 0, 1, 0, nullptr));
}

int32_t CGameMenuDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Close can drop references to this window while the handler is still running; this local one
  // keeps the object alive until the return.
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN:
      if (CGame::m_bReplayRecording)
        if (CInterfaceControl* b = GetControl(MENU_SAVE_REPLAY)) {
          // The automatic recording is named here; a named one can stop.
          CWString text;
          Translate(text, CGameReplay::IsRecordingUnnamed() ? "translateMenuSetSaveReplayName" : "translateMenuStopReplay");
          b->SetText(text);
        }
      m_pause.Opened();
      break;
    case WMSG_CLOSED: m_pause.Closed(); break;
    case WMSG_COMMAND: {
      const int32_t id = int32_t(wParam);
      // Other ids go on to the base class and the menu stays open. A new menu entry has to be
      // added here as well as to the switch below, or its case is not reached.
      if (id != MENU_SAVE && id != MENU_SAVE_REPLAY && id != MENU_LOAD && id != MENU_RESTART && id != MENU_END &&
          id != MENU_SETTINGS && id != MENU_BACK)
        break;
      // The menu is closed before the chosen action starts. MENU_BACK needs nothing beyond this
      // and ends in the default case.
      Close();
      switch (id) {
        case MENU_SAVE: s.openSaveLoad(0); break;
        case MENU_SAVE_REPLAY:
          // A running recording that already has a name is stopped; with none running, or one
          // still unnamed, the save window opens. The button text set on WMSG_OPEN depends on the
          // same naming test.
          if (!CGame::m_bReplayRecording || CGameReplay::IsRecordingUnnamed()) {
            s.openSaveLoad(1);
          } else {
            CWString text;
            Translate(text, "translateConsoleStopRecordReplayMessage");
            AddConsoleMessage(text);
            CGameReplay::StopReplayRecording();
          }
          break;
        case MENU_LOAD: s.openSaveLoad(3); break;
        case MENU_RESTART: s.askRestart(); break;
        case MENU_END: s.askEndGame(); break;
        case MENU_SETTINGS: s.openOptions(); break;
        default: break;
      }
      return 1;
    }
    case WMSG_KEYDOWN:
      if (!s.isCaptureActive() && s.isShortcutKey(kGameMenuShortcut, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    case WMSG_KEYUP:
      if (KeyCode(lParam) == int32_t(kVkEscape)) {
        Close();
        return 1;
      }
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Chat targets.

namespace {
// The voice follows the chat audience while voice chat is on.
void RememberChatTarget(int32_t target) {
  // SetRememberedChatTarget stores the same value but leaves the voice targets alone, so a change
  // of audience by the user has to come through here.
  g_rememberedTarget = target;
  if (NetVoiceChatActive(NetSession)) NetSession.VoiceSetTargets(uint16_t(ChatTargetMask(target) & 0xFFFF));
}
}  // namespace

uint32_t ChatTargetMask(int32_t target) {
  const uint32_t slots = ChatSlots();
  if (target == 0) return slots;
  if (target == 1) {
    CGamePlayer* local = GamePlayerInSlot(CGame::m_nLocalPlayer);
    // The two alliance fields are merged, then cut down to the slots that can chat. Slots 0x2A
    // with allies 0x08 and extra allies 0x11 give 0x08.
    return local ? slots & (local->m_dwAllies | local->m_dwExtraAllies) & 0xFFFF : 0;
  }
  if (target >= 2 && target < kTargets) return slots & (1u << (target - 2));
  return 0;
}

bool GetChatTargetText(int32_t target, CWString* text) {
  text->Clear();
  // An observer can address everybody but neither the allies nor a single player, so the search in
  // FindChatTarget passes over targets 1 to 17 for him.
  const bool usable = target >= 0 && target < kTargets && ChatTargetMask(target) != 0 &&
                      (target == 0 || !LocalIsObserver());
  if (!usable) return false;
  const bool voice = NetVoiceChatActive(NetSession);
  if (target == 0) {
    Translate(*text, voice ? "translateChatAndNetVoiceToAll" : "translateChatToAll");
  } else if (target == 1) {
    Translate(*text, voice ? "translateChatAndNetVoiceToAllies" : "translateChatToAllies");
  } else {
    CGamePlayer* p = GamePlayerInSlot(target - 2);
    CWString format;
    Translate(format, voice ? "translateChatAndNetVoiceToUser" : "translateChatToUser");
    // A player's name may contain '<'; escaping it keeps the name from being read as markup in the
    // caption.
    CWString name = p ? EscapeRichText(p->m_strName) : CWString();
    CWString body;
    body.Format(format.c_str(), name.c_str());
    // The caption is wrapped in the tags <0xffffffff> and <*>. The body is appended rather than
    // sent through Format again, so a percent sign in a name is not taken for a format code.
    text->Format(u"<0x%08x>", 0xFFFFFFFFu);
    *text += body;
    *text += u"<*>";
  }
  return true;
}

// Writes *target on success alone; after a failed search the caller's value is unchanged and the
// text is empty. With stepFirst the current target is tested last, after a full circle. Without
// it, the current target is tested first and kept if still usable.
bool FindChatTarget(int32_t* target, CWString* text, int32_t forward, int32_t stepFirst) {
  int32_t t = *target < 0 ? 0 : *target;
  for (int32_t i = 0; i < kTargets; ++i) {
    // Adding kTargets - 1 steps back without going negative: from 0 it gives 17 % 18 = 17, from 5
    // it gives 22 % 18 = 4.
    if (stepFirst || i > 0) t = forward ? (t + 1) % kTargets : (t + kTargets - 1) % kTargets;
    if (GetChatTargetText(t, text)) {
      *target = t;
      return true;
    }
  }
  text->Clear();
  return false;
}

int32_t GetRememberedChatTarget() { return g_rememberedTarget; }
void SetRememberedChatTarget(int32_t target) { g_rememberedTarget = target; }

// ---------------------------------------------------------------------------
// Chat input line.

CChatInputDialog* CreateChatInputDialog(const RECT& rect) {
  // The creation reference is dropped on both paths, so the caller gets a borrowed pointer and
  // must not release it.
  auto* d = new CChatInputDialog;
  if (!d->Create(0x10400001, rect, ::GetFrameStyle(29)) || !d->Open(InterfaceDefaultCallback, 0, 1, 0)) {
    d->Release();
    return nullptr;
  }
  d->Release();
  return d;
}

// The caption's width follows its text, so the control is rebuilt and the entry moved up against
// its right edge. With client.left 0 and a caption 80 wide the entry starts at 80; a next caption
// of 60 moves it back by 20. An empty caption puts the entry at client.left.
void CChatInputDialog::MakeCaption(const CWString& text) {
  if (CInterfaceControl* old = GetControl(CHAT_TARGET)) old->Destroy();
  const RECT client = GetClientRect();
  int32_t right = client.left;
  if (!text.IsEmpty()) {
    right = client.left + TextWidth(text);
    MakeControl<CStaticControl>([&](CStaticControl* c) {
      if (!c->Create(StaticStateFromStyle(0x9080000c) | CSTATE_STATIC_NOWRAP, RECT{client.left, client.top, right,
                                                                                    client.bottom},
                     ::GetFrameStyle(29), this, CHAT_TARGET, PLACE_POPUP))
        return 0;
      c->SetText(text);
      return 1;
    });
  }
  if (CInterfaceControl* entry = GetControl(CHAT_ENTRY)) {
    entry->MoveBy(right - entry->GetRect().left, 0);
    entry->Focus(0);
  }
}

void CChatInputDialog::Opened() {
  CWString caption;
  const RECT client = GetClientRect();
  if (IsNetworkGame()) {
    int32_t t = g_rememberedTarget < 0 ? 0 : g_rememberedTarget;
    // No step first here: the remembered target is kept while it is usable, and the search moves
    // on when it is not, for example because its player has left.
    if (FindChatTarget(&t, &caption, 1, 0)) {
      m_target = t;
      RememberChatTarget(t);
    } else {
      m_target = -1;
    }
  }
  // The entry has to exist before MakeCaption, which moves it clear of the caption and gives it
  // the focus.
  CEditControl* entry = CreateEditControl(0x90000080, client, this, CHAT_ENTRY, ::GetFrameStyle(29));
  if (entry) entry->SetSpecialState(1);
  MakeCaption(caption);
}

// m_history is -1 until the first move back. With three lines, moving back gives 2, 1, 0 and stays
// at 0; moving forward stops at 2. Moving forward before any move back does nothing.
void CChatInputDialog::Browse(int32_t newer) {
  const int32_t count = g_Console.GetHistoryCount();
  if (count <= 0) return;
  if (newer) {
    if (m_history < 0 || m_history + 1 >= count) return;
    ++m_history;
  } else {
    m_history = m_history < 0 ? count - 1 : std::max(0, m_history - 1);
  }
  if (CInterfaceControl* entry = GetControl(CHAT_ENTRY)) entry->SetText(CString(g_Console.GetHistoryLine(m_history)).ToWide());
}

void CChatInputDialog::Send() {
  CInterfaceControl* entry = GetControl(CHAT_ENTRY);
  // The text is copied before the entry is cleared, since it is sent afterwards. An empty text is
  // not sent, but the line still closes.
  const CWString text = entry ? CWString(entry->GetCaption()) : CWString();
  if (entry) entry->SetText(CWString());
  const IngameServices& s = GetIngameServices();
  if (IsNetworkGame()) {
    if (!text.IsEmpty()) s.sendChatMessage(text, SendMask(m_target));
  } else if (!text.IsEmpty()) {
    const CString line = text.ToNarrow();
    s.executeConsoleLine(line.c_str());
  }
  Close();
}

int32_t CChatInputDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  switch (message) {
    case WMSG_OPEN: Opened(); break;
    case EDIT_NOTIFY_KEY: {
      const int32_t key = KeyCode(lParam);
      if (key != int32_t(kVkUp) && key != int32_t(kVkDown)) break;
      if (IsNetworkGame()) {
        CWString caption;
        int32_t t = m_target;
        if (FindChatTarget(&t, &caption, key == int32_t(kVkDown), 1)) {
          m_target = t;
          RememberChatTarget(t);
          MakeCaption(caption);
        }
      } else {
        Browse(key == int32_t(kVkDown));
      }
      return 1;
    }
    case EDIT_NOTIFY_ENTER:
      if (wParam == uintptr_t(CHAT_ENTRY)) {
        Send();
        return 1;
      }
      break;
    case WMSG_KEYUP:
      if (KeyCode(lParam) == int32_t(kVkReturn)) {
        Send();
        return 1;
      }
      if (KeyCode(lParam) == int32_t(kVkEscape)) {
        Close();
        return 1;
      }
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Chat history.

void AddChatHistoryLine(const CWString& text) { g_history.push_back(text); }
void ClearChatHistory() { g_history.clear(); }
CChatDialog* GetChatDialog() { return g_chatDialog; }

CChatDialog* OpenChatDialog() {
  if (g_chatDialog) {
    BringInterfaceWindowToTop(g_chatDialog);
    SetInputCapture(g_chatDialog, 0);
    if (CInterfaceControl* entry = g_chatDialog->GetControl(CHAT_ENTRY)) entry->Focus(0);
    return g_chatDialog;
  }
  auto* d = new CChatDialog;
  if (!d->LoadTemplate(CHAT_DIALOG_TEMPLATE, nullptr, 1, 0, nullptr) || !d->Open(InterfaceDefaultCallback, 0, 0, 0)) {
    d->Release();
    return nullptr;
  }
  g_chatDialog = d;  // the creation reference becomes the global's
  return d;
}

void CloseChatDialog() {
  // The global is not cleared here. The window does that itself on WMSG_CLOSED, where it also
  // releases the global's reference.
  if (g_chatDialog) g_chatDialog->Close();
}

CChatDialog::~CChatDialog() {
  if (g_chatDialog == this) g_chatDialog = nullptr;
}

void CChatDialog::Opened() {
  // Style and place of the template's caption are saved before SetTargetCaption runs, because that
  // destroys the control and builds its replacement from these values.
  if (CInterfaceControl* c = GetControl(CHAT_TARGET)) {
    m_captionStyle = c->GetFrameStyle();
    m_captionRect = c->GetRect();
  }
  if (CInterfaceControl* c = GetControl(CHAT_TARGET_WIDEST)) {
    m_widestRect = c->GetRect();
    c->Destroy();
  }
  if (CInterfaceControl* c = GetControl(CHAT_ENTRY)) {
    m_entryStyle = c->GetFrameStyle();
    m_entryRect = c->GetRect();
  }
  m_target = g_rememberedTarget < 0 ? 0 : g_rememberedTarget;
  SetTargetCaption(1);
  for (const CWString& line : g_history) AddLine(line, 0);
  if (auto* list = dynamic_cast<CListBoxControl*>(GetControl(CHAT_LIST)))
    if (list->GetCount() > 0) list->EnsureVisible(list->GetCount() - 1);
}

void CChatDialog::SetTargetCaption(int32_t forward) {
  CWString caption;
  int32_t t = m_target;
  if (FindChatTarget(&t, &caption, forward, 1)) {
    m_target = t;
    RememberChatTarget(t);
  } else {
    m_target = -1;
    caption.Clear();
  }
  if (CInterfaceControl* old = GetControl(CHAT_TARGET)) old->Destroy();
  const int32_t shortWidth = m_captionRect.right - m_captionRect.left;
  const int32_t widest = std::max(shortWidth, m_widestRect.right - m_widestRect.left);
  const int32_t textWidth = TextWidth(caption);
  // With a short width of 100 and a widest of 160, a text of 80 gets 100, one of 130 gets 130 and
  // one of 200 gets 160. Without a caption the control shrinks to 2 pixels.
  const int32_t width = caption.IsEmpty() ? 2 : (textWidth < shortWidth ? shortWidth : std::min(textWidth, widest));
  // Right-aligned at the short caption's right edge, growing to the left.
  const RECT r{m_captionRect.right - width, m_captionRect.top, m_captionRect.right, m_captionRect.bottom};
  MakeControl<CStaticControl>([&](CStaticControl* c) {
    if (!c->Create(StaticStateFromStyle(0x90800002), r, m_captionStyle, this, CHAT_TARGET, PLACE_POPUP)) return 0;
    c->SetText(caption);
    return 1;
  });
  if (CInterfaceControl* entry = GetControl(CHAT_ENTRY)) entry->Focus(0);
}

void CChatDialog::AddLine(const CWString& text, int32_t follow) {
  auto* list = dynamic_cast<CListBoxControl*>(GetControl(CHAT_LIST));
  if (!list) return;
  const CFrameStyle* s6 = ::GetFrameStyle(6);
  const CFrameStyle* s11 = ::GetFrameStyle(11);
  // Lines are wrapped to the list's width less three style 6 widths and half a style 11 width. A
  // list of 300 with widths 8 and 16 leaves 300 - 24 - 8 = 268.
  const int32_t width = (list->GetRect().right - list->GetRect().left) - 3 * std::abs(s6 ? s6->fixedWidth : 0) -
                        std::abs(s11 ? s11->fixedWidth : 0) / 2;
  std::vector<CWString> lines;
  auto* font = const_cast<CInterfaceFont*>(GetTextStyle(::GetFrameStyle(22) ? ::GetFrameStyle(22) : s6, 0));
  // Without a font or a layout result the text goes in as one unwrapped line instead of being
  // dropped.
  if (!font || !WrapRichTextToLines(text, width, font, 0, &lines) || lines.empty()) lines.assign(1, text);
  // The list draws its items without markup: each laid-out line goes in as
  // it reads, so an escaped '<' shows once.
  for (CWString& line : lines) StripMarkup(&line);
  const int32_t before = list->GetCount();
  // Has to be read before the strings are added. With 10 items and 6 visible, top index 4 means
  // the end is in view (4 + 6 >= 10) and the list may follow; at top index 3 the reader has
  // scrolled back and is left there.
  const bool lastVisible = before == 0 || list->GetTopIndex() + list->GetVisibleItemCount() >= before;
  list->AddStrings(lines);
  if (follow && lastVisible) list->EnsureVisible(list->GetCount() - 1);
}

void CChatDialog::Send() {
  CInterfaceControl* entry = GetControl(CHAT_ENTRY);
  if (!entry) return;
  const CWString text(entry->GetCaption());
  entry->SetText(CWString());
  if (!text.IsEmpty()) GetIngameServices().sendChatMessage(text, SendMask(m_target));
}

int32_t CChatDialog::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  UiRef<CInterfaceWindow> keep(this);
  const IngameServices& s = GetIngameServices();
  switch (message) {
    case WMSG_OPEN: Opened(); break;
    case WMSG_CLOSED:
      if (g_chatDialog == this) {
        // Cleared before the base class runs, so GetChatDialog no longer hands out the closing
        // window. Release then gives back the global's reference, while keep holds the object
        // until the return. Returning here also avoids passing the message to the base class
        // twice.
        g_chatDialog = nullptr;
        CInterfaceWindow::HandleMessage(message, wParam, lParam);
        Release();
        return 1;
      }
      break;
    case EDIT_NOTIFY_ENTER:
      if (wParam == uintptr_t(CHAT_ENTRY)) {
        Send();
        return 1;
      }
      break;
    case EDIT_NOTIFY_KEY: {
      const int32_t key = KeyCode(lParam);
      if (key == int32_t(kVkUp) || key == int32_t(kVkDown)) {
        SetTargetCaption(key == int32_t(kVkDown));
        return 1;
      }
      break;
    }
    case WMSG_KEYDOWN:
      if (!s.isCaptureActive() && s.isShortcutKey(kChatShortcut, uint32_t(lParam))) {
        Close();
        return 0;
      }
      break;
    case WMSG_KEYUP:
      if (KeyCode(lParam) == int32_t(kVkEscape)) {
        Close();
        return 1;
      }
      break;
    default: break;
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}
