// The demo in a real window with a selected tank: the command panel shows
// its orders at the bottom left, and the real pointer resting on the
// player's mine brings up its hover label. Both are kept as small pictures of the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace ingame_panels_run_test {

using program_run::Frame;

TEST(IngamePanelsRun, TheSelectedTanksOrdersAndAHoverLabelShow) {
  demo_window::Demo demo("panels_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame panel, hover;
  // The mission selects the first tank; the first player's mine stands at
  // (340, 318) of the 640 x 480 window.
  if (demo.Start() && demo.TankSelected()) {
    demo.session->MoveTo(420, 110);
    demo.Ask("devselection", "devselection: ", window_run::Has(" hp "), "the command panel drawn");
    panel = demo.session->Grab();
    demo.session->MoveTo(340, 318);
    demo.Ask("ic_hover", "ic_hover: ", window_run::Has("North mine"), "the mine's hover label");
    hover = demo.session->Grab();
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // The player's own mine: its name and description, then its state.
  EXPECT_NE(log.find("ic_hover: \"North mine\nDraws resources by itself from the deposits and resource water within "
                     "about ten cells, one source after another.\nHit points 1500/1500\""),
            std::string::npos)
      << log;
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(panel, "panels_frame.png");
    window_run::Save(hover, "hover_frame.png");
  }
  // The panel's 165 x 80 corner averaged to 64 x 64; the label's middle
  // (it runs across the window above the pointer, its description wrapped
  // over two lines) in a 192 x 192 square averaged to 96 x 96.
  kept_image::ExpectMatches(program_run::BoxDownscale(panel.bgra, panel.width, 0, 400, 165, 80, 64, 64), 64,
                            "command_panel.png", "tests/Main/golden/command_panel.png", 4.0, 25, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(hover.bgra, hover.width, 160, 200, 192, 192, 96, 96), 96,
                            "hover_label.png", "tests/Main/golden/hover_label.png", 4.0, 25, true);
}

}  // namespace ingame_panels_run_test
