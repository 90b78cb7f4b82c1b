/*
 * Fills the shell's service table with working defaults and holds the two globals, the session
 * values and the table, that the shell shares with the subsystems. A static object fills the table
 * before ordinary static constructors run, and later installers overwrite single entries. Entries
 * with no default work do nothing or return a fixed answer, while the display entries start the
 * engine settings, create the Direct3D device and draw an empty frame. The order matters: device
 * creation starts the settings first, the managers need an existing device, and shutdown takes the
 * device down before the settings.
 */
#include "Main/shell_services.h"

#include <cstdio>

#include "Core/Sound/sound_settings.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "Main/interface_wiring.h"
#include "engine/Misc/cstring.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "net/net_session.h"
#include "view/game_view.h"
#include "view/icon_preview.h"

ShellGameState g_ShellGame;
ShellServices g_ShellServices;

namespace {

void NoOp() {}
void NoOpInt(int32_t) {}
void NoOpWindow(HWND) {}
void NoOpSize(int32_t, int32_t, int32_t) {}
int32_t ReturnZero() { return 0; }
int32_t ReturnOne() { return 1; }
int32_t ReturnOneInt(int32_t) { return 1; }
uint32_t ReturnZeroU() { return 0; }
uint32_t DefaultTickLead() { return 5; }

void StandInSound(HWND window) { InitSound(window); }

// Until the session lands, a tick advances its tick counter.
void StandInGameStep() { ++g_ShellGame.m_nTick; }
int32_t StandInIsPaused() { return g_ShellGame.m_bPaused; }
// A requested single step makes a paused game count as not paused here, while StandInIsPaused
// still reports the pause.
int32_t StandInIsPausedWithoutStep() { return g_ShellGame.m_bPaused && !g_ShellGame.m_bSingleStep; }
void StandInRequestSingleStep() {
  // A step is taken up only while paused and outside a network game; otherwise the request is
  // dropped.
  if (g_ShellGame.m_bPaused && g_ShellGame.m_nGameState != GAME_STATE_NETWORK) g_ShellGame.m_bSingleStep = 1;
}

// "-renderer" followed by one separator and "width,height,fullscreen";
// otherwise 1024 x 768 full screen.
int32_t StandInChooseDisplayMode(const char* commandLine, int32_t* width, int32_t* height, int32_t* fullScreen) {
  *width = 1024;
  *height = 768;
  *fullScreen = 1;
  const char* at = commandLine ? StrStrNoCase(commandLine, "-renderer") : nullptr;
  int w = 0, h = 0, f = 0;
  // "-renderer" is 9 characters, so at[9] is the separator and the numbers start at at + 10.
  // Testing at[9] first keeps the scan from starting past the terminator when the switch ends the
  // line. "-renderer 800,600,0" gives an 800 x 600 window; a missing number or a size of 0 keeps
  // all three defaults.
  if (at && at[9] && sscanf(at + 10, "%d,%d,%d", &w, &h, &f) == 3 && w > 0 && h > 0) {
    *width = w;
    *height = h;
    *fullScreen = f != 0;
  }
  return 1;
}

// A folder setting without its trailing separator.
CString WithoutTrailingSeparator(CString folder) {
  // Strips every trailing slash of either kind, so "data\\/" becomes "data" and a folder of
  // separators alone becomes empty.
  int n = folder.GetLength();
  while (n > 0 && (folder.c_str()[n - 1] == '\\' || folder.c_str()[n - 1] == '/')) --n;
  return CString(folder.c_str(), n);
}

// The engine's folders below the data folder, before the device and its
// managers: the renderer, materials and fonts build their paths from them.
void StartEngineSettings() {
  CString data = CFileManager::GetDataPath();
  if (data.GetLength() == 0) CFileManager::ReadDataPath(data);
  EngineSettings::Create();
  EngineSettings::SetDataPath(WithoutTrailingSeparator(data).c_str());
}

int32_t StandInCreateGameDevice(HWND window, int32_t width, int32_t height, int32_t fullScreen) {
  // The device comes before the file index: the settings name the folders.
  CString output = CFileManager::GetOutputDir();
  if (output.GetLength() == 0) CFileManager::ReadOutputDir(output);
  // With no output folder known even after the read, the log directory is left as it was.
  if (output.GetLength() > 0) SetLogDirectory(WithoutTrailingSeparator(output).c_str());
  StartEngineSettings();
  return D3DInterface::CreateDevice(window, width, height, fullScreen);
}

void StandInInitGameView(HWND window) {
  if (D3DInterface::Exists()) D3DInterface::CreateManagers(window);
}

void StandInShutdownGameView(int32_t keep) {
  // The icon preview's level holds device textures (kept or not, the device goes).
  ShutdownIconPreviews();
  ReleaseViewOverlays();
  // A nonzero keep stops here: overlays and icon previews are released, but the device and the
  // engine settings stay.
  if (keep) return;
  if (D3DInterface::Exists()) D3DInterface::Shutdown(0);
  EngineSettings::Destroy();
}

int32_t StandInCheckDevice(int32_t tick) {
  // Without a device, or with one that is not lost, the answer is 1 and no frame is begun; only a
  // lost device goes through BeginFrame, whose result becomes the answer.
  if (!D3DInterface::Exists() || !D3DInterface::IsDeviceLost()) return 1;
  return D3DInterface::BeginFrame(tick);
}

// An empty frame: the window shows the cleared back buffer.
void StandInRenderGameFrame(int32_t) {
  if (!D3DInterface::Exists()) return;
  // A frame that cannot begin is skipped whole, so BeginScene and EndScene stay paired.
  if (!D3DInterface::BeginFrame(g_ShellGame.m_nTick)) return;
  D3DInterface::BeginScene(1);
  DrawInterfaceFrame();
  D3DInterface::EndScene(1);
}

void StandInShutdownSound() { ShutdownGameSound(); }

// The first screen of the front end runs its scene behind the menu, so the
// session ticks from here on.
void StandInStartFrontEnd(int32_t reloadOnly) {
  if (!reloadOnly) g_ShellGame.m_bMenuScene = 1;
}

int StandInUnknownLine(const char*) { return 0; }
void StandInConsoleOutput(const char16_t*) {}
void NoOpScreen(int32_t, int32_t, int32_t, int32_t) {}
void NoOpName(const char*) {}
int32_t ReturnOneName(const char*) { return 1; }
void NoOpInterface(int32_t, int32_t) {}

}  // namespace

// Every entry must be assigned here: the struct gives its pointers no initial values, so a new one
// left out stays null at start-up and crashes when called. Calling this again also discards
// whatever the subsystems installed.
void ResetShellServices() {
  g_ShellGame = ShellGameState();
  ShellServices& s = g_ShellServices;
  s.initSound = StandInSound;
  s.soundFrameUpdate = NoOp;
  s.shutdownSoundLists = StandInShutdownSound;
  s.gameInit = NoOp;
  s.gameStep = StandInGameStep;
  s.gameIsPaused = StandInIsPaused;
  s.gameIsPausedWithoutStep = StandInIsPausedWithoutStep;
  s.gameRequestSingleStep = StandInRequestSingleStep;
  s.gameTickHousekeeping = NoOp;
  s.freeGameData = NoOp;
  s.gameControlFrameUpdate = NoOp;
  s.setWorldsGraphicsActive = NoOpInt;
  s.netSessionProcessMessages = NetSessionProcessMessages;
  s.netPacketReplayTick = NoOp;
  s.netConfirmedTick = ReturnZeroU;
  s.netTickLead = DefaultTickLead;
  s.netSessionPaused = ReturnZero;
  s.enumerateDisplayModes = ReturnOne;
  s.chooseDisplayMode = StandInChooseDisplayMode;
  s.createGameDevice = StandInCreateGameDevice;
  s.initGameView = StandInInitGameView;
  s.shutdownGameView = StandInShutdownGameView;
  s.gameViewCheckDevice = StandInCheckDevice;
  s.isDisplayModeAvailable = [](int32_t w, int32_t h, int32_t) -> int32_t { return w > 0 && h > 0; };
  // Calls the default functions directly, so replacing shutdownGameView or createGameDevice in the
  // table does not change this entry. Keep is 0, so the settings are destroyed and built again
  // with the device; the managers are not created here.
  s.recreateGameDevice = [](HWND window, int32_t w, int32_t h, int32_t f) -> int32_t {
    StandInShutdownGameView(0);
    return StandInCreateGameDevice(window, w, h, f);
  };
  s.storeDisplayMode = NoOp;
  s.showResizePicture = NoOpName;
  s.setObjectVisualsActive = NoOpInt;
  s.setViewInputReleased = NoOpInt;
  s.cameraTick = NoOp;
  s.cameraUpdateFrame = NoOp;
  s.renderGameFrame = StandInRenderGameFrame;
  s.cameraApplySecondViewOffset = NoOp;
  s.captureTick = NoOp;
  s.captureEndTick = NoOp;
  s.isVideoCaptureActive = ReturnZero;
  s.cameraTrackHoldsGame = ReturnZero;
  s.cameraTrackKeepsAllTicks = ReturnZero;
  s.initDirectInput = NoOpSize;
  s.pollInput = NoOpInt;
  s.acquireInput = ReturnOneInt;
  s.shutdownInput = NoOp;
  s.resetInputArea = NoOpSize;
  s.closeInterfaceWindows = NoOpInt;
  s.windowManagerFrame = NoOpInt;
  s.initInterface = NoOpInterface;
  s.installImeWindowHook = NoOpWindow;
  s.inputMouseX = ReturnZero;
  s.inputMouseY = ReturnZero;
  s.ingameControlInput = NoOp;
  s.ingameInterfaceFrame = NoOp;
  s.closeIngameInterface = NoOpInt;
  s.rebuildIngameInterface = NoOpInt;
  s.ingameConsoleOutput = StandInConsoleOutput;
  s.ingameConsoleUnknownLine = StandInUnknownLine;
  s.creditFastForwardTime = NoOpInt;
  s.ingameHoldsGame = ReturnZero;
  s.benchmarkStartup = ReturnOneName;
  s.closeCurrentScreen = NoOpInt;
  s.openScreen = NoOpScreen;
  s.applyProfileGamma = NoOp;
  s.showBenchmarkResults = NoOp;
  s.startFrontEnd = StandInStartFrontEnd;
  s.loadWinSock = ReturnOneName;
  s.unloadWinSock = NoOp;
  s.closeOnlineClient = NoOp;
  s.lobbyClientPeriodic = NoOp;
}

namespace {
struct ShellServicesAtStartup {
  ShellServicesAtStartup() { ResetShellServices(); }
};
// Priority 150 runs this before static constructors without a priority, so those can already
// replace entries. Both globals are initialised without run-time code; a constructor that had to
// run later would wipe the filled table.
__attribute__((init_priority(150))) ShellServicesAtStartup g_shellServicesAtStartup;
}  // namespace
