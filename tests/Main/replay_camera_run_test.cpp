// The headless demo replays an input capture while its mission asks on
// every tick for the camera over one place. In the capture the player's
// console sets his own view before each tick: that is the camera the
// capture records, and the mission's jump then moves the view drawn. The
// replay holds the camera it plays back against the mission's jumps: it
// draws the recorded view, not the mission's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace replay_camera_run_test {

// From world tick 10 the view jumps to cell (45, 45) on every tick.
const char* const kMission = R"(owner world;

state Run {
  if (owner.GetWorldTick() >= 10) owner.SetCamera(45, 45, 30, 0, 35);
  return 1;
}
)";

// A capture or a replay from loop tick 20 counts down to tick 80 and ends
// at 170; screenshots at 120 and 150; the program quits at 190.
std::string MakeTree(const std::string& name, const std::string& lines) {
  const std::string root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 190"));
  const std::string source = root + "/mission.zs";
  std::ofstream(source) << kMission;
  std::string out;
  EXPECT_EQ(0, ztest::RunCommand("'" + ztest::ToolPath("zsc") + "' '" + source + "' -o '" + root +
                                     "/data/Scripts/Missions/DemoSkirmishTimed.zco'",
                                 &out))
      << out;
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines << "120:screenshot\n150:screenshot\n";
  return root;
}

std::vector<program_run::Frame> Shots(const std::string& root) {
  std::vector<program_run::Frame> shots;
  for (int i = 0; i < 2; ++i)
    shots.push_back(program_run::ReadScreenshot(root + "/output/SCREEN_" + std::to_string(i) + ".BMP"));
  return shots;
}
// The mean difference of the game view's part of two frames (left of the
// panels, right of the console's lines, below the main window).
double Apart(const program_run::Frame& a, const program_run::Frame& b) {
  return program_run::BoxDifference(a, b, 150, 40, 350, 300, 2);
}

TEST(ReplayCameraRun, AReplayHoldsTheCameraItPlaysAgainstTheMissionsJumps) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Missions" / "DemoSkirmishTimed.zco"))
    GTEST_SKIP() << "demo data not built";
  std::string out;
  // The capture: the player's view, set on every loop tick.
  const std::string record = MakeTree(
      "camera_record", "20:input_capture_start\n21,1,200:cam_setview 30,30,3.0,0,35\n170:input_capture_stop\n");
  ASSERT_EQ(0, program_run::RunProgram(record, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string recordLog = program_run::ReadDebugLog(record);
  const std::vector<std::string> recorded = program_run::LinesWith(recordLog, "input capture: capture ends, ");
  ASSERT_EQ(recorded.size(), 1u) << recordLog;

  const std::string replay = MakeTree("camera_replay", "20:input_replay 0\n");
  std::filesystem::create_directories(replay + "/output");
  for (const char* file : {"CaptureInput_000.sav", "CaptureInput_000.txt"})
    std::filesystem::copy_file(record + "/output/" + file, replay + "/output/" + file);
  ASSERT_EQ(0, program_run::RunProgram(replay, program_run::DemoArgs(640, 480), &out)) << out;
  const std::string replayLog = program_run::ReadDebugLog(replay);
  ASSERT_NE(replayLog.find("input capture: Replaying capture number 0 finished"), std::string::npos) << replayLog;

  const std::string jumped = MakeTree("camera_jumped", "");
  ASSERT_EQ(0, program_run::RunProgram(jumped, program_run::DemoArgs(640, 480), &out)) << out;

  const std::vector<program_run::Frame> captured = Shots(record), replayed = Shots(replay), mission = Shots(jumped);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(captured[i].width, 640u) << i;
    ASSERT_EQ(replayed[i].width, 640u) << i;
    ASSERT_EQ(mission[i].width, 640u) << i;
    EXPECT_LT(Apart(captured[i], mission[i]), 8.0) << "the capture draws the mission's view at shot " << i;
    EXPECT_GT(Apart(replayed[i], mission[i]), 15.0) << "the replay draws the recorded view at shot " << i;
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(replayed[1].bgra, 640, 0, 0, 640, 480, 96, 96), 96,
                            "replay_camera.png", "tests/Main/golden/replay_camera.png", 6.0, 20, true);
  // The mission's jumps changed nothing in the world: the replay ends in
  // the capture's state.
  const std::vector<std::string> ends = program_run::LinesWith(replayLog, "input capture: replay ends, ");
  ASSERT_EQ(ends.size(), 1u) << replayLog;
  EXPECT_EQ(ends[0].substr(ends[0].find("number")), recorded[0].substr(recorded[0].find("number")));
  for (const std::string& log : {recordLog, replayLog, program_run::ReadDebugLog(jumped)})
    for (const char* error : {"ZC error", "Internal error", "Cannot open", "Failed to load"})
      EXPECT_EQ(log.find(error), std::string::npos) << error;
}

}  // namespace replay_camera_run_test
