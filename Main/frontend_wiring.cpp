#include "Main/frontend_wiring.h"

#include "Main/main_loop.h"
#include "engine/Misc/console.h"
#include "Main/main_window.h"
#include "Main/shell_services.h"
#include "frontend/front_end.h"
#include "frontend/options_screen.h"
#include "frontend/save_load_screen.h"
#include "game/saves/saves.h"
#include "ingame/windows/ingame_services.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "view/graphics_settings.h"

namespace frontend_wiring_cpp {

void CopySessionToShell();

void (*g_previousStartFrontEnd)(int32_t) = nullptr;
void (*g_previousCloseInterfaceWindows)(int32_t) = nullptr;

// The session's start (a benchmark or network game from the command line)
// runs first; the pages open when it started no game.
void StartFrontEndEntry(int32_t reloadOnly) {
  if (g_previousStartFrontEnd) g_previousStartFrontEnd(reloadOnly);
  OpenFrontEnd(reloadOnly);
}

// The page goes before the window manager drops every window.
void CloseInterfaceWindowsEntry(int32_t keep) {
  CloseCurrentScreen(keep);
  if (g_previousCloseInterfaceWindows) g_previousCloseInterfaceWindows(keep);
}

int32_t StartGameEntry(const CGameDescription& description, int32_t background) {
  const int32_t started = CGame::StartGame(description, background);
  // The shell's copy of the session state follows (the loop reads it).
  CopySessionToShell();
  return started;
}

int32_t StartCampaignEntry(const char* script, int32_t difficulty, int32_t background) {
  const int32_t started = CGame::StartCampaign(script, 0, difficulty, background);
  CopySessionToShell();
  return started;
}

void CopySessionToShell() {
  g_ShellGame.m_nGameState = CGame::m_nGameState;
  g_ShellGame.m_nTick = CGame::m_nTick;
  g_ShellGame.m_nTicksPerSecond = CGame::m_nTicksPerSecond;
  g_ShellGame.m_bGameRunning = CGame::m_bGameRunning;
  g_ShellGame.m_bMenuScene = CGame::m_bMenuScene || CGame::m_nGameState == GAME_STATE_NONE;
}

int32_t LoadGameEntry(const char* name, int32_t) {
  const int32_t loaded = CGameSaves::LoadGame(name, -1, 0, CGame::m_nGameState == GAME_STATE_NETWORK_GAME, 0);
  CopySessionToShell();
  return loaded;
}

// The options' display mode is stored for the next start. Rebuilding the
// device while the program runs leaves the interface's textures without
// their device textures (a crash at the next drawn picture), so the running
// program keeps its mode.
void StoreModeForNextStart(int32_t width, int32_t height, int32_t fullScreen, int32_t screenId) {
  SaveDisplayMode(width, height, fullScreen);
  LogWarning("front end: display mode %d x %d%s stored for the next start", width, height,
             fullScreen ? ", full screen" : "");
  if (screenId > 0) OpenScreen(screenId, -1, 0, 0);
}

}  // namespace frontend_wiring_cpp

void InstallFrontEndShellServices() {
  using namespace frontend_wiring_cpp;
  InstallFrontEnd();
  FrontEndHooks hooks;
  hooks.startGame = StartGameEntry;
  hooks.startCampaign = StartCampaignEntry;
  hooks.endGame = [] { g_ShellServices.freeGameData(); };
  hooks.requestQuit = RequestQuit;
  hooks.benchmarkRequested = [] { return IsBenchmarkActive() ? 1 : 0; };
  hooks.requestModeChange = StoreModeForNextStart;
  hooks.loadGame = LoadGameEntry;
  hooks.openGameMenu = [] {
    if (GetIngameServices().openGameMenu) GetIngameServices().openGameMenu();
  };
  SetFrontEndHooks(hooks);
  ShellServices& s = g_ShellServices;
  g_previousStartFrontEnd = s.startFrontEnd;
  s.startFrontEnd = StartFrontEndEntry;
  g_previousCloseInterfaceWindows = s.closeInterfaceWindows;
  s.closeInterfaceWindows = CloseInterfaceWindowsEntry;
  s.closeCurrentScreen = CloseCurrentScreen;
  s.openScreen = [](int32_t id, int32_t background, int32_t parameter, int32_t music) {
    OpenScreen(id, background, parameter, music);
  };
}

void InstallFrontEndIngameEntries() {
  IngameServices s = GetIngameServices();
  s.openSaveLoad = [](int32_t mode) {
    if (auto* w = dynamic_cast<CSaveLoadScreen*>(OpenSaveLoadDialog(mode))) w->SetReopenMenu(1);
  };
  SetIngameServices(s);
  // Scripted sessions reach the in-game menu through the console.
  CConsoleItemDesc()
      .BuildCmdIntVoid("fe_menu", [] {
        if (!CGame::m_bGameRunning || !GetIngameServices().openGameMenu) return 0;
        GetIngameServices().openGameMenu();
        return 1;
      })
      .SetHelp("Opens the in-game menu.")
      .Register();
}
