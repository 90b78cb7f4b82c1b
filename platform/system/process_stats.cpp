#include "platform/system/process_stats.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace process_stats_cpp {

// Reads a small /proc file whole; false when it cannot be opened.
bool ReadSmallFile(const char* path, char* text, size_t size) {
  FILE* file = std::fopen(path, "r");
  if (!file) return false;
  const size_t n = std::fread(text, 1, size - 1, file);
  std::fclose(file);
  text[n] = 0;
  return true;
}

// A "Name: value kB" line of /proc/self/status in bytes.
bool StatusValue(const char* status, const char* name, uint64_t* bytes) {
  const char* at = std::strstr(status, name);
  unsigned long long kb = 0;
  if (!at || std::sscanf(at + std::strlen(name), " %llu", &kb) != 1) return false;
  *bytes = kb * 1024;
  return true;
}

// The fields of /proc/self/stat after the command name (field 2), which may
// hold blanks and brackets: they start after its last closing bracket.
const char* StatFields(char* line, size_t size) {
  if (!ReadSmallFile("/proc/self/stat", line, size)) return nullptr;
  const char* end = std::strrchr(line, ')');
  return end ? end + 1 : nullptr;
}

}  // namespace process_stats_cpp

bool ReadProcessMemory(ProcessMemoryFigures* f) {
  using namespace process_stats_cpp;
  *f = ProcessMemoryFigures{};
  char status[8192];
  if (ReadSmallFile("/proc/self/status", status, sizeof status)) {
    f->hasWorkingSet = StatusValue(status, "VmRSS:", &f->workingSet);
    f->hasPeakWorkingSet = StatusValue(status, "VmHWM:", &f->peakWorkingSet);
    f->hasPagefile = StatusValue(status, "VmSize:", &f->pagefile);
    f->hasPeakPagefile = StatusValue(status, "VmPeak:", &f->peakPagefile);
  }
  char line[1024];
  unsigned long long minor = 0, major = 0;
  // Fields 10 and 12: minor and major faults.
  if (const char* fields = StatFields(line, sizeof line))
    if (std::sscanf(fields, " %*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minor, &major) == 2) {
      f->pageFaults = minor + major;
      f->hasPageFaults = true;
    }
  return f->hasWorkingSet || f->hasPeakWorkingSet || f->hasPagefile || f->hasPeakPagefile || f->hasPageFaults;
}

bool ReadProcessTimes(ProcessTimes* t) {
  using namespace process_stats_cpp;
  *t = ProcessTimes{};
  rusage usage{};
  timespec now{};
  if (getrusage(RUSAGE_SELF, &usage) != 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return false;
  t->user = uint64_t(usage.ru_utime.tv_sec) * 1000000u + uint64_t(usage.ru_utime.tv_usec);
  t->kernel = uint64_t(usage.ru_stime.tv_sec) * 1000000u + uint64_t(usage.ru_stime.tv_usec);
  t->now = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec / 1000);
  // Field 22: the start in clock ticks after boot, the clock read above.
  char line[1024];
  unsigned long long start = 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  const char* fields = StatFields(line, sizeof line);
  if (!fields || ticks <= 0 ||
      std::sscanf(fields,
                  " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &start) != 1)
    return false;
  t->creation = uint64_t(start) * 1000000u / uint64_t(ticks);
  if (t->creation > t->now) t->creation = t->now;
  return true;
}
