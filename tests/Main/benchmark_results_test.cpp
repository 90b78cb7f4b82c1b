// Benchmark results: the texts of a run and of the pixel-shader test, the
// entries appended to the results file, the graphs of the results dialog,
// and a command-line run of the program that appends its entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Main/Benchmark/benchmark_results.h"
#include "engine/Misc/language.h"
#include "game/session/benchmark.h"
#include "tests/engine/Misc/file_index_fixture.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace benchmark_results_test {

std::string Narrow(const CWString& text) { return text.ToNarrow().c_str(); }

class BenchmarkResults : public zfix::FileIndexTest {
 protected:
  void SetUp() override {
    zfix::FileIndexTest::SetUp();
    std::filesystem::create_directories(Game());
    std::filesystem::create_directories(ztest::TempDir() + "/out");
    zfix::InitIndex(GameRoot() + "/>");
    LoadLanguage();
    RegisterBenchmarkDefaultTexts();
  }
  std::string ResultsFile() const {
    const std::vector<uint8_t> bytes = ztest::ReadFile(ztest::TempDir() + "/out/BenchmarkResults.txt");
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(BenchmarkResults, ShaderTestTexts) {
  ShaderTestInfo test;
  test.nWidth = 800;
  test.nHeight = 600;
  test.nMultisampleType = 2;
  test.nShaderLevel = 1;
  const struct {
    int32_t result;
    const char* line;
  } cases[] = {{300, "300 frames in 15 seconds: 20.0 frames per second"},
               {-1, "The test failed."},
               {-2, "The graphics device lacks this pixel-shader version."},
               {-3, "The test was interrupted."}};
  for (const auto& c : cases) {
    test.nResult = c.result;
    EXPECT_EQ(Narrow(BuildShaderTestText(test)),
              std::string("Pixel-shader test results\n\nResolution: 800 x 600 windowed\nAntialiasing: 2 samples\n"
                          "Pixel shader 2.0 tested\n\n") +
                  c.line + "\n");
  }
}

TEST_F(BenchmarkResults, RunTextListsTheSettingsAndFigures) {
  BenchmarkRunInfo run;
  run.strScript = "Scripts\\Campaigns\\Benchmark\\Run.zco";
  run.nWidth = 1024;
  run.nHeight = 768;
  run.bFullScreen = 1;
  run.bShadows = 1;
  run.nDetailLevel = 1;
  run.nFrames = 450;
  run.nMilliseconds = 15250;
  run.fAverageFps = 28.125f;
  run.fMinFps = 20;
  run.fMaxFps = 35.5f;
  run.fBatches = 741;
  run.fShaders = 32;
  EXPECT_EQ(Narrow(BuildBenchmarkResultsText(run)),
            "Benchmark results\n\n"
            "Benchmark: Scripts\\Campaigns\\Benchmark\\Run.zco\n"
            "Resolution: 1024 x 768 full screen\n"
            "Antialiasing: none\n"
            "Shadows\n"
            "Detail level: medium\n\n"
            "Average: 28.1 frames per second\n"
            "Lowest: 20.0 frames per second\n"
            "Highest: 35.5 frames per second\n"
            "Frames drawn: 450\n"
            "Time: 15.2 s\n"
            "Batches per frame: 741.0\n"
            "Shader changes per frame: 32.0\n");
}

// Each entry: date line, blank line, the text as it is ("%" kept), 70 dashes.
TEST_F(BenchmarkResults, EntriesAreAppendedVerbatim) {
  ASSERT_EQ(AppendBenchmarkResultsFile(CString("first 100% %s %n\n").ToWide()), 1);
  ASSERT_EQ(AppendBenchmarkResultsFile(CString("second\n").ToWide()), 1);
  std::istringstream lines(ResultsFile());
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  const std::string dashes(70, '-');
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].size(), 24u) << got[0];  // "Tue Dec 15 09:13:05 2026"
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "first 100% %s %n");
  EXPECT_EQ(got[3], dashes);
  EXPECT_EQ(got[5], "");
  EXPECT_EQ(got[6], "second");
  EXPECT_EQ(got[7], dashes);
}

// The run's entry is taken once, only with a script, pending results and
// results shown.
TEST_F(BenchmarkResults, ShutdownTakesPendingResultsOnce) {
  ResetBenchmark();
  ShowBenchmarkResults(800, 600, 0);
  EXPECT_EQ(ResultsFile(), "");
  g_Benchmark.strScript = "Scripts\\Campaigns\\Benchmark\\Run.zco";
  g_Benchmark.bResultsPending = 1;
  g_Benchmark.bShowResults = 0;  // "-benchmarknoresults"
  ShowBenchmarkResults(800, 600, 0);
  EXPECT_EQ(ResultsFile(), "");
  g_Benchmark.bShowResults = 1;
  static int shown = 0;
  shown = 0;
  BenchmarkDialogs dialogs;
  dialogs.showResults = [](const CWString&, const BenchmarkGraphs&) { ++shown; };
  SetBenchmarkDialogs(dialogs);
  ShowBenchmarkResults(800, 600, 0);
  ShowBenchmarkResults(800, 600, 0);
  SetBenchmarkDialogs(BenchmarkDialogs());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(g_Benchmark.bResultsPending, 0);
  EXPECT_NE(ResultsFile().find("Resolution: 800 x 600 windowed"), std::string::npos);
  ResetBenchmark();
}

// The graphs, downscaled 4 : 1 across to 128 x 128, against kept pictures.
std::vector<uint32_t> Squeezed(const std::vector<uint8_t>& bits) {
  std::vector<uint32_t> out(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      uint32_t sum[3] = {};
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) sum[c] += bits[size_t(127 - y) * 1536 + size_t(x * 4 + k) * 3 + c];
      out[size_t(y) * 128 + x] = 0xFF000000u | (sum[2] / 4) << 16 | (sum[1] / 4) << 8 | (sum[0] / 4);
    }
  return out;
}

TEST(BenchmarkGraphs, BarsAxesAndLabels) {
  std::vector<std::pair<int32_t, int32_t>> samples;
  for (int32_t s = 0; s < 16; ++s) samples.push_back({500 + 40 * s, 20 + (s * 7) % 13});
  const BenchmarkGraphs g = MakeBenchmarkGraphs(samples, 16400);
  ASSERT_EQ(g.fps.size(), 512u * 128u * 3u);
  EXPECT_FLOAT_EQ(g.fFpsLabel, 32 * 1.333f);
  EXPECT_EQ(g.nBatchLabel, int32_t(1100 * 1.333));
  EXPECT_EQ(g.nSeconds, 16);
  auto pixel = [](const std::vector<uint8_t>& bits, int x, int y) {
    const uint8_t* p = &bits[size_t(y) * 1536 + size_t(x) * 3];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  // The last sample is the largest batch count: a 96-pixel blue bar.
  EXPECT_EQ(pixel(g.batches, 511, 95), 0x0000FFu);
  EXPECT_EQ(pixel(g.batches, 511, 96), 0xFFFFFFu);
  EXPECT_EQ(pixel(g.fps, 0, 100), 0u);      // vertical axis
  EXPECT_EQ(pixel(g.fps, 300, 1), 0u);      // horizontal axis
  EXPECT_EQ(pixel(g.fps, 4, 127), 0u);      // top tick
  EXPECT_EQ(pixel(g.fps, 168, 4), 0u);      // one-third tick
  kept_image::ExpectMatches(Squeezed(g.fps), 128, "benchmark_fps.png", "tests/Main/golden/benchmark_fps.png", 2.0,
                            100, true);
  kept_image::ExpectMatches(Squeezed(g.batches), 128, "benchmark_batches.png",
                            "tests/Main/golden/benchmark_batches.png", 2.0, 100, true);
  // Without samples: white with the axes only.
  const BenchmarkGraphs empty = MakeBenchmarkGraphs({}, 0);
  EXPECT_EQ(pixel(empty.fps, 300, 50), 0xFFFFFFu);
  EXPECT_EQ(pixel(empty.batches, 0, 50), 0u);
  EXPECT_EQ(empty.fFpsLabel, 0.0f);
}

// The program: windowed 800 x 600 at the low and the medium preset, one
// entry appended each; the level reaches the renderer and the device.
TEST(BenchmarkRun, TheCommandLineRunAppendsOneEntryAtItsDetailLevel) {
  const std::filesystem::path demo =
      std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const struct {
    int level;
    const char* lines[3];
    const char* engine;  // the last render values applied
    bool lowQuality;
  } rows[] = {
      {0, {"Detail level: low\n", "Antialiasing: none\n", nullptr},
       "options: water reflections 0, model detail 200/500, shadows 0, shadow range 600, particles 0, "
       "dynamic lights 0, track marks 0, ground cells coarse",
       true},
      {1, {"Detail level: medium\n", "Antialiasing: none\n", "Shadows\n"},
       "options: water reflections 0, model detail 400/800, shadows 1, shadow range 800, particles 1, "
       "dynamic lights 0, track marks 1, ground cells coarse",
       false},
  };
  double drawCalls[2] = {};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    const std::string root = ztest::TempDir() + "/benchmark_run" + std::to_string(row.level);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                   " --quit-tick 45"));
    // Each level's frame is kept: the ground, the units and the interface.
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << "40:screenshot\n";
    std::string out;
    const int status = program_run::RunProgram(root,
                                               "-benchmarkmode 800 600 0 " + std::to_string(row.level) +
                                                   " 0 -enablelog -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'",
                                               &out);
    ASSERT_EQ(0, status) << out;
    const std::vector<uint8_t> bytes = ztest::ReadFile(root + "/output/BenchmarkResults.txt");
    const std::string file(bytes.begin(), bytes.end());
    size_t entries = 0;
    for (size_t at = file.find(std::string(70, '-')); at != std::string::npos;
         at = file.find(std::string(70, '-'), at + 70))
      ++entries;
    EXPECT_EQ(entries, 1u) << file;
    EXPECT_NE(file.find("Resolution: 800 x 600 windowed\n"), std::string::npos) << file;
    for (const char* line : row.lines) {
      if (line) {
        EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;
      }
    }
    if (!row.lines[2]) {
      EXPECT_EQ(file.find("Shadows\n"), std::string::npos) << file;
    }
    EXPECT_EQ(file.find("Reflections in water"), std::string::npos) << file;
    const std::string log = program_run::ReadDebugLog(root);
    const size_t last = log.rfind("options: water reflections");
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_EQ(log.compare(last, std::strlen(row.engine), row.engine), 0) << log.substr(last, 200);
    EXPECT_EQ(log.find("Forced LOW QUALITY RENDERER!") != std::string::npos, row.lowQuality);
    // The low level's device takes the low-quality profile: below the XGI
    // card's shader model 2 path no shadows and a 32-texel map.
    EXPECT_EQ(log.find("low-quality renderer: shadow range 500, shadow map 32, lightmap 256, shadows 0") !=
                  std::string::npos,
              row.lowQuality)
        << log;
    // The terrain has its technique at every level (the low-quality renderer
    // has no fallback to the plain one), and the run logs no error.
    const char* base = row.lowQuality ? "[SHADER_TERRAIN][Terrain_base_volari] is OK" : "[SHADER_TERRAIN][Terrain_base";
    EXPECT_NE(log.find(base), std::string::npos) << log;
    for (const char* error : {"ERROR AT", "Internal error"})
      EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
    const size_t at = out.find("frames ");
    ASSERT_NE(at, std::string::npos) << out;
    int frames = 0, ms = 0;
    float average = 0, lowest = 0, highest = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "frames %d in %d ms: average %f fps, lowest %f, highest %f, %lf draw calls",
                          &frames, &ms, &average, &lowest, &highest, &drawCalls[row.level]),
              6)
        << out.substr(at, 200);
    {
      const program_run::Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
      ASSERT_EQ(frame.width, 800u) << out;
      ASSERT_EQ(frame.height, 600u) << out;
      const std::string name = row.level == 0 ? "benchmark_low.png" : "benchmark_medium.png";
      kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, 800, 600, 128, 128), 128, name,
                                "tests/Main/golden/" + name, 6.0, 20, true);
    }
  }
  // Both levels drew their frames. The counts are not compared: with the
  // terrain drawn at both, the levels' counts lie within a few per cent.
  EXPECT_GT(drawCalls[0], 0);
  EXPECT_GT(drawCalls[1], 0);
}

}  // namespace benchmark_results_test

namespace benchmark_results_test {

// The demo benchmark's frame at 1024 x 768 at the lowest and the highest
// detail level, to tick 150: the program's own count of the draws its
// device sent, a frame on average over the measured ticks, stays within 500.
TEST(BenchmarkRun, TheDemoFrameMakesAtMostFiveHundredDrawCalls) {
  const std::filesystem::path demo =
      std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    const std::string root = ztest::TempDir() + "/demo_draws" + std::to_string(level);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                   " --quit-tick 150"));
    std::string out;
    const int status = program_run::RunProgram(
        root,
        "-benchmarkmode 1024 768 0 " + std::to_string(level) +
            " 0 -enablelog -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'",
        &out);
    ASSERT_EQ(0, status) << out;
    const size_t at = out.find("frames ");
    ASSERT_NE(at, std::string::npos) << out;
    int frames = 0, ms = 0;
    float average = 0, lowest = 0, highest = 0;
    double draws = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "frames %d in %d ms: average %f fps, lowest %f, highest %f, %lf draw calls",
                          &frames, &ms, &average, &lowest, &highest, &draws),
              6)
        << out.substr(at, 200);
    EXPECT_GT(frames, 0);
    // The ground, the models, the sky and the interface are all drawn.
    EXPECT_GT(draws, 100.0);
    EXPECT_LE(draws, 500.0);
    const std::string log = program_run::ReadDebugLog(root);
    for (const char* error : {"ERROR AT", "Internal error"})
      EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
  }
}

}  // namespace benchmark_results_test
