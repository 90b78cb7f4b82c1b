// The running program draws the demo skirmish's level: the world's terrain
// handed to the engine level and drawn by the renderer, offscreen.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/test_support.h"

namespace level_view_test {

TEST(LevelViewRun, TheDemoSkirmishIsDrawnAsLevelFrames) {
  const std::filesystem::path demo = std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path() / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/level_view";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 40"));
  std::string out;
  const int status = ztest::RunCommand(
      "cd " + root + " && export Z4410_USER_SETTINGS=" + root + "/settings/user.ini Z4410_MACHINE_SETTINGS=" + root +
          "/settings/machine.ini SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy Z4410_LEVEL_SCREENSHOT=" + root +
          "/level.png; timeout 120 " + ztest::ToolPath("zendar4410") +
          " -renderer 160,120,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco' 2>&1",
      &out);
  EXPECT_EQ(0, status) << out;
  // The second level frame's picture: written only when the level view drew.
  const std::vector<uint8_t> png = ztest::ReadFile(root + "/level.png");
  ASSERT_FALSE(png.empty()) << "no level frame was drawn\n" << out;
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(png.data(), png.size(), &image), S_OK);
  EXPECT_EQ(image.width, 160u);
  EXPECT_EQ(image.height, 120u);
}

}  // namespace level_view_test
