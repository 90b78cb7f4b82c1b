// One running copy per user settings folder: a lock file held for the whole
// run ("<name>.lock" beside the user settings file).
#pragma once

// The folder of the user settings file ($Z4410_USER_SETTINGS's folder, else
// $XDG_CONFIG_HOME/Zendar4410, else ~/.config/Zendar4410).
const char* SysUserSettingsFolder();

// Takes the lock; false when another process holds it or it cannot be made.
bool SysAcquireInstanceLock(const char* name);
// Gives it up (also at process end).
void SysReleaseInstanceLock();
