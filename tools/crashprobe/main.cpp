// crashprobe: puts the crash report in place the way the program does, then
// faults on purpose, so that tests can read the report it leaves behind.
//   crashprobe segv    call through a null function pointer
//   crashprobe abort   abort()
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Misc/crash_report.h"
#include "engine/Misc/file_manager.h"
#include "tools/tool_cli.h"

namespace {

typedef void (*ProbeFunction)();
volatile ProbeFunction g_probeTarget = nullptr;

__attribute__((noinline)) void FaultThroughNull() { g_probeTarget(); }

}  // namespace

const char kUsage[] =
    "usage: crashprobe segv|abort   install the crash report as the game does, then fault\n"
    "       crashprobe --help\n"
    "The report \"<computer>.err\" goes to the output folder the settings name.\n";

int main(int argc, char** argv) {
  toolcli::Start("crashprobe", &argc, argv);
  if (toolcli::AsksForHelp(argc, argv)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (strcmp(argv[1], "segv") && strcmp(argv[1], "abort")) {
    toolcli::PrintError("unknown fault \"%s\": segv or abort", argv[1]);
    return 2;
  }
  // The report goes to the output folder named by the settings.
  CFileManager::Init("crashprobe", "crashprobe", nullptr, nullptr, nullptr, nullptr);
  CExceptionManager::Install(nullptr);
  if (!strcmp(argv[1], "segv")) FaultThroughNull();
  if (!strcmp(argv[1], "abort")) abort();
  return 2;
}
