// The demo in a real window on an X server (Xvfb), played with real pointer
// events: the production hall selected by a click and its sell
// button pressed asks "Sell North production hall?"; Yes sells it (its
// return reaches the stores). With the player option "AutoSoldBuilding" the
// same button sells at once, without the question.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace sell_question_run_test {

using program_run::Frame;
using window_run::Has;

struct SellRun {
  std::string log, failed;
  std::string shown;  // what the in-game windows showed after the sell button
  Frame frame;        // just after the sell button
  int crystal = -1;   // the stores some ticks later
};

// The demo in a real window, played with real clicks: the hall stands at
// (300, 200) of the 640 x 480 window; its sell button is the command
// panel's first slot (43, 440); the question's Yes at (280, 197).
SellRun RunSell(const std::string& name, bool autoSell) {
  SellRun r;
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) {
    r.failed = "skip: " + why;
    return r;
  }
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string()));
  net_pages::Gate probe(root, "probe.con");
  std::ofstream script(root + "/data/autoexec.con", std::ios::app);
  script << "20:view_hardwarecursor 0\n";
  if (autoSell) script << "20:profile_option AutoSoldBuilding 1\n";
  script << "48:devstate\n" << probe.Lines(50, 5);
  script.close();
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  run.onFailure = [&] { window_run::Save(s.Grab(), name + "_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the demo", [&] { return run.Logged("devstate: "); }, 180);
  if (run.Ok()) {
    s.Click(300, 200);
    run.Ask(probe, "devselection\n", "devselection: ", Has("devselection: 0x"), "the hall selected", 120);
  }
  if (run.Ok()) {
    // The command panel shows the hall's buttons after a frame.
    s.Click(43, 440);
    r.shown = run.Ask(probe, "ui_report\n", "ui_report: ",
                      autoSell ? Has("ui_report: ") : Has(", question \""), "the sell button pressed", 120);
    r.frame = s.Grab();
  }
  if (run.Ok()) {
    s.Click(280, 197);
    const std::string stores = run.Ask(probe, "ui_report\n", "ui_report: ", [](const std::string& line) {
      std::smatch m;
      return std::regex_search(line, m, std::regex("resources \"Crystal (\\d+)\"")) && std::stoi(m[1]) > 1000;
    }, "the hall's return in the stores", 120);
    std::smatch m;
    if (std::regex_search(stores, m, std::regex("resources \"Crystal (\\d+)\""))) r.crystal = std::stoi(m[1]);
  }
  run.Stop();
  r.log = run.Log();
  r.failed = run.Failed();
  return r;
}

// Mean channel difference of the question's place in two frames.
double BoxDifference(const Frame& a, const Frame& b) {
  double sum = 0;
  int n = 0;
  for (uint32_t y = 130; y < 235; y += 2)
    for (uint32_t x = 185; x < 455; x += 2) {
      const size_t i = (size_t(y) * a.width + x) * 4;
      for (int k = 0; k < 3; ++k) sum += std::abs(int(a.bgra[i + k]) - int(b.bgra[i + k]));
      n += 3;
    }
  return n ? sum / n : 0;
}

TEST(SellQuestionRun, TheSellButtonAsksUnlessTheOptionSellsAtOnce) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  const SellRun asked = RunSell("sell_asked", false);
  if (asked.failed.rfind("skip: ", 0) == 0) GTEST_SKIP() << asked.failed;
  const SellRun automatic = RunSell("sell_auto", true);
  for (const SellRun* r : {&asked, &automatic}) {
    ASSERT_TRUE(r->failed.empty()) << r->failed << " not reached\n" << r->log;
    ASSERT_EQ(r->frame.width, 640u) << r->log;
    for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
      EXPECT_EQ(std::string::npos, r->log.find(error)) << error;
    // The hall's return reaches the stores (1000 crystal at the start).
    EXPECT_GT(r->crystal, 1000) << r->log;
  }
  // The click at (280, 197) found the question's box only in the first run.
  EXPECT_NE(asked.shown.find(", question \"Sell North production hall?\""), std::string::npos) << asked.shown;
  EXPECT_EQ(automatic.shown.find(", question "), std::string::npos) << automatic.shown;
  EXPECT_GT(BoxDifference(asked.frame, automatic.frame), 12.0) << "only the first run shows the question";
  kept_image::ExpectMatches(program_run::BoxDownscale(asked.frame.bgra, 640, 180, 100, 280, 280, 70, 70), 70,
                            "sell_question.png", "tests/Main/golden/sell_question.png", 6.0, 20, true);
}

}  // namespace sell_question_run_test
