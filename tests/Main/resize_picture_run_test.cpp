// A display-mode change from the options page in the program, in a real
// window on an X server (Xvfb) with real pointer and key events: the frame
// the change presents first is the resize picture
// ("Interface\GameResizeSplash.bmp" of the demo data) at its own size in the
// middle of a black screen, and the page comes back at the new size. The
// picture's frame is kept as a small image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace resize_picture_run_test {

TEST(ResizePictureRun, TheDisplayChangeShowsTheResizePicture) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Interface" / "GameResizeSplash.bmp")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/resize_picture";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // While Accept is clicked a console script asks for a screenshot every
  // loop tick, so each frame presented is written (SCREEN_N.BMP, N counting
  // up): the page's frames, the one the change presents first, then the
  // page at its new size.
  net_pages::Gate shots(root, "shots.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc) << shots.Lines(10, 1, 100000000);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "resize_picture_missed.png"); };
  // The main menu's Settings, the graphics page's resolution list and its
  // second row (800 x 600), Accept.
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
  auto screenshot = [&](int n) { return root + "/output/SCREEN_" + std::to_string(n) + ".BMP"; };
  // The frames from the click on: the first at the new width ends them.
  int first = 0, wide = -1;
  if (run.Ok()) {
    shots.Open("screenshot\n");
    run.Step("the screenshots", [&] { return std::filesystem::exists(screenshot(0)); }, 60);
    while (std::filesystem::exists(screenshot(first + 1))) ++first;
    const menu_input::Box accept = menu_input::ControlBox(15520, 1013);
    s.Click(accept.CentreX(), accept.CentreY());
    run.Step("a frame at the new size", [&] {
      for (int n = first; std::filesystem::exists(screenshot(n + 1)); ++n)
        if (program_run::ReadScreenshot(screenshot(n)).width == 800u) return (wide = n) >= 0;
      return false;
    }, 120);
    shots.Close();
  }
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  EXPECT_NE(log.find("display mode changed to 800 x 600"), std::string::npos) << log;

  // The frame before the first one at the new size is the one the change
  // presented first.
  ASSERT_GT(wide, first);
  const program_run::Frame splash = program_run::ReadScreenshot(screenshot(wide - 1));
  const program_run::Frame after = program_run::ReadScreenshot(screenshot(wide));
  ASSERT_EQ(splash.width, 640u) << log;
  EXPECT_EQ(after.width, 800u);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(splash, "resize_picture_frame.png");
    window_run::Save(after, "resize_picture_after.png");
  }
  // The 128 x 32 picture lies at 256..384 x 224..256: its light frame, its
  // dark panel and its middle dot; black around it.
  const auto at = [&](int x, int y) {
    const uint8_t* p = &splash.bgra[(size_t(y) * splash.width + x) * 4];
    return p[0] + p[1] + p[2];
  };
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(250, 240), 0);
  EXPECT_EQ(at(390, 240), 0);
  EXPECT_GT(at(256, 224), 450);
  EXPECT_LT(at(270, 235), 100);
  EXPECT_GT(at(320, 240), 600);
  EXPECT_EQ(program_run::CountBright(splash, 0, 0, 640, 220), 0);
  kept_image::ExpectMatches(program_run::BoxDownscale(splash.bgra, 640, 224, 144, 192, 192, 64, 64), 64,
                            "resize_picture.png", "tests/Main/golden/resize_picture.png", 2.0, 100, true);
}

}  // namespace resize_picture_run_test
