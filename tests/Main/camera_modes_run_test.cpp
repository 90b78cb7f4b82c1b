// The demo in a real window driven by the real pointer and keyboard: the
// pointer resting on the selected tank's attack button shows its tooltip; Caps Lock puts the camera
// into the tank (the panels hide and its own model is left out), and the
// arrows Up and Left held steer it 45 degrees left of the view; Alt+Q shows
// the picture-in-picture view over the tank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace camera_modes_run_test {

using program_run::Frame;
using program_run::CountBright;

TEST(CameraModesRun, ATooltipOverAnOrderAndTheFirstPersonViewSteeredByArrows) {
  demo_window::Demo demo("camera_modes_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame tip, eye;
  std::string first, steered;
  if (demo.Start() && demo.TankSelected()) {
    xsession::Session& s = *demo.session;
    // The mission selects the first tank; its attack button is on the
    // command panel. Its tooltip's text is waited for above it.
    s.MoveTo(320, 200);
    const Frame before = s.Grab();
    s.MoveTo(72, 440);
    demo.run.Step("the attack order's tooltip", [&] {
      tip = s.Grab();
      return CountBright(tip, 60, 376, 80, 36) >= CountBright(before, 60, 376, 80, 36) + 20;
    }, 120);
    // The pointer rests at the view's centre before the eye takes it, so
    // the look starts straight ahead.
    s.MoveTo(320, 240);
    if (demo.run.Ok()) s.Key("Caps_Lock");
    // The eye is taken where the tank stops, eight cells east of its start.
    first = demo.Ask("ic_camera", "ic_camera: ", window_run::Has("first person in a unit at cell (52, 40)"),
                     "the first-person view where the tank stopped");
    eye = s.Grab();
    // Up and Left held until the tank has turned and driven off.
    const std::string place = first.substr(0, first.find(", heading"));
    if (demo.run.Ok()) demo.Hold("Up", true), demo.Hold("Left", true);
    steered = demo.Ask("ic_camera", "ic_camera: ", [&](const std::string& line) {
      return line.find("heading 32") != std::string::npos && line.substr(0, line.find(", heading")) != place;
    }, "the tank steered left of the view");
    demo.Hold("Up", false), demo.Hold("Left", false);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  const std::vector<std::string> camera = {first, steered};
  // The tank faces +x (heading 64); steered with Up+Left it turns to 32 and
  // drives off.
  EXPECT_NE(camera.front().find("heading 64"), std::string::npos) << camera.front();
  EXPECT_NE(camera.back().find("heading 32"), std::string::npos) << camera.back();
  EXPECT_NE(camera.front().substr(0, camera.front().find(", heading")),
            camera.back().substr(0, camera.back().find(", heading")));
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(tip, "camera_modes_tip_frame.png");
    window_run::Save(eye, "camera_modes_eye_frame.png");
  }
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
// shows the second camera over the tank; its frame is kept as an image
// (without the message rows over it).
TEST(CameraModesRun, ThePictureInPictureViewShowsTheSelectedTank) {
  demo_window::Demo demo("pip_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame shot;
  if (demo.Start() && demo.TankSelected()) {
    // The pointer rests on open ground, away from the small window and
    // any hover label.
    demo.session->MoveTo(420, 110);
    demo.Chord("Alt_L", "q");
    // Its camera follows the tank on drawn frames: the view is taken where
    // the tank stopped, eight cells east of its start, once two frames in a
    // row show it alike.
    demo.Ask("ic_pip", "ic_pip: ", window_run::Has("(first at cell (52, 40)), camera at (52, 40)"),
             "the picture-in-picture view over the tank where it stopped");
    Frame before = demo.session->Grab();
    demo.run.Step("the small window's camera over the tank", [&] {
      shot = demo.session->Grab();
      const bool still = program_run::BoxDifference(before, shot, 15, 34, 200, 100) < 1.0;
      before = shot;
      return still;
    }, 120);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  const size_t at = log.rfind("ic_pip: ");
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
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(shot, "pip_frame.png");
  // The top 100 rows of the frame: the message rows below it fade on the
  // real-time clock.
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, uint32_t(l), uint32_t(t), uint32_t(r - l),
                                                      uint32_t(std::min(b - t, 100)), 64, 64),
                            64, "pip_view.png", "tests/Main/golden/pip_view.png", 4.0, 25, true);
}

}  // namespace camera_modes_run_test
