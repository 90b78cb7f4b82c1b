// The headless demo benchmark run three times at once: twice by the program
// where the build put it, beside its resource pack, and once by a copy in a
// folder of its own without the pack. The scout's briefing (game tick 255)
// closes on the wall clock in the first two and never opens in the third,
// and its end order is the only input; the world-state hashes agree at
// every tick all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace demo_hash_run_test {

const int kQuitTick = 600;

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DemoHashRun, RunsAtOnceAndACopyWithoutItsResourcesAgreeAtEveryTick) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "demo256.lnd") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  const std::string copy = ztest::TempDir() + "/copy";
  std::filesystem::create_directories(copy);
  std::filesystem::copy_file(ztest::ToolPath("zendar4410"), copy + "/zendar4410");
  const std::vector<std::string> programs = {ztest::ToolPath("zendar4410"), ztest::ToolPath("zendar4410"),
                                             copy + "/zendar4410"};
  std::string command, status = "0";
  std::vector<std::string> roots;
  for (size_t run = 0; run < programs.size(); ++run) {
    const std::string root = ztest::TempDir() + "/demo" + std::to_string(run);
    roots.push_back(root);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                   program_run::DemoFolder().string() + " --quit-tick " +
                                   std::to_string(kQuitTick)));
    std::ofstream(root + "/data/autoexec.con", std::ios::app) << "world_hash_log 1\n";
    const std::string r = std::to_string(run);
    command += "(cd " + root + " && Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" +
               root + "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 400 " +
               programs[run] + " " + program_run::DemoArgs(640, 480) + " >output/run.txt 2>&1) & p" + r + "=$!; ";
  }
  for (size_t run = 0; run < programs.size(); ++run) {
    const std::string r = std::to_string(run);
    command += "wait $p" + r + "; s" + r + "=$?; ";
    status += " | s" + r;
  }
  EXPECT_EQ(0, ztest::RunCommand(command + "exit $((" + status + "))"));
  for (size_t run = 0; run < 2; ++run) {
    const std::string log = program_run::ReadDebugLog(roots[run]);
    for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load"})
      EXPECT_EQ(log.find(error), std::string::npos) << error << "\n" << log;
  }

  const std::vector<std::string> a = ReadLines(roots[0] + "/output/WorldHash.log");
  const std::vector<uint8_t> said = ztest::ReadFile(roots[0] + "/output/run.txt");
  ASSERT_EQ(a.size(), size_t(kQuitTick)) << std::string(said.begin(), said.end());
  for (size_t run = 1; run < programs.size(); ++run) {
    const std::vector<std::string> b = ReadLines(roots[run] + "/output/WorldHash.log");
    ASSERT_EQ(b.size(), a.size()) << programs[run];
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    EXPECT_EQ(first, a.size()) << "run " << run << " parts at \"" << b[first] << "\", not \"" << a[first] << "\"";
  }
}

}  // namespace demo_hash_run_test
