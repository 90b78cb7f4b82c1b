// A skirmish in a real window, scrolled with the real pointer and keys: the
// pointer held at the view's left edge scrolls the view to the left (the
// start kit goes right on the screen), the right arrow key to the right
// (it goes left again), and the top edge away from the eye (it goes down).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/window_run.h"

namespace edge_scroll_window_run_test {

// The centre of the kit's yellow parts (the robot's arm, the harvester) in
// the view between the panels, and how many pixels it has (0: none seen).
struct Spot {
  double x = 0, y = 0;
  int pixels = 0;
};
Spot Yellow(const program_run::Frame& f) {
  Spot s;
  if (f.width != 640u) return s;
  for (uint32_t y = 40; y < 470; ++y)
    for (uint32_t x = 40; x < 490; ++x) {
      if (x < 165 && y >= 375) continue;  // the box at the bottom left
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int b = p[0], g = p[1], r = p[2];
      if (r > 180 && g > 140 && b < 90 && r - g < 90) s.x += x, s.y += y, ++s.pixels;
    }
  if (s.pixels) s.x /= s.pixels, s.y /= s.pixels;
  return s;
}

TEST(EdgeScrollWindowRun, TheLeftEdgeAndTheArrowKeysScrollTheViewTheirWay) {
  skirmish_window::Skirmish game("edge_scroll");
  if (const std::string why = game.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  game.pointer = {320, 240};
  game.Start("");
  xsession::Session& s = *game.session;
  Spot start, left, right, up;
  // The kit in the view once the frame stands still.
  game.run.Step("the kit in view", [&] {
    start = Yellow(s.Grab());
    return start.pixels >= 20;
  }, 120);
  // Held at the left edge until the kit went 60 pixels right (or left the
  // view the other way: then the step is missed).
  if (game.run.Ok()) s.MoveTo(0, 240);
  game.run.Step("the view scrolled left", [&] {
    left = Yellow(s.Grab());
    return left.pixels >= 20 && left.x > start.x + 60;
  }, 60);
  s.MoveTo(320, 240);
  // The right arrow key held until the kit went 60 pixels left again.
  const unsigned rightKey = s.x.keycode(s.display, s.x.keysym("Right"));
  if (game.run.Ok()) s.x.fakeKey(s.display, rightKey, 1, 0), s.x.flush(s.display);
  game.run.Step("the view scrolled right", [&] {
    right = Yellow(s.Grab());
    return right.pixels >= 20 && right.x < left.x - 60;
  }, 60);
  s.x.fakeKey(s.display, rightKey, 0, 0), s.x.flush(s.display);
  // The top edge: the view goes away from the eye, the kit down the screen.
  if (game.run.Ok()) s.MoveTo(320, 0);
  game.run.Step("the view scrolled up", [&] {
    up = Yellow(s.Grab());
    return up.pixels >= 1 && up.y > right.y + 15;
  }, 60);
  s.MoveTo(320, 240);
  const std::string log = game.Finish();
  ASSERT_TRUE(game.run.Ok()) << game.run.Failed() << " not reached: kit at " << start.x << ", then " << left.x
                             << " (" << left.pixels << " px), " << right.x << ", " << up.y << "\n"
                             << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  for (const char* error : {"Internal error", "Cannot open", "Failed to load"})
    EXPECT_EQ(log.find(error), std::string::npos) << error;
}

}  // namespace edge_scroll_window_run_test
