/*
 * Asks the system directly for random bytes and for the space left on a drive, and reports failure
 * as a false result.
 */
#include "platform/system/host_services.h"

#include <sys/random.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/system/file_system.h"

namespace sys {

bool NewRandomId(uint8_t out[16]) {
  size_t got = 0;
  while (got < 16) {
    // getrandom may deliver fewer bytes than asked, so each pass continues at got until 16 are
    // filled.
    ssize_t n = getrandom(out + got, 16 - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool FreeBytesAt(const char* folder, uint64_t* bytes) {
  struct statvfs info;
  std::string path = HostPath(folder);
  if (statvfs(path.c_str(), &info) != 0) return false;
  *bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
  return true;
}

}  // namespace sys
