// The demo's minimap in a real window on an X server (Xvfb), zoomed with
// the real mouse wheel: each step of the zoom sets the image's detail
// level (3 below zoom 1, 2 below 2, else 1), in which the object marks are
// spread over 3 x 3, 2 x 2 or single pixels, and the map draws a smaller
// part of the world larger; the wheel down goes back to the fitted map.
// Then the left and right buttons held over the map and the pointer
// dragged up zoom in, dragged down out again. The map at zoom 2 is kept as
// a small picture (it centres on the camera, which the demo's start may
// have moved by a cell or two).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace minimap_zoom_window_run_test {

using program_run::Frame;

// The minimap's picture on the 640 x 480 screen.
constexpr int kMapLeft = 533, kMapTop = 25, kMapSize = 85;
constexpr int kMapX = kMapLeft + kMapSize / 2, kMapY = kMapTop + kMapSize / 2;

struct Reading {
  double zoom = -1;
  int detail = -1, block = -1, marked = -1;
};

Reading Read(const std::string& line) {
  Reading r;
  const size_t at = line.find("zoom ");
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at, "zoom %lf, detail %d, block %d, %d marked", &r.zoom, &r.detail, &r.block,
                  &r.marked) != 4)
    return Reading{};
  return r;
}

TEST(MinimapZoomWindowRun, TheWheelAndTheTwoButtonDragStepTheZoomThroughTheDetailLevels) {
  demo_window::Demo demo("minimap_zoom_window_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The map's zoom once the probe reads `zoom` (to two places).
  auto zoomed = [&](const char* zoom, const char* what) {
    return Read(demo.Ask("ic_minimap", "ic_minimap: ", window_run::Has(std::string("zoom ") + zoom + ","), what, 60));
  };
  auto wheel = [&](unsigned button) {
    demo.session->MoveTo(kMapX, kMapY);
    demo.session->Button(button, true);
    demo.session->Button(button, false);
  };
  struct Step {
    unsigned button;  // 4 the wheel up (in), 5 down (out)
    const char* zoom;
    int detail;
  };
  // The demo's world fits the map below zoom 1; the wheel down goes back
  // to that fit (null: the fitted zoom).
  const Step steps[] = {{4, "1.00", 2}, {4, "2.00", 1}, {4, "3.00", 1}, {4, "4.00", 1}, {5, nullptr, 3}};
  Reading fit, read[std::size(steps)];
  Frame fitFrame, nearFrame;
  std::string fitZoom;
  auto grab = [&] {
    demo.session->MoveTo(320, 300);
    return demo.session->Grab();
  };
  // A drag with the left and right buttons held: the pointer goes up
  // (direction -1) or down from the map's middle in steps of 10 pixels.
  // The program reads the pointer once a frame, so each place is held
  // for a while.
  auto drag = [&](int direction) {
    demo.session->MoveTo(kMapX, kMapY);
    demo.session->Button(1, true);
    demo.session->Button(3, true);
    xsession::Sleep(60);
    for (int step = 1; step <= 12; ++step) {
      demo.session->MoveTo(kMapX, kMapY + direction * 10 * (1 + step % 2));
      xsession::Sleep(50);
    }
    demo.session->Button(3, false);
    demo.session->Button(1, false);
    xsession::Sleep(60);
  };
  // Drags until the map's zoom passes `ok`: on slow frames one drag may
  // move it too little.
  auto zoomedPast = [&](int direction, const std::function<bool(double)>& ok, const char* what) {
    Reading r;
    demo.run.Step(what, [&] {
      drag(direction);
      r = Read(demo.Ask("ic_minimap", "ic_minimap: ", [](const std::string& line) { return Read(line).zoom > 0; },
                        "the map's zoom", 60));
      return demo.run.Ok() && ok(r.zoom);
    }, 180);
    return r;
  };
  Reading dragIn, dragOut;
  if (demo.Start()) {
    // The map holds the marks of the base.
    fit = Read(demo.Ask("ic_minimap", "ic_minimap: ",
                        [](const std::string& line) { return Read(line).zoom > 0 && Read(line).marked > 0; },
                        "the fitted map"));
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", fit.zoom);
    fitZoom = text;
    fitFrame = grab();
    for (size_t i = 0; i < std::size(steps) && demo.run.Ok(); ++i) {
      wheel(steps[i].button);
      const std::string zoom = steps[i].zoom ? steps[i].zoom : fitZoom;
      read[i] = zoomed(zoom.c_str(), zoom.c_str());
      if (i == 1) nearFrame = grab();
    }
    // Both buttons held over the map: the drag up zooms in, the drag down
    // out again (the map holds the pointer at the drag's start point).
    dragIn = zoomedPast(-1, [](double z) { return z >= 1.0; }, "the drag up zoomed in");
    dragOut = zoomedPast(1, [&](double z) { return z < dragIn.zoom; }, "the drag down zoomed out");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();

  EXPECT_LT(fit.zoom, 1.0);
  EXPECT_GE(dragIn.zoom, 1.0);
  EXPECT_LT(dragOut.zoom, dragIn.zoom);
  EXPECT_EQ(fit.detail, 3);
  EXPECT_EQ(fit.block, 3);
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(read[i].detail, steps[i].detail) << "step " << i;
    // The image spreads its marks in the detail's blocks.
    EXPECT_EQ(read[i].block, steps[i].detail) << "step " << i;
  }
  // Finer blocks cover fewer pixels with the same marks.
  EXPECT_GT(fit.marked, read[0].marked);
  EXPECT_GT(read[0].marked, read[1].marked);
  EXPECT_GT(read[1].marked, 0);
  // Zoomed in, the map shows the ground about the camera, not the whole
  // world (the marks are single pixels there, four times as large).
  ASSERT_EQ(nearFrame.width, 640u);
  EXPECT_GT(program_run::BoxDifference(fitFrame, nearFrame, kMapLeft, kMapTop, kMapSize, kMapSize, 2), 8.0);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(nearFrame, "minimap_zoom_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(nearFrame.bgra, 640, kMapLeft, kMapTop, kMapSize, kMapSize, 46, 46),
                            46, "minimap_zoom_near.png", "tests/Main/golden/minimap_zoom_near.png", 12.0, 8, true);
}

}  // namespace minimap_zoom_window_run_test
