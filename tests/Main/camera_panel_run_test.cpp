// The demo in a real window: the camera panel's element mode edits the 3D
// picture under the pointer. With the pointer on the building upgrade
// dialog's design preview (a wall cannon), C held with NumPad * pushes that
// picture's camera back (the panel's line on the screen-text grid counts it
// up, the model shrinks); global mode then shows every picture with the
// global view values. The preview before and in global mode is kept (how
// far the held keys push the camera depends on the frames drawn meanwhile).
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace camera_panel_run_test {

using program_run::Frame;

// The upgrade dialog (416 x 434, centred in the 640 x 480 window): its
// design preview's middle and a square box inside it.
constexpr int kItemX = 350, kItemY = 125;
constexpr int kBoxLeft = 290, kBoxTop = 45, kBoxSize = 160;

// camZ of the panel's line in a "screenrows" answer; -1 without the line.
double CameraZ(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("camZ=(-?[0-9.]+)")) ? std::stod(m[1].str()) : -1;
}

TEST(CameraPanelRun, ElementModeEditsThePictureUnderThePointer) {
  demo_window::Demo demo("camera_panel_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame before, after, global;
  std::string first, pushed, globalLine;
  // No control of the game opens the upgrade dialog: its console line does,
  // with the wall cannon selected in it.
  if (demo.Start("2:devcommands\n3:create 30, 60 WallCannonN\n")) {
    xsession::Session& s = *demo.session;
    demo.Ask("dlg_open upgrades nopause\ndlg_command 302 2250", "dlg_command: ", window_run::Has(""),
             "the upgrade dialog");
    s.MoveTo(kItemX, kItemY);
    first = demo.Ask("ui_camera_element 1\nscreenrows", "screenrows: ", window_run::Has("camZ="),
                     "the panel's line for the item");
    before = s.Grab();
    // C held, NumPad * pressed and held: the camera distance rises every pass.
    demo.Hold("c", true);
    demo.Hold("KP_Multiply", true);
    xsession::Sleep(1500);
    demo.Hold("KP_Multiply", false);
    demo.Hold("c", false);
    pushed = demo.Ask("screenrows", "screenrows: ", [&](const std::string& line) {
      return CameraZ(line) > CameraZ(first) + 0.1;
    }, "the camera pushed back");
    after = s.Grab();
    globalLine = demo.Ask("ui_camera_global 1\nscreenrows", "screenrows: ", window_run::Has("camZ=2.000000"),
                          "the global values");
    demo.run.Step("the global view drawn", [&] {
      global = s.Grab();
      return program_run::BoxDifference(global, after, kBoxLeft, kBoxTop, kBoxSize, kBoxSize, 1) > 2.0;
    }, 60);
    demo.Ask("ui_camera_global 0\nui_camera_element 0\nscreenrows", "screenrows: ", window_run::Has(""), "off");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_GT(CameraZ(first), 0) << first;
  EXPECT_GT(CameraZ(pushed), CameraZ(first) + 0.1) << first << "\n" << pushed;
  EXPECT_GT(program_run::BoxDifference(before, after, kBoxLeft, kBoxTop, kBoxSize, kBoxSize, 1), 2.0)
      << "the item's picture follows its camera";
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(before, "camera_panel_before_frame.png");
    window_run::Save(after, "camera_panel_after_frame.png");
    window_run::Save(global, "camera_panel_global_frame.png");
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(before.bgra, 640, kBoxLeft, kBoxTop, kBoxSize, kBoxSize, 80, 80),
                            80, "camera_panel_before.png", "tests/Main/golden/camera_panel_before.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(global.bgra, 640, kBoxLeft, kBoxTop, kBoxSize, kBoxSize, 80, 80),
                            80, "camera_panel_global.png", "tests/Main/golden/camera_panel_global.png", 6.0, 20, true);
}

}  // namespace camera_panel_run_test
