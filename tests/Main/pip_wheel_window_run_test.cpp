// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events: the main window's picture-in-picture button opens the
// small view, the wheel over it turns its camera and leaves the main
// camera, and the wheel over the main view turns the main camera and
// leaves the small one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace pip_wheel_window_run_test {

using program_run::Frame;

// The main window's picture-in-picture button (136..180 of the top row).
constexpr int kPipButtonX = 158, kPipButtonY = 11;

struct Pip {
  int left = 0, top = 0, right = 0, bottom = 0;
  int zoom = 0, angle = 0, mainZoom = 0, mainAngle = 0;
  bool Read(const std::string& line) {
    const size_t frame = line.find("frame "), zoomAt = line.find(", zoom ");
    return frame != std::string::npos && zoomAt != std::string::npos &&
           std::sscanf(line.c_str() + frame, "frame %d %d %d %d", &left, &top, &right, &bottom) == 4 &&
           std::sscanf(line.c_str() + zoomAt, ", zoom %d angle %d, main camera zoom %d angle %d", &zoom, &angle,
                       &mainZoom, &mainAngle) == 4;
  }
  bool SameCamera(const Pip& o) const { return zoom == o.zoom && angle == o.angle; }
  bool SameMain(const Pip& o) const { return mainZoom == o.mainZoom && mainAngle == o.mainAngle; }
};

TEST(PipWheelWindowRun, TheWheelOverTheSmallViewTurnsItsCameraAlone) {
  skirmish_window::Skirmish game("pip_wheel");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(game.Start("")) << game.run.Failed() << " not reached\n" << game.run.Log();
  xsession::Session& s = *game.session;
  Pip opened, overPip, overMain;
  s.Click(kPipButtonX, kPipButtonY);
  opened.Read(game.Ask("ic_pip", "ic_pip: ", [](const std::string& line) {
    Pip p;
    return line.find("ic_pip: shown") != std::string::npos && p.Read(line) && p.right - p.left > 64;
  }, "the picture-in-picture view"));
  const int cx = (opened.left + opened.right) / 2, cy = (opened.top + opened.bottom) / 2;
  Frame zoomed;
  if (game.run.Ok()) {
    // Three notches toward the player over the small view.
    s.MoveTo(cx, cy);
    for (int i = 0; i < 3; ++i) s.Button(5, true), s.Button(5, false);
    overPip.Read(game.Ask("ic_pip", "ic_pip: ", [&](const std::string& line) {
      Pip p;
      return p.Read(line) && !p.SameCamera(opened);
    }, "the small view's camera turned"));
    zoomed = s.Grab();
    // The same over the main view, below the small one.
    s.MoveTo(cx, std::min(opened.bottom + 100, 400));
    for (int i = 0; i < 3; ++i) s.Button(5, true), s.Button(5, false);
    overMain.Read(game.Ask("ic_pip", "ic_pip: ", [&](const std::string& line) {
      Pip p;
      return p.Read(line) && !p.SameMain(overPip);
    }, "the main camera turned"));
  }
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  EXPECT_TRUE(overPip.SameMain(opened)) << "the wheel over the small view turned the main camera";
  EXPECT_TRUE(overMain.SameCamera(overPip)) << "the wheel over the main view turned the small one";
  // The frame after the small view's wheel, to look at (the console's
  // lines run over the small view, so it is not compared).
  window_run::Save(zoomed, "pip_wheel_frame.png");
}

}  // namespace pip_wheel_window_run_test
