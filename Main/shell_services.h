// What the shell calls in the subsystems above the engine (sound, session,
// network, game view, interface, in-game panels, front end, online client),
// and the session values the main loop reads. Each entry starts as the least
// form that lets the program start, loop and shut down; a subsystem replaces
// its entries with its own functions when it is linked in.
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

// The session values read by the main loop (the game session's fields).
struct ShellGameState {
  int32_t m_nGameState = 0;  // 3: network game
  int32_t m_nTick = 0;
  int32_t m_nTicksPerSecond = 30;
  int32_t m_bGameRunning = 0;
  int32_t m_bMenuScene = 0;  // a scene runs behind the main menu
  int32_t m_bPaused = 0;
  int32_t m_bSingleStep = 0;
  int32_t m_bFixedStepPlayback = 0;  // a camera track or input-capture replay plays
  int32_t m_bOneTickPerFrame = 0;    // a video capture records
};
extern ShellGameState g_ShellGame;

const int32_t GAME_STATE_NETWORK = 3;

struct ShellServices {
  // sound
  void (*initSound)(HWND window);
  void (*soundFrameUpdate)();
  void (*shutdownSoundLists)();
  // game session
  void (*gameInit)();
  void (*gameStep)();
  int32_t (*gameIsPaused)();
  int32_t (*gameIsPausedWithoutStep)();
  void (*gameRequestSingleStep)();
  void (*gameTickHousekeeping)();
  void (*freeGameData)();
  void (*gameControlFrameUpdate)();
  void (*setWorldsGraphicsActive)(int32_t active);
  // multiplayer session
  void (*netSessionProcessMessages)();
  void (*netPacketReplayTick)();
  uint32_t (*netConfirmedTick)();
  uint32_t (*netTickLead)();
  int32_t (*netSessionPaused)();
  // game view
  int32_t (*enumerateDisplayModes)();
  int32_t (*chooseDisplayMode)(const char* commandLine, int32_t* width, int32_t* height, int32_t* fullScreen);
  int32_t (*createGameDevice)(HWND window, int32_t width, int32_t height, int32_t fullScreen);
  void (*initGameView)(HWND window);
  void (*shutdownGameView)(int32_t keep);
  int32_t (*gameViewCheckDevice)(int32_t tick);  // 0 while the device stays lost
  int32_t (*isDisplayModeAvailable)(int32_t width, int32_t height, int32_t fullScreen);
  int32_t (*recreateGameDevice)(HWND window, int32_t width, int32_t height, int32_t fullScreen);
  void (*storeDisplayMode)();
  void (*showResizePicture)(const char* name);
  void (*setObjectVisualsActive)(int32_t active);
  void (*setViewInputReleased)(int32_t released);
  void (*cameraTick)();
  void (*cameraUpdateFrame)();
  void (*renderGameFrame)(int32_t pass);
  void (*cameraApplySecondViewOffset)();
  void (*captureTick)();
  void (*captureEndTick)();
  int32_t (*isVideoCaptureActive)();
  int32_t (*cameraTrackHoldsGame)();
  // While a camera track plays the main loop keeps its tick backlog.
  int32_t (*cameraTrackKeepsAllTicks)();
  // interface toolkit
  void (*initDirectInput)(int32_t width, int32_t height, int32_t fullScreen);
  void (*pollInput)(int32_t flags);
  int32_t (*acquireInput)(int32_t acquire);
  void (*shutdownInput)();
  void (*resetInputArea)(int32_t width, int32_t height, int32_t fullScreen);
  void (*closeInterfaceWindows)(int32_t keep);
  void (*windowManagerFrame)(int32_t flags);
  void (*initInterface)(int32_t width, int32_t height);
  void (*installImeWindowHook)(HWND window);
  int32_t (*inputMouseX)();  // eighths of a pixel
  int32_t (*inputMouseY)();
  // in-game panels and control
  void (*ingameControlInput)();
  void (*ingameInterfaceFrame)();
  void (*closeIngameInterface)(int32_t keep);
  void (*rebuildIngameInterface)(int32_t keep);
  void (*ingameConsoleOutput)(const char16_t* text);
  int (*ingameConsoleUnknownLine)(const char* line);
  void (*creditFastForwardTime)(int32_t ticks);
  int32_t (*ingameHoldsGame)();
  // front end
  int32_t (*benchmarkStartup)(const char* commandLine);
  void (*closeCurrentScreen)(int32_t keep);
  void (*openScreen)(int32_t id, int32_t a, int32_t b, int32_t c);
  void (*applyProfileGamma)();
  void (*showBenchmarkResults)();
  void (*startFrontEnd)(int32_t reloadOnly);
  // online client
  int32_t (*loadWinSock)(const char* name);
  void (*unloadWinSock)();
  void (*closeOnlineClient)();
  void (*lobbyClientPeriodic)();
};
extern ShellServices g_ShellServices;

// Puts the least forms back (tests).
void ResetShellServices();
