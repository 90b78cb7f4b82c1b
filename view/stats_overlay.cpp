#include "view/stats_overlay.h"

#include <cstdlib>

#include "view/cursors.h"
#include "view/game_view.h"

#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "game/objects/game_object.h"
#include "platform/window/window.h"
#include "view/picking.h"

namespace stats_overlay {

void (*g_print)(int32_t, int32_t, const char*) = nullptr;
StatisticsOverlaySettings g_overlaySettings;

void Print(int32_t column, int32_t row, const char* text) {
  if (g_print) g_print(column, row, text);
}

// A "Name: value kB" line of /proc/self/status in bytes.
bool StatusValue(const char* status, const char* name, uint64_t* bytes) {
  const char* at = std::strstr(status, name);
  unsigned long long kb = 0;
  if (!at || std::sscanf(at + std::strlen(name), " %llu", &kb) != 1) return false;
  *bytes = kb * 1024;
  return true;
}

}  // namespace stats_overlay

using namespace stats_overlay;

std::string FormatMemorySize(uint64_t bytes) {
  char text[48];
  if (bytes <= 1024)
    std::snprintf(text, sizeof text, "%dB", static_cast<int>(bytes));
  else if (bytes <= 1024000)
    std::snprintf(text, sizeof text, "%dkB", static_cast<int>(bytes / 1024));
  else
    std::snprintf(text, sizeof text, "%d.%03dkB", static_cast<int>(bytes / 1024000), static_cast<int>((bytes / 1024) % 1000));
  return text;
}

void SetScreenTextPrinter(void (*print)(int32_t, int32_t, const char*)) { g_print = print; }

StatisticsOverlaySettings& GetStatisticsOverlaySettings() { return g_overlaySettings; }

bool ReadProcessMemory(ProcessMemoryFigures* f) {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (!file) return false;
  char status[8192];
  const size_t n = std::fread(status, 1, sizeof status - 1, file);
  std::fclose(file);
  status[n] = 0;
  *f = ProcessMemoryFigures{};
  bool ok = StatusValue(status, "VmRSS:", &f->workingSet);
  ok &= StatusValue(status, "VmHWM:", &f->peakWorkingSet);
  ok &= StatusValue(status, "VmSize:", &f->pagefile);
  ok &= StatusValue(status, "VmPeak:", &f->peakPagefile);
  if (FILE* stat = std::fopen("/proc/self/stat", "r")) {
    // Field 12 is the count of major page faults; the command name (field 2)
    // may hold blanks, so the fields are counted after its closing bracket.
    char line[1024];
    const size_t k = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[k] = 0;
    unsigned long long minor = 0, major = 0;
    if (const char* end = std::strrchr(line, ')'))
      if (std::sscanf(end + 1, " %*c %*d %*d %*d %*d %*d %*u %llu %*u %llu", &minor, &major) == 2)
        f->pageFaults = minor + major;
  }
  return ok;
}

void DrawStatisticsOverlay() {
  char line[160];
  if (g_overlaySettings.cursorCell) {
    int32_t x = 0, y = 0;
    GetCursorCell(&x, &y);
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    std::snprintf(line, sizeof line, shift ? "X,Y=0x%X, 0x%X     " : "X,Y=%d, %d     ", x, y);
    Print(0, 1, line);
  }
  if (g_overlaySettings.frameStatistics) {
    int32_t primitives = 0;
    D3DInterface::GetFrameCounters(&primitives, nullptr, nullptr);
    std::snprintf(line, sizeof line, "FPS:[%i] LGH:[%i] TRI:[%i/%i] SHD:[%i] ", D3DInterface::GetFramesPerSecond(), 0,
                  primitives, 0, 0);
    Print(0, 0, line);
  }
  if (!g_overlaySettings.processStatistics) return;
  std::snprintf(line, sizeof line, "CGeneric count =%d     ", CGameObject::GetLiveCount());
  Print(30, 5, line);
  ProcessMemoryFigures m;
  if (!ReadProcessMemory(&m)) return;
  Print(30, 6, "GetProcessMemoryInfo:");
  const struct {
    const char* label;
    uint64_t value;
    bool size;
  } rows[] = {{"WorkingSetSize=              %s", m.workingSet, true},
              {"PeakWorkingSetSize=          %s", m.peakWorkingSet, true},
              {"PageFaultCount=              %d", m.pageFaults, false},
              {"PagefileUsage=               %s", m.pagefile, true},
              {"PeakPagefileUsage=           %s", m.peakPagefile, true}};
  int32_t row = 7;
  for (const auto& r : rows) {
    char value[64];
    if (r.size)
      std::snprintf(line, sizeof line, r.label, FormatMemorySize(r.value).c_str());
    else
      std::snprintf(line, sizeof line, r.label, static_cast<int>(r.value));
    std::snprintf(value, sizeof value, "%s", "             ");
    std::strncat(line, value, sizeof line - std::strlen(line) - 1);
    Print(30, row++, line);
  }
}

void RegisterViewConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("view_processstats", &g_overlaySettings.processStatistics).Register();
  CConsoleItemDesc().BuildVarInt("view_cursorcell", &g_overlaySettings.cursorCell).Register();
  CConsoleItemDesc().BuildVarInt("view_framestats", &g_overlaySettings.frameStatistics).Register();
  CConsoleItemDesc().BuildVarInt("view_stepaheadwidth", &g_StepAheadPictureSize[0]).Register();
  CConsoleItemDesc().BuildVarInt("view_stepaheadheight", &g_StepAheadPictureSize[1]).Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_hardwarecursor",
                         [](const char* text) -> int32_t {
                           if (!text || !*text) return 0;
                           SetHardwareCursorMode(std::atoi(text) != 0);
                           return 1;
                         })
      .SetHelp("view_hardwarecursor 1|0: the window shows the game cursor, or the view draws it.")
      .Register();
}
