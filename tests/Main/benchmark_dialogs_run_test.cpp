// "-benchmarkconfig" in the program, in a real window on an X server (Xvfb)
// with real pointer and key events: the configuration page comes first,
// its Start plays the chosen script with the page's choices, and the run's
// end shows the results page, whose Close ends the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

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
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/benchmark_dialogs";
  // The quit tick ends a run whose steps were missed.
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 3000"));
  // A console script run every ten loop ticks logs the world's tick once a
  // game runs: the figures are measured from world tick 30 on.
  net_pages::Gate ticks(root, "ticks.con");
  ticks.Open("fe_hash\n");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << ticks.Lines(10, 10, 1000000);
  xsession::Session& s = run.Start(root, {"-benchmarkmode", "640", "480", "0", "1", "0", "-benchmarkconfig",
                                          "-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "benchmark_dialogs_missed.png"); };
  program_run::Frame config, results;
  // The page's second script and low details, which clear the shadows the
  // medium preset had checked; the windowed box stays as the mode switch
  // set it. Start.
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the configuration page", [&] { return menu_input::ButtonShown(s.Grab(), 15587, 1); }, 180);
  menu_input::PickComboRow(run, s, 15587, 1012, 1);
  s.MoveTo(630, 475);
  menu_input::Still(run, s, "the script chosen");
  menu_input::PickComboRow(run, s, 15587, 1079, 0);
  s.MoveTo(630, 475);
  config = menu_input::Still(run, s, "the details chosen");
  if (run.Ok()) menu_input::Press(s, 15587, 1);
  run.Step("the benchmark's game", [&] { return run.Logged("First game frame"); }, 300);
  // Two game seconds measured, then Escape, the game menu's "Leave the
  // game", Yes: the run ends.
  run.Step("world tick 90", [&] {
    const std::string line = window_run::LastLine(run.Log(), "front end: world-state hash at tick ");
    return !line.empty() && program_run::Number(line, R"(at tick (\d+):)") >= 90;
  }, 180);
  ticks.Close();
  menu_input::LeaveGame(run, s);
  run.Step("the results page", [&] { return run.Logged("benchmark: results shown"); }, 180);
  s.MoveTo(630, 475);
  results = menu_input::Still(run, s, "the results page standing");
  if (run.Ok()) menu_input::Press(s, 15588, 2);
  run.Step("the program's end", [&] { return !run.Alive(); }, 120);
  const int status = run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(log.find("benchmark: configured run of Scripts\\Campaigns\\Benchmark\\Demo.zco at 640x480, detail level 0"),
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
  EXPECT_NE(file.find("Resolution: 640 x 480 windowed\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Detail level: low\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("Shadows\n"), std::string::npos) << file;
  // Both pages were drawn.
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(config, "benchmark_config_frame.png");
    window_run::Save(results, "benchmark_results_frame.png");
  }
  EXPECT_GT(DrawnShare(config), 0.05);
  EXPECT_GT(DrawnShare(results), 0.05);
  for (const char* error : {"Internal error", "cannot be built", "Cannot open"})
    EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
}

}  // namespace benchmark_dialogs_run_test
