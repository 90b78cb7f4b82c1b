// The headless demo driven by scripted keys: the pointer resting on the
// selected tank's attack button shows its tooltip; Caps Lock puts the camera
// into the tank (the panels hide and its own model is left out), and the
// arrows Up and Left held steer it 45 degrees left of the view; Alt+Q shows
// the picture-in-picture view over the tank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace camera_modes_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

// The "ic_camera" lines of the log, in order.
std::vector<std::string> CameraLines(const std::string& log) {
  std::vector<std::string> out;
  for (size_t at = log.find("ic_camera: "); at != std::string::npos; at = log.find("ic_camera: ", at + 1))
    out.push_back(log.substr(at, log.find('\n', at) - at));
  return out;
}

TEST(CameraModesRun, ATooltipOverAnOrderAndTheFirstPersonViewSteeredByArrows) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/camera_modes_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 160"));
  // The benchmark's script selects the first tank at tick 45; its attack button is the
  // command panel's second slot. Caps Lock is DIK 58, Up 200, Left 203.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "50:ic_mouse 72 440\n"
                                                                "90:screenshot\n"
                                                                // The pointer rests at the view's centre
                                                                // before the eye takes it, so the look
                                                                // starts straight ahead however the
                                                                // ticks fall between frames.
                                                                "95:ic_mouse 320 240\n"
                                                                "100:ic_key 58 20\n"
                                                                "110:screenshot\n"
                                                                "110:ic_camera\n"
                                                                "111:ic_hold 200 1\n"
                                                                "111:ic_hold 203 1\n"
                                                                "150:ic_hold 200 0\n"
                                                                "150:ic_hold 203 0\n"
                                                                "152:ic_camera\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const std::vector<std::string> camera = CameraLines(log);
  ASSERT_EQ(camera.size(), 2u) << log;
  // The tank faces +x (heading 64); steered with Up+Left it turns to 32 and
  // drives off.
  EXPECT_NE(camera[0].find("heading 64"), std::string::npos) << camera[0];
  EXPECT_NE(camera[1].find("heading 32"), std::string::npos) << camera[1];
  EXPECT_NE(camera[0].substr(0, camera[0].find(", heading")), camera[1].substr(0, camera[1].find(", heading")));

  const Frame tip = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  const Frame eye = ReadScreenshot(root + "/output/SCREEN_1.BMP");
  ASSERT_EQ(tip.width, 640u) << out;
  ASSERT_EQ(eye.width, 640u) << out;
  // The tooltip's 128 x 64 place over the panel and the left quarter of the
  // first-person frame (sky, horizon and the tank's own barrel), each
  // averaged to 64 x 64. The rest of the frame is left out: the intruders'
  // fire crosses it from the right, and its effects move on the view's
  // real-time clock, so a loaded machine draws them elsewhere.
  kept_image::ExpectMatches(program_run::BoxDownscale(tip.bgra, tip.width, 40, 380, 128, 64, 64, 64), 64,
                            "order_tooltip.png", "tests/Main/golden/order_tooltip.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(eye.bgra, eye.width, 0, 0, 160, 480, 64, 64), 64,
                            "first_person_view.png", "tests/Main/golden/first_person_view.png", 4.0, 25, true);
}

}  // namespace camera_modes_run_test

namespace camera_modes_run_test {

// Alt+Q with the demo's tank selected: the small window at the top left
// shows the second camera over the tank; its frame is kept as an image.
TEST(CameraModesRun, ThePictureInPictureViewShowsTheSelectedTank) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/pip_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 100"));
  // Left Alt is DIK 56, Q 16.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "60:ic_hold 56 1\n"
                                                                "60:ic_key 16 81\n"
                                                                "60:ic_hold 56 0\n"
                                                                "90:ic_pip\n"
                                                                "90:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  const size_t at = log.find("ic_pip: ");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("ic_pip: shown, first person 0, 1 objects"), std::string::npos) << line;
  int cellX = 0, cellY = 0, camX = 0, camY = 0, l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("(first at cell"),
                        "(first at cell (%d, %d)), camera at (%d, %d), frame %d %d %d %d", &cellX, &cellY, &camX,
                        &camY, &l, &t, &r, &b),
            8)
      << line;
  // The second camera stands over the tank; it moves on drawn frames, so on
  // a slow machine it trails the driving tank by a few cells.
  EXPECT_LE(std::abs(camX - cellX), 4) << line;
  EXPECT_LE(std::abs(camY - cellY), 4) << line;
  ASSERT_GT(r - l, 32) << line;
  ASSERT_GT(b - t, 32) << line;
  const Frame shot = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(shot.width, 640u) << out;
  // The top 100 rows of the frame: the message rows below it fade on the
  // real-time clock.
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, uint32_t(l), uint32_t(t), uint32_t(r - l),
                                                      uint32_t(std::min(b - t, 100)), 64, 64),
                            64, "pip_view.png", "tests/Main/golden/pip_view.png", 4.0, 25, true);
}

}  // namespace camera_modes_run_test
