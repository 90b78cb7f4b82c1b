// The headless demo: the production hall selected by a click and its sell
// button pressed asks "Sell North production hall?"; Yes sells it (its
// return reaches the stores). With the player option "AutoSoldBuilding" the
// same button sells at once, without the question.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace sell_question_run_test {

using program_run::Frame;

struct SellRun {
  std::string log;
  Frame frame;  // just after the sell button
  int crystal = -1;  // the stores some ticks later
};

// The hall stands at (300, 200) of the 640 x 480 frame; its sell button is
// the command panel's first slot (43, 440); the question's Yes at (280, 197).
SellRun RunSell(const std::string& name, bool autoSell) {
  SellRun r;
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 110"));
  std::ofstream script(root + "/data/autoexec.con", std::ios::app);
  script << "20:view_hardwarecursor 0\n";
  if (autoSell) script << "20:profile_option AutoSoldBuilding 1\n";
  // Steps lie some ticks apart: a loop behind its time runs ticks without
  // frames, and the command panel shows the hall's buttons after a frame.
  script << "50:ic_click 300 200\n"
            "60:ic_click 43 440\n"
            "62:screenshot\n"
            "66:ic_click 280 197\n"
            "100:ui_report\n";
  script.close();
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  r.log = program_run::ReadDebugLog(root);
  r.frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  std::smatch m;
  if (std::regex_search(r.log, m, std::regex("ui_report: .*resources \"Crystal (\\d+)\""))) r.crystal = std::stoi(m[1]);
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
  const SellRun automatic = RunSell("sell_auto", true);
  for (const SellRun* r : {&asked, &automatic}) {
    ASSERT_EQ(r->frame.width, 640u) << r->log;
    for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
      EXPECT_EQ(std::string::npos, r->log.find(error)) << error;
    // The hall's return reaches the stores (1000 crystal at the start).
    EXPECT_GT(r->crystal, 1000) << r->log;
  }
  EXPECT_NE(asked.log.find("ic_click: (280, 197), window kind 0"), std::string::npos)
      << "Yes is a button of the question's box\n" << asked.log;
  EXPECT_EQ(automatic.log.find("ic_click: (280, 197), window kind 0"), std::string::npos) << automatic.log;
  EXPECT_GT(BoxDifference(asked.frame, automatic.frame), 12.0) << "only the first run shows the question";
  kept_image::ExpectMatches(program_run::BoxDownscale(asked.frame.bgra, 640, 180, 100, 280, 280, 70, 70), 70,
                            "sell_question.png", "tests/Main/golden/sell_question.png", 6.0, 20, true);
}

}  // namespace sell_question_run_test
