// The demo in a real window: what the local player does not see is not
// drawn. A South tank beyond every sight of the player's stays out of the
// picture (and under the pointer the cursor offers nothing) until a tank
// of the player's comes near it; a South wall that a tank of the player's
// saw stays where it stood, as a ghost in the ghost look, once that tank
// is gone. The three views are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace fog_of_war_view_run_test {

using program_run::Frame;

// The pixel "at (x, y)" that follows `after` in a line; {-1, -1} without.
std::pair<int, int> PixelAfter(const std::string& line, const std::string& after) {
  const size_t at = line.find(after);
  int x = -1, y = -1;
  if (at == std::string::npos || std::sscanf(line.c_str() + at + after.size(), " at (%d, %d)", &x, &y) != 2)
    return {-1, -1};
  return {x, y};
}

// Pixels of the box (left, top, w, h) that `take` (red, green, blue) takes.
template <typename F>
int Count(const Frame& f, int left, int top, int w, int h, F take) {
  int n = 0;
  for (int y = std::max(top, 0); y < top + h && y < int(f.height); ++y)
    for (int x = std::max(left, 0); x < left + w && x < int(f.width); ++x) {
      const size_t i = (size_t(y) * f.width + size_t(x)) * 4;
      n += take(int(f.bgra[i + 2]), int(f.bgra[i + 1]), int(f.bgra[i])) ? 1 : 0;
    }
  return n;
}
bool Red(int r, int g, int b) { return r > g + 60 && r > b + 60; }
// The ghost look: a cool grey, blue a little above red.
bool Grey(int r, int g, int b) { return b >= r && b - r < 40 && std::abs(g - r) < 30 && r > 60; }

TEST(FogOfWarViewRun, AnUnseenTankIsNotDrawnUntilSeenAndALostWallStaysAsAGhost) {
  demo_window::Demo demo("fog_of_war_view_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Far east of the base, on the open ground a right click on the map at
  // (80, 50) shows: the player's unarmed tank at (70, 62) sees the South's
  // wall at (73, 63); the South's unarmed tank at (80, 62) is 10 cells off.
  // The computer players rest; the mission's tank stays where it starts.
  std::string first, hoverUnseen, lost, seen, hoverSeen;
  Frame before, remembered, after;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  net_pages::Gate once(demo.Root(), "once.con");
  xsession::Session* s = nullptr;
  if (demo.Start("2:devcommands\n3:aioff\n10:create 70, 62 TankN#NULL,NULL\n11:create 73, 63, 1 WallS\n"
                 "12:create 80, 62, 1 TankS#NULL,NULL\n" + once.Lines(20, 30, 1000000))) {
    s = demo.session;
    s->Click(533 + 80 * 85 / 256, 25 + 85 - 50 * 85 / 256, 3);
    s->MoveTo(600, 20);
    demo.Ask("ic_cellpixel 80 50", "ic_cellpixel: ", [](const std::string& l) {
      int x = -1, y = -1;
      return std::sscanf(l.c_str(), "ic_cellpixel: cell (80, 50) at (%d, %d)", &x, &y) == 2 && x > 0 && x < 640 && y > 0 && y < 480;
    }, "the camera over (80, 50)");
    first = demo.Ask("ic_looks", "ic_looks: ",
                     [](const std::string& l) {
                       return l.find("WallS (73, 63) drawn") != std::string::npos &&
                              l.find("TankS (80, 62) hidden") != std::string::npos;
                     },
                     "the wall seen, the tank not");
    demo.Ask("devstate", "devstate: ", window_run::Has(""), "a frame without the pointer's label");
    before = s->Grab();
    const auto tank = PixelAfter(first, "TankS (80, 62) hidden");
    if (tank.first >= 0)
      hoverUnseen = demo.CursorAt(tank.first, tank.second - 3, window_run::Has(""), "the pointer over the unseen tank");
    // The watcher goes: the wall is a ghost for the player.
    const std::string objects = demo.Ask("ic_objects", "ic_objects: ", window_run::Has("TankN [] (70, 62)"), "the watcher");
    const auto watcher = PixelAfter(objects, "TankN [] (70, 62)");
    if (watcher.first >= 0) s->MoveTo(watcher.first, watcher.second - 3);
    demo.Ask("ic_cursor", "ic_cursor: ", window_run::Has("of player 0"), "the pointer on the watcher");
    once.Open("removeobjects\n");
    lost = demo.Ask("ic_looks", "ic_looks: ", window_run::Has("ghost WallS (73, 63) ghost"), "the wall's ghost");
    once.Close();
    s->MoveTo(600, 20);
    demo.Ask("devstate", "devstate: ", window_run::Has(""), "a frame without the pointer");
    remembered = s->Grab();
    // A tank of the player's near the South's tank sees it.
    once.Open("create 84, 62 TankN#NULL,NULL\n");
    seen = demo.Ask("ic_looks", "ic_looks: ", window_run::Has("TankS (80, 62) drawn"), "the tank seen");
    once.Close();
    demo.Ask("devstate", "devstate: ", window_run::Has(""), "a frame without the pointer");
    after = s->Grab();
    const auto seenTank = PixelAfter(seen, "TankS (80, 62) drawn");
    if (seenTank.first >= 0)
      hoverSeen = demo.CursorAt(seenTank.first, seenTank.second - 3, window_run::Has("of player 1"),
                                "the pointer over the seen tank");
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(before, "fog_before_frame.png");
    window_run::Save(remembered, "fog_ghost_frame.png");
    window_run::Save(after, "fog_seen_frame.png");
  }
  const auto wall = PixelAfter(first, "WallS (73, 63) drawn"), tank = PixelAfter(first, "TankS (80, 62) hidden");
  ASSERT_GE(wall.first, 0) << first;
  ASSERT_GE(tank.first, 0) << first;
  // The pointer over the unseen tank finds no object of the South's; over
  // the seen one it finds it.
  EXPECT_EQ(hoverUnseen.find("of player 1"), std::string::npos) << hoverUnseen;
  EXPECT_NE(hoverSeen.find("object class 0x2025 of player 1"), std::string::npos) << hoverSeen;
  // The real wall is left to its ghost while the player only remembers it.
  EXPECT_NE(lost.find("WallS (73, 63) hidden"), std::string::npos) << lost;
  EXPECT_NE(lost.find("TankS (80, 62) hidden"), std::string::npos) << lost;
  EXPECT_NE(seen.find("ghost WallS (73, 63) ghost"), std::string::npos) << seen;
  // The wall is red while seen, grey where it stood once lost; the tank's
  // place shows ground until a tank of the player's sees it.
  const int wx = wall.first - 16, wy = wall.second - 20;
  EXPECT_GT(Count(before, wx, wy, 32, 32, Red), 20) << "the seen wall";
  EXPECT_EQ(Count(remembered, wx, wy, 32, 32, Red), 0) << "the ghost is not the wall's own colour";
  EXPECT_GT(Count(remembered, wx, wy, 32, 32, Grey), 40) << "the ghost look";
  const int tx = tank.first - 20, ty = tank.second - 20;
  EXPECT_LT(program_run::BoxDifference(before, remembered, tx, ty, 40, 30), 2.0) << "no tank drawn there";
  EXPECT_GT(Count(after, tx, ty, 40, 30, Red), 20) << "the seen tank";
  // The open ground with the wall and the tanks, kept at half size.
  const Frame* frames[] = {&before, &remembered, &after};
  const char* names[] = {"fog_unseen_tank.png", "fog_wall_ghost.png", "fog_tank_seen.png"};
  for (int i = 0; i < 3; ++i)
    kept_image::ExpectMatchesRect(program_run::BoxDownscale(frames[i]->bgra, 640, 120, 110, 320, 160, 160, 80), 160, 80,
                                  names[i], std::string("tests/Main/golden/") + names[i], 4.0, 20, true);
}

}  // namespace fog_of_war_view_run_test
