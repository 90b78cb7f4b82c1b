// Program entry, the start-up sequence, the file-system start with its
// installation check, and shutdown.
#pragma once

#include <cstdint>

#include "engine/Misc/cstring.h"
#include "platform/window/win_types.h"

extern HWND g_MainWindow;
extern RECT g_DesktopRect;
extern int32_t g_DisplayWidth, g_DisplayHeight, g_DisplayFullScreen;
extern int32_t g_FileSystemStarted;

// The application's identity given to the file index.
extern const char* const kProgramFileName;
extern const char* const kProductName;
extern const char* const kApplicationGuid;
extern const char* const kIndexedExtensions;
extern const char* const kInstallationText;

// The whole program: start-up, loop, shutdown. The exit code is 0, or 1
// when start-up failed with a message.
int ZendarMain(const char* commandLine);
int AppStartup(const char* commandLine);
void AppShutdown();
void ParseCommandLine(const char* commandLine);
int InitFileSystem(const char* commandLine);
int CheckInstallation(CString* missing);
void ShowStartupError(const char* key);
// A start-up failure that has no translation key: the window goes first, as
// for every start-up error box, and the exit code becomes 1.
void ShowStartupFailure(const char* text);
bool StartupFailureShown();

// The mod names of "-addmod" switches, in command-line order.
void ForEachModName(const char* commandLine, void (*add)(const char* name, void* context), void* context);

// What the program opens after it has closed (QuitAndOpen).
void SetOpenAtExit(const char* text);
const CString& GetOpenAtExit();

// The console's "quit" command, for start-up objects of the shell.
void RegisterShellConsoleItems();
