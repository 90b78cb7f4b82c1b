// The headless demo benchmark run three times at once: twice by the program
// where the build put it, beside its resource pack, and once by a copy in a
// folder of its own without the pack. The scout's briefing (game tick 255)
// is closed by a person's Escape key, a line at a time, at other ticks in the
// first two, and never opens in the third; its end order is the only input,
// and the world-state hashes agree at every tick all the same. The runs
// fast-forward in bursts: the briefing ends a burst, and the ticks until
// the next are drawn.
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
// Loop ticks of the two Escape presses (one a briefing line) in the runs
// beside the pack, while the briefing shows.
const int kEscapeTicks[2][2] = {{262, 266}, {284, 292}};

// Bursts of 100 ticks from loop tick 12, re-armed after the briefing
// stopped one (and once it closed), and a last one that ends before the
// quit (a burst runs all its ticks, past a quit line too).
std::string FastForwardLines() {
  return "10:devcommands\n12,100,5:fastforward 100\n512:fastforward " + std::to_string(kQuitTick - 520) + "\n";
}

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
  std::filesystem::copy_file(ztest::ToolPath("zendar4410_probe"), copy + "/zendar4410");
  const std::string probe = ztest::ToolPath("zendar4410_probe");
  const std::vector<std::string> programs = {probe, probe, copy + "/zendar4410"};
  std::string command, status = "0";
  std::vector<std::string> roots;
  for (size_t run = 0; run < programs.size(); ++run) {
    const std::string root = ztest::TempDir() + "/demo" + std::to_string(run);
    roots.push_back(root);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                   program_run::DemoFolder().string() + " --quit-tick " +
                                   std::to_string(kQuitTick)));
    std::ofstream script(root + "/data/autoexec.con", std::ios::app);
    script << "world_hash_log 1\n" << FastForwardLines();
    if (run < 2) {
      const int first = kEscapeTicks[run][0], second = kEscapeTicks[run][1];
      script << first - 1 << ":ui_report\n" << first << ":ic_key 1 27\n" << first + 1 << ":ui_report\n"
             << second << ":ic_key 1 27\n" << second + 1 << ":ui_report\n" << second + 2 << ":fastforward 100\n";
    }
    script.close();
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
    // The briefing's first line shows, the first key brings its second and
    // the second key closes it.
    std::vector<std::string> briefings;
    for (size_t at = log.find("ui_report: "); at != std::string::npos; at = log.find("ui_report: ", at + 1)) {
      const std::string report = log.substr(at, log.find('\n', at) - at);
      const size_t shown = report.find(", briefing \""), text = shown + 12;
      briefings.push_back(shown == std::string::npos ? "" : report.substr(text, report.find('"', text) - text));
    }
    ASSERT_EQ(briefings.size(), 3u) << log;
    EXPECT_NE(briefings[0], "") << "run " << run;
    EXPECT_NE(briefings[1], "") << "run " << run;
    EXPECT_NE(briefings[1], briefings[0]) << "run " << run;
    EXPECT_EQ(briefings[2], "") << "run " << run;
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
