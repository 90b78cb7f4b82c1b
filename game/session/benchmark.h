// Benchmark mode from the command line: "-benchmarkscript" plays a script
// of "Scripts\Campaigns\Benchmark" as a campaign with fixed render settings
// while the device collects frame statistics; "-benchmarkmode" presets the
// display mode and detail level. The configuration and results dialogs are
// the front end's.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"

struct BenchmarkSettings {
  int32_t nWidth = 0, nHeight = 0, bFullScreen = 0;
  int32_t nMultisampleType = 0;
  int32_t nDetailLevel = 1;
  int32_t bLowShader = 0, bWaterReflections = 0, bShadows = 0;
  CString strScript;  // empty: no benchmark
  int32_t bConfigured = 0;
  int32_t bConfigRequested = 0;  // "-benchmarkconfig": the configuration page comes first
  int32_t bShowResults = 1;
  int32_t bMeasuring = 0;
  int32_t bResultsPending = 0;
  // Results taken by StopBenchmark.
  int32_t nFrames = 0, nMilliseconds = 0;
  float fAverageFps = 0, fMinFps = 0, fMaxFps = 0, fBatches = 0, fShaders = 0;
  std::vector<std::pair<int32_t, int32_t>> arrSamples;  // {batches, frames in the second}
};
extern BenchmarkSettings g_Benchmark;

// Starts the file system for the script check; 0 when it cannot start.
using BenchmarkFileSystemStart = int (*)(const char* commandLine);

// 0 ends the start-up (bad script path, file system down); 1 goes on with
// width, height and full-screen possibly set ("-benchmarkconfig" sets
// bConfigRequested).
int32_t BenchmarkStartup(int32_t* width, int32_t* height, int32_t* fullScreen, const char* commandLine,
                         BenchmarkFileSystemStart startFileSystem);
// Render settings of a detail level (0..2) and multisample type.
void ApplyBenchmarkDetailLevel(int32_t level, int32_t multisample);
void ApplyBenchmarkSettings(int32_t level, int32_t multisample, int32_t lowShader, int32_t water, int32_t shadows);
// Starts the script as a campaign; the campaign start's result.
int32_t StartBenchmarkScript();
// Per game tick: starts the statistics once the active world ran 30 ticks.
void BenchmarkTick();
// Ends the statistics and takes the results.
void StopBenchmark();
int32_t IsBenchmarkActive();
// Puts the settings back (tests).
void ResetBenchmark();
