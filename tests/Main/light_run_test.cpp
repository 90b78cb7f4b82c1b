// The headless demo with the camera on the beacon of the first base: the
// lamp's point light brightens the ground and footing round it and its spot
// light throws a beam and a lit patch beside the mast. The patch is kept as a
// picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace light_run_test {

using program_run::Frame;

// Mean red of a rectangle.
double MeanRed(const Frame& f, int left, int top, int w, int h) {
  double sum = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) sum += f.bgra[(size_t(y) * f.width + size_t(x)) * 4 + 2];
  return sum / (w * h);
}

TEST(LightRun, TheBeaconsLampLightsTheGroundAndShowsItsBeam) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/light_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 80"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "10:cam_setview 38,48,8,0,50\n"
                                                                "60:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  // The beam's patch right of the mast against bare ground as far off on
  // the other side.
  EXPECT_GT(MeanRed(frame, 420, 100, 60, 50), MeanRed(frame, 180, 120, 60, 50) + 30);
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 280, 20, 240, 280, 64, 64), 64,
                            "beacon_light.png", "tests/Main/golden/beacon_light.png", 4.0, 25, true);
}

}  // namespace light_run_test
