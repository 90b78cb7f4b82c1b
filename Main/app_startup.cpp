#include "Main/app_startup.h"

#include <cctype>
#include <cstring>

#include "Core/Sound/sound_capture.h"
#include "Main/dev_commands.h"
#include "Main/main_loop.h"
#include "Main/main_window.h"
#include "Main/shell_services.h"
#include "frontend/chat_log.h"
#include "frontend/intro.h"
#include "engine/3dCore/particles/particle_effect.h"
#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Material/Material.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/console.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "engine/Misc/registry.h"
#include "engine/Misc/timer.h"
#include "platform/system/file_system.h"
#include "platform/system/message_box.h"
#include "platform/system/quit_signals.h"
#include "platform/system/sys_info.h"
#include "platform/window/window.h"

HWND g_MainWindow = nullptr;
RECT g_DesktopRect = {};
int32_t g_DisplayWidth = 0, g_DisplayHeight = 0, g_DisplayFullScreen = 0;
int32_t g_FileSystemStarted = 0;

const char* const kProgramFileName = "Zendar4410.exe";
const char* const kProductName = "Zendar4410";
const char* const kApplicationGuid = "5c3a9e21-7d44-4b8f-9a61-2e0f4d7b8c13";
const char* const kIndexedExtensions = "wd;lnd;zco;par;sav;rpl;usr";
const char* const kInstallationText = "Game isn't properly installed.\nPlease reinstall program.";

namespace {

const char* const kInstallationTable[] = {"WDFiles\\Update1.wd", "WDFiles\\Update2.wd", "WDFiles\\Update3.wd", ""};
const char* const kSplashPicture = "Interface\\GameSplashScreen.bmp";
const int kModNameMax = 255;

CString g_OpenAtExit;

bool StartupSwitch(const char* commandLine, const char* name) { return StrStrNoCase(commandLine, name) != nullptr; }

// Set when start-up has shown the user why it failed.
bool g_StartupErrorShown = false;

// Adds a mod archive; the first fault (no name, a name that leaves the Mods
// folder, an archive missing from the data folder) is described in *context.
void AddModFolder(const char* name, void* context) {
  CString* problem = static_cast<CString*>(context);
  const bool first = problem->IsEmpty();
  if (!*name) {
    if (first) *problem = "The -addmod switch needs the name of a mod archive in the data folder's Mods folder.";
    return;
  }
  if (!CFileManager::IsSafeOutputName(name)) {
    if (first) *problem = CString("The mod name \"") + name + "\" is not a name inside the data folder's Mods folder.";
    return;
  }
  CString relative("Mods\\");
  relative += name;
  CString full = CFileManager::GetDataPath();
  full += relative.c_str();
  sys::FileInfo info;
  if ((!sys::GetFileInfo(full.c_str(), &info) || info.isFolder) && first) {
    *problem = CString("The mod archive \"") + relative + "\" is not in the data folder \"" +
               CFileManager::GetDataPath() + "\".";
  }
  CFileManager::AddPath(CFileManager::GetDataPath().c_str(), relative.c_str());
}

// The English texts of the start-up errors, for when no language table could
// be read: a raw translation key means nothing to the user.
struct BuiltInText {
  const char* key;
  const char* text;
};
const BuiltInText kBuiltInTexts[] = {
    {"translateMainWndTitle", "Zendar4410"},
    {"translateErrorInitializeProcessorSSE", "This processor lacks the SSE instructions the game needs."},
    {"translateErrorInitializeD3D2", "The graphics could not be started: no display, display mode or device is usable."},
};

CString StartupText(const char* key) {
  CWString translated;
  if (key && *key && TranslateKey(translated, key)) return translated.ToNarrow();
  for (const BuiltInText& entry : kBuiltInTexts)
    if (key && !strcmp(entry.key, key)) return CString(entry.text);
  return CString("The program could not start.");
}

}  // namespace

void ShowStartupFailure(const char* text) {
  g_ShellServices.shutdownGameView(0);
  DestroyMainWindow();
  g_StartupErrorShown = true;
  SysMessageBox(text, kProductName, SYS_MB_OK | SYS_MB_ICONERROR);
}

bool StartupFailureShown() { return g_StartupErrorShown; }

void SetOpenAtExit(const char* text) { g_OpenAtExit = text ? text : ""; }
const CString& GetOpenAtExit() { return g_OpenAtExit; }

void ParseCommandLine(const char* commandLine) {
  ErrorLogEnabled = 0;
  ErrorBoxEnabled = 0;
  if (commandLine) {
    if (StartupSwitch(commandLine, "-enablelog")) ErrorLogEnabled = 1;
    if (StartupSwitch(commandLine, "-safemode")) DisableIntro();
    if (StartupSwitch(commandLine, "-enableerror")) ErrorBoxEnabled = 1;
    if (StartupSwitch(commandLine, "-cpu_UseOneProcessor")) UseOneProcessor();
    if (StartupSwitch(commandLine, "-cpu_UsePerformanceCounter")) UsePerformanceCounter();
    if (StartupSwitch(commandLine, "-cpu_UseRDTSC")) UseTimeStampCounter();
    if (StartupSwitch(commandLine, "-cpu_UseTickCount")) UseTickCount();
    if (StartupSwitch(commandLine, "-disableNoPreShader")) g_NoPreShader = 0;
  }
  if (g_TimeUnitsPerMs == 0) CalibrateTimer();
}

void ForEachModName(const char* commandLine, void (*add)(const char* name, void* context), void* context) {
  if (!commandLine) return;
  const char* at = commandLine;
  while ((at = StrStrNoCase(at, "-addmod")) != nullptr) {
    at += 7;
    while (*at && isspace(static_cast<unsigned char>(*at))) ++at;
    char name[kModNameMax + 1];
    int n = 0;
    while (at[n] && !isspace(static_cast<unsigned char>(at[n])) && n < kModNameMax) {
      name[n] = at[n];
      ++n;
    }
    name[n] = 0;
    add(name, context);  // empty for a switch without a name
    // A longer name is cut; the search goes on after the whole word.
    while (*at && !isspace(static_cast<unsigned char>(*at))) ++at;
  }
}

int CheckInstallation(CString* missing) {
  if (CFileManager::GetFileTime("%s", "Parameters\\Zendar4410.par") == 0) return 0;
  for (const char* entry : kInstallationTable) {
    if (!*entry) continue;
    if (CFileManager::GetFileTime("%s", entry) == 0) {
      *missing = entry;
      return 0;
    }
  }
  return 1;
}

int InitFileSystem(const char* commandLine) {
  if (g_FileSystemStarted) return 1;
  g_FileSystemStarted = 1;
  CFileManager::Init(kProgramFileName, kProductName, kApplicationGuid, nullptr, nullptr, kIndexedExtensions);
  CString modProblem;
  ForEachModName(commandLine, AddModFolder, &modProblem);
  InstallGameFileProvider();
  if (!modProblem.IsEmpty()) {
    ShowStartupFailure(modProblem.c_str());
    return 0;
  }
  CString missing;
  if (CheckInstallation(&missing)) {
    g_ShellServices.gameInit();
    return 1;
  }
  g_ShellServices.shutdownGameView(0);
  DestroyMainWindow();
  CString text(kInstallationText);
  if (missing.GetLength() > 0) {
    text += "\n(";
    text += missing.c_str();
    text += ")";
  }
  g_StartupErrorShown = true;
  SysMessageBox(text.c_str(), "Error", SYS_MB_OK | SYS_MB_ICONERROR);
  return 0;
}

void ShowStartupError(const char* key) {
  if (!g_FileSystemStarted) {
    CFileManager::Init(kProgramFileName, kProductName, kApplicationGuid, nullptr, nullptr, nullptr);
    LoadLanguage();
  }
  DestroyMainWindow();
  CString caption = StartupText("translateMainWndTitle");
  CString text = StartupText(key);
  // Why the display could not be used, as the system tells it.
  if (Window_VideoError()[0]) {
    text += "\n(";
    text += Window_VideoError();
    text += ")";
  }
  g_StartupErrorShown = true;
  SysMessageBox(text.c_str(), caption.c_str(), SYS_MB_OK | SYS_MB_ICONERROR);
}

namespace {

void ShellConsoleOutput(const char16_t* text) { g_ShellServices.ingameConsoleOutput(text); }
int ShellConsoleUnknownLine(const char* line) { return g_ShellServices.ingameConsoleUnknownLine(line); }

// The output folder (logs, screenshots, saves) must take files: a run that
// cannot keep what it writes ends here with a message.
int CheckOutputFolder() {
  CString output = CFileManager::GetOutputDir();
  if (output.IsEmpty() || sys::FolderWritable(output.c_str())) return 1;
  CString text("The output folder \"");
  text += output.c_str();
  text += "\" cannot be written.";
  ShowStartupFailure(text.c_str());
  return 0;
}

int StartupFailed(const char* key) {
  ShowStartupError(key);
  return 0;
}

// A whole decimal number in [low, high] from *at up to the stop character
// (0: the end of the word); *at moves past it.
bool ReadSwitchNumber(const char** at, char stop, long low, long high, int32_t* value) {
  const char* p = *at;
  long v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 9) v = v * 10 + (*p++ - '0'), ++digits;
  const bool ended = stop ? *p == stop : (!*p || isspace(static_cast<unsigned char>(*p)));
  if (!digits || !ended || v < low || v > high) return false;
  *value = static_cast<int32_t>(v);
  *at = stop ? p + 1 : p;
  return true;
}

// The display mode "-renderer W,H,F" asks for: 0 without the switch (or
// under -safemode, which sets its own), 1 with a mode, -1 after a message
// for a value that is no mode.
int RendererSwitch(const char* commandLine, int32_t* width, int32_t* height, int32_t* fullScreen) {
  const char* at = commandLine ? StrStrNoCase(commandLine, "-renderer") : nullptr;
  if (!at || StartupSwitch(commandLine, "-safemode")) return 0;
  const char* value = at[9] ? at + 10 : at + 9;
  const char* p = value;
  if (ReadSwitchNumber(&p, ',', 1, 16384, width) && ReadSwitchNumber(&p, ',', 1, 16384, height) &&
      ReadSwitchNumber(&p, 0, 0, 1, fullScreen))
    return 1;
  const char* end = value;
  while (*end && !isspace(static_cast<unsigned char>(*end))) ++end;
  CString text("The -renderer switch needs WIDTH,HEIGHT,FULLSCREEN (sides 1 to 16384, full screen 0 or 1), not \"");
  text += CString(value, static_cast<int>(end - value));
  text += "\".";
  ShowStartupFailure(text.c_str());
  return -1;
}

}  // namespace

int AppStartup(const char* commandLine) {
  g_DesktopRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (!g_CpuFeatures.sseUsable) return StartupFailed("translateErrorInitializeProcessorSSE");
  ParseCommandLine(commandLine);
  if (!g_ShellServices.enumerateDisplayModes()) return StartupFailed("translateErrorInitializeD3D2");
  int32_t askedWidth = 0, askedHeight = 0, askedFullScreen = 0;
  const int renderer = RendererSwitch(commandLine, &askedWidth, &askedHeight, &askedFullScreen);
  if (renderer < 0) return 0;
  if (!g_ShellServices.chooseDisplayMode(commandLine, &g_DisplayWidth, &g_DisplayHeight, &g_DisplayFullScreen))
    return StartupFailed("translateErrorInitializeD3D2");
  // An asked size the display cannot give is not replaced by another (a
  // window of the whole desktop's size may still become full screen).
  if (renderer > 0 && (g_DisplayWidth != askedWidth || g_DisplayHeight != askedHeight)) {
    CString text;
    text.Format("The display mode %d x %d %s of -renderer is not available on this display.", askedWidth, askedHeight,
                askedFullScreen ? "full screen" : "in a window");
    ShowStartupFailure(text.c_str());
    return 0;
  }
  if (!g_ShellServices.benchmarkStartup(commandLine)) return 0;
  if (!CreateMainWindow(g_DisplayWidth, g_DisplayHeight, g_DisplayFullScreen))
    return StartupFailed("translateErrorInitializeD3D2");
  g_ShellServices.initDirectInput(g_DisplayWidth, g_DisplayHeight, g_DisplayFullScreen);
  // The device object makes, resets and destroys these with its managers.
  MaterialInstallDeviceServices();
  RendererInstallDeviceServices();
  c_OBJECT_MANAGER::InstallDeviceServices();
  LevelInstallDeviceServices();
  ParticleRendererInstallServices();
  AtmosphereInstallHooks();  // atmosphere, sky, water shader and wave textures
  if (!g_ShellServices.createGameDevice(g_MainWindow, g_DisplayWidth, g_DisplayHeight, g_DisplayFullScreen))
    return StartupFailed("translateErrorInitializeD3D2");
  g_ShellServices.loadWinSock("ws2_32.dll");
  if (!InitFileSystem(commandLine)) return 0;
  if (!CheckOutputFolder()) return 0;
  PaintSplash(kSplashPicture);
  SetWindowTextA(g_MainWindow, StartupText("translateMainWndTitle").c_str());
  g_Console.SetCallbacks(ShellConsoleOutput, ShellConsoleUnknownLine);
  g_Console.Execute("@autoexecEx.con", false, true);
  g_Console.Execute("@autoexec.con", false, true);
  g_ShellServices.initGameView(g_MainWindow);
  g_ShellServices.initSound(g_MainWindow);
  if (D3DInterface::Exists())
    g_ShellServices.initInterface(D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight());
  g_ShellServices.startFrontEnd(0);
  return 1;
}

void AppShutdown() {
  g_ShellServices.closeCurrentScreen(0);
  g_ShellServices.closeOnlineClient();
  g_ShellServices.closeIngameInterface(0);
  g_ShellServices.closeInterfaceWindows(0);
  g_ShellServices.shutdownInput();
  ChatLogClearHistory();  // the chat lines still waiting reach their file
  g_ShellServices.freeGameData();
  g_ShellServices.shutdownSoundLists();
  g_ShellServices.shutdownGameView(0);
  // The effect cache's own references; effects still shown keep theirs.
  ParticleEffectReleaseAll();
  RemoveFileProvider();
  g_ShellServices.unloadWinSock();
  DestroyMainWindow();
  g_ShellServices.showBenchmarkResults();
}

int ZendarMain(const char* commandLine) {
  KeepSystemAwake(0x80000003u);
  SysInstallQuitSignals();
  if (!AppStartup(commandLine)) {
    AppShutdown();
    // A failure the user was told about must not look like success; a
    // cancelled benchmark configuration is not a failure.
    return g_StartupErrorShown ? 1 : 0;
  }
  MainLoop();
  AppShutdown();
  // The update pages may ask for an address to be opened once the game has
  // closed; only web addresses are handed to the desktop's opener.
  if (!g_OpenAtExit.IsEmpty() && !SysOpenUrl(g_OpenAtExit.c_str()))
    LogWarning("Not opening \"%s\": only http and https addresses are opened", g_OpenAtExit.c_str());
  return 0;
}

namespace {

void QuitCommand() { RequestQuit(); }
// A numbered screenshot of the next drawn frame, as the Print Screen key takes.
void ScreenshotCommand() {
  if (D3DInterface::Exists()) D3DInterface::RequestScreenshot(nullptr);
}

}  // namespace

void RegisterShellConsoleItems() {
  CConsoleItemDesc().BuildCmdVoidVoid("quit", QuitCommand).SetHelp("Ends the program.").Register();
  CConsoleItemDesc()
      .BuildCmdVoidVoid("screenshot", ScreenshotCommand)
      .SetHelp("Writes the next frame as SCREEN_N.BMP (or .JPG) into the output folder.")
      .Register();
  CConsoleItemDesc()
      .BuildVarInt("minDrawRate", &g_MinDrawRate)
      .SetRange(CConsoleArg(int32_t(1)), CConsoleArg(int32_t(50)))
      .Register();
  // The sound capture's switch and format are read when the sound starts,
  // after autoexec.con: its items exist before that file runs.
  RegisterSoundCaptureConsoleItems();
  RegisterShellDevItems();
  RegisterDevCommands();
}
