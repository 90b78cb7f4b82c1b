// The headless demo with a North soldier, hero and hacker standing on open
// ground of the first base: each stands at the ready in frame 1 of his
// posed model (value 0 of "SoldierFrames"), the rifle (the hacker's hand
// set) raised before the chest, not at rest in frame 0. A click on each
// selects him, and the selection reads his frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace soldier_poses_run_test {

TEST(SoldierPosesRun, TheSoldiersHeroAndHackerStandAtTheReady) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "infantry.kfr")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/soldier_poses_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 170"));
  // At 640 x 480 the view shows the soldier at (318, 265), the hero at
  // (470, 258) and the hacker, two cells behind the hero, at (440, 100).
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n10:createobject SoldierN 37 34 0 150\n11:createobject HeroN 38 34 0 150\n"
      << "12:createobject HackerN 38 36 0 150\n14:cam_setview 37.5,35,3.0,0,35\n140:screenshot\n"
      << "142:ic_click 318 265\n144:devselection\n146:ic_click 470 258\n148:devselection\n"
      << "150:ic_click 440 100\n152:devselection\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* error : {"Internal error", "ZC error", "damaged", "Cannot open", "Failed to load"})
    EXPECT_EQ(std::string::npos, log.find(error)) << error;
  // Each selected soldier stands in frame 1 of his model.
  std::vector<std::string> selections;
  for (size_t at = 0; (at = log.find("devselection: ", at)) != std::string::npos; ++at)
    selections.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(selections.size(), 3u) << log;
  for (const std::string& s : selections) {
    EXPECT_NE(s.find("devselection: 0x"), std::string::npos) << s;
    EXPECT_NE(s.find("202025 "), std::string::npos) << s;
    EXPECT_NE(s.find(" anim 1 "), std::string::npos) << s;
  }
  const program_run::Frame frame = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(frame.width, 640u) << out;
  // The three at the ready: rifles (and the hand set) held up before the
  // chest, the hacker's antenna behind his head.
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 280, 75, 230, 230, 96, 96), 96,
                            "soldier_poses.png", "tests/Main/golden/soldier_poses.png", 6.0, 20, true);
}

}  // namespace soldier_poses_run_test
