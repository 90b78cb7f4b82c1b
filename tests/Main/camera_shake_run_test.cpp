// The demo's tank in a real window on an X server (Xvfb), clicked and, once
// the South is an enemy (the alliance dialog opened by its key, the
// South's enemy button clicked), sent by a click against a South wall:
// it fires its cannon, and each shell's blast asks the camera to shake. The
// same scene with `cam_shakefactor 0` is the still camera: a patch of open
// ground far from the blast stays the same from frame to frame except right
// after a blast, where the shaken camera drew it moved. The blast is kept
// as a picture from the still run (the shake's offsets are random, so the
// shaken frames are looked at, not kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace camera_shake_run_test {

using program_run::Frame;

// The window's frames taken, some fifty milliseconds apart.
constexpr int kShots = 40;
// The wall where the pulled-back view shows it.
constexpr int kWallX = 291, kWallY = 198;
// Where the pointer rests: open ground clear of the pictures' boxes.
constexpr int kRestX = 450, kRestY = 380;

struct Scene {
  std::string log, failed;
  std::vector<Frame> frames;
};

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

// Brightness between the tank and the wall, where a shell's blast lights
// the ground.
double BlastLight(const Frame& f) {
  double sum = 0;
  for (uint32_t y = 180; y < 230; ++y)
    for (uint32_t x = 320; x < 400; ++x)
      for (uint32_t k = 0; k < 3; ++k) sum += f.bgra[(size_t(y) * f.width + x) * 4 + k];
  return sum / (80 * 50 * 3);
}
// The first frame the blast's light makes brighter than the first frame,
// -1 without one.
int FirstBlast(const std::vector<Frame>& frames) {
  for (size_t i = 1; i < frames.size(); ++i)
    if (BlastLight(frames[i]) > BlastLight(frames[0]) + 10) return int(i);
  return -1;
}

// The tank made at (37, 34) is clicked, the camera pulls back over it and
// the wall at (35, 34), and the South is made an enemy; a click on the wall
// sends the tank against it, and the window's frames are taken from then
// on.
Scene Play(const std::string& name, const std::string& extra) {
  Scene scene;
  demo_window::Demo demo(name);
  if (const std::string why = demo.Unavailable(); !why.empty() || demo.Root().empty()) {
    scene.failed = "the X server or the data tree: " + why;
    return scene;
  }
  net_pages::Gate once(demo.Root(), "once.con");
  // Gives `lines` from the next loop tick ("+N:" lines N ticks later),
  // after a marker line; the script runs every loop tick, so they may run
  // more than once: lines that do no harm repeated.
  auto give = [&](const std::string& lines, const char* what) {
    const size_t from = demo.run.Log().size();
    once.Open("ic_camera\n" + lines);
    demo.run.Step(what, [&] { return demo.run.Count("ic_camera: ", from) > 0; }, 60);
    once.Close();
  };
  if (demo.Start("8:devcommands\n" + extra +
                 "10:createobject TankN 37 34 0 150\n12:create 35, 34, 1 WallS\n13:cam_zoommin 1\n"
                 "14:cam_viewanglemax 60\n16:cam_setview 38,34,6,0,45\n17:interfaceoption 512\n"
                 "120:devstate\n" + once.Lines(20, 1, 10000000)) &&
      demo.run.Step("the scene", [&] { return demo.run.Logged("devstate: "); }, 180) && demo.TankSelected()) {
    xsession::Session& s = *demo.session;
    s.Click(245, 225);
    s.MoveTo(kRestX, kRestY);
    demo.Ask("devselection", "devselection: ", window_run::Has("devselection: 0x2025 "), "the tank selected", 60);
    give("+2:cam_setview 36,32,16,0,50\n+4:ic_camera\n", "the view pulled back");
    demo.run.Rounds("ic_camera: ", 2, 30);
    // The alliance dialog by its key (F5); its first row is the South's:
    // the enemy button there makes the South an enemy (bit 1 of the local
    // player's enemies).
    const menu_input::Box row = menu_input::ControlBox(150, 2000, 640, 480, "ingame.txt");
    const menu_input::Box enemy = menu_input::ControlBox(150, 2120, 640, 480, "ingame.txt");
    const Frame without = s.Grab();
    auto dialogShown = [&] {
      return program_run::BoxDifference(without, s.Grab(), row.x, row.y, enemy.x + enemy.w - row.x, row.h) > 20;
    };
    if (demo.run.Ok()) s.Key("F5");
    demo.run.Step("the alliance dialog", dialogShown, 30);
    if (demo.run.Ok()) {
      s.Click(enemy.CentreX(), enemy.CentreY());
      s.MoveTo(kRestX, kRestY);
      s.Key("F5");
    }
    demo.run.Step("the alliance dialog closed", [&] { return !dialogShown(); }, 30);
    if (demo.run.Ok()) {
      // The time of day set where the level's clock stands two hundred
      // ticks in (the worlds keep the wall clock, and light the ground by
      // the time of day; a second run of the line sets it again).
      give("timeofday 100\n", "the time of day");
      // The pictures at once, the window's frames some fifty milliseconds
      // apart: the tank may open fire on the enemy wall of its own.
      s.Click(kWallX, kWallY);
      s.MoveTo(kRestX, kRestY);
      // From the first two frames alike on the ground (the pointer's move
      // drawn).
      Frame last = s.Grab();
      demo.run.Step("the view standing", [&] {
        Frame f = s.Grab();
        const bool alike = GroundDifference(f, last) < 0.05;
        last = std::move(f);
        return alike;
      }, 30);
      for (int i = 0; i < kShots && demo.run.Alive(); ++i) {
        if (i) xsession::Sleep(50);
        scene.frames.push_back(s.Grab());
      }
      // The place clicked offers the attack on the wall.
      demo.CursorAt(kWallX, kWallY, window_run::Has(" order 14 "), "the attack offered at the wall", 60);
    }
    demo.Ask("devstate", "devstate: ", [](const std::string& l) {
      const size_t at = l.find(" enemies 0x");
      return at != std::string::npos && (std::strtoul(l.c_str() + at + 11, nullptr, 16) & 0x2) != 0;
    }, "the South an enemy", 30);
  }
  scene.log = demo.Finish();
  if (!demo.run.Ok()) scene.failed = demo.Why();
  return scene;
}

TEST(CameraShakeRun, ATanksShellBlastShakesTheCameraAndTheStillCameraDoesNot) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Levels" / "skirmish256.lnd"))
    GTEST_SKIP() << "demo data not built";
  if (const std::string why = window_run::WindowRun().Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Scene shaken = Play("camera_shake_run", "");
  const Scene still = Play("camera_shake_still_run", "9:cam_shakefactor 0\n");
  for (const Scene* s : {&shaken, &still}) {
    ASSERT_EQ(s->failed, "");
    EXPECT_EQ(s->log.find("rror"), std::string::npos) << s->log;
  }
  for (const Scene* s : {&shaken, &still})
    for (const Frame& f : s->frames) ASSERT_EQ(f.width, 640u) << s->log;

  // The runs keep the wall clock, and their worlds (the time of day, the
  // computer players' units) part: each run's frames are compared with the
  // frame before, from its first blast (its light between the tank and the
  // wall) on.
  const int shakenBlast = FirstBlast(shaken.frames), stillBlast = FirstBlast(still.frames);
  ASSERT_GE(shakenBlast, 1) << "no blast in the shaken run's frames after the first";
  ASSERT_GE(stillBlast, 1) << "no blast in the still run's frames after the first";

  // The shaken run: the ground alike from frame to frame before the first
  // shot and between blasts, moved right after each blast.
  int shakenFrames = 0, firstShaken = -1, alike = 0;
  for (int i = 1; i < kShots; ++i) {
    const double d = GroundDifference(shaken.frames[size_t(i)], shaken.frames[size_t(i - 1)]);
    if (d > 0.25) {
      ++shakenFrames;
      if (firstShaken < 0) firstShaken = i;
    } else if (d < 0.05) {
      ++alike;
    }
  }
  EXPECT_GE(shakenFrames, 2);
  EXPECT_LE(shakenFrames, kShots / 2);
  EXPECT_GE(firstShaken, shakenBlast) << "the camera shook before the first shot";
  EXPECT_GE(alike, kShots / 2);
  // The still run's ground only drifts with the time of day, blasts or
  // not: no frame moved.
  for (int i = 1; i < kShots; ++i)
    EXPECT_LT(GroundDifference(still.frames[size_t(i)], still.frames[size_t(i - 1)]), 0.25) << i;

  // The first blast, as the still camera saw it: the tank, the wall and the
  // blast between them.
  // Of the frames the first blast lights, the brightest. The blast's
  // particles stand where the frame's time caught them, which differs with
  // the machine's pace (under the sanitizers up to a mean of 4.2 and 5 %
  // of the pixels off), hence the wider tolerance than a still scene's.
  int peak = stillBlast;
  for (int i = stillBlast + 1; i < kShots && BlastLight(still.frames[size_t(i)]) > BlastLight(still.frames[0]) + 10;
       ++i)
    if (BlastLight(still.frames[size_t(i)]) > BlastLight(still.frames[size_t(peak)])) peak = i;
  const Frame& blast = still.frames[size_t(peak)];
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(blast, "camera_shake_blast_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(blast.bgra, blast.width, 220, 80, 240, 240, 64, 64), 64,
                            "camera_shake_blast.png", "tests/Main/golden/camera_shake_blast.png", 5.0, 14, true);
}

}  // namespace camera_shake_run_test
