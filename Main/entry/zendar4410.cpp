// The program's entry: the answer to --help before anything else, the
// shell's start-up objects in their fixed order after the engine's (110
// processor record, 115 settings keys, 120 console), then the command line
// joined back into one text for the start-up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Main/app_startup.h"
#include "Main/interface_wiring.h"
#include "Main/view_wiring.h"
#include "Main/net_wiring.h"
#include "Main/session_wiring.h"
#include "Main/startup_objects.h"
#include "platform/system/sys_info.h"
#include "platform/window/window.h"

namespace {

// A pointer to a string literal is initialised at compile time, so the text is ready for
// HelpObject, which runs ahead of ordinary dynamic initialisation.
const char* const kUsage =
    "usage: zendar4410 [switches]\n"
    "Runs the game on the data tree named by the settings (FileSystem\\DataPath).\n"
    "  -renderer W,H,F        display mode: width, height, 1 for full screen\n"
    "  -safemode              640 x 480 in a window with low settings, no intro\n"
    "  -addmod NAME           also reads the archive Mods\\NAME of the data folder\n"
    "  -benchmarkscript PATH  plays the benchmark script (Scripts\\Campaigns\\Benchmark\\...)\n"
    "  -benchmarkmode W H F LEVEL MSAA   the benchmark's display mode and detail\n"
    "  -benchmarknoresults    no results after the benchmark\n"
    "  -enablelog             keeps the debug log <computer>.debug.log in the output folder\n"
    "  -enableerror           asks what to do on each error report\n"
    "  -cpu_UseOneProcessor, -cpu_UseRDTSC, -cpu_UseTickCount, -cpu_UsePerformanceCounter\n"
    "                         processor binding and time source\n"
    "  --help                 this text\n"
    "Settings files: $Z4410_USER_SETTINGS (else $XDG_CONFIG_HOME/Zendar4410/settings.ini)\n"
    "and $Z4410_MACHINE_SETTINGS (else settings.ini beside the program).\n"
    "SIGINT and SIGTERM end the program as the console's \"quit\" does.\n";

// Answers --help before any start-up object makes a file or folder.
struct HelpObject {
  // Runs during static initialisation, before main has received argv, so the arguments come from
  // SysProgramArguments. Without --help or -h among them the constructor does nothing and start-up
  // goes on.
  HelpObject() {
    for (const std::string& argument : SysProgramArguments()) {
      if (argument != "--help" && argument != "-h") continue;
      std::fputs(kUsage, stdout);
      std::fflush(stdout);
      // Ends the process inside static initialisation: main is not entered, and the objects with
      // higher priority numbers below are not constructed.
      std::exit(0);
    }
  }
};

struct SingleInstanceObject {
  SingleInstanceObject() { StartupSingleInstance(); }
};
struct InstallationGuardObject {
  InstallationGuardObject() { StartupInstallationGuard(); }
};
struct CrashHandlerObject {
  CrashHandlerObject() { StartupCrashHandler(); }
};
struct EngineObjectsObject {
  EngineObjectsObject() { StartupEngineObjects(); }
};
struct ShellConsoleItemsObject {
  ShellConsoleItemsObject() { StartupShellConsoleItems(); }
};
struct ObjectFactoryObject {
  ObjectFactoryObject() { StartupObjectFactory(); }
};

// A lower init_priority number is constructed earlier, across source files too, where plain C++
// gives no order. 105 puts the help before the engine's 110, while 125 and up follow its console
// at 120. Changing a number moves that step relative to the engine's objects.
__attribute__((init_priority(105))) HelpObject g_helpObject;
__attribute__((init_priority(125))) SingleInstanceObject g_singleInstanceObject;
__attribute__((init_priority(135))) InstallationGuardObject g_installationGuardObject;
__attribute__((init_priority(140))) CrashHandlerObject g_crashHandlerObject;
__attribute__((init_priority(190))) EngineObjectsObject g_engineObjectsObject;
__attribute__((init_priority(200))) ShellConsoleItemsObject g_shellConsoleItemsObject;
__attribute__((init_priority(210))) ObjectFactoryObject g_objectFactoryObject;

}  // namespace

int main(int argc, char** argv) {
  SysKeepFreedMemory();
  std::string commandLine;
  // Starts at 1 to leave out the program name and puts one space between arguments: -safemode and
  // -enablelog become "-safemode -enablelog". With no arguments the text stays empty.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  Window_RequireVisibleDisplay(true);
  InstallSessionShellServices();
  InstallInterfaceShellServices();
  InstallNetShellServices();
  InstallGameViewShellServices();
  // ZendarMain gets a pointer into commandLine, which stays valid until main returns. The four
  // sets of services go in before the call, so start-up finds them in place.
  return ZendarMain(commandLine.c_str());
}
