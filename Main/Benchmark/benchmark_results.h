// Results of a benchmark run and of the pixel-shader test: their texts, the
// entries appended to "BenchmarkResults.txt" in the output folder, and the
// two graphs (frames per second and batches per second of the run).
//
// The results and configuration dialogs are the front end's; they call in
// here (see SetBenchmarkDialogs and RunBenchmarkShaderTest).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Misc/cstring.h"

// What the run's text describes.
struct BenchmarkRunInfo {
  CString strScript;  // its header name is the benchmark's name
  int32_t nWidth = 0, nHeight = 0, bFullScreen = 0;
  int32_t nMultisampleType = 0;
  int32_t bLowShader = 0, bWaterReflections = 0, bShadows = 0;
  int32_t nDetailLevel = 0;
  int32_t nFrames = 0, nMilliseconds = 0;
  float fAverageFps = 0, fMinFps = 0, fMaxFps = 0, fBatches = 0, fShaders = 0;
};

// What the pixel-shader test's text describes.
struct ShaderTestInfo {
  int32_t nWidth = 0, nHeight = 0, bFullScreen = 0;
  int32_t nMultisampleType = 0;  // the type the test used
  int32_t nShaderLevel = 0;      // 0 shader 1.1, 1 shader 2.0, 2 shader 3.0
  int32_t nResult = 0;           // frames in the test, or -1, -2, -3
};

// English texts for the keys these texts use, added for every key the loaded
// language tables lack.
void RegisterBenchmarkDefaultTexts();

CWString BuildBenchmarkResultsText(const BenchmarkRunInfo& run);
CWString BuildShaderTestText(const ShaderTestInfo& test);
// Appends one entry (date line, blank line, the text in the ANSI code page
// written verbatim, 70 dashes) to "BenchmarkResults.txt" in the output
// folder; 0 when the file cannot be opened.
int32_t AppendBenchmarkResultsFile(const CWString& text);

// The two 512 x 128 pictures of the results dialog: 24-bit, bottom-up rows
// of blue, green, red bytes (1536 bytes a row), white ground, red frame bars,
// blue batch bars, black axes and ticks; and the label values painted on them.
struct BenchmarkGraphs {
  static constexpr int32_t kWidth = 512, kHeight = 128;
  std::vector<uint8_t> fps, batches;
  float fFpsLabel = 0;       // largest frames per second x 1.333 (top label; half at mid-height)
  int32_t nBatchLabel = 0;   // largest batch count x 1.333, truncated
  int32_t nSeconds = 0;      // time axis: the run's whole seconds
};
// samples: {batches of the latest frame, frames in that second}, one a second.
BenchmarkGraphs MakeBenchmarkGraphs(const std::vector<std::pair<int32_t, int32_t>>& samples, int32_t milliseconds);

// The dialogs, installed by the front end. Without them the texts go to
// stdout; the results file gets its entries either way.
struct BenchmarkDialogs {
  // Results at shutdown (dialog 15588): the text and the graphs.
  void (*showResults)(const CWString& text, const BenchmarkGraphs& graphs) = nullptr;
};
void SetBenchmarkDialogs(const BenchmarkDialogs& dialogs);

// At shutdown: when a benchmark script was played, its results are pending
// and "-benchmarknoresults" was not given, takes them (clears pending),
// appends the run's entry and shows the results. The run's display mode is
// the one the program used.
void ShowBenchmarkResults(int32_t width, int32_t height, int32_t fullScreen);
// The same without showing: 0 when nothing is to be shown; else the run's
// entry is appended and its text and graphs are returned for the dialog.
int32_t TakeBenchmarkResults(int32_t width, int32_t height, int32_t fullScreen, CWString* text,
                             BenchmarkGraphs* graphs);

// The configuration dialog's seam: the dialog's choices.
struct BenchmarkConfiguration {
  CString strScript;
  int32_t nWidth = 0, nHeight = 0, bFullScreen = 0;
  int32_t nMultisampleType = 0, nDetailLevel = 1;
  int32_t bLowShader = 0, bWaterReflections = 0, bShadows = 0;
  int32_t nShaderLevel = 0;
};
// The start button: stores the run and its render settings (configured).
void ApplyBenchmarkConfiguration(const BenchmarkConfiguration& config);
// The pixel-shader test button: runs the device layer's test with the
// configuration, appends its entry and returns its text (dialog 118).
CWString RunBenchmarkShaderTest(const BenchmarkConfiguration& config);
