// A display-mode change from the options page in the program, in a real
// window on an X server (Xvfb) driven by real pointer and key events: while
// the change runs the window shows the resize picture
// ("Interface\GameResizeSplash.bmp" of the demo data) at its own size in the
// middle of a black screen, and the page comes back at the new size. The
// picture is read from the X screen and kept as a small image.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace resize_picture_run_test {

using program_run::Frame;

// The sum of the colour channels of pixel (x, y).
int At(const Frame& f, int x, int y) {
  const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
  return p[0] + p[1] + p[2];
}

// Whether the frame shows the 128 x 32 picture about (x, y) on black: its
// light frame's corner, its middle dot, black beside it and in the screen's
// corner.
bool ShowsPicture(const Frame& f, int x, int y) {
  if (f.bgra.empty()) return false;
  const int left = x - 64, top = y - 16;
  return At(f, 10, 10) == 0 && At(f, left, top) > 450 && At(f, left + 64, top + 16) > 600 &&
         At(f, left - 6, top + 16) == 0;
}

// The middle 640 x 480 of a larger frame.
Frame Middle(const Frame& f) {
  Frame m;
  m.width = 640, m.height = 480;
  m.bgra.resize(size_t(640) * 480 * 4);
  const int left = (int(f.width) - 640) / 2, top = (int(f.height) - 480) / 2;
  for (int y = 0; y < 480; ++y)
    std::copy_n(&f.bgra[(size_t(y + top) * f.width + left) * 4], 640 * 4, &m.bgra[size_t(y) * 640 * 4]);
  return m;
}

TEST(ResizePictureRun, TheDisplayChangeShowsTheResizePicture) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Interface" / "GameResizeSplash.bmp")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/resize_picture";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // No console item of the probe is used: the shipped program runs.
  run.program = ztest::ToolPath("zendar4410");
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  // The window at the new size.
  xsession::Session wide{s.x, s.display, 800, 600};
  run.onFailure = [&] { window_run::Save(wide.left >= 0 ? wide.Grab() : s.Grab(), "resize_picture_missed.png"); };

  // The main menu's Settings, the graphics page's resolution list and its
  // second row (800 x 600).
  menu_input::ToMainMenu(run, s, "Tester!");
  run.Step("the main menu", [&] { return menu_input::ButtonShown(s.Grab(), 103, 1012); }, 120);
  if (run.Ok()) menu_input::Press(s, 103, 1012);
  run.Step("the options", [&] {
    return menu_input::PageOpened(run, 15520) && menu_input::ButtonShown(s.Grab(), 15520, 1013);
  }, 120);
  menu_input::PickComboRowAt(
      run, s, menu_input::ChildBox(15541, 1011, menu_input::kOptionsPageLeft, menu_input::kOptionsPageTop), 1);
  s.MoveTo(630, 475);
  menu_input::Still(run, s, "the list closed");

  // Accept. The picture stands in the window from the change's first
  // frame, at the old size (a few hundredths of a second), and again in the
  // middle of the grown window until the page is drawn at its new size: the
  // window's corner of the old size is read without a pause from the
  // button's release on until it shows either. The page that comes back is
  // the main menu.
  Frame splash, after;
  if (run.Ok()) {
    const menu_input::Box accept = menu_input::ControlBox(15520, 1013);
    s.MoveTo(accept.CentreX(), accept.CentreY());
    s.Button(1, true);
    xsession::Sleep(60);
    s.Button(1, false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (splash.bgra.empty() && std::chrono::steady_clock::now() < end && run.Alive()) {
      const Frame f = s.Grab();
      if (ShowsPicture(f, 320, 240)) {
        splash = f;
      } else if (ShowsPicture(f, 400, 300) && wide.FindWindow()) {
        if (const Frame grown = wide.Grab(); ShowsPicture(grown, 400, 300)) splash = Middle(grown);
      }
    }
    if (splash.bgra.empty()) run.Fail("the resize picture");
    run.Step("the window at the new size", [&] { return wide.left >= 0 || wide.FindWindow(); }, 120);
    run.Step("the main menu at the new size", [&] { return menu_input::ButtonShown(wide.Grab(), 103, 1012); }, 120);
    if (run.Ok()) after = menu_input::Still(run, wide, "the main menu standing at the new size");
  }
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  EXPECT_NE(log.find("display mode changed to 800 x 600"), std::string::npos) << log;
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(splash, "resize_picture_frame.png");
    window_run::Save(after, "resize_picture_after.png");
  }

  ASSERT_EQ(splash.width, 640u);
  EXPECT_EQ(after.width, 800u);
  // The 128 x 32 picture lies at 256..384 x 224..256: its light frame, its
  // dark panel and its middle dot; black around it.
  EXPECT_EQ(At(splash, 10, 10), 0);
  EXPECT_EQ(At(splash, 250, 240), 0);
  EXPECT_EQ(At(splash, 390, 240), 0);
  EXPECT_GT(At(splash, 256, 224), 450);
  EXPECT_LT(At(splash, 270, 235), 100);
  EXPECT_GT(At(splash, 320, 240), 600);
  EXPECT_EQ(program_run::CountBright(splash, 0, 0, 640, 220), 0);
  kept_image::ExpectMatches(program_run::BoxDownscale(splash.bgra, 640, 224, 144, 192, 192, 64, 64), 64,
                            "resize_picture.png", "tests/Main/golden/resize_picture.png", 2.0, 100, true);
}

}  // namespace resize_picture_run_test
