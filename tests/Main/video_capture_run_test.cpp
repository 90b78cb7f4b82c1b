// Cut scenes recorded by the running program from the console: files the
// FFmpeg libraries play, one frame per drawn game tick, a second recording
// under the next free name beside the first, and a size of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/video_probe.h"

namespace video_capture_run_test {

TEST(VideoCaptureRun, ConsoleRecordingsArePlayableVideosUnderFreeNames) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/cutscenes";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 160"));
  // The second recording is 318 x 238: sides round up to 320 x 240.
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "60:video_capture_frames 30\n100:video_capture_width 318\n100:video_capture_height 238\n"
         "110:video_capture_frames 12\n";
  std::string out;
  ASSERT_EQ(0, program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out)) << out;

  struct Case {
    const char* name;
    int width, height, frames;
  };
  for (const Case& c : {Case{"Cutscene_000.avi", 640, 480, 30}, Case{"Cutscene_001.avi", 320, 240, 12}}) {
    const video_probe::Probed video = video_probe::Probe(root + "/output/" + c.name);
    ASSERT_EQ(video.codec, AV_CODEC_ID_MJPEG) << c.name << " has no readable video stream\n" << out;
    EXPECT_EQ(video.width, c.width) << c.name;
    EXPECT_EQ(video.height, c.height) << c.name;
    EXPECT_EQ(video.rate.num, 30 * video.rate.den) << c.name;
    ASSERT_EQ(int(video.frames.size()), c.frames) << c.name;
    EXPECT_NE(out.find(std::string(c.name) + " finished, " + std::to_string(c.frames) + " frames"), std::string::npos)
        << out;
    // The game moves between the first and the last frame; neither is blank.
    uint32_t lo = 255, hi = 0;
    for (uint32_t word : video.frames.back())
      for (int k = 0; k < 3; ++k) {
        lo = std::min(lo, (word >> (8 * k)) & 255);
        hi = std::max(hi, (word >> (8 * k)) & 255);
      }
    EXPECT_GT(hi - lo, 60u) << c.name;
    EXPECT_GT(video_probe::Difference(video.frames.front(), video.frames.back()), 0.2) << c.name;
  }
}

}  // namespace video_capture_run_test
