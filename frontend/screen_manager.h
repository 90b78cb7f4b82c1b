// The screen manager of the front end: exactly one full-screen page is
// current; pages are opened by dialog template id through the screen
// registry (ui/screen_registry.h) and opening one closes the current one.
// Also the start of the front end, the exit sequence and the return from a
// running game.
#pragma once

#include <cstdint>

#include "ui/screen_ids.h"
#include "ui/window.h"

class CComboBoxControl;
class CGameDescription;

// Control ids every page shares.
enum : int32_t { CONTROL_EXIT = 1000, CONTROL_BACK = 1469 };

// A front-end page: a window from a template whose Exit button (1000) asks
// the exit question; the answer is read on the next button or timer message.
class CScreen : public CInterfaceWindow {
 public:
  int32_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  int32_t GetPendingAnswer() const { return m_pendingAnswer; }

 protected:
  int32_t m_pendingAnswer = -1;
};

// What the front end asks of the program; null entries use the session
// directly (StartGame / EndGame) or do nothing (quit).
struct FrontEndHooks {
  int32_t (*startGame)(const CGameDescription& description, int32_t background) = nullptr;
  // A campaign from the campaign choice (null: CGame::StartCampaign).
  int32_t (*startCampaign)(const char* script, int32_t difficulty, int32_t background) = nullptr;
  void (*endGame)() = nullptr;
  void (*requestQuit)() = nullptr;
  int32_t (*benchmarkRequested)() = nullptr;
  // Starts the configured benchmark script (the configuration page's Start).
  void (*startBenchmark)() = nullptr;
  // A display-mode change after the options screen closed, then the page.
  void (*requestModeChange)(int32_t width, int32_t height, int32_t fullScreen, int32_t screenId) = nullptr;
  // The save and load screen's results (null: the saves directly); 1 done.
  int32_t (*saveGame)(const char* name, const CWString& title, int32_t replay) = nullptr;
  int32_t (*loadGame)(const char* name, int32_t background) = nullptr;
  // A saved network game continued by every machine (null: the saves directly).
  int32_t (*loadNetworkGame)(const char* name) = nullptr;
  void (*openGameMenu)() = nullptr;
};
void SetFrontEndHooks(const FrontEndHooks& hooks);
const FrontEndHooks& GetFrontEndHooks();

// Closes the current page and opens the registered page of the template
// (background string -1: the row's own; music -1: the music stays); the new
// current page or null. A negative or unknown template leaves no page.
CInterfaceWindow* OpenScreen(int32_t templateId, int32_t backgroundStringId, intptr_t parameter, int32_t music);
// Closes and drops the current page (keepRegistry 0 at shutdown).
void CloseCurrentScreen(int32_t keepRegistry);
// Makes a window a page opened by itself the current one (the previous is
// released, not closed).
CInterfaceWindow* SetCurrentScreen(CInterfaceWindow* window);
CInterfaceWindow* GetCurrentScreen();
// Empties a combo box's rows and shown text.
void ResetComboBox(CComboBoxControl* combo);

// Start of the front end after the program's start-up (schemeOnly 1 after a
// display-mode change: no page opens): the first page.
void OpenFrontEnd(int32_t schemeOnly);
// The exit sequence after the exit question's Yes: slide show, credits,
// quit, each stage skipped when it has nothing to show.
void StartExitSequence();
// The end of the exit sequence: the program quits (logged).
void QuitFromFrontEnd();
// The one way back from a running game: the game ends and the main menu
// opens. The in-game menu's "leave" calls it.
void ReturnToFrontEnd();
// Starts a skirmish or network game from a description through the hooks.
int32_t StartGameFromFrontEnd(const CGameDescription& description, int32_t background);
// Loads this machine's save of a network game the set-up continues.
int32_t LoadNetworkGameFromFrontEnd(const char* name);
// The description of the last game the pages started (null before any).
const CGameDescription* LastFrontEndDescription();

// Settings under "Interface": the value, written with its default when missing.
uint32_t ReadInterfaceSetting(const char* name, uint32_t defaultValue);
// A translated text (the key itself when the language lacks it).
CWString FrontEndText(const char* key);
// An OK box with a translated text over the current page.
void ShowFrontEndMessage(const char* key);
