// The headless demo: the step-game-ahead key (NumPad+) asks for a minute of
// the game run at once; the frame drawn before that minute runs (the one
// left on the screen while it runs) shows the step-game-ahead picture in
// the middle of the screen, and the frame after it no longer does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace step_ahead_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

TEST(StepAheadRun, TheStepAheadKeysFrameShowsThePictureOnceInTheMiddle) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/step_ahead_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 130"));
  // DIK 0x4E is NumPad+. The lines of the ticks the minute runs come
  // during it: the second screenshot is of the frame drawn after it.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "100:ic_key 78 107\n100:screenshot\n"
                                                                "104:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  EXPECT_NE(log.find("ic_key: 78, tick "), std::string::npos) << log;

  const Frame stepping = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame later = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(stepping.width, 640u) << out;
  ASSERT_EQ(later.width, 640u) << out;
  // The two light arrowheads fill the middle of the 128 x 128 picture.
  EXPECT_GT(program_run::CountBright(stepping, 290, 210, 60, 60), 900);
  EXPECT_LT(program_run::CountBright(later, 290, 210, 60, 60), 100);
  kept_image::ExpectMatches(program_run::BoxDownscale(stepping.bgra, stepping.width, 240, 160, 160, 160, 64, 64), 64,
                            "step_ahead.png", "tests/Main/golden/step_ahead.png", 4.0, 25, true);
}

}  // namespace step_ahead_run_test
