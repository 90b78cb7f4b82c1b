// One running copy per user settings folder: a lock file held for the whole
// run ("<name>.lock" beside the user settings file).
#pragma once

// The folder of the user settings file ($Z4410_USER_SETTINGS's folder, else
// $XDG_CONFIG_HOME/Zendar4410, else ~/.config/Zendar4410).
const char* SysUserSettingsFolder();

enum SysInstanceLockResult {
  SYS_INSTANCE_LOCK_TAKEN = 0,
  SYS_INSTANCE_LOCK_HELD = 1,    // another process holds it
  SYS_INSTANCE_LOCK_FAILED = 2,  // the lock file cannot be made
};

// Takes the lock. The lock file's path goes to path when given.
SysInstanceLockResult SysAcquireInstanceLock(const char* name, const char** path = nullptr);
// Gives it up (also at process end).
void SysReleaseInstanceLock();
