// "-benchmarkconfig" in the program: the configuration page comes first, its
// Start plays the chosen script with the page's choices, and the run's end
// shows the results page, whose Close ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace benchmark_dialogs_run_test {

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ztest::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Share of a frame's pixels that are neither black nor the colour of its
// top-left corner: something drawn there.
double DrawnShare(const program_run::Frame& f) {
  if (f.bgra.empty()) return 0;
  const uint32_t* p = reinterpret_cast<const uint32_t*>(f.bgra.data());
  size_t drawn = 0;
  for (size_t i = 0; i < size_t(f.width) * f.height; ++i) drawn += (p[i] & 0xFFFFFF) != 0 && p[i] != p[0];
  return double(drawn) / (double(f.width) * f.height);
}

TEST(BenchmarkDialogsRun, TheConfiguredRunStartsFromThePageAndEndsWithItsResults) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/benchmark_dialogs";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 600"));
  // Low details clear the shadows the medium preset had checked; the
  // windowed box stays as the mode switch set it.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:fe_select 1012 1\n10:fe_select 1079 0\n12:screenshot\n16:fe_press 1\n120:fe_leave\n140:screenshot\n150:fe_press 2\n";
  std::string out;
  const int status =
      program_run::RunProgram(root, "-benchmarkmode 320 240 0 1 0 -benchmarkconfig -renderer 320,240,0 -enablelog", &out);
  ASSERT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_NE(log.find("benchmark: configured run of Scripts\\Campaigns\\Benchmark\\Demo.zco at 320x240, detail level 0"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("benchmark: results shown"), std::string::npos) << log;
  EXPECT_NE(log.find("front end: the program quits"), std::string::npos) << log;
  // The results page took the run's entry: one, with the page's choices.
  const std::string file = ReadText(root + "/output/BenchmarkResults.txt");
  size_t entries = 0;
  for (size_t at = file.find(std::string(70, '-')); at != std::string::npos; at = file.find(std::string(70, '-'), at + 70))
    ++entries;
  EXPECT_EQ(entries, 1u) << file;
  EXPECT_NE(file.find("Resolution: 320 x 240 windowed\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Detail level: low\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("Shadows\n"), std::string::npos) << file;
  // Both pages were drawn.
  const program_run::Frame config = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame results = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  EXPECT_GT(DrawnShare(config), 0.05);
  EXPECT_GT(DrawnShare(results), 0.05);
  for (const char* error : {"Internal error", "cannot be built", "Cannot open"})
    EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
}

}  // namespace benchmark_dialogs_run_test
