/*
 * Runs a scripted campaign under chosen render settings and records the device's frame statistics.
 * BenchmarkStartup reads the command line into g_Benchmark, the state shared by every step here,
 * and StartBenchmarkScript applies the settings again before it starts the campaign. BenchmarkTick
 * then opens the measurement once the world has warmed up, and StopBenchmark closes it and copies
 * the figures back into g_Benchmark. A non-empty strScript is what marks a benchmark as active.
 */
#include "game/session/benchmark.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "game/session/game.h"
#include "game/world/world.h"

BenchmarkSettings g_Benchmark;

namespace benchmark {

const char* const kBenchmarkFolder = "Scripts\\Campaigns\\Benchmark";
const int32_t kLoadBackground = 436;

// Water reflections and shadows of the presets of levels 0, 1, 2.
const int32_t kPresetWater[3] = {0, 0, 1};
const int32_t kPresetShadows[3] = {0, 1, 1};

// Keeps the level a valid index into the three-entry preset tables: -4 gives 0, 7 gives 2.
int32_t ClampLevel(int32_t level) { return level < 0 ? 0 : (level > 2 ? 2 : level); }

// The script path must lie in the benchmark folder: the prefix compared
// without regard to case ('/' taken as '\'), and no ".." component.
bool IsBenchmarkPath(std::string path) {
  // The path is a by-value copy, so the caller's string keeps its slashes.
  for (char& c : path)
    if (c == '/') c = '\\';
  const size_t n = std::strlen(kBenchmarkFolder);
  // A path shorter than the folder name would be read past its end in the loop below.
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(kBenchmarkFolder[i])))
      return false;
  // Rejects two adjacent dots anywhere, so a file name such as "a..b" fails as well.
  return path.find("..") == std::string::npos;
}

}  // namespace benchmark

// Also clears the script and the measuring flag, so a later StopBenchmark returns at once and
// takes no results.
void ResetBenchmark() { g_Benchmark = BenchmarkSettings(); }

void ApplyBenchmarkSettings(int32_t level, int32_t multisample, int32_t lowShader, int32_t water, int32_t shadows) {
  // Applied before the device is made, so it starts with them.
  g_Benchmark.nDetailLevel = benchmark::ClampLevel(level);
  g_Benchmark.nMultisampleType = multisample;
  g_Benchmark.bLowShader = lowShader;
  g_Benchmark.bWaterReflections = water;
  g_Benchmark.bShadows = shadows;
  if (const auto apply = GetSessionHooks().applyBenchmarkRenderSettings)
    apply(g_Benchmark.nDetailLevel, multisample, lowShader, water, shadows);
}

void ApplyBenchmarkDetailLevel(int32_t level, int32_t multisample) {
  const int32_t l = benchmark::ClampLevel(level);
  g_Benchmark.nDetailLevel = l;
  g_Benchmark.nMultisampleType = multisample;
  // Level 1, for example, stores low shader 0, water 0 and shadows 1.
  g_Benchmark.bLowShader = l == 0;
  g_Benchmark.bWaterReflections = benchmark::kPresetWater[l];
  g_Benchmark.bShadows = benchmark::kPresetShadows[l];
  // The hook gets -1 for the three switches, not the preset values just stored.
  if (const auto apply = GetSessionHooks().applyBenchmarkRenderSettings) apply(l, multisample, -1, -1, -1);
}

int32_t BenchmarkStartup(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine,
                         BenchmarkFileSystemStart startFileSystem) {
  // The caller's mode is the default for whatever "-benchmarkmode" leaves out.
  g_Benchmark.nWidth = *width;
  g_Benchmark.nHeight = *height;
  g_Benchmark.bFullScreen = *fullScreen;
  g_Benchmark.nDetailLevel = benchmark::ClampLevel(g_Benchmark.nDetailLevel);
  if (!commandLine || !*commandLine) return 1;
  std::string line(commandLine);
  // Makes the switches case-insensitive. The script path is lowered too, while startFileSystem
  // still gets the original command line.
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char* text = line.c_str();
  if (std::strstr(text, "-benchmarknoresults")) g_Benchmark.bShowResults = 0;
  if (const char* mode = std::strstr(text, "-benchmarkmode")) {
    // The switch has 14 characters and a separator follows, so the numbers start at offset 15.
    if (std::strlen(mode) > 15) {
      int v[5] = {g_Benchmark.nWidth, g_Benchmark.nHeight, g_Benchmark.bFullScreen, g_Benchmark.nDetailLevel,
                  g_Benchmark.nMultisampleType};
      // sscanf stops at the first value it can't read and the rest keep their defaults:
      // "-benchmarkmode 1024 768" changes only width and height.
      std::sscanf(mode + 15, "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
      g_Benchmark.nWidth = v[0];
      g_Benchmark.nHeight = v[1];
      g_Benchmark.bFullScreen = v[2];
      g_Benchmark.nDetailLevel = benchmark::ClampLevel(v[3]);
      g_Benchmark.nMultisampleType = v[4];
    }
  }
  // The configuration page opens as the front end's first page, in the
  // program's window at the preset mode.
  if (std::strstr(text, "-benchmarkconfig")) {
    if (startFileSystem && !startFileSystem(commandLine)) return 0;
    g_Benchmark.bConfigRequested = 1;
    *width = g_Benchmark.nWidth;
    *height = g_Benchmark.nHeight;
    *fullScreen = g_Benchmark.bFullScreen;
    return 1;
  }
  if (const char* switchAt = std::strstr(text, "-benchmarkscript")) {
    char path[256] = {};
    // 16 characters of switch plus a separator; %255s leaves room for the terminator and ends the
    // path at the first white space.
    if (std::strlen(switchAt) <= 17 || std::sscanf(switchAt + 17, "%255s", path) != 1) return 0;
    if (startFileSystem && !startFileSystem(commandLine)) return 0;
    // The file time lookup needs the file system started above; a time of 0 counts as no such
    // script.
    if (!benchmark::IsBenchmarkPath(path) || CFileManager::GetFileTime("%s", path) == 0) {
      LogWarning("Benchmark: \"%s\" is not a script of %s", path, benchmark::kBenchmarkFolder);
      return 0;
    }
    // Set only after the checks pass, since this turns IsBenchmarkActive on.
    g_Benchmark.strScript = path;
    *width = g_Benchmark.nWidth;
    *height = g_Benchmark.nHeight;
    *fullScreen = g_Benchmark.bFullScreen;
    ApplyBenchmarkDetailLevel(g_Benchmark.nDetailLevel, g_Benchmark.nMultisampleType);
  }
  return 1;
}

int32_t StartBenchmarkScript() {
  // Configured values are applied one by one; the preset call would overwrite low shader, water
  // and shadows with those of the level.
  if (g_Benchmark.bConfigured)
    ApplyBenchmarkSettings(g_Benchmark.nDetailLevel, g_Benchmark.nMultisampleType, g_Benchmark.bLowShader,
                           g_Benchmark.bWaterReflections, g_Benchmark.bShadows);
  else
    ApplyBenchmarkDetailLevel(g_Benchmark.nDetailLevel, g_Benchmark.nMultisampleType);
  return CGame::StartCampaign(g_Benchmark.strScript.c_str(), 0, 0, benchmark::kLoadBackground);
}

int32_t IsBenchmarkActive() { return g_Benchmark.strScript.GetLength() > 0; }

void BenchmarkTick() {
  if (!IsBenchmarkActive() || g_Benchmark.bMeasuring) return;
  // Measuring starts at tick 31 at the earliest, which keeps the first ticks out of the figures.
  if (!CGame::m_pActiveWorld || CGame::m_pActiveWorld->m_nTick <= 30) return;
  g_Benchmark.bMeasuring = 1;
  if (D3DInterface::Exists()) D3DInterface::StartStatistics();
}

void StopBenchmark() {
  // A second call returns here and leaves the results already taken untouched.
  if (!g_Benchmark.bMeasuring) return;
  g_Benchmark.bMeasuring = 0;
  g_Benchmark.bResultsPending = 1;
  // Without a device the results are still marked pending, but the figures stay as they were.
  if (!D3DInterface::Exists()) return;
  D3DInterface::StopStatistics();
  D3DInterface::GetStatistics(&g_Benchmark.nFrames, &g_Benchmark.nMilliseconds, &g_Benchmark.fAverageFps,
                              &g_Benchmark.fMinFps, &g_Benchmark.fMaxFps, &g_Benchmark.fBatches,
                              &g_Benchmark.fShaders);
  g_Benchmark.arrSamples.clear();
  D3DInterface::GetStatisticsHistory(&g_Benchmark.arrSamples);
}
