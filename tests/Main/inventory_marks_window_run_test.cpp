// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events, on demo parameters whose South hero lays no
// mines: the hero is given three land mines, and the inventory key opens
// his inventory with one cell for them, its count label "3" and its frame
// the one of an item he cannot use. The dialog is
// kept as a picture.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/kept_image.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace inventory_marks_window_run_test {

using program_run::Frame;
using window_run::Has;

// The hero made at cell (208, 44) on the 640 x 480 screen, and the
// inventory dialog's box (centred, as in the hero inventory run).
constexpr int kHeroX = 266, kHeroY = 268;
constexpr uint32_t kBoxLeft = 79, kBoxTop = 110, kBoxWidth = 482, kBoxHeight = 260;
constexpr int kPicture = 160;

// Reddish pixels of the box: the frame of an item the hero cannot use (an
// empty cell's is dark blue).
int Reddish(const Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[2] > p[0] + 40 && p[2] > p[1] + 40;
    }
  return n;
}

double ButtonRowDifference(const Frame& a, const Frame& b) {
  return a.width == 640 && b.width == 640 ? program_run::BoxDifference(a, b, 273, 336, 270, 18) : 0;
}

TEST(InventoryMarksWindowRun, AStackOfMinesTheHeroCannotLayShowsItsCountInTheUnusableFrame) {
  skirmish_window::Skirmish game("inventory_marks");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Value 108 of a hero: 0x1 lays mines.
  game.prepare = [](const std::string& root) {
    return demo_parameters::BuildInto(root,
                                      demo_parameters::WithValues(demo_parameters::Lines(), {{"HeroS", {{108, "int 0"}}}}));
  };
  // Three land mines for the hero under the real pointer.
  game.pointer = skirmish_window::Point{266, 268};
  ASSERT_TRUE(game.Start("120:createobject HeroS 208 44 0 0\n126:heroinventory DemoLandMine\n"
                         "127:heroinventory DemoLandMine\n128:heroinventory DemoLandMine\n"))
      << game.run.Failed() << " not reached\n" << game.run.Log();
  xsession::Session& s = *game.session;
  Frame before, open, last;
  // The hero selected by a click.
  s.Click(kHeroX, kHeroY);
  game.Ask("devselection", "devselection: ", Has(" hp "), "the hero selected");
  s.MoveTo(320, 430);
  before = s.Grab();
  s.Key("i");
  game.run.Step("the inventory dialog", [&] {
    const Frame f = s.Grab();
    const bool steady = ButtonRowDifference(f, before) > 12 && last.width && ButtonRowDifference(f, last) < 2;
    last = f;
    if (steady) open = f;
    return steady;
  }, 60);
  s.Key("Escape");
  game.run.Step("the dialog closed", [&] { return ButtonRowDifference(s.Grab(), open) > 12; }, 60);
  game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached";
  ASSERT_EQ(open.width, 640u);
  // The first cell (275..327 x 160..212) in the unusable frame, the second
  // one empty.
  EXPECT_GT(Reddish(open, 275, 160, 52, 52), 80);
  EXPECT_LT(Reddish(open, 333, 160, 52, 52), 20);
  kept_image::ExpectMatches(program_run::BoxDownscale(open.bgra, 640, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight,
                                                      kPicture, kPicture),
                            kPicture, "inventory_marks.png", "tests/Main/golden/inventory_marks.png", 6.0, 20, true);
  window_run::Save(open, "inventory_marks_frame.png");
}

}  // namespace inventory_marks_window_run_test
