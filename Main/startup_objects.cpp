#include "Main/startup_objects.h"

#include <cstdlib>

#include "Main/app_startup.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "engine/Misc/crash_report.h"
#include "engine/Misc/registry.h"
#include "game/objects/object_factory.h"
#include "game/script/script_module.h"
#include "platform/system/instance_lock.h"

void StartupEngineObjects() {
  RegisterEngineConsoleItems();
  D3DFontManager::InstallServices();
  UserInterface::InstallServices();
}

void StartupSingleInstance() {
  if (SysAcquireInstanceLock("Zendar4410")) return;
  exit(0);
}

void StartupInstallationGuard() { CheckDataPathInstalled(kInstallationText, "Error"); }

void StartupCrashHandler() {
  CExceptionManager::Install(nullptr);
  atexit(CExceptionManager::Close);
}

void StartupShellConsoleItems() { RegisterShellConsoleItems(); }

void StartupObjectFactory() {
  InstallObjectFactory();
  RegisterScriptModuleClass();
}
