// The headless demo driven through the build panel by scripted clicks: the
// hall's item opens its units list and the queue strip, three clicks on the
// tank order three jobs, and the frame shows the panel with the queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace build_panel_run_test {

TEST(BuildPanelRun, ThreeTanksOrderedByClicksShowInTheQueueStrip) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/build_panel_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 70"));
  // Panel item 1 is the hall (item 0 the build robot); the tank is the
  // units list's first item.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:build_click 200 1\n"
                                                                "25:build_click 202 0\n"
                                                                "26:build_click 202 0\n"
                                                                "27:build_click 202 0\n"
                                                                "28:build_click 202 7\n"
                                                                "60:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  size_t at = 0, clicks = 0;
  while ((at = log.find("build_click: item 0 of window 202", at)) != std::string::npos) ++clicks, ++at;
  EXPECT_EQ(clicks, 3u) << log;
  EXPECT_NE(log.find("build_click: item 1 of window 200"), std::string::npos) << log;
  // A click past the list's items is refused.
  EXPECT_NE(log.find("build_click: no item 7 in window 202"), std::string::npos) << log;

  const std::vector<uint8_t> bmp = ztest::ReadFile(root + "/output/SCREEN_0.BMP");
  ASSERT_FALSE(bmp.empty()) << "no screenshot was written\n" << out;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
  ASSERT_EQ(image.width, 640u);
  std::vector<uint8_t> bgra;
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
  // The strip, the units list and the panel at the bottom right.
  kept_image::ExpectMatches(program_run::BoxDownscale(bgra, image.width, 460, 150, 180, 330, 72, 72), 72,
                            "build_panel_queue.png", "tests/Main/golden/build_panel_queue.png", 6.0, 20, true);
}

}  // namespace build_panel_run_test
