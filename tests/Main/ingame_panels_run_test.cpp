// The headless demo with a selected tank: the command panel shows its
// orders at the bottom left, and the pointer resting on the player's mine
// brings up its hover label. Both are kept as small pictures of the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace ingame_panels_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

TEST(IngamePanelsRun, TheSelectedTanksOrdersAndAHoverLabelShow) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/panels_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 150"));
  // The benchmark's script selects the first tank at tick 45; the first player's mine
  // stands at (340, 318) of the 640 x 480 frame.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "50:screenshot\n"
                                                                "52:ic_mouse 340 318\n"
                                                                "140:ic_hover\n"
                                                                "141:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  // The player's own mine: its name, then its state.
  EXPECT_NE(log.find("ic_hover: \"North mine\nHit points 1500/1500\""), std::string::npos) << log;

  const Frame panel = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame hover = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(panel.width, 640u) << out;
  ASSERT_EQ(hover.width, 640u) << out;
  // The panel's 165 x 80 corner averaged to 64 x 64; the whole label (it
  // stands left of the pointer, about 170 x 40) in a 192 x 192 square
  // averaged to 96 x 96.
  kept_image::ExpectMatches(program_run::BoxDownscale(panel.bgra, panel.width, 0, 400, 165, 80, 64, 64), 64,
                            "command_panel.png", "tests/Main/golden/command_panel.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(hover.bgra, hover.width, 160, 200, 192, 192, 96, 96), 96,
                            "hover_label.png", "tests/Main/golden/hover_label.png", 4.0, 25, true);
}

}  // namespace ingame_panels_run_test
