// The headless demo with a North soldier, hero and hacker standing on open
// ground of the first base: each stands at the ready in frame 1 of his
// posed model (value 0 of "SoldierFrames"), the rifle (the hacker's hand
// set) raised before the chest, not at rest in frame 0. A click on each
// selects him, and the selection reads his frame. A soldier sent off by
// clicks walks (the walking frames 3..20), and sent against an enemy wall
// aims (frame 2) and fires.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace soldier_poses_run_test {

void ExpectNoErrorLines(const std::string& log) {
  program_run::ExpectNoErrorLines(log);
}

// The "devselection: " lines of the log.
std::vector<std::string> Selections(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = log.find("devselection: ", at)) != std::string::npos; ++at)
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  return lines;
}

// The frame a selection line reads ("anim N"), -1 without one.
int FrameOf(const std::string& line) {
  const size_t at = line.find(" anim ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 6);
}

// A run of the demo tree in `name` to `quitTick` with `script` appended to
// its autoexec: the tree's folder, the program's output and its debug log,
// which holds no error line.
struct Scene {
  std::string root, out, log;
};
void RunScene(const std::string& name, int quitTick, const std::string& script, Scene* scene) {
  scene->root = ztest::TempDir() + "/" + name;
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + scene->root + " --demo " +
                                 program_run::DemoFolder().string() + " --quit-tick " + std::to_string(quitTick)));
  std::ofstream(scene->root + "/data/autoexec.con", std::ios::app) << script;
  const int status = program_run::RunProgram(scene->root, program_run::DemoArgs(640, 480), &scene->out);
  EXPECT_EQ(0, status) << scene->out;
  scene->log = program_run::ReadDebugLog(scene->root);
  ExpectNoErrorLines(scene->log);
}

TEST(SoldierPosesRun, TheSoldiersHeroAndHackerStandAtTheReady) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "infantry.kfr")) GTEST_SKIP() << "demo data not built";
  // At 640 x 480 the view shows the soldier at (318, 265), the hero at
  // (470, 258) and the hacker, two cells behind the hero, at (440, 100).
  Scene scene;
  ASSERT_NO_FATAL_FAILURE(RunScene(
      "soldier_poses_run", 170,
      "8:devcommands\n10:createobject SoldierN 37 34 0 150\n11:createobject HeroN 38 34 0 150\n"
      "12:createobject HackerN 38 36 0 150\n14:cam_setview 37.5,35,3.0,0,35\n140:screenshot\n"
      "142:ic_click 318 265\n144:devselection\n146:ic_click 470 258\n148:devselection\n"
      "150:ic_click 440 100\n152:devselection\n",
      &scene));
  const std::string &root = scene.root, &out = scene.out, &log = scene.log;
  // Each selected soldier stands in frame 1 of his model.
  const std::vector<std::string> selections = Selections(log);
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

// A North soldier on open ground of the first base, seen from close by and
// low: a click selects him and a click on the ground to his right sends him
// there (order 6); on the way he strides in a walking frame. Then the
// player declares the South an enemy and clicks a South wall where the
// soldier came from: he turns and attacks it (order 14, his own aiming and
// firing), holding the rifle level at the shoulder between his shots.
TEST(SoldierPosesRun, ASoldierSentOffWalksAndSentAgainstAWallAims) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "infantry.kfr")) GTEST_SKIP() << "demo data not built";
  // At 640 x 480 the view shows the soldier at (245, 225), the ground he is
  // sent to at (432, 245) and the wall, two cells to his left, at (10, 245).
  // After each click the pointer rests on open ground below.
  Scene scene;
  ASSERT_NO_FATAL_FAILURE(RunScene(
      "soldier_walk_aim_run", 222,
      "8:devcommands\n10:createobject SoldierN 37 34 0 150\n12:create 35, 34, 1 WallS\n"
      "13:cam_zoommin 1\n14:cam_viewanglemax 60\n16:cam_setview 38,34,6,0,45\n"
      "130:ic_click 245 225\n132:ic_click 432 245\n133:ic_mouse 330 440\n147:screenshot\n148:devselection\n"
      "184:ic_enemy 1\n190:ic_click 10 245\n191:ic_mouse 330 440\n215:screenshot\n216:devselection\n",
      &scene));
  const std::string &root = scene.root, &out = scene.out, &log = scene.log;
  const std::vector<std::string> selections = Selections(log);
  ASSERT_EQ(selections.size(), 2u) << log;
  for (const std::string& s : selections) EXPECT_NE(s.find("devselection: 0x202025 "), std::string::npos) << s;
  // Walking: a frame of the walking animations (13: 3..8, 14: 9..20).
  EXPECT_GE(FrameOf(selections[0]), 3) << selections[0];
  EXPECT_LE(FrameOf(selections[0]), 20) << selections[0];
  // Attacking: the aiming frame.
  EXPECT_EQ(FrameOf(selections[1]), 2) << selections[1];
  const program_run::Frame walking = program_run::ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const program_run::Frame aiming = program_run::ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(walking.width, 640u) << out;
  ASSERT_EQ(aiming.width, 640u) << out;
  // The soldier seen from his left: one leg stepping forward and lifted,
  // the rifle raised before the chest; then, turned back to the wall and
  // seen from his right, the rifle level at the shoulder.
  kept_image::ExpectMatches(program_run::BoxDownscale(walking.bgra, walking.width, 262, 165, 128, 128, 128, 128),
                            128, "soldier_walking.png", "tests/Main/golden/soldier_walking.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(aiming.bgra, aiming.width, 370, 150, 128, 128, 128, 128),
                            128, "soldier_aiming.png", "tests/Main/golden/soldier_aiming.png", 6.0, 20, true);
}

}  // namespace soldier_poses_run_test
