// The headless demo driven through the console as scripted input: a
// building placed beside the local player's base shows its ghost green on a
// free place and red on the power plant, and the confirm gives the order; a
// mine's ghost carries its range ring, drawn on the ground in the picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace placement_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

// Pixels of the rectangle where one channel clearly leads the other two.
int CountTinted(const Frame& f, int channel, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  int n = 0;
  for (uint32_t y = top; y < top + h && y < f.height; ++y)
    for (uint32_t x = left; x < left + w && x < f.width; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int c[3] = {p[2], p[1], p[0]};  // r, g, b
      const int other = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
      if (c[channel] > 120 && c[channel] > other + 60) ++n;
    }
  return n;
}

TEST(PlacementRun, TheGhostIsGreenOnAFreePlaceRedOnATakenOneAndTheConfirmOrders) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/placement_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 40"));
  // Cell (58, 47) is free flat ground east of the north base; (53, 42) is
  // its power plant.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "12:place_building PowerPlantN\n"
                                                                "14:place_cursor 58 47\n"
                                                                "20:screenshot\n"
                                                                "21:place_cursor 53 42\n"
                                                                "25:screenshot\n"
                                                                "26:place_confirm\n"
                                                                "30:place_cursor 58 47\n"
                                                                "31:place_confirm\n"
                                                                "33:place_building MineN\n"
                                                                "34:place_cursor 60 47\n"
                                                                "35:place_cancel\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* line : {"placement cursor: state 1, cell (58, 47), valid (green)",
                           "placement cursor: state 1, cell (53, 42), not valid (red)",
                           // The click on the plant is taken and leaves the mode on; the
                           // one on the free place gives the order and ends it.
                           "placement confirm: state 1 -> 1 (taken)", "placement confirm: state 1 -> 0 (taken)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // A mine's range (value 111) follows its ghost as the race's range ring,
  // the demo's marker model of kind 19; the plant has no ring model.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(cell \(53, 42\), not valid \(red\)\r?\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(placement cursor: state 1, cell \(60, 47\), (not )?valid \((green|red)\), 1 rings follow it)")))
      << log;

  // The ghost stands right of the screen's middle, above the plant.
  const Frame green = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame red = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(green.width, 640u) << out;
  ASSERT_EQ(red.width, 640u) << out;
  const uint32_t left = 400, top = 60, w = 160, h = 160;
  EXPECT_GT(CountTinted(green, 1, left, top, w, h), 1200);
  EXPECT_LT(CountTinted(green, 0, left, top, w, h), 80);
  EXPECT_GT(CountTinted(red, 0, left, top, w, h), 1200);
  EXPECT_LT(CountTinted(red, 1, left, top, w, h), 80);
  kept_image::ExpectMatches(program_run::BoxDownscale(green.bgra, green.width, left, top, w, h, 48, 48), 48,
                            "placement_green.png", "tests/Main/golden/placement_green.png", 6.0, 20, true);
  // The minimap window at the top right: the base's building marks and the
  // camera's footprint outlined in white to pale blue (it pulses).
  const uint32_t mapLeft = 528, mapTop = 20, mapSide = 96;
  int32_t white = 0;
  for (uint32_t y = mapTop; y < mapTop + mapSide; ++y)
    for (uint32_t x = mapLeft; x < mapLeft + mapSide && x < green.width; ++x) {
      const uint8_t* p = &green.bgra[(size_t(y) * green.width + x) * 4];
      white += p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
  EXPECT_GT(white, 6);
  kept_image::ExpectMatches(program_run::BoxDownscale(green.bgra, green.width, mapLeft, mapTop, mapSide, mapSide, 96, 96),
                            96, "placement_minimap.png", "tests/Main/golden/placement_minimap.png", 12.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(red.bgra, red.width, left, top, w, h, 48, 48), 48,
                            "placement_red.png", "tests/Main/golden/placement_red.png", 6.0, 20, true);
}

// The mine's range ring (ten cells) is a chain effect: its marks lie on the
// ground around the ghost, under the level's fog, and the near side of the
// circle runs below the base's buildings.
TEST(PlacementRun, AMinesRangeRingIsDrawnOnTheGroundAroundItsGhost) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/range_ring_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 40"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "12:place_building MineN\n"
                                                                "14:place_cursor 58 47\n"
                                                                "20:screenshot\n"
                                                                "22:place_cancel\n"
                                                                "24:screenshot\n";
  std::string out;
  EXPECT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_NE(log.find("placement cursor: state 1, cell (58, 47), valid (green), 1 rings follow it"), std::string::npos)
      << log;
  const Frame ring = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame none = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(ring.width, 640u) << out;
  ASSERT_EQ(none.width, 640u) << out;
  // Below and left of the ghost the ring's green marks cross the ground;
  // without the placement nothing there is green.
  const uint32_t left = 340, top = 180, side = 96;
  EXPECT_GT(CountTinted(ring, 1, left, top, side, side), 60);
  EXPECT_LT(CountTinted(none, 1, left, top, side, side), 5);
  kept_image::ExpectMatches(program_run::BoxDownscale(ring.bgra, ring.width, left, top, side, side, side, side), side,
                            "range_ring.png", "tests/Main/golden/range_ring.png", 6.0, 20, true);
}

}  // namespace placement_run_test
