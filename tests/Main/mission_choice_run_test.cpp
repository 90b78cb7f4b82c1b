// The demo's mission-choice campaign in the running program: its script
// asks for the mission choice before any world is loaded, and the page lists
// the two missions with the first one selected and described. The page is
// kept as a small picture of the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace mission_choice_run_test {

// The screenshot's pixels averaged down to 64 x 64 (empty when missing).
std::vector<uint32_t> Kept(const std::string& bmpPath) {
  const program_run::Frame f = program_run::ReadScreenshot(bmpPath);
  if (f.width != 640) return {};
  return program_run::BoxDownscale(f.bgra, f.width, 0, 0, 640, 480, 64, 64);
}

TEST(MissionChoiceRun, TheCampaignAsksForItsMissionBeforeAnyWorld) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Scripts" / "Campaigns" / "Benchmark" / "Choice.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/choice";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick 120"));
  // The campaign asks at its first timer event (world tick 30); the page
  // pauses the game, so the picture and the quit run in that tick.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "30:screenshot\n30:quit\n";
  std::string out;
  program_run::RunProgram(
      root, "-renderer 640,480,0 -enablelog -benchmarkscript 'Scripts\\Campaigns\\Benchmark\\Choice.zco'", &out);
  const std::string log = program_run::ReadDebugLog(root) + out;
  EXPECT_NE(log.find("game: no game ran"), std::string::npos) << log;  // no world yet
  const std::vector<uint32_t> page = Kept(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(page.size(), 64u * 64u) << log;
  kept_image::ExpectMatches(page, 64, "mission_choice.png", "tests/Main/golden/mission_choice.png", 4.0, 25, true);
}

}  // namespace mission_choice_run_test
