// The demo in a real window on an X server (Xvfb): its selected tank, hit
// below half its hit points while on screen and sent across open ground by
// a real click, smokes from its rear deck and its tracks leave marks on the
// terrain behind it. The patch around it is kept as a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace track_marks_run_test {

using program_run::Frame;

TEST(TrackMarksRun, ADamagedTankSmokesAndLeavesTrackMarks) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/track_marks_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  // The benchmark's script selects the first tank at tick 45; 60 % of its
  // hit points leave it below half. The selection is logged every 45th
  // tick from then on: the run's clock. Four message rows at most keep the
  // console's lines clear of the patch looked at.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "8:MessageRowsMax 4\n50:devcommands\n"
                                                                "52:hitpoints 60\n"
                                                                "53,45,100000:devselection\n";
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "track_marks_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 120);
  run.Step("the damaged tank selected", [&] { return run.Logged("devselection: 0x2025 hp 200 "); }, 180);
  Frame frame;
  if (run.Ok()) {
    // The click sends it to open ground on the left; the pointer then moves
    // off, so no hover label covers it. It drives there for 135 ticks.
    s.Click(150, 240);
    s.MoveTo(400, 60);
    if (!run.Rounds("devselection: ", 3, 180)) run.Fail("135 ticks of driving");
    if (run.Ok()) frame = s.Grab();
  }
  run.Stop();
  const std::string log = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  ASSERT_EQ(frame.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(frame, "track_marks_frame.png");
  // The tank at its goal with the smoke drifting off it, and the curve of
  // its marks from where it started.
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 100, 180, 160, 160, 64, 64), 64,
                            "track_marks.png", "tests/Main/golden/track_marks.png", 4.0, 25, true);
}

}  // namespace track_marks_run_test
