// The shell's start-up objects, built right after the engine's (processor
// record, root settings keys, console) and before every other static object:
// the single-instance lock, the installation guard and the crash report.
// The program's entry file builds them; tests call the steps directly.
#pragma once

// The 3D engine's start-up objects: its console items, and the font and
// console-text entries of the device object's service table.
void StartupEngineObjects();
// Exits with code 0 at once when another copy holds the lock.
void StartupSingleInstance();
// Exits with a message and code 1 when FileSystem\DataPath is missing.
void StartupInstallationGuard();
void StartupCrashHandler();
// The shell's console items, after the start-up objects.
void StartupShellConsoleItems();
// The game's object factory list (objects created by class ID, also for the
// object streams) with the classes built so far, compiled script modules among them.
void StartupObjectFactory();
