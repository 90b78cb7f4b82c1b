/*
 * Reports a finished benchmark run or pixel-shader test as translated text. ShowBenchmarkResults
 * asks TakeBenchmarkResults for pending results; that call clears the pending flag, builds the
 * text from g_Benchmark, appends it to the results file and draws two bar graphs from the samples.
 * The text and graphs then go to the installed dialog, or the text alone to standard output.
 * RunBenchmarkShaderTest runs its test, writes its text to the same file and returns it. Both
 * paths register the default texts first, because the text builders look up everything by key.
 */
#include "Main/Benchmark/benchmark_results.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "engine/3dCore/Benchmark/shader_test.h"
#include "engine/Misc/error.h"
#include "engine/Misc/file_manager.h"
#include "engine/Misc/language.h"
#include "game/session/benchmark.h"

namespace benchmark_results {

const char* const kResultsFile = "BenchmarkResults.txt";

// A translation key and the English text used when the loaded language has none for it.
struct DefaultText {
  const char* key;
  const char* text;
};
// The conversions in the format texts must match the arguments passed to FormatTranslated below,
// in number, type and order; this holds for translations of these keys too.
const DefaultText kDefaultTexts[] = {
    {"translateBenchmarkResultsLabel", "Benchmark results"},
    {"translateBenchmarkType", "Benchmark:"},
    {"translateOptionsResolution", "Resolution:"},
    {"translateOptionsResolutionFormat", "%d x %d"},
    {"translateBenchmarkResultModeFullscreen", "full screen"},
    {"translateBenchmarkResultModeWindowed", "windowed"},
    {"translateOptionsAAMode", "Antialiasing:"},
    {"translateOptionsAANone", "none"},
    {"translateOptionsAANonMaskable", "non-maskable"},
    {"translateOptionsLowShaderVersion", "Low shader version"},
    {"translateOptionsInWaterReflections", "Reflections in water"},
    {"translateOptionsDrawShadows", "Shadows"},
    {"translateOptionsGraphicDetailsLevel", "Detail level:"},
    {"translateOptionsLevelLow", "low"},
    {"translateOptionsLevelMedium", "medium"},
    {"translateOptionsLevelHigh", "high"},
    {"translateBenchmarkResultsFPSFormat", "Average: %.1f frames per second"},
    {"translateBenchmarkResultsMinFPSFormat", "Lowest: %.1f frames per second"},
    {"translateBenchmarkResultsMaxFPSFormat", "Highest: %.1f frames per second"},
    {"translateBenchmarkResultsTotalFramesFormat", "Frames drawn: %d"},
    {"translateBenchmarkResultsTotalTimeFormat", "Time: %.1f s"},
    {"translateBenchmarkResultsAverageBatchesFormat", "Batches per frame: %.1f"},
    {"translateBenchmarkResultsAverageShadersFormat", "Shader changes per frame: %.1f"},
    {"translateBenchmarkResultsPSLabel", "Pixel-shader test results"},
    {"translatePixelShader_1_1_tested", "Pixel shader 1.1 tested"},
    {"translatePixelShader_2_0_tested", "Pixel shader 2.0 tested"},
    {"translatePixelShader_3_0_tested", "Pixel shader 3.0 tested"},
    {"translatePixelShaderTestFailed", "The test failed."},
    {"translatePixelShaderTestFailedNoSh", "The graphics device lacks this pixel-shader version."},
    {"translatePixelShaderTestInterrupted", "The test was interrupted."},
    {"translateBenchmarkResultsPSFormat", "%u frames in 15 seconds: %.1f frames per second"},
};

// Until SetBenchmarkDialogs fills it in, showResults is tested before use and the text goes to
// standard output.
BenchmarkDialogs g_dialogs;

CWString T(const char* key) {
  CWString out;
  Translate(out, key);
  return out;
}

CWString Lit(const char* text) { return CString(text).ToWide(); }

// Appends a piece and, with `end`, a line end.
void Add(CWString& out, const CWString& piece, bool end = false) {
  out += piece;
  if (end) out += u'\n';
}

// Types 0 and 1 have keys of their own; any other number becomes part of the key, so 4 looks up
// "translateOptionsAA4", by default "4 samples".
CWString MultisampleName(int32_t type) {
  if (type == 0) return T("translateOptionsAANone");
  if (type == 1) return T("translateOptionsAANonMaskable");
  char key[40];
  std::snprintf(key, sizeof key, "translateOptionsAA%d", type);
  return T(key);
}

// With the default texts, 1024, 768 and 1 give "Resolution: 1024 x 768 full screen".
CWString ModeLine(int32_t width, int32_t height, int32_t fullScreen) {
  CWString line = T("translateOptionsResolution");
  Add(line, CWString(u" "));
  Add(line, FormatTranslated("translateOptionsResolutionFormat", width, height));
  Add(line, CWString(u" "));
  Add(line, T(fullScreen ? "translateBenchmarkResultModeFullscreen" : "translateBenchmarkResultModeWindowed"));
  return line;
}

CWString BenchmarkName(const CString& script) {
  // The script name is passed as an argument to "%s", so a percent sign in it is not read as a
  // format. The header name found is itself a translation key; without one, the script name is
  // shown as it is.
  const char* name = CFileManager::GetFileHeaderName("%s", script.c_str());
  if (!name || !*name) return script.ToWide();
  return T(name);
}

}  // namespace benchmark_results

void RegisterBenchmarkDefaultTexts() {
  using namespace benchmark_results;
  std::vector<LanguageEntry> missing;
  // Only keys without a translation are collected, so texts of the loaded language are kept.
  for (const DefaultText& t : kDefaultTexts)
    if (!HasTranslation(t.key)) missing.push_back({CString(t.key), CString(t.text).ToWide()});
  // Builds the same keys as MultisampleName, for sample counts 2 to 16.
  for (int32_t n = 2; n <= 16; ++n) {
    char key[40], text[40];
    std::snprintf(key, sizeof key, "translateOptionsAA%d", n);
    std::snprintf(text, sizeof text, "%d samples", n);
    if (!HasTranslation(key)) missing.push_back({CString(key), CString(text).ToWide()});
  }
  if (missing.empty()) return;
  // The missing texts are packed into a language file in memory and read by the ordinary loader,
  // so later lookups treat them like any other translation.
  const std::vector<uint8_t> file = BuildLanguageFile(LANGUAGE_KIND_PLAIN, missing, {});
  ReadLanguageFile(file.data(), file.size());
}

CWString BuildBenchmarkResultsText(const BenchmarkRunInfo& run) {
  using namespace benchmark_results;
  static const char* const kLevels[3] = {"translateOptionsLevelLow", "translateOptionsLevelMedium",
                                         "translateOptionsLevelHigh"};
  CWString text;
  Add(text, T("translateBenchmarkResultsLabel"), true);
  // An empty piece with a line end makes a blank line.
  Add(text, CWString(), true);
  Add(text, T("translateBenchmarkType"));
  Add(text, CWString(u" "));
  Add(text, BenchmarkName(run.strScript), true);
  Add(text, ModeLine(run.nWidth, run.nHeight, run.bFullScreen), true);
  Add(text, T("translateOptionsAAMode"));
  Add(text, CWString(u" "));
  Add(text, MultisampleName(run.nMultisampleType), true);
  // Options that were off get no line at all, so the number of lines varies from run to run.
  if (run.bLowShader) Add(text, T("translateOptionsLowShaderVersion"), true);
  if (run.bWaterReflections) Add(text, T("translateOptionsInWaterReflections"), true);
  if (run.bShadows) Add(text, T("translateOptionsDrawShadows"), true);
  Add(text, T("translateOptionsGraphicDetailsLevel"));
  Add(text, CWString(u" "));
  // A level outside 0 to 2 leaves the value blank rather than reading past kLevels; the line is
  // ended below in either case.
  if (run.nDetailLevel >= 0 && run.nDetailLevel <= 2) Add(text, T(kLevels[run.nDetailLevel]));
  Add(text, CWString(), true);
  Add(text, CWString(), true);
  Add(text, FormatTranslated("translateBenchmarkResultsFPSFormat", double(run.fAverageFps)), true);
  Add(text, FormatTranslated("translateBenchmarkResultsMinFPSFormat", double(run.fMinFps)), true);
  Add(text, FormatTranslated("translateBenchmarkResultsMaxFPSFormat", double(run.fMaxFps)), true);
  Add(text, FormatTranslated("translateBenchmarkResultsTotalFramesFormat", run.nFrames), true);
  // Milliseconds become seconds here: 12345 is shown as 12.3 in the default text.
  Add(text, FormatTranslated("translateBenchmarkResultsTotalTimeFormat", run.nMilliseconds * 0.001), true);
  Add(text, FormatTranslated("translateBenchmarkResultsAverageBatchesFormat", double(run.fBatches)), true);
  Add(text, FormatTranslated("translateBenchmarkResultsAverageShadersFormat", double(run.fShaders)), true);
  return text;
}

CWString BuildShaderTestText(const ShaderTestInfo& test) {
  using namespace benchmark_results;
  static const char* const kTested[3] = {"translatePixelShader_1_1_tested", "translatePixelShader_2_0_tested",
                                         "translatePixelShader_3_0_tested"};
  CWString text;
  Add(text, T("translateBenchmarkResultsPSLabel"), true);
  Add(text, CWString(), true);
  Add(text, ModeLine(test.nWidth, test.nHeight, test.bFullScreen), true);
  Add(text, T("translateOptionsAAMode"));
  Add(text, CWString(u" "));
  Add(text, MultisampleName(test.nMultisampleType), true);
  // The same guard as for the detail level: an unknown shader level drops the line.
  if (test.nShaderLevel >= 0 && test.nShaderLevel <= 2) Add(text, T(kTested[test.nShaderLevel]), true);
  Add(text, CWString(), true);
  // Results -1 to -3 are reasons why the test gave no figure; otherwise the result is the number
  // of frames drawn.
  switch (test.nResult) {
    case -1: Add(text, T("translatePixelShaderTestFailed"), true); break;
    case -2: Add(text, T("translatePixelShaderTestFailedNoSh"), true); break;
    case -3: Add(text, T("translatePixelShaderTestInterrupted"), true); break;
    default:
      Add(text,
          FormatTranslated("translateBenchmarkResultsPSFormat", uint32_t(test.nResult),
                           double(test.nResult) / (15000 * 0.001)),
          true);
  }
  return text;
}

int32_t AppendBenchmarkResultsFile(const CWString& text) {
  std::string path = CFileManager::GetOutputDir().c_str();
  // A separator is added only where the folder lacks one. An empty folder stays empty, which puts
  // the file in the current directory.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += benchmark_results::kResultsFile;
  // Append mode keeps earlier results; each entry starts with the date and ends with a line of 70
  // dashes.
  FILE* file = std::fopen(path.c_str(), "a");
  if (!file) {
    // The caller learns of the failure only through the 0; nothing has been written at this point.
    LogWarning("Benchmark: cannot open \"%s\" for the results", path.c_str());
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64] = {};
  std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", &local);  // asctime's form
  std::fputs(date, file);
  std::fputs("\n", file);
  // The text is written as it is: a "%" in it is no format.
  const CString narrow = text.ToNarrow();
  std::fwrite(narrow.c_str(), 1, size_t(narrow.GetLength()), file);
  std::fputs(std::string(70, '-').c_str(), file);
  std::fputs("\n", file);
  std::fclose(file);
  return 1;
}

// Each sample holds the batch count first and the frame rate second. Both pictures have 3 bytes
// per pixel and start out white; without samples they show only the axes, and the two labels are
// not set here.
BenchmarkGraphs MakeBenchmarkGraphs(const std::vector<std::pair<int32_t, int32_t>>& samples, int32_t milliseconds) {
  constexpr int32_t W = BenchmarkGraphs::kWidth, H = BenchmarkGraphs::kHeight, kRow = W * 3;
  BenchmarkGraphs g;
  g.fps.assign(size_t(kRow) * H, 0xFF);
  g.batches.assign(size_t(kRow) * H, 0xFF);
  g.nSeconds = milliseconds / 1000;
  // Row y counts from the bottom, as the bitmaps are stored.
  auto put = [](std::vector<uint8_t>& bits, int32_t x, int32_t y, uint8_t b, uint8_t gr, uint8_t r) {
    // There is no range check, so x and y must lie within the picture; the loops below clamp the
    // bar heights for this reason.
    uint8_t* p = &bits[size_t(y) * kRow + size_t(x) * 3];
    p[0] = b;
    p[1] = gr;
    p[2] = r;
  };
  const size_t n = samples.size();
  if (n >= 1) {
    uint32_t largestBatches = 0;
    int32_t largestFps = 0;
    for (const auto& s : samples) {
      largestBatches = std::max(largestBatches, uint32_t(s.first));
      largestFps = std::max(largestFps, s.second);
    }
    // The largest bar is 96 rows high, so 1.333 times the largest value belongs to a height of
    // about 128 rows. A top rate of 60 gives a label of 79.98.
    g.fFpsLabel = float(largestFps) * 1.333f;
    // The cast cuts off the fraction: 300 batches give 399.9 and so 399.
    g.nBatchLabel = int32_t(double(largestBatches) * 1.333);
    for (int32_t x = 0; x < W; ++x) {
      // Spreads the samples over the full width: with half as many samples as columns each one
      // fills two columns, and with more samples than columns some are skipped. The 64-bit product
      // cannot overflow.
      const size_t i = std::min(size_t(uint64_t(x) * n / W), n - 1);
      // The test avoids a division by zero when no sample has a positive rate. Otherwise bars
      // scale to the largest one: 30 with a maximum of 60 gives 48 rows.
      const int32_t fpsBar = largestFps > 0 ? int32_t(double(samples[i].second) / largestFps * 96) : 0;
      const int32_t batchBar = largestBatches > 0 ? int32_t(double(uint32_t(samples[i].first)) / largestBatches * 96) : 0;
      // The bytes are in blue, green, red order, so the frame-rate bars are red and the batch bars
      // below are blue.
      for (int32_t y = 0; y < std::clamp(fpsBar, 0, H); ++y) put(g.fps, x, y, 0, 0, 0xFF);
      for (int32_t y = 0; y < std::clamp(batchBar, 0, H); ++y) put(g.batches, x, y, 0xFF, 0, 0);
    }
  }
  // The axes and their tick marks come after the bars, so that the bars cannot cover them.
  for (std::vector<uint8_t>* bits : {&g.fps, &g.batches}) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < 2; ++x) put(*bits, x, y, 0, 0, 0);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < W; ++x) put(*bits, x, y, 0, 0, 0);
    for (int32_t y : {63, 64, 65, 126, 127})
      for (int32_t x = 2; x < 5; ++x) put(*bits, x, y, 0, 0, 0);
    for (int32_t x : {168, 337})
      for (int32_t y : {3, 4}) put(*bits, x, y, 0, 0, 0);
  }
  return g;
}

void SetBenchmarkDialogs(const BenchmarkDialogs& dialogs) { benchmark_results::g_dialogs = dialogs; }

int32_t TakeBenchmarkResults(int32_t width, int32_t height, int32_t fullScreen, CWString* text,
                             BenchmarkGraphs* graphs) {
  // On a 0 return, text and graphs are left untouched. Results stay pending while the benchmark is
  // inactive or not set to show them.
  if (!IsBenchmarkActive() || !g_Benchmark.bResultsPending || !g_Benchmark.bShowResults) return 0;
  // Cleared at once, so a set of results is reported and written to the file only one time.
  g_Benchmark.bResultsPending = 0;
  RegisterBenchmarkDefaultTexts();
  BenchmarkRunInfo run;
  run.strScript = g_Benchmark.strScript;
  // The display mode comes from the caller, while the remaining settings and figures are copied
  // from g_Benchmark.
  run.nWidth = width;
  run.nHeight = height;
  run.bFullScreen = fullScreen;
  run.nMultisampleType = g_Benchmark.nMultisampleType;
  run.bLowShader = g_Benchmark.bLowShader;
  run.bWaterReflections = g_Benchmark.bWaterReflections;
  run.bShadows = g_Benchmark.bShadows;
  run.nDetailLevel = g_Benchmark.nDetailLevel;
  run.nFrames = g_Benchmark.nFrames;
  run.nMilliseconds = g_Benchmark.nMilliseconds;
  run.fAverageFps = g_Benchmark.fAverageFps;
  run.fMinFps = g_Benchmark.fMinFps;
  run.fMaxFps = g_Benchmark.fMaxFps;
  run.fBatches = g_Benchmark.fBatches;
  run.fShaders = g_Benchmark.fShaders;
  *text = BuildBenchmarkResultsText(run);
  // The return value is ignored, so results are still shown when the file cannot be written.
  AppendBenchmarkResultsFile(*text);
  *graphs = MakeBenchmarkGraphs(g_Benchmark.arrSamples, run.nMilliseconds);
  return 1;
}

void ShowBenchmarkResults(int32_t width, int32_t height, int32_t fullScreen) {
  CWString text;
  BenchmarkGraphs graphs;
  // With nothing to report this returns without output, so it may be called when no run has ended.
  if (!TakeBenchmarkResults(width, height, fullScreen, &text, &graphs)) return;
  if (benchmark_results::g_dialogs.showResults) {
    benchmark_results::g_dialogs.showResults(text, graphs);
    return;
  }
  // Without a dialog only the text is printed; the graphs are dropped.
  const CString narrow = text.ToNarrow();
  std::fwrite(narrow.c_str(), 1, size_t(narrow.GetLength()), stdout);
  std::fflush(stdout);
}

void ApplyBenchmarkConfiguration(const BenchmarkConfiguration& config) {
  g_Benchmark.strScript = config.strScript;
  g_Benchmark.nWidth = config.nWidth;
  g_Benchmark.nHeight = config.nHeight;
  g_Benchmark.bFullScreen = config.bFullScreen;
  // The graphics options go through ApplyBenchmarkSettings instead of being stored here, and
  // bConfigured is set once everything is in place.
  ApplyBenchmarkSettings(config.nDetailLevel, config.nMultisampleType, config.bLowShader, config.bWaterReflections,
                         config.bShadows);
  g_Benchmark.bConfigured = 1;
}

CWString RunBenchmarkShaderTest(const BenchmarkConfiguration& config) {
  ShaderTestInfo test;
  test.nWidth = config.nWidth;
  test.nHeight = config.nHeight;
  test.bFullScreen = config.bFullScreen;
  test.nShaderLevel = config.nShaderLevel;
  // The test reports the multisample type through its last argument, and the text shows that
  // value, not the requested config.nMultisampleType.
  test.nResult = ShaderTestRun(config.nWidth, config.nHeight, config.bFullScreen,
                               ShaderTestModeOfSamples(config.nMultisampleType), config.nShaderLevel,
                               &test.nMultisampleType);
  // Must come before the text is built, or keys unknown to the loaded language would have no text.
  RegisterBenchmarkDefaultTexts();
  const CWString text = BuildShaderTestText(test);
  AppendBenchmarkResultsFile(text);
  return text;
}
