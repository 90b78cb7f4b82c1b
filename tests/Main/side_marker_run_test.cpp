// The demo in a real window: the race-symbols option ("ShowRaceSymbolsOnObjects")
// applied as the options screen applies it puts the side marker, a badge in
// the owner's side colour, over another player's units (a tank of player 1,
// whose colour is red, beside the base), and takes it away again. The view
// with the option off and on is kept.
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

// The units with a side marker of an "ic_racesymbols" answer; -1 without.
int Marked(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex("side-marked units (\\d+)")) ? std::stoi(m[1].str()) : -1;
}

// Pixels of the view (left of the panels) in player 1's red (0xD03030 in
// the demo's side colours), not the fires' orange nor a white badge.
int SideRedPixels(const Frame& f) {
  int n = 0;
  for (uint32_t y = 20; y < 400 && y < f.height; ++y)
    for (uint32_t x = 0; x < 500 && x < f.width; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[2] > 150 && p[1] < 90 && p[0] < 90;
    }
  return n;
}

TEST(SideMarkerRun, TheRaceSymbolsOptionPutsABadgeOverTheUnits) {
  demo_window::Demo demo("side_marker_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame off, on;
  std::string offLine, onLine, againLine;
  double change = 0, still = 0;
  if (demo.Start("2:devcommands\n3:create 52, 45, 1 TankN\n") && demo.TankSelected()) {
    demo.session->MoveTo(250, 100);  // over the sky: no label covers the view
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
  // The local player is player 0: player 1's tank is marked with kind 33.
  EXPECT_EQ(Marked(offLine), 0) << offLine;
  EXPECT_GE(Marked(onLine), 1) << onLine;
  EXPECT_EQ(Marked(againLine), 0) << againLine;
  EXPECT_GT(change, still + 1.0) << "the view with the badges against the view without them";
  EXPECT_GT(SideRedPixels(on), SideRedPixels(off) + 40) << "the badge has its side's colour";
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(off, "side_markers_off_frame.png");
    window_run::Save(on, "side_markers_on_frame.png");
  }
  // The tank fights the base meanwhile: the pictures are kept loosely.
  kept_image::ExpectMatches(program_run::BoxDownscale(off.bgra, 640, 0, 20, 500, 380, 96, 96), 96,
                            "side_markers_off.png", "tests/Main/golden/side_markers_off.png", 8.0, 10, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(on.bgra, 640, 0, 20, 500, 380, 96, 96), 96,
                            "side_markers_on.png", "tests/Main/golden/side_markers_on.png", 8.0, 10, true);
}

}  // namespace side_marker_run_test
