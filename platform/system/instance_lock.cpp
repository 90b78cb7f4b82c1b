/*
 * Picks the settings folder from the environment and holds an exclusive flock on a file in it, so
 * that a second process with the same folder and name is refused. The open descriptor is the lock:
 * it stays in a file-wide variable from a successful acquire until release, and closing it gives
 * the lock up.
 */
#include "platform/system/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/system/file_system.h"

namespace {
int g_instanceLockFd = -1;
}  // namespace

const char* SysUserSettingsFolder() {
  // Built on first use: the start-up objects ask before this file's own
  // static objects would be initialised.
  static std::string g_userSettingsFolder;
  const char* file = getenv("Z4410_USER_SETTINGS");
  if (file && *file) {
    std::string path(file);
    size_t slash = path.rfind('/');
    // /a/user.cfg gives /a, /user.cfg gives / and a bare user.cfg gives the current folder.
    g_userSettingsFolder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  } else {
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (config && *config) g_userSettingsFolder = std::string(config) + "/Zendar4410";
    else g_userSettingsFolder = std::string(home && *home ? home : ".") + "/.config/Zendar4410";
  }
  return g_userSettingsFolder.c_str();
}

SysInstanceLockResult SysAcquireInstanceLock(const char* name, const char** path) {
  static std::string g_lockPath;
  if (path) *path = g_lockPath.c_str();
  if (g_instanceLockFd >= 0) return SYS_INSTANCE_LOCK_TAKEN;
  std::string folder = SysUserSettingsFolder();
  sys::MakePathFolders((folder + "/").c_str());
  g_lockPath = folder + "/" + name + ".lock";
  if (path) *path = g_lockPath.c_str();
  // O_CLOEXEC keeps programs started from this one from inheriting the descriptor and holding the
  // lock after it ends.
  int fd = open(g_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return SYS_INSTANCE_LOCK_FAILED;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close, which may overwrite it; EWOULDBLOCK means that the lock is held
    // elsewhere.
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? SYS_INSTANCE_LOCK_HELD : SYS_INSTANCE_LOCK_FAILED;
  }
  g_instanceLockFd = fd;
  return SYS_INSTANCE_LOCK_TAKEN;
}

void SysReleaseInstanceLock() {
  if (g_instanceLockFd < 0) return;
  close(g_instanceLockFd);
  g_instanceLockFd = -1;
}
