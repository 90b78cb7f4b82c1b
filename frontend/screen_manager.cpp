/*
 * Keeps one front-end page current in g_current and moves between pages by template number.
 * OpenScreen closes the old page, builds the new one from its registry entry and makes it current
 * only once it has opened. The exit path runs from CScreen's yes/no question through slide show
 * and credits to the quit hook, and a stage that returns no page hands on to the next. Starting,
 * loading and ending a game go through g_hooks where a hook is set, else mostly straight to the
 * game classes, so hooks have to be set before those calls to take effect.
 */
#include "frontend/player_profile.h"
#include "frontend/chat_log.h"
#include "frontend/screen_manager.h"

#include <optional>

#include "Core/Sound/music_select.h"
#include "engine/Misc/error.h"
#include "engine/Misc/language.h"
#include "engine/Misc/registry.h"
#include "frontend/intro.h"
#include "frontend/lobby.h"
#include "frontend/loading_screen.h"
#include "frontend/network_wizard.h"
#include "frontend/slide_show.h"
#include "game/saves/saves.h"
#include "game/session/game.h"
#include "ui/combo_box.h"
#include "ui/message_box.h"
#include "ui/screen_registry.h"
#include "ui/window_manager.h"

namespace screen_manager_cpp {

FrontEndHooks g_hooks;
UiRef<CInterfaceWindow> g_current;
std::optional<CGameDescription> g_lastDescription;

// Boxes left by the previous page: every open message box but the page.
void RemoveMessageBoxes(CInterfaceWindow* page) {
  // Runs from the last window down, so a window that leaves the list on closing does not shift the
  // ones still to be visited.
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (w && w != page && w->GetCallback() == StandardDialogCallback) {
      UiRef<CInterfaceWindow> keep(w);
      w->Close();
    }
  }
}

}  // namespace screen_manager_cpp

using namespace screen_manager_cpp;

void SetFrontEndHooks(const FrontEndHooks& hooks) { g_hooks = hooks; }
const FrontEndHooks& GetFrontEndHooks() { return g_hooks; }

// The exit question does not block: the box gets the address of m_pendingAnswer, and a later
// command or timer message finds the answer there.
int32_t CScreen::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WMSG_COMMAND && int32_t(wParam) == CONTROL_EXIT) {
    m_pendingAnswer = -1;
    ShowMessageBox(FrontEndText("translateExitQuestion"), MESSAGE_BOX_YES_NO, nullptr, &m_pendingAnswer, nullptr, 0, 1, 1);
    return 1;
  }
  // The page may be closed and dropped by the sequence: it lives until the end.
  UiRef<CInterfaceWindow> keep(this);
  if ((message == WMSG_COMMAND || message == WMSG_TIMER) && m_pendingAnswer == CONTROL_YES) {
    // Cleared before the sequence starts, so that messages handled while pages change cannot start
    // it a second time.
    m_pendingAnswer = -1;
    StartExitSequence();
  }
  return CInterfaceWindow::HandleMessage(message, wParam, lParam);
}

// Returns the page that is current afterwards, or null. A negative templateId only closes the old
// page; on a later failure the old page is already gone and none is current.
CInterfaceWindow* OpenScreen(int32_t templateId, int32_t backgroundStringId, intptr_t parameter, int32_t music) {
  if (g_current) {
    UiRef<CInterfaceWindow> closing = g_current;
    // g_current still names the old page during Close; the comparison below relies on that to
    // notice a page opened meanwhile.
    if (closing->IsOpen()) closing->Close();
    // Its close handling opened another page: that one stays.
    if (g_current && g_current.get() != closing.get()) return g_current.get();
    g_current = UiRef<CInterfaceWindow>();
  }
  if (templateId < 0) return nullptr;
  const CScreenEntry* entry = FindScreenEntry(templateId);
  if (!entry) return nullptr;
  // While the menu scene runs only rows with the flag pause it and show a background.
  const int32_t scene = CGame::m_bMenuScene;
  // Without the menu scene every page pauses and gets a background. With it, an entry with flag 0
  // gives pauses 0, the name stays empty and LoadTemplate receives null.
  const int32_t pauses = !scene || entry->flag;
  CString background;
  if (pauses) {
    // A copy, so the caller's background applies to this opening only and the registry entry stays
    // as it is.
    CScreenEntry row = *entry;
    if (backgroundStringId >= 0) row.backgroundStringId = backgroundStringId;
    GetScreenBackgroundName(row, 0, &background);
  }
  CInterfaceWindow* page = entry->creator ? entry->creator() : new CScreen;
  if (!page) return nullptr;
  UiRef<CInterfaceWindow> hold(page);
  page->Release();  // hold keeps the one reference
  if (!page->LoadTemplate(templateId, nullptr, 0, 0, background.IsEmpty() ? nullptr : background.c_str())) {
    LogWarning("front end: no dialog template %d", templateId);
    return nullptr;
  }
  if (!page->Open(entry->proc, parameter, 1, pauses)) return nullptr;
  g_current = hold;
  LogWarning("front end: page %d opened", templateId);
  // The page itself is passed as the exception because it may use the same callback as a message
  // box.
  RemoveMessageBoxes(page);
  if (music >= 0) PlayMenuMusic(music);
  return page;
}

// Unlike OpenScreen, this empties g_current before closing and again afterwards, so a page made
// current by the close handling does not stay current.
void CloseCurrentScreen(int32_t) {
  if (g_current) {
    UiRef<CInterfaceWindow> closing = std::move(g_current);
    if (closing->IsOpen()) closing->Close();
  }
  g_current = UiRef<CInterfaceWindow>();
  CloseWizardPage();
}

// Only swaps the reference; the previous page is not closed here.
CInterfaceWindow* SetCurrentScreen(CInterfaceWindow* window) {
  g_current = UiRef<CInterfaceWindow>(window);
  return window;
}

CInterfaceWindow* GetCurrentScreen() { return g_current.get(); }

void ResetComboBox(CComboBoxControl* combo) {
  if (!combo) return;
  if (CDropDownList* list = combo->GetList()) list->ResetContent();
  combo->SetText(CWString());
}

uint32_t ReadInterfaceSetting(const char* name, uint32_t defaultValue) {
  CRegistryKeyPair key("Interface");
  return key.ReadDword(name, defaultValue);
}

CWString FrontEndText(const char* key) {
  CWString text;
  TranslateKey(text, key);
  return text;
}

void ShowFrontEndMessage(const char* key) {
  ShowMessageBox(FrontEndText(key), MESSAGE_BOX_OK, nullptr, nullptr, nullptr, 0, 1, 1);
}

void QuitFromFrontEnd() {
  LogWarning("front end: the program quits");
  if (g_hooks.requestQuit) g_hooks.requestQuit();
}

namespace screen_manager_cpp {

// Null means the stage was skipped or its page failed to open, and StartExitSequence then goes on
// to the credits.
CInterfaceWindow* OpenSlideShow() {
  std::vector<CString> slides;
  BuildSlideList(&slides);
  if (slides.empty() || !ReadInterfaceSetting("ShowSlideShow", 1)) return nullptr;
  return OpenScreen(SCREEN_SLIDE_SHOW, -1, 0, 0);
}

CInterfaceWindow* OpenCredits() {
  if (!HasTranslation("translateCredits") || !ReadInterfaceSetting("ShowCredits", 1)) return nullptr;
  CInterfaceWindow* page = OpenScreen(SCREEN_CREDITS, -1, 0, 0);
  if (page) PlayCreditsMusic();
  return page;
}

}  // namespace screen_manager_cpp

void ShowCreditsOrQuit() {
  if (!OpenCredits()) {
    CloseCurrentScreen(1);
    QuitFromFrontEnd();
  }
}

// Slide show, then credits, then the end; each stage is skipped when it has
// nothing to show or is switched off.
void StartExitSequence() {
  if (!OpenSlideShow()) ShowCreditsOrQuit();
}

void OpenFrontEnd(int32_t schemeOnly) {
  if (schemeOnly) return;
  if (g_hooks.benchmarkRequested && g_hooks.benchmarkRequested()) return;
  if (CGame::m_bGameRunning) return;
  SetLoadingScreenEnabled(1);
  // The last player's profile, else the defaults without a profile.
  static bool profileChosen = false;
  // Chosen once per program run; coming back here later keeps the profile in use.
  if (!profileChosen) {
    profileChosen = true;
    if (!SelectLastProfile()) ResetAndApplyProfile();
  }
  // The intro opens the first page when it ends.
  if (OpenIntro()) return;
  OpenFirstPage();
}

int32_t StartGameFromFrontEnd(const CGameDescription& description, int32_t background) {
  // Stored before the start is tried, so LastFrontEndDescription also returns a description whose
  // start failed.
  g_lastDescription = description;
  ChatLogClearHistory();
  int32_t players = 0;
  // Counts occupied slots, not kinds: kinds 2, 0, 1 add 1 + 0 + 1 and give 2. The number is used
  // only for the log.
  for (const CGameDescriptionPlayer& p : description.m_Players) players += p.nKind != 0;
  const int32_t started = g_hooks.startGame ? g_hooks.startGame(description, background)
                                            : CGame::StartGame(description, background);
  LogWarning("front end: %s \"%s\" with %d players", started ? "started" : "could not start",
             description.m_strLevelFile.c_str(), players);
  for (int32_t i = 0; i < 16; ++i) {
    const CGameDescriptionPlayer& p = description.m_Players[i];
    if (p.nKind)
      LogWarning("front end: slot %d kind %d race %d script \"%s\"", i, p.nKind, p.nRace, p.strPlayerScript.c_str());
  }
  return started;
}

int32_t LoadNetworkGameFromFrontEnd(const char* name) {
  ChatLogClearHistory();
  const int32_t loaded = g_hooks.loadNetworkGame ? g_hooks.loadNetworkGame(name) : CGameSaves::LoadGame(name, 0, 0, 1, 0);
  LogWarning("front end: %s the network game \"%s\"", loaded ? "loaded" : "could not load", name);
  return loaded;
}

// Null until the first start. The pointer leads to the shared copy, which the next start
// overwrites; loading a network game leaves it unchanged.
const CGameDescription* LastFrontEndDescription() { return g_lastDescription ? &*g_lastDescription : nullptr; }

void ReturnToFrontEnd() {
  if (CGame::m_bGameRunning) LogWarning("front end: the game ends at tick %d", CGame::m_nTick);
  // A network game arranged in the online lobby reports its result there.
  const bool online = CGame::m_bGameRunning && CGame::m_nGameState == GAME_STATE_NETWORK_GAME && GetLobby();
  ChatLogClearHistory();
  // The online test stands above this call because it reads the running flag and game state, which
  // ending the game may change.
  if (g_hooks.endGame) g_hooks.endGame();
  else CGame::EndGame(0);
  if (online) {
    ZNLobbyReportGameResult();
    // The result is reported in either case; without an open session the main menu follows instead
    // of the lobby.
    if (IsOnlineSessionOpen()) {
      LogWarning("front end: back to the lobby");
      OpenScreen(SCREEN_LOBBY_MAIN, -1, 0, 0);
      return;
    }
  }
  OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
}
