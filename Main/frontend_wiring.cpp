/*
 * Connects the menu pages, the lobby and the in-game windows to the session, the saves and the
 * shell by filling tables of function pointers. Pages call a hook, the hook calls the session or
 * the saves, and CopySessionToShell then refreshes the copy of the state that the main loop reads.
 * Tables shared with other modules are fetched, changed and set again, so entries installed
 * earlier survive. The in-game entries are a separate step, because they extend services which the
 * in-game windows must have installed first.
 */
#include "Main/frontend_wiring.h"

#include "Main/main_loop.h"
#include "Main/main_window.h"
#include "Main/net_wiring.h"
#include "Main/options_wiring.h"
#include "Main/session_wiring.h"
#include "Main/shell_services.h"
#include "frontend/benchmark_dialogs.h"
#include "frontend/front_end.h"
#include "frontend/lobby.h"
#include "frontend/network_pages.h"
#include "frontend/options_screen.h"
#include "frontend/player_profile.h"
#include "frontend/save_load_screen.h"
#include "frontend/session_status.h"
#include "game/players/game_player.h"
#include "game/players/player_services.h"
#include "game/saves/saves.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/ingame_services.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "game/world/world_hash.h"
#include "ingame/windows/ingame_windows.h"
#include "view/graphics_settings.h"

namespace frontend_wiring_cpp {

void CopySessionToShell();

// The session's start (a benchmark from the command line) runs first and the
// pages open when it started no game.
void StartFrontEndEntry(int32_t reloadOnly) {
  // Must come before the tests below, since it may start the benchmark that IsBenchmarkActive
  // reports. A nonzero reloadOnly passes over the configuration page.
  SessionStartFrontEnd(reloadOnly);
  // "-benchmarkconfig": the configuration page before anything else.
  if (!reloadOnly && g_Benchmark.bConfigRequested && !IsBenchmarkActive()) {
    // A zero result from the dialog asks the program to quit. With either result the ordinary
    // pages are not opened here.
    if (!OpenBenchmarkConfigDialog()) RequestQuit();
    return;
  }
  OpenFrontEnd(reloadOnly);
}

int32_t StartGameEntry(const CGameDescription& description, int32_t background) {
  // The result is returned unchanged, and the state is copied after a failed start as well, so the
  // shell does not keep values from before the attempt.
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

// Takes a snapshot, not a live link: code here that starts, loads or ends a game has to call it
// afterwards, or the shell goes on with the old state and tick.
void CopySessionToShell() {
  g_ShellGame.m_nGameState = CGame::m_nGameState;
  g_ShellGame.m_nTick = CGame::m_nTick;
  g_ShellGame.m_nTicksPerSecond = CGame::m_nTicksPerSecond;
  g_ShellGame.m_bGameRunning = CGame::m_bGameRunning;
  // Having no game counts as a menu scene too, so this flag can be set in the shell while the
  // session's own is clear.
  g_ShellGame.m_bMenuScene = CGame::m_bMenuScene || CGame::m_nGameState == GAME_STATE_NONE;
}

int32_t LoadGameEntry(const char* name, int32_t) {
  // The fourth argument is taken from the state at the moment of the call, so a load from within a
  // network game is passed on as a network load.
  const int32_t loaded = CGameSaves::LoadGame(name, -1, 0, CGame::m_nGameState == GAME_STATE_NETWORK_GAME, 0);
  CopySessionToShell();
  return loaded;
}

// The options' key bindings are the controller's shortcut table's rows.
void InstallKeyBindingTable() {
  KeyBindingTableHooks t;
  t.count = [] { return kShortcutRows; };
  t.defaultBinding = [](int32_t row) {
    const ShortcutRow& r = GetShortcutRow(row);
    return CKeyBinding{r.id, r.defaultKey, r.defaultModifier};
  };
  t.keyText = [](int32_t row, int32_t key, int32_t modifier, CWString* text) {
    // A null text gives 0 without reaching the formatter, which takes a reference.
    return text ? FormatShortcutKey(row, key, modifier, *text, 0) : 0;
  };
  t.name = GetShortcutName;
  t.flags = [](int32_t row) { return GetShortcutRow(row).flags; };
  t.unbindable = IsUnbindableKey;
  t.heldModifier = GetHeldModifierKey;
  t.setActive = [](const std::vector<CKeyBinding>& bindings) {
    // Rows the record lacks keep the table's defaults.
    std::vector<KeyBinding>& active = ActiveKeyBindings();
    // Resetting all rows first means that a short record, or one with a different id in some row,
    // leaves no binding over from an earlier profile.
    FillDefaultKeyBindings(active);
    // A row is taken over only when position and id both agree. With 3 saved rows and 5 in the
    // table, rows 0 to 2 are compared and rows 3 and 4 stay at their defaults.
    for (size_t i = 0; i < bindings.size() && i < active.size(); ++i)
      if (bindings[i].shortcutId == active[i].id) {
        active[i].key = bindings[i].key;
        active[i].modifier = bindings[i].modifier;
      }
  };
  SetKeyBindingTable(t);
}

// The game menu's restart: the restart save the game's start wrote is
// loaded; without one the game goes on.
void RestartFromRestartSave() {
  // Read before the load, because the log line names the tick that was left as well as the one
  // restored.
  const int32_t tick = CGame::m_nTick;
  const int32_t loaded = CGameSaves::RestartMission();
  CopySessionToShell();
  // Fetched after the restart, so that the tick and hash logged belong to the world now active.
  const CWorld* w = CGame::m_pActiveWorld;
  if (loaded && w) {
    LogWarning("front end: restarted at tick %d from the restart save: tick %d, world-state hash %016llx", tick,
               w->m_nTick, static_cast<unsigned long long>(ComputeWorldHash(w)));
    return;
  }
  LogWarning("front end: no restart save could be loaded");
  // A failed load that left the game running changes nothing on screen; the menu opens only when
  // no game is left to return to.
  if (!CGame::m_bGameRunning) OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
}

// A game the session ended on its own (a script's end, a failed start):
// the main menu comes back, except after a benchmark.
void GameEndedToMenu() {
  CopySessionToShell();
  if (IsBenchmarkActive() || CGame::m_bGameRunning) return;
  LogWarning("front end: the game ended");
  OpenScreen(SCREEN_MAIN_MENU, -1, 0, 0);
}

}  // namespace frontend_wiring_cpp

void FrontEndTickHousekeeping() { ZNLobbyGameTick(); }

void FrontEndWindowFrame() { BenchmarkDialogsFrame(); }

void FrontEndCloseScreen(int32_t keep) { CloseCurrentScreen(keep); }

void InstallFrontEndShellServices() {
  using namespace frontend_wiring_cpp;
  InstallFrontEnd();
  FrontEndHooks hooks;
  hooks.startGame = StartGameEntry;
  hooks.startCampaign = StartCampaignEntry;
  // The shell's table is read when the hook is called, not now, so freeGameData may be installed
  // later. startBenchmark below relies on the same: startFrontEnd is filled in further down.
  hooks.endGame = [] { g_ShellServices.freeGameData(); };
  hooks.requestQuit = RequestQuit;
  hooks.benchmarkRequested = [] { return IsBenchmarkActive() ? 1 : 0; };
  hooks.startBenchmark = [] { g_ShellServices.startFrontEnd(0); };
  hooks.requestModeChange = RequestDisplayModeChange;
  hooks.loadGame = LoadGameEntry;
  hooks.loadNetworkGame = [](const char* name) {
    const int32_t loaded = CGameSaves::LoadGame(name, 0, 0, 1, 0);
    CopySessionToShell();
    return loaded;
  };
  hooks.openGameMenu = [] {
    if (GetIngameServices().openGameMenu) GetIngameServices().openGameMenu();
  };
  SetFrontEndHooks(hooks);
  // Fetches the current hooks and changes one, which keeps the session's other hooks as they were.
  SessionHooks session = GetSessionHooks();
  session.gameEndedToMenu = GameEndedToMenu;
  SetSessionHooks(session);
  SetIngameRestart(RestartFromRestartSave);
  SetNetworkGameStartedHook(NetWiringFrontEndGameStarted);
  InstallKeyBindingTable();
  ShellServices& s = g_ShellServices;
  s.applyProfileGamma = ApplyProfileGamma;
  s.startFrontEnd = StartFrontEndEntry;
  s.closeCurrentScreen = CloseCurrentScreen;
  s.closeOnlineClient = [] { ShutdownLobby(); };
  LobbyServices lobby;
  lobby.hostGameSession = HostLobbyGameSession;
  lobby.joinGameSession = JoinLobbyGameSession;
  lobby.isGameRunning = [] { return int(CGame::m_bGameRunning); };
  // A private message during a running network game goes to the game's chat.
  lobby.isNetGameRunning = [] { return CGame::m_bGameRunning && IsSessionPlaying() ? 1 : 0; };
  lobby.showGameChatLine = [](const CWString& line) { AddChatLine(line); };
  SetLobbyServices(lobby);
  CPlayerServices players = GetPlayerServices();
  players.lobbySetGameResult = [](int32_t result) { ZNLobbySetGameResult(result); };
  players.lobbySetSendResults = ZNLobbySetSendResults;
  // Copies the player's agent and reputation pairs into the list type that the profile code
  // stores.
  players.publishReputations = [](CGamePlayer* player) {
    CAgentReputationList list;
    for (const auto& [agent, reputation] : player->m_arrAgentReputations) list.Add(agent, reputation);
    StoreAgentReputations(list, 1);
  };
  SetPlayerServices(players);
  s.openScreen = [](int32_t id, int32_t background, int32_t parameter, int32_t music) {
    OpenScreen(id, background, parameter, music);
  };
}

void InstallFrontEndIngameEntries() {
  IngameServices s = GetIngameServices();
  s.openSaveLoad = [](int32_t mode) {
    // The cast gives null when no dialog was opened or it is of another type, and then no menu is
    // marked for reopening.
    if (auto* w = dynamic_cast<CSaveLoadScreen*>(OpenSaveLoadDialog(mode))) w->SetReopenMenu(1);
  };
  s.openOptions = [] {
    if (COptionsScreen* w = OpenOptionsDialog()) w->SetReopenMenu(1);
  };
  SetIngameServices(s);
  InstallOptionsWiring();
}
