// The demo in a real window: the step-game-ahead key (NumPad+, a real key)
// asks for a minute of
// the game run at once; the frame drawn before that minute runs (the one
// left on the screen while it runs) shows the step-game-ahead picture in
// the middle of the screen, and the frame after it no longer does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace step_ahead_run_test {

using program_run::Frame;

TEST(StepAheadRun, TheStepAheadKeysFrameShowsThePictureOnceInTheMiddle) {
  demo_window::Demo demo("step_ahead_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame stepping, later;
  if (demo.Start() && demo.TankSelected()) {
    demo.session->MoveTo(420, 110);
    // NumPad+: the frame left on the screen while the minute runs shows the
    // picture; the frames after it no longer do.
    // The key is pressed once the middle of the view shows alike in two
    // frames in a row (the picture is drawn over it), and given again when
    // no picture came of it a while later.
    Frame last;
    demo.run.Step("the view's middle at rest", [&] {
      const Frame f = demo.session->Grab();
      const bool still = !last.bgra.empty() && program_run::BoxDifference(last, f, 240, 160, 160, 160) < 0.5;
      last = f;
      return still;
    }, 120);
    bool shown = false;
    for (int i = 0; i < 6 && !shown && demo.run.Ok() && demo.run.Alive(); ++i) {
      demo.session->Key("KP_Add");
      shown = xsession::WaitFor([&] {
        stepping = demo.session->Grab();
        return program_run::CountBright(stepping, 290, 210, 60, 60) > 900;
      }, 30);
    }
    if (!shown) demo.run.Fail("the step-ahead picture");
    demo.run.Step("the frame after the minute", [&] {
      later = demo.session->Grab();
      return program_run::CountBright(later, 290, 210, 60, 60) < 100;
    }, 300);
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(stepping, "step_ahead_frame.png");
  // The two light arrowheads fill the middle of the 128 x 128 picture.
  EXPECT_GT(program_run::CountBright(stepping, 290, 210, 60, 60), 900);
  EXPECT_LT(program_run::CountBright(later, 290, 210, 60, 60), 100);
  kept_image::ExpectMatches(program_run::BoxDownscale(stepping.bgra, stepping.width, 240, 160, 160, 160, 64, 64), 64,
                            "step_ahead.png", "tests/Main/golden/step_ahead.png", 4.0, 25, true);
}

}  // namespace step_ahead_run_test
