// A skirmish in a real window on an X server (Xvfb): the person starts it as
// the South from the menus, and the developer command's local-player switch
// makes the North's player local. No object of the North is made or lost
// after the switch, so nothing but the switch itself can renew the build
// panel: it then holds the North's buttons (its plug-in list and its robot,
// not the South's orbital list), and a click on the robot's button and on
// the first cell of its list starts the placement of the North's hall.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace local_player_panel_window_run_test {

using placement_window::ListCell;
using placement_window::PanelItem;
using skirmish_window::Skirmish;
using window_run::Has;

// The frame once the build panel and its list (right of x 500, below y 145)
// stayed alike for three grabs in a row, the panel's lower part drawn.
program_run::Frame PanelStill(Skirmish& game, const char* what) {
  return placement_window::Settled(game, 500, 145, 140, 335, what, [](const program_run::Frame& shot) {
    return program_run::CountBright(shot, 500, 400, 140, 80) > 40;
  });
}

TEST(LocalPlayerPanelWindowRun, TheBuildPanelHoldsTheNewLocalPlayersButtons) {
  Skirmish game("local_player_panel");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.Start("120:localplayer 2\n");
  xsession::Session& s = *game.session;
  program_run::Frame panel;
  std::string design;
  if (game.run.Ok()) {
    s.MoveTo(300, 200);
    game.Ask("devstate", "devstate: ", Has(""), "the switch done");
    panel = PanelStill(game, "the North's build panel");
    // The robot's button (the North's second) opens the robot's list; its
    // first cell starts the hall's placement.
    s.Click(PanelItem(1).x, PanelItem(1).y);
    PanelStill(game, "the robot's list");
    s.Click(ListCell(0).x, ListCell(0).y);
    design = game.Ask("ic_design", "ic_design: ", Has(""), "a design's placement");
    s.MoveTo(300, 200);
    s.Click(300, 200, 3);
    game.Ask("ic_design", "ic_design: ", Has(": none"), "the placement ended");
  }
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  EXPECT_NE(design.find("ic_design: HallN,"), std::string::npos) << design;
  // The panel with the North's two buttons and the robot's list above it.
  ASSERT_EQ(panel.width, 640u);
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(panel, "local_player_panel_frame.png");
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(panel.bgra, 640, 512, 384, 128, 96, 128, 96), 128, 96,
                                "local_player_panel.png", "tests/Main/golden/local_player_panel.png", 6.0, 20, true);
}

}  // namespace local_player_panel_window_run_test
