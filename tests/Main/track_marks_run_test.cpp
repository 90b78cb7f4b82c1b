// The headless demo's selected tank, hit below half its hit points while on
// screen and sent across open ground by a click: it smokes from its rear
// deck and its tracks leave marks on the terrain behind it. The patch around
// it is kept as a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace track_marks_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

TEST(TrackMarksRun, ADamagedTankSmokesAndLeavesTrackMarks) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/track_marks_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 200"));
  // The benchmark's script selects the first tank at tick 45; 60 % of its
  // hit points leave it below half, and the click sends it to open ground on
  // the left (the pointer then moves off, so no hover label covers it).
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "50:devcommands\n"
                                                                "52:hitpoints 60\n"
                                                                "53:devselection\n"
                                                                "55:ic_click 150 240\n"
                                                                "57:ic_mouse 400 60\n"
                                                                "190:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  EXPECT_NE(log.find("devselection: 0x2025 hp 200 "), std::string::npos) << log;
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;

  const Frame frame = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  // The tank at its goal with the smoke drifting off it, and the curve of
  // its marks from where it started.
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 100, 180, 160, 160, 64, 64), 64,
                            "track_marks.png", "tests/Main/golden/track_marks.png", 4.0, 25, true);
}

}  // namespace track_marks_run_test
