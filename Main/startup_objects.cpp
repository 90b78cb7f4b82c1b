#include "Main/startup_objects.h"

#include <cstdlib>
#include <string>

#include "Main/app_startup.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Font/UserInterface.h"
#include "engine/3dCore/Terrain/terrain_bake.h"
#include "engine/3dCore/particles/particle_settings.h"
#include "engine/Misc/crash_report.h"
#include "engine/Misc/registry.h"
#include "game/objects/object_factory.h"
#include "platform/window/window.h"
#include "game/script/script_module.h"
#include "platform/settings/settings.h"
#include "platform/system/instance_lock.h"
#include "platform/system/message_box.h"

void StartupEngineObjects() {
  RegisterEngineConsoleItems({&g_TerrainBakeOff, &g_ParticlesDrawEnabled, &ParticlesEnabled, ParticlesSetAutoThrottle,
                              ParticlesSetBudget, ParticlesSetBudgetLow, ParticlesSetBudgetMedium,
                              ParticlesSetBudgetHigh});
  D3DFontManager::InstallServices();
  UserInterface::InstallServices();
}

// The settings files are checked first: the lock file lives beside the user
// file. Either fault ends the program with a message and exit code 1; a
// second copy that left silently with 0 looked like a run that had worked.
void StartupSingleInstance() {
  std::string problem;
  if (!SettingsFilesUsable(&problem)) {
    problem = "Cannot start: " + problem + ".";
    SysMessageBox(problem.c_str(), kProductName, SYS_MB_OK | SYS_MB_ICONERROR);
    exit(1);
  }
  const char* lockPath = "";
  SysInstanceLockResult lock = SysAcquireInstanceLock("Zendar4410", &lockPath);
  if (lock == SYS_INSTANCE_LOCK_TAKEN) return;
  std::string text = lock == SYS_INSTANCE_LOCK_HELD
                         ? std::string("Zendar4410 is already running (it holds \"") + lockPath + "\")."
                         : std::string("Cannot start: the lock file \"") + lockPath + "\" cannot be made.";
  SysMessageBox(text.c_str(), kProductName, SYS_MB_OK | SYS_MB_ICONERROR);
  exit(1);
}

void StartupInstallationGuard() { CheckDataPathInstalled(kInstallationText, "Error"); }

void StartupCrashHandler() {
  // A crash puts the display's gamma ramp back before the process ends.
  CExceptionManager::Install([](uint32_t) { Window_RestoreGamma(); });
  atexit(CExceptionManager::Close);
}

void StartupShellConsoleItems() { RegisterShellConsoleItems(); }

void StartupObjectFactory() {
  InstallObjectFactory();
  RegisterScriptModuleClass();
}
