// The demo benchmark run three times: twice by the program where the build
// put it, beside its resource pack, each in a real window on an X server of
// its own (one after the other), and once headless by a copy in a folder of
// its own without the pack, beside them. The scout's briefing (game tick
// 255) is closed by a person's Escape key, a line at a time, at the times
// the windows' wall clocks give, and never opens in the third; its end
// order is the only input, and the world-state hashes agree at every tick
// all the same. The runs fast-forward in bursts: the briefing ends a burst,
// and the ticks until the next are drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace demo_hash_run_test {

const int kQuitTick = 600;

// Bursts of 100 ticks from loop tick 12, re-armed after the briefing
// stopped one (and once it closed), and a last one that ends before the
// quit (a burst runs all its ticks, past a quit line too).
std::string FastForwardLines() {
  return "10:devcommands\n12,100,5:fastforward 100\n512:fastforward " + std::to_string(kQuitTick - 520) + "\n";
}

// The briefing's text in a "ui_report: " line ("" when none shows).
std::string Briefing(const std::string& report) {
  const size_t shown = report.find(", briefing \""), text = shown + 12;
  return shown == std::string::npos ? "" : report.substr(text, report.find('"', text) - text);
}

TEST(DemoHashRun, RunsAtOnceAndACopyWithoutItsResourcesAgreeAtEveryTick) {
  const std::filesystem::path bin = std::filesystem::path(ztest::ToolPath("datatree")).parent_path();
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "demo256.lnd") ||
      !std::filesystem::exists(bin / "zendar4410.res"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun windows[2];
  for (window_run::WindowRun& w : windows)
    if (const std::string why = w.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string copy = ztest::TempDir() + "/copy";
  std::filesystem::create_directories(copy);
  std::filesystem::copy_file(ztest::ToolPath("zendar4410_probe"), copy + "/zendar4410");
  std::vector<std::string> roots;
  std::vector<std::unique_ptr<net_pages::Gate>> probes;
  for (size_t run = 0; run < 3; ++run) {
    const std::string root = ztest::TempDir() + "/demo" + std::to_string(run);
    roots.push_back(root);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                   program_run::DemoFolder().string() + " --quit-tick " +
                                   std::to_string(kQuitTick)));
    std::ofstream script(root + "/data/autoexec.con", std::ios::app);
    script << "world_hash_log 1\n" << FastForwardLines();
    if (run < 2) {
      probes.push_back(std::make_unique<net_pages::Gate>(root, "probe.con"));
      script << probes.back()->Lines(20, 3, 1000000);
    }
  }
  // The copy headless in the background, its exit status in a file.
  ASSERT_EQ(0, ztest::RunCommand("(cd " + roots[2] + " && Z4410_USER_SETTINGS=" + roots[2] +
                                 "/settings/user.ini Z4410_MACHINE_SETTINGS=" + roots[2] +
                                 "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 400 " +
                                 copy + "/zendar4410 " + program_run::DemoArgs(640, 480) +
                                 " >output/run.txt 2>&1; echo $? >output/status.txt) >/dev/null 2>&1 &"));
  std::vector<std::string> logs;
  for (size_t run = 0; run < 2; ++run) {
    window_run::WindowRun& w = windows[run];
    xsession::Session& s = w.Start(roots[run], {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                                "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
    w.Step("the window", [&] { return s.FindWindow(); }, 120);
    if (w.Ok()) s.MoveTo(320, 300);
    // The briefing's first line shows, the first key brings its second and
    // the second key closes it.
    std::vector<std::string> briefings;
    auto report = [&](const std::function<bool(const std::string&)>& ok, const char* what) {
      briefings.push_back(Briefing(w.Ask(*probes[run], "ui_report\n", "ui_report: ", ok, what, 300)));
    };
    report([](const std::string& l) { return Briefing(l) != ""; }, "the briefing");
    if (w.Ok()) s.Key("Escape");
    report([&](const std::string& l) { return Briefing(l) != "" && Briefing(l) != briefings[0]; },
           "the briefing's second line");
    if (w.Ok()) s.Key("Escape");
    report([](const std::string& l) { return Briefing(l) == ""; }, "the briefing closed");
    // The later bursts run the rest; the program quits at its last tick.
    w.Step("the quit", [&] { return !w.Alive(); }, 400);
    EXPECT_EQ(w.Stop(), 0) << "run " << run;
    ASSERT_TRUE(w.Ok()) << "run " << run << ": " << w.Failed() << " not reached\n" << w.Log();
    const std::string log = w.Log();
    program_run::ExpectNoErrorLines(log);
    ASSERT_EQ(briefings.size(), 3u) << log;
    EXPECT_NE(briefings[0], "") << "run " << run;
    EXPECT_NE(briefings[1], "") << "run " << run;
    EXPECT_NE(briefings[1], briefings[0]) << "run " << run;
    EXPECT_EQ(briefings[2], "") << "run " << run;
  }
  ASSERT_TRUE(xsession::WaitFor([&] { return std::filesystem::exists(roots[2] + "/output/status.txt"); }, 400));
  EXPECT_EQ(ztest::ReadLines(roots[2] + "/output/status.txt"), std::vector<std::string>{"0"});

  const std::vector<std::string> a = ztest::ReadLines(roots[0] + "/output/WorldHash.log");
  ASSERT_EQ(a.size(), size_t(kQuitTick));
  for (size_t run = 1; run < 3; ++run) {
    const std::vector<std::string> b = ztest::ReadLines(roots[run] + "/output/WorldHash.log");
    ASSERT_EQ(b.size(), a.size()) << "run " << run;
    size_t first = 0;
    while (first < a.size() && a[first] == b[first]) ++first;
    EXPECT_EQ(first, a.size()) << "run " << run << " parts at \"" << b[first] << "\", not \"" << a[first] << "\"";
  }
}

}  // namespace demo_hash_run_test
