// The demo in a real window: the race-symbols option ("ShowRaceSymbolsOnObjects")
// applied as the options screen applies it puts the side marker, a badge in
// the side's colour, over the player's units, and takes it away again. The
// view with the option off and on is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace side_marker_run_test {

using program_run::Frame;

// The selected tank's marker kinds of an "ic_racesymbols" answer.
std::string Kinds(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("selected kinds \\[([^\\]]*)\\]")) ? m[1].str() : "?";
}

TEST(SideMarkerRun, TheRaceSymbolsOptionPutsABadgeOverTheUnits) {
  demo_window::Demo demo("side_marker_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame off, on;
  std::string offLine, onLine, againLine;
  double change = 0, still = 0;
  if (demo.Start("2:devcommands\n") && demo.TankSelected()) {
    demo.session->MoveTo(630, 240);
    offLine = demo.Ask("ic_racesymbols 0", "ic_racesymbols: ", window_run::Has("side markers 0"), "the option off");
    off = demo.session->Grab();
    const Frame offAgain = demo.session->Grab();
    still = program_run::BoxDifference(off, offAgain, 0, 20, 500, 380, 2);
    onLine = demo.Ask("ic_racesymbols 1", "ic_racesymbols: ", window_run::Has("side markers 1"), "the option on");
    // The badges are born with the frames drawn: the frame that differs
    // most from the view without them.
    demo.run.Step("the badges drawn", [&] {
      Frame f = demo.session->Grab();
      const double d = program_run::BoxDifference(off, f, 0, 20, 500, 380, 2);
      if (f.width == 640u && d > change) change = d, on = std::move(f);
      return change > still + 1.0;
    }, 60);
    againLine = demo.Ask("ic_racesymbols 0", "ic_racesymbols: ", window_run::Has("side markers 0"), "off again");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  // The local player is player 0: its tank's own side marker is kind 27.
  EXPECT_EQ(Kinds(offLine), "") << offLine;
  EXPECT_EQ(Kinds(onLine), "27") << onLine;
  EXPECT_EQ(Kinds(againLine), "") << againLine;
  EXPECT_GT(change, still + 1.0) << "the view with the badges against the view without them";
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(off, "side_markers_off_frame.png");
    window_run::Save(on, "side_markers_on_frame.png");
  }
  kept_image::ExpectMatches(program_run::BoxDownscale(off.bgra, 640, 0, 20, 500, 380, 96, 96), 96,
                            "side_markers_off.png", "tests/Main/golden/side_markers_off.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(on.bgra, 640, 0, 20, 500, 380, 96, 96), 96,
                            "side_markers_on.png", "tests/Main/golden/side_markers_on.png", 6.0, 20, true);
}

}  // namespace side_marker_run_test
