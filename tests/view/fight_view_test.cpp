// The demo's fight as the running program draws it (OpenGL on the offscreen
// driver): the demo level with its first two starting points swapped, so
// that the program's camera looks at the fight by the second player's base.
// Before the shots, both players' tanks and the buildings stand in their side
// colours with the turrets turned towards their targets; mid-fight, muzzle
// flashes, shells with their trails and blasts. Both frames are compared
// with kept pictures within a tolerance (the tick a screenshot shows follows
// the frame rate by a tick or two).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace fight_view_test {

std::filesystem::path BuildFolder() {
  return std::filesystem::path(ztest::ToolPath("datatree")).parent_path().parent_path();
}

constexpr int kKeptSize = 96;
// The part of the 320 x 240 frame that holds the fight and the buildings.
constexpr uint32_t kLeft = 40, kTop = 96, kWidth = 192, kHeight = 128;

// The window's BGRA pixels averaged into size x size words.
std::vector<uint32_t> Crop(const std::vector<uint8_t>& bgra, uint32_t stride, int size) {
  return program_run::BoxDownscale(bgra, stride, kLeft, kTop, kWidth, kHeight, size, size);
}

TEST(FightView, TurnedTurretsThenFlashesTrailsAndBlasts) {
  const std::filesystem::path build = BuildFolder();
  const std::filesystem::path demo = build / "demo";
  if (!std::filesystem::exists(demo / "Levels" / "demo256.lnd") ||
      !std::filesystem::exists(ztest::ToolPath("zendar4410")))
    GTEST_SKIP() << "demo data or program not built";
  const std::string root = ztest::TempDir() + "/fight";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 80"));
  // The level with the camera's starting point at the fight, built by the
  // level tool from the demo level's description (written by the build).
  std::ifstream in(build / "levels" / "demo256.txt");
  std::ostringstream text;
  for (std::string line; std::getline(in, line);) {
    if (line == "start 0 1 40 40") line = "start 0 1 215 40";
    else if (line == "start 1 2 215 40") line = "start 1 2 40 40";
    text << line << '\n';
  }
  const std::string variant = ztest::TempDir() + "/demo256.txt";
  std::ofstream(variant) << text.str();
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + variant + " " + root +
                                 "/data/Levels/demo256.lnd"));
  // The fight is by the other player's base, which the local player does
  // not see: the world is revealed, so both sides are drawn as seen.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "9:devcommands\n10:revealall 1\n24:screenshot\n44:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(
      root, "-renderer 320,240,0 -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Demo.zco'", &out);
  EXPECT_EQ(0, status) << out;
  for (const char* name : {"fight_turrets.png", "fight_shots.png"}) {
    const std::string shot = root + "/output/SCREEN_" + (name[6] == 't' ? "0" : "1") + ".BMP";
    const std::vector<uint8_t> bmp = ztest::ReadFile(shot);
    ASSERT_FALSE(bmp.empty()) << "no screenshot " << shot << "\n" << out;
    d3dximg::Image image;
    ASSERT_EQ(d3dximg::Decode(bmp.data(), bmp.size(), &image), S_OK);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), image.width, image.height, &bgra));
    kept_image::ExpectMatches(Crop(bgra, image.width, kKeptSize), kKeptSize, name,
                              std::string("tests/view/golden/") + name, 4.0, 25, true);
  }
}

}  // namespace fight_view_test
