// The program's entry: the shell's start-up objects in their fixed order
// after the engine's (110 processor record, 115 settings keys, 120 console),
// then the command line joined back into one text for the start-up.
#include <string>

#include "Main/app_startup.h"
#include "Main/interface_wiring.h"
#include "Main/level_view.h"
#include "Main/session_wiring.h"
#include "Main/startup_objects.h"
#include "platform/system/sys_info.h"

namespace {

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
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  InstallSessionShellServices();
  InstallInterfaceShellServices();
  InstallLevelView();
  return ZendarMain(commandLine.c_str());
}
