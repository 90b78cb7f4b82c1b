// The headless demo: the build robot's item opens its buildings list, the
// pointer rests on the research centre, and the tooltip shows its name and
// description, cost and time, and the researches its upgrade still needs.
// The tooltip is kept as a small picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace build_tooltip_run_test {

TEST(BuildTooltipRun, ABuildingsTooltipShowsItsDescriptionAndTheResearchesOfItsUpgrade) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/build_tooltip_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 60"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:build_click 200 1\n"
      "24:ic_mouse 620 310\n44:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const program_run::Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  // The pointer rests on the research centre (the list's fifth row, third
  // cell): its tooltip spreads left over the view, its name and description
  // on the first line, then cost, time and the nine lines of the researches
  // its upgrade needs, in light text on the dark box.
  int light = 0, dark = 0;
  for (uint32_t y = 90; y < 300; ++y)
    for (uint32_t x = 4; x < 320; ++x) {
      const uint8_t* p = &frame.bgra[(size_t(y) * frame.width + x) * 4];
      const int sum = p[0] + p[1] + p[2];
      light += sum > 600;
      dark += sum < 200;
    }
  EXPECT_GT(light, 2000);
  EXPECT_GT(dark, 30000);
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 0, 80, 320, 230, 96, 96), 96,
                            "build_tooltip.png", "tests/Main/golden/build_tooltip.png", 6.0, 20, true);
}

}  // namespace build_tooltip_run_test
