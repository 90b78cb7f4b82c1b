/*
 * Wraps system and C library calls for the host name, processor binding, sleeping, local time,
 * heap tuning, page advice and web addresses. Most calls stand alone, but SysOpenUrl starts a
 * program only after SysIsOpenableUrl accepts the text. SysKeepFreedMemory sets thresholds that
 * let freed memory pile up, and SysReleaseFreedMemory hands that memory back on request.
 */
#include "platform/system/sys_info.h"

#include <SDL.h>
#include <malloc.h>
#include <sched.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

bool SysGetComputerName(char* buffer, uint32_t* size) {
  if (!size) return false;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  size_t length = strcspn(host, ".");
  if (length > SYS_MAX_COMPUTER_NAME) length = SYS_MAX_COMPUTER_NAME;
  // A null buffer works as a size query: the host render.lan has the name length 6, so *size
  // becomes 7.
  if (!buffer || *size < length + 1) {
    *size = uint32_t(length + 1);
    return false;
  }
  memcpy(buffer, host, length);
  buffer[length] = 0;
  *size = uint32_t(length);
  return true;
}

void SysDebugOutput(const char* text) {
  if (!text) return;
  fputs(text, stderr);
  fflush(stderr);
}

bool SysGetProcessAffinityMask(uint64_t* mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i)
    if (CPU_ISSET(i, &set)) m |= uint64_t(1) << i;
  *mask = m;
  // A process bound only to processors from 64 up gives an empty mask, which counts as unknown.
  return m != 0;
}

bool SysSetThreadAffinityMask(uint64_t mask) {
  if (!mask) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64; ++i)
    if (mask & (uint64_t(1) << i)) CPU_SET(i, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

void SysYield() { sched_yield(); }

void SysSleepMs(uint32_t milliseconds) {
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left into ts, so the next pass sleeps only for the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

bool SysLocalTimeOffset(int64_t utcSeconds, int32_t* offsetSeconds) {
  // localtime_r is not required to read the time zone setting itself, so tzset comes first.
  tzset();
  time_t t = time_t(utcSeconds);
  tm local;
  if (!localtime_r(&t, &local)) return false;
  *offsetSeconds = int32_t(local.tm_gmtoff);
  return true;
}

void SysKeepAwake() {
  // SDL keeps the display awake while its video runs unless told otherwise.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_DisableScreenSaver();
}

void SysKeepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

void SysReleaseFreedMemory() { malloc_trim(0); }

void SysReleasePages(void* start, size_t bytes) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so data sharing an edge page with the block is not
  // wiped. With 4096-byte pages, start 5000 and 10000 bytes give the range 8192 to 12288.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
  // A block without a whole page can put to below from, and the unsigned difference would then be
  // a huge length.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void SysPrefaultPages(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

bool SysIsOpenableUrl(const char* url) {
  if (!url) return false;
  size_t skip;
  if (strncasecmp(url, "http://", 7) == 0) skip = 7;
  else if (strncasecmp(url, "https://", 8) == 0) skip = 8;
  else return false;
  if (url[skip] == 0) return false;
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8, pass instead of
  // comparing as negative.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

bool SysOpenUrl(const char* url) {
  if (!SysIsOpenableUrl(url)) return false;
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(url), nullptr};
  extern char** environ;
  pid_t pid;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
  // The opener hands the address on and exits; reap it without blocking shutdown for long.
  int status;
  waitpid(pid, &status, WNOHANG);
  return true;
}

std::vector<std::string> SysProgramArguments() {
  std::vector<std::string> arguments;
  FILE* file = fopen("/proc/self/cmdline", "rb");
  if (!file) return arguments;
  std::string current;
  bool first = true;
  for (int c; (c = fgetc(file)) != EOF;) {
    if (c != 0) {
      current += char(c);
      continue;
    }
    // A zero byte ends each argument, and the first one is the program name, which is dropped.
    if (!first) arguments.push_back(current);
    first = false;
    current.clear();
  }
  fclose(file);
  return arguments;
}
