// crashprobe: puts the crash report in place the way the program does, then
// faults on purpose, so that tests can read the report it leaves behind.
//   crashprobe segv    call through a null function pointer
//   crashprobe abort   abort()
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/crash_report.h"
#include "engine/Misc/file_manager.h"

namespace {

typedef void (*ProbeFunction)();
volatile ProbeFunction g_probeTarget = nullptr;

__attribute__((noinline)) void FaultThroughNull() { g_probeTarget(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: crashprobe segv|abort\n", stderr);
    return 2;
  }
  // The report goes to the output folder named by the settings.
  CFileManager::Init("crashprobe", "crashprobe", nullptr, nullptr, nullptr, nullptr);
  CExceptionManager::Install(nullptr);
  if (!strcmp(argv[1], "segv")) FaultThroughNull();
  if (!strcmp(argv[1], "abort")) abort();
  return 2;
}
