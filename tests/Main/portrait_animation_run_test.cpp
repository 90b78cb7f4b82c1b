// The headless demo with a hired spy whose face record gets a frame range
// (frames 0 to 2 of the soldiers' model: standing, at the ready, aiming) in
// the run's parameters: the spy's group icon in the agents panel plays it,
// a frame a tick, so two pictures a tick apart show the icon in two poses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace portrait_animation_run_test {

// The demo parameters with the agents' face record playing frames 0..2
// (values 3 and 4 of "DemoHeadAgent").
std::string ParametersWithMovingFace() {
  const std::vector<uint8_t> bytes = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/parameters/demo_par.txt");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string out;
  int32_t value = -2;
  for (std::string line; std::getline(in, line);) {
    if (line == "record \"DemoHeadAgent\"") value = -1;
    else if (value >= -1 && line == "end") value = -2;
    else if (value >= -1 && ++value == 4) line = "  int 2";
    out += line + "\n";
  }
  return out;
}

TEST(PortraitAnimationRun, TheSpysGroupIconPlaysItsFaceFrames) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/portrait_animation_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 160"));
  const std::string parameters = ParametersWithMovingFace();
  ASSERT_NE(parameters.find("record \"DemoHeadAgent\"\n  str \"hero.kfr\"\n  int 0\n  int 0\n  int 0\n  int 2\n"),
            std::string::npos);
  ztest::WriteTextFile("portrait_animation_par.txt", parameters);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/portrait_animation_par.txt " +
                                 root + "/data/Parameters/Zendar4410.par"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n10:createagent DemoSpy null 37 34 0 150 9000\n14:cam_setview 37.5,35,3.0,0,35\n"
         "20:view_hardwarecursor 0\n140:screenshot\n141:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const program_run::Frame first = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame second = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(first.width, 640u) << out;
  ASSERT_EQ(second.width, 640u) << out;
  // The spy's group icon, the panel's first, at the left edge under the
  // message rows: the soldier in two of its poses.
  const std::vector<uint32_t> icon0 = program_run::BoxDownscale(first.bgra, 640, 0, 250, 40, 40, 40, 40);
  const std::vector<uint32_t> icon1 = program_run::BoxDownscale(second.bgra, 640, 0, 250, 40, 40, 40, 40);
  int changed = 0;
  for (size_t i = 0; i < icon0.size(); ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int((icon0[i] >> (8 * c)) & 0xFF) - int((icon1[i] >> (8 * c)) & 0xFF)) > 40) {
        ++changed;
        break;
      }
  EXPECT_GT(changed, 12) << "the icon shows the same pose twice";
  // Either pose is the kept soldier within the tolerance: which two poses a
  // tick apart show depends on how many frames the machine drew.
  kept_image::ExpectMatches(icon0, 40, "portrait_icon.png", "tests/Main/golden/portrait_icon.png", 6.0, 10, true);
  kept_image::ExpectMatches(icon1, 40, "portrait_icon_next.png", "tests/Main/golden/portrait_icon.png", 6.0, 10, true);
}

}  // namespace portrait_animation_run_test
