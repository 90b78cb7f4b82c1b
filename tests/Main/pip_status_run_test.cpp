// The demo in a real window of 1024 x 768: Alt+Q (real keys) with the
// demo's tank selected
// opens the picture-in-picture view over it, and the view draws the tank's
// status bars over it as the main view does, sized to the small window;
// none after the status markers are switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace pip_status_run_test {

using program_run::Frame;

// Pixels of the full hit-point bar's green inside a rectangle.
int BarGreen(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(top, 0); y < bottom && y < int(f.height); ++y)
    for (int x = std::max(left, 0); x < right && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[1] > 120 && p[1] > p[0] + 50 && p[1] > p[2] + 50;
    }
  return n;
}

TEST(PipStatusRun, ThePictureInPictureViewDrawsTheSelectedTanksStatusBars) {
  demo_window::Demo demo("pip_status_run", "1280x1024x24");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string line, later;
  Frame on, off;
  // The pip's frame, once two frames in a row show it alike.
  auto still = [&](const char* what) {
    Frame before = demo.session->Grab(), f;
    demo.run.Step(what, [&] {
      f = demo.session->Grab();
      const bool same = program_run::BoxDifference(before, f, 15, 34, 300, 200) < 1.0;
      before = f;
      return same;
    }, 120);
    return f;
  };
  if (demo.Start("", 1024, 768) && demo.TankSelected()) {
    demo.session->MoveTo(700, 120);
    // Alt+Q; the small window's camera follows the tank to where it stops,
    // eight cells east of its start.
    demo.Chord("Alt_L", "q");
    line = demo.Ask("ic_pip", "ic_pip: ", [](const std::string& l) {
      return l.find("(first at cell (52, 40)), camera at (52, 40)") != std::string::npos &&
             l.find(", status of 1") != std::string::npos;
    }, "the small window over the stopped tank");
    on = still("the small window with the status bars");
    later = demo.Ask("view_statusmarkers 0\nic_pip", "ic_pip: ", window_run::Has(", status of 0,"),
                     "the small window without status markers");
    off = still("the small window without the status bars");
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // The window's last frame drew the status of the tank it follows, and of
  // nothing once the status markers are off.
  EXPECT_NE(line.find("ic_pip: shown, first person 0, 1 objects"), std::string::npos) << line;
  EXPECT_NE(line.find(", status of 1"), std::string::npos) << line;
  EXPECT_NE(later.find(", status of 0,"), std::string::npos) << later;
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + line.find("frame "), "frame %d %d %d %d", &l, &t, &r, &b), 4) << line;
  ASSERT_GT(r - l, 64) << line;
  ASSERT_GT(b - t, 64) << line;
  ASSERT_EQ(on.width, 1024u);
  ASSERT_EQ(off.width, 1024u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(on, "pip_status_on_frame.png");
    window_run::Save(off, "pip_status_off_frame.png");
  }
  // The window's camera follows the tank: in its middle, the box with the
  // green hit-point bar over the tank.
  const int mx = (l + r) / 2, my = (t + b) / 2;
  // (The crew's green sign beside it shows in both frames.)
  const int withBars = BarGreen(on, mx - 30, my - 40, mx + 30, my + 10);
  const int without = BarGreen(off, mx - 30, my - 40, mx + 30, my + 10);
  EXPECT_GE(withBars, without + 8) << withBars << " with the status markers on, " << without << " off";
  kept_image::ExpectMatches(program_run::BoxDownscale(on.bgra, on.width, uint32_t(mx - 32), uint32_t(my - 48), 64, 64,
                                                      64, 64),
                            64, "pip_status.png", "tests/Main/golden/pip_status.png", 6.0, 20, true);
}

}  // namespace pip_status_run_test
