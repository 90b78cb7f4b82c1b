/*
 * Prints debug figures as text through a printer function given from outside, and registers the
 * view's console items, which switch those figures on and tune other view settings.
 * DrawStatisticsOverlay reads the shared overlay settings and gathers figures for the blocks that
 * are on; nothing appears before SetScreenTextPrinter has set a printer. CPU shares need memory
 * between draws, so one sampler is kept for them and fed while the process block is on.
 */
#include "view/stats_overlay.h"

#include <cstdlib>

#include "view/cursors.h"
#include "view/game_view.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/console.h"
#include "game/objects/game_object.h"
#include "platform/window/window.h"
#include "view/day_time.h"
#include "view/object_visual.h"
#include "view/picking.h"
#include "view/status_markers.h"

// The frame's selection-rectangle values (view/game_view.cpp).
namespace game_view {
extern float g_selectionThicknessDivisor;
extern uint32_t g_selectionColours[3];
}  // namespace game_view

namespace stats_overlay {

void (*g_print)(int32_t, int32_t, const char*) = nullptr;
StatisticsOverlaySettings g_overlaySettings;

void Print(int32_t column, int32_t row, const char* text) {
  if (g_print) g_print(column, row, text);
}

CpuUsageSampler g_cpu;

// A row of the process statistics: its label padded with 13 blanks.
void PrintPadded(int32_t row, const char* text) {
  std::string line = text;
  line += "             ";
  Print(30, row, line.c_str());
}

}  // namespace stats_overlay

using namespace stats_overlay;

// Both limits belong to the smaller form: 1024 gives 1024B and 1024000 gives 1000kB. Above that
// the dot groups thousands of kB, so 5242880 bytes, which are 5120 kB, give 5.120kB; the remainder
// is padded to three digits to keep the grouping readable.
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

// The printer gets finished text, not a format. The CPU rows contain percent signs, so a
// printf-like printer must take the text as an argument of "%s". Null makes the overlay print
// nothing.
void SetScreenTextPrinter(void (*print)(int32_t, int32_t, const char*)) { g_print = print; }

StatisticsOverlaySettings& GetStatisticsOverlaySettings() { return g_overlaySettings; }

// The averages cover the life of the process and are renewed on every call; the current shares are
// renewed at most once in 51 calls, from the difference to the stored reading. The times must
// share one unit, since each share is a plain quotient: 250 of 1000 gives 0.25. Busy threads on
// several cores can take it above 1.
void CpuUsageSampler::Update(const ProcessTimes& t) {
  // A clock at or before the creation time gives 0, which avoids an unsigned wrap and a division
  // by zero.
  const uint64_t alive = t.now > t.creation ? t.now - t.creation : 0;
  averageUser = alive ? double(t.user) / double(alive) : 0.0;
  averageKernel = alive ? double(t.kernel) / double(alive) : 0.0;
  if (countdown > 0) {
    --countdown;
    return;
  }
  countdown = 50;
  if (lastNow != 0) {
    // Too short a span, or a clock that went back, keeps the old shares and the old reading, so
    // the next attempt 51 calls later measures over the longer span.
    if (t.now < lastNow + 10) return;
    const double span = double(t.now - lastNow);
    // A counter below its last value would wrap as unsigned, so it counts as no use.
    currentUser = t.user >= lastUser ? double(t.user - lastUser) / span : 0.0;
    currentKernel = t.kernel >= lastKernel ? double(t.kernel - lastKernel) / span : 0.0;
  }
  lastNow = t.now, lastUser = t.user, lastKernel = t.kernel;
}

std::string FormatUsagePercent(double share) {
  // Cut, not rounded: 0.12345 gives 1234 hundredths, printed as 12.34%. Negative values and NaN
  // fail the test and print 0.00%.
  const int64_t hundredths = share > 0 ? int64_t(share * 10000.0) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d%%", int32_t(hundredths / 100), int32_t(hundredths % 100));
  return text;
}

void DrawStatisticsOverlay() {
  char line[160];
  if (g_overlaySettings.cursorCell) {
    int32_t x = 0, y = 0;
    GetCursorCell(&x, &y);
    // The high bit tells that the key is down now; while it is, cell 26, 10 reads 0x1A, 0xA.
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    std::snprintf(line, sizeof line, shift ? "X,Y=0x%X, 0x%X     " : "X,Y=%d, %d     ", x, y);
    Print(0, 1, line);
  }
  if (g_overlaySettings.frameStatistics) {
    int32_t primitives = 0, shadowTriangles = 0, shadowCasters = 0;
    D3DInterface::GetFrameCounters(&primitives, nullptr, nullptr);
    D3DInterface::GetShadowCounters(&shadowTriangles, &shadowCasters);
    const c_RENDERER* renderer = c_RENDERER::Get();
    // The grid keeps what a longer line left: blanks cover a shorter one.
    std::snprintf(line, sizeof line, "FPS:[%i] LGH:[%i] TRI:[%i/%i] SHD:[%i]         ",
                  D3DInterface::GetFramesPerSecond(),
                  renderer ? renderer->GetLightCount() : 0, primitives, shadowTriangles, shadowCasters);
    Print(0, 0, line);
  }
  // Must stay behind the other blocks, which have their own switches. While it returns here the
  // CPU sampler stands still, so the first new current share after switching back on covers the
  // pause as well.
  if (!g_overlaySettings.processStatistics) return;
  std::snprintf(line, sizeof line, "CGeneric count =%d     ", CGameObject::GetLiveCount());
  Print(30, 5, line);
  ProcessMemoryFigures m;
  if (ReadProcessMemory(&m)) {
    // Rows the system does not give are left out; the others keep their row.
    Print(30, 6, "GetProcessMemoryInfo:");
    // The label is itself the format: size must be true for %s and false for %d, or the argument
    // would not match.
    const struct {
      const char* label;
      bool known;
      uint64_t value;
      bool size;
    } rows[] = {{"WorkingSetSize=              %s", m.hasWorkingSet, m.workingSet, true},
                {"PeakWorkingSetSize=          %s", m.hasPeakWorkingSet, m.peakWorkingSet, true},
                {"PageFaultCount=              %d", m.hasPageFaults, m.pageFaults, false},
                {"PagefileUsage=               %s", m.hasPagefile, m.pagefile, true},
                {"PeakPagefileUsage=           %s", m.hasPeakPagefile, m.peakPagefile, true}};
    int32_t row = 7;
    for (const auto& r : rows) {
      if (r.known) {
        if (r.size)
          std::snprintf(line, sizeof line, r.label, FormatMemorySize(r.value).c_str());
        else
          std::snprintf(line, sizeof line, r.label, static_cast<int>(r.value));
        PrintPadded(row, line);
      }
      ++row;
    }
  }
  ProcessTimes times;
  // A failed reading leaves the last shares in place, and they are printed again.
  if (ReadProcessTimes(&times)) g_cpu.Update(times);
  Print(30, 17, "CPU:");
  std::snprintf(line, sizeof line, "Average CPU usage=  %s User + %s Kernel",
                FormatUsagePercent(g_cpu.averageUser).c_str(), FormatUsagePercent(g_cpu.averageKernel).c_str());
  PrintPadded(18, line);
  std::snprintf(line, sizeof line, "Current CPU usage=  %s User + %s Kernel",
                FormatUsagePercent(g_cpu.currentUser).c_str(), FormatUsagePercent(g_cpu.currentKernel).c_str());
  PrintPadded(19, line);
}

namespace stats_overlay {

// Console values the view registers that nothing reads.
int32_t g_spareSwitches[6] = {0, 0, 1, 20, 1200, 0};
// The named records "view_forgetrecord" removes from; nothing adds any.
std::vector<std::string> g_namedRecords;

// Returns 1 when the request was met, which for * includes an empty list, and 0 for null or an
// unknown name.
int32_t ForgetNamedRecord(const char* name) {
  if (!name) return 0;
  if (std::strcmp(name, "*") == 0) {
    g_namedRecords.clear();
    return 1;
  }
  for (auto it = g_namedRecords.begin(); it != g_namedRecords.end(); ++it)
    if (*it == name) {
      // Erasing invalidates the iterator, so the loop must end here; a duplicate further on stays.
      g_namedRecords.erase(it);
      return 1;
    }
  return 0;
}

}  // namespace stats_overlay

// Later calls return at the flag, so no name is registered twice. Variables are registered by
// address, so their storage must last as long as the console items.
void RegisterViewConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  int32_t* spare = g_spareSwitches;
  CConsoleItemDesc().BuildVarInt("view_spare1", &spare[0]).Register();
  CConsoleItemDesc().BuildVarInt("view_spare2", &spare[1]).Register();
  CConsoleItemDesc().BuildVarInt("view_spare3", &spare[2]).Register();
  CConsoleItemDesc().BuildVarInt("view_processstats", &g_overlaySettings.processStatistics).Register();
  // The array index falls two behind the item's number from here, because view_processstats took
  // the fourth place without using the array: view_spare5 is spare[3].
  CConsoleItemDesc().BuildVarInt("view_spare5", &spare[3]).Register();
  CConsoleItemDesc().BuildVarInt("view_spare6", &spare[4]).Register();
  CConsoleItemDesc().BuildVarInt("view_spare7", &spare[5]).Register();
  CConsoleItemDesc().BuildCmdIntString("view_nothing", [](const char*) -> int32_t { return 0; }).Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_forgetrecord", ForgetNamedRecord)
      .SetHelp("view_forgetrecord NAME|*: drops a named record (nothing keeps any).")
      .Register();
  CConsoleItemDesc().BuildCmdIntVoid("view_ok", []() -> int32_t { return 1; }).Register();
  CConsoleItemDesc()
      .BuildCmdVoidInt("view_cursor", SetCursorWanted)
      .SetHelp("view_cursor 1|0: the cursor is wanted, or hidden.")
      .Register();
  CConsoleItemDesc().BuildVarInt("view_cursorcell", &g_overlaySettings.cursorCell).Register();
  CConsoleItemDesc().BuildVarInt("view_framestats", &g_overlaySettings.frameStatistics).Register();
  CConsoleItemDesc()
      .BuildVarFloat("view_selectionthickness", &game_view::g_selectionThicknessDivisor)
      .SetHelp("The selection rectangle's line is the view's width over this many pixels.")
      .Register();
  CConsoleItemDesc().BuildVarDword("view_selectioncolour", &game_view::g_selectionColours[0]).Register();
  CConsoleItemDesc().BuildVarDword("view_selectionstrongcolour", &game_view::g_selectionColours[1]).Register();
  CConsoleItemDesc().BuildVarDword("view_selectionfaintcolour", &game_view::g_selectionColours[2]).Register();
  // Must stay a reference: with a copy the items would point at a local that ends with this
  // function.
  StatusMarkerSettings& markers = GetStatusMarkerSettings();
  CConsoleItemDesc().BuildVarFloat("view_markersize", &markers.referenceSize).Register();
  CConsoleItemDesc().BuildVarFloat("view_markerinfantrysize", &markers.infantrySize).Register();
  CConsoleItemDesc().BuildVarFloat("view_markerunflaggedsize", &markers.unflaggedSize).Register();
  CConsoleItemDesc().BuildVarFloat("view_markerbarheight", &markers.barHeight).Register();
  CConsoleItemDesc().BuildVarInt("view_markerdebugnumbers", &markers.debugNumbers).Register();
  CConsoleItemDesc()
      .BuildVarInt("view_markerhitticks", &markers.hitTicks)
      .SetHelp("Ticks an object's status stays shown after a hit.")
      .Register();
  CConsoleItemDesc()
      .BuildVarInt("view_markershieldticks", &markers.shieldHitTicks)
      .SetHelp("Ticks an allied object's status stays shown after a shield hit.")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_fog", SetViewFogCommand)
      .SetHelp("view_fog START END: the fog range in 1/500 of the view distance (START -1: none).")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_atmospherecolour", SetViewAtmosphereColourCommand)
      .SetHelp("view_atmospherecolour R G B: the atmosphere's colour, each 0..255.")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_sky", SetViewSkyCommand)
      .SetHelp("view_sky MODE [SECOND FACTOR]: the atmosphere on and the sky morph.")
      .Register();
  ViewEnvironmentSettings& environment = GetViewEnvironmentSettings();
  CConsoleItemDesc().BuildVarFloat("view_skyswitchwidth", &environment.skySwitchWidth).Register();
  CConsoleItemDesc().BuildVarFloat("view_windfactor", &environment.windFactor).Register();
  CConsoleItemDesc()
      .BuildVarFloat("view_noiserise", &environment.noiseRise)
      .SetHelp("Seconds the view's noise takes to rise to its maximum.")
      .Register();
  CConsoleItemDesc()
      .BuildVarFloat("view_noisefall", &environment.noiseFall)
      .SetHelp("Seconds the view's noise takes to fall from its maximum.")
      .Register();
  CConsoleItemDesc().BuildVarFloat("view_noisemax", &environment.noiseMaximum).Register();
  CConsoleItemDesc()
      .BuildCmdVoidVoid("view_releasemodels", ReleaseKeptModels)
      .SetHelp("Releases the kept models and particle templates.")
      .Register();
  CConsoleItemDesc().BuildVarInt("view_stepaheadwidth", &g_StepAheadPictureSize[0]).Register();
  CConsoleItemDesc().BuildVarInt("view_stepaheadheight", &g_StepAheadPictureSize[1]).Register();
  CConsoleItemDesc()
      .BuildCmdIntString("view_hardwarecursor",
                         [](const char* text) -> int32_t {
                           // Empty text changes nothing and returns 0. atoi gives 0 for text
                           // without a leading number, so such text selects the same mode as 0,
                           // and other numbers that of 1.
                           if (!text || !*text) return 0;
                           SetHardwareCursorMode(std::atoi(text) != 0);
                           return 1;
                         })
      .SetHelp("view_hardwarecursor 1|0: the window shows the game cursor, or the view draws it.")
      .Register();
}
