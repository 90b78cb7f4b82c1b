// The headless demo with the camera over the first base: the view's console
// commands set the fog range and the atmosphere's colour, and what they set
// holds over the day-time keys in the frames after (the distant ground is
// alike right after the commands and a hundred ticks later, and differs
// from the frame before). The screen's console lines show the answers of the
// sky command and the status markers' display times, and the fog command
// refusing too few numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace view_console_run_test {

// The mean channel difference of two 640-pixel-wide frames within the box
// x, y, w, h.
double Difference(const program_run::Frame& a, const program_run::Frame& b, int x, int y, int w, int h) {
  return a.width == 640 ? program_run::BoxDifference(a, b, x, y, w, h) : 0;
}
// The distant ground and sky between the top row and the messages, right
// of the console lines.
constexpr int kFarX = 250, kFarY = 26, kFarW = 250, kFarH = 18;

TEST(ViewConsoleRun, TheFogAndAtmosphereCommandsHoldOverTheDaysKeys) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/view_console_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 200"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "10:cam_setview 38,48,40,0,60\n60:screenshot\n"
      << "62:view_fog 0 3\n62:view_atmospherecolour 255 40 40\n62:view_sky 1\n62:view_fog 5\n"
      << "62:view_markerhitticks 90\n62:view_markershieldticks 30\n"
      << "70:screenshot\n170:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const program_run::Frame before = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame after = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  const program_run::Frame later = program_run::ReadScreenshot(root + "/output/SCREEN_2.BMP");
  ASSERT_EQ(before.width, 640u) << out;
  ASSERT_EQ(later.width, 640u) << out;
  // The near fog in red hides the distant ground, and a hundred ticks later
  // it still does.
  EXPECT_GT(Difference(before, after, kFarX, kFarY, kFarW, kFarH), 30.0);
  EXPECT_LT(Difference(after, later, kFarX, kFarY, kFarW, kFarH), 3.0);
  kept_image::ExpectMatches(program_run::BoxDownscale(later.bgra, later.width, 0, 0, 640, 480, 160, 160), 160,
                            "view_console_fog.png", "tests/Main/golden/view_console_fog.png", 6.0, 20, true);
}

}  // namespace view_console_run_test
