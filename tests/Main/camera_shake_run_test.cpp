// The headless demo's tank, sent by clicks against a South wall it was
// declared an enemy of, fires its cannon; each shell's blast asks the
// camera to shake. The same scene with `cam_shakefactor 0` is the still
// camera: a patch of open ground far from the blast is the same in both
// runs except in the frames right after a blast, where the shaken camera
// drew it moved. The blast is kept as a picture from the still run (the
// shake's offsets are random, so the shaken frames are looked at, not kept).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace camera_shake_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

constexpr int kFirstShot = 194, kShotEvery = 2, kShots = 28;

struct Scene {
  std::string root, out, log;
  std::vector<Frame> frames;
};

// The tank made at (37, 34) is clicked and, once the South is an enemy,
// sent against the wall at (35, 34); then the camera pulls back over both
// and a screenshot follows every other tick.
Scene Play(const std::string& name, const std::string& extra) {
  Scene s;
  const std::filesystem::path demo = program_run::DemoFolder();
  s.root = ztest::TempDir() + "/" + name;
  EXPECT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + s.root + " --demo " + demo.string() +
                                 " --quit-tick " + std::to_string(kFirstShot + kShotEvery * kShots + 4)));
  std::ofstream con(s.root + "/data/autoexec.con", std::ios::app);
  con << "8:devcommands\n" << extra
      << "10:createobject TankN 37 34 0 150\n12:create 35, 34, 1 WallS\n13:cam_zoommin 1\n"
         "14:cam_viewanglemax 60\n16:cam_setview 38,34,6,0,45\n130:ic_click 245 225\n131:devselection\n"
         "133:ic_mouse 330 440\n184:ic_enemy 1\n190:ic_click 10 245\n191:ic_mouse 600 470\n"
         "192:cam_setview 36,32,16,0,50\n";
  for (int i = 0; i < kShots; ++i) con << kFirstShot + kShotEvery * i << ":screenshot\n";
  con.close();
  EXPECT_EQ(0, program_run::RunProgram(s.root, program_run::DemoArgs(640, 480), &s.out)) << s.out;
  s.log = program_run::ReadDebugLog(s.root);
  for (int i = 0; i < kShots; ++i)
    s.frames.push_back(ReadScreenshot(s.root + "/output/SCREEN_" + std::to_string(i) + ".BMP"));
  return s;
}

// Mean channel difference of open ground below the tank and the wall, clear
// of the console's lines, the panels and the blast's own particles.
double GroundDifference(const Frame& a, const Frame& b) {
  constexpr uint32_t kLeft = 60, kTop = 340, kWidth = 300, kHeight = 100;
  double sum = 0;
  for (uint32_t y = kTop; y < kTop + kHeight; ++y)
    for (uint32_t x = kLeft; x < kLeft + kWidth; ++x)
      for (uint32_t k = 0; k < 3; ++k) {
        const size_t at = (size_t(y) * a.width + x) * 4 + k;
        sum += std::abs(int(a.bgra[at]) - int(b.bgra[at]));
      }
  return sum / (kWidth * kHeight * 3);
}

TEST(CameraShakeRun, ATanksShellBlastShakesTheCameraAndTheStillCameraDoesNot) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  const Scene shaken = Play("camera_shake_run", "");
  const Scene still = Play("camera_shake_still_run", "9:cam_shakefactor 0\n");
  for (const Scene* s : {&shaken, &still}) {
    EXPECT_NE(s->log.find("devselection: 0x2025 "), std::string::npos) << s->log;
    EXPECT_NE(s->log.find("ic_enemy: player 0 declares player 1 an enemy"), std::string::npos) << s->log;
    EXPECT_EQ(s->log.find("rror"), std::string::npos) << s->log;
  }
  for (const Scene* s : {&shaken, &still})
    for (const Frame& f : s->frames) ASSERT_EQ(f.width, 640u) << s->out;

  // Frame by frame, the shaken run against the still one: alike before the
  // first shot and between blasts, far apart right after each blast.
  int shakenFrames = 0, firstShaken = -1, alike = 0;
  for (int i = 0; i < kShots; ++i) {
    const double d = GroundDifference(shaken.frames[size_t(i)], still.frames[size_t(i)]);
    if (d > 0.25) {
      ++shakenFrames;
      if (firstShaken < 0) firstShaken = i;
    } else if (d < 0.05) {
      ++alike;
    }
  }
  EXPECT_GE(shakenFrames, 2);
  EXPECT_LE(shakenFrames, kShots / 2);
  EXPECT_GT(firstShaken, 0) << "the camera shook before the first shot";
  EXPECT_GE(alike, kShots / 2);
  // The still run's ground only drifts with the time of day.
  for (int i = 1; i < kShots; ++i)
    EXPECT_LT(GroundDifference(still.frames[size_t(i)], still.frames[size_t(i - 1)]), 0.5) << i;

  // The first blast, as the still camera saw it: the tank, the wall and the
  // blast between them.
  ASSERT_GE(firstShaken, 0);
  const Frame& blast = still.frames[size_t(firstShaken)];
  kept_image::ExpectMatches(program_run::BoxDownscale(blast.bgra, blast.width, 220, 80, 240, 240, 64, 64), 64,
                            "camera_shake_blast.png", "tests/Main/golden/camera_shake_blast.png", 4.0, 25, true);
}

}  // namespace camera_shake_run_test
